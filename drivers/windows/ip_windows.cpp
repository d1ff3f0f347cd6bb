// IPWindows: getaddrinfo asked for one family or, for TYPE_ANY, either of those configured on the
// machine; each address once, in the system's order. GetAdaptersAddresses for the interfaces.
#include "drivers/windows/ip_windows.h"

#include "core/errors/error_macros.h"
#include "core/os/memory.h"
#include "core/string/print_string.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

namespace {

IPAddress ip_from_sockaddr(const sockaddr *p_addr) {
	IPAddress ip;
	if (p_addr->sa_family == AF_INET) {
		ip.set_ipv4(reinterpret_cast<const uint8_t *>(&reinterpret_cast<const sockaddr_in *>(p_addr)->sin_addr));
	} else if (p_addr->sa_family == AF_INET6) {
		ip.set_ipv6(reinterpret_cast<const uint8_t *>(&reinterpret_cast<const sockaddr_in6 *>(p_addr)->sin6_addr));
	}
	return ip;
}

} // namespace

IP *IPWindows::_create_func() {
	return memnew(IPWindows);
}

void IPWindows::make_default() {
	_create = _create_func;
}

void IPWindows::lookup_hostname(List<IPAddress> &r_addresses, const String &p_hostname, Type p_type) const {
	addrinfo hints = {};
	if (p_type == TYPE_IPV4) {
		hints.ai_family = AF_INET;
	} else if (p_type == TYPE_IPV6) {
		hints.ai_family = AF_INET6;
	} else {
		hints.ai_family = AF_UNSPEC;
		hints.ai_flags = AI_ADDRCONFIG;
	}
	addrinfo *result = nullptr;
	const CharString host = p_hostname.utf8();
	if (getaddrinfo(host.get_data(), nullptr, &hints, &result) != 0) {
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

void IPWindows::get_local_interfaces(HashMap<String, Interface_Info> *r_interfaces) const {
	const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
	ULONG size = 1024;
	IP_ADAPTER_ADDRESSES *addresses = nullptr;
	while (true) {
		addresses = static_cast<IP_ADAPTER_ADDRESSES *>(Memory::alloc_static(size));
		const ULONG result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, addresses, &size);
		if (result == NO_ERROR) {
			break;
		}
		Memory::free_static(addresses);
		if (result != ERROR_BUFFER_OVERFLOW) {
			FAIL_MSG("Call to GetAdaptersAddresses failed with error " + itos(int64_t(result)) + ".");
		}
	}
	for (IP_ADAPTER_ADDRESSES *adapter = addresses; adapter; adapter = adapter->Next) {
		Interface_Info info;
		info.name = adapter->AdapterName ? String(adapter->AdapterName) : String();
		info.friendly = adapter->FriendlyName ? String::parse_utf16(reinterpret_cast<const char16_t *>(adapter->FriendlyName)) : String();
		info.index = String::num_uint64(adapter->IfIndex);
		for (IP_ADAPTER_UNICAST_ADDRESS *address = adapter->FirstUnicastAddress; address; address = address->Next) {
			const sockaddr *socket_address = address->Address.lpSockaddr;
			if (!socket_address || (socket_address->sa_family != AF_INET && socket_address->sa_family != AF_INET6)) {
				continue;
			}
			info.addresses.push_front(ip_from_sockaddr(socket_address));
		}
		if (!info.addresses.is_empty()) {
			r_interfaces->insert(info.name, info);
		}
	}
	Memory::free_static(addresses);
}
