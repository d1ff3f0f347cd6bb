// The binary value encoding against byte fixtures written by an independent Python encoder
// (tools/variant_encoder.py): every type encodes to the fixture, decodes back to the value and
// re-encodes to the same bytes; damaged and truncated input fails without touching the result;
// the writer never writes past the size it is given; objects travel by id or in full, and with
// objects refused nothing named by the data is made or loaded.

#include "tests/core/io/marshalls_test_support.h"

#include "core/io/resource_loader.h"

#include "tests/error_capture.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

// ---- The values of the fixture file, built here for each of its names.

Variant make_typed_dictionary() {
	// Key type STRING and value type INT are set while the dictionary is still empty. Without them
	// same_value would fail on is_same_typed even though both entries match.
	Dictionary d;
	d.set_typed(Variant::STRING, StringName(), Variant(), Variant::INT, StringName(), Variant());
	d["x"] = 10;
	d["y"] = 20;
	return d;
}

// An INT element type puts a descriptor between the header and the count. SpecimenBytes checks its
// start: 1c000100 is code 28 with kind 1 in the third byte, then 02000000 for INT.
Variant make_typed_int_array() {
	Array a;
	a.set_typed(Variant::INT, StringName(), Variant());
	a.push_back(1);
	a.push_back(2);
	return a;
}

// Stays empty, as only the element type matters here. EncodedObjectAsID is the class that arrays
// of objects are typed with after travelling by id.
Variant make_placeholder_array() {
	Array a;
	a.set_typed(Variant::OBJECT, "EncodedObjectAsID", Variant());
	return a;
}

// Puts two unusual shapes in one value: an empty array two levels down, and a dictionary whose key
// is nil.
Variant make_nested_array() {
	Array inner;
	inner.push_back(Array());
	Dictionary d;
	d[Variant()] = true;
	Array outer;
	outer.push_back(inner);
	outer.push_back(d);
	return outer;
}

// The keys are of different types, a string and an int, so each key has to carry its own type
// header just as the values do.
Variant make_plain_dictionary() {
	Dictionary d;
	d["a"] = 1;
	d[2] = "b";
	return d;
}

// Nil in the middle has a header and no payload, so a reader that misjudges its length goes wrong
// on the 0.1 after it. WriterNeverPassesTheGivenSize also uses this array because its elements
// differ in size.
Variant make_mixed_array() {
	Array a;
	a.push_back(1);
	a.push_back("x");
	a.push_back(Variant());
	a.push_back(0.1);
	return a;
}

// T is named by the caller and E is deduced from the braces, so every element of one list must
// have the same type. That is why the 64-bit entry in fixture_values writes int64_t(1) next to
// int64_t(1) << 62. T(e) then converts, for example int 5 to uint8_t 5.
template <typename T, typename E>
Variant packed(std::initializer_list<E> p_elements) {
	Vector<T> v;
	for (const E &e : p_elements) {
		v.push_back(T(e));
	}
	return v;
}

// The keys must match the names in the fixture file: a row marked as round-trip whose name is
// missing here fails its test. A new row of that kind therefore needs an entry here as well.
const std::map<std::string, std::function<Variant()>> &fixture_values() {
	// Built once and shared, so iterators from separate calls belong to the same map and can be
	// compared. It stores functions rather than values, and each lookup builds a fresh value.
	static const std::map<std::string, std::function<Variant()>> values = {
		{ "nil", [] { return Variant(); } },
		{ "bool_true", [] { return Variant(true); } },
		{ "bool_false", [] { return Variant(false); } },
		{ "int_1", [] { return Variant(1); } },
		{ "int_min32", [] { return Variant(int64_t(INT32_MIN)); } },
		{ "int_2p31", [] { return Variant(int64_t(2147483648LL)); } },
		{ "int_minus_2p40", [] { return Variant(-(int64_t(1) << 40)); } },
		{ "float_half", [] { return Variant(0.5); } },
		{ "float_tenth", [] { return Variant(0.1); } },
		{ "float_inf", [] { return Variant(double(INFINITY)); } },
		{ "float_nan", [] { return Variant(double(NAN)); } },
		{ "float_1e300", [] { return Variant(1e300); } },
		{ "string_abc", [] { return Variant("abc"); } },
		{ "string_empty", [] { return Variant(String()); } },
		{ "string_four", [] { return Variant("four"); } },
		{ "string_utf8", [] { return Variant(String::parse_utf8("h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80")); } },
		{ "vector2", [] { return Variant(Vector2(1.5, -2.25)); } },
		{ "vector2i", [] { return Variant(Vector2i(1, -2)); } },
		{ "rect2", [] { return Variant(Rect2(1, 2, 3.5, 4.5)); } },
		{ "rect2i", [] { return Variant(Rect2i(-1, 2, 30, 40)); } },
		{ "vector3", [] { return Variant(Vector3(0.25, -8, 1024.5)); } },
		{ "vector3i", [] { return Variant(Vector3i(7, -8, 2147483647)); } },
		{ "transform2d", [] {
			 Transform2D t;
			 t.columns[0] = Vector2(1, 0.5);
			 t.columns[1] = Vector2(-0.5, 1);
			 t.columns[2] = Vector2(10, -20);
			 return Variant(t);
		 } },
		{ "vector4", [] { return Variant(Vector4(1, 2, 3, 4)); } },
		{ "vector4i", [] { return Variant(Vector4i(1, 2, 3, INT32_MIN)); } },
		{ "plane", [] { return Variant(Plane(Vector3(0, 1, 0), 5.5)); } },
		{ "quaternion", [] {
			 Quaternion q;
			 // Four halves give a quaternion of length 1, since 4 * 0.25 = 1.
			 q.x = q.y = q.z = q.w = 0.5;
			 return Variant(q);
		 } },
		{ "aabb", [] { return Variant(AABB(Vector3(-1, -2, -3), Vector3(2, 4, 6))); } },
		{ "basis", [] {
			 // Nine different numbers, so a swap of rows and columns in the encoding changes the
			 // bytes.
			 Basis b;
			 b.rows[0] = Vector3(1, 2, 3);
			 b.rows[1] = Vector3(4, 5, 6);
			 b.rows[2] = Vector3(7, 8, 9);
			 return Variant(b);
		 } },
		{ "transform3d", [] {
			 Transform3D t;
			 t.basis.rows[0] = Vector3(1, 2, 3);
			 t.basis.rows[1] = Vector3(4, 5, 6);
			 t.basis.rows[2] = Vector3(7, 8, 9);
			 t.origin = Vector3(10, 11, 12);
			 return Variant(t);
		 } },
		{ "projection", [] {
			 Projection p;
			 for (int c = 0; c < 4; c++) {
				 // Numbers the components 1 to 16 column by column: column 0 holds 1 to 4 and
				 // column 3 holds 13 to 16. Any two components in the wrong place show up in the
				 // bytes.
				 p.columns[c] = Vector4(real_t(c * 4 + 1), real_t(c * 4 + 2), real_t(c * 4 + 3), real_t(c * 4 + 4));
			 }
			 return Variant(p);
		 } },
		{ "color", [] { return Variant(Color(0.25, 0.5, 0.75, 1)); } },
		{ "string_name", [] { return Variant(StringName("node_name")); } },
		{ "node_path_absolute", [] { return Variant(NodePath("/root/Player:position:x")); } },
		{ "node_path_relative", [] { return Variant(NodePath("a/b")); } },
		{ "rid", [] { return Variant(RID::from_uint64(0x123456789AULL)); } },
		{ "callable", [] { return Variant(Callable()); } },
		{ "signal", [] { return Variant(Signal(ObjectID(), "changed")); } },
		{ "dictionary", make_plain_dictionary },
		{ "dictionary_typed", make_typed_dictionary },
		{ "dictionary_empty", [] { return Variant(Dictionary()); } },
		{ "array", make_mixed_array },
		{ "array_typed_int", make_typed_int_array },
		{ "array_nested", make_nested_array },
		{ "array_typed_object_as_id", make_placeholder_array },
		{ "packed_byte_array", [] { return packed<uint8_t>({ 1, 2, 3, 4, 5 }); } },
		{ "packed_byte_array_empty", [] { return Variant(PackedByteArray()); } },
		{ "packed_int32_array", [] { return packed<int32_t>({ 1, -1, 2147483647 }); } },
		{ "packed_int64_array", [] { return packed<int64_t>({ int64_t(1), int64_t(-1), int64_t(1) << 62 }); } },
		{ "packed_float32_array", [] { return packed<float>({ 0.5f, -1.25f }); } },
		{ "packed_float64_array", [] { return packed<double>({ 0.1, -1e300 }); } },
		{ "packed_string_array", [] {
			 PackedStringArray a;
			 a.push_back("abc");
			 a.push_back("");
			 a.push_back("four");
			 // Three characters in five bytes, because the first and the last take two bytes each.
			 // A length counted in characters instead of bytes would not match the fixture.
			 a.push_back(String::parse_utf8("\xc3\xa9t\xc3\xa9"));
			 return Variant(a);
		 } },
		{ "packed_vector2_array", [] { return packed<Vector2>({ Vector2(1, 2), Vector2(-0.5, 0.25) }); } },
		{ "packed_vector3_array", [] { return packed<Vector3>({ Vector3(1, 2, 3) }); } },
		{ "packed_color_array", [] { return packed<Color>({ Color(1, 0, 0, 1), Color(0, 0.5, 1, 0.25) }); } },
		{ "packed_vector4_array", [] { return packed<Vector4>({ Vector4(1, 2, 3, 4) }); } },
	};
	return values;
}

// One line of the fixture file. The name links it to fixture_values, and `used` is the length the
// decoder must report, which can be larger than the number of bytes given.
struct FixtureRow {
	std::string name;
	std::vector<uint8_t> bytes;
	std::vector<uint8_t> canonical; // The writer's bytes for the value read.
	bool round_trip = false; // The writer produces exactly these bytes.
	int used = 0;
};

std::vector<FixtureRow> load_fixtures() {
	std::vector<FixtureRow> rows;
	// A file that cannot be opened yields no lines and so an empty result, not an error. The row
	// count check in the first test is what notices that.
	std::ifstream in(std::string(ZUNAR_TEST_DATA_DIR) + "/core/io/marshalls_encoding.tsv");
	std::string line;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::stringstream stream(line);
		std::string name, hex, canonical, used;
		// The four columns are separated by tabs and their order is fixed: name, input bytes,
		// canonical bytes, reported length.
		std::getline(stream, name, '\t');
		std::getline(stream, hex, '\t');
		std::getline(stream, canonical, '\t');
		std::getline(stream, used, '\t');
		FixtureRow row;
		row.name = name;
		row.bytes = bytes_from_hex(hex);
		// A lone "=" in the third column says that the writer gives back the input bytes.
		// Otherwise the column holds the different bytes that the writer makes from the value
		// read.
		row.round_trip = canonical == "=";
		row.canonical = row.round_trip ? row.bytes : bytes_from_hex(canonical);
		// std::stoi throws when the column is empty, so a row with too few columns ends the test
		// instead of passing as length 0.
		row.used = std::stoi(used);
		rows.push_back(row);
	}
	return rows;
}

// Same type, same value (NaN matching NaN), and for containers the same element types.
::testing::AssertionResult same_value(const Variant &p_a, const Variant &p_b) {
	// The types are compared first, so the container checks further down need to look only at the
	// type of p_a.
	if (p_a.get_type() != p_b.get_type()) {
		return ::testing::AssertionFailure() << Variant::get_type_name(p_a.get_type()).utf8().get_data() << " vs " << Variant::get_type_name(p_b.get_type()).utf8().get_data();
	}
	if (!p_a.hash_compare(p_b)) {
		return ::testing::AssertionFailure() << "values differ: " << p_a.stringify().utf8().get_data() << " vs " << p_b.stringify().utf8().get_data();
	}
	// The element type is not part of what hash_compare is relied on for, so it has its own check.
	// The conversion to Array happens only once the type is known to be ARRAY.
	if (p_a.get_type() == Variant::ARRAY && !Array(p_a).is_same_typed(Array(p_b))) {
		return ::testing::AssertionFailure() << "array element types differ";
	}
	if (p_a.get_type() == Variant::DICTIONARY && !Dictionary(p_a).is_same_typed(Dictionary(p_b))) {
		return ::testing::AssertionFailure() << "dictionary types differ";
	}
	return ::testing::AssertionSuccess();
}

// Decodes from a heap copy of exactly p_size bytes, so that a read past the end is caught.
Error decode_exact(const std::vector<uint8_t> &p_bytes, size_t p_size, Variant &r_value, int *r_used, bool p_allow_objects = false) {
	// p_size must not exceed the size of p_bytes. The copy has no spare bytes from the longer
	// fixture behind it, so a decoder reading beyond a cut prefix leaves the allocation instead of
	// quietly finding the real data.
	std::vector<uint8_t> copy(p_bytes.begin(), p_bytes.begin() + long(p_size));
	return decode_variant(r_value, copy.data(), int(p_size), r_used, p_allow_objects);
}

class MarshallsEncoding : public MarshallsTestBase {};

// Rows go through two stages. Every row is decoded and encoded again, and compared with the
// canonical bytes. Only round-trip rows go on to be compared with a value built independently in
// fixture_values, which is then encoded on its own.
TEST_F(MarshallsEncoding, EveryFixtureEncodesDecodesAndReencodesToTheSameBytes) {
	const std::vector<FixtureRow> rows = load_fixtures();
	// Without a minimum, a missing or emptied fixture file would leave the loop with nothing to
	// check. The bound is 61 rows or more.
	ASSERT_GT(rows.size(), 60u);
	std::set<int> codes;
	for (const FixtureRow &row : rows) {
		SCOPED_TRACE(row.name);
		// A string that no fixture uses, and a length of -1, so that outputs the decoder never set
		// cannot pass for results.
		Variant decoded = "untouched";
		int used = -1;
		ASSERT_EQ(decode_exact(row.bytes, row.bytes.size(), decoded, &used), OK);
		EXPECT_EQ(used, row.used);
		EXPECT_EQ(encoded_hex(decoded), hex_of(row.canonical));
		// These rows hold a form that can be read but that the writer does not choose for the
		// value. Their bytes cannot be compared with an encoding, and they need no entry in
		// fixture_values.
		if (!row.round_trip) {
			continue;
		}
		// The first byte is the type code alone, as the flags sit from bit 16 upwards. Only
		// round-trip rows are recorded, so a type with nothing but read-only rows still fails the
		// final loop.
		codes.insert(row.bytes[0]);
		const auto builder = fixture_values().find(row.name);
		ASSERT_NE(builder, fixture_values().end()) << "no value for this fixture";
		const Variant value = builder->second();
		EXPECT_TRUE(same_value(decoded, value));

		int measured = -1;
		// A null buffer makes this a measuring pass: nothing is written and only the length comes
		// back.
		ASSERT_EQ(encode_variant(value, nullptr, 0, measured), OK);
		EXPECT_EQ(measured, int(row.bytes.size()));
		std::vector<uint8_t> out(static_cast<size_t>(measured));
		int written = -1;
		// The second pass gets exactly the measured size. Both passes must agree on the length, or
		// callers that allocate from the first one would fail in the second.
		ASSERT_EQ(encode_variant(value, out.data(), measured, written), OK);
		EXPECT_EQ(written, measured);
		EXPECT_EQ(hex_of(out), hex_of(row.bytes));
	}
	// Every type code has a round-trip fixture (objects are checked below, as they carry live ids).
	for (int code = 0; code < Variant::VARIANT_MAX; code++) {
		if (code != Variant::OBJECT) {
			EXPECT_TRUE(codes.count(code)) << "no fixture of type " << code;
		}
	}
}

TEST_F(MarshallsEncoding, SpecimenBytes) {
	// Hand-checked against the format tables, independent of the generator.
	EXPECT_EQ(encoded_hex(1), "0200000001000000");
	// The smallest 32-bit value still takes the short form: a plain header, then 0x80000000 with
	// the low byte first, 00000080.
	EXPECT_EQ(encoded_hex(int64_t(INT32_MIN)), "0200000000000080");
	// One more than the largest 32-bit value, so the wide form is used: the flag turns the header
	// into 02000100, and eight bytes follow instead of four.
	EXPECT_EQ(encoded_hex(int64_t(2147483648LL)), "020001000000008000000000");
	// 0.5 is exact in 32 bits, so it goes out as a single-precision float, 0x3f000000 with the low
	// byte first.
	EXPECT_EQ(encoded_hex(0.5), "030000000000003f");
	// The length word says 3 and does not count the zero byte that fills the text up to a multiple
	// of four.
	EXPECT_EQ(encoded_hex("abc"), "0400000003000000616263" "00");
	EXPECT_EQ(encoded_hex(String()), "0400000000000000");
	// Sixteen hex digits are eight bytes, the header and the element type. The count and the
	// elements are left to the fixture file.
	EXPECT_EQ(encoded_hex(make_typed_int_array()).substr(0, 16), "1c00010002000000");
	EXPECT_EQ(encoded_hex(Array()), "1c00000000000000");
	EXPECT_EQ(encoded_hex(Callable()), "19000000");
	// 24 digits are 12 bytes: four for the header and two components of four bytes. This expects
	// real_t to be a 32-bit float.
	EXPECT_EQ(encoded_hex(Vector2(1, 2)).size(), 24u);
}

// Cuts each fixture at every length below the one it needs. Each cut must either fail with the
// result unchanged or, where only fill is gone, give the full value.
TEST_F(MarshallsEncoding, TruncatedInputFailsOrOnlyMissesTrailingFill) {
	for (const FixtureRow &row : load_fixtures()) {
		SCOPED_TRACE(row.name);
		// The reported length may pass the input by the fill of a trailing byte array only.
		const size_t needed = std::min(row.bytes.size(), size_t(row.used));
		for (size_t prefix = 0; prefix < needed; prefix++) {
			ErrorCapture capture;
			Variant value = "untouched";
			int used = -1;
			const Error err = decode_exact(row.bytes, prefix, value, &used);
			if (err == OK) {
				// At most three bytes of fill can be missing. In packed_byte_array the header,
				// count and data take 4 + 4 + 5 = 13 bytes and the fill brings that to 16, so a
				// prefix of 13 may decode (13 + 3 >= 16), while one of 12 may not.
				EXPECT_GE(prefix + 3, size_t(row.used)) << "prefix " << prefix;
				// Missing fill must not alter the value, so the encoding has to equal that of the
				// uncut input.
				EXPECT_EQ(encoded_hex(value), hex_of(row.canonical));
			} else {
				// The value is assigned only on success: a container that fails halfway must not
				// leave its first elements in the result.
				EXPECT_EQ(String(value), "untouched") << "prefix " << prefix;
			}
		}
	}
}

struct BadInput {
	const char *label;
	std::vector<uint8_t> bytes;
	Error expected;
	// Compared with the whole report text, so rewording a check in the decoder, or renaming a
	// variable in it, means changing the text here too.
	const char *condition; // The reported condition, or null.
};

// Builds input from 32-bit words followed by raw bytes. The tail is copied as it is, without fill,
// so callers add the zero bytes themselves or leave them out to make damaged input.
std::vector<uint8_t> words(std::initializer_list<uint32_t> p_words, std::initializer_list<uint8_t> p_tail = {}) {
	std::vector<uint8_t> out;
	for (uint32_t w : p_words) {
		for (int i = 0; i < 4; i++) {
			// Writes the low byte first, so 0x80000001 becomes 01 00 00 80.
			out.push_back(uint8_t(w >> (8 * i)));
		}
	}
	out.insert(out.end(), p_tail.begin(), p_tail.end());
	return out;
}

// Each entry must give its exact error code, leave the result alone and report at least one error.
// Decoding runs with objects refused, so full objects end in ERR_UNAUTHORIZED, also with an empty
// class name or inside an array.
TEST_F(MarshallsEncoding, DamagedInputIsRefusedWithTheSpecifiedError) {
	// Some numbers sit right at a limit. Length 2147483645 needs 3 bytes of fill, and 2147483645 >
	// 2147483647 - 3, so the sum would overflow. Count 0x20000000 is 536870912, one above
	// 2147483647 / 4, so the byte size would overflow. Type 39 is the first code past the last
	// type, 38.
	const BadInput cases[] = {
		{ "empty", {}, ERR_INVALID_DATA, "Condition \"len < 4\" is true. Returning: ERR_INVALID_DATA" },
		{ "three bytes", { 0, 0, 0 }, ERR_INVALID_DATA, "Condition \"len < 4\" is true. Returning: ERR_INVALID_DATA" },
		{ "type 39", words({ 39 }), ERR_INVALID_DATA, "Condition \"(header & 0xFF) >= Variant::VARIANT_MAX\" is true. Returning: ERR_INVALID_DATA" },
		{ "type 255", words({ 0xFF }), ERR_INVALID_DATA, nullptr },
		{ "int missing", words({ 2 }), ERR_INVALID_DATA, "Condition \"len < 4\" is true. Returning: ERR_INVALID_DATA" },
		{ "wide int short", words({ 2 | ENCODE_FLAG_64, 1 }), ERR_INVALID_DATA, "Condition \"len < 8\" is true. Returning: ERR_INVALID_DATA" },
		{ "wide vector2 short", words({ 5 | ENCODE_FLAG_64, 0, 0 }), ERR_INVALID_DATA, "Condition \"(size_t)len < sizeof(double) * 2\" is true. Returning: ERR_INVALID_DATA" },
		{ "node path without bit 31", words({ 22, 1, 0, 0 }), ERR_INVALID_DATA, "Method/function failed. Returning: ERR_INVALID_DATA" },
		{ "node path short", words({ 22, 0x80000001, 0 }), ERR_INVALID_DATA, "Condition \"len < 12\" is true. Returning: ERR_INVALID_DATA" },
		{ "node path names missing", words({ 22, 0x80000003, 0, 0 }), ERR_INVALID_DATA, nullptr },
		{ "string length 2147483645", words({ 4, 2147483645 }), ERR_FILE_EOF,
				"Condition \"((int32_t)(pad)) < 0 || ((int32_t)(strlen)) < 0 || ((int32_t)(strlen)) > 2147483647 - ((int32_t)(pad))\" is true. Returning: ERR_FILE_EOF" },
		{ "string negative length", words({ 4, 0xFFFFFFFF }), ERR_FILE_EOF, nullptr },
		{ "string past the input", words({ 4, 5 }, { 'a', 'b', 'c', 'd' }), ERR_FILE_EOF, "Condition \"strlen < 0 || strlen + pad > len\" is true. Returning: ERR_FILE_EOF" },
		{ "string fill missing", words({ 4, 3 }, { 'a', 'b', 'c' }), ERR_FILE_EOF, nullptr },
		{ "string invalid utf-8", words({ 4, 2 }, { 0xC3, 0x28, 0, 0 }), ERR_INVALID_DATA, "Condition \"str.append_utf8((const char *)buf, strlen) != OK\" is true. Returning: ERR_INVALID_DATA" },
		{ "descriptor code 39", words({ 28 | (1 << 16), 39, 0 }), ERR_INVALID_DATA, nullptr },
		{ "descriptor missing", words({ 28 | (1 << 16) }), ERR_INVALID_DATA, nullptr },
		{ "array count missing", words({ 28 }), ERR_INVALID_DATA, nullptr },
		{ "array huge count", words({ 28, 0x7FFFFFFF }), ERR_INVALID_DATA, nullptr },
		{ "dictionary value missing", words({ 27, 1, 0 }), ERR_INVALID_DATA, "Condition \"err != OK\" is true. Returning: err" },
		{ "byte array count past input", words({ 29, 9 }, { 1, 2, 3, 4 }), ERR_INVALID_DATA, "Condition \"count < 0 || count > len\" is true. Returning: ERR_INVALID_DATA" },
		{ "byte array negative count", words({ 29, 0x80000000 }), ERR_INVALID_DATA, nullptr },
		{ "int32 array huge count", words({ 30, 0x20000000 }), ERR_INVALID_DATA,
				"Condition \"((int32_t)(count)) < 0 || ((int32_t)(4)) <= 0 || ((int32_t)(count)) > 2147483647 / ((int32_t)(4))\" is true. Returning: ERR_INVALID_DATA" },
		{ "int32 array past input", words({ 30, 2, 1 }), ERR_INVALID_DATA, "Condition \"count < 0 || count * 4 > len\" is true. Returning: ERR_INVALID_DATA" },
		{ "int64 array past input", words({ 31, 1, 1 }), ERR_INVALID_DATA, nullptr },
		{ "color array past input", words({ 37, 1, 0, 0, 0 }), ERR_INVALID_DATA, nullptr },
		{ "wide vector4 array past input", words({ 38 | ENCODE_FLAG_64, 1, 0, 0, 0, 0 }), ERR_INVALID_DATA, nullptr },
		{ "string array element past input", words({ 34, 2, 1 }, { 'a', 0, 0, 0 }), ERR_INVALID_DATA, nullptr },
		{ "signal id missing", words({ 26, 1 }, { 'a', 0, 0, 0 }), ERR_INVALID_DATA, nullptr },
		{ "object id short", words({ 24 | ENCODE_FLAG_OBJECT_AS_ID, 1 }), ERR_INVALID_DATA, nullptr },
		{ "full object refused", words({ 24, 3 }, { 'F', 'o', 'o', 0 }), ERR_UNAUTHORIZED, "Condition \"!p_allow_objects\" is true. Returning: ERR_UNAUTHORIZED" },
		{ "full object with empty class refused", words({ 24, 0 }), ERR_UNAUTHORIZED, nullptr },
		{ "full object inside an array refused", words({ 28, 1, 24, 0 }), ERR_UNAUTHORIZED, nullptr },
	};
	for (const BadInput &c : cases) {
		SCOPED_TRACE(c.label);
		ErrorCapture capture;
		Variant value = "untouched";
		int used = -1;
		EXPECT_EQ(decode_exact(c.bytes, c.bytes.size(), value, &used), c.expected);
		EXPECT_EQ(String(value), "untouched");
		ASSERT_FALSE(capture.errors.empty());
		if (c.condition) {
			// All reports are searched, as a failure inside a container can be reported again by
			// the levels around it and the wanted text need not come first.
			bool found = false;
			for (const CapturedError &e : capture.errors) {
				found = found || e.error == c.condition;
			}
			EXPECT_TRUE(found) << "first report: " << capture.errors[0].error;
		}
	}
}

// The innermost array counts as level 1 and the loop wraps it p_levels - 1 times, so 3 levels
// without an element give [[[]]]. Asking for the extra element places an int one depth below the
// last array.
Variant nested_arrays(int p_levels, bool p_innermost_holds_one) {
	Array innermost;
	if (p_innermost_holds_one) {
		innermost.push_back(1);
	}
	Variant value = innermost;
	for (int i = 1; i < p_levels; i++) {
		Array outer;
		outer.push_back(value);
		value = outer;
	}
	return value;
}

// Covers both sides of the limit for writer and reader separately. The bytes that are too deep
// have to be put together by hand, because the writer refuses to produce them.
TEST_F(MarshallsEncoding, NestingStopsBeyondTheRecursionLimit) {
	// The outermost array is at depth 0: 1025 levels reach depth 1024 and still work.
	const Variant deepest = nested_arrays(Variant::MAX_RECURSION_DEPTH + 1, false);
	Vector<uint8_t> bytes;
	ASSERT_EQ(encode_variant_to_bytes(deepest, bytes), OK);
	Variant back;
	ASSERT_EQ(decode_variant(back, bytes.ptr(), int(bytes.size())), OK);
	// Comparing encodings confirms that all levels came back, as a lost level would shorten the
	// bytes.
	EXPECT_EQ(encoded_hex(back), hex_of(bytes));

	// One element more in the innermost array is one level too deep for both directions.
	const Variant too_deep = nested_arrays(Variant::MAX_RECURSION_DEPTH + 1, true);
	{
		ErrorCapture capture;
		EXPECT_EQ(encode_variant_to_bytes(too_deep, bytes), ERR_OUT_OF_MEMORY);
		// `bytes` still held the successful encoding from above, so this shows that a failure
		// empties the output and does not leave old data in it.
		EXPECT_TRUE(bytes.is_empty());
		// The first report is the one made where the limit was hit. Levels further out may add
		// their own while the error travels back.
		EXPECT_EQ(capture.errors.front().message, "Potential infinite recursion detected. Bailing.");
	}
	// Its bytes, built by hand: 1025 array headers with count 1, then an int.
	std::vector<uint8_t> deep_bytes;
	// The <= is needed: depths 0 to 1024 are 1025 headers, and the int appended after them then
	// sits at depth 1025, one past the limit.
	for (int i = 0; i <= Variant::MAX_RECURSION_DEPTH; i++) {
		const std::vector<uint8_t> level = words({ 28, 1 });
		deep_bytes.insert(deep_bytes.end(), level.begin(), level.end());
	}
	const std::vector<uint8_t> leaf = words({ 2, 1 });
	deep_bytes.insert(deep_bytes.end(), leaf.begin(), leaf.end());
	{
		ErrorCapture capture;
		Variant value = "untouched";
		EXPECT_EQ(decode_variant(value, deep_bytes.data(), int(deep_bytes.size())), ERR_OUT_OF_MEMORY);
		EXPECT_EQ(String(value), "untouched");
		EXPECT_EQ(capture.errors.front().message, "Variant is too deep. Bailing.");
	}

	// An array that holds itself fails instead of recursing for ever.
	Array self;
	self.push_back(1);
	// The array now refers to itself, so its nesting has no end and only the depth limit stops the
	// encoder.
	self.push_back(self);
	{
		ErrorCapture capture;
		EXPECT_EQ(encode_variant_to_bytes(self, bytes), ERR_OUT_OF_MEMORY);
	}
	self.clear(); // Breaks the reference cycle.
}

// A buffer of any smaller size must give ERR_OUT_OF_MEMORY with nothing written beyond that size,
// while one of exactly the measured size must be enough.
TEST_F(MarshallsEncoding, WriterNeverPassesTheGivenSize) {
	const Variant value = make_mixed_array();
	int measured = 0;
	ASSERT_EQ(encode_variant(value, nullptr, 0, measured), OK);
	// Size 0 has no room for the array header, and 4 has room for the header but not the count.
	// The last two are one word and one byte too short, so the failure comes only at the final
	// element.
	for (int size : { 0, 4, measured - 4, measured - 1 }) {
		SCOPED_TRACE(size);
		// A guard region after the given size must stay as it was.
		std::vector<uint8_t> buffer(size_t(measured) + 8, 0xAB);
		ErrorCapture capture;
		int written = 0;
		EXPECT_EQ(encode_variant(value, buffer.data(), size, written), ERR_OUT_OF_MEMORY);
		// Starts at the given size and not at the measured one, so the part of the buffer that a
		// full encoding would have filled is checked too. Bytes before it may have been written
		// before the failure.
		for (size_t i = size_t(size); i < buffer.size(); i++) {
			ASSERT_EQ(buffer[i], 0xAB) << "byte " << i << " written";
		}
	}
	// The exact size has to succeed, which rules out a bounds check that is too strict by one.
	std::vector<uint8_t> exact(static_cast<size_t>(measured));
	int written = 0;
	EXPECT_EQ(encode_variant(value, exact.data(), measured, written), OK);
	EXPECT_EQ(written, measured);
}

// Measuring and writing each read the object's properties, so an object can change between them.
// The writer must check its bounds against the given size and cannot rely on the earlier
// measurement.
TEST_F(MarshallsEncoding, ObjectThatGrowsBetweenPassesFailsInsteadOfOverrunning) {
	Ref<MarshallsProbe> probe;
	probe.instantiate();
	probe->grow_text = true;
	int measured = 0;
	ASSERT_EQ(encode_variant(Variant(probe), nullptr, 0, measured, true), OK);
	// Each read of "text" is longer than the last: the measured size no longer holds it. The
	// buffer is exactly the measured size, so a write past it would be caught.
	std::vector<uint8_t> buffer(static_cast<size_t>(measured));
	ErrorCapture capture;
	int written = 0;
	EXPECT_EQ(encode_variant(Variant(probe), buffer.data(), measured, written, true), ERR_OUT_OF_MEMORY);
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_NE(capture.errors.back().message.find("does not fit"), std::string::npos);
	// The two-pass helper reports the same failure and returns nothing.
	Vector<uint8_t> bytes;
	// The helper measures and writes within one call, and the text grows between those two reads
	// as well, so it meets the same mismatch.
	EXPECT_EQ(encode_variant_to_bytes(Variant(probe), bytes, true), ERR_OUT_OF_MEMORY);
	EXPECT_TRUE(bytes.is_empty());
}

class MarshallsObjects : public MarshallsTestBase {};

// Without full objects only the instance id is written. Reading it back gives an EncodedObjectAsID
// holding that id, even though the original object is still alive in the same process.
TEST_F(MarshallsObjects, ObjectsByIdComeBackAsPlaceholders) {
	Ref<MarshallsProbe> probe;
	probe.instantiate();
	const uint64_t id = uint64_t(probe->get_instance_id());
	Vector<uint8_t> bytes;
	ASSERT_EQ(encode_variant_to_bytes(Variant(probe), bytes), OK);
	// Four bytes of header and eight of id. The header is code 24 with the flag at bit 16, hence
	// 18000100.
	ASSERT_EQ(bytes.size(), 12);
	EXPECT_EQ(hex_of(bytes.ptr(), 4), "18000100");
	uint64_t written_id = 0;
	for (int i = 0; i < 8; i++) {
		// Puts the id together from bytes 4 to 11, low byte first, without using the decoder under
		// test.
		written_id |= uint64_t(bytes[4 + i]) << (8 * i);
	}
	EXPECT_EQ(written_id, id);

	// The id form makes nothing but a placeholder, so it decodes the same way whether full objects
	// are allowed or not.
	for (bool allow : { false, true }) {
		Variant value;
		int used = 0;
		ASSERT_EQ(decode_variant(value, bytes.ptr(), int(bytes.size()), &used, allow), OK);
		EXPECT_EQ(used, 12);
		const Ref<EncodedObjectAsID> placeholder = value;
		ASSERT_TRUE(placeholder.is_valid());
		EXPECT_EQ(uint64_t(placeholder->get_object_id()), id);
		// The property hands the id over as a signed 64-bit integer, so it is cast back to
		// unsigned before the comparison.
		EXPECT_EQ(uint64_t(int64_t(placeholder->get("object_id"))), id);
		EXPECT_NE(placeholder.ptr(), static_cast<Object *>(probe.ptr()));
	}
}

// A null object is written as plain nil, so its OBJECT type is lost on the way and it comes back
// as NIL. Only the id form with id 0 decodes to a null value that still has type OBJECT.
TEST_F(MarshallsObjects, NullAndFreedObjectsGoOutAsNil) {
	EXPECT_EQ(encoded_hex(Variant(static_cast<Object *>(nullptr))), "00000000");
	EXPECT_EQ(encoded_hex(Variant(static_cast<Object *>(nullptr)), true), "00000000");
	MarshallsPlainObject *plain = memnew(MarshallsPlainObject);
	// The Variant does not keep a plain object alive, so after memdelete it refers to something
	// that is gone. The encoder must notice that and write nil without touching the object.
	const Variant dangling(plain);
	memdelete(plain);
	EXPECT_EQ(encoded_hex(dangling), "00000000");

	Variant value;
	const std::vector<uint8_t> nil = words({ 0 });
	ASSERT_EQ(decode_variant(value, nil.data(), 4), OK);
	EXPECT_EQ(value.get_type(), Variant::NIL);

	// Id 0 is a null object (of type OBJECT).
	const std::vector<uint8_t> zero = words({ 24 | ENCODE_FLAG_OBJECT_AS_ID, 0, 0 });
	ASSERT_EQ(decode_variant(value, zero.data(), 12), OK);
	EXPECT_EQ(value.get_type(), Variant::OBJECT);
	EXPECT_EQ(value.get_validated_object(), nullptr);
}

// The stored property names of a full object payload, read back from its bytes.
std::vector<std::string> stored_names(const Vector<uint8_t> &p_bytes) {
	std::vector<std::string> names;
	// Skips the header. What follows is the class name, the property count and then a name and a
	// value for each property.
	const uint8_t *at = p_bytes.ptr() + 4;
	// Neither helper checks for the end of the data, so stored_names must be given only complete
	// payloads made by the encoder.
	auto word = [&at]() {
		const uint32_t w = uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
		at += 4;
		return w;
	};
	auto text = [&]() {
		const uint32_t n = word();
		std::string s(reinterpret_cast<const char *>(at), n);
		// Steps over the text and its fill by rounding up to a multiple of four: a 14-letter class
		// name takes (14 + 3) / 4 * 4 = 16 bytes.
		at += (n + 3) / 4 * 4;
		return s;
	};
	text(); // class name
	const uint32_t count = word();
	for (uint32_t i = 0; i < count; i++) {
		names.push_back(text());
		int used = 0;
		Variant skipped;
		// The value is decoded only to learn its length, which leads to the next name. If that
		// fails, the loop stops early and the end check below reports it.
		if (decode_variant(skipped, at, int(p_bytes.ptr() + p_bytes.size() - at), &used) != OK) {
			break;
		}
		at += used;
	}
	EXPECT_EQ(at, p_bytes.ptr() + p_bytes.size()) << "the count matches the entries that follow";
	return names;
}

// `shown` is set on the object but is not a stored property, so its name must be missing from the
// payload and the copy must hold the default 0, not 9.
TEST_F(MarshallsObjects, FullObjectsCarryTheirStoredPropertiesOnly) {
	Ref<MarshallsProbe> probe;
	probe.instantiate();
	probe->stored = 7;
	probe->shown = 9;
	probe->text = "hello";
	Vector<uint8_t> bytes;
	ASSERT_EQ(encode_variant_to_bytes(Variant(probe), bytes, true), OK);
	EXPECT_EQ(hex_of(bytes.ptr(), 4), "18000000");
	const std::vector<std::string> names = stored_names(bytes);
	EXPECT_EQ(names, (std::vector<std::string>{ "stored", "text", "script" }));

	{
		ErrorCapture capture;
		Variant refused = "untouched";
		// The same bytes are tried first with objects refused: the payload is intact, so the
		// permission is the only reason to fail.
		EXPECT_EQ(decode_variant(refused, bytes.ptr(), int(bytes.size()), nullptr, false), ERR_UNAUTHORIZED);
		EXPECT_EQ(String(refused), "untouched");
	}
	Variant value;
	int used = 0;
	ASSERT_EQ(decode_variant(value, bytes.ptr(), int(bytes.size()), &used, true), OK);
	EXPECT_EQ(used, bytes.size());
	const Ref<MarshallsProbe> copy = value;
	ASSERT_TRUE(copy.is_valid());
	// The original is still alive here, so this shows that decoding makes a new object and does
	// not look up the old one.
	EXPECT_NE(copy.ptr(), probe.ptr());
	EXPECT_EQ(copy->stored, 7);
	EXPECT_EQ(copy->shown, 0);
	EXPECT_EQ(String(copy->text), "hello");
	EXPECT_TRUE(copy->get_script().get_validated_object() == nullptr);
}

TEST_F(MarshallsObjects, FullObjectPayloadEdgeCases) {
	// An empty class name is a null object after 8 bytes.
	const std::vector<uint8_t> empty_class = words({ 24, 0 });
	Variant value;
	int used = 0;
	ASSERT_EQ(decode_variant(value, empty_class.data(), 8, &used, true), OK);
	// Four bytes of header and a zero name length: reading stops there, and no property count is
	// expected.
	EXPECT_EQ(used, 8);
	EXPECT_EQ(value.get_type(), Variant::OBJECT);
	EXPECT_EQ(value.get_validated_object(), nullptr);

	// Count 0 or negative: a fresh object with its defaults.
	for (uint32_t count : { 0u, 0xFFFFFFFFu }) {
		// The 14 letters are followed by two bytes of fill, then the count is split by hand, low
		// byte first. 0xFFFFFFFF is -1 as a signed count. All of it is 4 + 4 + 16 + 4 = 28 bytes,
		// which must be reported as used.
		const std::vector<uint8_t> bytes = words({ 24, 14 }, { 'M', 'a', 'r', 's', 'h', 'a', 'l', 'l', 's', 'P', 'r', 'o', 'b', 'e', 0, 0, uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24) });
		ASSERT_EQ(decode_variant(value, bytes.data(), int(bytes.size()), &used, true), OK);
		EXPECT_EQ(used, int(bytes.size()));
		const Ref<MarshallsProbe> fresh = value;
		ASSERT_TRUE(fresh.is_valid());
		EXPECT_EQ(fresh->stored, 0);
	}
	value = Variant();

	// A class the database cannot make, by name from the data.
	{
		ErrorCapture capture;
		// Four letters need no fill, so the last four zero bytes are a property count of 0. The
		// class name is the only thing wrong with this input.
		const std::vector<uint8_t> bytes = words({ 24, 4 }, { 'N', 'o', 'p', 'e', 0, 0, 0, 0 });
		EXPECT_EQ(decode_variant(value, bytes.data(), int(bytes.size()), nullptr, true), ERR_INVALID_DATA);
		EXPECT_EQ(capture.errors.back().error, "Condition \"!ClassDB::can_instantiate(str)\" is true. Returning: ERR_INVALID_DATA");
	}

	// An abstract class cannot be written in full.
	{
		// The class cannot be instantiated by name, so a full payload could never be read back,
		// and the writer refuses it at once.
		Ref<PackedDataContainerRef> view = memnew(PackedDataContainerRef);
		ErrorCapture capture;
		Vector<uint8_t> bytes;
		EXPECT_EQ(encode_variant_to_bytes(Variant(view), bytes, true), ERR_INVALID_PARAMETER);
		EXPECT_EQ(capture.errors.back().error, "Condition \"!ClassDB::can_instantiate(obj->get_class())\" is true. Returning: ERR_INVALID_PARAMETER");
		// By id it goes out as usual.
		EXPECT_EQ(encode_variant_to_bytes(Variant(view), bytes, false), OK);
	}
}

TEST_F(MarshallsObjects, ObjectsMadeBeforeAFailureAreFreed) {
	// A plain object (not reference-counted) decodes and belongs to the caller.
	MarshallsPlainObject *original = memnew(MarshallsPlainObject);
	original->number = 5;
	Vector<uint8_t> bytes;
	ASSERT_EQ(encode_variant_to_bytes(Variant(original), bytes, true), OK);
	// The original is gone before decoding, so the object that comes back must have been made from
	// the bytes.
	memdelete(original);
	Variant value;
	ASSERT_EQ(decode_variant(value, bytes.ptr(), int(bytes.size()), nullptr, true), OK);
	MarshallsPlainObject *copy = Object::down_cast<MarshallsPlainObject>(value.get_validated_object());
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(copy->number, 5);
	// A plain object is not reference-counted and the Variant does not free it, so the caller of
	// the decoder has to.
	memdelete(copy);

	// Every truncation after the class name fails, and the object made for it is freed (the
	// fixture counts live objects); the same for a reference-counted class.
	Ref<MarshallsProbe> probe;
	probe.instantiate();
	probe->text = "some text";
	Vector<uint8_t> probe_bytes;
	ASSERT_EQ(encode_variant_to_bytes(Variant(probe), probe_bytes, true), OK);
	for (const Vector<uint8_t> &full : { bytes, probe_bytes }) {
		const std::vector<uint8_t> all(full.ptr(), full.ptr() + full.size());
		// Begins with the bare header, so cuts inside the class name and the count are included
		// along with those inside the properties. Objects are allowed here, since otherwise
		// nothing would be made that has to be freed.
		for (size_t prefix = 4; prefix < all.size(); prefix++) {
			ErrorCapture capture;
			Variant result = "untouched";
			EXPECT_NE(decode_exact(all, prefix, result, nullptr, true), OK) << prefix;
			// Also shows that a half-filled object is never handed to the caller, who would then
			// have to free it.
			EXPECT_EQ(String(result), "untouched");
		}
	}
}

// Adds a script that is registered under a path but needs no file on disk, since the path resolves
// through the resource cache for as long as the script is alive.
class MarshallsScripts : public MarshallsTestBase {
protected:
	Ref<MarshallsScript> script;

	void SetUp() override {
		MarshallsTestBase::SetUp();
		script.instantiate();
		// In the resource cache under its path: the loader finds it there.
		script->set_path("res://marshalls_probe.qz");
	}
	// Reverse order of SetUp: the script reference is dropped while the base fixture is still in
	// place.
	void TearDown() override {
		script.unref();
		MarshallsTestBase::TearDown();
	}
};

TEST_F(MarshallsScripts, ScriptTravelsAsItsPath) {
	Ref<MarshallsProbe> probe;
	probe.instantiate();
	probe->set_script(script);
	ASSERT_EQ(probe->get_script().get_validated_object(), script.ptr());
	Vector<uint8_t> bytes;
	ASSERT_EQ(encode_variant_to_bytes(Variant(probe), bytes, true), OK);
	const std::string hex = hex_of(bytes);
	// The path is 24 characters long. It is looked for anywhere in the payload, as its exact
	// position depends on the properties stored before it.
	EXPECT_NE(hex.find(hex_of(reinterpret_cast<const uint8_t *>("res://marshalls_probe.qz"), 24)), std::string::npos);

	Variant value;
	ASSERT_EQ(decode_variant(value, bytes.ptr(), int(bytes.size()), nullptr, true), OK);
	const Ref<MarshallsProbe> copy = value;
	ASSERT_TRUE(copy.is_valid());
	// The very same script object is expected, found through its path, and not a second one made
	// from the data.
	EXPECT_EQ(copy->get_script().get_validated_object(), script.ptr());
	value = Variant();
	// Takes the script off both objects, so that neither holds it any longer when TearDown drops
	// the fixture's reference.
	copy->set_script(Variant());
	probe->set_script(Variant());
}

TEST_F(MarshallsScripts, ScriptsWithoutAResourcePathAreRefused) {
	Ref<MarshallsScript> unsaved;
	unsaved.instantiate();
	Ref<MarshallsProbe> probe;
	probe.instantiate();
	// This script was never given a path, and a path is all that the encoding can carry for a
	// script. The writer has to fail, since leaving the script out would lose it silently.
	probe->set_script(unsaved);
	ErrorCapture capture;
	Vector<uint8_t> bytes;
	EXPECT_EQ(encode_variant_to_bytes(Variant(probe), bytes, true), ERR_UNAVAILABLE);
	EXPECT_EQ(capture.errors.back().message, "Failed to encode a path to a custom script.");
	probe->set_script(Variant());
}

// A full MarshallsProbe payload whose only property is "script" with the given value bytes.
std::vector<uint8_t> probe_with_script_value(const std::vector<uint8_t> &p_value) {
	std::vector<uint8_t> out = words({ 24, 14 }, { 'M', 'a', 'r', 's', 'h', 'a', 'l', 'l', 's', 'P', 'r', 'o', 'b', 'e', 0, 0 });
	// A property count of 1, then the name: six letters and two bytes of fill. The value bytes
	// must come directly after it.
	const std::vector<uint8_t> rest = words({ 1, 6 }, { 's', 'c', 'r', 'i', 'p', 't', 0, 0 });
	out.insert(out.end(), rest.begin(), rest.end());
	out.insert(out.end(), p_value.begin(), p_value.end());
	return out;
}

std::vector<uint8_t> string_value(const std::string &p_text) {
	std::vector<uint8_t> out = words({ 4, uint32_t(p_text.size()) });
	out.insert(out.end(), p_text.begin(), p_text.end());
	// The type and length words in front are eight bytes, so filling the whole vector to a
	// multiple of four also aligns the text. Three letters give 8 + 3 + 1 = 12 bytes, and 24
	// letters need no fill.
	while (out.size() % 4) {
		out.push_back(0);
	}
	return out;
}

// Replaces the value of the "script" property with different types and paths while objects are
// allowed. A bad value must fail the whole object and not merely leave it without a script.
TEST_F(MarshallsScripts, ScriptValuesAreChecked) {
	struct Case {
		const char *label;
		std::vector<uint8_t> value;
		Error expected;
		const char *message;
	};
	// One path has the wrong prefix, the other has the right prefix but leads to no resource. Both
	// give the same message, and nil is accepted as having no script.
	const Case cases[] = {
		{ "not a string", words({ 2, 5 }), ERR_INVALID_DATA, "Invalid value for \"script\" property, expected script path as String." },
		{ "not res://", string_value("user://x.qz"), ERR_INVALID_DATA, "Invalid script path \"user://x.qz\"." },
		{ "missing", string_value("res://nowhere.qz"), ERR_INVALID_DATA, "Invalid script path \"res://nowhere.qz\"." },
		{ "nil leaves no script", words({ 0 }), OK, nullptr },
		{ "the cached script", string_value("res://marshalls_probe.qz"), OK, nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		const std::vector<uint8_t> bytes = probe_with_script_value(c.value);
		ErrorCapture capture;
		Variant value = "untouched";
		EXPECT_EQ(decode_variant(value, bytes.data(), int(bytes.size()), nullptr, true), c.expected);
		if (c.message) {
			ASSERT_FALSE(capture.errors.empty());
			EXPECT_EQ(capture.errors.back().message, c.message);
			EXPECT_EQ(String(value), "untouched");
		}
		if (c.expected == OK) {
			Ref<MarshallsProbe> made = value;
			ASSERT_TRUE(made.is_valid());
			// A nil value is just its four-byte header, while the path string is longer, so the
			// size tells which of the two accepted cases this is.
			const bool with_script = c.value.size() > 4;
			EXPECT_EQ(made->get_script().get_validated_object() != nullptr, with_script);
			made->set_script(Variant());
		}
	}
}

// The type of a container of objects depends on both sides. Writing by id swaps the class or
// script for the placeholder class, and reading without objects does the same for whatever was
// written in full.
TEST_F(MarshallsScripts, TypedContainerDescriptors) {
	// Class-name typed, by id: kind 2 and the placeholder class; read back typed with it.
	Array by_class;
	by_class.set_typed(Variant::OBJECT, "MarshallsProbe", Variant());
	Vector<uint8_t> bytes;
	ASSERT_EQ(encode_variant_to_bytes(by_class, bytes), OK);
	// Kind 2 stands in the third byte of the header. Then come the name length 0x11 = 17, the 17
	// letters, three bytes of fill up to 20, and a count of 0.
	EXPECT_EQ(hex_of(bytes), "1c000200" "11000000" + hex_of(reinterpret_cast<const uint8_t *>("EncodedObjectAsID"), 17) + "000000" "00000000");
	Variant value;
	ASSERT_EQ(decode_variant(value, bytes.ptr(), int(bytes.size())), OK);
	EXPECT_EQ(Array(value).get_typed_builtin(), uint32_t(Variant::OBJECT));
	EXPECT_EQ(Array(value).get_typed_class_name(), StringName("EncodedObjectAsID"));

	// Script typed, in full: kind 3 and the path. With objects allowed the script is loaded and
	// gives the class name; without, nothing is loaded.
	Array by_script;
	by_script.set_typed(Variant::OBJECT, "RefCounted", Variant(script));
	ASSERT_EQ(encode_variant_to_bytes(by_script, bytes, true), OK);
	EXPECT_EQ(hex_of(bytes.ptr(), 4), "1c000300");
	ASSERT_EQ(decode_variant(value, bytes.ptr(), int(bytes.size()), nullptr, true), OK);
	EXPECT_EQ(Array(value).get_typed_class_name(), StringName("RefCounted"));
	EXPECT_EQ(Array(value).get_typed_script().get_validated_object(), script.ptr());
	// Unlike a full object, a script descriptor is not an error when objects are refused. The same
	// bytes decode, only with the placeholder class and no script.
	ASSERT_EQ(decode_variant(value, bytes.ptr(), int(bytes.size()), nullptr, false), OK);
	EXPECT_EQ(Array(value).get_typed_class_name(), StringName("EncodedObjectAsID"));
	EXPECT_EQ(Array(value).get_typed_script().get_validated_object(), nullptr);
	// Script typed, by id: kind 2 with the placeholder class.
	ASSERT_EQ(encode_variant_to_bytes(by_script, bytes, false), OK);
	EXPECT_EQ(hex_of(bytes.ptr(), 4), "1c000200");

	// A script path the loader does not know: refused with objects allowed, never looked up
	// without them.
	std::vector<uint8_t> unknown = words({ 28 | (3 << 16) });
	const std::vector<uint8_t> path = string_value("res://unknown.qz");
	// Drops the first four bytes, the STRING header, because a descriptor holds only the length
	// and the text of the path.
	unknown.insert(unknown.end(), path.begin() + 4, path.end());
	const std::vector<uint8_t> zero = words({ 0 });
	unknown.insert(unknown.end(), zero.begin(), zero.end());
	{
		ErrorCapture capture;
		// The array is empty, so the failure comes from the descriptor alone and not from any
		// element.
		EXPECT_EQ(decode_variant(value, unknown.data(), int(unknown.size()), nullptr, true), ERR_INVALID_DATA);
		EXPECT_EQ(capture.errors.back().message, "Invalid script path \"res://unknown.qz\".");
	}
	{
		ErrorCapture capture;
		ASSERT_EQ(decode_variant(value, unknown.data(), int(unknown.size()), nullptr, false), OK);
		// No report at all means that the path was passed over unread by the loader, as the same
		// path was reported just above.
		EXPECT_TRUE(capture.errors.empty());
		EXPECT_EQ(Array(value).get_typed_class_name(), StringName("EncodedObjectAsID"));
	}

	// A built-in OBJECT descriptor: the placeholder class without objects, plain with them.
	const std::vector<uint8_t> builtin_object = words({ 27 | (1 << 16) | (1 << 18), 24, 2, 0 });
	// The key's kind is at bit 16 and the value's at bit 18, both 1 for a built-in type, followed
	// by 24 for the key, 2 for the value and a count of 0. Only the OBJECT side is replaced, and
	// the INT value type stays as it is.
	ASSERT_EQ(decode_variant(value, builtin_object.data(), int(builtin_object.size()), nullptr, false), OK);
	EXPECT_EQ(Dictionary(value).get_typed_key_class_name(), StringName("EncodedObjectAsID"));
	EXPECT_EQ(Dictionary(value).get_typed_value_builtin(), uint32_t(Variant::INT));
	ASSERT_EQ(decode_variant(value, builtin_object.data(), int(builtin_object.size()), nullptr, true), OK);
	EXPECT_EQ(Dictionary(value).get_typed_key_class_name(), StringName());
	EXPECT_EQ(Dictionary(value).get_typed_key_builtin(), uint32_t(Variant::OBJECT));
}

// The element type and the elements must change together: an array still typed as MarshallsProbe
// could not hold the placeholders that its elements become.
TEST_F(MarshallsScripts, PlaceholderArraysHoldPlaceholders) {
	Ref<MarshallsProbe> a;
	a.instantiate();
	Array typed;
	typed.set_typed(Variant::OBJECT, "MarshallsProbe", Variant());
	typed.push_back(a);
	Vector<uint8_t> bytes;
	ASSERT_EQ(encode_variant_to_bytes(typed, bytes), OK);
	Variant value;
	ASSERT_EQ(decode_variant(value, bytes.ptr(), int(bytes.size())), OK);
	const Array back = value;
	ASSERT_EQ(back.size(), 1);
	const Ref<EncodedObjectAsID> placeholder = back[0];
	ASSERT_TRUE(placeholder.is_valid());
	EXPECT_EQ(placeholder->get_object_id(), a->get_instance_id());
}

// ---- The script-facing functions over the encoding.

Variant call_utility(const char *p_name, const Variant &p_arg) {
	const Variant *args[1] = { &p_arg };
	// Differs from the NIL that bytes_to_var returns for bad bytes, so a return value that was
	// never written cannot pass as that failure.
	Variant ret = "unset";
	Callable::CallError error;
	Variant::call_utility_function(p_name, &ret, args, 1, error);
	// CALL_OK covers only the call itself. Damaged bytes still count as a successful call, and
	// show up as a NIL or empty result and a captured error report.
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_name;
	return ret;
}

class MarshallsUtilityFunctions : public MarshallsTestBase {};

TEST_F(MarshallsUtilityFunctions, BytesOfValues) {
	EXPECT_EQ(hex_of(PackedByteArray(call_utility("var_to_bytes", Variant()))), "00000000");
	EXPECT_EQ(hex_of(PackedByteArray(call_utility("var_to_bytes", 1))), "0200000001000000");
	// 1 << 40 needs the wide form. In the eight bytes with the low byte first, the single set bit
	// lies in the sixth, hence 00000000 00010000.
	EXPECT_EQ(hex_of(PackedByteArray(call_utility("var_to_bytes_with_objects", int64_t(1) << 40))), "0200010000000000" "00010000");
	EXPECT_EQ(int(call_utility("bytes_to_var", call_utility("var_to_bytes", 77))), 77);
	EXPECT_EQ(int(call_utility("bytes_to_var_with_objects", call_utility("var_to_bytes", 77))), 77);
	// Bytes after the first value are ignored.
	PackedByteArray two = call_utility("var_to_bytes", 5);
	two.append_array(PackedByteArray(call_utility("var_to_bytes", 6)));
	EXPECT_EQ(int(call_utility("bytes_to_var", two)), 5);

	ErrorCapture capture;
	// An empty array and a header cut to three bytes both stop at the first length check, which
	// wants four bytes.
	for (const PackedByteArray &bad : { PackedByteArray(), PackedByteArray(call_utility("var_to_bytes", 5)).slice(0, 3) }) {
		EXPECT_EQ(call_utility("bytes_to_var", bad).get_type(), Variant::NIL);
		EXPECT_EQ(capture.last_error(), "Condition \"len < 4\" is true. Returning: ERR_INVALID_DATA");
	}
	// An encoder failure gives an empty array.
	Array self;
	self.push_back(self);
	EXPECT_TRUE(PackedByteArray(call_utility("var_to_bytes", self)).is_empty());
	self.clear();
}

// The function used for writing decides the form, and the one used for reading decides what is
// accepted: bytes holding a full object give NIL from bytes_to_var and a new object from
// bytes_to_var_with_objects.
TEST_F(MarshallsUtilityFunctions, ObjectsByIdAndInFull) {
	Ref<MarshallsProbe> probe;
	probe.instantiate();
	probe->stored = 3;
	const Variant by_id = call_utility("bytes_to_var", call_utility("var_to_bytes", Variant(probe)));
	const Ref<EncodedObjectAsID> placeholder = by_id;
	ASSERT_TRUE(placeholder.is_valid());
	EXPECT_EQ(placeholder->get_object_id(), probe->get_instance_id());

	const Variant full = call_utility("var_to_bytes_with_objects", Variant(probe));
	{
		ErrorCapture capture;
		EXPECT_EQ(call_utility("bytes_to_var", full).get_type(), Variant::NIL);
		EXPECT_EQ(capture.errors.front().error, "Condition \"!p_allow_objects\" is true. Returning: ERR_UNAUTHORIZED");
	}
	const Ref<MarshallsProbe> copy = call_utility("bytes_to_var_with_objects", full);
	ASSERT_TRUE(copy.is_valid());
	EXPECT_NE(copy.ptr(), probe.ptr());
	EXPECT_EQ(copy->stored, 3);
}

} // namespace
