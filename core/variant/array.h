// Array: the engine's general sequence of Variants, a handle to a shared, reference-counted body.
// Copies share the body, so a change through one handle shows through all of them; a body can be
// made read-only for good, after which every change is refused and writable access hands out a copy.
#pragma once

#include "core/typedefs.h"

#include <initializer_list>

class Callable;
class Variant;
class StringName;
struct ArrayShared;
struct ContainerElementType;
struct ContainerTypeValidate;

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
	// The element at p_index, a negative index counting from the end (-1 is the last); null
	// outside the elements, without a report: for readers that answer a miss themselves.
	const Variant *get_wrapped_or_null(int64_t p_index) const;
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

	// ---- Sorting, searching, slicing and functional operations (array_algorithms.cpp)
	// Sorting is in place and not stable. Searches by value treat a String and a StringName of the
	// same text as equal; a searched value first passes the element-type check.
	void sort();
	// p_callable(a, b) answers whether a orders before b; a failing call counts as false.
	void sort_custom(const Callable &p_callable);
	// Permutes the elements with the engine's global random generator (seeding it repeats a shuffle).
	void shuffle();
	// Insertion index in an array sorted by the same order: the first position whose element is not
	// less than p_value (p_before), or the position after the last element not greater than it.
	int bsearch(const Variant &p_value, bool p_before = true) const;
	int bsearch_custom(const Variant &p_value, const Callable &p_callable, bool p_before = true) const;
	// Index of the first match at or after p_from, or -1; a negative p_from finds nothing.
	int find(const Variant &p_value, int p_from = 0) const;
	// Index of the last match at or before p_from (negative counts from the end; out of range
	// starts at the last element), or -1.
	int rfind(const Variant &p_value, int p_from = -1) const;
	// The same with a predicate called with each element, which must answer a bool.
	int find_custom(const Callable &p_callable, int p_from = 0) const;
	int rfind_custom(const Callable &p_callable, int p_from = -1) const;
	bool has(const Variant &p_value) const;
	int count(const Variant &p_value) const;
	// Smallest / largest element by the natural order (earliest on ties); nil when empty or when
	// two elements cannot be compared.
	Variant min() const;
	Variant max() const;
	// A copy of one element drawn with the global random generator; nil (with a report) when empty.
	Variant pick_random() const;

	// Elements from p_begin up to p_end (exclusive) every p_step; negative bounds count from the
	// end. The result has this array's element type; p_deep duplicates nested containers.
	Array slice(int p_begin, int p_end = INT32_MAX, int p_step = 1, bool p_deep = false) const;
	// Each element passed through p_callable, in an untyped array.
	Array map(const Callable &p_callable) const;
	// The elements for which p_callable answers a true value, in an array of this array's type.
	Array filter(const Callable &p_callable) const;
	// Folds p_callable(accumulator, element) over the elements; a nil p_accum starts from the first.
	Variant reduce(const Callable &p_callable, const Variant &p_accum) const;
	bool any(const Callable &p_callable) const;
	bool all(const Callable &p_callable) const;

	// New arrays of the same element type. A shallow duplicate shares the element buffer until
	// either side changes; a deep one duplicates nested containers too, down to a recursion count
	// of 100. p_deep_subresources_mode is a resource deep-duplication mode: 0 none, 1 internal,
	// 2 all.
	Array duplicate(bool p_deep = false) const;
	Array duplicate_deep(int p_deep_subresources_mode) const;
	Array recursive_duplicate(bool p_deep, int p_deep_subresources_mode, int p_recursion_count) const;

	// ---- Element type and typed assignment (array.cpp). An array becomes typed once, while it is
	// empty, writable and held by one handle; from then on every value entering it is validated and
	// possibly converted (ContainerTypeValidate, core/variant/container_type_validate.h).
	// The typed constructor: a new body typed with (p_type, p_class_name, p_script), then assign
	// from p_from, which is not changed.
	Array(const Array &p_from, uint32_t p_type, const StringName &p_class_name, const Variant &p_script);
	void set_typed(uint32_t p_type, const StringName &p_class_name, const Variant &p_script);
	void set_typed(const ContainerElementType &p_element_type);
	bool is_typed() const;
	bool is_same_typed(const Array &p_other) const;
	uint32_t get_typed_builtin() const;
	StringName get_typed_class_name() const;
	// The script as an OBJECT value (a null object when there is none).
	Variant get_typed_script() const;
	ContainerElementType get_typed_info() const;
	// Replaces the elements by p_from's, sharing its buffer when the declarations allow it and
	// converting element by element otherwise; never changes this array's declaration and does not
	// consult the read-only state. A refusal is reported and leaves this array as it was.
	void assign(const Array &p_from);
	// For the container code: this array's element-type validator, and a field-by-field copy of
	// p_source's validator (with no typing checks) for arrays derived from another one (slicing,
	// filtering, duplication). The copy requires an empty array held by one handle.
	const ContainerTypeValidate &get_element_validator() const;
	void copy_element_type_from(const Array &p_source);
};
