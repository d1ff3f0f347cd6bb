// MultiplayerPeer: the packet transport beneath high-level multiplayer. Besides whole packets it
// knows many remote peers by 32-bit id and carries per-packet delivery settings (target peer,
// transfer mode, channel). MultiplayerPeerExtension: the transport whose operations a script or a
// native extension supplies, packets crossing as raw bytes for native code and as byte arrays for
// scripts.
#pragma once

#include "core/io/packet_peer.h"
#include "core/object/overridable_slot.h"

class MultiplayerPeer : public PacketPeer {
	ZCLASS(MultiplayerPeer, PacketPeer);

public:
	// Peer id 0 addresses every peer; 1 is always the server.
	static constexpr int TARGET_PEER_BROADCAST = 0;
	static constexpr int TARGET_PEER_SERVER = 1;

	enum ConnectionStatus {
		CONNECTION_DISCONNECTED,
		CONNECTION_CONNECTING,
		CONNECTION_CONNECTED,
	};

	enum TransferMode : int {
		TRANSFER_MODE_UNRELIABLE,
		TRANSFER_MODE_UNRELIABLE_ORDERED,
		TRANSFER_MODE_RELIABLE,
	};

private:
	int transfer_channel = 0;
	TransferMode transfer_mode = TRANSFER_MODE_RELIABLE;
	bool refuse_connections = false;

protected:
	static void _bind_methods();

public:
	// Stored unchanged: the range and enumeration guide editors only.
	virtual void set_transfer_channel(int p_channel) { transfer_channel = p_channel; }
	virtual int get_transfer_channel() const { return transfer_channel; }
	virtual void set_transfer_mode(TransferMode p_mode) { transfer_mode = p_mode; }
	virtual TransferMode get_transfer_mode() const { return transfer_mode; }
	// A transport that acts on the flag also calls this, so the getter reports the value set.
	virtual void set_refuse_new_connections(bool p_enable) { refuse_connections = p_enable; }
	virtual bool is_refusing_new_connections() const { return refuse_connections; }
	virtual bool is_server_relay_supported() const { return false; }

	virtual void set_target_peer(int p_peer_id) = 0;
	virtual int get_packet_peer() const = 0;
	virtual TransferMode get_packet_mode() const = 0;
	virtual int get_packet_channel() const = 0;
	virtual void disconnect_peer(int p_peer, bool p_force = false) = 0;
	virtual bool is_server() const = 0;
	virtual void poll() = 0;
	virtual void close() = 0;
	virtual int get_unique_id() const = 0;
	virtual ConnectionStatus get_connection_status() const = 0;

	// A new peer id in 2 .. 2^31 - 1, mixed from the tick count, the time, the user data folder and
	// two addresses, so that two processes are unlikely to choose the same.
	uint32_t generate_unique_id() const;
	// One pass of that mix over its five inputs: MurmurHash3 block steps from the seed 0x7F07C65,
	// the finaliser, then bit 31 cleared.
	static uint32_t mix_unique_id(uint32_t p_ticks, uint32_t p_unix_time, uint32_t p_user_dir_hash, uint32_t p_peer_address, uint32_t p_local_address);

	MultiplayerPeer() {}
};

class MultiplayerPeerExtension : public MultiplayerPeer {
	ZCLASS(MultiplayerPeerExtension, MultiplayerPeer);

	// The packet last produced by _get_packet_script; keeps the bytes that get_packet handed out
	// alive until the next get_packet.
	PackedByteArray script_buffer;

	ZN_OVERRIDABLE(get_packet)
	ZN_OVERRIDABLE(get_packet_script)
	ZN_OVERRIDABLE(put_packet)
	ZN_OVERRIDABLE(put_packet_script)
	ZN_OVERRIDABLE(get_available_packet_count)
	ZN_OVERRIDABLE(get_max_packet_size)
	ZN_OVERRIDABLE(set_refuse_new_connections)
	ZN_OVERRIDABLE(is_refusing_new_connections)
	ZN_OVERRIDABLE(is_server_relay_supported)
	ZN_OVERRIDABLE(set_transfer_channel)
	ZN_OVERRIDABLE(get_transfer_channel)
	ZN_OVERRIDABLE(set_transfer_mode)
	ZN_OVERRIDABLE(get_transfer_mode)
	ZN_OVERRIDABLE(set_target_peer)
	ZN_OVERRIDABLE(get_packet_peer)
	ZN_OVERRIDABLE(get_packet_mode)
	ZN_OVERRIDABLE(get_packet_channel)
	ZN_OVERRIDABLE(is_server)
	ZN_OVERRIDABLE(poll)
	ZN_OVERRIDABLE(close)
	ZN_OVERRIDABLE(disconnect_peer)
	ZN_OVERRIDABLE(get_unique_id)
	ZN_OVERRIDABLE(get_connection_status)

protected:
	static void _bind_methods();

public:
	// Native code answers _get_packet (writing the address and size it is handed); a script answers
	// _get_packet_script with a byte array.
	Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) override;
	Error put_packet(const uint8_t *p_buffer, int p_buffer_size) override;
	int get_available_packet_count() const override;
	int get_max_packet_size() const override;

	void set_refuse_new_connections(bool p_enable) override;
	bool is_refusing_new_connections() const override;
	bool is_server_relay_supported() const override;
	// The channel and mode live in the override alone; the base fields keep their defaults.
	void set_transfer_channel(int p_channel) override;
	int get_transfer_channel() const override;
	void set_transfer_mode(TransferMode p_mode) override;
	TransferMode get_transfer_mode() const override;
	void set_target_peer(int p_peer_id) override;
	int get_packet_peer() const override;
	TransferMode get_packet_mode() const override;
	int get_packet_channel() const override;
	bool is_server() const override;
	void poll() override;
	void close() override;
	void disconnect_peer(int p_peer, bool p_force = false) override;
	int get_unique_id() const override;
	ConnectionStatus get_connection_status() const override;

	MultiplayerPeerExtension() {}
};
