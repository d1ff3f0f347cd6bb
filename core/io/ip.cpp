// IP: the resolver queue, its worker thread and the cache. One recursive mutex guards slots and
// cache; it is never held across a system lookup except when no worker runs. Each slot carries
// a generation count, so a slot erased and reused while the worker resolves its old name never
// receives that old result.
#include "core/io/ip.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "core/os/mutex.h"
#include "core/os/semaphore.h"
#include "core/os/thread.h"
#include "core/variant/dictionary.h"

#include <atomic>

// Resolves host names either directly on the calling thread or through numbered slots that a
// worker thread serves. A queued request takes a free slot, marks it WAITING and wakes the worker,
// which copies the request out under the mutex, looks it up unlocked and stores the answer as DONE
// or ERROR. The caller polls the status, reads the addresses and then erases the slot, which makes
// its id available again. Both routes share one cache, keyed by address family and name, that
// holds only lookups with at least one address. The constructor starts the worker and the
// destructor joins it before the shared state is freed.
struct IPResolver {
	struct Slot {
		std::atomic<int32_t> status{ IP::RESOLVER_STATUS_NONE };
		uint32_t generation = 0; // Raised each time the slot is taken (under the mutex).
		List<IPAddress> addresses;
		String hostname;
		IP::Type type = IP::TYPE_NONE;

		IP::ResolverStatus get_status() const { return IP::ResolverStatus(status.load(std::memory_order_acquire)); }
		void set_status(IP::ResolverStatus p_status) { status.store(p_status, std::memory_order_release); }
	};

	Slot slots[IP::RESOLVER_MAX_QUERIES];
	Mutex mutex;
	Semaphore wake;
	Thread thread;
	std::atomic<bool> stop_requested{ false };
	std::atomic<bool> thread_running{ false };
	HashMap<String, List<IPAddress>> cache;

	static String key(const String &p_hostname, IP::Type p_type) {
		return itos(p_type) + p_hostname;
	}

	// Serves every waiting slot once.
	void resolve_queue(const IP *p_ip) {
		for (int i = 0; i < IP::RESOLVER_MAX_QUERIES; i++) {
			Slot &slot = slots[i];
			if (slot.get_status() != IP::RESOLVER_STATUS_WAITING) {
				continue;
			}
			String hostname;
			IP::Type type;
			uint32_t generation;
			{
				MutexLock lock(mutex);
				hostname = slot.hostname;
				type = slot.type;
				generation = slot.generation;
			}
			List<IPAddress> result;
			p_ip->lookup_hostname(result, hostname, type);

			MutexLock lock(mutex);
			if (slot.get_status() != IP::RESOLVER_STATUS_WAITING || slot.generation != generation) {
				continue; // Erased (and maybe taken again) meanwhile: the result is not for it.
			}
			if (!result.is_empty()) {
				cache[key(hostname, type)] = result;
			}
			slot.addresses = result;
			slot.set_status(result.is_empty() ? IP::RESOLVER_STATUS_ERROR : IP::RESOLVER_STATUS_DONE);
		}
	}
};

IP *IP::singleton = nullptr;
IP *(*IP::_create)() = nullptr;

void IP::_thread_function(void *p_self) {
	// The worker sleeps until a post, and one pass serves all waiting slots, so several posts may
	// lead to passes that find nothing to do. The stop flag is tested only between passes, which
	// means one more pass runs after the final post.
	IP *ip = static_cast<IP *>(p_self);
	IPResolver *r = ip->resolver;
	while (!r->stop_requested.load()) {
		r->wake.wait();
		r->resolve_queue(ip);
	}
}

PackedStringArray IP::resolve_hostname_addresses(const String &p_hostname, Type p_type) {
	// The family number goes in front of the name, so "localhost" with TYPE_ANY is stored as
	// "3localhost" and does not mix with its IPv4-only entry "1localhost".
	const String key = IPResolver::key(p_hostname, p_type);
	List<IPAddress> addresses;
	bool cached = false;
	{
		MutexLock lock(resolver->mutex);
		const List<IPAddress> *entry = resolver->cache.getptr(key);
		if (entry) {
			// Copied while locked, because the pointer into the cache may not be used once another
			// thread can change it.
			addresses = *entry;
			cached = true;
		}
	}
	if (!cached) {
		// Runs without the mutex, so a slow lookup does not hold up other threads. Two threads
		// asking for the same name may both look it up, and the later one overwrites the entry.
		lookup_hostname(addresses, p_hostname, p_type);
		// An empty result is not cached, so the next call for a failed name asks the system again.
		if (!addresses.is_empty()) {
			MutexLock lock(resolver->mutex);
			resolver->cache[key] = addresses;
		}
	}
	PackedStringArray result;
	for (const IPAddress &address : addresses) {
		result.push_back(String(address));
	}
	return result;
}

IPAddress IP::resolve_hostname(const String &p_hostname, Type p_type) {
	const PackedStringArray addresses = resolve_hostname_addresses(p_hostname, p_type);
	if (addresses.is_empty()) {
		return IPAddress();
	}
	// Takes the first address and parses it back from its text form. Later addresses are ignored.
	return IPAddress(addresses[0]);
}

int IP::resolve_hostname_queue_item(const String &p_hostname, Type p_type) {
	// Held to the end, so the worker cannot copy a half-written request: it must take this mutex
	// before reading the name and type.
	MutexLock lock(resolver->mutex);
	int id = RESOLVER_INVALID_ID;
	for (int i = 0; i < RESOLVER_MAX_QUERIES; i++) {
		// Takes the lowest free slot, so an id comes back into use soon after it is erased and
		// must not be used beyond that.
		if (resolver->slots[i].get_status() == RESOLVER_STATUS_NONE) {
			id = i;
			break;
		}
	}
	if (id == RESOLVER_INVALID_ID) {
		WARN_MSG("Out of resolver queries");
		return RESOLVER_INVALID_ID;
	}
	IPResolver::Slot &slot = resolver->slots[id];
	slot.hostname = p_hostname;
	slot.type = p_type;
	// Lets the worker notice reuse. If it began with generation 5 and the slot was erased and
	// taken again, it finds 6, drops the old result and leaves the slot WAITING for the pass that
	// this request's own post triggers.
	slot.generation++;
	const List<IPAddress> *entry = resolver->cache.getptr(IPResolver::key(p_hostname, p_type));
	// A cached name is DONE on return, without waking the worker.
	if (entry) {
		slot.addresses = *entry;
		slot.set_status(RESOLVER_STATUS_DONE);
		return id;
	}
	// Removes the addresses left by the slot's previous user.
	slot.addresses.clear();
	slot.set_status(RESOLVER_STATUS_WAITING);
	if (resolver->thread_running.load()) {
		resolver->wake.post();
	} else {
		// Without a worker the lookup happens here, before the id is returned. resolve_queue locks
		// the mutex again, which works only because it is recursive.
		resolver->resolve_queue(this);
	}
	return id;
}

#define CHECK_RESOLVER_ID_V(m_id, m_ret) \
	CHECK_INDEX_V_MSG(m_id, IP::RESOLVER_MAX_QUERIES, m_ret, vformat("Too many concurrent DNS resolver queries (%d, but should be %d at most). Try performing less network requests at once.", m_id, IP::RESOLVER_MAX_QUERIES))

IP::ResolverStatus IP::get_resolve_item_status(int p_id) const {
	CHECK_RESOLVER_ID_V(p_id, RESOLVER_STATUS_NONE);
	// Read without the mutex, since the status is atomic, so polling does not wait for it. An id
	// out of range and a free slot both give RESOLVER_STATUS_NONE.
	const ResolverStatus status = resolver->slots[p_id].get_status();
	if (status == RESOLVER_STATUS_NONE) {
		ERROR_MSG("Condition status == IP::RESOLVER_STATUS_NONE");
		return RESOLVER_STATUS_NONE;
	}
	return status;
}

IPAddress IP::get_resolve_item_address(int p_id) const {
	CHECK_RESOLVER_ID_V(p_id, IPAddress());
	MutexLock lock(resolver->mutex);
	const IPResolver::Slot &slot = resolver->slots[p_id];
	// Any status but DONE gives an empty address, a failed lookup included, so callers should look
	// at the status first.
	if (slot.get_status() != RESOLVER_STATUS_DONE) {
		ERROR_MSG(vformat("Resolve of '%s' didn't complete yet.", slot.hostname));
		return IPAddress();
	}
	for (const IPAddress &address : slot.addresses) {
		if (address.is_valid()) {
			return address;
		}
	}
	return IPAddress();
}

List<IPAddress> IP::get_resolve_item_address_list(int p_id) const {
	CHECK_RESOLVER_ID_V(p_id, List<IPAddress>());
	MutexLock lock(resolver->mutex);
	const IPResolver::Slot &slot = resolver->slots[p_id];
	if (slot.get_status() != RESOLVER_STATUS_DONE) {
		ERROR_MSG(vformat("Resolve of '%s' didn't complete yet.", slot.hostname));
		return List<IPAddress>();
	}
	// Builds a separate list under the mutex, so the caller can walk it while the slot is erased
	// or reused.
	List<IPAddress> result;
	for (const IPAddress &address : slot.addresses) {
		if (address.is_valid()) {
			result.push_back(address);
		}
	}
	return result;
}

Array IP::_get_resolve_item_addresses(int p_id) const {
	Array result;
	for (const IPAddress &address : get_resolve_item_address_list(p_id)) {
		result.push_back(String(address));
	}
	return result;
}

void IP::erase_resolve_item(int p_id) {
	// Valid ids are 0 to 255, so passing on RESOLVER_INVALID_ID (-1) from a full queue is reported
	// and changes nothing. The empty second argument makes the macro return without a value.
	CHECK_RESOLVER_ID_V(p_id, );
	resolver->slots[p_id].set_status(RESOLVER_STATUS_NONE);
}

void IP::clear_cache(const String &p_hostname) {
	MutexLock lock(resolver->mutex);
	if (p_hostname.is_empty()) {
		resolver->cache.clear();
		return;
	}
	// Covers families 0 to 3, because each has its own key for the name. Slots that are already
	// DONE keep their own copy of the addresses.
	for (int type = TYPE_NONE; type <= TYPE_ANY; type++) {
		resolver->cache.erase(IPResolver::key(p_hostname, Type(type)));
	}
}

void IP::get_local_addresses(List<IPAddress> *r_addresses) const {
	HashMap<String, Interface_Info> interfaces;
	get_local_interfaces(&interfaces);
	for (const KeyValue<String, Interface_Info> &E : interfaces) {
		for (const IPAddress &address : E.value.addresses) {
			r_addresses->push_front(address);
		}
	}
}

PackedStringArray IP::_get_local_addresses() const {
	List<IPAddress> addresses;
	get_local_addresses(&addresses);
	PackedStringArray result;
	for (const IPAddress &address : addresses) {
		result.push_back(String(address));
	}
	return result;
}

TypedArray<Dictionary> IP::_get_local_interfaces() const {
	HashMap<String, Interface_Info> interfaces;
	get_local_interfaces(&interfaces);
	TypedArray<Dictionary> result;
	for (const KeyValue<String, Interface_Info> &E : interfaces) {
		const Interface_Info &c = E.value;
		Dictionary rc;
		rc["name"] = c.name;
		rc["friendly"] = c.friendly;
		rc["index"] = c.index;
		Array ips;
		for (const IPAddress &address : c.addresses) {
			// Both this list and the outer one are built from the front, so scripts see the
			// interfaces and their addresses in reverse order of the walk.
			ips.push_front(String(address));
		}
		rc["addresses"] = ips;
		result.push_front(rc);
	}
	return result;
}

IP *IP::create() {
	CHECK_FAIL_V_MSG(singleton, nullptr, "IP singleton already exists.");
	CHECK_NULL_V(_create, nullptr);
	// The result need not be stored here, because the IP constructor registers the new object as
	// the singleton.
	return _create();
}

void IP::_bind_methods() {
	const StringName cls = get_class_static();
	// Methods returning IPAddress or a List are bound through their underscore forms, which give
	// text or arrays. The trailing TYPE_ANY repeats the C++ default argument and must be kept in
	// step with the header.
	ClassDB::bind_method("resolve_hostname", &IP::_resolve_hostname, TYPE_ANY);
	ClassDB::bind_method("resolve_hostname_addresses", &IP::resolve_hostname_addresses, TYPE_ANY);
	ClassDB::bind_method("resolve_hostname_queue_item", &IP::resolve_hostname_queue_item, TYPE_ANY);
	ClassDB::bind_method("get_resolve_item_status", &IP::get_resolve_item_status);
	ClassDB::bind_method("get_resolve_item_address", &IP::_get_resolve_item_address);
	ClassDB::bind_method("get_resolve_item_addresses", &IP::_get_resolve_item_addresses);
	ClassDB::bind_method("erase_resolve_item", &IP::erase_resolve_item);
	ClassDB::bind_method("get_local_addresses", &IP::_get_local_addresses);
	ClassDB::bind_method("get_local_interfaces", &IP::_get_local_interfaces);
	ClassDB::bind_method("clear_cache", &IP::clear_cache, String());

	ClassDB::bind_integer_constant(cls, StringName(), "RESOLVER_MAX_QUERIES", RESOLVER_MAX_QUERIES);
	ClassDB::bind_integer_constant(cls, StringName(), "RESOLVER_INVALID_ID", RESOLVER_INVALID_ID);
	const StringName status("ResolverStatus");
	ClassDB::bind_integer_constant(cls, status, "RESOLVER_STATUS_NONE", RESOLVER_STATUS_NONE);
	ClassDB::bind_integer_constant(cls, status, "RESOLVER_STATUS_WAITING", RESOLVER_STATUS_WAITING);
	ClassDB::bind_integer_constant(cls, status, "RESOLVER_STATUS_DONE", RESOLVER_STATUS_DONE);
	ClassDB::bind_integer_constant(cls, status, "RESOLVER_STATUS_ERROR", RESOLVER_STATUS_ERROR);
	const StringName type("Type");
	ClassDB::bind_integer_constant(cls, type, "TYPE_NONE", TYPE_NONE);
	ClassDB::bind_integer_constant(cls, type, "TYPE_IPV4", TYPE_IPV4);
	ClassDB::bind_integer_constant(cls, type, "TYPE_IPV6", TYPE_IPV6);
	ClassDB::bind_integer_constant(cls, type, "TYPE_ANY", TYPE_ANY);
}

IP::IP() {
	singleton = this;
	resolver = memnew(IPResolver);
	// Set before the thread starts, so that requests are posted to the worker and not resolved by
	// the caller.
	resolver->thread_running = true;
	resolver->thread.start(&IP::_thread_function, this);
}

IP::~IP() {
	{
		// Waiting lookups are dropped: the last pass of the worker must not call into a resolver
		// whose platform part is already gone.
		MutexLock lock(resolver->mutex);
		for (IPResolver::Slot &slot : resolver->slots) {
			if (slot.get_status() == RESOLVER_STATUS_WAITING) {
				slot.set_status(RESOLVER_STATUS_NONE);
			}
		}
	}
	// The flag must be set before the post. In the other order the worker could wake, still read
	// false and go back to waiting, and the join below would never return.
	resolver->stop_requested = true;
	resolver->wake.post();
	resolver->thread.wait_to_finish();
	resolver->thread_running = false;
	// Only after the join, because the worker uses the mutex, slots and semaphore until its
	// function returns.
	memdelete(resolver);
	resolver = nullptr;
	if (singleton == this) {
		singleton = nullptr;
	}
}
