// IP: the blocking resolution path over the platform's lookup.
#include "core/io/ip.h"

#include "core/string/ustring.h"

IP *IP::singleton = nullptr;
IP *(*IP::_create)() = nullptr;

IPAddress IP::resolve_hostname(const String &p_hostname, Type p_type) {
	if (IPAddress::is_valid_text(p_hostname)) {
		return IPAddress(p_hostname);
	}
	List<IPAddress> addresses;
	lookup_hostname(addresses, p_hostname, p_type);
	for (const IPAddress &address : addresses) {
		if (address.is_valid()) {
			return address;
		}
	}
	return IPAddress();
}

IP *IP::create() {
	return _create ? _create() : nullptr;
}

IP::IP() {
	singleton = this;
}

IP::~IP() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
