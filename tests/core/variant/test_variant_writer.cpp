// Writing the text value form: real numbers against Python's and numpy's shortest digits
// (tools/gen_format_real_cases.py), the text of every type in both modes, dictionary key order
// (also for keys without a strict order), typed containers, objects and resources, the depth
// limit, and round trips of every type through the parser.

#include "core/io/resource.h"
#include "core/io/resource_uid.h"
#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/object/script_language.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_parser.h"

#include "tests/class_db_test_support.h"
#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A plain object with one stored property and one that is not stored.
class WriterPlainObject : public Object {
	ZCLASS(WriterPlainObject, Object);

public:
	int64_t number = 0;
	int64_t transient = 0;
	void set_number(int64_t p_number) { number = p_number; }
	int64_t get_number() const { return number; }
	void set_transient(int64_t p_value) { transient = p_value; }
	int64_t get_transient() const { return transient; }

protected:
	static void _bind_methods() {
		// Both properties are bound in the same way; only the usage flags given to add_property
		// make them differ.
		ClassDB::bind_method("set_number", &WriterPlainObject::set_number);
		ClassDB::bind_method("get_number", &WriterPlainObject::get_number);
		ClassDB::bind_method("set_transient", &WriterPlainObject::set_transient);
		ClassDB::bind_method("get_transient", &WriterPlainObject::get_transient);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "number"), "set_number", "get_number");
		// PROPERTY_USAGE_EDITOR alone leaves out the storage flag, so the writer must skip this
		// property even when its value isn't the default.
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "transient", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_EDITOR), "set_transient", "get_transient");
	}
};

// A script class with just enough overrides to be created. It never makes instances and has no
// language; the tests use it only as the script of typed arrays and dictionaries.
class WriterTestScript : public Script {
	ZCLASS(WriterTestScript, Script);

public:
	bool can_instantiate() const override { return false; }
	ScriptInstance *instance_create(Object *) override { return nullptr; }
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() const override { return nullptr; }
	StringName get_instance_base_type() const override { return "RefCounted"; }
};

// Shared fixture of all the writer suites. The base class checks for leaked objects, so a test
// that creates plain objects has to delete them itself.
class VariantWriterTest : public ObjectLeakCheckTest {
protected:
	static void SetUpTestSuite() {
		free_class_db_at_exit();
		Variant::register_builtin_tables();
		// This function runs once for each derived suite, while the classes stay registered
		// between suites. The static flag keeps the second and later suites from registering them
		// again; the built-in tables are registered and removed each time.
		static bool registered = false;
		if (!registered) {
			registered = true;
			ClassDB::register_class<Object>();
			ClassDB::register_class<RefCounted>();
			ClassDB::register_class<Resource>();
			ClassDB::register_class<WriterPlainObject>();
			ClassDB::register_abstract_class<Script>();
			ClassDB::register_class<WriterTestScript>();
		}
	}
	static void TearDownTestSuite() { Variant::unregister_builtin_tables(); }
};

// The empty subclasses only give each group of tests its own suite name.
class VariantWriterReals : public VariantWriterTest {};
class VariantWriterTypes : public VariantWriterTest {};
class VariantWriterContainers : public VariantWriterTest {};
class VariantWriterObjects : public VariantWriterTest {};
class VariantWriterRoundTrip : public VariantWriterTest {};

// Writes without an encode function, so resources are named by their path. A failed write is
// recorded as a test failure, but the text so far is still returned.
std::string write(const Variant &p_value, bool p_compatible = false) {
	String out;
	EXPECT_EQ(VariantWriter::write_to_string(p_value, out, nullptr, nullptr, p_compatible), OK);
	return std_string(out);
}

// What one read gave: the error code, the value, and the parser's message, which tests print when
// the code isn't OK.
struct ReadBack {
	Error error;
	Variant value;
	std::string message;
};

// Parses one value from UTF-8 text. The length is passed explicitly, and the line number the
// parser reports is dropped.
ReadBack read(const std::string &p_text) {
	VariantParser::StreamString stream;
	stream.text = String::parse_utf8(p_text.c_str(), int(p_text.size()));
	ReadBack back;
	String message;
	int line = 0;
	back.error = VariantParser::read_variant(&stream, back.value, message, line);
	back.message = std_string(message);
	return back;
}

// Builds a double from its exact bit pattern, so the table's inputs don't depend on any decimal
// reader. For example, 0x3ff0000000000000 gives 1.0.
double from_bits(uint64_t p_bits) {
	double d;
	memcpy(&d, &p_bits, sizeof(d));
	return d;
}

// A NaN never equals itself, so two NaNs are accepted as a match here, and a NaN against a number
// is not.
bool equal_or_both_nan(double a, double b) {
	if (std::isnan(a) || std::isnan(b)) {
		return std::isnan(a) && std::isnan(b);
	}
	return a == b;
}

// ---- Real numbers

// Significant digits of a number text (no sign, point, exponent, leading or trailing zeros).
int significant_digits(const std::string &p_text) {
	std::string digits;
	// The exponent is cut off first so its digits aren't counted; without an 'e', find gives npos
	// and substr keeps the whole text. "9.999999999999999e+22" counts 16 digits, "1e+23" counts 1,
	// and "0.0001" also counts 1.
	for (char c : p_text.substr(0, p_text.find('e'))) {
		if (c >= '0' && c <= '9') {
			digits += c;
		}
	}
	const size_t first = digits.find_first_not_of('0');
	// Texts such as "0.0", "inf" and "nan" have no digit other than zero, so they count as 0.
	if (first == std::string::npos) {
		return 0;
	}
	const size_t last = digits.find_last_not_of('0');
	return int(last - first + 1);
}

// Every row of the generated table. The digit generator is Grisu2, which for a few values gives a
// longer form than the shortest (1e23 famously gives 9.999999999999999e+22): such a text must
// still read back (with the C library's correctly rounded reader) to exactly the same value at
// the width the writer chose, and be longer, never a different short form.
TEST_F(VariantWriterReals, MatchesShortestDigitsOfThePythonReference) {
	std::ifstream in(std::string(ZUNAR_TEST_DATA_DIR) + "/core/variant/format_real_cases.tsv");
	ASSERT_TRUE(in.good());
	std::string line;
	int rows = 0;
	int longer = 0;
	while (std::getline(in, line)) {
		// Blank lines and lines starting with '#' are not cases and don't count as rows.
		if (line.empty() || line[0] == '#') {
			continue;
		}
		const size_t tab = line.find('\t');
		ASSERT_NE(tab, std::string::npos);
		// The first column holds the value's 64 bits in hexadecimal, the second the expected text.
		const double value = from_bits(std::stoull(line.substr(0, tab), nullptr, 16));
		const std::string expected = line.substr(tab + 1);
		SCOPED_TRACE(line);
		const std::string written = std_string(VariantWriter::format_real(value, false));
		if (written != expected) {
			longer++;
			// Only a finite number may differ from the reference; infinities and NaN have to match
			// it exactly.
			ASSERT_TRUE(std::isfinite(value));
			// When a float holds the value exactly, format_real may use the fewer digits that
			// identify the float, so the text is read back with strtof. 0.5 takes this way, while
			// the double 0.1 is compared as a double.
			const bool as_float = double(float(value)) == value;
			if (as_float) {
				EXPECT_EQ(std::strtof(written.c_str(), nullptr), float(value)) << written;
			} else {
				EXPECT_EQ(std::strtod(written.c_str(), nullptr), value) << written;
			}
			// The count must be strictly greater, so a different text with the same number of
			// digits fails too.
			EXPECT_GT(significant_digits(written), significant_digits(expected)) << written;
		}
		// Read back as a float value: the same double, bit for bit up to the sign of 0.
		const ReadBack back = read(write(Variant(value)));
		ASSERT_EQ(back.error, OK) << back.message;
		EXPECT_TRUE(equal_or_both_nan(double(back.value), value == 0 ? 0.0 : value)) << write(Variant(value));
		rows++;
	}
	// Without a minimum, a file that is empty or holds only comments would pass. The next check
	// allows longer texts in at most one row of a hundred, rounded down: 5 for 599 rows.
	EXPECT_GT(rows, 500);
	EXPECT_LE(longer, rows / 100);
}

TEST_F(VariantWriterReals, FloatValuesAndCompatibleMode) {
	// A whole number gets ".0" so that it reads back as a float and not an int, but a text with an
	// exponent needs none. The rows also pin where the exponent form starts, at 1e16 and at
	// 0.00001, and that -0.0 loses its sign.
	struct Case {
		double value;
		const char *normal;
		const char *compatible;
	};
	const double inf = std::numeric_limits<double>::infinity();
	const Case cases[] = {
		{ 1.0, "1.0", "1.0" },
		{ 0.5, "0.5", "0.5" },
		{ -2.0, "-2.0", "-2.0" },
		{ 0.0, "0.0", "0.0" },
		{ -0.0, "0.0", "0.0" },
		{ 1e20, "1e+20", "1e+20" },
		{ 1e16, "1e+16", "1e+16" },
		{ 0.0001, "0.0001", "0.0001" },
		{ 0.00001, "1e-05", "1e-05" },
		{ 0.1, "0.1", "0.1" },
		{ inf, "inf", "inf" },
		{ -inf, "-inf", "inf_neg" },
		{ std::numeric_limits<double>::quiet_NaN(), "nan", "nan" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.normal);
		EXPECT_EQ(write(Variant(c.value), false), c.normal);
		EXPECT_EQ(write(Variant(c.value), true), c.compatible);
	}
	// Components get no ".0".
	EXPECT_EQ(write(Variant(Vector2(1, 2.5))), "Vector2(1, 2.5)");
	// The compatible spelling of negative infinity applies inside components as well, not only to
	// a bare float.
	EXPECT_EQ(write(Variant(Vector2(-INFINITY, 0)), true), "Vector2(inf_neg, 0)");
}

// ---- Every type

TEST_F(VariantWriterTypes, TextOfEveryType) {
	struct Case {
		Variant value;
		const char *normal;
		const char *compatible; // null: the same as normal
	};
	// The components are all different, so a swapped or transposed order shows up in the text.
	Transform2D t2(1, 2, 3, 4, 5, 6);
	Basis basis;
	// A Basis is written row by row, which is why these rows give 1 to 9 in order.
	basis.rows[0] = Vector3(1, 2, 3);
	basis.rows[1] = Vector3(4, 5, 6);
	basis.rows[2] = Vector3(7, 8, 9);
	Projection projection;
	for (int i = 0; i < 4; i++) {
		// A Projection is written column by column. Column 0 gets 1, 2, 3, 4 and column 3 gets 13,
		// 14, 15, 16, so the text counts from 1 to 16.
		projection.columns[i] = Vector4(float(i * 4 + 1), float(i * 4 + 2), float(i * 4 + 3), float(i * 4 + 4));
	}
	// Escaping depends on the type: a String keeps its line breaks and tabs as they are, while a
	// StringName and the elements of a PackedStringArray write a line break as \n. A RID is
	// written as a signed number, so the id made from uint64_t(-5) gives -5. A null object is
	// written like a null value.
	const Case cases[] = {
		{ Variant(), "null", nullptr },
		{ Variant(true), "true", nullptr },
		{ Variant(false), "false", nullptr },
		{ Variant(int64_t(-42)), "-42", nullptr },
		{ Variant(INT64_MIN), "-9223372036854775808", nullptr },
		{ Variant("line\n\"quoted\" \\ tab\t"), "\"line\n\\\"quoted\\\" \\\\ tab\t\"", nullptr },
		{ Variant(Vector2i(1, -2)), "Vector2i(1, -2)", nullptr },
		{ Variant(Rect2(1, 2, 3, 4.5)), "Rect2(1, 2, 3, 4.5)", nullptr },
		{ Variant(Rect2i(1, 2, 3, 4)), "Rect2i(1, 2, 3, 4)", nullptr },
		{ Variant(Vector3(1, 2, 3)), "Vector3(1, 2, 3)", nullptr },
		{ Variant(Vector3i(1, 2, 3)), "Vector3i(1, 2, 3)", nullptr },
		{ Variant(t2), "Transform2D(1, 2, 3, 4, 5, 6)", nullptr },
		{ Variant(Vector4(1, 2, 3, 4)), "Vector4(1, 2, 3, 4)", nullptr },
		{ Variant(Vector4i(1, 2, 3, 4)), "Vector4i(1, 2, 3, 4)", nullptr },
		{ Variant(Plane(0, 1, 0, 2)), "Plane(0, 1, 0, 2)", nullptr },
		{ Variant(Quaternion(0, 0, 0, 1)), "Quaternion(0, 0, 0, 1)", nullptr },
		{ Variant(AABB(Vector3(1, 2, 3), Vector3(4, 5, 6))), "AABB(1, 2, 3, 4, 5, 6)", nullptr },
		{ Variant(basis), "Basis(1, 2, 3, 4, 5, 6, 7, 8, 9)", nullptr },
		{ Variant(Transform3D(basis, Vector3(10, 11, 12))), "Transform3D(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)", nullptr },
		{ Variant(projection), "Projection(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)", nullptr },
		{ Variant(Color(1, 0.5, 0, 1)), "Color(1, 0.5, 0, 1)", nullptr },
		{ Variant(StringName("a\nb\"c'")), "&\"a\\nb\\\"c\\'\"", nullptr },
		{ Variant(NodePath("a/b:c")), "NodePath(\"a/b:c\")", nullptr },
		{ Variant(RID()), "RID()", nullptr },
		{ Variant(RID::from_uint64(uint64_t(-5))), "RID(-5)", nullptr },
		{ Variant(Callable()), "Callable()", nullptr },
		{ Variant(Signal()), "Signal()", nullptr },
		{ Variant(static_cast<Object *>(nullptr)), "null", nullptr },
		{ Variant(PackedByteArray({ 1, 2, 3 })), "PackedByteArray(\"AQID\")", "PackedByteArray(1, 2, 3)" },
		{ Variant(PackedByteArray()), "PackedByteArray()", "PackedByteArray()" },
		{ Variant(PackedInt32Array({ 1, -2 })), "PackedInt32Array(1, -2)", nullptr },
		{ Variant(PackedInt64Array({ 9000000000LL })), "PackedInt64Array(9000000000)", nullptr },
		{ Variant(PackedFloat32Array({ 0.1f, 2.0f })), "PackedFloat32Array(0.1, 2)", nullptr },
		{ Variant(PackedFloat64Array({ 0.1, -INFINITY })), "PackedFloat64Array(0.1, -inf)", "PackedFloat64Array(0.1, inf_neg)" },
		{ Variant(PackedStringArray({ "a\"b", "c\nd" })), "PackedStringArray(\"a\\\"b\", \"c\\nd\")", nullptr },
		{ Variant(PackedVector2Array({ Vector2(1, 2), Vector2(3, 4) })), "PackedVector2Array(1, 2, 3, 4)", nullptr },
		{ Variant(PackedVector3Array({ Vector3(1, 2, 3) })), "PackedVector3Array(1, 2, 3)", nullptr },
		{ Variant(PackedColorArray({ Color(1, 0, 0, 1) })), "PackedColorArray(1, 0, 0, 1)", nullptr },
		{ Variant(PackedVector4Array({ Vector4(1, 2, 3, 4) })), "PackedVector4Array(1, 2, 3, 4)", nullptr },
		{ Variant(PackedInt32Array()), "PackedInt32Array()", nullptr },
		{ Variant(Array({ 1, "a" })), "[1, \"a\"]", nullptr },
		{ Variant(Array()), "[]", nullptr },
		{ Variant(Dictionary()), "{}", nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.normal);
		EXPECT_EQ(write(c.value, false), c.normal);
		// Rows without a compatible text must give the same text in both modes.
		EXPECT_EQ(write(c.value, true), c.compatible ? c.compatible : c.normal);
	}
}

TEST_F(VariantWriterTypes, WritesThroughTheStoreFunctionInPieces) {
	struct Pieces {
		std::vector<std::string> list;
	} pieces;
	// The lambda captures nothing; the list to fill is reached through the context pointer, which
	// write hands on with each piece.
	const VariantWriter::StoreFunc store = [](void *p_context, const String &p_text) {
		static_cast<Pieces *>(p_context)->list.push_back(std_string(p_text));
		return OK;
	};
	ASSERT_EQ(VariantWriter::write(Variant(Vector3(1, 2, 3)), store, &pieces, nullptr, nullptr), OK);
	// A type with a fixed number of components arrives as one finished piece.
	EXPECT_EQ(pieces.list, std::vector<std::string>{ "Vector3(1, 2, 3)" });
	pieces.list.clear();
	ASSERT_EQ(VariantWriter::write(Variant(Array({ 1, 2 })), store, &pieces, nullptr, nullptr), OK);
	// An array arrives as brackets, elements and separators, each on its own. The expected list
	// fixes these boundaries as well as the joined text, so joining pieces in the writer would
	// fail here.
	EXPECT_EQ(pieces.list, (std::vector<std::string>{ "[", "1", ", ", "2", "]" }));
}

// ---- Containers

TEST_F(VariantWriterContainers, DictionaryKeysAreSorted) {
	// The pairs are inserted out of order and with three kinds of key. The text puts the int
	// first, then the Strings by their letters, then the StringName.
	const Dictionary d = dict({ { "b", 1 }, { 2, 2 }, { "a", 3 }, { StringName("c"), 4 } });
	EXPECT_EQ(write(d), "{\n2: 2,\n\"a\": 3,\n\"b\": 1,\n&\"c\": 4\n}");
	const ReadBack back = read(write(d));
	ASSERT_EQ(back.error, OK) << back.message;
	// Dictionaries with the same pairs compare equal although d still has its insertion order, so
	// the order needs the separate check of the keys below.
	EXPECT_EQ(Dictionary(back.value), d);
	// Read back, the pairs come in sorted order.
	EXPECT_EQ(Dictionary(back.value).keys(), Array({ 2, "a", "b", StringName("c") }));
}

// Keys without a strict weak order (a NaN among floats, objects) never make the sort leave its
// range: every key is written once.
TEST_F(VariantWriterContainers, KeysWithoutAStrictOrderAreAllWritten) {
	Dictionary d;
	d[std::numeric_limits<double>::quiet_NaN()] = 0;
	for (int i = 0; i < 500; i++) {
		// 7919 shares no factor with 500, so the remainders visit each number from 0 to 499 once
		// in a scattered order: i = 1 gives 419.5 and i = 2 gives 338.5. The sort gets 500
		// different float keys that are far from sorted.
		d[double((i * 7919) % 500) + 0.5] = i;
		if (i % 50 == 0) {
			// NaN times a number is still NaN, which spreads further NaN insertions among the
			// ordinary keys.
			d[std::numeric_limits<double>::quiet_NaN() * double(i)] = i;
		}
	}
	std::vector<Ref<RefCounted>> objects;
	for (int i = 0; i < 40; i++) {
		// Object keys add a second kind of key with no natural order to the same sort.
		objects.push_back(Ref<RefCounted>(memnew(RefCounted)));
		d[Variant(objects.back())] = i;
	}
	const std::string written = write(d);
	int pairs = 0;
	// A colon followed by a space stands only between a key and its value. The properties inside a
	// written object use a colon without a space, so object keys don't add to the count.
	for (size_t at = written.find(": "); at != std::string::npos; at = written.find(": ", at + 1)) {
		pairs++;
	}
	// The count is compared with the dictionary's own size, so the test doesn't depend on whether
	// several NaN keys are kept apart.
	EXPECT_EQ(pairs, d.size());
}

TEST_F(VariantWriterContainers, TypedContainers) {
	Array ints;
	// An empty typed array still writes its element type, since the type can't be recovered from
	// the contents.
	ints.set_typed(Variant::INT, StringName(), Variant());
	EXPECT_EQ(write(ints), "Array[int]([])");
	ints.push_back(1);
	EXPECT_EQ(write(ints), "Array[int]([1])");

	Dictionary keyed;
	// Only the key is typed here. NIL as the value type means untyped and is written as Variant.
	keyed.set_typed(Variant::STRING, StringName(), Variant(), Variant::NIL, StringName(), Variant());
	EXPECT_EQ(write(keyed), "Dictionary[String, Variant]({})");

	Array objects;
	// For objects the class name stands in the brackets instead of the built-in type's name.
	objects.set_typed(Variant::OBJECT, "WriterPlainObject", Variant());
	EXPECT_EQ(write(objects), "Array[WriterPlainObject]([])");

	for (const Variant &v : { Variant(ints), Variant(keyed), Variant(objects) }) {
		const ReadBack back = read(write(v));
		ASSERT_EQ(back.error, OK) << back.message;
		EXPECT_EQ(back.value, v);
		// Besides equal contents, the container read back must have the same element types, which
		// matters most for the empty ones.
		if (v.get_type() == Variant::ARRAY) {
			EXPECT_TRUE(Array(back.value).is_same_typed(Array(v)));
		} else {
			EXPECT_TRUE(Dictionary(back.value).is_same_typed(Dictionary(v)));
		}
	}
}

// A container typed with a script names it by the encode function's text or its file; without
// either the failure is reported and the script's class is written instead.
TEST_F(VariantWriterContainers, ScriptTypedContainers) {
	Ref<WriterTestScript> script;
	script.instantiate();
	Array array;
	// The script has no path yet and write passes no encode function, so neither way of naming it
	// is available and the fallback to RefCounted is used.
	array.set_typed(Variant::OBJECT, "RefCounted", script);
	Dictionary dictionary;
	dictionary.set_typed(Variant::OBJECT, "RefCounted", script, Variant::OBJECT, "RefCounted", script);

	ErrorCapture capture;
	EXPECT_EQ(write(array), "Array[RefCounted]([])");
	EXPECT_EQ(write(dictionary), "Dictionary[RefCounted, RefCounted]({})");
	// The array reports one failure and the dictionary two, one for its key type and one for its
	// value type. The errors are in the order in which the types are written.
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].error, "Failed to encode a path to a custom script for an array type.");
	EXPECT_EQ(capture.errors[1].error, "Failed to encode a path to a custom script for a dictionary key type.");
	EXPECT_EQ(capture.errors[2].error, "Failed to encode a path to a custom script for a dictionary value type.");

	// From here on the script has a path, so it is written as a Resource reference and no further
	// error may appear.
	script->set_path_cache("res://typed.qz");
	EXPECT_EQ(write(array), "Array[Resource(\"res://typed.qz\")]([])");
	String out;
	// The encode function's text wins over the path, which is still set at this point.
	const VariantWriter::ResourceEncodeFunc encode = [](void *, const Ref<Resource> &) { return String("ExtResource(\"7\")"); };
	VariantWriter::write_to_string(dictionary, out, encode, nullptr, false);
	EXPECT_EQ(std_string(out), "Dictionary[ExtResource(\"7\"), ExtResource(\"7\")]({})");
	EXPECT_EQ(capture.errors.size(), 3u);
}

TEST_F(VariantWriterContainers, DepthLimit) {
	// 102 nested arrays: the outer 101 are written, the innermost one as "[]", with one report.
	Array inner;
	// The 7 shows where the writer stopped: it must not appear in the expected text.
	inner.push_back(7);
	Array outer = inner;
	// Together with inner itself, the 101 wrappers make 102 levels.
	for (int i = 1; i < 102; i++) {
		Array wrap;
		wrap.push_back(outer);
		outer = wrap;
	}
	ErrorCapture capture;
	const std::string written = write(outer);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Max recursion reached");
	EXPECT_EQ(written, std::string(101, '[') + "[]" + std::string(101, ']'));

	// Dictionaries keep their typed wrapper; the contents become "{}".
	Dictionary d;
	d[1] = 1;
	Variant nested = d;
	for (int i = 0; i < 101; i++) {
		Dictionary wrap;
		wrap[0] = nested;
		nested = wrap;
	}
	// The capture still holds the report from the array part, so it is emptied before the next
	// count.
	capture.errors.clear();
	const std::string dict_text = write(nested);
	EXPECT_EQ(capture.errors.size(), 1u);
	// Every wrapper uses the key 0 and the innermost dictionary the key 1, so "0: {}" can only
	// come from the level whose contents were left out.
	EXPECT_NE(dict_text.find("0: {}"), std::string::npos);
}

// ---- Objects and resources

TEST_F(VariantWriterObjects, PlainObjectsWriteTheirStoredProperties) {
	// A plain Object has no reference count. Both this one and the copy made by the parser belong
	// to the test and are deleted at its end.
	WriterPlainObject *obj = memnew(WriterPlainObject);
	obj->number = 5;
	obj->transient = 9;
	const std::string written = write(Variant(obj));
	// "script" is a stored property of every object.
	EXPECT_EQ(written, "Object(WriterPlainObject,\"number\":5,\"script\":null)\n");
	const ReadBack back = read(written);
	ASSERT_EQ(back.error, OK) << back.message;
	// The cast gives null if the parser created an object of another class, which the assertion
	// below catches before the fields are read.
	WriterPlainObject *copy = Object::down_cast<WriterPlainObject>(back.value.get_validated_object());
	ASSERT_NE(copy, nullptr);
	EXPECT_NE(copy, obj);
	EXPECT_EQ(copy->number, 5);
	// The 9 was never written, so the new object keeps its default of 0.
	EXPECT_EQ(copy->transient, 0);
	memdelete(copy);
	memdelete(obj);
}

TEST_F(VariantWriterObjects, ResourcesUseTheEncodeFunctionOrTheirPath) {
	Ref<Resource> res;
	res.instantiate();
	// Only the cached path is set; no file has to exist for the writer to name the resource.
	res->set_path_cache("res://thing.zres");
	EXPECT_EQ(write(Variant(res)), "Resource(\"res://thing.zres\")");

	String out;
	// Counts its calls through the context pointer and returns a reference only for paths that end
	// in .zres.
	const VariantWriter::ResourceEncodeFunc encode = [](void *p_context, const Ref<Resource> &p_res) {
		*static_cast<int *>(p_context) += 1;
		return p_res->get_path().ends_with(".zres") ? String("ExtResource(\"1\")") : String();
	};
	int calls = 0;
	// The resource sits inside an array, so this also shows that the encode function and its
	// context are passed down to elements, with one call for the one resource.
	VariantWriter::write_to_string(Variant(Array({ Variant(res) })), out, encode, &calls, false);
	EXPECT_EQ(std_string(out), "[ExtResource(\"1\")]");
	EXPECT_EQ(calls, 1);

	// With a UID registered for the path, the reference carries both.
	ResourceUID *uids = memnew(ResourceUID);
	uids->set_keep_path_index(true);
	const ResourceUID::ID id = uids->create_id();
	uids->add_id(id, "res://thing.zres");
	// The UID comes first and the path second.
	EXPECT_EQ(write(Variant(res)), "Resource(\"" + std_string(uids->id_to_text(id)) + "\", \"res://thing.zres\")");
	// Deleting the registry here keeps the UID from reaching the writes that follow.
	memdelete(uids);

	// A resource without a file of its own is written as an object.
	Ref<Resource> built_in;
	built_in.instantiate();
	// rfind with position 0 only matches at the start, so this checks the beginning of the text
	// and leaves the list of properties open.
	EXPECT_EQ(write(Variant(built_in)).rfind("Object(Resource,", 0), 0u);
}

// ---- Round trips

// Every type written in both modes reads back equal (callables and signals come back empty,
// -0.0 as 0.0, and a dictionary in sorted order).
TEST_F(VariantWriterRoundTrip, EveryTypeInBothModes) {
	Basis basis;
	// Values such as 0.1f and 1e-7f have no exact short decimal form, so they come back equal only
	// if the writer gives enough digits.
	basis.rows[0] = Vector3(0.1f, 2, 3);
	basis.rows[1] = Vector3(4, -5.25f, 6);
	basis.rows[2] = Vector3(7, 8, 1e-7f);
	Projection projection;
	for (int i = 0; i < 4; i++) {
		// For i = 1 the column is a third, 2, -1 and 1e10. The minus is applied to the int, so i =
		// 0 gives a plain 0 and not -0.0.
		projection.columns[i] = Vector4(float(i) / 3.0f, 2, float(-i), 1e10f);
	}
	Array typed;
	// A typed array takes part too, so its wrapper has to survive in both modes.
	typed.set_typed(Variant::STRING, StringName(), Variant());
	typed.push_back("x");
	// Many rows sit at the edge of a range, such as INT64_MAX, INT32_MIN and 5e-324, the smallest
	// positive double. Others hold text with quotes, backslashes, line breaks and characters
	// outside ASCII.
	const Variant values[] = {
		Variant(),
		Variant(true),
		Variant(INT64_MAX),
		Variant(1.0 / 3.0),
		Variant(1e-300),
		Variant(double(0.1f)), // A double that a float holds exactly keeps all its digits.
		Variant(5e-324),
		Variant(String(U"\u00e9\u4e2d \U0001F600 \"q\" \\ \n\t")),
		Variant(Vector2(0.1f, -3.5f)),
		Variant(Vector2i(INT32_MIN, INT32_MAX)),
		Variant(Rect2(0.1f, 0.2f, 0.3f, 0.4f)),
		Variant(Rect2i(1, 2, 3, 4)),
		Variant(Vector3(1.5f, 1e30f, -1e-30f)),
		Variant(Vector3i(-1, 0, 1)),
		Variant(Transform2D(0.5f, 1, 2, 3, 4, 5)),
		Variant(Vector4(1, 2, 3, 4.125f)),
		Variant(Vector4i(5, 6, 7, 8)),
		Variant(Plane(0.6f, 0.8f, 0, -2)),
		Variant(Quaternion(0.1f, 0.2f, 0.3f, 0.9f)),
		Variant(AABB(Vector3(-1, -2, -3), Vector3(1, 2, 3))),
		Variant(basis),
		Variant(Transform3D(basis, Vector3(1, 2, 3))),
		Variant(projection),
		Variant(Color(0.2f, 0.4f, 0.6f, 0.8f)),
		Variant(StringName(U"n\u00e9\n'\"")),
		Variant(NodePath("/root/a:b")),
		Variant(RID::from_uint64(123456789)),
		Variant(Callable()),
		Variant(Signal()),
		Variant(dict({ { "k", Array({ 1, 2.5, "s" }) }, { 3, dict({ { Vector2(1, 2), Variant() } }) } })),
		Variant(Array({ Array(), Dictionary(), PackedByteArray({ 0, 255 }) })),
		Variant(typed),
		Variant(PackedByteArray({ 0, 1, 254, 255 })),
		Variant(PackedInt32Array({ INT32_MIN, 0, INT32_MAX })),
		Variant(PackedInt64Array({ INT64_MIN, INT64_MAX })),
		Variant(PackedFloat32Array({ 0.1f, -1e38f, 3.0f })),
		Variant(PackedFloat64Array({ 0.1, 1e308, -5e-324, double(0.1f) })),
		Variant(PackedStringArray({ "", "a\"b", U"\u00e9\n" })),
		Variant(PackedVector2Array({ Vector2(0.1f, 0.2f) })),
		Variant(PackedVector3Array({ Vector3(0.1f, 0.2f, 0.3f) })),
		Variant(PackedColorArray({ Color(0.1f, 0.2f, 0.3f, 0.4f) })),
		Variant(PackedVector4Array({ Vector4(0.1f, 0.2f, 0.3f, 0.4f) })),
	};
	// Marks each type that has a row, for the check after the loop.
	bool seen[Variant::VARIANT_MAX] = {};
	for (const Variant &v : values) {
		seen[v.get_type()] = true;
		// The reader isn't told which mode was used, so it has to accept both spellings of the
		// same value, such as -inf and inf_neg, or a byte array as base64 and as numbers.
		for (bool compatible : { false, true }) {
			const std::string written = write(v, compatible);
			SCOPED_TRACE(written);
			const ReadBack back = read(written);
			ASSERT_EQ(back.error, OK) << back.message;
			// The type is checked on its own, so a float that came back as an int would fail even
			// if the two values compared equal.
			EXPECT_EQ(back.value.get_type(), v.get_type());
			EXPECT_EQ(back.value, v);
			// Written again, the text is the same.
			EXPECT_EQ(write(back.value, compatible), written);
		}
	}
	// Objects come back as new objects (VariantWriterObjects), a null object as null.
	seen[Variant::OBJECT] = true;
	// A type added to Variant without a row in the table fails here, with its name in the message.
	for (int t = 0; t < Variant::VARIANT_MAX; t++) {
		EXPECT_TRUE(seen[t]) << Variant::get_type_name(Variant::Type(t)).utf8().get_data();
	}
}

TEST_F(VariantWriterRoundTrip, SerialisedTextIsTheCompatibleForm) {
	// to_serialised_text takes no mode, so these values are ones that tell the modes apart: bytes
	// written as numbers and negative infinity as inf_neg.
	EXPECT_EQ(std_string(Variant(PackedByteArray({ 1, 2, 3 })).to_serialised_text()), "PackedByteArray(1, 2, 3)");
	EXPECT_EQ(std_string(Variant(-std::numeric_limits<double>::infinity()).to_serialised_text()), "inf_neg");
	EXPECT_EQ(std_string(Variant("s").to_serialised_text()), "\"s\"");
}

} // namespace
