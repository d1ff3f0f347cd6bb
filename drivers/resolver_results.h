// The resolver steps the platform IP singletons share: a socket address as an IPAddress, and a
// getaddrinfo lookup whose results are added once each, in the system's order. Each platform
// builds its own hints; the socket headers are the platform's own (Winsock on Windows).
#pragma once

#include "core/io/ip_address.h"
#include "core/string/print_string.h"
#include "core/string/ustring.h"
#include "core/templates/list.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

// An IPv4 or IPv6 socket address as an IPAddress; any other family gives an invalid one.
inline IPAddress ip_from_sockaddr(const sockaddr *p_addr) {
	IPAddress ip;
	if (p_addr->sa_family == AF_INET) {
		ip.set_ipv4(reinterpret_cast<const uint8_t *>(&reinterpret_cast<const sockaddr_in *>(p_addr)->sin_addr));
	} else if (p_addr->sa_family == AF_INET6) {
		ip.set_ipv6(reinterpret_cast<const uint8_t *>(&reinterpret_cast<const sockaddr_in6 *>(p_addr)->sin6_addr));
	}
	return ip;
}

// Resolves p_hostname with p_hints and appends each valid address not yet in r_addresses.
inline void resolve_hostname_into(List<IPAddress> &r_addresses, const String &p_hostname, const addrinfo &p_hints) {
	addrinfo *result = nullptr;
	const CharString host = p_hostname.utf8();
	if (getaddrinfo(host.get_data(), nullptr, &p_hints, &result) != 0) {
		print_verbose("getaddrinfo failed! Cannot resolve hostname.");
		return;
	}
	if (!result || !result->ai_addr) {
		print_verbose("Invalid response from getaddrinfo.");
		if (result) {
			freeaddrinfo(result);
		}
		return;
	}
	for (addrinfo *it = result; it; it = it->ai_next) {
		if (!it->ai_addr) {
			continue;
		}
		const IPAddress ip = ip_from_sockaddr(it->ai_addr);
		if (ip.is_valid() && !r_addresses.find(ip)) {
			r_addresses.push_back(ip);
		}
	}
	freeaddrinfo(result);
}
