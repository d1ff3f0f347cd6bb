// Iteration over values: the whole loop state lives in the caller's iterator. Numbers and the
// vectors iterate as ranges, strings by code point, arrays and packed arrays by index,
// dictionaries by key, objects through their own _iter_init/_iter_next/_iter_get methods.
#include "core/object/object.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

namespace {

// The method names are built on first call and then shared by reference, so an object loop does
// not construct a StringName at each step.
const StringName &iter_init_name() {
	static const StringName name("_iter_init", true);
	return name;
}
const StringName &iter_next_name() {
	static const StringName name("_iter_next", true);
	return name;
}
const StringName &iter_get_name() {
	static const StringName name("_iter_get", true);
	return name;
}

// Runs _iter_init or _iter_next: the object may replace the one element of the array it is given.
bool object_iter_step(Object *p_object, const StringName &p_method, Variant &r_iter, bool &r_valid) {
	// The iterator travels in a one-element array because a method argument cannot be reassigned
	// for the caller. vref and ref refer to the same array, so if _iter_init puts 0 into element
	// 0, ref[0] is 0 after the call.
	Array ref;
	ref.push_back(r_iter);
	Variant vref = ref;
	const Variant *args[1] = { &vref };
	Callable::CallError error;
	const Variant ret = p_object->callp(p_method, args, 1, error);
	// A failed call, or a method that resized the array, makes the step invalid and leaves r_iter
	// unchanged; the size test also guards the read of ref[0].
	if (error.error != Callable::CallError::CALL_OK || ref.size() != 1) {
		r_valid = false;
		return false;
	}
	// The new state is taken over even when the method returns false and the loop ends.
	r_iter = ref[0];
	// Any returned value counts by its truth, so the method need not return a bool.
	return ret.booleanize();
}

template <typename T>
int64_t packed_size(const Variant *p_value) {
	return VariantPayload<Vector<T>>::get(p_value).size();
}

int64_t container_size(const Variant *p_value) {
	switch (p_value->get_type()) {
		case Variant::ARRAY:
			return VariantPayload<Array>::get(p_value).size();
		case Variant::PACKED_BYTE_ARRAY:
			return packed_size<uint8_t>(p_value);
		case Variant::PACKED_INT32_ARRAY:
			return packed_size<int32_t>(p_value);
		case Variant::PACKED_INT64_ARRAY:
			return packed_size<int64_t>(p_value);
		case Variant::PACKED_FLOAT32_ARRAY:
			return packed_size<float>(p_value);
		case Variant::PACKED_FLOAT64_ARRAY:
			return packed_size<double>(p_value);
		case Variant::PACKED_STRING_ARRAY:
			return packed_size<String>(p_value);
		case Variant::PACKED_VECTOR2_ARRAY:
			return packed_size<Vector2>(p_value);
		case Variant::PACKED_VECTOR3_ARRAY:
			return packed_size<Vector3>(p_value);
		case Variant::PACKED_COLOR_ARRAY:
			return packed_size<Color>(p_value);
		case Variant::PACKED_VECTOR4_ARRAY:
			return packed_size<Vector4>(p_value);
		// -1 marks a type that is not a container. The cases above must cover every type
		// is_container accepts, or loops over the missing type would end at once.
		default:
			return -1;
	}
}

bool is_container(Variant::Type p_type) {
	// The range test depends on the packed array types being contiguous in the type enumeration,
	// from bytes to Vector4.
	return p_type == Variant::ARRAY || (p_type >= Variant::PACKED_BYTE_ARRAY && p_type <= Variant::PACKED_VECTOR4_ARRAY);
}

} // namespace

// Sets up the state and tells whether there is a first element; iter_get and iter_next may follow
// only after true. A false result with r_valid still true is an empty loop, while r_valid false
// means the value cannot be iterated.
bool Variant::iter_init(Variant &r_iter, bool &r_valid) const {
	r_valid = true;
	switch (type) {
		case INT:
			r_iter = int64_t(0);
			// 3 yields 0, 1, 2; zero and negative numbers yield nothing.
			return _data._int > 0;
		case FLOAT:
			r_iter = 0.0;
			// 2.5 yields 0.0, 1.0 and 2.0, as the bound itself is excluded.
			return _data._float > 0.0;
		case STRING:
			r_iter = int64_t(0);
			return !VariantPayload<String>::get(this).is_empty();
		case VECTOR2: {
			const Vector2 &range = VariantPayload<Vector2>::get(this);
			// x is the included start and y the excluded end: (0.5, 3) yields 0.5, 1.5, 2.5. The
			// state is a double, although the components are floats.
			r_iter = double(range.x);
			return double(range.x) < double(range.y);
		}
		case VECTOR2I: {
			const Vector2i &range = VariantPayload<Vector2i>::get(this);
			r_iter = int64_t(range.x);
			return range.x < range.y;
		}
		case VECTOR3: {
			const Vector3 &range = VariantPayload<Vector3>::get(this);
			const double from = range.x, to = range.y, step = range.z;
			r_iter = from;
			// (0, 1, 0.25) yields 0, 0.25, 0.5, 0.75. A step of zero or one leading away from the
			// end is refused here, and iter_next depends on that: neither of its end tests can be
			// true for a zero step.
			return from != to && (from < to ? step > 0 : step < 0);
		}
		case VECTOR3I: {
			const Vector3i &range = VariantPayload<Vector3i>::get(this);
			// Widened to 64 bits so that iter_next can step past the 32-bit limit: from 2147483646
			// with step 2 the sum is 2147483648, which compares correctly with the end instead of
			// overflowing.
			const int64_t from = range.x, to = range.y, step = range.z;
			r_iter = from;
			return from != to && (from < to ? step > 0 : step < 0);
		}
		case DICTIONARY: {
			const Dictionary &dict = VariantPayload<Dictionary>::get(this);
			// Must come before the dereference below, since an empty dictionary has no first key
			// to point to.
			if (dict.is_empty()) {
				return false;
			}
			r_iter = *dict.next(nullptr);
			return true;
		}
		case OBJECT: {
			// A freed object is never called.
			Object *obj = get_validated_object();
			if (obj == nullptr) {
				r_valid = false;
				return false;
			}
			return object_iter_step(obj, iter_init_name(), r_iter, r_valid);
		}
		default:
			if (is_container(type)) {
				r_iter = int64_t(0);
				return container_size(this) > 0;
			}
			r_valid = false;
			return false;
	}
}

// Advances the state by one element. When it returns false for the built-in types, r_iter keeps
// the last element's state instead of moving past the end.
bool Variant::iter_next(Variant &r_iter, bool &r_valid) const {
	r_valid = true;
	switch (type) {
		case INT: {
			// Inside a running loop the state is below the bound, so adding one cannot overflow
			// even when the bound is the largest 64-bit integer.
			const int64_t next = r_iter.operator int64_t() + 1;
			if (next >= _data._int) {
				return false;
			}
			r_iter = next;
			return true;
		}
		case FLOAT: {
			const double next = r_iter.operator double() + 1.0;
			if (next >= _data._float) {
				return false;
			}
			r_iter = next;
			return true;
		}
		case STRING: {
			const int next = r_iter.operator int() + 1;
			if (next >= VariantPayload<String>::get(this).length()) {
				return false;
			}
			r_iter = int64_t(next);
			return true;
		}
		case VECTOR2: {
			const double next = r_iter.operator double() + 1.0;
			if (next >= double(VariantPayload<Vector2>::get(this).y)) {
				return false;
			}
			r_iter = next;
			return true;
		}
		case VECTOR2I: {
			const int64_t next = r_iter.operator int64_t() + 1;
			if (next >= int64_t(VariantPayload<Vector2i>::get(this).y)) {
				return false;
			}
			r_iter = next;
			return true;
		}
		case VECTOR3: {
			const Vector3 &range = VariantPayload<Vector3>::get(this);
			const double to = range.y, step = range.z;
			const double next = r_iter.operator double() + step;
			// The direction of the step selects the comparison: (5, 0, -2) gives 5, 3, 1, and the
			// next value -1 is at or below 0, so the loop stops.
			if ((step > 0 && next >= to) || (step < 0 && next <= to)) {
				return false;
			}
			r_iter = next;
			return true;
		}
		case VECTOR3I: {
			const Vector3i &range = VariantPayload<Vector3i>::get(this);
			const int64_t to = range.y, step = range.z;
			const int64_t next = r_iter.operator int64_t() + step;
			if ((step > 0 && next >= to) || (step < 0 && next <= to)) {
				return false;
			}
			r_iter = next;
			return true;
		}
		case DICTIONARY: {
			const Dictionary &dict = VariantPayload<Dictionary>::get(this);
			// A key that is no longer there (or a foreign iterator) ends the loop.
			if (!dict.has(r_iter)) {
				return false;
			}
			// The current key is the position: the dictionary is asked for the key after it, and
			// r_iter is overwritten only once that key is known to exist.
			const Variant *next = dict.next(&r_iter);
			if (next == nullptr) {
				return false;
			}
			r_iter = *next;
			return true;
		}
		case OBJECT: {
			Object *obj = get_validated_object();
			if (obj == nullptr) {
				r_valid = false;
				return false;
			}
			return object_iter_step(obj, iter_next_name(), r_iter, r_valid);
		}
		default: {
			if (!is_container(type)) {
				r_valid = false;
				return false;
			}
			const int64_t next = (type == PACKED_INT64_ARRAY ? r_iter.operator int64_t() : int64_t(r_iter.operator int())) + 1;
			// The size is read again at each step, so elements appended during the loop are
			// visited too.
			if (next >= container_size(this)) {
				return false;
			}
			r_iter = next;
			return true;
		}
	}
}

// Reads the element for the current state without changing that state.
Variant Variant::iter_get(const Variant &r_iter, bool &r_valid) const {
	r_valid = true;
	switch (type) {
		case INT:
		case FLOAT:
		case VECTOR2:
		case VECTOR2I:
		case VECTOR3:
		case VECTOR3I:
		case DICTIONARY:
			// For ranges and dictionaries the state is itself the value, so a loop over a
			// dictionary receives keys and must look up the values.
			return r_iter;
		case STRING: {
			const String &string = VariantPayload<String>::get(this);
			const int64_t index = r_iter.operator int64_t();
			// An index outside the text gives an empty String with r_valid still true, matching
			// the containers, which give nil.
			if (index < 0 || index >= string.length()) {
				return String();
			}
			return String() + string[index];
		}
		case OBJECT: {
			Object *obj = get_validated_object();
			if (obj == nullptr) {
				r_valid = false;
				return Variant();
			}
			const Variant *args[1] = { &r_iter };
			Callable::CallError error;
			Variant ret = obj->callp(iter_get_name(), args, 1, error);
			// On a failed call the returned value is dropped and nil is given with r_valid false.
			if (error.error != Callable::CallError::CALL_OK) {
				r_valid = false;
				return Variant();
			}
			return ret;
		}
		default: {
			if (!is_container(type)) {
				r_valid = false;
				return Variant();
			}
			// A stale iterator (the container shrank, or a foreign one) gives nil; nothing is read
			// outside the elements.
			bool valid = false;
			bool oob = false;
			Variant element = get_indexed(r_iter.operator int64_t(), valid, oob);
			const int64_t index = r_iter.operator int64_t();
			// get_indexed counts negative indices from the end, so without the second test a state
			// of -1 would return the last element.
			if (!valid || index < 0) {
				return Variant();
			}
			return element;
		}
	}
}
