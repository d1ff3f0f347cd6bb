// PacketPeerStream: packets over any stream peer. Each packet travels as a 4-byte little-endian
// length and its bytes; received bytes gather in a power-of-two ring until a whole frame is
// there. Receiving takes only what the stream has ready; sending is one full put_data.
#pragma once

#include "core/io/byte_ring_buffer.h"
#include "core/io/packet_peer.h"
#include "core/io/stream_peer.h"

class PacketPeerStream : public PacketPeer {
	ZCLASS(PacketPeerStream, PacketPeer);

	Ref<StreamPeer> peer;
	ByteRingBuffer ring_buffer;
	// Scratch for stream reads, and the storage of the packet last handed out.
	Vector<uint8_t> input_buffer;
	// Where an outgoing frame is assembled.
	Vector<uint8_t> output_buffer;

	Error _poll_buffer() const;

protected:
	static void _bind_methods();

public:
	// The ring holds at most 2^30 bytes: its positions are 32-bit.
	static constexpr int MAX_BUFFER_POWER = 30;

	int get_available_packet_count() const override;
	Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) override;
	Error put_packet(const uint8_t *p_buffer, int p_buffer_size) override;
	int get_max_packet_size() const override { return int(output_buffer.size()); }

	void set_stream_peer(const Ref<StreamPeer> &p_peer);
	Ref<StreamPeer> get_stream_peer() const { return peer; }
	void set_input_buffer_max_size(int p_max_size);
	int get_input_buffer_max_size() const { return int(input_buffer.size()) - 4; }
	void set_output_buffer_max_size(int p_max_size);
	int get_output_buffer_max_size() const { return int(output_buffer.size()) - 4; }

	PacketPeerStream();
};
