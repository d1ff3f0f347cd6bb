// Array operations over whole arrays: sorting, binary and linear searches, the random picks,
// slices, the functional operations that call a Callable per element, and duplication (the deep
// one descends into nested containers and stops past a recursion count of 100).
#include "core/variant/array.h"

#include "core/io/resource.h"
#include "core/math/math_funcs.h"
#include "core/string/ustring.h"
#include "core/templates/sort_array.h"
#include "core/templates/vector.h"
#include "core/variant/container_shared.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

namespace {

// The truth value of an answer (booleanize); a bool, the usual answer of a predicate or a
// comparison, is read directly.
ZN_INLINE bool answer_is_true(const Variant &p_answer) {
	if (p_answer.get_type() == Variant::BOOL) {
		return VariantPayload<bool>::get(&p_answer);
	}
	return p_answer.booleanize();
}

// The natural order of values: the less-than operator, and false for any pair the operator does
// not order (values of unrelated types), so the sort never reports and never sees a cycle.
struct VariantLessComparator {
	ZN_INLINE bool operator()(const Variant &p_l, const Variant &p_r) const {
		bool valid = false;
		Variant res;
		Variant::evaluate(Variant::OP_LESS, p_l, p_r, res, valid);
		return valid && answer_is_true(res);
	}
};

// Insertion position of p_value in the sorted run p_elements[0 .. p_count) under p_less.
template <typename Less>
int64_t insertion_index(const Variant *p_elements, int64_t p_count, const Variant &p_value, bool p_before, const Less &p_less) {
	int64_t lo = 0;
	int64_t hi = p_count;
	if (p_before) {
		while (lo < hi) {
			const int64_t mid = lo + (hi - lo) / 2;
			if (p_less(p_elements[mid], p_value)) {
				lo = mid + 1;
			} else {
				hi = mid;
			}
		}
	} else {
		while (lo < hi) {
			const int64_t mid = lo + (hi - lo) / 2;
			if (p_less(p_value, p_elements[mid])) {
				hi = mid;
			} else {
				lo = mid + 1;
			}
		}
	}
	return lo;
}

// Start index of a backward scan: negative counts from the end once; anything still outside the
// array starts at the last element.
ZN_INLINE int64_t backward_start(int64_t p_from, int64_t p_size) {
	if (p_from < 0) {
		p_from += p_size;
	}
	if (p_from < 0 || p_from >= p_size) {
		p_from = p_size - 1;
	}
	return p_from;
}

} // namespace

// ---- Sorting.

void Array::sort() {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	if (_p->array.is_empty()) {
		return;
	}
	SortArray<Variant, VariantLessComparator> sorter;
	sorter.sort(_p->array.ptrw(), _p->array.size());
}

void Array::sort_custom(const Callable &p_callable) {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	if (_p->array.is_empty()) {
		return;
	}
	// The validating sort: a script comparator that is not a strict order is reported, never
	// allowed to run a scan out of the array. The elements are taken out of the body while the
	// comparator runs, so a comparator that changes this array cannot free or move the block being
	// sorted; it sees the array empty.
	Vector<Variant> work = std::move(_p->array);
	SortArray<Variant, CallableComparator, true> sorter{ CallableComparator{ p_callable } };
	sorter.sort(work.ptrw(), work.size());
	if (ZN_UNLIKELY(!_p->array.is_empty())) {
		ERROR_MSG("The comparison function added elements to the array being sorted; they are discarded.");
	}
	_p->array = std::move(work);
}

void Array::shuffle() {
	CHECK_FAIL_MSG(_p->read_only, "Array is in read-only state.");
	const int64_t n = _p->array.size();
	if (n < 2) {
		return;
	}
	Variant *data = _p->array.ptrw();
	for (int64_t i = n - 1; i >= 1; i--) {
		const uint32_t j = Math::rand() % uint32_t(i + 1);
		std::swap(data[i], data[j]);
	}
}

// ---- Searching.

int Array::bsearch(const Variant &p_value, bool p_before) const {
	Variant value = p_value;
	CHECK_FAIL_V(!_p->typed.validate(value, "binary search"), -1);
	return int(insertion_index(_p->array.ptr(), _p->array.size(), value, p_before, VariantLessComparator()));
}

int Array::bsearch_custom(const Variant &p_value, const Callable &p_callable, bool p_before) const {
	Variant value = p_value;
	CHECK_FAIL_V(!_p->typed.validate(value, "custom binary search"), -1);
	const Vector<Variant> snapshot = _p->array;
	return int(insertion_index(snapshot.ptr(), snapshot.size(), value, p_before, CallableComparator{ p_callable }));
}

int Array::find(const Variant &p_value, int p_from) const {
	if (_p->array.is_empty()) {
		return -1;
	}
	Variant value = p_value;
	CHECK_FAIL_V(!_p->typed.validate(value, "find"), -1);
	if (p_from < 0) {
		return -1;
	}
	const Variant *elements = _p->array.ptr();
	const int64_t n = _p->array.size();
	for (int64_t i = p_from; i < n; i++) {
		if (StringLikeVariantComparator::compare(elements[i], value)) {
			return int(i);
		}
	}
	return -1;
}

int Array::rfind(const Variant &p_value, int p_from) const {
	if (_p->array.is_empty()) {
		return -1;
	}
	Variant value = p_value;
	CHECK_FAIL_V(!_p->typed.validate(value, "rfind"), -1);
	const Variant *elements = _p->array.ptr();
	for (int64_t i = backward_start(p_from, _p->array.size()); i >= 0; i--) {
		if (StringLikeVariantComparator::compare(elements[i], value)) {
			return int(i);
		}
	}
	return -1;
}

int Array::find_custom(const Callable &p_callable, int p_from) const {
	int ret = -1;
	if (p_from < 0 || _p->array.is_empty()) {
		return ret;
	}
	// A reference to the elements: the callable may change this array, and the walk goes on over
	// the elements as they were.
	const Vector<Variant> snapshot = _p->array;
	const Variant *elements = snapshot.ptr();
	const int64_t n = snapshot.size();
	for (int64_t i = p_from; i < n; i++) {
		const Variant *argptrs[1] = { &elements[i] };
		Variant res;
		Callable::CallError ce;
		p_callable.callp(argptrs, 1, res, ce);
		if (ce.error != Callable::CallError::CALL_OK) {
			FAIL_V_MSG(ret, "Error calling method from 'find_custom': " + Variant::get_callable_error_text(p_callable, argptrs, 1, ce) + ".");
		}
		CHECK_FAIL_V_MSG(res.get_type() != Variant::Type::BOOL, ret, "Error on method from 'find_custom': Return type of callable must be boolean.");
		if (answer_is_true(res)) {
			return int(i);
		}
	}
	return ret;
}

int Array::rfind_custom(const Callable &p_callable, int p_from) const {
	if (_p->array.is_empty()) {
		return -1;
	}
	const Vector<Variant> snapshot = _p->array;
	const Variant *elements = snapshot.ptr();
	for (int64_t i = backward_start(p_from, snapshot.size()); i >= 0; i--) {
		const Variant *argptrs[1] = { &elements[i] };
		Variant res;
		Callable::CallError ce;
		p_callable.callp(argptrs, 1, res, ce);
		if (ce.error != Callable::CallError::CALL_OK) {
			FAIL_V_MSG(-1, "Error calling method from 'rfind_custom': " + Variant::get_callable_error_text(p_callable, argptrs, 1, ce) + ".");
		}
		CHECK_FAIL_V_MSG(res.get_type() != Variant::Type::BOOL, -1, "Error on method from 'rfind_custom': Return type of callable must be boolean.");
		if (answer_is_true(res)) {
			return int(i);
		}
	}
	return -1;
}

bool Array::has(const Variant &p_value) const {
	Variant value = p_value;
	CHECK_FAIL_V(!_p->typed.validate(value, "use 'has'"), false);
	return find(value, 0) != -1;
}

int Array::count(const Variant &p_value) const {
	Variant value = p_value;
	CHECK_FAIL_V(!_p->typed.validate(value, "count"), 0);
	const Variant *elements = _p->array.ptr();
	const int64_t n = _p->array.size();
	int amount = 0;
	for (int64_t i = 0; i < n; i++) {
		if (StringLikeVariantComparator::compare(elements[i], value)) {
			amount++;
		}
	}
	return amount;
}

namespace {

// The element that wins every p_op test against the best so far (earliest on ties), or nil as
// soon as two elements cannot be compared.
Variant extreme_element(const Vector<Variant> &p_array, Variant::Operator p_op) {
	const int64_t n = p_array.size();
	if (n == 0) {
		return Variant();
	}
	const Variant *elements = p_array.ptr();
	int64_t best = 0;
	for (int64_t i = 1; i < n; i++) {
		bool valid = false;
		Variant res;
		Variant::evaluate(p_op, elements[i], elements[best], res, valid);
		if (!valid) {
			return Variant();
		}
		if (answer_is_true(res)) {
			best = i;
		}
	}
	return elements[best];
}

} // namespace

Variant Array::min() const {
	return extreme_element(_p->array, Variant::OP_LESS);
}

Variant Array::max() const {
	return extreme_element(_p->array, Variant::OP_GREATER);
}

Variant Array::pick_random() const {
	CHECK_FAIL_V_MSG(_p->array.is_empty(), Variant(), "Can't take value from empty array.");
	return _p->array.ptr()[Math::rand() % uint32_t(_p->array.size())];
}

// ---- Slicing and functional operations.

Array Array::slice(int p_begin, int p_end, int p_step, bool p_deep) const {
	Array result;
	result.copy_element_type_from(*this);

	CHECK_FAIL_V_MSG(p_step == 0, result, "Slice step cannot be zero.");

	// 64-bit arithmetic throughout: the bounds are clamped against the size below, and none of
	// the sums can wrap there.
	const int64_t s = _p->array.size();
	if (s == 0) {
		return result;
	}
	int64_t begin = p_begin;
	int64_t end = p_end;
	const int64_t step = p_step;
	if ((begin < -s && step < 0) || (begin >= s && step > 0)) {
		return result;
	}
	begin = CLAMP(begin, -s, s - 1);
	end = CLAMP(end, -s - 1, s);
	if (begin < 0) {
		begin += s;
	}
	if (end < 0) {
		end += s;
	}

	CHECK_FAIL_V_MSG(p_step > 0 && begin > end, result, "Slice step is positive, but bounds are decreasing.");
	CHECK_FAIL_V_MSG(p_step < 0 && begin < end, result, "Slice step is negative, but bounds are increasing.");

	const int64_t span = end - begin;
	const int64_t amount = span / step + ((span % step) != 0 ? 1 : 0);
	if (amount <= 0) {
		return result;
	}
	if (result.resize(int(amount)) != OK) {
		return result;
	}
	Variant *dst = result._p->array.ptrw();
	const Variant *src = _p->array.ptr();
	for (int64_t i = 0; i < amount; i++, begin += step) {
		dst[i] = p_deep ? src[begin].recursive_duplicate(true, 0, 0) : src[begin];
	}
	return result;
}

Array Array::map(const Callable &p_callable) const {
	Array new_arr;
	const int64_t n = _p->array.size();
	if (new_arr.resize(int(n)) != OK) {
		return new_arr;
	}
	Variant *dst = new_arr._p->array.ptrw();
	const Vector<Variant> snapshot = _p->array;
	const Variant *src = snapshot.ptr();
	for (int64_t i = 0; i < n; i++) {
		const Variant *argptrs[1] = { &src[i] };
		Callable::CallError ce;
		p_callable.callp(argptrs, 1, dst[i], ce);
		if (ce.error != Callable::CallError::CALL_OK) {
			FAIL_V_MSG(Array(), "Error calling method from 'map': " + Variant::get_callable_error_text(p_callable, argptrs, 1, ce) + ".");
		}
	}
	return new_arr;
}

Array Array::filter(const Callable &p_callable) const {
	Array new_arr;
	new_arr.copy_element_type_from(*this);
	const int64_t n = _p->array.size();
	if (new_arr.resize(int(n)) != OK) {
		return new_arr;
	}
	Variant *dst = new_arr._p->array.ptrw();
	const Vector<Variant> snapshot = _p->array;
	const Variant *src = snapshot.ptr();
	int64_t stored = 0;
	for (int64_t i = 0; i < n; i++) {
		const Variant *argptrs[1] = { &src[i] };
		Variant res;
		Callable::CallError ce;
		p_callable.callp(argptrs, 1, res, ce);
		if (ce.error != Callable::CallError::CALL_OK) {
			FAIL_V_MSG(Array(), "Error calling method from 'filter': " + Variant::get_callable_error_text(p_callable, argptrs, 1, ce) + ".");
		}
		if (answer_is_true(res)) {
			dst[stored++] = src[i];
		}
	}
	new_arr._p->array.resize(stored);
	return new_arr;
}

Variant Array::reduce(const Callable &p_callable, const Variant &p_accum) const {
	Variant ret = p_accum;
	const Vector<Variant> snapshot = _p->array;
	const int64_t n = snapshot.size();
	const Variant *elements = snapshot.ptr();
	int64_t start = 0;
	if (HashMapComparatorDefault<Variant>::compare(ret, Variant()) && n > 0) {
		ret = elements[0];
		start = 1;
	}
	for (int64_t i = start; i < n; i++) {
		const Variant *argptrs[2] = { &ret, &elements[i] };
		Variant result;
		Callable::CallError ce;
		p_callable.callp(argptrs, 2, result, ce);
		if (ce.error != Callable::CallError::CALL_OK) {
			FAIL_V_MSG(Variant(), "Error calling method from 'reduce': " + Variant::get_callable_error_text(p_callable, argptrs, 2, ce) + ".");
		}
		ret = std::move(result);
	}
	return ret;
}

bool Array::any(const Callable &p_callable) const {
	const Vector<Variant> snapshot = _p->array;
	const int64_t n = snapshot.size();
	const Variant *elements = snapshot.ptr();
	for (int64_t i = 0; i < n; i++) {
		const Variant *argptrs[1] = { &elements[i] };
		Variant res;
		Callable::CallError ce;
		p_callable.callp(argptrs, 1, res, ce);
		if (ce.error != Callable::CallError::CALL_OK) {
			FAIL_V_MSG(false, "Error calling method from 'any': " + Variant::get_callable_error_text(p_callable, argptrs, 1, ce) + ".");
		}
		if (answer_is_true(res)) {
			return true;
		}
	}
	return false;
}

bool Array::all(const Callable &p_callable) const {
	const Vector<Variant> snapshot = _p->array;
	const int64_t n = snapshot.size();
	const Variant *elements = snapshot.ptr();
	for (int64_t i = 0; i < n; i++) {
		const Variant *argptrs[1] = { &elements[i] };
		Variant res;
		Callable::CallError ce;
		p_callable.callp(argptrs, 1, res, ce);
		if (ce.error != Callable::CallError::CALL_OK) {
			FAIL_V_MSG(false, "Error calling method from 'all': " + Variant::get_callable_error_text(p_callable, argptrs, 1, ce) + ".");
		}
		if (!answer_is_true(res)) {
			return false;
		}
	}
	return true;
}

// ---- Duplication.

Array Array::duplicate(bool p_deep) const {
	return recursive_duplicate(p_deep, 0, 0);
}

Array Array::duplicate_deep(int p_deep_subresources_mode) const {
	return recursive_duplicate(true, p_deep_subresources_mode, 0);
}

Array Array::recursive_duplicate(bool p_deep, int p_deep_subresources_mode, int p_recursion_count) const {
	Array new_arr;
	new_arr.copy_element_type_from(*this);
	if (p_recursion_count > CONTAINER_RECURSION_LIMIT) {
		ERROR_MSG("Max recursion reached");
		return new_arr;
	}
	if (!p_deep) {
		// Shares the element buffer; the first change through either array parts them.
		new_arr._p->array = _p->array;
		return new_arr;
	}
	const int64_t n = _p->array.size();
	if (new_arr.resize(int(n)) != OK) {
		return new_arr;
	}
	Variant *dst = new_arr._p->array.ptrw();
	const Variant *src = _p->array.ptr();
	for (int64_t i = 0; i < n; i++) {
		dst[i] = src[i].recursive_duplicate(true, p_deep_subresources_mode, p_recursion_count + 1);
	}
	// The outermost call ends the thread's resource duplication pass that nested resources shared.
	if (p_recursion_count == 0) {
		Resource::end_container_duplication();
	}
	return new_arr;
}

// ---- Variant deep duplication.

Variant Variant::duplicate(bool p_deep) const {
	return recursive_duplicate(p_deep, 0, 0);
}

Variant Variant::recursive_duplicate(bool p_deep, int p_deep_subresources_mode, int p_recursion_count) const {
	switch (get_type()) {
		case ARRAY:
			return operator Array().recursive_duplicate(p_deep, p_deep_subresources_mode, p_recursion_count);
		case DICTIONARY:
			return operator Dictionary().recursive_duplicate(p_deep, p_deep_subresources_mode, p_recursion_count);
		// A new holder over the same copy-on-write buffer: a change through either parts them.
		case PACKED_BYTE_ARRAY:
			return Variant(operator PackedByteArray());
		case PACKED_INT32_ARRAY:
			return Variant(operator PackedInt32Array());
		case PACKED_INT64_ARRAY:
			return Variant(operator PackedInt64Array());
		case PACKED_FLOAT32_ARRAY:
			return Variant(operator PackedFloat32Array());
		case PACKED_FLOAT64_ARRAY:
			return Variant(operator PackedFloat64Array());
		case PACKED_STRING_ARRAY:
			return Variant(operator PackedStringArray());
		case PACKED_VECTOR2_ARRAY:
			return Variant(operator PackedVector2Array());
		case PACKED_VECTOR3_ARRAY:
			return Variant(operator PackedVector3Array());
		case PACKED_COLOR_ARRAY:
			return Variant(operator PackedColorArray());
		case PACKED_VECTOR4_ARRAY:
			return Variant(operator PackedVector4Array());
		case OBJECT: {
			// A resource at the top is copied; deeper ones only when a mode asks for sub-resources.
			if (p_recursion_count == 0 || p_deep_subresources_mode != Resource::DEEP_DUPLICATE_NONE) {
				const Resource *res = Object::down_cast<Resource>(get_validated_object());
				if (res) {
					return res->duplicate_from_container(p_deep, p_deep_subresources_mode, p_recursion_count);
				}
			}
			return *this;
		}
		default:
			return *this;
	}
}
