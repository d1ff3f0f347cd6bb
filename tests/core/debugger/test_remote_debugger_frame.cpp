// The remote debugger's frames: the 4-byte little-endian length before the encoded Array, the
// size limits of both directions, and the reader's handling of split, oversized, empty,
// undecodable and non-Array frames.

#include "core/debugger/remote_debugger_frame.h"
#include "core/io/marshalls.h"
#include "core/variant/dictionary.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks both halves of the frame format against bytes the tests build themselves. frame_of writes
// the length prefix by hand, so the encoder is compared with an independent layout and the reader
// gets streams the encoder never touched. Reader tests push bytes, advance by the reported used
// count and collect the results. The size limits are probed at the exact boundary, through encode
// for writing and begin_payload for reading. Error texts are compared literally, so rewording a
// report breaks these tests.
class RemoteDebuggerFrameTest : public ObjectLeakCheckTest {};

// The push order is the message layout: name, thread, data. Arrays compare element by element, so
// a swapped pair would show up in the equality checks.
Array envelope(const String &p_name, int64_t p_thread, const Array &p_data) {
	Array msg;
	msg.push_back(p_name);
	msg.push_back(p_thread);
	msg.push_back(p_data);
	return msg;
}

std::vector<uint8_t> frame_of(const Variant &p_value) {
	Vector<uint8_t> payload;
	// EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
	// be used in a function that returns one.
	EXPECT_EQ(encode_variant_to_bytes(p_value, payload), OK);
	std::vector<uint8_t> out = { uint8_t(payload.size() & 0xFF), uint8_t((payload.size() >> 8) & 0xFF), uint8_t((payload.size() >> 16) & 0xFF), uint8_t(payload.size() >> 24) };
	out.insert(out.end(), payload.ptr(), payload.ptr() + payload.size());
	return out;
}

TEST_F(RemoteDebuggerFrameTest, FrameIsLengthThenEncodedArray) {
	Array data;
	data.push_back(4242);
	const Array msg = envelope("set_pid", 1, data);
	std::vector<uint8_t> buffer(256);
	int size = 0;
	ASSERT_EQ(RemoteDebuggerFrame::encode(msg, buffer.data(), int(buffer.size()), size), OK);
	// encode reports the whole frame in size, prefix included. Cutting the buffer to it lets the
	// comparison cover exactly the written bytes, and is why the decoded length below is size - 4.
	buffer.resize(size_t(size));
	EXPECT_EQ(buffer, frame_of(msg));
	EXPECT_EQ(RemoteDebuggerFrame::decode_length(buffer.data()), uint32_t(size - 4));
	// The four bytes differ, so a wrong byte order cannot pass, and the top one has its high bit
	// set, so a signed shift or sign extension would show.
	const uint8_t prefix[4] = { 0x04, 0x03, 0x02, 0x81 };
	EXPECT_EQ(RemoteDebuggerFrame::decode_length(prefix), 0x81020304u);
}

TEST_F(RemoteDebuggerFrameTest, WriterLimitIsBufferLessPrefix) {
	// A byte array of n bytes inside an Array: 8 (array header) + 8 (byte-array header) + n.
	for (int extra : { 0, 1 }) {
		// With extra 0 the byte array holds 1004 bytes and the payload is 1020, which with the
		// prefix fills the 1024 exactly. With extra 1 the 1005 bytes are padded to 1008, the
		// payload becomes 1024 and the frame would need 1028, so encode refuses it and leaves size
		// at 0.
		const int buffer_size = 1024;
		PackedByteArray bytes;
		bytes.resize(buffer_size - 4 - 16 + extra);
		Array msg;
		msg.push_back(bytes);
		Vector<uint8_t> payload;
		ASSERT_EQ(encode_variant_to_bytes(msg, payload), OK);
		ASSERT_EQ(payload.size(), buffer_size - 4 + (extra ? 4 : 0)) << "padding to 4 bytes";
		std::vector<uint8_t> buffer(buffer_size);
		int size = 0;
		EXPECT_EQ(RemoteDebuggerFrame::encode(msg, buffer.data(), buffer_size, size), extra ? ERR_OUT_OF_MEMORY : OK) << extra;
		EXPECT_EQ(size, extra ? 0 : buffer_size);
	}
}

TEST_F(RemoteDebuggerFrameTest, ReaderRebuildsMessagesFromAnySplit) {
	std::vector<uint8_t> stream;
	std::vector<Array> sent;
	for (int i = 0; i < 3; i++) {
		Array data;
		data.push_back(i);
		// Strings of 0, 7 and 14 characters give the frames different lengths, so the chunk
		// borders fall at different places in each.
		data.push_back(String("x").repeat(i * 7));
		sent.push_back(envelope("m" + itos(i), i + 1, data));
		const std::vector<uint8_t> f = frame_of(sent.back());
		stream.insert(stream.end(), f.begin(), f.end());
	}
	// Chunks of 1 and 3 bytes cut through the length prefix, 4 ends right after the first one, and
	// 1000 hands over several frames at once.
	for (int chunk : { 1, 3, 4, 5, 17, 1000 }) {
		RemoteDebuggerFrameReader reader(4096);
		std::vector<Array> got;
		size_t pos = 0;
		while (pos < stream.size()) {
			const int n = int(std::min(stream.size() - pos, size_t(chunk)));
			int offset = 0;
			// One push yields at most one message and may stop before the end of the chunk, so the
			// rest is offered again from offset. The loop ends only because used moves forward.
			while (offset < n) {
				int used = 0;
				Array msg;
				const RemoteDebuggerFrameReader::Result r = reader.push(stream.data() + pos + offset, n - offset, used, msg);
				offset += used;
				if (r == RemoteDebuggerFrameReader::READ_MESSAGE) {
					got.push_back(msg);
				} else {
					ASSERT_EQ(r, RemoteDebuggerFrameReader::READ_MORE);
				}
			}
			pos += size_t(n);
		}
		ASSERT_EQ(got.size(), sent.size()) << chunk;
		for (size_t i = 0; i < sent.size(); i++) {
			EXPECT_EQ(got[i], sent[i]) << chunk;
		}
	}
}

TEST_F(RemoteDebuggerFrameTest, LengthLimitAndEmptyFrame) {
	ErrorCapture errors;
	RemoteDebuggerFrameReader reader;
	EXPECT_EQ(reader.get_buffer_size(), 8388612);
	// begin_payload takes the length directly, so the limit of 8 MiB plus 4 bytes is tested
	// without streaming that much data.
	EXPECT_EQ(reader.begin_payload(8388612), RemoteDebuggerFrameReader::READ_MORE) << "The full buffer is accepted.";
	EXPECT_EQ(errors.errors.size(), 0u);
	EXPECT_EQ(reader.begin_payload(8388613), RemoteDebuggerFrameReader::READ_TOO_LARGE);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Remote debugger: Packet too large (8388613 > 8388612 bytes). Disconnecting.");
	EXPECT_EQ(reader.begin_payload(0), RemoteDebuggerFrameReader::READ_EMPTY);
	ASSERT_EQ(errors.errors.size(), 2u);
	EXPECT_EQ(errors.errors[1].error, "Remote debugger: Connection lost while reading packet payload.");
	// Read as a signed 32-bit int this length would be -1 and slip under an upper limit.
	EXPECT_EQ(reader.begin_payload(0xFFFFFFFFu), RemoteDebuggerFrameReader::READ_TOO_LARGE) << "No sign trouble at the top.";
}

TEST_F(RemoteDebuggerFrameTest, BadPayloadsAreDroppedAndTheNextFrameIsRead) {
	Dictionary dict;
	dict["a"] = 1;
	std::vector<uint8_t> stream = frame_of(dict);
	// A payload that decodes from fewer bytes than it has: an int with 4 trailing bytes.
	std::vector<uint8_t> trailing = frame_of(7);
	trailing.insert(trailing.end(), { 0, 0, 0, 0 });
	// Only the low byte of the prefix is raised to cover the four added bytes, which is enough
	// while the sum stays below 256.
	trailing[0] += 4;
	stream.insert(stream.end(), trailing.begin(), trailing.end());
	// A payload that does not decode at all: an unknown type code.
	const std::vector<uint8_t> garbage = { 4, 0, 0, 0, 0xFF, 0, 0, 0 };
	stream.insert(stream.end(), garbage.begin(), garbage.end());
	const Array good = envelope("ok", 1, Array());
	const std::vector<uint8_t> f = frame_of(good);
	stream.insert(stream.end(), f.begin(), f.end());

	ErrorCapture errors;
	RemoteDebuggerFrameReader reader(4096);
	std::vector<RemoteDebuggerFrameReader::Result> results;
	Array last;
	int pos = 0;
	// Each push gets all the remaining bytes but consumes a single frame, so four frames give four
	// results. A wrong used count after a dropped frame would misalign the good one at the end.
	while (pos < int(stream.size())) {
		int used = 0;
		results.push_back(reader.push(stream.data() + pos, int(stream.size()) - pos, used, last));
		pos += used;
	}
	EXPECT_EQ(results, (std::vector<RemoteDebuggerFrameReader::Result>{ RemoteDebuggerFrameReader::READ_DROPPED, RemoteDebuggerFrameReader::READ_DROPPED, RemoteDebuggerFrameReader::READ_DROPPED, RemoteDebuggerFrameReader::READ_MESSAGE }));
	EXPECT_EQ(last, good);
	// The value decoder adds its own report for the unknown type code; the frame reader's are these.
	std::vector<std::string> dropped;
	for (const CapturedError &e : errors.errors) {
		if (e.function.find("RemoteDebuggerFrame") != std::string::npos) {
			dropped.push_back(e.message.empty() ? e.error : e.message);
		}
	}
	// The dictionary decodes but has the wrong type, hence its own message. The other two share
	// one condition: the trailing bytes make read differ from the payload size, the unknown type
	// makes err fail.
	EXPECT_EQ(dropped, (std::vector<std::string>{ "Malformed packet received, not an Array.", "Condition \"read != in_pos || err != OK\" is true. Continuing.",
							   "Condition \"read != in_pos || err != OK\" is true. Continuing." }));
}

// One object inside an otherwise valid Array makes the whole payload undecodable, and the output
// stays empty. decode_payload takes the bytes after the prefix, so none is given here.
TEST_F(RemoteDebuggerFrameTest, ObjectsAreNeverDecoded) {
	// An Array holding one object encoded in full (class "Object", no properties).
	const std::vector<uint8_t> payload = {
		28, 0, 0, 0, 1, 0, 0, 0, // Array of one element
		24, 0, 0, 0, 6, 0, 0, 0, 'O', 'b', 'j', 'e', 'c', 't', 0, 0, // Object, class name
		0, 0, 0, 0, // no properties
	};
	ErrorCapture errors;
	Array out;
	EXPECT_EQ(RemoteDebuggerFrame::decode_payload(payload.data(), int(payload.size()), out), RemoteDebuggerFrame::PAYLOAD_UNDECODABLE);
	EXPECT_TRUE(out.is_empty());
}

} // namespace
