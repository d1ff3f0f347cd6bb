// IP: the engine-wide host-name resolver. The platform layer derives from it to supply the
// system lookup; resolve_hostname is the blocking form that callers which can wait use.
// (The queued lookups, the cache and interface listing join with the networking layer.)
#pragma once

#include "core/io/ip_address.h"
#include "core/object/object.h"
#include "core/templates/list.h"

class IP : public Object {
	ZCLASS(IP, Object);

	static IP *singleton;

protected:
	static IP *(*_create)();

public:
	enum Type {
		TYPE_NONE = 0,
		TYPE_IPV4 = 1,
		TYPE_IPV6 = 2,
		TYPE_ANY = 3,
	};

	// Fills r_addresses with the addresses of p_hostname of the given family.
	virtual void lookup_hostname(List<IPAddress> &r_addresses, const String &p_hostname, Type p_type = TYPE_ANY) const = 0;

	// The first address of the name (an address literal is taken as it is); invalid when none.
	IPAddress resolve_hostname(const String &p_hostname, Type p_type = TYPE_ANY);

	static IP *get_singleton() { return singleton; }
	// Creates the platform's resolver (null when none is registered); the caller frees it.
	static IP *create();

	IP();
	~IP() override;
};
