// Fuzzes PacketPeerStream receiving: the input is the byte stream a peer sent, delivered in
// pieces whose sizes the input's first byte chooses, through a ring whose size its second byte
// chooses; every whole frame is taken as it becomes available.
#include "core/io/packet_peer_stream.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdint>

namespace {

// Serves the input in pieces of a fixed size.
class PiecePeer : public StreamPeer {
	ZCLASS(PiecePeer, StreamPeer);

public:
	const uint8_t *data = nullptr;
	int size = 0;
	int pos = 0;
	int piece = 1;

	Error put_data(const uint8_t *, int) override { return OK; }
	Error put_partial_data(const uint8_t *, int, int &r_sent) override {
		r_sent = 0;
		return OK;
	}
	Error get_data(uint8_t *p_buffer, int p_bytes) override {
		int got = 0;
		get_partial_data(p_buffer, p_bytes, got);
		return got == p_bytes ? OK : ERR_UNAVAILABLE;
	}
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override {
		r_received = std::min({ p_bytes, piece, size - pos });
		memcpy(p_buffer, data + pos, size_t(r_received));
		pos += r_received;
		return OK;
	}
	int get_available_bytes() const override { return size - pos; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 2) {
		return 0;
	}
	Ref<PiecePeer> peer;
	peer.instantiate();
	peer->data = data + 2;
	peer->size = int(size - 2);
	peer->piece = 1 + data[0];
	Ref<PacketPeerStream> pps;
	pps.instantiate();
	pps->set_input_buffer_max_size(16 + (data[1] & 0x7F) * 8);
	pps->set_stream_peer(peer);
	int rounds = 0;
	while (rounds++ < 100000) {
		const int before = peer->pos;
		while (pps->get_available_packet_count() > 0) {
			const uint8_t *packet = nullptr;
			int packet_size = 0;
			if (pps->get_packet(&packet, packet_size) != OK) {
				break;
			}
			if (packet_size > 0) {
				volatile uint8_t sink = packet[0] ^ packet[packet_size - 1];
				(void)sink;
			}
		}
		if (peer->pos == before) {
			break; // Nothing more was taken: the stream is used up or the ring is stuck.
		}
	}
	Variant value;
	pps->get_var(value);
	return 0;
}
