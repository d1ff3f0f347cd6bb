// IP: the engine-wide singleton that turns host names into addresses and lists the network
// interfaces. A blocking lookup, a queue of 256 slots served by one worker thread, and a cache
// of successful lookups shared by both. The platform layer derives from it for the system calls.
#pragma once

#include "core/io/ip_address.h"
#include "core/object/object.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/variant/typed_array.h"

struct IPResolver;

class IP : public Object {
	ZCLASS(IP, Object);

	static IP *singleton;

	IPResolver *resolver = nullptr;

	Array _get_resolve_item_addresses(int p_id) const;
	PackedStringArray _get_local_addresses() const;
	TypedArray<Dictionary> _get_local_interfaces() const;
	static void _thread_function(void *p_self);

protected:
	static IP *(*_create)();
	static void _bind_methods();

public:
	// A fixed underlying type: callers may hand in any integer, which is then checked, not undefined.
	enum Type : int {
		TYPE_NONE = 0,
		TYPE_IPV4 = 1,
		TYPE_IPV6 = 2,
		TYPE_ANY = 3,
	};

	enum ResolverStatus {
		RESOLVER_STATUS_NONE,
		RESOLVER_STATUS_WAITING,
		RESOLVER_STATUS_DONE,
		RESOLVER_STATUS_ERROR,
	};

	enum {
		RESOLVER_MAX_QUERIES = 256,
		RESOLVER_INVALID_ID = -1,
	};

	struct Interface_Info {
		String name;
		String friendly;
		String index;
		List<IPAddress> addresses;
	};

	// Every address of every interface, each inserted at the front of the list.
	virtual void get_local_addresses(List<IPAddress> *r_addresses) const;
	// The system lookup: fills r_addresses with the addresses of p_hostname of the given family.
	virtual void lookup_hostname(List<IPAddress> &r_addresses, const String &p_hostname, Type p_type = TYPE_ANY) const = 0;
	virtual void get_local_interfaces(HashMap<String, Interface_Info> *r_interfaces) const = 0;

	// Blocking forms: from the cache, else looked up on the calling thread.
	IPAddress resolve_hostname(const String &p_hostname, Type p_type = TYPE_ANY);
	PackedStringArray resolve_hostname_addresses(const String &p_hostname, Type p_type = TYPE_ANY);
	// Queued form: a slot id (RESOLVER_INVALID_ID when all 256 are taken). Erase every id taken.
	int resolve_hostname_queue_item(const String &p_hostname, Type p_type = TYPE_ANY);
	ResolverStatus get_resolve_item_status(int p_id) const;
	IPAddress get_resolve_item_address(int p_id) const;
	List<IPAddress> get_resolve_item_address_list(int p_id) const;
	void erase_resolve_item(int p_id);
	// Empty name: the whole cache; else the four entries of that name.
	void clear_cache(const String &p_hostname = "");

	// Script forms: addresses as their text.
	String _resolve_hostname(const String &p_hostname, Type p_type) { return String(resolve_hostname(p_hostname, p_type)); }
	String _get_resolve_item_address(int p_id) const { return String(get_resolve_item_address(p_id)); }

	static IP *get_singleton() { return singleton; }
	// Creates the platform's resolver; null, with a report, when one exists or none is registered.
	static IP *create();

	IP();
	~IP() override;
};
