// PacketPeerStream: framing, the ring of received bytes and the buffer-size setters. Sizes are
// kept within 2^30 so that the ring's 32-bit positions never overflow.
#include "core/io/packet_peer_stream.h"

#include "core/config/project_settings.h"
#include "core/errors/error_macros.h"
#include "core/object/class_db.h"

namespace {

int buffer_power_setting() {
	// This default holds when the settings object does not exist or lacks the entry: 2^16 is 65536
	// bytes.
	int power = 16;
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	static const char *name = "network/limits/packet_peer_stream/max_buffer_po2";
	if (settings && settings->has_setting(name)) {
		power = int(int64_t(settings->get_setting_with_override(StringName(name))));
	}
	// Clamped before the value is used as a shift count: -3 becomes 0 and 40 becomes 30.
	if (power < 0 || power > PacketPeerStream::MAX_BUFFER_POWER) {
		const int clamped = power < 0 ? 0 : PacketPeerStream::MAX_BUFFER_POWER;
		WARN_MSG(vformat("\"%s\" is %d; packet stream buffers use 2^%d bytes instead.", name, power, clamped));
		power = clamped;
	}
	return power;
}

} // namespace

PacketPeerStream::PacketPeerStream() {
	// The setting is read once for each object, so a later change affects only peers created
	// afterwards. The ring and the input buffer get the same power because _poll_buffer needs the
	// input buffer to be at least as large as the ring's free space.
	const int power = buffer_power_setting();
	ring_buffer.resize(power);
	input_buffer.resize(int64_t(1) << power);
	output_buffer.resize(int64_t(1) << power);
}

Error PacketPeerStream::_poll_buffer() const {
	CHECK_FAIL_V(peer.is_null(), ERR_UNCONFIGURED);
	// The polling is const so that get_available_packet_count can use it, yet it has to change the
	// ring and the scratch buffer.
	PacketPeerStream *self = const_cast<PacketPeerStream *>(this);
	const int space = ring_buffer.space_left();
	CHECK_FAIL_V(input_buffer.size() < space, ERR_UNAVAILABLE);
	int read = 0;
	// Asks for no more than the ring can take, so no byte leaves the stream without a place to go.
	// This overwrites input_buffer, and with it the packet last handed out.
	const Error err = peer->get_partial_data(self->input_buffer.ptrw(), space, read);
	if (err != OK) {
		return err;
	}
	if (read <= 0) {
		return OK;
	}
	const int w = self->ring_buffer.write(input_buffer.ptr(), read);
	CHECK_FAIL_V(w != read, ERR_BUG);
	return OK;
}

int PacketPeerStream::get_available_packet_count() const {
	// The result is ignored: frames already in the ring are counted even when the stream reports
	// an error.
	_poll_buffer();
	uint32_t remaining = uint32_t(ring_buffer.data_left());
	int offset = 0;
	int count = 0;
	// Walks the frames by peeking, so nothing is consumed. With 10 bytes holding length 2, its two
	// bytes and then length 5, remaining goes 10, 6, 4, 0; 5 exceeds 0, so the loop stops with a
	// count of 1.
	while (remaining >= 4) {
		uint8_t lbuf[4];
		ring_buffer.peek(lbuf, offset, 4);
		const uint32_t len = uint32_t(lbuf[0]) | (uint32_t(lbuf[1]) << 8) | (uint32_t(lbuf[2]) << 16) | (uint32_t(lbuf[3]) << 24);
		remaining -= 4;
		offset += 4;
		if (len > remaining) {
			break;
		}
		remaining -= len;
		offset += int(len);
		count++;
	}
	return count;
}

Error PacketPeerStream::get_packet(const uint8_t **r_buffer, int &r_buffer_size) {
	CHECK_FAIL_V(peer.is_null(), ERR_UNCONFIGURED);
	// Must run before the packet is read out below, as both use input_buffer. An error here does
	// not keep back a frame that has already arrived whole.
	_poll_buffer();
	int remaining = ring_buffer.data_left();
	CHECK_FAIL_V(remaining < 4, ERR_UNAVAILABLE);
	uint8_t lbuf[4];
	// The length is only peeked until the whole frame is known to be present. Consuming it earlier
	// would make the next call take payload bytes for a length.
	ring_buffer.peek(lbuf, 0, 4);
	remaining -= 4;
	const uint32_t len = uint32_t(lbuf[0]) | (uint32_t(lbuf[1]) << 8) | (uint32_t(lbuf[2]) << 16) | (uint32_t(lbuf[3]) << 24);
	// Compared unsigned, so that a length of 2^31 or more is never taken.
	CHECK_FAIL_V_AS(uint32_t(remaining) < len, "remaining < (int)len", ERR_UNAVAILABLE);
	CHECK_FAIL_V_AS(uint32_t(input_buffer.size()) < len, "input_buffer.size() < (int)len", ERR_UNAVAILABLE);
	ring_buffer.read(lbuf, 4);
	ring_buffer.read(input_buffer.ptrw(), int(len));
	*r_buffer = input_buffer.ptr();
	r_buffer_size = int(len);
	return OK;
}

Error PacketPeerStream::put_packet(const uint8_t *p_buffer, int p_buffer_size) {
	CHECK_FAIL_V(peer.is_null(), ERR_UNCONFIGURED);
	const Error err = _poll_buffer();
	if (err != OK) {
		return err;
	}
	// An empty packet sends no frame at all, not even a zero length.
	if (p_buffer_size == 0) {
		return OK;
	}
	CHECK_FAIL_V(p_buffer_size < 0, ERR_INVALID_PARAMETER);
	// Summed in 64 bits, so that a size near the 32-bit limit cannot wrap.
	CHECK_FAIL_V_AS(int64_t(p_buffer_size) + 4 > output_buffer.size(), "p_buffer_size + 4 > output_buffer.size()", ERR_INVALID_PARAMETER);
	uint8_t *out = output_buffer.ptrw();
	const uint32_t len = uint32_t(p_buffer_size);
	// Lowest byte first, matching the decoding in get_packet: a length of 300 is written as 44, 1,
	// 0, 0.
	out[0] = uint8_t(len);
	out[1] = uint8_t(len >> 8);
	out[2] = uint8_t(len >> 16);
	out[3] = uint8_t(len >> 24);
	memcpy(out + 4, p_buffer, size_t(p_buffer_size));
	return peer->put_data(out, p_buffer_size + 4);
}

void PacketPeerStream::set_stream_peer(const Ref<StreamPeer> &p_peer) {
	// Setting the same peer again keeps a partly received frame. For a different one, leftover
	// bytes would be read as the start of its first frame.
	if (p_peer.ptr() != peer.ptr()) {
		// The buffered bytes belong to the old stream.
		ring_buffer.clear();
	}
	peer = p_peer;
}

void PacketPeerStream::set_input_buffer_max_size(int p_max_size) {
	CHECK_FAIL_MSG(p_max_size < 0, "Max size of input buffer size cannot be smaller than 0.");
	// The ring's positions are 32-bit: sizes beyond 2^30 are refused rather than overflowed.
	CHECK_FAIL_MSG(int64_t(p_max_size) + 4 > (int64_t(1) << MAX_BUFFER_POWER), vformat("Max size of input buffer size cannot exceed %d.", (1 << MAX_BUFFER_POWER) - 4));
	// The 4 extra bytes make room for the length prefix: 1000 gives 1004, rounded up to 1024, and
	// the loop below finds power 10.
	const uint64_t size = next_power_of_2(uint64_t(p_max_size) + 4);
	// Checked before either buffer is touched, so a refusal leaves the ring and input_buffer at
	// matching sizes.
	CHECK_FAIL_MSG(ring_buffer.data_left(), "Buffer in use, resizing would cause loss of data.");
	int power = 0;
	while ((uint64_t(1) << power) < size) {
		power++;
	}
	ring_buffer.resize(power);
	input_buffer.resize(int64_t(size));
}

void PacketPeerStream::set_output_buffer_max_size(int p_max_size) {
	// Unsigned arithmetic makes -4 a sum of 0 and turns lower values into huge sums. Both empty
	// the buffer, after which put_packet refuses every packet that has bytes.
	const uint32_t sum = uint32_t(p_max_size) + 4;
	if (sum == 0 || sum > (uint32_t(1) << 31)) {
		output_buffer.resize(0);
		return;
	}
	// Same bound as the input side: a buffer beyond 2^30 bytes is refused.
	CHECK_FAIL_MSG(sum > (uint32_t(1) << MAX_BUFFER_POWER), vformat("Max size of output buffer size cannot exceed %d.", (1 << MAX_BUFFER_POWER) - 4));
	output_buffer.resize(int64_t(next_power_of_2(sum)));
}

void PacketPeerStream::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("set_stream_peer", &PacketPeerStream::set_stream_peer);
	ClassDB::bind_method("get_stream_peer", &PacketPeerStream::get_stream_peer);
	ClassDB::bind_method("set_input_buffer_max_size", &PacketPeerStream::set_input_buffer_max_size);
	ClassDB::bind_method("set_output_buffer_max_size", &PacketPeerStream::set_output_buffer_max_size);
	ClassDB::bind_method("get_input_buffer_max_size", &PacketPeerStream::get_input_buffer_max_size);
	ClassDB::bind_method("get_output_buffer_max_size", &PacketPeerStream::get_output_buffer_max_size);
	// Reading either size back gives the rounded buffer less the prefix, so setting 1000 reads as
	// 1020.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "input_buffer_max_size"), "set_input_buffer_max_size", "get_input_buffer_max_size");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "output_buffer_max_size"), "set_output_buffer_max_size", "get_output_buffer_max_size");
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "stream_peer", PROPERTY_HINT_RESOURCE_TYPE, "StreamPeer", PROPERTY_USAGE_NONE), "set_stream_peer", "get_stream_peer");
}
