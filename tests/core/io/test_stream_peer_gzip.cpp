// StreamPeerGZIP against the gzip program and Python's zlib fixtures, its ring-buffer limits and
// finish with much pending output; the typed values of the StreamPeer base; ByteRingBuffer.
#include "core/io/stream_peer_gzip.h"

#include "core/io/byte_ring_buffer.h"
#include "tests/core/io/codec_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Streams bytes through StreamPeerGZIP in both directions and compares the result with what
// outside tools produce or read. A peer is started in one direction, fed with puts and emptied
// through drain; when compressing, finish must come before the last drain, because it releases the
// bytes still held back. Later tests pin down the refusals in each state, the effect of small
// rings, the typed getters and putters over a compress-then-decompress round trip, and calls by
// name. ByteRingBuffer is tested alone, with its wrap and growth traced byte by byte.
std::vector<uint8_t> drain(StreamPeerGZIP &p_peer) {
	std::vector<uint8_t> out(size_t(p_peer.get_available_bytes()));
	int got = 0;
	// With nothing waiting, out is empty and this asks for zero bytes, which must still return OK;
	// the loops below drain after every put and rely on it.
	EXPECT_EQ(p_peer.get_partial_data(out.data(), int(out.size()), got), OK);
	out.resize(size_t(got));
	return out;
}

class StreamPeerGZIPTest : public ObjectLeakCheckTest {};

TEST_F(StreamPeerGZIPTest, CompressesWhatGzipAndZlibRead) {
	TempFolder tmp;
	const std::vector<uint8_t> data = codec_test::sample_data(30000);
	for (bool use_deflate : { false, true }) {
		// Each format gets a fresh peer, since a second start on a running one is refused.
		Ref<StreamPeerGZIP> peer;
		peer.instantiate();
		ASSERT_EQ(peer->start_compression(use_deflate), OK);
		std::vector<uint8_t> out;
		for (size_t i = 0; i < data.size(); i += 1000) {
			ASSERT_EQ(peer->put_data(data.data() + i, int(std::min<size_t>(1000, data.size() - i))), OK);
			// Draining after every put keeps the ring nearly empty, so put_data, which fails
			// unless it can take the whole piece, has room for the next 1,000 bytes.
			const std::vector<uint8_t> part = drain(*peer);
			out.insert(out.end(), part.begin(), part.end());
		}
		ASSERT_EQ(peer->finish(), OK);
		const std::vector<uint8_t> tail = drain(*peer);
		out.insert(out.end(), tail.begin(), tail.end());
		const std::string path = tmp.join("out");
		// A gzip stream opens with the bytes 1F 8B; the other format has a different header, so
		// only this branch checks them.
		if (!use_deflate) {
			EXPECT_EQ(out[0], 0x1F);
			EXPECT_EQ(out[1], 0x8B);
			EXPECT_EQ(codec_test::run_program("gzip -dc < " + path, path, out), data);
		} else {
			EXPECT_EQ(codec_test::run_program("python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],\"rb\").read()))' " + path, path, out), data);
		}
	}
}

TEST_F(StreamPeerGZIPTest, DecompressesPythonStreamsPieceByPiece) {
	const std::vector<uint8_t> plain = codec_test::read_fixture("compression/plain.bin");
	for (bool use_deflate : { false, true }) {
		const std::vector<uint8_t> packed = codec_test::read_fixture(use_deflate ? "compression/plain.zlib" : "compression/plain.gz");
		Ref<StreamPeerGZIP> peer;
		peer.instantiate();
		ASSERT_EQ(peer->start_decompression(use_deflate), OK);
		std::vector<uint8_t> out;
		size_t pos = 0;
		while (pos < packed.size()) {
			int sent = 0;
			// The peer may take fewer than the 700 bytes offered, so pos advances by sent and the
			// rest is offered again next time.
			ASSERT_EQ(peer->put_partial_data(packed.data() + pos, int(std::min<size_t>(700, packed.size() - pos)), sent), OK);
			pos += size_t(sent);
			const std::vector<uint8_t> part = drain(*peer);
			out.insert(out.end(), part.begin(), part.end());
			// Nothing taken and nothing produced means no further progress. Leaving the loop lets
			// the comparison below fail instead of hanging the test.
			if (sent == 0 && part.empty()) {
				break;
			}
		}
		EXPECT_EQ(out, plain);
	}
}

TEST_F(StreamPeerGZIPTest, FinishKeepsTheWholeTailOfPendingOutput) {
	// 10 KB of random bytes put 1,000 at a time: far more than 1,024 bytes wait inside zlib.
	const std::vector<uint8_t> data = codec_test::random_data(10000);
	Ref<StreamPeerGZIP> peer;
	peer.instantiate();
	ASSERT_EQ(peer->start_compression(), OK);
	// Nothing is drained here or before finish returns. Random bytes barely compress, so the
	// default ring has to hold roughly the full 10,000 bytes.
	for (size_t i = 0; i < data.size(); i += 1000) {
		ASSERT_EQ(peer->put_data(data.data() + i, 1000), OK);
	}
	ASSERT_EQ(peer->finish(), OK);
	std::vector<uint8_t> out = drain(*peer);
	TempFolder tmp;
	EXPECT_EQ(codec_test::run_program("gzip -dc < " + tmp.join("f"), tmp.join("f"), out), data);

	// A ring too small for the tail: finish asks to be drained and called again, losing nothing.
	Ref<StreamPeerGZIP> small;
	small.instantiate();
	ASSERT_EQ(small->start_compression(false, 4096), OK);
	std::vector<uint8_t> collected;
	size_t pos = 0;
	// Partial puts are needed because a 4,096-byte ring can't take all the input at once; draining
	// on each pass makes room for the next.
	while (pos < data.size()) {
		int sent = 0;
		ASSERT_EQ(small->put_partial_data(data.data() + pos, int(data.size() - pos), sent), OK);
		pos += size_t(sent);
		const std::vector<uint8_t> part = drain(*small);
		collected.insert(collected.end(), part.begin(), part.end());
	}
	ErrorCapture capture;
	int rounds = 0;
	Error err;
	// Each ERR_OUT_OF_MEMORY is answered by a drain and another finish. The limit of 100 rounds
	// stops an endless loop, and the assertion after it then reports the error left over.
	while ((err = small->finish()) == ERR_OUT_OF_MEMORY && rounds < 100) {
		const std::vector<uint8_t> part = drain(*small);
		collected.insert(collected.end(), part.begin(), part.end());
		rounds++;
	}
	ASSERT_EQ(err, OK);
	// The finish that succeeds still leaves its last output in the ring, so one more drain
	// completes the stream.
	const std::vector<uint8_t> part = drain(*small);
	collected.insert(collected.end(), part.begin(), part.end());
	EXPECT_EQ(codec_test::run_program("gzip -dc < " + tmp.join("g"), tmp.join("g"), collected), data);
}

TEST_F(StreamPeerGZIPTest, StateAndBufferLimits) {
	ErrorCapture capture;
	Ref<StreamPeerGZIP> peer;
	peer.instantiate();
	EXPECT_EQ(peer->finish(), ERR_UNAVAILABLE);
	uint8_t byte = 1;
	EXPECT_EQ(peer->put_data(&byte, 1), ERR_UNCONFIGURED);
	EXPECT_EQ(peer->start_compression(false, 0), ERR_INVALID_PARAMETER);
	EXPECT_EQ(capture.errors.back().message, "Invalid buffer size. It should be a positive integer.");
	// The refused start with size 0 left the peer idle, so this start succeeds without a clear.
	ASSERT_EQ(peer->start_decompression(), OK);
	EXPECT_EQ(peer->start_compression(), ERR_ALREADY_IN_USE);
	// finish applies to compression only: it is refused here although the peer is running, and the
	// refused start above did not change its direction.
	EXPECT_EQ(peer->finish(), ERR_UNAVAILABLE);
	peer->clear();

	// A ring of 1,024 bytes or less never has more than 1,024 free: puts take nothing.
	ASSERT_EQ(peer->start_compression(false, 1024), OK);
	// Starting from -1 shows that the 0 checked below was written by the call.
	int sent = -1;
	EXPECT_EQ(peer->put_partial_data(&byte, 1, sent), OK);
	EXPECT_EQ(sent, 0);
	// The same full ring gives two answers: a partial put reports OK with 0 bytes taken, while
	// put_data treats anything short of the whole as an error.
	EXPECT_EQ(peer->put_data(&byte, 1), ERR_OUT_OF_MEMORY);
	peer->clear();

	// get_data of more than waiting consumes what was there and fails.
	ASSERT_EQ(peer->start_decompression(), OK);
	const std::vector<uint8_t> packed = codec_test::read_fixture("compression/plain.gz");
	ASSERT_EQ(peer->put_partial_data(packed.data(), 200, sent), OK);
	const int waiting = peer->get_available_bytes();
	ASSERT_GT(waiting, 0);
	// The 10 extra bytes keep the oversized request below within the buffer.
	std::vector<uint8_t> out(size_t(waiting) + 10);
	EXPECT_EQ(peer->get_data(out.data(), waiting + 10), ERR_UNAVAILABLE);
	EXPECT_EQ(peer->get_available_bytes(), 0);
}

TEST_F(StreamPeerGZIPTest, TrailingBytesAfterTheStreamAreNotTaken) {
	std::vector<uint8_t> packed = codec_test::read_fixture("compression/plain.gz");
	const size_t stream_size = packed.size();
	packed.insert(packed.end(), { 'x', 'y', 'z' });
	Ref<StreamPeerGZIP> peer;
	peer.instantiate();
	// A ring of 131,072 bytes lets a single put take the whole stream. With less room, sent could
	// stop short for lack of space and prove nothing about the trailing bytes.
	ASSERT_EQ(peer->start_decompression(false, 1 << 17), OK);
	int sent = 0;
	ASSERT_EQ(peer->put_partial_data(packed.data(), int(packed.size()), sent), OK);
	EXPECT_EQ(size_t(sent), stream_size);
}

TEST_F(StreamPeerGZIPTest, TypedValuesFollowTheByteOrderSwitch) {
	// The gzip peer in decompression of its own compressed output serves as a loopback stream.
	Ref<StreamPeerGZIP> comp;
	comp.instantiate();
	comp->start_compression(true);
	comp->put_u16(0x1234);
	// The switch affects only values written after it, so the 16-bit value above stays
	// little-endian. The reader must make the same switches at the same points.
	comp->set_big_endian(true);
	comp->put_u32(0xA1B2C3D4);
	// 1.5 and -2.25 are exact in binary, even at half precision, so the checks can compare for
	// equality.
	comp->put_half(1.5f);
	comp->put_double(-2.25);
	comp->set_big_endian(false);
	comp->put_8(-3);
	// The text is two characters but three bytes in UTF-8, so a length counted in characters would
	// cut it short and shift every later value.
	comp->put_utf8_string(String::parse_utf8("h\xC3\xA9"));
	comp->put_string("ab");
	comp->put_float(0.1f);
	comp->put_64(-5);
	ASSERT_EQ(comp->finish(), OK);
	std::vector<uint8_t> packed = drain(*comp);

	Ref<StreamPeerGZIP> dec;
	dec.instantiate();
	dec->start_decompression(true);
	ASSERT_EQ(dec->put_data(packed.data(), int(packed.size())), OK);
	// The raw bytes first: little-endian 16-bit, then big-endian 32-bit.
	uint8_t head[6];
	// Six bytes cover the first two values: 0x1234 arrives as 34 12, then 0xA1B2C3D4 as A1 B2 C3
	// D4 in head[2] to head[5].
	ASSERT_EQ(dec->get_data(head, 6), OK);
	EXPECT_EQ(head[0], 0x34);
	EXPECT_EQ(head[1], 0x12);
	EXPECT_EQ(head[2], 0xA1);
	EXPECT_EQ(head[5], 0xD4);
	dec->set_big_endian(true);
	EXPECT_EQ(dec->get_half(), 1.5f);
	EXPECT_EQ(dec->get_double(), -2.25);
	dec->set_big_endian(false);
	EXPECT_EQ(dec->get_8(), -3);
	EXPECT_EQ(dec->get_utf8_string(), String::parse_utf8("h\xC3\xA9"));
	EXPECT_EQ(dec->get_string(), String("ab"));
	EXPECT_EQ(dec->get_float(), 0.1f);
	EXPECT_EQ(dec->get_64(), -5);
	// Nothing left: a read gives zeros.
	ErrorCapture capture;
	EXPECT_EQ(dec->get_u32(), 0u);
}

TEST(ByteRingBuffer, WrapsKeepsOneSlotFreeAndGrowsInOrder) {
	ByteRingBuffer rb;
	EXPECT_EQ(rb.size(), 1);
	// One slot stays empty so that a full ring can be told from an empty one; a ring of size 1
	// therefore holds nothing.
	EXPECT_EQ(rb.space_left(), 0);
	// The argument is a power of two, not a byte count.
	rb.resize(3); // 8 bytes, holds 7
	const uint8_t src[10] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
	EXPECT_EQ(rb.write(src, 10), 7);
	EXPECT_EQ(rb.space_left() + rb.data_left(), 7);
	uint8_t out[10];
	EXPECT_EQ(rb.read(out, 5), 5);
	// The read left 5 and 6 in slots 5 and 6. This puts 0 in slot 7 and 1, 2, 3 in slots 0 to 2,
	// so the order is now 5 6 0 1 2 3.
	EXPECT_EQ(rb.write(src, 4), 4); // wraps
	EXPECT_EQ(rb.data_left(), 6);
	// Skipping one byte and copying three gives 6, 0, 1 across the wrap, and consumes nothing.
	EXPECT_EQ(rb.peek(out, 1, 3), 3);
	EXPECT_EQ(out[0], 6);
	EXPECT_EQ(out[2], 1);
	// Offset 6 is just past the six waiting bytes, so nothing is copied.
	EXPECT_EQ(rb.peek(out, 6, 1), 0);
	// Growing keeps the wrapped bytes in order.
	rb.resize(4);
	EXPECT_EQ(rb.data_left(), 6);
	EXPECT_EQ(rb.read(out, 10, false), 6);
	const uint8_t expected[6] = { 5, 6, 0, 1, 2, 3 };
	EXPECT_EQ(memcmp(out, expected, 6), 0);
	EXPECT_EQ(rb.data_left(), 6); // not advanced
	rb.clear();
	EXPECT_EQ(rb.data_left(), 0);
}

} // namespace

// Scripts reach the four operations by name, with the two defaults of the start calls.
TEST_F(StreamPeerGZIPTest, ScriptsCallTheOperationsByName) {
	Ref<StreamPeerGZIP> peer;
	peer.instantiate();
	for (const char *name : { "start_compression", "start_decompression", "finish", "clear" }) {
		EXPECT_TRUE(ClassDB::has_method("StreamPeerGZIP", name)) << name;
	}
	Callable::CallError error;
	// No arguments are passed, so both defaults apply. error tells whether the call could be made
	// at all, while result carries what the method itself returned.
	Variant result = peer->callp("start_compression", nullptr, 0, error);
	ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(int(result), int(OK));
	const uint8_t text[] = "a stream of bytes";
	// sizeof counts the closing zero too, so 18 bytes are put.
	ASSERT_EQ(peer->put_data(text, int(sizeof(text))), OK);
	result = peer->callp("finish", nullptr, 0, error);
	EXPECT_EQ(int(result), int(OK));
	EXPECT_GT(peer->get_available_bytes(), 0);
	// Output is still waiting here, so the zero checked below shows that clear discards unread
	// bytes.
	peer->callp("clear", nullptr, 0, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(peer->get_available_bytes(), 0);
}
