// QZType: the per-class type record. It names the class, links to the parent's record, lists the
// names of the class and all its ancestors (for is-a tests) and holds the integer constants,
// enumerations and signals the class declares or inherits, so that queries never walk the chain.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/string/string_name.h"
#include "core/templates/a_hash_map.h"
#include "core/templates/vector.h"

struct MethodInfo;

class QZType {
public:
	enum class InitState : uint32_t {
		UNINITIALIZED = 0,
		MUTABLE = 1, // Constants and signals may be added.
		IMMUTABLE = 2, // A subclass copied the tables: read only from now on.
	};

	struct Enum {
		StringName name; // Short name, without the class prefix.
		AHashMap<StringName, int64_t> values;
		bool is_bitfield = false;
	};

	// The static state behind one class's record getter: the record pointer, the done flag and the
	// getter's own lock. Zero- and constant-initialised, so usable before any static constructor runs.
	struct StaticSlot {
		QZType *record = nullptr;
		std::atomic<bool> done{ false };
		std::mutex lock;
	};

	// The static state behind one class's one-time set-up.
	struct InitSlot {
		std::atomic<bool> initialized{ false };
		std::mutex lock;
	};

private:
	QZType *super_type = nullptr;
	InitState init_state = InitState::UNINITIALIZED;
	StringName name;
	Vector<StringName> name_hierarchy;

	AHashMap<StringName, int64_t> constant_map;
	AHashMap<StringName, int64_t> self_constant_map;
	AHashMap<StringName, Enum *> enum_map;
	AHashMap<StringName, Enum *> self_enum_map; // Owned.
	AHashMap<StringName, MethodInfo *> signal_map;
	AHashMap<StringName, MethodInfo *> self_signal_map; // Owned.

public:
	// p_name is taken over (left empty).
	QZType(QZType *p_super_type, StringName &&p_name);
	~QZType();

	QZType(const QZType &) = delete;
	QZType &operator=(const QZType &) = delete;

	void initialize();

	void add_signal(MethodInfo p_signal);
	void bind_integer_constant(const StringName &p_enum_name, const StringName &p_name, int64_t p_value, bool p_is_bitfield);

	const StringName &get_name() const { return name; }
	QZType *get_super_type() const { return super_type; }
	const Vector<StringName> &get_name_hierarchy() const { return name_hierarchy; }
	InitState get_init_state() const { return init_state; }
	const StringName &get_super_type_name() const;

	const AHashMap<StringName, MethodInfo *> &get_signal_map(bool p_exclude_inherited) const { return p_exclude_inherited ? self_signal_map : signal_map; }
	const AHashMap<StringName, int64_t> &get_constant_map(bool p_exclude_inherited) const { return p_exclude_inherited ? self_constant_map : constant_map; }
	const AHashMap<StringName, Enum *> &get_enum_map(bool p_exclude_inherited) const { return p_exclude_inherited ? self_enum_map : enum_map; }

	const Enum *get_integer_constant_enum(const StringName &p_name, bool p_exclude_inherited) const;

	// ---- Static records of engine classes.

	// Appends the address of a static record pointer to the autorelease pool (parents always
	// precede their children). Safe under concurrent calls.
	static void register_static_pointer(QZType **p_ptr);
	// Shutdown release (called by the class database's cleanup): destroys and frees every pooled
	// record in entry order and clears its pointer; an already cleared pointer gets a warning.
	static void release_static_pool();

	// Slow path of a class's record getter: creates the record under the slot's lock, with the parent
	// from p_parent_getter (null for the root). Returns the record (null after the shutdown release).
	static QZType *create_static(StaticSlot &p_slot, const char *p_class_name, QZType *(*p_parent_getter)());
};
