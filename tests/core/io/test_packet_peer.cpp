// PacketPeer's byte-array and Variant forms and the encode-buffer bounds, PacketPeerStream's
// framing over a byte pipe (split frames, several frames per read, the size limits, a peer
// change), and PacketPeerExtension's fallbacks.
#include "core/io/packet_peer.h"
#include "core/io/packet_peer_stream.h"

#include "core/object/class_db.h"
#include "core/variant/dictionary.h"

#include "tests/core/io/net_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// A byte pipe: writes append, reads take from the front; get_partial_data hands out at most
// `chunk` bytes per call so that frames arrive split.
class PipePeer : public StreamPeer {
	ZCLASS(PipePeer, StreamPeer);

public:
	// One queue serves both directions, so a peer attached to this pipe reads back what it has
	// sent itself.
	std::vector<uint8_t> bytes;
	int chunk = 1 << 30;

	Error put_data(const uint8_t *p_data, int p_bytes) override {
		bytes.insert(bytes.end(), p_data, p_data + p_bytes);
		return OK;
	}
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override {
		r_sent = p_bytes;
		return put_data(p_data, p_bytes);
	}
	// Makes a single partial read. With chunk at 5, a request for 8 bytes takes 5 off the queue
	// and returns ERR_UNAVAILABLE.
	Error get_data(uint8_t *p_buffer, int p_bytes) override {
		int got = 0;
		get_partial_data(p_buffer, p_bytes, got);
		return got == p_bytes ? OK : ERR_UNAVAILABLE;
	}
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override {
		// The smallest of request, chunk and queue length wins: asking for 10 with chunk 5 and 7
		// queued gives 5, then 2. An empty queue gives 0 bytes and still OK.
		r_received = std::min({ p_bytes, chunk, int(bytes.size()) });
		std::copy(bytes.begin(), bytes.begin() + r_received, p_buffer);
		bytes.erase(bytes.begin(), bytes.begin() + r_received);
		return OK;
	}
	int get_available_bytes() const override { return int(bytes.size()); }
};

class PacketPeerTest : public ObjectLeakCheckTest {
protected:
	Ref<PipePeer> pipe;
	Ref<PacketPeerStream> pps;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		ClassDB::register_class<PacketPeerStream>();
		ClassDB::register_class<PacketPeerExtension>();
		pipe.instantiate();
		pps.instantiate();
		pps->set_stream_peer(pipe);
	}
	void TearDown() override {
		// gtest destroys the fixture's members only after TearDown, so both references are dropped
		// by hand before the base class's tear-down runs.
		pps.unref();
		pipe.unref();
		ObjectLeakCheckTest::TearDown();
	}
	// Queues bytes as if a remote side had sent them, without going through put_packet, so tests
	// can build partial or odd frames.
	void feed(const std::vector<uint8_t> &p_bytes) { pipe->bytes.insert(pipe->bytes.end(), p_bytes.begin(), p_bytes.end()); }
};

} // namespace

TEST_F(PacketPeerTest, FramesAreLengthThenPayloadInLittleEndian) {
	const uint8_t payload[3] = { 1, 2, 3 };
	pipe->set_big_endian(true); // The frame length ignores the stream's byte order.
	ASSERT_EQ(pps->put_packet(payload, 3), OK);
	EXPECT_EQ(pipe->bytes, (std::vector<uint8_t>{ 3, 0, 0, 0, 1, 2, 3 }));
	pipe->bytes.clear();
	// An empty payload succeeds without writing a frame, although the receiving side does accept
	// frames of length 0, as the next test shows.
	EXPECT_EQ(pps->put_packet(payload, 0), OK);
	EXPECT_TRUE(pipe->bytes.empty());
}

TEST_F(PacketPeerTest, SplitAndJoinedFramesComeOutWhole) {
	// Three bytes do not even fill the 4-byte length, so no packet can be counted yet.
	feed({ 3, 0, 0 });
	EXPECT_EQ(pps->get_available_packet_count(), 0);
	// The first 0 completes the length 3; the other three bytes are the payload.
	feed({ 0, 0x41, 0x42, 0x43 });
	EXPECT_EQ(pps->get_available_packet_count(), 1);
	const uint8_t *data = nullptr;
	int size = 0;
	ASSERT_EQ(pps->get_packet(&data, size), OK);
	ASSERT_EQ(size, 3);
	EXPECT_EQ(data[0], 0x41);
	EXPECT_EQ(data[2], 0x43);

	// Two frames in one read, then an empty frame.
	feed({ 1, 0, 0, 0, 9, 2, 0, 0, 0, 7, 8, 0, 0, 0, 0 });
	// The 15 bytes split into 5 (length 1, payload 9), 6 (length 2, payload 7 8) and 4 (length 0,
	// no payload).
	EXPECT_EQ(pps->get_available_packet_count(), 3);
	ASSERT_EQ(pps->get_packet(&data, size), OK);
	EXPECT_EQ(size, 1);
	EXPECT_EQ(data[0], 9);
	ASSERT_EQ(pps->get_packet(&data, size), OK);
	EXPECT_EQ(size, 2);
	EXPECT_EQ(data[1], 8);
	ASSERT_EQ(pps->get_packet(&data, size), OK);
	EXPECT_EQ(size, 0);

	ErrorCapture capture;
	EXPECT_EQ(pps->get_packet(&data, size), ERR_UNAVAILABLE);
}

TEST_F(PacketPeerTest, VariantsTravelAsPackets) {
	pipe->chunk = 5; // The frame comes in small pieces.
	Dictionary d;
	d["k"] = 12;
	ASSERT_EQ(pps->put_var(d), OK);
	Variant back;
	int polls = 0;
	// The condition does the work: asking for the count also polls the stream. The bound of 100
	// stops the loop if the frame never completes.
	while (pps->get_available_packet_count() == 0 && polls++ < 100) {
	}
	ASSERT_EQ(pps->get_var(back), OK);
	EXPECT_EQ(back, Variant(d));

	// The script forms keep the error of the last receive.
	Callable::CallError ce;
	ErrorCapture capture;
	const Vector<uint8_t> none = pps->callp("get_packet", nullptr, 0, ce);
	EXPECT_TRUE(none.is_empty());
	EXPECT_EQ(int(pps->callp("get_packet_error", nullptr, 0, ce)), int(ERR_UNAVAILABLE));
	// NIL is also a value a packet could carry, so only get_packet_error tells a failed receive
	// from a received null.
	EXPECT_EQ(pps->callp("get_var", nullptr, 0, ce).get_type(), Variant::NIL);
	EXPECT_EQ(int(pps->callp("get_packet_error", nullptr, 0, ce)), int(ERR_UNAVAILABLE));
}

TEST_F(PacketPeerTest, EncodeBufferLimits) {
	struct Case {
		int set;
		int expect;
	};
	// Sizes round up to a power of two, so 1500 gives 2048. 268435456 is 2^28, the largest size
	// accepted; one more is refused and the earlier 1024 stays.
	const Case cases[] = { { 1500, 2048 }, { 1024, 1024 }, { 1023, 1024 }, { 268435457, 1024 }, { 268435456, 268435456 } };
	for (const Case &c : cases) {
		SCOPED_TRACE(c.set);
		ErrorCapture capture;
		// Each case starts from a known 1024, so that a refused size shows as an unchanged value.
		pps->set_encode_buffer_max_size(1024);
		pps->set_encode_buffer_max_size(c.set);
		EXPECT_EQ(pps->get_encode_buffer_max_size(), c.expect);
	}

	// A value larger than the maximum is refused and nothing is sent.
	pps->set_output_buffer_max_size(1 << 20);
	// Only this limit can refuse the 2000-byte array, since the output buffer has just been made
	// far larger.
	pps->set_encode_buffer_max_size(1024);
	Vector<uint8_t> big;
	big.resize(2000);
	{
		ErrorCapture capture;
		EXPECT_EQ(pps->put_var(big), ERR_OUT_OF_MEMORY);
		ASSERT_FALSE(capture.errors.empty());
		EXPECT_EQ(said(capture.errors[0]), "Failed to encode variant, encode size is bigger then encode_buffer_max_size. Consider raising it via 'set_encode_buffer_max_size'.");
	}
	EXPECT_TRUE(pipe->bytes.empty());
	// Raised, the same value goes out as one packet, from a power-of-two encode buffer.
	pps->set_encode_buffer_max_size(4096);
	ASSERT_EQ(pps->put_var(big), OK);
	EXPECT_EQ(pps->get_encode_buffer_size(), 2048);
	// The two low bytes of the length are enough, because it must be below 2048; the total size on
	// the next line confirms it.
	const int len = pipe->bytes[0] | (pipe->bytes[1] << 8);
	EXPECT_EQ(int(pipe->bytes.size()), len + 4);
	EXPECT_GT(len, 2000);
	EXPECT_LT(len, 2048);
}

TEST_F(PacketPeerTest, BufferSizesAndTheirBounds) {
	// 65532 is 65536 less the 4 bytes of the length prefix; the sizes set below follow the same
	// pattern.
	EXPECT_EQ(pps->get_input_buffer_max_size(), 65532);
	EXPECT_EQ(pps->get_output_buffer_max_size(), 65532);
	EXPECT_EQ(pps->get_max_packet_size(), 65536);

	pps->set_output_buffer_max_size(1000);
	// 1000 plus the 4-byte prefix is 1004, which rounds up to 1024 and leaves 1020 for the
	// payload.
	EXPECT_EQ(pps->get_output_buffer_max_size(), 1020);
	std::vector<uint8_t> data(1021, 1);
	EXPECT_EQ(pps->put_packet(data.data(), 1020), OK);
	{
		ErrorCapture capture;
		EXPECT_EQ(pps->put_packet(data.data(), 1021), ERR_INVALID_PARAMETER);
	}
	// Adding the prefix to -4 gives an empty buffer, and the getter, which takes the 4 off again,
	// reports -4.
	pps->set_output_buffer_max_size(-4);
	EXPECT_EQ(pps->get_output_buffer_max_size(), -4);
	// The pipe loops back: polling took what was sent. A change of stream empties the ring.
	pipe->bytes.clear();
	// Setting the same stream again would not count as a change, so the pipe is detached first and
	// then attached anew.
	pps->set_stream_peer(Ref<StreamPeer>());
	pps->set_stream_peer(pipe);

	pps->set_input_buffer_max_size(100);
	// 100 + 4 = 104 rounds up to a ring of 128, reported as 124.
	EXPECT_EQ(pps->get_input_buffer_max_size(), 124);
	// The ring holds 127 bytes: a 123-byte payload fits, 124 never arrives.
	std::vector<uint8_t> frame = { 123, 0, 0, 0 };
	frame.resize(4 + 123, 5);
	feed(frame);
	// Counting also moves the frame from the pipe into the ring, which is what makes the ring "in
	// use" for the resize below.
	EXPECT_EQ(pps->get_available_packet_count(), 1);
	{
		ErrorCapture capture;
		pps->set_input_buffer_max_size(200);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(said(capture.errors[0]), "Buffer in use, resizing would cause loss of data.");
		EXPECT_EQ(pps->get_input_buffer_max_size(), 124);
		pps->set_input_buffer_max_size(-1);
		EXPECT_EQ(said(capture.errors.back()), "Max size of input buffer size cannot be smaller than 0.");
		// Beyond 2^30 the ring's 32-bit positions would overflow: refused.
		pps->set_stream_peer(Ref<StreamPeer>());
		// The ring was emptied by detaching the stream, so this refusal comes from the size and
		// not from buffered data.
		pps->set_input_buffer_max_size(INT32_MAX);
		EXPECT_EQ(pps->get_input_buffer_max_size(), 124);
	}
}

// The checks are made without overflow, but report the conditions by their documented texts.
TEST_F(PacketPeerTest, RefusedFramesReportTheirConditions) {
	pps->set_output_buffer_max_size(1000);
	std::vector<uint8_t> data(1021, 1);
	const uint8_t *packet = nullptr;
	int size = 0;
	const struct {
		const char *name;
		std::vector<uint8_t> incoming;
		// Kept as a callable because the loop must reset the stream and load the incoming bytes
		// before the operation runs.
		std::function<Error()> run;
		Error result;
		const char *text;
	} cases[] = {
		{ "payload longer than the output buffer", {}, [&] { return pps->put_packet(data.data(), 1021); }, ERR_INVALID_PARAMETER,
				"Condition \"p_buffer_size + 4 > output_buffer.size()\" is true. Returning: ERR_INVALID_PARAMETER" },
		{ "frame not yet complete", { 5, 0, 0, 0, 1, 2, 3 }, [&] { return pps->get_packet(&packet, size); }, ERR_UNAVAILABLE,
				"Condition \"remaining < (int)len\" is true. Returning: ERR_UNAVAILABLE" },
		{ "length of 2^31 or more", { 0, 0, 0, 0x80, 1, 2, 3 }, [&] { return pps->get_packet(&packet, size); }, ERR_UNAVAILABLE,
				"Condition \"remaining < (int)len\" is true. Returning: ERR_UNAVAILABLE" },
	};
	// In the last row the length bytes read as 2147483648, which is negative as a signed 32-bit
	// number. Taken literally, the quoted condition would then be false with 3 bytes left, yet the
	// frame must still be refused.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// Detaching and attaching again empties the ring; otherwise the 7 bytes of an unfinished
		// frame would run into the next case.
		pps->set_stream_peer(Ref<StreamPeer>());
		pps->set_stream_peer(pipe);
		pipe->bytes = c.incoming;
		ErrorCapture capture;
		EXPECT_EQ(c.run(), c.result);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, c.text);
	}
}

TEST_F(PacketPeerTest, ChangingTheStreamDropsBufferedBytes) {
	feed({ 1, 0, 0, 0, 9, 1, 0, 0, 0, 8 });
	// This count pulls both frames into the ring, so the checks below are about bytes already
	// buffered and no longer in the pipe.
	EXPECT_EQ(pps->get_available_packet_count(), 2);
	// Setting the stream that is already attached changes nothing: both packets stay available.
	pps->set_stream_peer(pipe);
	EXPECT_EQ(pps->get_available_packet_count(), 2);
	Ref<PipePeer> other;
	other.instantiate();
	pps->set_stream_peer(other);
	EXPECT_EQ(pps->get_available_packet_count(), 0);
}

TEST_F(PacketPeerTest, NoStreamIsUnconfigured) {
	Ref<PacketPeerStream> fresh;
	fresh.instantiate();
	ErrorCapture capture;
	const uint8_t *data;
	int size;
	// The null data is never read, because the missing stream is reported first.
	EXPECT_EQ(fresh->put_packet(nullptr, 1), ERR_UNCONFIGURED);
	EXPECT_EQ(fresh->get_packet(&data, size), ERR_UNCONFIGURED);
	EXPECT_EQ(fresh->get_available_packet_count(), 0);
	// One error per call, including the count, whose result of 0 alone would look like an idle
	// stream.
	EXPECT_EQ(capture.errors.size(), 3u);
}

TEST_F(PacketPeerTest, ExtensionWithoutOverridesFallsBackOnce) {
	Ref<PacketPeerExtension> ext;
	ext.instantiate();
	const uint8_t b = 1;
	ErrorCapture capture;
	EXPECT_EQ(ext->put_packet(&b, 1), FAILED);
	EXPECT_EQ(ext->put_packet(&b, 1), FAILED);
	EXPECT_EQ(ext->get_available_packet_count(), 0);
	EXPECT_EQ(ext->get_available_packet_count(), 0);
	// Four calls but two errors: each method reports its missing override on the first call only,
	// while the fallback result is returned both times.
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(said(capture.errors[0]), "PacketPeerExtension::_put_packet_native is unimplemented!");
	EXPECT_EQ(said(capture.errors[1]), "Required virtual method PacketPeerExtension::_get_available_packet_count must be overridden before calling.");
}

// ---- PacketPeerExtension's operations answered by a script or a native extension.

namespace {

// Serves both as the instance handed to the native functions and as the log of lookups: the last
// hash asked for under each name, and how often.
struct FakePacketExtension {
	std::map<std::string, uint32_t> looked_up;
	std::map<std::string, int> lookups;
	std::string received;
};
// packet_lookup makes no use of its first argument and reaches the state through this pointer, so
// a test must set it before the first lookup.
FakePacketExtension *packet_extension = nullptr;

// Each entry of p_args points to the storage of an argument, so the data address is itself read
// through one more pointer. Integers and the result travel as 64-bit values.
void packet_put_impl(void *p_instance, const void **p_args, void *r_ret) {
	const uint8_t *data = *static_cast<const uint8_t *const *>(p_args[0]);
	const int64_t size = *static_cast<const int64_t *>(p_args[1]);
	static_cast<FakePacketExtension *>(p_instance)->received.assign(reinterpret_cast<const char *>(data), size_t(size));
	*static_cast<int64_t *>(r_ret) = int64_t(OK);
}

void packet_count_impl(void *, const void **, void *r_ret) {
	*static_cast<int64_t *>(r_ret) = 2;
}

// Logs the request before comparing names, so lookups that find nothing are recorded too. A null
// result means that the extension lacks the method and the caller falls back.
void *packet_lookup(void *, const StringName *p_name, uint32_t p_hash) {
	const std::string name(String(*p_name).utf8().get_data());
	packet_extension->looked_up[name] = p_hash;
	packet_extension->lookups[name]++;
	if (name == "_put_packet") {
		return reinterpret_cast<void *>(&packet_put_impl);
	}
	if (name == "_get_available_packet_count") {
		return reinterpret_cast<void *>(&packet_count_impl);
	}
	return nullptr;
}

class ExtendedPacketPeer : public PacketPeerExtension {
	ZCLASS(ExtendedPacketPeer, PacketPeerExtension);

public:
	// Makes the inherited _set_extension callable from the test. p_instance comes back as the
	// first argument of the native functions.
	void attach(ObjectQZExtension *p_record, void *p_instance) { _set_extension(p_record, p_instance); }
};

TEST_F(PacketPeerTest, ExtensionOperationsAnsweredByAScriptWriteThroughTheAddresses) {
	Ref<PacketPeerExtension> ext;
	ext.instantiate();
	ScriptedInstance *script = memnew(ScriptedInstance);
	// Static, so the lambda below can use it without a capture and the address it hands out stays
	// valid after the call.
	static const uint8_t packet[3] = { 4, 5, 6 };
	// Both arguments are addresses passed as integers: the script stores the packet pointer at the
	// first and a 32-bit size at the second.
	script->define("_get_packet", 2, [](const Variant **p_args) {
		*reinterpret_cast<const uint8_t **>(uintptr_t(p_args[0]->operator int64_t())) = packet;
		*reinterpret_cast<int32_t *>(uintptr_t(p_args[1]->operator int64_t())) = 3;
		return Variant(int64_t(OK));
	});
	std::vector<uint8_t> put;
	script->define("_put_packet", 2, [&put](const Variant **p_args) {
		const uint8_t *data = reinterpret_cast<const uint8_t *>(uintptr_t(p_args[0]->operator int64_t()));
		put.assign(data, data + p_args[1]->operator int64_t());
		// An unusual error code, so the check below proves that the script's own result is passed
		// back to the caller.
		return Variant(int64_t(ERR_OUT_OF_MEMORY));
	});
	script->answer("_get_available_packet_count", 5);
	script->answer("_get_max_packet_size", 1500);
	ext->set_script_instance(script);

	const uint8_t *buffer = nullptr;
	int size = 0;
	EXPECT_EQ(ext->get_packet(&buffer, size), OK);
	// Compares addresses, not contents: the caller gets the script's own buffer and no copy.
	EXPECT_EQ(buffer, packet);
	EXPECT_EQ(size, 3);
	const uint8_t out[2] = { 9, 8 };
	EXPECT_EQ(ext->put_packet(out, 2), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(put, (std::vector<uint8_t>{ 9, 8 }));
	EXPECT_EQ(ext->get_available_packet_count(), 5);
	EXPECT_EQ(ext->get_max_packet_size(), 1500);
}

TEST_F(PacketPeerTest, ExtensionOperationsReachANativeExtensionByTheirSignature) {
	ExtendedPacketPeer::initialize_class();
	FakePacketExtension state;
	packet_extension = &state;
	ObjectQZExtension record;
	record.class_name = StringName("NativePacketPeer");
	record.parent_class_name = ExtendedPacketPeer::get_class_static();
	record.virtual_by_hash = packet_lookup;
	record.create_qztype();
	{
		// The peer keeps pointers to record and state, so its scope ends before theirs.
		Ref<ExtendedPacketPeer> peer;
		peer.instantiate();
		peer->attach(&record, &state);

		const uint8_t out[3] = { 'p', 'q', 'r' };
		EXPECT_EQ(peer->put_packet(out, 3), OK);
		EXPECT_EQ(state.received, "pqr");
		EXPECT_EQ(peer->get_available_packet_count(), 2);
		EXPECT_EQ(peer->get_available_packet_count(), 2);
		// Two calls but one lookup: the function found the first time is kept and used again.
		EXPECT_EQ(state.lookups.at("_get_available_packet_count"), 1);

		// The signature an extension built for _put_packet registers: an Error result, the data
		// address and the size as integers.
		MethodInfo put_info(PropertyInfo(Variant::INT, "", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM, "Error"), "_put_packet",
				PropertyInfo(Variant::INT, "p_buffer"), PropertyInfo(Variant::INT, "p_buffer_size"));
		put_info.flags = METHOD_FLAG_VIRTUAL;
		// packet_lookup accepts any hash, so this comparison is what ties the requested signature
		// to the declared one.
		EXPECT_EQ(state.looked_up.at("_put_packet"), put_info.get_compatibility_hash());

		// What the extension lacks falls back as without one.
		ErrorCapture capture;
		const uint8_t *buffer = nullptr;
		int size = -1;
		// packet_lookup answers null for _get_packet, so the call fails and leaves the caller's
		// buffer pointer null.
		EXPECT_EQ(peer->get_packet(&buffer, size), FAILED);
		EXPECT_EQ(buffer, nullptr);
		EXPECT_EQ(peer->get_max_packet_size(), 0);
	}
}

} // namespace
