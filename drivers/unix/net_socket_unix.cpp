// POSIX sockets behind NetSocket. IPAddress keeps IPv4 addresses IPv4-mapped: an AF_INET socket
// takes their last four bytes, an AF_INET6 socket the sixteen as they are (dual stack).
#include "drivers/unix/net_socket_unix.h"

#include "core/errors/error_macros.h"
#include "core/string/print_string.h"
#include "drivers/unix/ip_unix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs TCP, UDP and local stream sockets that start out non-blocking. open stores the family,
// ip_type and is_stream, which later steer address checks, socket address layouts and receive
// flags. A server calls open, bind, listen and accept; a client calls open, then connect_to_host,
// where ERR_BUSY means the connection is still under way. Endpoints become system addresses in the
// fill functions and are turned back by the from_sockaddr ones. The outcome helpers read errno, so
// nothing that could change it may come between a failed system call and them.
socklen_t fill_sockaddr(sockaddr_storage &r_addr, const IPAddress &p_ip, uint16_t p_port, bool p_ipv6) {
	memset(&r_addr, 0, sizeof(r_addr));
	if (!p_ipv6) {
		sockaddr_in *a = reinterpret_cast<sockaddr_in *>(&r_addr);
		a->sin_family = AF_INET;
		a->sin_port = htons(p_port);
		if (p_ip.is_wildcard()) {
			a->sin_addr.s_addr = INADDR_ANY;
		} else {
			memcpy(&a->sin_addr.s_addr, p_ip.get_ipv4(), 4);
		}
		return sizeof(sockaddr_in);
	}
	sockaddr_in6 *a = reinterpret_cast<sockaddr_in6 *>(&r_addr);
	a->sin6_family = AF_INET6;
	a->sin6_port = htons(p_port);
	if (p_ip.is_wildcard()) {
		a->sin6_addr = in6addr_any;
	} else {
		memcpy(a->sin6_addr.s6_addr, p_ip.get_ipv6(), 16);
	}
	return sizeof(sockaddr_in6);
}

// False when the path does not fit in a socket address.
bool fill_local_sockaddr(sockaddr_un &r_addr, socklen_t &r_len, const CharString &p_path) {
	memset(&r_addr, 0, sizeof(r_addr));
	r_addr.sun_family = AF_UNIX;
	const size_t len = size_t(p_path.length());
	// The path needs room for its closing zero byte, so a length equal to the array size is
	// refused too. An empty path is refused because it names no file.
	if (len == 0 || len >= sizeof(r_addr.sun_path)) {
		return false;
	}
	memcpy(r_addr.sun_path, p_path.get_data(), len);
	// The length covers the bytes before sun_path, the path and its zero byte, which the memset
	// above already wrote. With sun_path at offset 2, "/tmp/a" gives 2 + 6 + 1 = 9.
	r_len = socklen_t(offsetof(sockaddr_un, sun_path) + len + 1);
	return true;
}

// For a family other than IPv4 or IPv6 the result is a default IPAddress and r_port keeps its old
// value, so callers set the port beforehand if they need a known one.
IPAddress ip_from_sockaddr(const sockaddr_storage &p_addr, uint16_t *r_port) {
	IPAddress ip;
	if (p_addr.ss_family == AF_INET) {
		const sockaddr_in *a = reinterpret_cast<const sockaddr_in *>(&p_addr);
		ip.set_ipv4(reinterpret_cast<const uint8_t *>(&a->sin_addr));
		if (r_port) {
			*r_port = ntohs(a->sin_port);
		}
	} else if (p_addr.ss_family == AF_INET6) {
		const sockaddr_in6 *a = reinterpret_cast<const sockaddr_in6 *>(&p_addr);
		ip.set_ipv6(a->sin6_addr.s6_addr);
		if (r_port) {
			*r_port = ntohs(a->sin6_port);
		}
	}
	return ip;
}

NetSocket::Endpoint endpoint_from_sockaddr(const sockaddr_storage &p_addr, socklen_t p_len) {
	if (p_addr.ss_family == AF_UNIX) {
		const sockaddr_un *a = reinterpret_cast<const sockaddr_un *>(&p_addr);
		// The system reports how many bytes of the address it filled in. An unnamed peer, such as
		// a client that never bound a path, reports only the family, so max is 0 and the path
		// comes out empty.
		const size_t max = p_len > offsetof(sockaddr_un, sun_path) ? size_t(p_len) - offsetof(sockaddr_un, sun_path) : 0;
		// One byte more than sun_path, all zero, so the copy is terminated even when the path
		// fills the whole array.
		char path[sizeof(a->sun_path) + 1] = {};
		memcpy(path, a->sun_path, strnlen(a->sun_path, MIN(max, sizeof(a->sun_path))));
		return NetSocket::Endpoint::local(CharString(path));
	}
	uint16_t port = 0;
	const IPAddress ip = ip_from_sockaddr(p_addr, &port);
	return NetSocket::Endpoint::inet(ip, port);
}

bool would_block() {
	// EINTR and EINPROGRESS count as busy too, so a call cut short by a signal is reported as one
	// to repeat, not as a failure.
	return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == EINPROGRESS;
}

// What a recv or recvfrom that returned p_received into p_len bytes gives the caller: the count
// read, or busy when the socket would block. A datagram longer than the buffer (MSG_TRUNC gives
// its whole length) did not fit: its tail is gone, which is an error, not a short read.
Error receive_outcome(ssize_t p_received, int p_len, bool p_stream, int &r_read) {
	r_read = 0;
	if (p_received < 0) {
		if (would_block()) {
			return ERR_BUSY;
		}
		return errno == ENOBUFS ? ERR_OUT_OF_MEMORY : FAILED;
	}
	// With a 1000-byte buffer, a 1500-byte datagram arrives here as 1500 and gives
	// ERR_OUT_OF_MEMORY with r_read 0. On a stream, a count of 0 passes as OK with r_read 0, which
	// is how the peer's orderly close shows up.
	if (!p_stream && p_received > p_len) {
		return ERR_OUT_OF_MEMORY;
	}
	r_read = int(p_received);
	return OK;
}

// What a send or sendto that returned p_sent gives the caller: the count sent, or busy when the
// socket would block.
Error send_outcome(ssize_t p_sent, int &r_sent) {
	r_sent = 0;
	if (p_sent < 0) {
		if (would_block()) {
			return ERR_BUSY;
		}
		return (errno == EMSGSIZE || errno == ENOBUFS) ? ERR_OUT_OF_MEMORY : FAILED;
	}
	// On a stream this can be less than the length asked for; the caller has to send the rest
	// itself.
	r_sent = int(p_sent);
	return OK;
}

} // namespace

NetSocket *NetSocketUnix::_create_func() {
	return memnew(NetSocketUnix);
}

// Calling this again is harmless, but a creator installed by another implementation is kept and
// reported as an error; cleanup has to clear the slot before a different one can go in.
void NetSocketUnix::make_default() {
	if (_create == _create_func) {
		return;
	}
	CHECK_FAIL(_create != nullptr);
	set_create_function(_create_func);
}

void NetSocketUnix::cleanup() {
	CHECK_FAIL(_create == nullptr);
	set_create_function(nullptr);
}

NetSocketUnix::~NetSocketUnix() {
	close();
}

// Decides whether an address suits this socket before fill_sockaddr lays it out. Binding also
// admits the wildcard, while a destination must be valid. A TYPE_IPV4 socket takes only IPv4
// addresses and a TYPE_IPV6 one refuses them; a TYPE_ANY socket takes both, since IPv4 travels in
// mapped form.
bool NetSocketUnix::_can_use_ip(const IPAddress &p_ip, bool p_for_bind) const {
	if (p_for_bind && !(p_ip.is_valid() || p_ip.is_wildcard())) {
		return false;
	}
	if (!p_for_bind && !p_ip.is_valid()) {
		return false;
	}
	// Check whether the address family fits the socket.
	if (p_ip.is_wildcard()) {
		return true;
	}
	if (ip_type == IP::TYPE_IPV4) {
		return p_ip.is_ipv4();
	}
	if (ip_type == IP::TYPE_IPV6) {
		return !p_ip.is_ipv4();
	}
	return true;
}

// r_ip_type is both input and output: TYPE_ANY comes back as TYPE_IPV4 when only the IPv4 socket
// could be made. For the UNIX family, p_type and r_ip_type are ignored and the socket is a stream.
Error NetSocketUnix::open(Family p_family, Type p_type, IP::Type &r_ip_type) {
	CHECK_FAIL_V(is_open(), ERR_ALREADY_IN_USE);
	if (p_family == UNIX) {
		sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
		CHECK_FAIL_V(sock < 0, FAILED);
		family = UNIX;
		ip_type = IP::TYPE_NONE;
		is_stream = true;
		return OK;
	}
	CHECK_FAIL_V(p_family != INET, ERR_UNAVAILABLE);
	CHECK_FAIL_V(r_ip_type < IP::TYPE_NONE || r_ip_type > IP::TYPE_ANY, ERR_INVALID_PARAMETER);
	CHECK_FAIL_V(p_type != TYPE_TCP && p_type != TYPE_UDP, ERR_INVALID_PARAMETER);

	const int kind = (p_type == TYPE_TCP ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
	const int protocol = p_type == TYPE_TCP ? IPPROTO_TCP : IPPROTO_UDP;
	const bool want_v4 = r_ip_type == IP::TYPE_IPV4;
	sock = ::socket(want_v4 ? AF_INET : AF_INET6, kind, protocol);
	if (sock < 0 && r_ip_type == IP::TYPE_ANY) {
		// No IPv6 on this machine: fall back to IPv4 and tell the caller.
		sock = ::socket(AF_INET, kind, protocol);
		if (sock >= 0) {
			r_ip_type = IP::TYPE_IPV4;
		}
	}
	CHECK_FAIL_V(sock < 0, FAILED);
	// These fields must be set before the option calls below, which check family and ip_type and
	// would refuse a socket that still has the closed state's values.
	family = INET;
	ip_type = r_ip_type;
	is_stream = p_type == TYPE_TCP;
	if (ip_type != IP::TYPE_IPV4) {
		// IPv6 sockets: dual stack for TYPE_ANY, IPv6 only otherwise.
		set_ipv6_only_enabled(ip_type != IP::TYPE_ANY);
	}
	if (p_type == TYPE_UDP && ip_type == IP::TYPE_IPV4) {
		set_broadcasting_enabled(false);
	}
	return OK;
}

// Can be called repeatedly, as the destructor does after an explicit close: the descriptor and
// bound_path are reset, so neither is released twice.
void NetSocketUnix::close() {
	if (sock >= 0) {
		::close(sock);
	}
	if (bound_path.length() > 0) {
		// A listener's socket file outlives the socket: remove it, if it is still the one made.
		struct stat st;
		// The device and inode must match those bind recorded, so a socket file that another
		// process has since put at the same path is left alone. lstat keeps a symbolic link there
		// from being followed.
		if (lstat(bound_path.get_data(), &st) == 0 && S_ISSOCK(st.st_mode) && uint64_t(st.st_dev) == bound_device && uint64_t(st.st_ino) == bound_inode) {
			unlink(bound_path.get_data());
		}
		bound_path = CharString();
	}
	sock = -1;
	family = FAMILY_NONE;
	ip_type = IP::TYPE_NONE;
	is_stream = false;
}

Error NetSocketUnix::bind(const Endpoint &p_endpoint) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	int ret;
	if (family == UNIX) {
		CHECK_FAIL_V(!p_endpoint.is_local(), ERR_INVALID_PARAMETER);
		sockaddr_un addr;
		socklen_t len = 0;
		CHECK_FAIL_V_MSG(!fill_local_sockaddr(addr, len, p_endpoint.path), ERR_INVALID_PARAMETER, "The socket path is empty or too long.");
		ret = ::bind(sock, reinterpret_cast<sockaddr *>(&addr), len);
		struct stat st;
		// Records which file the bind created, so that close can recognise it. If stat fails,
		// bound_path stays as it was and the new file is not removed later.
		if (ret == 0 && stat(p_endpoint.path.get_data(), &st) == 0) {
			bound_path = p_endpoint.path;
			bound_device = uint64_t(st.st_dev);
			bound_inode = uint64_t(st.st_ino);
		}
	} else {
		CHECK_FAIL_V(!p_endpoint.is_inet(), ERR_UNAVAILABLE);
		CHECK_FAIL_V(!_can_use_ip(p_endpoint.ip(), true), ERR_INVALID_PARAMETER);
		sockaddr_storage addr;
		const socklen_t len = fill_sockaddr(addr, p_endpoint.ip(), p_endpoint.port, ip_type != IP::TYPE_IPV4);
		ret = ::bind(sock, reinterpret_cast<sockaddr *>(&addr), len);
	}
	if (ret != 0) {
		// errno is printed before close, whose own system calls could overwrite it.
		print_verbose(vformat("Failed to bind socket. Error: %d.", errno));
		close();
		return ERR_UNAVAILABLE;
	}
	return OK;
}

Error NetSocketUnix::listen(int p_max_pending) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	if (::listen(sock, p_max_pending) != 0) {
		close();
		return FAILED;
	}
	return OK;
}

// Starts or continues a connection. On a non-blocking TCP socket the first call usually gives
// EINPROGRESS, hence ERR_BUSY; a later call gives ERR_BUSY again while it is pending and OK once
// connected. Other failures close the socket, so a new attempt must begin with open, but a refused
// endpoint leaves it open.
Error NetSocketUnix::connect_to_host(const Endpoint &p_endpoint) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	int ret;
	if (family == UNIX) {
		CHECK_FAIL_V(!p_endpoint.is_local(), ERR_INVALID_PARAMETER);
		sockaddr_un addr;
		socklen_t len = 0;
		CHECK_FAIL_V(!fill_local_sockaddr(addr, len, p_endpoint.path), ERR_INVALID_PARAMETER);
		ret = ::connect(sock, reinterpret_cast<sockaddr *>(&addr), len);
	} else {
		CHECK_FAIL_V(!p_endpoint.is_inet(), ERR_UNAVAILABLE);
		CHECK_FAIL_V(!_can_use_ip(p_endpoint.ip(), false), ERR_INVALID_PARAMETER);
		sockaddr_storage addr;
		const socklen_t len = fill_sockaddr(addr, p_endpoint.ip(), p_endpoint.port, ip_type != IP::TYPE_IPV4);
		ret = ::connect(sock, reinterpret_cast<sockaddr *>(&addr), len);
	}
	if (ret == 0) {
		return OK;
	}
	switch (errno) {
		case EISCONN:
			return OK;
		case EINPROGRESS:
		case EALREADY:
		case EINTR:
		case EAGAIN:
			return ERR_BUSY;
		default:
			print_verbose("Connection to remote host failed.");
			close();
			return FAILED;
	}
}

Error NetSocketUnix::poll(PollType p_type, int p_timeout) const {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	pollfd pfd = {};
	pfd.fd = sock;
	pfd.events = p_type == POLL_TYPE_IN ? POLLIN : (p_type == POLL_TYPE_OUT ? POLLOUT : (POLLIN | POLLOUT));
	int ret;
	do {
		// Any negative timeout becomes -1, which waits without limit; 0 checks and returns at
		// once. When the time runs out the result is ERR_BUSY.
		ret = ::poll(&pfd, 1, p_timeout < 0 ? -1 : p_timeout);
	} while (ret < 0 && errno == EINTR);
	if (ret < 0) {
		return FAILED;
	}
	if (ret == 0) {
		return ERR_BUSY;
	}
	if (pfd.revents & POLLNVAL) {
		return FAILED;
	}
	// Hang-up and errors count as ready: the next read or write reports them.
	return OK;
}

Error NetSocketUnix::recv(uint8_t *p_buffer, int p_len, int &r_read) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	// MSG_TRUNC makes a datagram receive return the full length, which receive_outcome needs to
	// notice one that did not fit. On a TCP stream the flag would discard data, so it is left out
	// there.
	const ssize_t n = ::recv(sock, p_buffer, size_t(p_len), is_stream ? 0 : MSG_TRUNC);
	return receive_outcome(n, p_len, is_stream, r_read);
}

Error NetSocketUnix::recvfrom(uint8_t *p_buffer, int p_len, int &r_read, IPAddress &r_ip, uint16_t &r_port, bool p_peek) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	sockaddr_storage from;
	socklen_t len = sizeof(from);
	// A connected stream may leave the sender address unfilled; zeroed, its family matches neither
	// IP version, so r_ip becomes a default address instead of stack leftovers.
	memset(&from, 0, sizeof(from));
	// With p_peek the data stays queued and the next receive sees it again.
	const int flags = (p_peek ? MSG_PEEK : 0) | (is_stream ? 0 : MSG_TRUNC);
	const ssize_t n = ::recvfrom(sock, p_buffer, size_t(p_len), flags, reinterpret_cast<sockaddr *>(&from), &len);
	if (n >= 0) {
		r_ip = ip_from_sockaddr(from, &r_port);
	}
	return receive_outcome(n, p_len, is_stream, r_read);
}

Error NetSocketUnix::send(const uint8_t *p_buffer, int p_len, int &r_sent) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	// MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, reported as FAILED;
	// otherwise SIGPIPE could end the program.
	const ssize_t n = ::send(sock, p_buffer, size_t(p_len), MSG_NOSIGNAL);
	return send_outcome(n, r_sent);
}

Error NetSocketUnix::sendto(const uint8_t *p_buffer, int p_len, int &r_sent, const IPAddress &p_ip, uint16_t p_port) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	CHECK_FAIL_V(family != INET, ERR_UNAVAILABLE);
	CHECK_FAIL_V(!_can_use_ip(p_ip, false), ERR_INVALID_PARAMETER);
	sockaddr_storage addr;
	const socklen_t len = fill_sockaddr(addr, p_ip, p_port, ip_type != IP::TYPE_IPV4);
	const ssize_t n = ::sendto(sock, p_buffer, size_t(p_len), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&addr), len);
	return send_outcome(n, r_sent);
}

Ref<NetSocket> NetSocketUnix::accept(Endpoint &r_endpoint) {
	CHECK_FAIL_V(!is_open(), Ref<NetSocket>());
	sockaddr_storage addr;
	socklen_t len = sizeof(addr);
	memset(&addr, 0, sizeof(addr));
	// An accepted socket does not take over the listener's non-blocking mode on Linux, so both
	// flags are asked for again. A null Ref covers real errors as well as no connection waiting,
	// and r_endpoint is then unchanged.
	const int fd = ::accept4(sock, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
	if (fd < 0) {
		return Ref<NetSocket>();
	}
	r_endpoint = endpoint_from_sockaddr(addr, len);
	Ref<NetSocketUnix> ns;
	ns.instantiate();
	// The new object owns the descriptor and closes it. Its bound_path stays unset, so closing a
	// connection never removes the listener's socket file.
	ns->sock = fd;
	ns->family = family;
	ns->ip_type = ip_type;
	ns->is_stream = true;
	return ns;
}

int NetSocketUnix::get_available_bytes() const {
	CHECK_FAIL_V(!is_open(), -1);
	int len = 0;
	if (ioctl(sock, FIONREAD, &len) != 0) {
		return -1;
	}
	return len;
}

// Useful after binding to port 0, when the system picks the port: the endpoint returned carries
// the real one. r_endpoint may be null, which only tests that the address can be read.
Error NetSocketUnix::get_socket_address(Endpoint *r_endpoint) const {
	CHECK_FAIL_V(!is_open(), FAILED);
	sockaddr_storage addr;
	socklen_t len = sizeof(addr);
	memset(&addr, 0, sizeof(addr));
	if (getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
		print_verbose("Error when reading local socket address.");
		return FAILED;
	}
	if (r_endpoint) {
		*r_endpoint = endpoint_from_sockaddr(addr, len);
	}
	return OK;
}

// Sets an on/off option as an int of 1 or 0. Callers check that the socket is open and that the
// option fits its family; a refusal by the system prints p_what as a warning and returns FAILED.
Error NetSocketUnix::_set_addr_option(int p_level, int p_option, bool p_enabled, const char *p_what) {
	const int value = p_enabled ? 1 : 0;
	if (setsockopt(sock, p_level, p_option, &value, sizeof(value)) != 0) {
		WARN_MSG(p_what);
		return FAILED;
	}
	return OK;
}

Error NetSocketUnix::set_broadcasting_enabled(bool p_enabled) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	// Broadcast exists for IPv4 only.
	if (family != INET || ip_type != IP::TYPE_IPV4) {
		return ERR_UNAVAILABLE;
	}
	return _set_addr_option(SOL_SOCKET, SO_BROADCAST, p_enabled, "Unable to change broadcast setting.");
}

void NetSocketUnix::set_blocking_enabled(bool p_enabled) {
	CHECK_FAIL(!is_open());
	const int flags = fcntl(sock, F_GETFL, 0);
	// The current flags are read first and only O_NONBLOCK is changed, so other status flags
	// survive.
	if (flags < 0 || fcntl(sock, F_SETFL, p_enabled ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) != 0) {
		WARN_MSG("Unable to change non-block mode.");
	}
}

void NetSocketUnix::set_ipv6_only_enabled(bool p_enabled) {
	CHECK_FAIL(!is_open());
	// IPv4 sockets have no such option.
	CHECK_FAIL(family != INET || ip_type == IP::TYPE_IPV4);
	_set_addr_option(IPPROTO_IPV6, IPV6_V6ONLY, p_enabled, "Unable to change IPv4 address mapping over IPv6 option.");
}

void NetSocketUnix::set_tcp_no_delay_enabled(bool p_enabled) {
	CHECK_FAIL(!is_open());
	// Local sockets are streams as well, so is_stream alone would let them through to a TCP
	// option.
	CHECK_FAIL(family != INET || !is_stream);
	_set_addr_option(IPPROTO_TCP, TCP_NODELAY, p_enabled, "Unable to set TCP no delay option.");
}

void NetSocketUnix::set_reuse_address_enabled(bool p_enabled) {
	CHECK_FAIL(!is_open());
	_set_addr_option(SOL_SOCKET, SO_REUSEADDR, p_enabled, "Unable to set socket REUSEADDR option.");
}

Error NetSocketUnix::_change_multicast_group(const IPAddress &p_multi_address, const String &p_if_name, bool p_add) {
	CHECK_FAIL_V(!is_open(), ERR_UNCONFIGURED);
	CHECK_FAIL_V(family != INET || is_stream, ERR_UNAVAILABLE);
	CHECK_FAIL_V(!_can_use_ip(p_multi_address, false), ERR_INVALID_PARAMETER);
	// Index 0 leaves the choice of interface to the system; this is what an empty p_if_name gives.
	// An unknown name also yields 0 from if_nametoindex, so it is refused here instead of silently
	// meaning the default.
	unsigned int if_index = 0;
	if (!p_if_name.is_empty()) {
		if_index = if_nametoindex(p_if_name.utf8().get_data());
		CHECK_FAIL_V_MSG(if_index == 0, ERR_INVALID_PARAMETER, "Unknown network interface: " + p_if_name + ".");
	}
	int ret;
	// The group address, not the socket's ip_type, picks the request: an IPv4 group on a TYPE_ANY
	// socket goes through the IPPROTO_IP option.
	if (p_multi_address.is_ipv4()) {
		ip_mreqn req = {};
		memcpy(&req.imr_multiaddr.s_addr, p_multi_address.get_ipv4(), 4);
		req.imr_ifindex = int(if_index);
		ret = setsockopt(sock, IPPROTO_IP, p_add ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &req, sizeof(req));
	} else {
		ipv6_mreq req = {};
		memcpy(req.ipv6mr_multiaddr.s6_addr, p_multi_address.get_ipv6(), 16);
		req.ipv6mr_interface = if_index;
		ret = setsockopt(sock, IPPROTO_IPV6, p_add ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &req, sizeof(req));
	}
	return ret == 0 ? OK : FAILED;
}

Error NetSocketUnix::join_multicast_group(const IPAddress &p_multi_address, const String &p_if_name) {
	return _change_multicast_group(p_multi_address, p_if_name, true);
}

Error NetSocketUnix::leave_multicast_group(const IPAddress &p_multi_address, const String &p_if_name) {
	return _change_multicast_group(p_multi_address, p_if_name, false);
}

// Installs both creators. The socket one keeps an already installed foreign creator, whereas the
// IP one replaces whatever was set.
void register_unix_sockets() {
	NetSocketUnix::make_default();
	IPUnix::make_default();
}
