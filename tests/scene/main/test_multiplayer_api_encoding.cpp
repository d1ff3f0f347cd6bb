// The wire form of remote-call values: the compact booleans and integers against the byte table
// and a Python struct writer, every other type byte for byte as the general encoding, runs of
// values and the raw byte-array form, bounded writes when a value outgrows its measure, and the
// decoders' refusals of short or malformed input.

#include "core/io/marshalls.h"
#include "core/object/class_db.h"
#include "scene/main/multiplayer_api.h"
#include "tests/scene/main/multiplayer_case_lines.h"
#include "tests/scene/main/scene_main_test_environment.h"

#include <sstream>

namespace {

// Takes two digits at a time, so "027F" becomes {0x02, 0x7F}. An odd digit at the end is dropped,
// and text that isn't hexadecimal makes stoi throw.
std::vector<uint8_t> from_hex(const std::string &p_hex) {
	std::vector<uint8_t> bytes;
	for (size_t i = 0; i + 1 < p_hex.size(); i += 2) {
		bytes.push_back(uint8_t(std::stoi(p_hex.substr(i, 2), nullptr, 16)));
	}
	return bytes;
}

// Runs the encoder the way a sender does: a null buffer first to get the length, then a write with
// exactly that capacity. Most tests here go through this helper, so they also check that both
// passes agree.
std::vector<uint8_t> encode_one(const Variant &p_value, bool p_objects = false) {
	int len = -1;
	EXPECT_EQ(MultiplayerAPI::encode_and_compress_variant(p_value, nullptr, 0, len, p_objects), OK);
	// The four extra bytes lie beyond the capacity given to the encoder. They are filled with 0xEE
	// so that a write past the end shows.
	std::vector<uint8_t> bytes(size_t(len) + 4, 0xEE);
	int written = -1;
	EXPECT_EQ(MultiplayerAPI::encode_and_compress_variant(p_value, bytes.data(), len, written, p_objects), OK);
	EXPECT_EQ(written, len) << "measuring gives the length that writing gives";
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(bytes[size_t(len) + i], 0xEE) << "nothing is written past the value";
	}
	// Drops the guard bytes so callers compare the encoded value alone.
	bytes.resize(size_t(len));
	return bytes;
}

// Objects are refused here; the object test calls the decoder directly to choose. Pass r_len to
// learn how many bytes the value used, or leave it null.
Error decode_one(const std::vector<uint8_t> &p_bytes, Variant &r_value, int *r_len = nullptr) {
	return MultiplayerAPI::decode_and_decompress_variant(r_value, p_bytes.data(), int(p_bytes.size()), r_len, false);
}

TEST(MultiplayerEncoding, CompactFormsMatchTheByteTable) {
	// The low bits of the first byte hold the type, 1 for bool and 2 for int, and the top two bits
	// hold the form. For integers 0x02, 0x42, 0x82 and 0xC2 announce 1, 2, 4 and 8 little-endian
	// bytes; for booleans the top bit is the value. So 300, or 0x012C, becomes 42 2C 01. The rows
	// sit at the edges of the signed ranges: 127 takes one byte, 128 takes two.
	const struct {
		Variant value;
		std::vector<uint8_t> bytes;
	} cases[] = {
		{ true, { 0x81 } },
		{ false, { 0x01 } },
		{ 5, { 0x02, 0x05 } },
		{ -1, { 0x02, 0xFF } },
		{ 127, { 0x02, 0x7F } },
		{ 128, { 0x42, 0x80, 0x00 } },
		{ -129, { 0x42, 0x7F, 0xFF } },
		{ 300, { 0x42, 0x2C, 0x01 } },
		{ 32768, { 0x82, 0x00, 0x80, 0x00, 0x00 } },
		{ 70000, { 0x82, 0x70, 0x11, 0x01, 0x00 } },
		{ int64_t(2147483648LL), { 0xC2, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00 } },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(encode_one(c.value), c.bytes) << String(c.value).utf8().get_data();
		Variant back;
		int len = 0;
		ASSERT_EQ(decode_one(c.bytes, back, &len), OK);
		EXPECT_EQ(back, c.value);
		// The reported length must cover the type byte too, since a run decoder advances by it to
		// find the next value.
		EXPECT_EQ(len, int(c.bytes.size()));
	}
	// One below the 32-bit minimum, so the value needs the widest form: one type byte and eight of
	// payload.
	EXPECT_EQ(encode_one(int64_t(-2147483649LL)).size(), 9u);
}

TEST(MultiplayerEncoding, IntegersMatchAPythonStructWriter) {
	const std::vector<std::string> lines = multiplayer_case_lines("scene/multiplayer_integer_cases.txt");
	// The fixed count catches a missing or shortened case file, which would otherwise let the loop
	// pass with little or nothing checked.
	ASSERT_EQ(lines.size(), 54u);
	for (const std::string &line : lines) {
		std::istringstream fields(line);
		std::string value_text, hex;
		fields >> value_text >> hex;
		// The words true and false become booleans; other text is parsed as a 64-bit integer, so
		// the widest form is reachable from the file.
		const Variant value = value_text == "true" ? Variant(true) : value_text == "false" ? Variant(false) : Variant(int64_t(std::stoll(value_text)));
		EXPECT_EQ(encode_one(value), from_hex(hex)) << line;
		Variant back;
		ASSERT_EQ(decode_one(from_hex(hex), back), OK) << line;
		EXPECT_EQ(back, value) << line;
	}
}

TEST(MultiplayerEncoding, ReaderAcceptsWiderFormsAndSignExtends) {
	// A sender need not pick the shortest form. FF FF in the 16-bit form must read as -1, not
	// 65535, and 5 is accepted in four bytes. For booleans only the top bit counts: 0xC1 is true
	// and 0x41 is false, whatever the bit below it says.
	const struct {
		std::vector<uint8_t> bytes;
		Variant value;
	} cases[] = {
		{ { 0x02, 0xFF }, -1 },
		{ { 0x42, 0xFF, 0xFF }, -1 },
		{ { 0x82, 0x05, 0x00, 0x00, 0x00 }, 5 },
		{ { 0xC1 }, true },
		{ { 0x41 }, false },
	};
	for (const auto &c : cases) {
		Variant back;
		ASSERT_EQ(decode_one(c.bytes, back), OK);
		EXPECT_EQ(back, c.value);
	}
}

TEST(MultiplayerEncoding, MalformedInputIsRefused) {
	ErrorCapture capture;
	// After the type byte is consumed, len counts what remains, so a lone 0x02 fails "len < 1"
	// just as empty input does. The other integer rows are each one byte short of their width.
	// 0x27 is 39, past the last type, and 0x40 is type 0 with a form bit set, which goes on to the
	// general decoder.
	const struct {
		std::vector<uint8_t> bytes;
		const char *condition; // The check that refuses it; empty for the general decoder's own.
	} cases[] = {
		{ {}, "Condition \"len < 1\" is true. Returning: ERR_INVALID_DATA" },
		{ { 0x27 }, "Condition \"type >= Variant::VARIANT_MAX\" is true. Returning: ERR_INVALID_DATA" },
		{ { 0x02 }, "Condition \"len < 1\" is true. Returning: ERR_INVALID_DATA" },
		{ { 0x42, 0x01 }, "Condition \"len < 2\" is true. Returning: ERR_INVALID_DATA" },
		{ { 0x82, 0x01, 0x02, 0x03 }, "Condition \"len < 4\" is true. Returning: ERR_INVALID_DATA" },
		{ { 0xC2, 1, 2, 3, 4, 5, 6, 7 }, "Condition \"len < 8\" is true. Returning: ERR_INVALID_DATA" },
		{ { 0x40, 0, 0, 0 }, "" },
	};
	for (const auto &c : cases) {
		// Cleared for each row so that errors[0] is the first report of this row and not of an
		// earlier one.
		capture.errors.clear();
		// A marker value: a refusal by the compact decoder must leave the caller's variable as it
		// was.
		Variant back = "unchanged";
		EXPECT_NE(decode_one(c.bytes, back), OK);
		if (c.condition[0]) {
			EXPECT_EQ(back, Variant("unchanged")) << c.condition;
			ASSERT_FALSE(capture.errors.empty()) << c.condition;
			EXPECT_EQ(capture.errors[0].error, c.condition);
		}
	}
}

TEST(MultiplayerEncoding, OtherTypesUseTheGeneralEncodingUnchanged) {
	Array array;
	array.push_back(1);
	array.push_back("two");
	Dictionary dictionary;
	dictionary["k"] = Vector3(1, 2, 3);
	PackedByteArray bytes;
	bytes.push_back(9);
	// Leaves out plain booleans and integers, which have compact forms. The array does hold an
	// integer, and since its bytes must equal the general encoding, compaction applies to the
	// outermost value and not to nested ones.
	const Variant values[] = { Variant(), 1.5, String("hello"), Vector2(1, 2), Color(1, 0, 0), StringName("name"), NodePath("a/b"), array, dictionary, bytes };
	for (const Variant &value : values) {
		Vector<uint8_t> general;
		ASSERT_EQ(encode_variant_to_bytes(value, general), OK);
		const std::vector<uint8_t> compact = encode_one(value);
		EXPECT_EQ(compact, std::vector<uint8_t>(general.ptr(), general.ptr() + general.size())) << Variant::get_type_name(value.get_type()).utf8().get_data();
		Variant back;
		ASSERT_EQ(decode_one(compact, back), OK);
		EXPECT_EQ(back, value);
	}
}

TEST(MultiplayerEncoding, ObjectsAreDecodedOnlyWhenAllowed) {
	Ref<RefCounted> object;
	object.instantiate();
	// Encoded with objects allowed, so the same bytes serve both decodes below and only the
	// reader's flag decides the outcome.
	const std::vector<uint8_t> full = encode_one(Variant(object), true);
	ErrorCapture capture;
	Variant back;
	EXPECT_EQ(MultiplayerAPI::decode_and_decompress_variant(back, full.data(), int(full.size()), nullptr, false), ERR_UNAUTHORIZED);
	EXPECT_EQ(back.get_type(), Variant::NIL);
	ASSERT_EQ(MultiplayerAPI::decode_and_decompress_variant(back, full.data(), int(full.size()), nullptr, true), OK);
	ASSERT_NE(back.get_validated_object(), nullptr);
	EXPECT_EQ(back.get_validated_object()->get_class(), "RefCounted");
}

TEST(MultiplayerEncoding, AValueThatOutgrowsItsMeasureFailsWithinTheBuffer) {
	// Measured, then grown before the write (as a value shared with another thread may be): the
	// write is bounded by the measured capacity and fails instead of running past the packet.
	Array values;
	values.push_back(1);
	const Variant value = values;
	int measured = 0;
	ASSERT_EQ(MultiplayerAPI::encode_and_compress_variant(value, nullptr, 0, measured, false), OK);
	// Variant and Array share one underlying array, so this also grows the value that was just
	// measured.
	values.push_back("a string that did not exist when the packet was sized");
	std::vector<uint8_t> packet(size_t(measured) + 16, 0xEE);
	ErrorCapture capture;
	int written = 0;
	EXPECT_EQ(MultiplayerAPI::encode_and_compress_variant(value, packet.data(), measured, written, false), ERR_OUT_OF_MEMORY);
	for (size_t i = size_t(measured); i < packet.size(); i++) {
		EXPECT_EQ(packet[i], 0xEE) << "byte " << i << " past the packet";
	}

	// The same for the compact forms and the run encoder.
	uint8_t small[2] = { 0xEE, 0xEE };
	// 70000 needs five bytes and gets two. The first byte must stay untouched, so room for the
	// whole value is checked before the type byte is written.
	EXPECT_EQ(MultiplayerAPI::encode_and_compress_variant(70000, small, 2, written, false), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(small[0], 0xEE);
	const Variant one = 1;
	const Variant big = 70000;
	const Variant *run[] = { &one, &big };
	uint8_t short_run[4] = { 0xEE, 0xEE, 0xEE, 0xEE };
	// The run needs 2 + 5 = 7 bytes and has 3. The first value fits, the second finds one byte
	// left, and the byte beyond the stated capacity must stay as it was.
	EXPECT_EQ(MultiplayerAPI::encode_and_compress_variants(run, 2, short_run, 3, written, nullptr, false), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(short_run[3], 0xEE);
}

TEST(MultiplayerEncoding, RunsOfValuesAndTheRawForm) {
	const Variant a = 5;
	const Variant b = String("x");
	const Variant c = true;
	const Variant *run[] = { &a, &b, &c };
	int len = 0;
	ASSERT_EQ(MultiplayerAPI::encode_and_compress_variants(run, 3, nullptr, 0, len, nullptr, false), OK);
	std::vector<uint8_t> packet(static_cast<size_t>(len), 0);
	int written = 0;
	bool raw = false;
	ASSERT_EQ(MultiplayerAPI::encode_and_compress_variants(run, 3, packet.data(), len, written, &raw, false), OK);
	EXPECT_EQ(written, len);
	EXPECT_FALSE(raw) << "left as the caller set it";
	EXPECT_EQ(packet[0], 0x02);
	EXPECT_EQ(packet[1], 0x05);
	EXPECT_EQ(packet.back(), 0x81);

	Vector<Variant> back;
	// The packet carries no count. The decoder takes the number of values from the vector's size,
	// so the caller must size it first.
	back.resize(3);
	int consumed = 0;
	ASSERT_EQ(MultiplayerAPI::decode_and_decompress_variants(back, packet.data(), len, consumed, false, false), OK);
	EXPECT_EQ(consumed, len);
	EXPECT_EQ(back[0], a);
	EXPECT_EQ(back[1], b);
	EXPECT_EQ(back[2], c);

	// No values: raw, nothing written. One byte array: its bytes alone, raw.
	raw = false;
	ASSERT_EQ(MultiplayerAPI::encode_and_compress_variants(nullptr, 0, nullptr, 0, len, &raw, false), OK);
	EXPECT_TRUE(raw);
	EXPECT_EQ(len, 0);
	PackedByteArray payload;
	payload.push_back(0xAB);
	payload.push_back(0xCD);
	const Variant bytes = payload;
	const Variant *lone[] = { &bytes };
	uint8_t out[2] = {};
	raw = false;
	// The two bytes go out with no type or length in front, so the packet can't describe itself:
	// the raw flag has to reach the receiver some other way and be passed to the decoder.
	ASSERT_EQ(MultiplayerAPI::encode_and_compress_variants(lone, 1, out, 2, len, &raw, false), OK);
	EXPECT_TRUE(raw);
	EXPECT_EQ(len, 2);
	EXPECT_EQ(out[0], 0xAB);
	const Variant empty = PackedByteArray();
	const Variant *lone_empty[] = { &empty };
	ASSERT_EQ(MultiplayerAPI::encode_and_compress_variants(lone_empty, 1, nullptr, 0, len, &raw, false), OK);
	EXPECT_TRUE(raw);
	EXPECT_EQ(len, 0);
	// One integer asked for the raw flag: cleared; without the flag pointer nothing is touched.
	const Variant *lone_int[] = { &a };
	raw = true;
	ASSERT_EQ(MultiplayerAPI::encode_and_compress_variants(lone_int, 1, nullptr, 0, len, &raw, false), OK);
	EXPECT_FALSE(raw);
	EXPECT_EQ(len, 2);

	Vector<Variant> one;
	one.resize(1);
	ASSERT_EQ(MultiplayerAPI::decode_and_decompress_variants(one, out, 2, consumed, true, false), OK);
	EXPECT_EQ(one[0], Variant(payload));
	EXPECT_EQ(consumed, 2);
	// In raw form an empty packet means an empty byte array, not a null value and not an error.
	ASSERT_EQ(MultiplayerAPI::decode_and_decompress_variants(one, nullptr, 0, consumed, true, false), OK);
	EXPECT_EQ(one[0], Variant(PackedByteArray()));
}

TEST(MultiplayerEncoding, RunDecoderRefusals) {
	ErrorCapture capture;
	const uint8_t five[] = { 0x02, 0x05 };
	Vector<Variant> none;
	int consumed = -1;
	// With no values asked for, decoding succeeds at once and the two bytes stay unread.
	EXPECT_EQ(MultiplayerAPI::decode_and_decompress_variants(none, five, 2, consumed, false, false), OK);
	EXPECT_EQ(consumed, 0);

	Vector<Variant> two;
	two.resize(2);
	// Raw means the whole buffer is one byte array, so it can't be split over two values.
	EXPECT_EQ(MultiplayerAPI::decode_and_decompress_variants(two, five, 2, consumed, true, false), ERR_INVALID_DATA);
	EXPECT_EQ(capture.errors.back().error, "Condition \"p_raw && argc != 1\" is true. Returning: ERR_INVALID_DATA");

	// The first value uses both bytes and the second finds none left, which is reported as a
	// packet that is too small.
	EXPECT_EQ(MultiplayerAPI::decode_and_decompress_variants(two, five, 2, consumed, false, false), ERR_INVALID_DATA);
	EXPECT_EQ(capture.errors.back().message, "Invalid packet received. Size too small.");
	EXPECT_EQ(two[0], Variant(5)) << "the values before the failure keep what was decoded";
	EXPECT_EQ(consumed, 2);

	// Here the second value does start, but its type byte promises two bytes and one follows. That
	// gives the decoding message instead of the size message.
	const uint8_t cut[] = { 0x02, 0x05, 0x42, 0x01 };
	EXPECT_EQ(MultiplayerAPI::decode_and_decompress_variants(two, cut, 4, consumed, false, false), ERR_INVALID_DATA);
	EXPECT_EQ(capture.errors.back().message, "Invalid packet received. Unable to decode state variable.");
}

} // namespace
