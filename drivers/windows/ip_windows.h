// IPWindows: the system side of the IP singleton on Windows: host-name lookup through
// getaddrinfo and the interface list through GetAdaptersAddresses. No state of its own.
#pragma once

#include "core/io/ip.h"

class IPWindows : public IP {
	ZCLASS(IPWindows, IP);

	static IP *_create_func();

public:
	void lookup_hostname(List<IPAddress> &r_addresses, const String &p_hostname, Type p_type = TYPE_ANY) const override;
	void get_local_interfaces(HashMap<String, Interface_Info> *r_interfaces) const override;

	static void make_default();
};
