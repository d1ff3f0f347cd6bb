// Array bodies: sharing by reference count, the read-only state with its scratch value, and the
// element operations. Every change goes through the body's copy-on-write element buffer, so two
// bodies that share one buffer (a shallow duplicate) part on the first change.
#include "core/variant/array.h"

#include "core/os/memory.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/safe_refcount.h"
#include "core/templates/vector.h"
#include "core/variant/container_shared.h"
#include "core/variant/container_type_validate.h"
#include "core/variant/variant.h"

#include <atomic>

namespace {

// Read by element accessors given an index outside the array.
const Variant &nil_element() {
	// Built on the first call and kept until program exit, so the returned reference stays valid
	// for callers that hold on to it.
	static const Variant nil;
	return nil;
}

// Written by writable accessors given an index outside the array: a real value, reset on every
// refusal, that is not part of any array.
Variant &refused_slot() {
	// One slot per thread, so refused writes on two threads do not race. Two refusals on the same
	// thread return the same slot, and the second wipes whatever was written through the first.
	thread_local Variant slot;
	slot = Variant();
	return slot;
}

// p_index is the position after negative wrapping: with 3 elements and a requested position of -5,
// the message names -2, not -5.
String out_of_bounds_message(int64_t p_index, int64_t p_size, const char *p_tail) {
	return String("The calculated index ") + String::num_int64(p_index) + " is out of bounds (the array has " + String::num_int64(p_size) + " elements). " + p_tail;
}

} // namespace

// ---- Construction and sharing.

void Array::_ref(const Array &p_from) const {
	// The order matters. The new body gains its reference before the old one loses its own,
	// because the old body may hold, in a nested element, the last other reference to the new one.
	// If the count has already reached zero, the increment is refused and this handle keeps the
	// body it had.
	ArrayShared *_fp = p_from._p;
	CHECK_NULL(_fp);
	if (_fp == _p) {
		return;
	}
	const bool success = atomic_conditional_increment(&_fp->refcount) != 0;
	CHECK_FAIL(!success);
	_unref();
	_p = _fp;
}

// The thread that takes the count from 1 to 0 is the only one to free the body. The
// acquire-release order makes the changes other threads made before dropping their references
// visible to it before the delete. The scratch value is a separate allocation, so it is freed
// before the body that points to it.
void Array::_unref() const {
	if (_p == nullptr) {
		return;
	}
	if (_p->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
		if (_p->read_only) {
			memdelete(_p->read_only);
			_p->read_only = nullptr;
		}
		// Members go in reverse order: the element check, then the elements.
		memdelete(_p);
	}
	_p = nullptr;
}

Array::Array() {
	_p = memnew(ArrayShared);
}

Array::Array(const Array &p_from) {
	// _ref() calls _unref() on the current pointer, so it must be null here rather than a body
	// this handle never owned.
	_p = nullptr;
	_ref(p_from);
	if (_p == nullptr) {
		// The source body was being freed: this handle still needs a body of its own.
		_p = memnew(ArrayShared);
	}
}

// The elements go straight into the buffer without validation, which suits a new body because it
// has no element type yet.
Array::Array(std::initializer_list<Variant> p_init) {
	_p = memnew(ArrayShared);
	_p->array = Vector<Variant>(p_init);
}

Array::~Array() {
	_unref();
}

// Rebinds the handle instead of copying elements: the element type and the read-only state come
// along with p_from's body, and other handles on the old body notice nothing.
void Array::operator=(const Array &p_from) {
	if (this == &p_from) {
		return;
	}
	_ref(p_from);
}

Array Array::empty_read_only() {
	Array array;
	array.make_read_only();
	return array;
}

// Compares bodies, not buffers: a shallow duplicate shares the element buffer with its source but
// still gives false here.
bool Array::shares_storage_with(const Array &p_other) const {
	return _p == p_other._p;
}

// ---- Read-only state.

void Array::make_read_only() {
	// The scratch value doubles as the flag: a non-null pointer means read-only. Allocating it
	// just once keeps references already handed out valid when the call is repeated. The state
	// belongs to the body, so all handles on it become read-only, while arrays nested in the
	// elements keep their own state.
	if (_p->read_only == nullptr) {
		_p->read_only = memnew(Variant);
	}
}

bool Array::is_read_only() const {
	return _p->read_only != nullptr;
}

// ---- Element access.

int Array::size() const {
	return int(_p->array.size());
}

bool Array::is_empty() const {
	return _p->array.is_empty();
}

const Variant &Array::get(int p_index) const {
	return operator[](p_index);
}

const Variant *Array::get_wrapped_or_null(int64_t p_index) const {
	// A single unsigned comparison covers both ends. With 3 elements, -1 becomes 2 and is found;
	// -4 becomes -1, which as an unsigned number is far above 3 and gives null.
	const int64_t size = _p->array.size();
	if (p_index < 0) {
		p_index += size;
	}
	return uint64_t(p_index) < uint64_t(size) ? _p->array.ptr() + p_index : nullptr;
}

const Variant &Array::operator[](int p_index) const {
	// Negative indices are not wrapped here: -1 is reported and reads as nil, while
	// get_wrapped_or_null(-1) gives the last element.
	CHECK_INDEX_V(p_index, _p->array.size(), nil_element());
	return _p->array.ptr()[p_index];
}

Variant &Array::operator[](int p_index) {
	CHECK_INDEX_V(p_index, _p->array.size(), refused_slot());
	// All writable reads of a read-only body share one scratch value, so a second access
	// overwrites what an earlier reference shows. Writes through it never reach the elements.
	if (ZN_UNLIKELY(_p->read_only)) {
		*_p->read_only = _p->array.ptr()[p_index];
		return *_p->read_only;
	}
	// ptrw() first gives the body a buffer of its own if it is shared, so a write through this
	// reference does not show up in a shallow duplicate.
	return _p->array.ptrw()[p_index];
}

void Array::set(int p_index, const Variant &p_value) {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	// Validation may convert the value in place, so it works on a copy. The copy also keeps the
	// value intact when p_value refers to an element of this very array and ptrw() replaces the
	// buffer. The other methods that take a value follow the same pattern.
	Variant value = p_value;
	CHECK_FAIL(!_p->typed.validate(value, "set"));
	CHECK_INDEX(p_index, _p->array.size());
	_p->array.ptrw()[p_index] = std::move(value);
}

Variant Array::front() const {
	CHECK_FAIL_V_MSG(_p->array.is_empty(), Variant(), "Can't take value from empty array.");
	return _p->array.ptr()[0];
}

Variant Array::back() const {
	CHECK_FAIL_V_MSG(_p->array.is_empty(), Variant(), "Can't take value from empty array.");
	return _p->array.ptr()[_p->array.size() - 1];
}

Variant &Array::Iterator::operator*() const {
	// The copy is made anew on each dereference, so a reference kept from an earlier step shows
	// the element dereferenced last.
	if (ZN_UNLIKELY(read_only)) {
		*read_only = *element;
		return *read_only;
	}
	return *element;
}

Variant *Array::Iterator::operator->() const {
	return &operator*();
}

Array::Iterator &Array::Iterator::operator++() {
	element++;
	return *this;
}

Array::Iterator &Array::Iterator::operator--() {
	element--;
	return *this;
}

Array::Iterator Array::begin() {
	// The buffer is made private even when the loop only reads. Once begin() has done so, end()
	// finds it unshared and returns a pointer into the same block, provided nothing shares or
	// resizes the buffer in between.
	return Iterator{ _p->array.ptrw(), _p->read_only };
}

Array::Iterator Array::end() {
	return Iterator{ _p->array.ptrw() + _p->array.size(), _p->read_only };
}

const Variant *Array::begin() const {
	// Reads the buffer without making it private, so iterating a const array costs no copy. The
	// pointers last only until the buffer changes.
	return _p->array.ptr();
}

const Variant *Array::end() const {
	return _p->array.ptr() + _p->array.size();
}

// ---- Changing the elements.

void Array::push_back(const Variant &p_value) {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	Variant value = p_value;
	CHECK_FAIL(!_p->typed.validate(value, "push_back"));
	_p->array.push_back(std::move(value));
}

void Array::push_front(const Variant &p_value) {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	Variant value = p_value;
	CHECK_FAIL(!_p->typed.validate(value, "push_front"));
	// Inserting at position 0 shifts all existing elements by one, so the cost grows with the
	// size, unlike push_back().
	_p->array.insert(0, std::move(value));
}

void Array::append_array(const Array &p_array) {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");

	// A reference to the other buffer, taken before anything changes: appending an array to
	// itself appends the elements it held before the call.
	Vector<Variant> other = p_array._p->array;
	if (!_p->typed.accepts_all_of(p_array._p->typed)) {
		// ptrw() detaches this local buffer from p_array, so conversions made by the validator
		// stay out of the source. A refused element returns before this array has grown, which
		// makes the append all or nothing.
		Variant *write = other.ptrw();
		for (int64_t i = 0; i < other.size(); i++) {
			CHECK_FAIL(!_p->typed.validate(write[i], "append_array"));
		}
	}
	const int64_t other_size = other.size();
	if (other_size == 0) {
		return;
	}
	const int64_t old_size = _p->array.size();
	if (_p->array.resize(old_size + other_size) != OK) {
		return;
	}
	Variant *dst = _p->array.ptrw();
	const Variant *src = other.ptr();
	// other still holds the old elements even if the resize moved this array's block. Appending
	// [1, 2] to itself gives old_size 2 and writes slots 2 and 3, ending as [1, 2, 1, 2].
	for (int64_t i = 0; i < other_size; i++) {
		dst[old_size + i] = src[i];
	}
}

Error Array::insert(int p_pos, const Variant &p_value) {
	CHECK_FAIL_V_MSG(_p->read_only, ERR_LOCKED, "Array is in read-only state.");
	Variant value = p_value;
	CHECK_FAIL_V(!_p->typed.validate(value, "insert"), ERR_INVALID_PARAMETER);
	// With 3 elements, -1 becomes 2 and inserts before the last element. To append, pass the size
	// itself, which is why the range check below allows size + 1 positions.
	if (p_pos < 0) {
		p_pos += size();
	}
	CHECK_INDEX_V_MSG(p_pos, _p->array.size() + 1, ERR_INVALID_PARAMETER, out_of_bounds_message(p_pos, _p->array.size(), "Leaving the array untouched."));
	return _p->array.insert(p_pos, std::move(value));
}

void Array::remove_at(int p_pos) {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	if (p_pos < 0) {
		p_pos += size();
	}
	CHECK_INDEX_MSG(p_pos, _p->array.size(), out_of_bounds_message(p_pos, _p->array.size(), "Leaving the array untouched."));
	_p->array.remove_at(p_pos);
}

void Array::fill(const Variant &p_value) {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	Variant value = p_value;
	CHECK_FAIL(!_p->typed.validate(value, "fill"));
	_p->array.fill(value);
}

void Array::erase(const Variant &p_value) {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	// The searched value passes the same check as stored ones, so it is compared in the form it
	// would have as an element. If the check refuses it, nothing is removed.
	Variant value = p_value;
	CHECK_FAIL(!_p->typed.validate(value, "erase"));
	const Variant *elements = _p->array.ptr();
	const int64_t count = _p->array.size();
	for (int64_t i = 0; i < count; i++) {
		// The loop must stop after the removal: elements and count describe the buffer as it was
		// before, and remove_at() may have replaced it.
		if (elements[i].hash_compare(value, 0, true)) {
			_p->array.remove_at(i);
			return;
		}
	}
}

Variant Array::pop_back() {
	CHECK_FAIL_V_MSG(_p->read_only, Variant(), "Array is in read-only state.");
	// An empty array quietly gives nil, with no error, unlike back(), which reports it.
	if (_p->array.is_empty()) {
		return Variant();
	}
	const int64_t last = _p->array.size() - 1;
	// The element is copied out before the shrink destroys its slot.
	Variant ret = _p->array.ptr()[last];
	_p->array.resize(last);
	return ret;
}

Variant Array::pop_front() {
	CHECK_FAIL_V_MSG(_p->read_only, Variant(), "Array is in read-only state.");
	if (_p->array.is_empty()) {
		return Variant();
	}
	Variant ret = _p->array.ptr()[0];
	_p->array.remove_at(0);
	return ret;
}

Variant Array::pop_at(int p_pos) {
	CHECK_FAIL_V_MSG(_p->read_only, Variant(), "Array is in read-only state.");
	// Emptiness is tested before the position, so popping from an empty array is silent whatever
	// p_pos is; a bad position in a non-empty array is reported.
	if (_p->array.is_empty()) {
		return Variant();
	}
	if (p_pos < 0) {
		p_pos += size();
	}
	CHECK_INDEX_V_MSG(p_pos, _p->array.size(), Variant(), out_of_bounds_message(p_pos, _p->array.size(), "Leaving the array untouched and returning `null`."));
	Variant ret = _p->array.ptr()[p_pos];
	_p->array.remove_at(p_pos);
	return ret;
}

Error Array::resize(int p_new_size) {
	CHECK_FAIL_V_MSG(_p->read_only, ERR_LOCKED, "Array is in read-only state.");
	// Taken before the buffer changes, since it marks where the new slots begin: growing a typed
	// array from 2 to 5 fills slots 2, 3 and 4 and leaves the first two alone.
	const int64_t old_size = _p->array.size();
	const Error err = _p->array.resize(p_new_size);
	if (err != OK) {
		return err;
	}
	// New slots are nil; those of a typed array (other than OBJECT, which keeps nil as its null
	// object) receive the type's default, each a value of its own.
	if (_p->typed.type != Variant::NIL && _p->typed.type != Variant::OBJECT && p_new_size > old_size) {
		Variant *write = _p->array.ptrw();
		for (int64_t i = old_size; i < p_new_size; i++) {
			write[i] = _p->typed.default_value();
		}
	}
	return OK;
}

Error Array::reserve(int p_new_size) {
	CHECK_FAIL_V_MSG(_p->read_only, ERR_LOCKED, "Array is in read-only state.");
	return _p->array.reserve(p_new_size);
}

void Array::clear() {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	// Drops only the elements; the element type stays, so a cleared typed array still validates
	// what enters it and cannot be given another type.
	_p->array.clear();
}

void Array::reverse() {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	_p->array.reverse();
}

// ---- Whole-array comparison and hashing.

bool Array::recursive_equal(const Array &p_array, int p_recursion_count) const {
	// The same body is equal to itself without a look at the elements, which also ends the
	// comparison at once for an array that contains itself.
	if (_p == p_array._p) {
		return true;
	}
	const int64_t count = _p->array.size();
	if (count != p_array._p->array.size()) {
		return false;
	}
	// A negative count counts as the top level: otherwise it would lift the depth limit and let
	// two self-containing arrays recurse until the stack runs out.
	if (p_recursion_count < 0) {
		p_recursion_count = 0;
	}
	// Past the limit the answer is true, meaning no difference was found down to this depth; a
	// mismatch elsewhere still makes the outer comparison false.
	if (p_recursion_count > CONTAINER_RECURSION_LIMIT) {
		ERROR_MSG("Max recursion reached");
		return true;
	}
	p_recursion_count++;
	const Variant *a = _p->array.ptr();
	const Variant *b = p_array._p->array.ptr();
	for (int64_t i = 0; i < count; i++) {
		if (!a[i].hash_compare(b[i], p_recursion_count, false)) {
			return false;
		}
	}
	return true;
}

bool Array::operator==(const Array &p_array) const {
	return recursive_equal(p_array, 0);
}

bool Array::operator!=(const Array &p_array) const {
	return !recursive_equal(p_array, 0);
}

bool Array::operator<(const Array &p_array) const {
	const int64_t a_size = _p->array.size();
	const int64_t b_size = p_array._p->array.size();
	const int64_t common = MIN(a_size, b_size);
	const Variant *a = _p->array.ptr();
	const Variant *b = p_array._p->array.ptr();
	// The first pair that orders either way decides: [1, 5] comes before [2, 0]. A pair where
	// neither side is less is passed over, and if no pair decides, the size does, so [1] comes
	// before [1, 2].
	for (int64_t i = 0; i < common; i++) {
		if (a[i] < b[i]) {
			return true;
		}
		if (b[i] < a[i]) {
			return false;
		}
	}
	return a_size < b_size;
}

bool Array::operator<=(const Array &p_array) const {
	// Derived from operator<, as are the other two orderings. When two arrays have equal sizes and
	// no pair of elements orders, both <= and >= hold, even if operator== says they differ.
	return !(p_array < *this);
}

bool Array::operator>(const Array &p_array) const {
	return p_array < *this;
}

bool Array::operator>=(const Array &p_array) const {
	return !(*this < p_array);
}

uint32_t Array::hash() const {
	return recursive_hash(0);
}

uint32_t Array::recursive_hash(int p_recursion_count) const {
	if (p_recursion_count > CONTAINER_RECURSION_LIMIT) {
		ERROR_MSG("Max recursion reached");
		return 0;
	}
	// Starts from the type code, so an empty array still gets a defined hash. Each element's hash
	// is then mixed into the running value, which makes the result depend on element order.
	uint32_t h = hash_murmur3_one_32(uint32_t(Variant::ARRAY));
	p_recursion_count++;
	const Variant *elements = _p->array.ptr();
	const int64_t count = _p->array.size();
	for (int64_t i = 0; i < count; i++) {
		h = hash_murmur3_one_32(elements[i].recursive_hash(p_recursion_count), h);
	}
	return hash_fmix32(h);
}

// ---- Element type and typed assignment.

Array::Array(const Array &p_from, uint32_t p_type, const StringName &p_class_name, const Variant &p_script) {
	_p = memnew(ArrayShared);
	// The type must be set while the new body is empty. If set_typed() refuses the declaration,
	// the array stays untyped and assign() simply shares p_from's buffer.
	set_typed(p_type, p_class_name, p_script);
	assign(p_from);
}

void Array::set_typed(uint32_t p_type, const StringName &p_class_name, const Variant &p_script) {
	// All conditions are tested before the first field is written, so a refused call leaves the
	// declaration as it was. NIL counts as untyped: passing it leaves the array open to a later
	// set_typed().
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	CHECK_FAIL_MSG(_p->array.size() > 0, "Type can only be set when array is empty.");
	if (ZN_UNLIKELY(_p->refcount.load(std::memory_order_acquire) > 1)) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"_p->refcount.get() > 1\" is true.", "Type can only be set when array has no more than one user.");
		return;
	}
	CHECK_FAIL_MSG(_p->typed.type != Variant::NIL, "Type can only be set once.");
	CHECK_FAIL_MSG(p_class_name != StringName() && p_type != Variant::OBJECT, "Class names can only be set for type OBJECT");
	const Ref<Script> script = p_script;
	CHECK_FAIL_MSG(script.is_valid() && p_class_name == StringName(), "Script class can only be set together with base class name");
	// A type code past the last type would make every later check read outside its tables.
	CHECK_FAIL_MSG(p_type >= uint32_t(Variant::VARIANT_MAX), "Invalid element type.");

	_p->typed.type = Variant::Type(p_type);
	_p->typed.class_name = p_class_name;
	_p->typed.script = script;
	_p->typed.container_name = "TypedArray";
}

void Array::set_typed(const ContainerElementType &p_element_type) {
	// The script is wrapped as an OBJECT value because the overload above takes a Variant and
	// turns it back into a Ref<Script>.
	set_typed(uint32_t(p_element_type.type), p_element_type.class_name, Variant(static_cast<const Object *>(p_element_type.script.ptr())));
}

bool Array::is_typed() const {
	return _p->typed.type != Variant::NIL;
}

bool Array::is_same_typed(const Array &p_other) const {
	return _p->typed == p_other._p->typed;
}

uint32_t Array::get_typed_builtin() const {
	return uint32_t(_p->typed.type);
}

StringName Array::get_typed_class_name() const {
	return _p->typed.class_name;
}

Variant Array::get_typed_script() const {
	return Variant(static_cast<const Object *>(_p->typed.script.ptr()));
}

ContainerElementType Array::get_typed_info() const {
	return _p->typed.get_element_type();
}

const ContainerTypeValidate &Array::get_element_validator() const {
	return _p->typed;
}

void Array::copy_element_type_from(const Array &p_source) {
	// Existing elements would not have been checked against the new type, and other handles would
	// see their array change type, hence both conditions.
	CHECK_FAIL(_p->array.size() > 0);
	CHECK_FAIL(_p->refcount.load(std::memory_order_acquire) > 1);
	_p->typed = p_source._p->typed;
}

namespace {

String unable_to_convert_message(int64_t p_index, Variant::Type p_from, Variant::Type p_to) {
	return vformat("Unable to convert array index %d from \"%s\" to \"%s\".", p_index, Variant::get_type_name(p_from), Variant::get_type_name(p_to));
}

String cannot_assign_message(Variant::Type p_from, Variant::Type p_to) {
	return vformat("Cannot assign contents of \"Array[%s]\" to \"Array[%s]\".", Variant::get_type_name(p_from), Variant::get_type_name(p_to));
}

} // namespace

void Array::assign(const Array &p_from) {
	const ContainerTypeValidate &typed = _p->typed;
	const ContainerTypeValidate &source_typed = p_from._p->typed;

	// Declarations that let every source element in unchanged: share the buffer.
	if (typed == source_typed || typed.type == Variant::NIL || (source_typed.type == Variant::OBJECT && typed.accepts_all_of(source_typed))) {
		// Only the buffer is shared, not the body: the two arrays keep separate types and
		// read-only states, and the first change to either one separates the elements.
		_p->array = p_from._p->array;
		return;
	}

	const Vector<Variant> &source = p_from._p->array;
	const Variant *elements = source.ptr();
	const int64_t count = source.size();

	// Objects that need a look at each element: an untyped source, or one typed for a base class.
	if ((source_typed.type == Variant::NIL && typed.type == Variant::OBJECT) || (source_typed.type == Variant::OBJECT && source_typed.accepts_all_of(typed))) {
		// The whole source is examined before the buffer is taken over, so one unsuitable object
		// leaves this array untouched. Nil passes as the null object.
		for (int64_t i = 0; i < count; i++) {
			const Variant &element = elements[i];
			const Variant::Type element_type = element.get_type();
			if (element_type == Variant::NIL) {
				continue;
			}
			if (element_type != Variant::OBJECT || !typed.validate_object(element, "assign")) {
				FAIL_MSG(unable_to_convert_message(i, element_type, typed.type));
			}
		}
		_p->array = p_from._p->array;
		return;
	}

	// Objects are never converted to or from other types, so a pair such as Array[Object] and
	// Array[int] is refused by declaration alone, even when the source is empty.
	if (typed.type == Variant::OBJECT || source_typed.type == Variant::OBJECT) {
		FAIL_MSG(cannot_assign_message(source_typed.type, typed.type));
	}

	// Conversion into a new buffer, built completely before it replaces the old one.
	Vector<Variant> converted;
	if (converted.resize(count) != OK) {
		return;
	}
	Variant *write = converted.ptrw();
	// An untyped source can mix types, so each element is tested by itself: a matching type is
	// copied as is, and others must be strictly convertible before conversion is tried.
	if (source_typed.type == Variant::NIL) {
		for (int64_t i = 0; i < count; i++) {
			const Variant &element = elements[i];
			if (element.get_type() == typed.type) {
				write[i] = element;
				continue;
			}
			if (!Variant::can_convert_strict(element.get_type(), typed.type)) {
				FAIL_MSG(unable_to_convert_message(i, element.get_type(), typed.type));
			}
			Callable::CallError ce;
			if (!container_convert_value(element, typed.type, write[i])) {
				ce.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
			}
			CHECK_FAIL_MSG(ce.error, unable_to_convert_message(i, element.get_type(), typed.type));
		}
	} else if (Variant::can_convert_strict(source_typed.type, typed.type)) {
		// The two declared types have already been found convertible for the whole source, so only
		// the conversion of a single value can still fail here.
		for (int64_t i = 0; i < count; i++) {
			Callable::CallError ce;
			if (!container_convert_value(elements[i], typed.type, write[i])) {
				ce.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
			}
			CHECK_FAIL_MSG(ce.error, unable_to_convert_message(i, elements[i].get_type(), typed.type));
		}
	} else {
		FAIL_MSG(cannot_assign_message(source_typed.type, typed.type));
	}
	// Reached only after every element was converted; the returns above drop the partial buffer
	// and leave the old elements in place.
	_p->array = converted;
}
