// StreamPeerTLS: the interface of a TLS connection over another stream peer. It holds no TLS
// logic: the TLS module installs a creation function, and users ask this class for an instance
// (create) after testing that one is available.
#pragma once

#include "core/io/stream_peer.h"

class TLSOptions;

class StreamPeerTLS : public StreamPeer {
	ZCLASS(StreamPeerTLS, StreamPeer);

protected:
	// Installed by the TLS implementation; null while none is.
	static StreamPeerTLS *(*_create)(bool p_notify_postinitialize);
	static void _bind_methods();

public:
	enum Status {
		STATUS_DISCONNECTED,
		STATUS_HANDSHAKING,
		STATUS_CONNECTED,
		STATUS_ERROR,
		STATUS_ERROR_HOSTNAME_MISMATCH,
	};

	// Advances the handshake, or services the underlying stream while connected.
	virtual void poll() = 0;
	// The server side over a connected stream, with the key and certificate of the options.
	virtual Error accept_stream(Ref<StreamPeer> p_base, const Ref<TLSOptions> &p_options) = 0;
	// The client side; the server certificate must match p_common_name (null options: defaults).
	virtual Error connect_to_stream(Ref<StreamPeer> p_base, const String &p_common_name, const Ref<TLSOptions> &p_options) = 0;
	virtual Status get_status() const = 0;
	virtual Ref<StreamPeer> get_stream() const = 0;
	virtual void disconnect_from_stream() = 0;

	// A new object of the installed implementation, or null when none is installed.
	static StreamPeerTLS *create(bool p_notify_postinitialize = true);
	static bool is_available() { return _create != nullptr; }
};
