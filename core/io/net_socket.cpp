// NetSocket: the creator the platform layer registers.
#include "core/io/net_socket.h"

#include "core/errors/error_macros.h"

NetSocket *(*NetSocket::_create)() = nullptr;

Ref<NetSocket> NetSocket::create() {
	if (_create) {
		return Ref<NetSocket>(_create());
	}
	ERROR_MSG("Unable to create network socket, platform not supported");
	return Ref<NetSocket>();
}
