// Dictionary: the engine's insertion-ordered map from Variant keys to Variant values, a handle to a
// shared, reference-counted body. Copies share the body; there is no copy on write. A body can be
// made read-only for good, after which writable accessors hand out a scratch copy instead.
#pragma once

#include "core/templates/hash_map.h"
#include "core/templates/local_vector.h"
#include "core/typedefs.h"

class Variant;
class Array;
class StringName;
struct DictionaryShared;
struct ContainerElementType;
struct ContainerTypeValidate;

class Dictionary {
	// Never null outside _unref: every constructor gives the handle a body.
	mutable DictionaryShared *_p = nullptr;

	// Shares p_from's body (taking a reference only while its count is non-zero) and drops ours.
	void _ref(const Dictionary &p_from) const;
	// Drops this handle's reference; the last one frees the body. Leaves _p null.
	void _unref() const;

public:
	// One entry of the insertion-ordered element list, for engine code that walks the entries.
	// Valid until that entry is erased or the dictionary is cleared.
	struct ConstIterator {
		const HashMapElement<Variant, Variant> *element = nullptr;

		const Variant &key() const;
		const Variant &value() const;
		ConstIterator &operator++();
		ZN_INLINE bool operator==(const ConstIterator &p_other) const { return element == p_other.element; }
		ZN_INLINE bool operator!=(const ConstIterator &p_other) const { return element != p_other.element; }
		ZN_INLINE explicit operator bool() const { return element != nullptr; }
		ZN_INLINE bool valid() const { return element != nullptr; }
	};

	// ---- Construction and sharing.
	Dictionary();
	Dictionary(const Dictionary &p_from);
	~Dictionary();
	void operator=(const Dictionary &p_from);
	// Whether both handles point at the same body.
	bool shares_storage_with(const Dictionary &p_other) const;

	// ---- Entry access.
	// A missing key is inserted with the value type's default. In a read-only body: the scratch
	// slot holding a copy of the value (or the default), and nothing is stored.
	Variant &operator[](const Variant &p_key);
	// Never inserts: a missing key is reported and gives a shared nil value.
	const Variant &operator[](const Variant &p_key) const;
	Variant *getptr(const Variant &p_key);
	const Variant *getptr(const Variant &p_key) const;
	Variant get(const Variant &p_key, const Variant &p_default) const;
	Variant get_valid(const Variant &p_key) const;
	Variant get_or_add(const Variant &p_key, const Variant &p_default);
	bool set(const Variant &p_key, const Variant &p_value);
	bool has(const Variant &p_key) const;
	bool has_all(const Array &p_keys) const;
	bool erase(const Variant &p_key);
	// The first key, in insertion order, whose value equals p_value; nil when none.
	Variant find_key(const Variant &p_value) const;
	void clear();
	int size() const;
	bool is_empty() const;
	void reserve(int p_new_capacity);

	Array keys() const;
	Array values() const;
	LocalVector<Variant> list_keys() const;
	// The key after p_key in insertion order; the first key for null; null after the last key.
	const Variant *next(const Variant *p_key = nullptr) const;
	ConstIterator first_element() const;
	// Copy of the value at that position in insertion order; nil when out of range.
	Variant get_value_at_index(int p_index) const;

	// ---- Whole-dictionary comparison and hashing. Equality ignores entry order, the hash follows
	// it. Both descend into nested containers and stop past a recursion count of 100 with a report.
	bool recursive_equal(const Dictionary &p_dictionary, int p_recursion_count) const;
	bool operator==(const Dictionary &p_dictionary) const;
	bool operator!=(const Dictionary &p_dictionary) const;
	uint32_t hash() const;
	uint32_t recursive_hash(int p_recursion_count) const;

	// ---- Element types (dictionary.cpp). A dictionary becomes typed once, while it is empty,
	// writable and held by one handle; from then on every key and value entering it is validated
	// and possibly converted (ContainerTypeValidate, core/variant/container_type_validate.h).
	// The typed constructor: a new body typed with the six values, then assign from p_base. A
	// refused typing leaves the result untyped and the assignment still runs.
	Dictionary(const Dictionary &p_base, uint32_t p_key_type, const StringName &p_key_class_name, const Variant &p_key_script, uint32_t p_value_type, const StringName &p_value_class_name, const Variant &p_value_script);
	void set_typed(uint32_t p_key_type, const StringName &p_key_class_name, const Variant &p_key_script, uint32_t p_value_type, const StringName &p_value_class_name, const Variant &p_value_script);
	void set_typed(const ContainerElementType &p_key_type, const ContainerElementType &p_value_type);
	bool is_typed() const;
	bool is_typed_key() const;
	bool is_typed_value() const;
	bool is_same_typed(const Dictionary &p_other) const;
	bool is_same_typed_key(const Dictionary &p_other) const;
	bool is_same_typed_value(const Dictionary &p_other) const;
	uint32_t get_typed_key_builtin() const;
	uint32_t get_typed_value_builtin() const;
	StringName get_typed_key_class_name() const;
	StringName get_typed_value_class_name() const;
	// The scripts as OBJECT values (a null object when there is none).
	Variant get_typed_key_script() const;
	Variant get_typed_value_script() const;
	ContainerElementType get_key_type() const;
	ContainerElementType get_value_type() const;
	// For the container code: the two validators, and a field-by-field copy of p_source's two
	// validators (with no typing checks) for dictionaries derived from another one (duplication).
	// The copy requires an empty dictionary held by one handle.
	const ContainerTypeValidate &get_key_validator() const;
	const ContainerTypeValidate &get_value_validator() const;
	void copy_element_types_from(const Dictionary &p_source);

	// ---- Read-only state. There is no way back for a body once it is read-only.
	void make_read_only();
	bool is_read_only() const;

	// ---- Bulk operations (dictionary_bulk.cpp)
	// Replaces the contents by p_dictionary's, converting keys and values to this dictionary's
	// types; a refused conversion is reported and leaves this dictionary unchanged. Keeps the
	// types, and does not look at the read-only state.
	void assign(const Dictionary &p_dictionary);
	// Adds p_dictionary's entries in its order; existing keys keep their place and take the new
	// value only with p_overwrite. A rejected key or value stops the merge where it is.
	void merge(const Dictionary &p_dictionary, bool p_overwrite = false);
	// A shallow copy of this dictionary with p_dictionary merged into it.
	Dictionary merged(const Dictionary &p_dictionary, bool p_overwrite = false) const;
	// Stable reorder of the entries by key (the "<" operator; keys it cannot compare keep their
	// order relative to each other).
	void sort();
	// Copies keep the types and are writable. Shallow copies share nested containers; deep ones
	// duplicate them. p_deep_subresources_mode: 0 none, 1 internal, 2 all resources.
	Dictionary duplicate(bool p_deep = false) const;
	Dictionary duplicate_deep(int p_deep_subresources_mode) const;
	// Stops past a recursion count of 100 with a report, giving an empty dictionary of the types.
	Dictionary recursive_duplicate(bool p_deep, int p_deep_subresources_mode, int p_recursion_count) const;
};
