// StreamPeer's typed values on the wire in both byte orders, get_half against numpy's widening
// of every binary16 pattern, strings and encoded values (with lengths announced by a hostile
// peer), the script forms, StreamPeerBuffer's position rules and StreamPeerExtension's fallbacks.
#include "core/io/stream_peer.h"

#include "core/object/class_db.h"
#include "core/variant/array.h"

#include "tests/core/io/net_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Registers the two classes the tests create. The script forms need this as well, since callp()
// and has_property() look methods and properties up by class.
class StreamPeerTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		ClassDB::register_class<StreamPeerBuffer>();
		ClassDB::register_class<StreamPeerExtension>();
	}
};

// Copies the whole buffer whatever the position is, so a test can compare written bytes without
// seeking back first.
std::vector<uint8_t> contents_of(const Ref<StreamPeerBuffer> &p_buffer) {
	const Vector<uint8_t> data = p_buffer->get_data_array();
	return std::vector<uint8_t>(data.ptr(), data.ptr() + data.size());
}

// Loads the bytes as the buffer's content and leaves the position at the start, so a test can read
// at once.
Ref<StreamPeerBuffer> buffer_with(const std::vector<uint8_t> &p_bytes) {
	Ref<StreamPeerBuffer> spb;
	spb.instantiate();
	Vector<uint8_t> data;
	for (uint8_t b : p_bytes) {
		data.push_back(b);
	}
	spb->set_data_array(data);
	return spb;
}

// A stream that serves a fixed byte string and remembers the largest read it was asked for.
class RecordingPeer : public StreamPeer {
	ZCLASS(RecordingPeer, StreamPeer);

public:
	std::vector<uint8_t> bytes;
	size_t pos = 0;
	int largest_request = 0;

	// Written data is accepted and dropped, since this peer exists for the reading side.
	Error put_data(const uint8_t *, int) override { return OK; }
	Error put_partial_data(const uint8_t *, int, int &r_sent) override {
		r_sent = 0;
		return OK;
	}
	// Notes the size asked for before cutting it down to what is left, so an oversized request is
	// seen even though few bytes exist. A short read copies the remaining bytes and returns
	// ERR_FILE_EOF. The position does not pass the end, which keeps the unsigned subtraction from
	// wrapping.
	Error get_data(uint8_t *p_buffer, int p_bytes) override {
		largest_request = std::max(largest_request, p_bytes);
		const size_t n = std::min(size_t(p_bytes), bytes.size() - pos);
		memcpy(p_buffer, bytes.data() + pos, n);
		pos += n;
		return n == size_t(p_bytes) ? OK : ERR_FILE_EOF;
	}
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override {
		r_received = 0;
		return get_data(p_buffer, std::min(p_bytes, int(bytes.size() - pos)));
	}
	int get_available_bytes() const override { return int(bytes.size() - pos); }
};

} // namespace

// Runs each writer on a fresh buffer in both byte orders and compares the complete content, so a
// stray or missing byte shows as well as a wrong one.
TEST_F(StreamPeerTest, TypedWritersPutTheWireBytesInBothOrders) {
	struct Case {
		const char *name;
		// A plain function pointer is enough because the lambdas in the table capture nothing.
		void (*put)(StreamPeer &);
		std::vector<uint8_t> little;
		std::vector<uint8_t> big;
	};
	// 300 keeps its low byte, 300 - 256 = 44 = 0x2C. As a half, 65536 is above the largest finite
	// value and becomes infinity, 0x7C00. Both 1e-6 and -1e-6 become plain zero, the latter
	// without its sign. 1.00146484375 is 1 + 1.5/1024, and cutting off the fraction leaves
	// mantissa 1, so 0x3C01.
	const Case cases[] = {
		{ "put_8 300", [](StreamPeer &p) { p.put_8(int8_t(300)); }, { 0x2C }, { 0x2C } },
		{ "put_u8 300", [](StreamPeer &p) { p.put_u8(uint8_t(300)); }, { 0x2C }, { 0x2C } },
		{ "put_16 -2", [](StreamPeer &p) { p.put_16(-2); }, { 0xFE, 0xFF }, { 0xFF, 0xFE } },
		{ "put_u16 0x1234", [](StreamPeer &p) { p.put_u16(0x1234); }, { 0x34, 0x12 }, { 0x12, 0x34 } },
		{ "put_32 258", [](StreamPeer &p) { p.put_32(258); }, { 0x02, 0x01, 0, 0 }, { 0, 0, 0x01, 0x02 } },
		{ "put_u32", [](StreamPeer &p) { p.put_u32(0xA1B2C3D4); }, { 0xD4, 0xC3, 0xB2, 0xA1 }, { 0xA1, 0xB2, 0xC3, 0xD4 } },
		{ "put_64 -1", [](StreamPeer &p) { p.put_64(-1); }, std::vector<uint8_t>(8, 0xFF), std::vector<uint8_t>(8, 0xFF) },
		{ "put_u64", [](StreamPeer &p) { p.put_u64(0x0102030405060708ull); }, { 8, 7, 6, 5, 4, 3, 2, 1 }, { 1, 2, 3, 4, 5, 6, 7, 8 } },
		{ "put_half 1.0", [](StreamPeer &p) { p.put_half(1.0f); }, { 0x00, 0x3C }, { 0x3C, 0x00 } },
		{ "put_half 65536", [](StreamPeer &p) { p.put_half(65536.0f); }, { 0x00, 0x7C }, { 0x7C, 0x00 } },
		{ "put_half 1e-6", [](StreamPeer &p) { p.put_half(1e-6f); }, { 0, 0 }, { 0, 0 } },
		{ "put_half -1e-6", [](StreamPeer &p) { p.put_half(-1e-6f); }, { 0, 0 }, { 0, 0 } },
		{ "put_half truncates", [](StreamPeer &p) { p.put_half(1.00146484375f); }, { 0x01, 0x3C }, { 0x3C, 0x01 } },
		{ "put_float 1.5", [](StreamPeer &p) { p.put_float(1.5f); }, { 0, 0, 0xC0, 0x3F }, { 0x3F, 0xC0, 0, 0 } },
		{ "put_double -2", [](StreamPeer &p) { p.put_double(-2.0); }, { 0, 0, 0, 0, 0, 0, 0, 0xC0 }, { 0xC0, 0, 0, 0, 0, 0, 0, 0 } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		for (bool big : { false, true }) {
			Ref<StreamPeerBuffer> spb;
			spb.instantiate();
			spb->set_big_endian(big);
			c.put(*spb.ptr());
			EXPECT_EQ(contents_of(spb), big ? c.big : c.little);
		}
	}
}

// Reads the same bytes as signed and unsigned values to pin the sign extension. Each read moves
// the position, hence the seek back to 0 before the next one.
TEST_F(StreamPeerTest, TypedReadersWidenAsTheTableSays) {
	Ref<StreamPeerBuffer> spb = buffer_with({ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF });
	EXPECT_EQ(spb->get_16(), -1);
	spb->seek(0);
	EXPECT_EQ(spb->get_u16(), 65535);
	spb->seek(0);
	EXPECT_EQ(spb->get_32(), -1);
	spb->seek(0);
	EXPECT_EQ(spb->get_u32(), 0xFFFFFFFFu);
	spb->seek(0);
	EXPECT_EQ(int64_t(spb->get_u64()), -1);
	spb = buffer_with({ 0x01, 0x00 });
	// Pattern 0x0001 is the smallest subnormal half, 2^-24, which a float holds exactly.
	EXPECT_EQ(spb->get_half(), std::ldexp(1.0f, -24));
	spb = buffer_with({ 0x00, 0x00, 0x01, 0x02 });
	// In big-endian order the bytes 00 00 01 02 mean 1 * 256 + 2 = 258. Read as little-endian they
	// would give another number.
	spb->set_big_endian(true);
	EXPECT_EQ(spb->get_32(), 258);
}

// The table holds one 32-bit float for each of the 65536 half patterns, lowest byte first, so the
// entry for pattern h starts at byte h * 4.
TEST_F(StreamPeerTest, GetHalfWidensEveryPatternAsNumpyDoes) {
	std::ifstream f(std::string(ZUNAR_TEST_DATA_DIR) + "/net/half_to_float.bin", std::ios::binary);
	ASSERT_TRUE(f.good());
	// The extra parentheses around the first iterator are needed: without them this line would
	// declare a function.
	std::vector<uint8_t> table((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
	ASSERT_EQ(table.size(), 65536u * 4);
	Ref<StreamPeerBuffer> spb;
	spb.instantiate();
	// Writes all the patterns in order, so after one seek the n-th read belongs to pattern n.
	for (uint32_t h = 0; h < 65536; h++) {
		spb->put_u16(uint16_t(h));
	}
	spb->seek(0);
	int mismatches = 0;
	for (uint32_t h = 0; h < 65536; h++) {
		const float value = spb->get_half();
		uint32_t got;
		// Compares bits and not values, because NaN is unequal to itself and -0 equals +0.
		memcpy(&got, &value, 4);
		const uint32_t want = uint32_t(table[h * 4]) | (uint32_t(table[h * 4 + 1]) << 8) | (uint32_t(table[h * 4 + 2]) << 16) | (uint32_t(table[h * 4 + 3]) << 24);
		// The counter moves only on a mismatch, since the right side is not evaluated otherwise.
		// The first five are printed in full while the rest are still counted.
		if (got != want && mismatches++ < 5) {
			ADD_FAILURE() << "pattern " << h << ": got " << got << ", numpy " << want;
		}
	}
	EXPECT_EQ(mismatches, 0);
}

TEST_F(StreamPeerTest, StringsAndValuesKeepTheirLayout) {
	Ref<StreamPeerBuffer> spb;
	spb.instantiate();
	const String text = String::parse_utf8("h\xC3\xA9llo");
	spb->put_string(text); // The é cannot be ASCII: reported by the string type, written as a space.
	// The length in front counts 5 characters, with 0x20 in place of the second one.
	EXPECT_EQ(contents_of(spb), (std::vector<uint8_t>{ 5, 0, 0, 0, 0x68, 0x20, 0x6C, 0x6C, 0x6F }));
	spb->clear();
	spb->put_utf8_string(text);
	// The length counts bytes, not characters: é takes two in UTF-8, so 6 is written for five
	// characters.
	EXPECT_EQ(contents_of(spb), (std::vector<uint8_t>{ 6, 0, 0, 0, 0x68, 0xC3, 0xA9, 0x6C, 0x6C, 0x6F }));
	spb->seek(0);
	EXPECT_EQ(spb->get_utf8_string(), text);

	// A zero byte ends the text, but every announced byte is consumed.
	spb = buffer_with({ 3, 0, 0, 0, 0x61, 0x00, 0x62, 0x7A });
	EXPECT_EQ(spb->get_string(), String("a"));
	// Four length bytes and three announced bytes are consumed, which leaves 0x7A for the next
	// read.
	EXPECT_EQ(spb->get_position(), 7);

	// Encoded values round-trip with their 32-bit length in front.
	spb->clear();
	Array value;
	value.push_back(42);
	value.push_back("x");
	spb->put_var(value);
	// The first byte is the low byte of the little-endian length. Comparing it alone works because
	// the encoded array is shorter than 256 bytes.
	EXPECT_EQ(spb->get_size() - 4, int(spb->get_data_array()[0]));
	spb->seek(0);
	EXPECT_EQ(spb->get_var(), Variant(value));
}

// Lets a peer announce far more than it sends. Each read must report an error, give an empty
// result and not ask for the announced amount in one go.
TEST_F(StreamPeerTest, AnnouncedLengthsCostOnlyWhatArrives) {
	struct Case {
		const char *name;
		std::vector<uint8_t> bytes;
		int which; // 0 get_string, 1 get_utf8_string, 2 get_var
	};
	// FF FF FF 7F is 2^31-1 in little-endian order, with only four bytes following it. 00 00 00 80
	// has just the sign bit set and reads as the lowest 32-bit integer.
	const Case cases[] = {
		{ "string, 2^31-1 announced", { 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c', 'd' }, 0 },
		{ "utf8, 2^31-1 announced", { 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c', 'd' }, 1 },
		{ "var, 2^31-1 announced", { 0xFF, 0xFF, 0xFF, 0x7F, 2, 0, 0, 0 }, 2 },
		{ "string, negative length", { 0x00, 0x00, 0x00, 0x80 }, 0 },
		{ "var, negative length", { 0x00, 0x00, 0x00, 0x80 }, 2 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Ref<RecordingPeer> peer;
		peer.instantiate();
		peer->bytes = c.bytes;
		ErrorCapture capture;
		Variant got;
		if (c.which == 0) {
			got = peer->get_string();
		} else if (c.which == 1) {
			got = peer->get_utf8_string();
		} else {
			got = peer->get_var();
		}
		EXPECT_FALSE(capture.errors.empty());
		// A read that falls short gives nothing back, not the four bytes that did arrive: null for
		// a value and an empty text for the strings.
		EXPECT_TRUE(c.which == 2 ? got.get_type() == Variant::NIL : String(got).is_empty());
		// Reads go in bounded pieces, never one buffer of the announced size.
		EXPECT_LE(peer->largest_request, 64 * 1024);
	}
	// An explicit count of INT32_MAX does not overflow count + 1.
	Ref<RecordingPeer> peer;
	peer.instantiate();
	peer->bytes = { 'x' };
	ErrorCapture capture;
	// With an explicit count no length is read from the stream, so the 'x' already belongs to the
	// text.
	EXPECT_TRUE(peer->get_string(INT32_MAX).is_empty());
	EXPECT_FALSE(capture.errors.empty());
}

TEST_F(StreamPeerTest, BufferPositionRules) {
	Ref<StreamPeerBuffer> spb;
	spb.instantiate();
	const uint8_t three[3] = { 7, 8, 9 };
	ASSERT_EQ(spb->put_data(three, 3), OK);
	EXPECT_EQ(spb->get_size(), 3);
	EXPECT_EQ(spb->get_position(), 3);
	EXPECT_EQ(spb->get_available_bytes(), 0);
	spb->seek(0);
	// The bytes 7 and 8 in little-endian order give 0x0807, and one byte is left.
	EXPECT_EQ(spb->get_u16(), 0x0807);
	EXPECT_EQ(spb->get_available_bytes(), 1);
	// Only the 9 is left. The three missing bytes count as zero and the position stops at the end,
	// 3.
	EXPECT_EQ(spb->get_u32(), 9u); // Missing bytes count as zero.
	EXPECT_EQ(spb->get_position(), 3);

	{
		ErrorCapture capture;
		// Both seeks fall outside 0 to 3. Each is reported and leaves the position where it was.
		spb->seek(4);
		spb->seek(-1);
		EXPECT_EQ(capture.errors.size(), 2u);
	}
	EXPECT_EQ(spb->get_position(), 3);
	spb->seek(3); // The end itself is allowed.
	EXPECT_EQ(spb->get_position(), 3);

	// A shrinking resize leaves the position past the end.
	spb->resize(0);
	// resize() does not move the position, so it has to be set back before writing from the start.
	spb->seek(0);
	ASSERT_EQ(spb->put_data(three, 3), OK);
	ASSERT_EQ(spb->put_data(three, 2), OK);
	EXPECT_EQ(spb->get_position(), 5);
	spb->resize(0);
	EXPECT_EQ(spb->get_position(), 5);
	// The size is 0 and the position 5, so the difference is negative. Callers cannot take this
	// count as never below zero.
	EXPECT_EQ(spb->get_available_bytes(), -5);
	uint8_t out[4];
	int received = -1;
	// With a negative number of bytes left, a partial read succeeds with nothing received.
	EXPECT_EQ(spb->get_partial_data(out, 4, received), OK);
	EXPECT_EQ(received, 0);
	// Writing at position 5 of an empty buffer first fills the gap, so five zeros come before the
	// 7.
	spb->put_u8(7);
	EXPECT_EQ(contents_of(spb), (std::vector<uint8_t>{ 0, 0, 0, 0, 0, 7 }));

	// A write whose end does not fit in 32 bits writes nothing.
	spb->clear();
	ErrorCapture capture;
	std::vector<uint8_t> some(16, 1);
	const uint8_t *p = some.data();
	spb->resize(8);
	spb->seek(8);
	// Position 8 plus INT32_MAX exceeds a 32-bit size. The source holds only 16 bytes, so the call
	// has to be refused before it copies. The size and position checked next must be as before.
	EXPECT_EQ(spb->put_data(p, INT32_MAX), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(spb->get_size(), 8);
	EXPECT_EQ(spb->get_position(), 8);
}

// The copy begins with equal bytes but at position 0 and in little-endian order, whatever the
// source was set to. Writing to it changes its own first byte, while the source still holds 1.
TEST_F(StreamPeerTest, DuplicateSharesBytesButNotPositionOrOrder) {
	Ref<StreamPeerBuffer> spb = buffer_with(std::vector<uint8_t>(12, 1));
	spb->seek(10);
	spb->set_big_endian(true);
	Ref<StreamPeerBuffer> copy = spb->duplicate();
	EXPECT_EQ(copy->get_position(), 0);
	EXPECT_FALSE(copy->is_big_endian_enabled());
	copy->put_u8(9);
	EXPECT_EQ(spb->get_data_array()[0], 1);
	EXPECT_EQ(copy->get_data_array()[0], 9);
}

// Called by name, the byte operations return an array of the error and either the data or the
// count, because a script has no output parameters.
TEST_F(StreamPeerTest, ScriptFormsOfTheByteOperations) {
	Ref<StreamPeerBuffer> spb = buffer_with({ 5, 6 });
	Callable::CallError ce;
	const Variant four = 4;
	const Variant *args[1] = { &four };
	Array got = spb->callp("get_data", args, 1, ce);
	ASSERT_EQ(ce.error, Callable::CallError::CALL_OK);
	// Four bytes are asked for and two exist. The error says so, yet the data keeps the requested
	// length, with the missing part filled with zeros.
	EXPECT_EQ(int(got[0]), int(ERR_INVALID_PARAMETER));
	EXPECT_EQ(Vector<uint8_t>(got[1]).size(), 4);
	EXPECT_EQ(Vector<uint8_t>(got[1])[0], 5);
	EXPECT_EQ(Vector<uint8_t>(got[1])[3], 0);

	// The failed read moved the position, so it is set back before the partial form is tried. That
	// form succeeds and trims its data to the two bytes there are.
	spb->seek(0);
	got = spb->callp("get_partial_data", args, 1, ce);
	EXPECT_EQ(int(got[0]), int(OK));
	EXPECT_EQ(Vector<uint8_t>(got[1]).size(), 2);

	const Variant minus = -1;
	args[0] = &minus;
	got = spb->callp("get_data", args, 1, ce);
	// A negative count is turned down before reading, and the data comes back empty.
	EXPECT_EQ(int(got[0]), int(ERR_OUT_OF_MEMORY));
	EXPECT_TRUE(Vector<uint8_t>(got[1]).is_empty());

	const Variant empty = Vector<uint8_t>();
	args[0] = &empty;
	got = spb->callp("put_partial_data", args, 1, ce);
	EXPECT_EQ(int(got[0]), int(OK));
	EXPECT_EQ(int(got[1]), 0);

	EXPECT_TRUE(ClassDB::has_property("StreamPeer", "big_endian"));
	EXPECT_TRUE(ClassDB::has_property("StreamPeerBuffer", "data_array"));
}

// Calls each operation twice and expects one report for each, so repeated calls do not flood the
// log. A missing _get_data is a warning and gives FAILED, while a missing _get_available_bytes is
// an error and gives 0.
TEST_F(StreamPeerTest, ExtensionWithoutOverridesFallsBackOnce) {
	Ref<StreamPeerExtension> ext;
	ext.instantiate();
	uint8_t buf[4];
	ErrorCapture capture;
	EXPECT_EQ(ext->get_data(buf, 4), FAILED);
	EXPECT_EQ(ext->get_data(buf, 4), FAILED);
	EXPECT_EQ(ext->get_available_bytes(), 0);
	EXPECT_EQ(ext->get_available_bytes(), 0);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(said(capture.errors[0]), "StreamPeerExtension::_get_data is unimplemented!");
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(said(capture.errors[1]), "Required virtual method StreamPeerExtension::_get_available_bytes must be overridden before calling.");
}

// ---- StreamPeerExtension's operations answered by a script or a native extension.

namespace {

// A native extension's implementations of _get_partial_data (three bytes, count written through
// the count address) and _get_available_bytes (7); it records the hash each look-up came with.
struct FakeStreamExtension {
	// The hash passed with the latest look-up of each name. The test compares it with
	// transfer_hash().
	std::map<std::string, uint32_t> looked_up;
	// How often each name was looked up, which shows whether the result is remembered between
	// calls.
	std::map<std::string, int> lookups;
	int calls = 0;
};
// The look-up function ignores its first argument, so it reaches the test's record through this
// pointer. It must be set before an operation is called on the peer.
FakeStreamExtension *stream_extension = nullptr;

// Each entry of p_args points to where an argument is stored. The two address arguments therefore
// need a second step to reach the buffer and the count. Integers travel as 64 bits, the result
// included, but the count behind r_received is an int32_t. With 8 bytes wanted it writes 3, with 2
// wanted it writes 2.
void stream_get_partial_impl(void *p_instance, const void **p_args, void *r_ret) {
	static_cast<FakeStreamExtension *>(p_instance)->calls++;
	uint8_t *data = *static_cast<uint8_t *const *>(p_args[0]);
	const int64_t wanted = *static_cast<const int64_t *>(p_args[1]);
	int32_t *received = *static_cast<int32_t *const *>(p_args[2]);
	const char text[] = "xyz";
	const int n = int(std::min<int64_t>(wanted, 3));
	memcpy(data, text, size_t(n));
	*received = n;
	*static_cast<int64_t *>(r_ret) = int64_t(OK);
}

void stream_available_impl(void *p_instance, const void **, void *r_ret) {
	static_cast<FakeStreamExtension *>(p_instance)->calls++;
	*static_cast<int64_t *>(r_ret) = 7;
}

// Records the name and hash, then picks an implementation by name alone. A null result tells the
// caller that the extension does not have the operation.
void *stream_lookup(void *, const StringName *p_name, uint32_t p_hash) {
	const std::string name(String(*p_name).utf8().get_data());
	stream_extension->looked_up[name] = p_hash;
	stream_extension->lookups[name]++;
	if (name == "_get_partial_data") {
		return reinterpret_cast<void *>(&stream_get_partial_impl);
	}
	if (name == "_get_available_bytes") {
		return reinterpret_cast<void *>(&stream_available_impl);
	}
	return nullptr;
}

class ExtendedStreamPeer : public StreamPeerExtension {
	ZCLASS(ExtendedStreamPeer, StreamPeerExtension);

public:
	// Makes _set_extension callable from the test. p_instance is what the implementations receive
	// back as their first argument.
	void attach(ObjectQZExtension *p_record, void *p_instance) { _set_extension(p_record, p_instance); }
};

// The signature an extension built for these operations registers: an Error result, the data and
// count addresses as integers, not const.
uint32_t transfer_hash() {
	MethodInfo info(PropertyInfo(Variant::INT, "", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM, "Error"), "_get_partial_data",
			PropertyInfo(Variant::INT, "p_data"), PropertyInfo(Variant::INT, "p_bytes"), PropertyInfo(Variant::INT, "r_received"));
	info.flags = METHOD_FLAG_VIRTUAL;
	return info.get_compatibility_hash();
}

TEST_F(StreamPeerTest, ExtensionOperationsAnsweredByAScriptWriteThroughTheAddresses) {
	Ref<StreamPeerExtension> ext;
	ext.instantiate();
	ScriptedInstance *script = memnew(ScriptedInstance);
	std::string sent;
	// The script receives the addresses as integers and turns them back into pointers. It reports
	// one byte fewer than it was given, together with ERR_BUSY, so the test can tell that the
	// count and the error are passed on unchanged.
	script->define("_put_partial_data", 3, [&sent](const Variant **p_args) {
		const uint8_t *data = reinterpret_cast<const uint8_t *>(uintptr_t(p_args[0]->operator int64_t()));
		const int bytes = int(p_args[1]->operator int64_t());
		sent.assign(reinterpret_cast<const char *>(data), size_t(bytes));
		*reinterpret_cast<int32_t *>(uintptr_t(p_args[2]->operator int64_t())) = bytes - 1;
		return Variant(int64_t(ERR_BUSY));
	});
	script->define("_get_partial_data", 3, [](const Variant **p_args) {
		uint8_t *data = reinterpret_cast<uint8_t *>(uintptr_t(p_args[0]->operator int64_t()));
		data[0] = 'o';
		data[1] = 'k';
		*reinterpret_cast<int32_t *>(uintptr_t(p_args[2]->operator int64_t())) = 2;
		return Variant(int64_t(OK));
	});
	script->answer("_get_available_bytes", 11);
	ext->set_script_instance(script);

	int moved = -1;
	const uint8_t out[4] = { 'a', 'b', 'c', 'd' };
	EXPECT_EQ(ext->put_partial_data(out, 4, moved), ERR_BUSY);
	EXPECT_EQ(sent, "abcd");
	EXPECT_EQ(moved, 3);

	uint8_t in[4] = {};
	// Reset so that the 2 checked below must have been written by this call.
	moved = -1;
	EXPECT_EQ(ext->get_partial_data(in, 4, moved), OK);
	EXPECT_EQ(moved, 2);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(in), 2), "ok");
	EXPECT_EQ(ext->get_available_bytes(), 11);
	// An operation the script lacks is asked of it, then fails as without one.
	ErrorCapture capture;
	EXPECT_EQ(ext->get_data(in, 2), FAILED);
	// One look at the script shows that it was consulted before the call fell back to FAILED.
	EXPECT_EQ(script->count("_get_data"), 1);
}

TEST_F(StreamPeerTest, ExtensionOperationsReachANativeExtensionByTheirSignature) {
	// The class has to be set up before its name is used as the parent class in the record.
	ExtendedStreamPeer::initialize_class();
	FakeStreamExtension state;
	stream_extension = &state;
	ObjectQZExtension record;
	record.class_name = StringName("NativeStreamPeer");
	record.parent_class_name = ExtendedStreamPeer::get_class_static();
	record.virtual_by_hash = stream_lookup;
	record.create_qztype();
	{
		// The inner scope releases the peer before the record and the state it points to go away.
		Ref<ExtendedStreamPeer> peer;
		peer.instantiate();
		peer->attach(&record, &state);

		uint8_t in[8] = {};
		int moved = 0;
		EXPECT_EQ(peer->get_partial_data(in, 8, moved), OK);
		EXPECT_EQ(moved, 3);
		EXPECT_EQ(std::string(reinterpret_cast<char *>(in), 3), "xyz");
		// A smaller request reaches the extension unchanged, so it delivers two of its three
		// bytes.
		EXPECT_EQ(peer->get_partial_data(in, 2, moved), OK);
		EXPECT_EQ(moved, 2);
		EXPECT_EQ(peer->get_available_bytes(), 7);
		// Two partial reads and one query for the available bytes make three calls.
		EXPECT_EQ(state.calls, 3);
		// The look-up must carry the hash of the full signature, since an extension built for
		// another signature would read its arguments wrongly.
		EXPECT_EQ(state.looked_up.at("_get_partial_data"), transfer_hash());

		// What the extension lacks fails as without one; it is asked once per object.
		ErrorCapture capture;
		const uint8_t b = 1;
		EXPECT_EQ(peer->put_data(&b, 1), FAILED);
		EXPECT_EQ(peer->put_data(&b, 1), FAILED);
		EXPECT_EQ(state.lookups.at("_put_data"), 1);
		// Two reads needed only one look-up, so an address that was found is kept for later calls,
		// just like a failed search.
		EXPECT_EQ(state.lookups.at("_get_partial_data"), 1);
	}
}

} // namespace
