// StringName: an interned name. Every distinct text made into a name is stored once, in one
// process-wide table; names holding the same text point at the same entry, so equality and
// hashing are pointer reads and a copy is one atomic increment.
#pragma once

#include "core/string/ustring.h"
#include "core/typedefs.h"

#include <atomic>

class NodePath;

class StringName {
public:
	// One table entry. `name` and `hash` are fixed while the entry is in the table, so holders
	// read them without the table lock; `prev`/`next` belong to the table lock.
	struct _Data {
		// Names pointing here; the entry is freed when it drops to 0, and a count of 0 is never
		// raised again (a dying entry cannot be revived).
		std::atomic<uint32_t> refcount{ 0 };
		// How many of those references were taken with the static flag; only ever increases.
		std::atomic<uint32_t> static_refs{ 0 };
		String name;
		uint32_t hash = 0;
		_Data *prev = nullptr;
		_Data *next = nullptr;
	};

private:
	friend class NodePath;

	// Null is the empty name; no entry ever holds the empty text.
	_Data *_data = nullptr;

	// True between setup() and cleanup(). Read without the lock by every constructor and release.
	static std::atomic<bool> configured;

	// Points at p_data when its count can be raised, otherwise stays null.
	void _take_reference(_Data *p_data);

public:
	// Clears the table and makes it usable; from the start of the core types' registration.
	static void setup();
	// Frees every entry (whatever its count), prints the leak report in verbose mode, and makes
	// the table unusable; at the end of the core types' unregistration.
	static void cleanup();
	static bool is_configured() { return configured.load(std::memory_order_acquire); }

	// The hash of the empty text (5381), computed once.
	static uint32_t get_empty_hash();

	// Drops this name's reference and leaves it null.
	void unref();

	ZN_INLINE bool is_empty() const { return _data == nullptr; }
	ZN_INLINE explicit operator bool() const { return _data != nullptr; }
	ZN_INLINE uint32_t hash() const { return _data ? _data->hash : get_empty_hash(); }
	// The text, sharing the entry's buffer; empty for the null name.
	operator String() const;
	// Diagnostics: the entry's reference counts (0 for the null name).
	uint32_t get_reference_count() const;
	uint32_t get_static_reference_count() const;

	ZN_INLINE bool operator==(const StringName &p_name) const { return _data == p_name._data; }
	ZN_INLINE bool operator!=(const StringName &p_name) const { return _data != p_name._data; }
	// By entry address: consistent within one run, not alphabetical, not stable across runs.
	// This is the order `Comparator<StringName>` gives ordered containers keyed by names.
	ZN_INLINE bool operator<(const StringName &p_name) const { return _data < p_name._data; }
	// Text comparisons: the null name equals exactly the empty text; a C string is Latin-1.
	bool operator==(const String &p_name) const;
	bool operator!=(const String &p_name) const { return !(*this == p_name); }
	bool operator==(const char *p_name) const;
	bool operator!=(const char *p_name) const { return !(*this == p_name); }

	// Ordering by text, code point by code point, a prefix first; the null name is the empty text.
	struct AlphCompare {
		bool operator()(const StringName &p_a, const StringName &p_b) const;
	};

	StringName &operator=(const StringName &p_name);
	StringName &operator=(StringName &&p_name);

	StringName() = default;
	StringName(const StringName &p_name);
	StringName(StringName &&p_name) :
			_data(p_name._data) { p_name._data = nullptr; }
	// Interning: the empty text (or a null C string) gives the null name. A static reference is
	// one expected to live until process exit (held by a global or function-local static).
	StringName(const String &p_name, bool p_static = false);
	StringName(const char *p_name, bool p_static = false);
	// The bound name of a C++ constant written as "Class::NAME": the part after the first "::"
	// up to the next one; a text without "::" is taken whole.
	static StringName from_constant_name(const char *p_name);
	~StringName() {
		if (_data && configured.load(std::memory_order_acquire)) {
			unref();
		}
	}
};

bool operator==(const String &p_text, const StringName &p_name);
bool operator!=(const String &p_text, const StringName &p_name);
bool operator==(const char *p_text, const StringName &p_name);
