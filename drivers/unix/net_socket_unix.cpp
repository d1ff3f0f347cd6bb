// POSIX sockets behind NetSocket, and getaddrinfo behind IP. Addresses are kept IPv4-mapped in
// IPAddress; IPv4 addresses get AF_INET sockets, everything else AF_INET6.
#include "drivers/unix/net_socket_unix.h"

#include "core/errors/error_macros.h"
#include "core/string/ustring.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

socklen_t fill_sockaddr(sockaddr_storage &r_addr, const IPAddress &p_ip, uint16_t p_port, bool p_ipv6) {
	memset(&r_addr, 0, sizeof(r_addr));
	if (!p_ipv6) {
		sockaddr_in *a = reinterpret_cast<sockaddr_in *>(&r_addr);
		a->sin_family = AF_INET;
		a->sin_port = htons(p_port);
		memcpy(&a->sin_addr.s_addr, p_ip.get_ipv6() + 12, 4);
		return sizeof(sockaddr_in);
	}
	sockaddr_in6 *a = reinterpret_cast<sockaddr_in6 *>(&r_addr);
	a->sin6_family = AF_INET6;
	a->sin6_port = htons(p_port);
	memcpy(a->sin6_addr.s6_addr, p_ip.get_ipv6(), 16);
	return sizeof(sockaddr_in6);
}

IPAddress from_sockaddr(const sockaddr *p_addr) {
	IPAddress ip;
	if (p_addr->sa_family == AF_INET) {
		ip.set_ipv4(reinterpret_cast<const uint8_t *>(&reinterpret_cast<const sockaddr_in *>(p_addr)->sin_addr));
	} else if (p_addr->sa_family == AF_INET6) {
		ip.set_ipv6(reinterpret_cast<const sockaddr_in6 *>(p_addr)->sin6_addr.s6_addr);
	}
	return ip;
}

} // namespace

NetSocket *NetSocketUnix::_create_func() {
	return memnew(NetSocketUnix);
}

void NetSocketUnix::make_default() {
	_create = _create_func;
}

NetSocketUnix::~NetSocketUnix() {
	close();
}

Error NetSocketUnix::open(Type p_type, const IPAddress &p_for_address) {
	CHECK_FAIL_V(is_open(), ERR_ALREADY_IN_USE);
	CHECK_FAIL_V(p_type != TYPE_TCP && p_type != TYPE_UDP, ERR_INVALID_PARAMETER);
	ipv6 = !(p_for_address.is_valid() && p_for_address.is_ipv4());
	sock = ::socket(ipv6 ? AF_INET6 : AF_INET, p_type == TYPE_TCP ? SOCK_STREAM : SOCK_DGRAM, p_type == TYPE_TCP ? IPPROTO_TCP : IPPROTO_UDP);
	CHECK_FAIL_V(sock < 0, FAILED);
	// Writes to a closed connection report an error instead of raising SIGPIPE.
	return OK;
}

void NetSocketUnix::close() {
	if (sock >= 0) {
		::close(sock);
	}
	sock = -1;
}

Error NetSocketUnix::connect_to_host(const IPAddress &p_addr, uint16_t p_port) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	sockaddr_storage addr;
	const socklen_t len = fill_sockaddr(addr, p_addr, p_port, ipv6);
	if (::connect(sock, reinterpret_cast<sockaddr *>(&addr), len) == 0) {
		return OK;
	}
	switch (errno) {
		case EISCONN:
			return OK;
		case EINPROGRESS:
		case EALREADY:
		case EINTR:
			return ERR_BUSY;
		default:
			return FAILED;
	}
}

Error NetSocketUnix::poll(PollType p_type, int p_timeout) const {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	pollfd pfd = {};
	pfd.fd = sock;
	pfd.events = p_type == POLL_TYPE_IN ? POLLIN : (p_type == POLL_TYPE_OUT ? POLLOUT : (POLLIN | POLLOUT));
	const int ret = ::poll(&pfd, 1, p_timeout);
	if (ret < 0) {
		return FAILED;
	}
	if (ret == 0) {
		return ERR_BUSY;
	}
	// Hang-up and errors count as ready: the next read or write reports them.
	return OK;
}

Error NetSocketUnix::recv(uint8_t *p_buffer, int p_len, int &r_read) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	const ssize_t n = ::recv(sock, p_buffer, size_t(p_len), 0);
	if (n < 0) {
		r_read = 0;
		return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? ERR_BUSY : FAILED;
	}
	r_read = int(n);
	return OK;
}

Error NetSocketUnix::send(const uint8_t *p_buffer, int p_len, int &r_sent) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	const ssize_t n = ::send(sock, p_buffer, size_t(p_len), MSG_NOSIGNAL);
	if (n < 0) {
		r_sent = 0;
		return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? ERR_BUSY : FAILED;
	}
	r_sent = int(n);
	return OK;
}

int NetSocketUnix::get_available_bytes() const {
	CHECK_FAIL_V(!is_open(), -1);
	int len = 0;
	if (ioctl(sock, FIONREAD, &len) != 0) {
		return -1;
	}
	return len;
}

void NetSocketUnix::set_blocking_enabled(bool p_enabled) {
	CHECK_FAIL(!is_open());
	const int flags = fcntl(sock, F_GETFL, 0);
	fcntl(sock, F_SETFL, p_enabled ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

void NetSocketUnix::set_tcp_no_delay_enabled(bool p_enabled) {
	CHECK_FAIL(!is_open());
	const int value = p_enabled ? 1 : 0;
	setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value));
}

Error NetSocketUnix::get_socket_address(IPAddress *r_ip, uint16_t *r_port) const {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	sockaddr_storage addr;
	socklen_t len = sizeof(addr);
	CHECK_FAIL_V(getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len) != 0, FAILED);
	if (r_ip) {
		*r_ip = from_sockaddr(reinterpret_cast<sockaddr *>(&addr));
	}
	if (r_port) {
		*r_port = ntohs(addr.ss_family == AF_INET ? reinterpret_cast<sockaddr_in *>(&addr)->sin_port : reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port);
	}
	return OK;
}

// ---- IPUnix

IP *IPUnix::_create_func() {
	return memnew(IPUnix);
}

void IPUnix::make_default() {
	_create = _create_func;
}

void IPUnix::lookup_hostname(List<IPAddress> &r_addresses, const String &p_hostname, Type p_type) const {
	addrinfo hints = {};
	hints.ai_family = p_type == TYPE_IPV4 ? AF_INET : (p_type == TYPE_IPV6 ? AF_INET6 : AF_UNSPEC);
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = AI_ADDRCONFIG;
	addrinfo *result = nullptr;
	const CharString host = p_hostname.utf8();
	if (getaddrinfo(host.get_data(), nullptr, &hints, &result) != 0 || !result) {
		return;
	}
	for (addrinfo *it = result; it; it = it->ai_next) {
		const IPAddress ip = from_sockaddr(it->ai_addr);
		if (ip.is_valid()) {
			r_addresses.push_back(ip);
		}
	}
	freeaddrinfo(result);
}

void register_unix_sockets() {
	NetSocketUnix::make_default();
	IPUnix::make_default();
}
