// Array bodies: sharing by reference count, the read-only state with its scratch value, and the
// element operations. Every change goes through the body's copy-on-write element buffer, so two
// bodies that share one buffer (a shallow duplicate) part on the first change.
#include "core/variant/array.h"

#include "core/os/memory.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/safe_refcount.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"

#include <atomic>

// The element-type check every value entering the array passes, and every searched value too.
// Typed arrays arrive with the container type validation, which replaces this record by the full
// validator; until then no operation can type a body, and an untyped check accepts every value
// unchanged.
struct ArrayElementCheck {
	Variant::Type type = Variant::NIL;

	ZN_INLINE bool validate(Variant &p_value, const char *p_operation) const {
		(void)p_value;
		(void)p_operation;
		return type == Variant::NIL;
	}
	// Whether every value the other check admits is admitted here unchanged.
	ZN_INLINE bool accepts_all_of(const ArrayElementCheck &p_other) const {
		return type == Variant::NIL || type == p_other.type;
	}
};

struct ArrayShared {
	// Handles pointing at this body; 1 when created.
	std::atomic<uint32_t> refcount{ 1 };
	Vector<Variant> array;
	// Null while writable; otherwise the scratch value the writable accessors hand out.
	Variant *read_only = nullptr;
	ArrayElementCheck typed;
};

namespace {

// Read by element accessors given an index outside the array.
const Variant &nil_element() {
	static const Variant nil;
	return nil;
}

// Written by writable accessors given an index outside the array: a real value, reset on every
// refusal, that is not part of any array.
Variant &refused_slot() {
	thread_local Variant slot;
	slot = Variant();
	return slot;
}

String out_of_bounds_message(int64_t p_index, int64_t p_size, const char *p_tail) {
	return String("The calculated index ") + String::num_int64(p_index) + " is out of bounds (the array has " + String::num_int64(p_size) + " elements). " + p_tail;
}

constexpr int RECURSION_LIMIT = 100;

} // namespace

// ---- Construction and sharing.

void Array::_ref(const Array &p_from) const {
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
	_p = nullptr;
	_ref(p_from);
	if (_p == nullptr) {
		// The source body was being freed: this handle still needs a body of its own.
		_p = memnew(ArrayShared);
	}
}

Array::Array(std::initializer_list<Variant> p_init) {
	_p = memnew(ArrayShared);
	_p->array = Vector<Variant>(p_init);
}

Array::~Array() {
	_unref();
}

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

bool Array::shares_storage_with(const Array &p_other) const {
	return _p == p_other._p;
}

// ---- Read-only state.

void Array::make_read_only() {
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

const Variant &Array::operator[](int p_index) const {
	CHECK_INDEX_V(p_index, _p->array.size(), nil_element());
	return _p->array.ptr()[p_index];
}

Variant &Array::operator[](int p_index) {
	CHECK_INDEX_V(p_index, _p->array.size(), refused_slot());
	if (ZN_UNLIKELY(_p->read_only)) {
		*_p->read_only = _p->array.ptr()[p_index];
		return *_p->read_only;
	}
	return _p->array.ptrw()[p_index];
}

void Array::set(int p_index, const Variant &p_value) {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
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
	return Iterator{ _p->array.ptrw(), _p->read_only };
}

Array::Iterator Array::end() {
	return Iterator{ _p->array.ptrw() + _p->array.size(), _p->read_only };
}

const Variant *Array::begin() const {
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
	_p->array.insert(0, std::move(value));
}

void Array::append_array(const Array &p_array) {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");

	// A reference to the other buffer, taken before anything changes: appending an array to
	// itself appends the elements it held before the call.
	Vector<Variant> other = p_array._p->array;
	if (!_p->typed.accepts_all_of(p_array._p->typed)) {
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
	for (int64_t i = 0; i < other_size; i++) {
		dst[old_size + i] = src[i];
	}
}

Error Array::insert(int p_pos, const Variant &p_value) {
	CHECK_FAIL_V_MSG(_p->read_only, ERR_LOCKED, "Array is in read-only state.");
	Variant value = p_value;
	CHECK_FAIL_V(!_p->typed.validate(value, "insert"), ERR_INVALID_PARAMETER);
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
	Variant value = p_value;
	CHECK_FAIL(!_p->typed.validate(value, "erase"));
	const Variant *elements = _p->array.ptr();
	const int64_t count = _p->array.size();
	for (int64_t i = 0; i < count; i++) {
		if (elements[i].hash_compare(value, 0, true)) {
			_p->array.remove_at(i);
			return;
		}
	}
}

Variant Array::pop_back() {
	CHECK_FAIL_V_MSG(_p->read_only, Variant(), "Array is in read-only state.");
	if (_p->array.is_empty()) {
		return Variant();
	}
	const int64_t last = _p->array.size() - 1;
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
	const Error err = _p->array.resize(p_new_size);
	if (err != OK) {
		return err;
	}
	// New slots are nil: the body is untyped (typed defaults come with typing).
	return OK;
}

Error Array::reserve(int p_new_size) {
	CHECK_FAIL_V_MSG(_p->read_only, ERR_LOCKED, "Array is in read-only state.");
	return _p->array.reserve(p_new_size);
}

void Array::clear() {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	_p->array.clear();
}

void Array::reverse() {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	_p->array.reverse();
}

// ---- Whole-array comparison and hashing.

bool Array::recursive_equal(const Array &p_array, int p_recursion_count) const {
	if (_p == p_array._p) {
		return true;
	}
	const int64_t count = _p->array.size();
	if (count != p_array._p->array.size()) {
		return false;
	}
	if (p_recursion_count > RECURSION_LIMIT) {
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
	if (p_recursion_count > RECURSION_LIMIT) {
		ERROR_MSG("Max recursion reached");
		return 0;
	}
	uint32_t h = hash_murmur3_one_32(uint32_t(Variant::ARRAY));
	p_recursion_count++;
	const Variant *elements = _p->array.ptr();
	const int64_t count = _p->array.size();
	for (int64_t i = 0; i < count; i++) {
		h = hash_murmur3_one_32(elements[i].recursive_hash(p_recursion_count), h);
	}
	return hash_fmix32(h);
}

// ---- Element type.

bool Array::is_typed() const {
	return _p->typed.type != Variant::NIL;
}

uint32_t Array::get_typed_builtin() const {
	return uint32_t(_p->typed.type);
}
