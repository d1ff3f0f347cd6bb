// The interned-name table: 65536 doubly linked hash chains under one plain mutex, entries from a
// page allocator that keeps its pages until exit, interning, release, and the leak report that
// cleanup prints for names still held when the table goes away.

#include "core/string/string_name.h"

#include "core/os/mutex.h"
#include "core/os/static_globals.h"
#include "core/string/print_string.h"
#include "core/templates/local_vector.h"
#include "core/templates/paged_allocator.h"

#include <cstring>

namespace {

constexpr uint32_t CHAIN_COUNT = 65536;
constexpr uint32_t CHAIN_MASK = CHAIN_COUNT - 1;

// Guards the chains and the entry allocator, and nothing else: no name operation runs while it is
// held, so it need not be recursive.
BinaryMutex table_lock;
StringName::_Data *chains[CHAIN_COUNT] = {};
// No lock of its own: every use is under table_lock. Lives until process exit (its place in the
// start-up order is kept by StaticGlobals); by then cleanup has given every entry back, otherwise
// its destructor reports the pages still in use.
ZN_INLINE StaticGlobals::StringNameEntryAllocator &entry_allocator() {
	return StaticGlobals::string_name_entries();
}

// Takes a fresh entry and links it at the head of its chain. Called with the lock held.
StringName::_Data *link_new_entry(String &&p_name, uint32_t p_hash, bool p_static) {
	StringName::_Data *entry = entry_allocator().alloc();
	if (ZN_UNLIKELY(entry == nullptr)) {
		return nullptr; // Out of memory, already reported: the name stays null.
	}
	entry->name = std::move(p_name);
	entry->refcount.store(1, std::memory_order_relaxed);
	entry->static_refs.store(p_static ? 1 : 0, std::memory_order_relaxed);
	entry->hash = p_hash;
	const uint32_t chain = p_hash & CHAIN_MASK;
	entry->prev = nullptr;
	entry->next = chains[chain];
	if (entry->next) {
		entry->next->prev = entry;
	}
	chains[chain] = entry;
	return entry;
}

// Raises the count of a live entry found in a chain, noting a static reference. False when the
// entry is dying (its count already reached 0). Called with the lock held.
bool take_found_entry(StringName::_Data *p_entry, bool p_static) {
	if (atomic_conditional_increment(&p_entry->refcount) == 0) {
		return false;
	}
	if (p_static) {
		p_entry->static_refs.fetch_add(1, std::memory_order_relaxed);
	}
	return true;
}

// The entry holding the text (a `String`, or a C string read as Latin-1), with its count raised,
// or a fresh one. Both kinds of text hash alike, so they find the same entry.
template <typename Text>
StringName::_Data *find_or_add_entry(const Text &p_name, uint32_t p_hash, bool p_static) {
	MutexLock lock(table_lock);
	for (StringName::_Data *entry = chains[p_hash & CHAIN_MASK]; entry; entry = entry->next) {
		if (entry->hash == p_hash && entry->name == p_name) {
			if (take_found_entry(entry, p_static)) {
				return entry;
			}
			// Dying: its releasing thread is waiting for the lock to unlink it. Make a fresh one.
			break;
		}
	}
	return link_new_entry(String(p_name), p_hash, p_static);
}

} // namespace

// The checks read it by plain conversion (a sequentially consistent load), so that their report
// names the flag itself.
std::atomic<bool> StringName::configured{ false };

void StringName::setup() {
	// Checked before the lock is taken: the report runs the error handlers, which may make names.
	CHECK_FAIL(configured);
	MutexLock lock(table_lock);
	if (configured) {
		return; // Another thread set the table up between the check and the lock.
	}
	for (uint32_t i = 0; i < CHAIN_COUNT; i++) {
		chains[i] = nullptr;
	}
	configured.store(true, std::memory_order_release);
}

void StringName::cleanup() {
	// The report lines are printed once the lock is released: a print handler that makes a name
	// must meet an unconfigured table, not a lock its own thread already holds.
	LocalVector<String> orphan_lines;
	uint32_t lost_count = 0;
	const bool verbose = is_print_verbose_enabled();
	{
		MutexLock lock(table_lock);
		for (uint32_t i = 0; i < CHAIN_COUNT; i++) {
			while (chains[i]) {
				_Data *entry = chains[i];
				const uint32_t statics = entry->static_refs.load(std::memory_order_relaxed);
				const uint32_t total = entry->refcount.load(std::memory_order_relaxed);
				if (statics != total) {
					lost_count++;
					if (verbose) {
						orphan_lines.push_back("Orphan StringName: " + entry->name + " (static: " + uitos(statics) + ", total: " + uitos(total) + ")");
					}
				}
				chains[i] = entry->next;
				entry_allocator().free(entry);
			}
		}
		configured.store(false, std::memory_order_release);
	}
	for (const String &line : orphan_lines) {
		print_line(line);
	}
	if (lost_count > 0 && verbose) {
		print_line("StringName: " + uitos(lost_count) + " unclaimed string names at exit.");
	}
}

uint32_t StringName::get_empty_hash() {
	static const uint32_t empty_hash = String().hash();
	return empty_hash;
}

StringName::StringName(const String &p_name, bool p_static) {
	CHECK_FAIL(!configured);
	if (p_name.is_empty()) {
		return;
	}
	_data = find_or_add_entry(p_name, p_name.hash(), p_static);
}

StringName::StringName(const char *p_name, bool p_static) {
	CHECK_FAIL(!configured);
	if (p_name == nullptr || p_name[0] == 0) {
		return;
	}
	_data = find_or_add_entry(p_name, String::hash(p_name), p_static);
}

void StringName::_take_reference(_Data *p_data) {
	if (p_data && atomic_conditional_increment(&p_data->refcount) != 0) {
		_data = p_data;
	}
}

StringName::StringName(const StringName &p_name) {
	CHECK_FAIL(!configured);
	_take_reference(p_name._data);
}

StringName &StringName::operator=(const StringName &p_name) {
	if (_data == p_name._data) {
		return *this; // Itself, or the same entry: the counts stay as they are.
	}
	unref();
	// Unconfigured, every entry is gone (never made, or freed by cleanup): the source's pointer
	// must not be followed. unref has reported; nothing is taken.
	if (configured.load(std::memory_order_acquire)) {
		_take_reference(p_name._data);
	}
	return *this;
}

StringName &StringName::operator=(StringName &&p_name) {
	if (_data == p_name._data) {
		return *this;
	}
	if (_data) {
		unref();
	}
	_data = p_name._data;
	p_name._data = nullptr;
	return *this;
}

void StringName::unref() {
	CHECK_FAIL(!configured);
	if (_data && atomic_decrement(&_data->refcount) == 0) {
		// Ours alone now: no holder is left, and a lookup skips an entry at count 0, so its text
		// can be read before the lock is taken.
		if (_data->static_refs.load(std::memory_order_relaxed) != 0 && leak_report_enabled.load(std::memory_order_relaxed)) {
			ERROR_MSG("BUG: Unreferenced static string to 0: " + _data->name);
		}
		MutexLock lock(table_lock);
		if (_data->prev) {
			_data->prev->next = _data->next;
		} else {
			chains[_data->hash & CHAIN_MASK] = _data->next;
		}
		if (_data->next) {
			_data->next->prev = _data->prev;
		}
		entry_allocator().free(_data);
	}
	_data = nullptr;
}

StringName::operator String() const {
	return _data ? _data->name : String();
}

uint32_t StringName::get_reference_count() const {
	return _data ? _data->refcount.load(std::memory_order_acquire) : 0;
}

uint32_t StringName::get_static_reference_count() const {
	return _data ? _data->static_refs.load(std::memory_order_acquire) : 0;
}

bool StringName::operator==(const String &p_name) const {
	return _data ? _data->name == p_name : p_name.is_empty();
}

bool StringName::operator==(const char *p_name) const {
	return _data ? _data->name == p_name : (p_name == nullptr || p_name[0] == 0);
}

bool operator==(const String &p_text, const StringName &p_name) {
	return p_name == p_text;
}

bool operator!=(const String &p_text, const StringName &p_name) {
	return !(p_name == p_text);
}

bool operator==(const char *p_text, const StringName &p_name) {
	return p_name == p_text;
}

bool StringName::AlphCompare::operator()(const StringName &p_a, const StringName &p_b) const {
	static const String empty;
	return (p_a._data ? p_a._data->name : empty) < (p_b._data ? p_b._data->name : empty);
}

StringName StringName::from_constant_name(const char *p_name) {
	if (p_name == nullptr) {
		return StringName();
	}
	const char *start = strstr(p_name, "::");
	if (start == nullptr) {
		return StringName(p_name, true);
	}
	start += 2;
	const char *end = strstr(start, "::");
	if (end == nullptr) {
		return StringName(start, true);
	}
	String name;
	name.append_latin1(start, end - start);
	return StringName(name, true);
}
