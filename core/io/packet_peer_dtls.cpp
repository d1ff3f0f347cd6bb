// PacketPeerDTLS: creation through the backend's hook and the script bindings.
#include "core/io/packet_peer_dtls.h"

#include "core/crypto/tls_options.h"
#include "core/io/packet_peer_udp.h"
#include "core/object/class_db.h"

// Null until a backend assigns it. The flag below is a separate variable, so a backend has to set
// both.
PacketPeerDTLS *(*PacketPeerDTLS::_create)(bool) = nullptr;
bool PacketPeerDTLS::available = false;

PacketPeerDTLS *PacketPeerDTLS::create(bool p_notify_postinitialize) {
	// Without a hook the result is null, and callers must check for that before using it.
	return _create ? _create(p_notify_postinitialize) : nullptr;
}

void PacketPeerDTLS::_bind_methods() {
	ClassDB::bind_method("poll", &PacketPeerDTLS::poll);
	// The default stands for the last argument, the TLS options, so scripts may pass just the UDP
	// peer and the host name.
	ClassDB::bind_method("connect_to_peer", &PacketPeerDTLS::connect_to_peer, Variant());
	ClassDB::bind_method("get_status", &PacketPeerDTLS::get_status);
	ClassDB::bind_method("disconnect_from_peer", &PacketPeerDTLS::disconnect_from_peer);
	const StringName cls = get_class_static();
	// The constants are registered under the enum's name, which lets scripts compare them with the
	// result of get_status.
	ClassDB::bind_integer_constant(cls, "Status", "STATUS_DISCONNECTED", STATUS_DISCONNECTED);
	ClassDB::bind_integer_constant(cls, "Status", "STATUS_HANDSHAKING", STATUS_HANDSHAKING);
	ClassDB::bind_integer_constant(cls, "Status", "STATUS_CONNECTED", STATUS_CONNECTED);
	ClassDB::bind_integer_constant(cls, "Status", "STATUS_ERROR", STATUS_ERROR);
	ClassDB::bind_integer_constant(cls, "Status", "STATUS_ERROR_HOSTNAME_MISMATCH", STATUS_ERROR_HOSTNAME_MISMATCH);
}
