// PacketPeer: the base of every peer that moves whole messages (UDP, DTLS, packet streams,
// script-made peers). Concrete peers supply four packet operations; the byte-array and Variant
// forms, with a bounded encode buffer, are built on them here once.
// PacketPeerExtension: a packet peer whose operations a script or a native extension supplies.
#pragma once

#include "core/object/overridable_slot.h"
#include "core/object/ref_counted.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"

class PacketPeer : public RefCounted {
	ZCLASS(PacketPeer, RefCounted);

	// The result of the last script-level get_packet.
	Error last_get_error = OK;
	// The largest Variant encoding put_var sends; always a power of two in 1 KiB..256 MiB.
	int encode_buffer_max_size = 8 * 1024 * 1024;
	// Scratch space of put_var, kept between calls; its size is 0 or a power of two.
	Vector<uint8_t> encode_buffer;

	Variant _bnd_get_var(bool p_allow_objects = false);
	Vector<uint8_t> _get_packet_script();
	Error _get_packet_error() const { return last_get_error; }

protected:
	static void _bind_methods();

public:
	virtual int get_available_packet_count() const = 0;
	// Hands out the next packet; the bytes stay the peer's and are valid until its next operation.
	virtual Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) = 0;
	virtual Error put_packet(const uint8_t *p_buffer, int p_buffer_size) = 0;
	virtual int get_max_packet_size() const = 0;

	// Implemented once here for every packet peer.
	virtual Error get_packet_bytes(Vector<uint8_t> &r_buffer);
	virtual Error put_packet_bytes(const Vector<uint8_t> &p_buffer);
	virtual Error get_var(Variant &r_variant, bool p_allow_objects = false);
	virtual Error put_var(const Variant &p_packet, bool p_full_objects = false);

	void set_encode_buffer_max_size(int p_max_size);
	int get_encode_buffer_max_size() const { return encode_buffer_max_size; }
	// Bytes the encode buffer holds now (0 or a power of two).
	int get_encode_buffer_size() const { return int(encode_buffer.size()); }

	PacketPeer() {}
	~PacketPeer() override {}
};

class PacketPeerExtension : public PacketPeer {
	ZCLASS(PacketPeerExtension, PacketPeer);

	ZN_OVERRIDABLE(get_available_packet_count)
	ZN_OVERRIDABLE(get_packet)
	ZN_OVERRIDABLE(put_packet)
	ZN_OVERRIDABLE(get_max_packet_size)

protected:
	static void _bind_methods();

public:
	int get_available_packet_count() const override;
	Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) override;
	Error put_packet(const uint8_t *p_buffer, int p_buffer_size) override;
	int get_max_packet_size() const override;
};
