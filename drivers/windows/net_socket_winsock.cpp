// WinSock sockets behind NetSocket. IPAddress keeps IPv4 addresses IPv4-mapped: an AF_INET socket
// takes their last four bytes, an AF_INET6 socket the sixteen as they are (dual stack).
#include "drivers/windows/net_socket_winsock.h"

#include "core/errors/error_macros.h"
#include "core/string/print_string.h"
#include "drivers/windows/ip_windows.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mstcpip.h>

namespace {

// UDP replies WinSock turns into receive errors unless told not to.
constexpr DWORD UDP_CONNRESET_CONTROL = _WSAIOW(IOC_VENDOR, 12);
constexpr DWORD UDP_NETRESET_CONTROL = _WSAIOW(IOC_VENDOR, 15);

// Sorts the calling thread's last WinSock error into a NetError. Call it straight after the
// failing call, because a later WinSock call can overwrite the error. Only codes without a kind of
// their own are logged here by number.
NetSocketWinSock::NetError classify_error() {
	const int error = WSAGetLastError();
	switch (error) {
		case WSAEACCES:
			return NetSocketWinSock::ERR_NET_UNAUTHORIZED;
		case WSAEWOULDBLOCK:
			return NetSocketWinSock::ERR_NET_WOULD_BLOCK;
		case WSAEINPROGRESS:
		case WSAEALREADY:
			return NetSocketWinSock::ERR_NET_IN_PROGRESS;
		case WSAEMSGSIZE:
		case WSAENOBUFS:
			return NetSocketWinSock::ERR_NET_BUFFER_TOO_SMALL;
		case WSAEADDRINUSE:
		case WSAEADDRNOTAVAIL:
			return NetSocketWinSock::ERR_NET_ADDRESS_INVALID_OR_UNAVAILABLE;
		case WSAEISCONN:
			return NetSocketWinSock::ERR_NET_IS_CONNECTED;
		default:
			print_verbose("Socket error: " + itos(error) + ".");
			return NetSocketWinSock::ERR_NET_OTHER;
	}
}

// The result of a failed transfer: busy, too small, or failed.
Error transfer_error() {
	switch (classify_error()) {
		case NetSocketWinSock::ERR_NET_WOULD_BLOCK:
			return ERR_BUSY;
		// A datagram longer than the receive buffer ends here: WinSock reports WSAEMSGSIZE, which
		// the caller sees as ERR_OUT_OF_MEMORY.
		case NetSocketWinSock::ERR_NET_BUFFER_TOO_SMALL:
			return ERR_OUT_OF_MEMORY;
		default:
			return FAILED;
	}
}

// Fills r_addr for the socket's family, not the address's, and returns the length to pass to
// WinSock, or 0 when the address does not fit the family. A TYPE_ANY socket is an AF_INET6 one, so
// it takes the first branch.
int set_addr_storage(sockaddr_storage &r_addr, const IPAddress &p_ip, uint16_t p_port, IP::Type p_ip_type) {
	// The zero fill matters for a wildcard: if no address bytes are copied below, the zeros left
	// behind mean "any address" in both families.
	memset(&r_addr, 0, sizeof(r_addr));
	if (p_ip_type == IP::TYPE_IPV6 || p_ip_type == IP::TYPE_ANY) {
		CHECK_FAIL_V(!p_ip.is_wildcard() && p_ip_type == IP::TYPE_IPV6 && p_ip.is_ipv4(), 0);
		sockaddr_in6 *a = reinterpret_cast<sockaddr_in6 *>(&r_addr);
		a->sin6_family = AF_INET6;
		a->sin6_port = htons(p_port);
		if (p_ip.is_valid()) {
			memcpy(&a->sin6_addr, p_ip.get_ipv6(), 16);
		}
		return sizeof(sockaddr_in6);
	}
	CHECK_FAIL_V(!p_ip.is_wildcard() && !p_ip.is_ipv4(), 0);
	sockaddr_in *a = reinterpret_cast<sockaddr_in *>(&r_addr);
	a->sin_family = AF_INET;
	a->sin_port = htons(p_port);
	if (p_ip.is_valid()) {
		memcpy(&a->sin_addr, p_ip.get_ipv4(), 4);
	}
	return sizeof(sockaddr_in);
}

// False for a family other than IPv4 and IPv6.
bool ip_from_storage(const sockaddr_storage &p_addr, IPAddress &r_ip, uint16_t &r_port) {
	// The family WinSock wrote decides which layout to read. Ports arrive in network byte order
	// and leave in host order. For any other family the outputs stay untouched.
	if (p_addr.ss_family == AF_INET) {
		const sockaddr_in *a = reinterpret_cast<const sockaddr_in *>(&p_addr);
		r_ip.set_ipv4(reinterpret_cast<const uint8_t *>(&a->sin_addr));
		r_port = ntohs(a->sin_port);
		return true;
	}
	if (p_addr.ss_family == AF_INET6) {
		const sockaddr_in6 *a = reinterpret_cast<const sockaddr_in6 *>(&p_addr);
		r_ip.set_ipv6(reinterpret_cast<const uint8_t *>(&a->sin6_addr));
		r_port = ntohs(a->sin6_port);
		return true;
	}
	return false;
}

// Sets an on/off socket option, passed as an int of 1 or 0. Returns true on success and leaves the
// last error in place on failure.
bool set_int_option(uintptr_t p_sock, int p_level, int p_option, bool p_enabled) {
	const int value = p_enabled ? 1 : 0;
	return setsockopt(SOCKET(p_sock), p_level, p_option, reinterpret_cast<const char *>(&value), sizeof(value)) == 0;
}

} // namespace

NetSocket *NetSocketWinSock::_create_func() {
	return memnew(NetSocketWinSock);
}

// Runs once until cleanup: a creator that is already installed stops it. WinSock is started before
// the creator is set, so a socket made through the creator finds it running.
void NetSocketWinSock::make_default() {
	CHECK_FAIL(_create != nullptr);
	WSADATA data;
	WSAStartup(MAKEWORD(2, 2), &data);
	set_create_function(_create_func);
}

// Undoes make_default and needs it to have run before. Sockets should be closed by then, since
// WinSock calls fail after the last WSACleanup.
void NetSocketWinSock::cleanup() {
	CHECK_FAIL(_create == nullptr);
	WSACleanup();
	set_create_function(nullptr);
}

// Does nothing harmful on a socket that is already closed, because close() checks is_open() first.
NetSocketWinSock::~NetSocketWinSock() {
	close();
}

bool NetSocketWinSock::_can_use_ip(const IPAddress &p_ip, bool p_for_bind) const {
	if (p_for_bind ? !(p_ip.is_valid() || p_ip.is_wildcard()) : !p_ip.is_valid()) {
		return false;
	}
	const IP::Type kind = p_ip.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
	return _ip_type == IP::TYPE_ANY || p_ip.is_wildcard() || kind == _ip_type;
}

// Creates the system socket and sets its starting options. r_ip_type is both input and output:
// after a TYPE_ANY request it tells the caller whether the socket is dual stack or fell back to
// IPv4. An open socket must be closed before it can be opened again.
Error NetSocketWinSock::open(Family p_family, Type p_type, IP::Type &r_ip_type) {
	CHECK_FAIL_V(p_family != INET, ERR_UNAVAILABLE);
	CHECK_FAIL_V(is_open(), ERR_ALREADY_IN_USE);
	CHECK_FAIL_V(r_ip_type > IP::TYPE_ANY || r_ip_type < IP::TYPE_NONE, ERR_INVALID_PARAMETER);
	const bool stream = p_type == TYPE_TCP;
	const int kind = stream ? SOCK_STREAM : SOCK_DGRAM;
	const int protocol = stream ? IPPROTO_TCP : IPPROTO_UDP;
	// Dual stack is an AF_INET6 socket with the IPv6-only option off, so TYPE_ANY starts as
	// AF_INET6 too.
	int family = r_ip_type == IP::TYPE_IPV4 ? AF_INET : AF_INET6;
	SOCKET sock = ::socket(family, kind, protocol);
	if (sock == INVALID_SOCKET && r_ip_type == IP::TYPE_ANY) {
		// No IPv6 on this machine: fall back to IPv4 and tell the caller.
		r_ip_type = IP::TYPE_IPV4;
		family = AF_INET;
		sock = ::socket(family, kind, protocol);
	}
	CHECK_FAIL_V(sock == INVALID_SOCKET, FAILED);
	// Both fields must be set before the option setters below, which check is_open() and _ip_type
	// and would otherwise refuse.
	_sock = uintptr_t(sock);
	_ip_type = r_ip_type;
	if (family == AF_INET6) {
		// Windows turns IPv6-only on by default, so it has to be switched off explicitly for
		// TYPE_ANY or IPv4 peers could not be reached. The option must be set before the socket is
		// bound.
		set_ipv6_only_enabled(r_ip_type != IP::TYPE_ANY);
	}
	if (stream) {
		_is_stream = true;
	} else {
		// On an IPv6-only socket this returns ERR_UNAVAILABLE without touching the socket, and the
		// result is ignored.
		set_broadcasting_enabled(false);
		_is_stream = false;
		u_long off = 0;
		DWORD returned = 0;
		// Without this, an ICMP "port unreachable" answer to an earlier sendto would make a later
		// receive fail with WSAECONNRESET. Failing to switch it off is only logged, and the socket
		// stays usable.
		if (WSAIoctl(sock, UDP_CONNRESET_CONTROL, &off, sizeof(off), nullptr, 0, &returned, nullptr, nullptr) == SOCKET_ERROR) {
			print_verbose("Unable to turn off UDP WSAECONNRESET behavior on Windows.");
		}
		if (WSAIoctl(sock, UDP_NETRESET_CONTROL, &off, sizeof(off), nullptr, 0, &returned, nullptr, nullptr) == SOCKET_ERROR) {
			print_verbose("Unable to turn off UDP WSAENETRESET behavior on Windows.");
		}
	}
	return OK;
}

// Can be called repeatedly. It resets the fields to their closed state, so the object can be
// opened again with another type.
void NetSocketWinSock::close() {
	if (is_open()) {
		closesocket(SOCKET(_sock));
	}
	_sock = ~uintptr_t(0);
	_ip_type = IP::TYPE_NONE;
	_is_stream = false;
}

// On a WinSock failure the socket is closed, so the caller has to call open() again before
// retrying. A refused argument leaves it open.
Error NetSocketWinSock::bind(const Endpoint &p_endpoint) {
	CHECK_FAIL_V(!p_endpoint.is_inet(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	CHECK_FAIL_V(!_can_use_ip(p_endpoint.ip(), true), ERR_INVALID_PARAMETER);
	sockaddr_storage addr;
	const int len = set_addr_storage(addr, p_endpoint.ip(), p_endpoint.port, _ip_type);
	if (::bind(SOCKET(_sock), reinterpret_cast<sockaddr *>(&addr), len) != 0) {
		// The error is read before close(), which makes a WinSock call of its own. The log shows
		// the NetError value, not the WinSock code: WSAEADDRINUSE prints as 3.
		const NetError kind = classify_error();
		print_verbose("Failed to bind socket. Error: " + itos(kind) + ".");
		close();
		return ERR_UNAVAILABLE;
	}
	return OK;
}

// Expects a socket that is already bound. As in bind(), failure closes it.
Error NetSocketWinSock::listen(int p_max_pending) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	if (::listen(SOCKET(_sock), p_max_pending) != 0) {
		classify_error();
		print_verbose("Failed to listen from socket.");
		close();
		return FAILED;
	}
	return OK;
}

// On a non-blocking socket the first call usually gives ERR_BUSY while the connection is being set
// up. The caller can poll for writing or call again: a repeated call gives ERR_BUSY while pending
// and OK once WinSock reports the socket as connected. Any other error closes the socket.
Error NetSocketWinSock::connect_to_host(const Endpoint &p_endpoint) {
	CHECK_FAIL_V(!p_endpoint.is_inet(), ERR_UNAVAILABLE);
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	CHECK_FAIL_V(!_can_use_ip(p_endpoint.ip(), false), ERR_INVALID_PARAMETER);
	sockaddr_storage addr;
	const int len = set_addr_storage(addr, p_endpoint.ip(), p_endpoint.port, _ip_type);
	if (WSAConnect(SOCKET(_sock), reinterpret_cast<sockaddr *>(&addr), len, nullptr, nullptr, nullptr, nullptr) == 0) {
		return OK;
	}
	switch (classify_error()) {
		case ERR_NET_WOULD_BLOCK:
		case ERR_NET_IN_PROGRESS:
			return ERR_BUSY;
		case ERR_NET_IS_CONNECTED:
			return OK;
		default:
			print_verbose("Connection to remote host failed.");
			close();
			return FAILED;
	}
}

// Waits until the socket is ready for the requested direction. OK means ready, ERR_BUSY means the
// time ran out, and FAILED means select failed or the socket has an exception. The socket stays
// open in each case.
Error NetSocketWinSock::poll(PollType p_type, int p_timeout) const {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	const SOCKET sock = SOCKET(_sock);
	fd_set read_set, write_set, error_set;
	FD_ZERO(&read_set);
	FD_ZERO(&write_set);
	FD_ZERO(&error_set);
	// The error set is always watched, because Windows reports a failed non-blocking connect there
	// and not in the write set.
	FD_SET(sock, &error_set);
	if (p_type == POLL_TYPE_IN || p_type == POLL_TYPE_IN_OUT) {
		FD_SET(sock, &read_set);
	}
	if (p_type == POLL_TYPE_OUT || p_type == POLL_TYPE_IN_OUT) {
		FD_SET(sock, &write_set);
	}
	timeval timeout;
	// Milliseconds are split into seconds and microseconds: 1500 gives 1 and 500000. Zero only
	// checks the current state, and a negative timeout passes a null pointer to select, which then
	// waits without limit.
	timeout.tv_sec = p_timeout / 1000;
	timeout.tv_usec = (p_timeout % 1000) * 1000;
	const int ret = select(1, &read_set, &write_set, &error_set, p_timeout < 0 ? nullptr : &timeout);
	if (ret == -1) {
		return FAILED;
	}
	if (ret == 0) {
		return ERR_BUSY;
	}
	if (FD_ISSET(sock, &error_set)) {
		classify_error();
		print_verbose("Exception when polling socket.");
		return FAILED;
	}
	return (FD_ISSET(sock, &read_set) || FD_ISSET(sock, &write_set)) ? OK : ERR_BUSY;
}

// OK with r_read 0 for a non-empty buffer on a TCP socket means the peer has closed its side. On
// failure r_read is negative, so check the returned error before using it as a count.
Error NetSocketWinSock::recv(uint8_t *p_buffer, int p_len, int &r_read) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	CHECK_FAIL_V(p_len < 0 || (!p_buffer && p_len > 0), ERR_INVALID_PARAMETER);
	r_read = ::recv(SOCKET(_sock), reinterpret_cast<char *>(p_buffer), p_len, 0);
	return r_read < 0 ? transfer_error() : OK;
}

Error NetSocketWinSock::recvfrom(uint8_t *p_buffer, int p_len, int &r_read, IPAddress &r_ip, uint16_t &r_port, bool p_peek) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	CHECK_FAIL_V(p_len < 0 || (!p_buffer && p_len > 0), ERR_INVALID_PARAMETER);
	sockaddr_storage from;
	memset(&from, 0, sizeof(from));
	int len = sizeof(from);
	// With MSG_PEEK the datagram stays queued and the next receive returns it again. len goes in
	// as the capacity of from and comes back as the size of the sender's address.
	r_read = ::recvfrom(SOCKET(_sock), reinterpret_cast<char *>(p_buffer), p_len, p_peek ? MSG_PEEK : 0, reinterpret_cast<sockaddr *>(&from), &len);
	if (r_read < 0) {
		return transfer_error();
	}
	if (!ip_from_storage(from, r_ip, r_port)) {
		FAIL_V(FAILED);
	}
	return OK;
}

// May send only part of the buffer on a non-blocking TCP socket. r_sent holds the count, and the
// caller sends the rest. ERR_BUSY means nothing was taken this time.
Error NetSocketWinSock::send(const uint8_t *p_buffer, int p_len, int &r_sent) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	CHECK_FAIL_V(p_len < 0 || (!p_buffer && p_len > 0), ERR_INVALID_PARAMETER);
	r_sent = ::send(SOCKET(_sock), reinterpret_cast<const char *>(p_buffer), p_len, 0);
	return r_sent < 0 ? transfer_error() : OK;
}

Error NetSocketWinSock::sendto(const uint8_t *p_buffer, int p_len, int &r_sent, const IPAddress &p_ip, uint16_t p_port) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	CHECK_FAIL_V(p_len < 0 || (!p_buffer && p_len > 0), ERR_INVALID_PARAMETER);
	sockaddr_storage addr;
	const int len = set_addr_storage(addr, p_ip, p_port, _ip_type);
	r_sent = ::sendto(SOCKET(_sock), reinterpret_cast<const char *>(p_buffer), p_len, 0, reinterpret_cast<sockaddr *>(&addr), len);
	return r_sent < 0 ? transfer_error() : OK;
}

// Returns a null reference when no connection could be taken, including when none is waiting on a
// non-blocking socket. The listening socket stays open either way.
Ref<NetSocket> NetSocketWinSock::accept(Endpoint &r_endpoint) {
	Ref<NetSocket> out;
	CHECK_FAIL_V(!is_open(), out);
	sockaddr_storage addr;
	memset(&addr, 0, sizeof(addr));
	int len = sizeof(addr);
	const SOCKET accepted = ::accept(SOCKET(_sock), reinterpret_cast<sockaddr *>(&addr), &len);
	if (accepted == INVALID_SOCKET) {
		classify_error();
		print_verbose("Error when accepting socket connection.");
		return out;
	}
	IPAddress ip;
	uint16_t port = 0;
	ip_from_storage(addr, ip, port);
	r_endpoint = Endpoint::inet(ip, port);
	Ref<NetSocketWinSock> ns;
	ns.instantiate();
	// The accepted socket never goes through open(), so its state is filled in directly and copied
	// from the listener. The handle comes first because set_blocking_enabled() needs an open
	// socket. From here on the new object owns the handle and closes it.
	ns->_sock = uintptr_t(accepted);
	ns->_ip_type = _ip_type;
	ns->_is_stream = _is_stream;
	ns->set_blocking_enabled(false);
	return ns;
}

// Returns -1 on failure, so 0 really means that nothing is waiting.
int NetSocketWinSock::get_available_bytes() const {
	CHECK_FAIL_V(!is_open(), -1);
	u_long length = 0;
	if (ioctlsocket(SOCKET(_sock), FIONREAD, &length) != 0) {
		classify_error();
		print_verbose("Error when checking available bytes on socket.");
		return -1;
	}
	return int(length);
}

// Mostly useful after binding to port 0, when the system has picked the port. getsockname fails on
// a socket that is neither bound nor connected. r_endpoint may be null, in which case only the
// success of the query is reported.
Error NetSocketWinSock::get_socket_address(Endpoint *r_endpoint) const {
	CHECK_FAIL_V(!is_open(), FAILED);
	sockaddr_storage addr;
	memset(&addr, 0, sizeof(addr));
	int len = sizeof(addr);
	if (getsockname(SOCKET(_sock), reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
		classify_error();
		print_verbose("Error when reading local socket address.");
		return FAILED;
	}
	if (r_endpoint) {
		IPAddress ip;
		uint16_t port = 0;
		ip_from_storage(addr, ip, port);
		*r_endpoint = Endpoint::inet(ip, port);
	}
	return OK;
}

Error NetSocketWinSock::set_broadcasting_enabled(bool p_enabled) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	// Broadcast does not exist on IPv6-only sockets.
	if (_ip_type == IP::TYPE_IPV6) {
		return ERR_UNAVAILABLE;
	}
	if (!set_int_option(_sock, SOL_SOCKET, SO_BROADCAST, p_enabled)) {
		WARN_MSG("Unable to change broadcast setting.");
		return FAILED;
	}
	return OK;
}

void NetSocketWinSock::set_blocking_enabled(bool p_enabled) {
	CHECK_FAIL(!is_open());
	// FIONBIO takes the opposite sense: 1 makes the socket non-blocking.
	u_long non_blocking = p_enabled ? 0 : 1;
	if (ioctlsocket(SOCKET(_sock), FIONBIO, &non_blocking) != 0) {
		WARN_MSG("Unable to change non-block mode.");
	}
}

void NetSocketWinSock::set_ipv6_only_enabled(bool p_enabled) {
	CHECK_FAIL(!is_open());
	// The option exists only on AF_INET6 sockets, so a socket that fell back to IPv4 is refused
	// here.
	CHECK_FAIL(_ip_type == IP::TYPE_IPV4);
	if (!set_int_option(_sock, IPPROTO_IPV6, IPV6_V6ONLY, p_enabled)) {
		WARN_MSG("Unable to change IPv4 address mapping over IPv6 option.");
	}
}

void NetSocketWinSock::set_tcp_no_delay_enabled(bool p_enabled) {
	CHECK_FAIL(!is_open());
	// TCP_NODELAY is a TCP option, so UDP sockets are refused before reaching WinSock.
	CHECK_FAIL(!_is_stream);
	if (!set_int_option(_sock, IPPROTO_TCP, TCP_NODELAY, p_enabled)) {
		WARN_MSG("Unable to set TCP no delay option.");
	}
}

void NetSocketWinSock::set_reuse_address_enabled(bool) {
	CHECK_FAIL(!is_open());
	// Windows lets another socket take a bound port with this option: it is left off.
}

// Joins or leaves a group on the interface named p_if_name. The name is looked up afresh on each
// call and turned into what the family needs: an IPv4 address of the interface for IPv4, its index
// for IPv6.
Error NetSocketWinSock::_change_multicast_group(const IPAddress &p_multi_address, const String &p_if_name, bool p_add) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	CHECK_FAIL_V(!_can_use_ip(p_multi_address, false), ERR_INVALID_PARAMETER);
	// A dual-stack socket follows the family of the group address, so an IPv4 group takes the IPv4
	// request. Other sockets use their own type.
	const IP::Type type = (_ip_type == IP::TYPE_ANY && p_multi_address.is_ipv4()) ? IP::TYPE_IPV4 : _ip_type;
	IPAddress if_ip;
	uint32_t if_index = 0;
	HashMap<String, IP::Interface_Info> interfaces;
	if (IP::get_singleton()) {
		IP::get_singleton()->get_local_interfaces(&interfaces);
	}
	for (const KeyValue<String, IP::Interface_Info> &entry : interfaces) {
		if (entry.value.name != p_if_name) {
			continue;
		}
		if_index = uint32_t(entry.value.index.to_int());
		for (const IPAddress &address : entry.value.addresses) {
			if (address.is_ipv4()) {
				if_ip = address;
				break;
			}
		}
		break;
	}
	int ret;
	if (type == IP::TYPE_IPV4) {
		// An unknown interface, or one without an IPv4 address, is refused here. The IPv6 branch
		// has no such check: index 0 leaves the choice of interface to the system.
		CHECK_FAIL_V(!if_ip.is_valid(), ERR_INVALID_PARAMETER);
		ip_mreq request = {};
		memcpy(&request.imr_multiaddr, p_multi_address.get_ipv4(), 4);
		memcpy(&request.imr_interface, if_ip.get_ipv4(), 4);
		ret = setsockopt(SOCKET(_sock), IPPROTO_IP, p_add ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, reinterpret_cast<const char *>(&request), sizeof(request));
	} else {
		ipv6_mreq request = {};
		memcpy(&request.ipv6mr_multiaddr, p_multi_address.get_ipv6(), 16);
		request.ipv6mr_interface = if_index;
		ret = setsockopt(SOCKET(_sock), IPPROTO_IPV6, p_add ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, reinterpret_cast<const char *>(&request), sizeof(request));
	}
	CHECK_FAIL_V(ret != 0, FAILED);
	return OK;
}

Error NetSocketWinSock::join_multicast_group(const IPAddress &p_multi_address, const String &p_if_name) {
	return _change_multicast_group(p_multi_address, p_if_name, true);
}

Error NetSocketWinSock::leave_multicast_group(const IPAddress &p_multi_address, const String &p_if_name) {
	return _change_multicast_group(p_multi_address, p_if_name, false);
}

void register_windows_sockets() {
	// Sockets come first because this starts WinSock, which getaddrinfo needs before IPWindows can
	// look up a name.
	NetSocketWinSock::make_default();
	IPWindows::make_default();
}
