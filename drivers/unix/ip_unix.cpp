// IPUnix: getaddrinfo asked for one family or, for TYPE_ANY, either of those configured on the
// machine; each address once, in the system's order. getifaddrs for the interfaces.
#include "drivers/unix/ip_unix.h"

#include "core/string/print_string.h"
#include "drivers/resolver_results.h"

#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>

// Resolves host names through getaddrinfo hints and gathers the machine's IPv4 and IPv6 interface
// addresses by name; make_default installs the creator through which IPUnix objects are made.
IP *IPUnix::_create_func() {
	return memnew(IPUnix);
}

void IPUnix::make_default() {
	_create = _create_func;
}

void IPUnix::lookup_hostname(List<IPAddress> &r_addresses, const String &p_hostname, Type p_type) const {
	addrinfo hints = {};
	hints.ai_family = p_type == TYPE_IPV4 ? AF_INET : (p_type == TYPE_IPV6 ? AF_INET6 : AF_UNSPEC);
	if (p_type == TYPE_ANY) {
		hints.ai_flags = AI_ADDRCONFIG;
	}
	// Without a socket type, getaddrinfo may return the same address once per type, such as
	// stream, datagram and raw.
	hints.ai_socktype = SOCK_STREAM;
	resolve_hostname_into(r_addresses, p_hostname, hints);
}

void IPUnix::get_local_interfaces(HashMap<String, Interface_Info> *r_interfaces) const {
	ifaddrs *list = nullptr;
	if (getifaddrs(&list) != 0) {
		ERROR_MSG("Unable to read the network interfaces.");
		return;
	}
	for (ifaddrs *it = list; it; it = it->ifa_next) {
		if (!it->ifa_addr || (it->ifa_addr->sa_family != AF_INET && it->ifa_addr->sa_family != AF_INET6)) {
			continue;
		}
		const String name = String::parse_utf8(it->ifa_name);
		// getifaddrs gives one entry per address, so a name can come back: eth0 with one IPv4 and
		// one IPv6 address makes two passes but one Interface_Info holding both.
		Interface_Info *info = r_interfaces->getptr(name);
		if (!info) {
			Interface_Info fresh;
			fresh.name = name;
			fresh.friendly = name;
			fresh.index = itos(if_nametoindex(it->ifa_name));
			r_interfaces->insert(name, fresh);
			info = r_interfaces->getptr(name);
		}
		info->addresses.push_back(ip_from_sockaddr(it->ifa_addr));
	}
	freeifaddrs(list);
}
