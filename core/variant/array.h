// Array: the engine's general sequence of Variants, a handle to a shared, reference-counted body.
// Copies share the body, so a change through one handle shows through all of them; a body can be
// made read-only for good, after which every change is refused and writable access hands out a copy.
#pragma once

#include "core/typedefs.h"

#include <initializer_list>

class Variant;
struct ArrayShared;

class Array {
	// Never null outside _unref: every constructor gives the handle a body.
	mutable ArrayShared *_p = nullptr;

	// Shares p_from's body (taking a reference only while its count is non-zero) and drops ours.
	void _ref(const Array &p_from) const;
	// Drops this handle's reference; the last one frees the body. Leaves _p null.
	void _unref() const;

public:
	// Iterator over the elements for range-for. Over a read-only body every dereference copies the
	// current element into the body's scratch value and hands that out instead.
	struct Iterator {
		Variant *element = nullptr;
		Variant *read_only = nullptr;

		Variant &operator*() const;
		Variant *operator->() const;
		Iterator &operator++();
		Iterator &operator--();
		ZN_INLINE bool operator==(const Iterator &p_other) const { return element == p_other.element; }
		ZN_INLINE bool operator!=(const Iterator &p_other) const { return element != p_other.element; }
	};

	// ---- Construction and sharing.
	Array();
	Array(const Array &p_from);
	Array(std::initializer_list<Variant> p_init);
	~Array();
	void operator=(const Array &p_from);

	// A new empty body made read-only (the engine's shared constant empty Array).
	static Array empty_read_only();
	// Whether both handles point at the same body.
	bool shares_storage_with(const Array &p_other) const;

	// ---- Read-only state. There is no way back for a body once it is read-only.
	void make_read_only();
	bool is_read_only() const;

	// ---- Element access. Indices must lie in 0 … size() - 1; an index outside reports an index
	// error, reads give a nil value and writes go nowhere.
	int size() const;
	bool is_empty() const;
	const Variant &get(int p_index) const;
	const Variant &operator[](int p_index) const;
	// In a read-only body: a reference to the scratch value holding a copy of the element.
	Variant &operator[](int p_index);
	void set(int p_index, const Variant &p_value);
	Variant front() const;
	Variant back() const;

	// Iteration makes the element buffer private first.
	Iterator begin();
	Iterator end();
	const Variant *begin() const;
	const Variant *end() const;

	// ---- Changing the elements. Negative positions count from the end (the size is added once).
	void push_back(const Variant &p_value);
	void push_front(const Variant &p_value);
	void append_array(const Array &p_array);
	Error insert(int p_pos, const Variant &p_value);
	void remove_at(int p_pos);
	void fill(const Variant &p_value);
	// Removes the first element equal to p_value (a String never equals a StringName here).
	void erase(const Variant &p_value);
	Variant pop_back();
	Variant pop_front();
	Variant pop_at(int p_pos);
	Error resize(int p_new_size);
	Error reserve(int p_new_size);
	void clear();
	void reverse();

	// ---- Whole-array comparison and hashing. Both descend into nested containers and stop past
	// a recursion count of 100 with a report.
	bool recursive_equal(const Array &p_array, int p_recursion_count) const;
	bool operator==(const Array &p_array) const;
	bool operator!=(const Array &p_array) const;
	// Lexicographic, element by element; a shorter prefix orders first.
	bool operator<(const Array &p_array) const;
	bool operator<=(const Array &p_array) const;
	bool operator>(const Array &p_array) const;
	bool operator>=(const Array &p_array) const;
	uint32_t hash() const;
	uint32_t recursive_hash(int p_recursion_count) const;

	// ---- Element type (typed arrays come with the container type validation; until then every
	// body is untyped).
	bool is_typed() const;
	uint32_t get_typed_builtin() const;
};
