// IPWindows: getaddrinfo asked for one family or, for TYPE_ANY, either of those configured on the
// machine; each address once, in the system's order. GetAdaptersAddresses for the interfaces.
#include "drivers/windows/ip_windows.h"

#include "core/errors/error_macros.h"
#include "core/os/memory.h"
#include "core/string/print_string.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include "drivers/resolver_results.h"

// make_default stores this function in _create. It returns a new object from memnew on each call.
IP *IPWindows::_create_func() {
	return memnew(IPWindows);
}

void IPWindows::make_default() {
	_create = _create_func;
}

// Only the family hint differs between the types. TYPE_IPV4 and TYPE_IPV6 pin the query to one
// family, and anything else leaves the family open. resolve_hostname_into then runs the query and
// fills r_addresses.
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
	resolve_hostname_into(r_addresses, p_hostname, hints);
}

void IPWindows::get_local_interfaces(HashMap<String, Interface_Info> *r_interfaces) const {
	const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
	ULONG size = 1024;
	IP_ADAPTER_ADDRESSES *addresses = nullptr;
	// GetAdaptersAddresses writes the size it needs into size when the buffer is too small, so the
	// next pass allocates that much. The loop repeats because the adapter list can grow between
	// two calls. Each failed attempt frees its buffer first.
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
			// push_front reverses the system's order: unicast addresses A, B, C end up as C, B, A.
			info.addresses.push_front(ip_from_sockaddr(socket_address));
		}
		// An adapter without an IPv4 or IPv6 unicast address is left out of the map. The others
		// are keyed by adapter name, which _change_multicast_group compares with the name it is
		// given.
		if (!info.addresses.is_empty()) {
			r_interfaces->insert(info.name, info);
		}
	}
	// The adapter and address nodes all live inside this one block, so it is released only after
	// the walk.
	Memory::free_static(addresses);
}
