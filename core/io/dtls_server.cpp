// DTLSServer: creation through the backend's hook and the script bindings.
#include "core/io/dtls_server.h"

#include "core/crypto/tls_options.h"
#include "core/io/packet_peer_udp.h"
#include "core/object/class_db.h"

DTLSServer *(*DTLSServer::_create)(bool) = nullptr;
bool DTLSServer::available = false;

// Looks only at the hook, not at available. Until a backend sets the hook the result is null, so
// callers must check it before use.
DTLSServer *DTLSServer::create(bool p_notify_postinitialize) {
	return _create ? _create(p_notify_postinitialize) : nullptr;
}

void DTLSServer::_bind_methods() {
	ClassDB::bind_method("setup", &DTLSServer::setup);
	ClassDB::bind_method("take_connection", &DTLSServer::take_connection);
}
