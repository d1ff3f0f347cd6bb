// Fuzzes the ring of datagram records of PacketPeerUDP: a peer bound to the loopback address with
// a ring size from the input takes packets of any size (as its server stores them, negative and
// oversized ones included) and hands them out again. Every packet handed out is the one stored
// first, with its address, port and bytes, and the count always matches.
#include "core/io/packet_peer_udp.h"
#include "drivers/unix/net_socket_unix.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace {

struct Stored {
	IPAddress ip;
	uint32_t port = 0;
	std::vector<uint8_t> bytes;
};

// Payload source for packets of any size: the input's bytes repeated.
std::vector<uint8_t> &payload() {
	static std::vector<uint8_t> bytes(1 << 18);
	return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	register_unix_sockets();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 4) {
		return 0;
	}
	FuzzReader r{ data, size };
	for (size_t i = 0; i < payload().size(); i++) {
		payload()[i] = data[i % size];
	}
	Ref<PacketPeerUDP> peer;
	peer.instantiate();
	const int ring_size = int(r.take<uint32_t>() % (1u << 19));
	if (peer->bind(0, IPAddress("127.0.0.1"), ring_size) != OK) {
		return 0;
	}
	std::deque<Stored> model;
	while (!r.done()) {
		switch (r.take<uint8_t>() % 4) {
			case 0:
			case 1: {
				Stored packet;
				uint8_t address[16];
				for (uint8_t &b : address) {
					b = r.take<uint8_t>();
				}
				packet.ip.set_ipv6(address);
				packet.port = r.take<uint32_t>();
				const uint8_t kind = r.take<uint8_t>();
				// Mostly datagram sizes; sometimes any 32-bit value, as a caller might pass.
				const int length = kind < 200 ? int(r.take<uint16_t>()) : (kind < 250 ? int(r.take<uint32_t>() % (1u << 18)) : r.take<int32_t>());
				const bool fits = length >= 0 && length <= int(payload().size());
				const Error err = peer->store_packet(packet.ip, packet.port, fits ? payload().data() : nullptr, length);
				if (err == OK) {
					FUZZ_ASSERT(fits);
					packet.bytes.assign(payload().begin(), payload().begin() + length);
					model.push_back(packet);
				}
			} break;
			case 2: {
				const uint8_t *buffer = nullptr;
				int buffer_size = -1;
				const Error err = peer->get_packet(&buffer, buffer_size);
				if (model.empty()) {
					FUZZ_ASSERT(err == ERR_UNAVAILABLE);
					break;
				}
				FUZZ_ASSERT(err == OK);
				const Stored &expected = model.front();
				FUZZ_ASSERT(buffer_size == int(expected.bytes.size()));
				FUZZ_ASSERT(buffer_size == 0 || std::memcmp(buffer, expected.bytes.data(), size_t(buffer_size)) == 0);
				FUZZ_ASSERT(peer->get_packet_address() == expected.ip);
				FUZZ_ASSERT(peer->get_packet_port() == int(expected.port));
				model.pop_front();
			} break;
			default:
				FUZZ_ASSERT(peer->get_available_packet_count() == int(model.size()));
				break;
		}
	}
	peer->close();
	return 0;
}
