// NetSocket: the creator the platform layer registers.
#include "core/io/net_socket.h"

NetSocket *(*NetSocket::_create)() = nullptr;

Ref<NetSocket> NetSocket::create() {
	if (_create) {
		return Ref<NetSocket>(_create());
	}
	return Ref<NetSocket>();
}
