// StreamPeerTLS: the creation hook and the script bindings of the interface.
#include "core/io/stream_peer_tls.h"

#include "core/crypto/tls_options.h"
#include "core/object/class_db.h"

// Reaches a TLS implementation through one static function pointer, shared by the whole process,
// and exposes the abstract interface to scripts. It starts null, so an implementation must assign
// it before create can return an object.
StreamPeerTLS *(*StreamPeerTLS::_create)(bool p_notify_postinitialize) = nullptr;

// Callers must handle null, the result while no implementation is installed.
StreamPeerTLS *StreamPeerTLS::create(bool p_notify_postinitialize) {
	if (_create) {
		return _create(p_notify_postinitialize);
	}
	return nullptr;
}

void StreamPeerTLS::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("poll", &StreamPeerTLS::poll);
	ClassDB::bind_method("accept_stream", &StreamPeerTLS::accept_stream);
	// The empty Variant is the default for the last argument, so scripts may leave out the
	// options.
	ClassDB::bind_method("connect_to_stream", &StreamPeerTLS::connect_to_stream, Variant());
	ClassDB::bind_method("get_status", &StreamPeerTLS::get_status);
	ClassDB::bind_method("get_stream", &StreamPeerTLS::get_stream);
	ClassDB::bind_method("disconnect_from_stream", &StreamPeerTLS::disconnect_from_stream);

	const StringName status("Status");
	ClassDB::bind_integer_constant(cls, status, "STATUS_DISCONNECTED", STATUS_DISCONNECTED);
	ClassDB::bind_integer_constant(cls, status, "STATUS_HANDSHAKING", STATUS_HANDSHAKING);
	ClassDB::bind_integer_constant(cls, status, "STATUS_CONNECTED", STATUS_CONNECTED);
	ClassDB::bind_integer_constant(cls, status, "STATUS_ERROR", STATUS_ERROR);
	ClassDB::bind_integer_constant(cls, status, "STATUS_ERROR_HOSTNAME_MISMATCH", STATUS_ERROR_HOSTNAME_MISMATCH);
}
