// Indexed access of the built-in types: components of the vector, quaternion and colour types,
// columns of the matrices, code points of a String, elements of arrays and packed arrays, and
// the values of a Dictionary under integer keys.
#include "core/variant/variant_setget.h"

#include "core/math/math_funcs.h"
#include "core/object/property_info.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/method_ptrcall.h"
#include "core/variant/variant_internal.h"

// Gives the built-in types one uniform way to be read and written by integer index, through a
// table with one entry per type code. Each accessor family supplies the same set of static
// functions, which registration stores as function pointers in the type's entry. The checked
// operations on Variant look up their own type, test that the entry is filled, then hand over
// index and value; callers that already know the types can fetch the validated or pointer form and
// call it directly. Registration has to run first, since an unfilled entry answers that the type
// has no indexing.
VariantIndexedSetterGetterInfo indexed_accessor_table[Variant::VARIANT_MAX];

namespace {

// Number of elements of a fixed-size type, and the element type's native form.
template <typename B>
struct FixedShape;

// COUNT and Elem drive the range test, the reported size and the conversion in ComponentAccess, so
// a count larger than the real number of components would let an index run past the value.
#define ZN_FIXED_SHAPE(m_type, m_elem, m_count) \
	template <>                                  \
	struct FixedShape<m_type> {                  \
		using Elem = m_elem;                     \
		static constexpr int64_t COUNT = m_count; \
	};

ZN_FIXED_SHAPE(Vector2, float, 2)
ZN_FIXED_SHAPE(Vector2i, int32_t, 2)
ZN_FIXED_SHAPE(Vector3, float, 3)
ZN_FIXED_SHAPE(Vector3i, int32_t, 3)
ZN_FIXED_SHAPE(Vector4, float, 4)
ZN_FIXED_SHAPE(Vector4i, int32_t, 4)
ZN_FIXED_SHAPE(Quaternion, float, 4)
ZN_FIXED_SHAPE(Color, float, 4)

#undef ZN_FIXED_SHAPE

// ---- Component types: the index is tested before the value's type; negative is out of range.
template <typename B>
struct ComponentAccess {
	using E = typename FixedShape<B>::Elem;
	// Kept signed to match the index type; in_range converts both sides to unsigned for its
	// comparison.
	static constexpr int64_t N = FixedShape<B>::COUNT;
	// The Variant type that validated callers must supply: FLOAT for Vector2, Quaternion or Color,
	// INT for the integer vectors.
	static constexpr Variant::Type ELEMENT = std::is_same_v<E, float> ? Variant::FLOAT : Variant::INT;

	// One unsigned comparison covers both ends. An index of -1 converts to 18446744073709551615,
	// which is not below 4, so it fails just as 4 does; components therefore do not count from the
	// end as strings and arrays do.
	static bool in_range(int64_t p_index) { return uint64_t(p_index) < uint64_t(N); }

	// Reports two separate failures: a bad index sets r_oob, while an unsuitable value clears
	// r_valid with r_oob false. The component is assigned only after both tests pass, so a failed
	// call leaves the base as it was.
	static void setter(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_valid, bool *r_oob) {
		if (!in_range(p_index)) {
			*r_oob = true;
			*r_valid = false;
			return;
		}
		E element;
		if (p_value->get_type() == Variant::INT) {
			// For integer vectors the low 32 bits are kept: 4294967297 is stored as 1. Passing
			// through unsigned types makes that narrowing explicit. For float components the
			// integer is converted by value, so 3 becomes 3.0.
			element = std::is_same_v<E, float> ? E(*VariantInternalAccess::get_int(p_value)) : E(int32_t(uint32_t(uint64_t(*VariantInternalAccess::get_int(p_value)))));
		} else if (p_value->get_type() == Variant::FLOAT) {
			element = E(*VariantInternalAccess::get_float(p_value));
		} else {
			*r_oob = false;
			*r_valid = false;
			return;
		}
		(*VariantPayload<B>::ptrw(p_base))[int(p_index)] = element;
		*r_oob = false;
		*r_valid = true;
	}
	// Reads the payload without looking at the value's type, so the caller must already hold a
	// FLOAT for float components or an INT for integer ones; an INT given to a Vector2 would have
	// its storage read as a float. Only the index can still fail.
	static void validated_setter(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_oob) {
		if (!in_range(p_index)) {
			*r_oob = true;
			return;
		}
		if constexpr (std::is_same_v<E, float>) {
			(*VariantPayload<B>::ptrw(p_base))[int(p_index)] = float(*VariantInternalAccess::get_float(p_value));
		} else {
			(*VariantPayload<B>::ptrw(p_base))[int(p_index)] = int32_t(uint32_t(uint64_t(*VariantInternalAccess::get_int(p_value))));
		}
		*r_oob = false;
	}
	// Also serves as the validated getter, since there is no value type to check on a read. On a
	// bad index r_value keeps what it held before.
	static void getter(const Variant *p_base, int64_t p_index, Variant *r_value, bool *r_oob) {
		if (!in_range(p_index)) {
			*r_oob = true;
			return;
		}
		write_element(VariantPayload<B>::get(p_base)[int(p_index)], r_value);
		*r_oob = false;
	}
	// Reuses the result's storage when it already has the right type, which spares a full Variant
	// assignment in repeated reads into the same variable. Otherwise the assignment changes the
	// result's type and drops its old content.
	static void write_element(E p_element, Variant *r_value) {
		if constexpr (std::is_same_v<E, float>) {
			if (r_value->get_type() == Variant::FLOAT) {
				*VariantInternalAccess::get_float(r_value) = p_element;
				return;
			}
			*r_value = double(p_element);
		} else {
			if (r_value->get_type() == Variant::INT) {
				*VariantInternalAccess::get_int(r_value) = p_element;
				return;
			}
			*r_value = int64_t(p_element);
		}
	}
	// Pointer forms rely on the caller for the index; one outside the value is ignored rather
	// than read or written.
	static void ptr_setter(void *p_base, int64_t p_index, const void *p_member) {
		// The member goes through PtrcallArg instead of a plain cast, so its raw layout is the one
		// that helper defines for the element type. No flag reports an ignored index.
		if (in_range(p_index)) {
			(*static_cast<B *>(p_base))[int(p_index)] = PtrcallArg<E>::read(p_member);
		}
	}
	static void ptr_getter(const void *p_base, int64_t p_index, void *r_member) {
		if (in_range(p_index)) {
			PtrcallArg<E>::write((*static_cast<const B *>(p_base))[int(p_index)], r_member);
		}
	}
	// The size comes from the type alone, so the value is not looked at.
	static uint64_t get_size(const Variant *) { return N; }
};

// ---- Column types: the value's type is tested before the index.
template <typename B, typename C, int64_t N>
struct ColumnAccess {
	// Only declared here: the access differs between matrix types, so each combination used needs
	// its own pair of specialisations. Registering a new matrix without them compiles but fails at
	// link time.
	static C get_column(const B &p_base, int p_index);
	static void set_column(B &p_base, int p_index, const C &p_value);

	static bool in_range(int64_t p_index) { return uint64_t(p_index) < uint64_t(N); }

	// The value must have exactly the column's type; nothing is converted, so a Vector2i is
	// refused for a Transform2D column. Because of the test order, writing an INT to index 5 of a
	// Basis reports a wrong type with r_oob false, whereas a String written to index 5 of a
	// Vector3 reports out of range.
	static void setter(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_valid, bool *r_oob) {
		if (p_value->get_type() != VariantPayload<C>::TYPE) {
			*r_valid = false;
			*r_oob = false;
			return;
		}
		if (!in_range(p_index)) {
			*r_oob = true;
			*r_valid = false;
			return;
		}
		set_column(*VariantPayload<B>::ptrw(p_base), int(p_index), VariantPayload<C>::get(p_value));
		*r_valid = true;
		*r_oob = false;
	}
	// The caller guarantees that the value already holds a C; only the index is tested.
	static void validated_setter(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_oob) {
		if (!in_range(p_index)) {
			*r_oob = true;
			return;
		}
		set_column(*VariantPayload<B>::ptrw(p_base), int(p_index), VariantPayload<C>::get(p_value));
		*r_oob = false;
	}
	static void getter(const Variant *p_base, int64_t p_index, Variant *r_value, bool *r_oob) {
		if (!in_range(p_index)) {
			*r_oob = true;
			return;
		}
		*r_value = get_column(VariantPayload<B>::get(p_base), int(p_index));
		*r_oob = false;
	}
	// The member must point to a live C object, as it is read through a direct cast without
	// PtrcallArg.
	static void ptr_setter(void *p_base, int64_t p_index, const void *p_member) {
		if (in_range(p_index)) {
			set_column(*static_cast<B *>(p_base), int(p_index), *static_cast<const C *>(p_member));
		}
	}
	static void ptr_getter(const void *p_base, int64_t p_index, void *r_member) {
		if (in_range(p_index)) {
			*static_cast<C *>(r_member) = get_column(*static_cast<const B *>(p_base), int(p_index));
		}
	}
	static uint64_t get_size(const Variant *) { return N; }
};

// These specialisations have to appear before register_indexed_accessors, whose use of
// ColumnAccess instantiates the functions that call them.
template <>
Vector2 ColumnAccess<Transform2D, Vector2, 3>::get_column(const Transform2D &p_base, int p_index) { return p_base.columns[p_index]; }
template <>
void ColumnAccess<Transform2D, Vector2, 3>::set_column(Transform2D &p_base, int p_index, const Vector2 &p_value) { p_base.columns[p_index] = p_value; }
// Basis is reached through its own column methods, while the other two matrices are indexed
// through their columns member.
template <>
Vector3 ColumnAccess<Basis, Vector3, 3>::get_column(const Basis &p_base, int p_index) { return p_base.get_column(p_index); }
template <>
void ColumnAccess<Basis, Vector3, 3>::set_column(Basis &p_base, int p_index, const Vector3 &p_value) { p_base.set_column(p_index, p_value); }
template <>
Vector4 ColumnAccess<Projection, Vector4, 4>::get_column(const Projection &p_base, int p_index) { return p_base.columns[p_index]; }
template <>
void ColumnAccess<Projection, Vector4, 4>::set_column(Projection &p_base, int p_index, const Vector4 &p_value) { p_base.columns[p_index] = p_value; }

// A negative index counts from the end once; true when the result is inside 0 … p_size - 1.
ZN_INLINE bool wrap_index(int64_t &r_index, int64_t p_size) {
	// With size 5, -1 becomes 4 and -5 becomes 0, but -6 becomes -1 and fails. With size 0 every
	// index fails. The argument is changed in place even on failure, so one index must not be
	// passed through here twice: the -1 left over from -6 would then become 4 and be accepted.
	if (r_index < 0) {
		r_index += p_size;
	}
	return r_index >= 0 && r_index < p_size;
}

// ---- String: code points.
struct StringAccess {
	// Expects an index already wrapped and tested. An empty value removes the character, so "abc"
	// with index 1 becomes "ac" and later indices shift down; a longer value contributes only its
	// first character, so "xyz" gives "axc".
	static void write(String &r_string, int64_t p_index, const String &p_value) {
		if (p_value.is_empty()) {
			r_string = r_string.erase(int(p_index), 1);
		} else {
			r_string.ptrw()[p_index] = p_value[0];
		}
	}
	static void setter(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_valid, bool *r_oob) {
		if (p_value->get_type() != Variant::STRING) {
			*r_valid = false;
			*r_oob = false;
			return;
		}
		// The index is passed on unwrapped because the validated form wraps it itself. Once the
		// type is known to be right, the range is the only remaining cause of failure, so r_valid
		// is simply the opposite of r_oob.
		validated_setter(p_base, p_index, p_value, r_oob);
		*r_valid = !*r_oob;
	}
	static void validated_setter(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_oob) {
		String &string = *VariantPayload<String>::ptrw(p_base);
		// p_index is a by-value parameter, so wrapping it does not affect the caller's index.
		if (!wrap_index(p_index, string.length())) {
			*r_oob = true;
			return;
		}
		write(string, p_index, VariantPayload<String>::get(p_value));
		*r_oob = false;
	}
	// The result is a one-character String, not a numeric code: index -1 of "abc" gives "c".
	static void getter(const Variant *p_base, int64_t p_index, Variant *r_value, bool *r_oob) {
		const String &string = VariantPayload<String>::get(p_base);
		if (!wrap_index(p_index, string.length())) {
			*r_oob = true;
			return;
		}
		*r_value = String() + string[p_index];
		*r_oob = false;
	}
	// Erases or replaces by the same rules as the other forms, but a failed index leaves the
	// string unchanged without telling the caller.
	static void ptr_setter(void *p_base, int64_t p_index, const void *p_member) {
		String &string = *static_cast<String *>(p_base);
		if (wrap_index(p_index, string.length())) {
			write(string, p_index, *static_cast<const String *>(p_member));
		}
	}
	static void ptr_getter(const void *p_base, int64_t p_index, void *r_member) {
		const String &string = *static_cast<const String *>(p_base);
		if (wrap_index(p_index, string.length())) {
			*static_cast<String *>(r_member) = String() + string[p_index];
		}
	}
	static uint64_t get_size(const Variant *p_base) { return VariantPayload<String>::get(p_base).length(); }
};

// ---- Array: a read-only array refuses every write before the range test.
struct ArrayAccess {
	// Any value type gets past this level, so no conversion or type test comes before the write.
	static void setter(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_valid, bool *r_oob) {
		validated_setter(p_base, p_index, p_value, r_oob);
		*r_valid = !*r_oob;
	}
	static void validated_setter(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_oob) {
		Array &array = *VariantPayload<Array>::ptrw(p_base);
		// The validated form has r_oob as its only failure flag, so a refusal because the array is
		// read-only is reported as out of range too.
		if (array.is_read_only() || !wrap_index(p_index, array.size())) {
			*r_oob = true;
			return;
		}
		array.set(int(p_index), *p_value);
		*r_oob = false;
	}
	static void getter(const Variant *p_base, int64_t p_index, Variant *r_value, bool *r_oob) {
		// One call finds the element or says it is missing: the hot read of typed arrays.
		const Variant *element = VariantPayload<Array>::get(p_base).get_wrapped_or_null(p_index);
		// The pointer is tested before use; a missing element leaves r_value as it was.
		if (element == nullptr) {
			*r_oob = true;
			return;
		}
		*r_value = *element;
		*r_oob = false;
	}
	static void ptr_setter(void *p_base, int64_t p_index, const void *p_member) {
		Array &array = *static_cast<Array *>(p_base);
		if (wrap_index(p_index, array.size())) {
			array.set(int(p_index), *static_cast<const Variant *>(p_member));
		}
	}
	static void ptr_getter(const void *p_base, int64_t p_index, void *r_member) {
		// When there is no such element r_member is left unchanged, so the caller must have
		// initialised it if it reads it afterwards.
		if (const Variant *element = static_cast<const Array *>(p_base)->get_wrapped_or_null(p_index)) {
			*static_cast<Variant *>(r_member) = *element;
		}
	}
	static uint64_t get_size(const Variant *p_base) { return VariantPayload<Array>::get(p_base).size(); }
};

// ---- Dictionary: the index is the integer key.
struct DictionaryAccess {
	// No wrapping and no range test: -1 is the key -1, not the last entry. The result of set
	// decides both flags, so a refused write appears as invalid and out of range at once.
	static void setter(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_valid, bool *r_oob) {
		*r_valid = VariantPayload<Dictionary>::ptrw(p_base)->set(Variant(p_index), *p_value);
		*r_oob = !*r_valid;
	}
	static void validated_setter(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_oob) {
		*r_oob = !VariantPayload<Dictionary>::ptrw(p_base)->set(Variant(p_index), *p_value);
	}
	static void getter(const Variant *p_base, int64_t p_index, Variant *r_value, bool *r_oob) {
		// Looking up a pointer keeps a missing key apart from a key whose value is nil: the first
		// sets r_oob, the second succeeds and returns nil.
		const Variant *value = VariantPayload<Dictionary>::get(p_base).getptr(Variant(p_index));
		if (value == nullptr) {
			*r_oob = true;
			return;
		}
		*r_value = *value;
		*r_oob = false;
	}
	static void ptr_setter(void *p_base, int64_t p_index, const void *p_member) {
		static_cast<Dictionary *>(p_base)->set(Variant(p_index), *static_cast<const Variant *>(p_member));
	}
	static void ptr_getter(const void *p_base, int64_t p_index, void *r_member) {
		// A missing key writes nil to the result, unlike the array and string pointer getters,
		// which leave the result alone.
		const Variant *value = static_cast<const Dictionary *>(p_base)->getptr(Variant(p_index));
		*static_cast<Variant *>(r_member) = value ? *value : Variant();
	}
	// Counts entries and is not a bound for the index: a dictionary holding only the key 10 has
	// size 1, yet index 10 reads and index 0 does not.
	static uint64_t get_size(const Variant *p_base) { return VariantPayload<Dictionary>::get(p_base).size(); }
};

// ---- Packed arrays: numbers convert, the struct elements must be exactly their type.
template <typename T>
struct PackedAccess {
	// Chosen at compile time, so the numeric branches are not instantiated for types such as
	// String or Color.
	static constexpr bool NUMBER = std::is_arithmetic_v<T>;
	static constexpr Variant::Type ELEMENT = NUMBER ? (std::is_floating_point_v<T> ? Variant::FLOAT : Variant::INT) : GetTypeInfo<T>::VARIANT_TYPE;

	// Returns false without assigning r_element when the value does not fit the element type, so
	// callers must not use the element after a failure.
	static bool convert(const Variant *p_value, T &r_element) {
		if constexpr (NUMBER) {
			if (p_value->get_type() == Variant::INT) {
				// An integer is narrowed to the element's width instead of being refused: in a
				// byte array 300 is stored as 44 and -1 as 255.
				r_element = T(*VariantInternalAccess::get_int(p_value));
				return true;
			}
			if (p_value->get_type() == Variant::FLOAT) {
				// For a byte array 300.7 is first cut to 300 and then narrowed to 44, the same
				// result as writing the integer 300.
				if constexpr (std::is_floating_point_v<T>) {
					r_element = T(*VariantInternalAccess::get_float(p_value));
				} else {
					// The defined float-to-integer conversion (NaN 0, saturating), then the
					// element's width, as an int is stored.
					r_element = T(Math::truncate_to_int64(*VariantInternalAccess::get_float(p_value)));
				}
				return true;
			}
			return false;
		} else {
			if (p_value->get_type() != ELEMENT) {
				return false;
			}
			r_element = VariantPayload<T>::get(p_value);
			return true;
		}
	}
	// Trusts the caller's type: integer elements need an INT and floating-point ones a FLOAT,
	// since the payload is read directly. A FLOAT meant for a byte array has to be converted
	// before this call.
	static T read_validated(const Variant *p_value) {
		if constexpr (NUMBER) {
			return std::is_floating_point_v<T> ? T(*VariantInternalAccess::get_float(p_value)) : T(*VariantInternalAccess::get_int(p_value));
		} else {
			return VariantPayload<T>::get(p_value);
		}
	}
	static void setter(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_valid, bool *r_oob) {
		T element;
		// Conversion into a local comes before the range test, so a value of the wrong type is
		// reported as such even when the index is bad as well, and the array keeps its elements.
		if (!convert(p_value, element)) {
			*r_valid = false;
			*r_oob = false;
			return;
		}
		Vector<T> &array = *VariantPayload<Vector<T>>::ptrw(p_base);
		if (!wrap_index(p_index, array.size())) {
			*r_oob = true;
			*r_valid = false;
			return;
		}
		array.ptrw()[p_index] = element;
		*r_valid = true;
		*r_oob = false;
	}
	static void validated_setter(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_oob) {
		Vector<T> &array = *VariantPayload<Vector<T>>::ptrw(p_base);
		if (!wrap_index(p_index, array.size())) {
			*r_oob = true;
			return;
		}
		// The same narrowing as in convert applies to integers here, but there is no path from
		// FLOAT to an integer element.
		array.ptrw()[p_index] = read_validated(p_value);
		*r_oob = false;
	}
	static void getter(const Variant *p_base, int64_t p_index, Variant *r_value, bool *r_oob) {
		const Vector<T> &array = VariantPayload<Vector<T>>::get(p_base);
		if (!wrap_index(p_index, array.size())) {
			*r_oob = true;
			return;
		}
		// Numbers are widened to the one integer or floating-point form a Variant stores, so a
		// byte 200 is read as INT 200. Other element types are assigned as they are.
		if constexpr (NUMBER) {
			if constexpr (std::is_floating_point_v<T>) {
				*r_value = double(array[p_index]);
			} else {
				*r_value = int64_t(array[p_index]);
			}
		} else {
			*r_value = array[p_index];
		}
		*r_oob = false;
	}
	static void ptr_setter(void *p_base, int64_t p_index, const void *p_member) {
		Vector<T> &array = *static_cast<Vector<T> *>(p_base);
		if (wrap_index(p_index, array.size())) {
			// The value read through PtrcallArg may be wider than the element, hence the cast to
			// T.
			array.ptrw()[p_index] = T(PtrcallArg<T>::read(p_member));
		}
	}
	static void ptr_getter(const void *p_base, int64_t p_index, void *r_member) {
		const Vector<T> &array = *static_cast<const Vector<T> *>(p_base);
		if (wrap_index(p_index, array.size())) {
			PtrcallArg<T>::write(array[p_index], r_member);
		}
	}
	static uint64_t get_size(const Variant *p_base) { return VariantPayload<Vector<T>>::get(p_base).size(); }
};

// A must offer the accessor functions as static members with the exact signatures of the table's
// fields; a mismatch fails to compile at the assignments below.
template <typename A>
void register_indexed(Variant::Type p_type, Variant::Type p_element, uint32_t p_usage = PROPERTY_USAGE_DEFAULT) {
	VariantIndexedSetterGetterInfo &info = indexed_accessor_table[p_type];
	info.setter = &A::setter;
	info.getter = &A::getter;
	info.validated_setter = &A::validated_setter;
	// One function fills both getter slots, which works because the getters read a base of known
	// type and report only r_oob.
	info.validated_getter = &A::getter;
	info.ptr_setter = &A::ptr_setter;
	info.ptr_getter = &A::ptr_getter;
	info.get_size = &A::get_size;
	info.element_type = p_element;
	info.element_usage = p_usage;
	// This flag, not the pointers, is what set_indexed, get_indexed and get_indexed_size test
	// before calling through the entry.
	info.valid = true;
}

// Table slot and element type are both derived from B, so they cannot disagree with the accessor's
// own conversion.
template <typename B>
void register_components() {
	register_indexed<ComponentAccess<B>>(VariantPayload<B>::TYPE, ComponentAccess<B>::ELEMENT);
}

template <typename T>
void register_packed() {
	register_indexed<PackedAccess<T>>(VariantPayload<Vector<T>>::TYPE, PackedAccess<T>::ELEMENT);
}

} // namespace

// Fills the shared table and must finish before the first indexed access. Types not listed, such
// as Rect2 or Transform3D, stay non-indexable. Repeating the call only writes the same entries
// again.
void register_indexed_accessors() {
	register_components<Vector2>();
	register_components<Vector2i>();
	register_components<Vector3>();
	register_components<Vector3i>();
	register_components<Vector4>();
	register_components<Vector4i>();
	register_components<Quaternion>();
	register_components<Color>();
	// For the matrices the slot and element type are spelled out by hand and must match the
	// template arguments, because the validated setter reads the value as that column type
	// unchecked.
	register_indexed<ColumnAccess<Transform2D, Vector2, 3>>(Variant::TRANSFORM2D, Variant::VECTOR2);
	register_indexed<ColumnAccess<Basis, Vector3, 3>>(Variant::BASIS, Variant::VECTOR3);
	register_indexed<ColumnAccess<Projection, Vector4, 4>>(Variant::PROJECTION, Variant::VECTOR4);
	register_indexed<StringAccess>(Variant::STRING, Variant::STRING);
	// The usage flag tells an element that may be anything apart from one with no type, which NIL
	// alone cannot do.
	register_indexed<ArrayAccess>(Variant::ARRAY, Variant::NIL, PROPERTY_USAGE_NIL_IS_VARIANT);
	register_indexed<DictionaryAccess>(Variant::DICTIONARY, Variant::NIL);
	register_packed<uint8_t>();
	register_packed<int32_t>();
	register_packed<int64_t>();
	register_packed<float>();
	register_packed<double>();
	register_packed<String>();
	register_packed<Vector2>();
	register_packed<Vector3>();
	register_packed<Color>();
	register_packed<Vector4>();
}

// ---- Lookups and the value operations.

Variant::Type Variant::get_indexed_element_type(Type p_type) {
	// A type code outside the table returns VARIANT_MAX. A valid type without indexing returns
	// NIL, the same answer an Array gives, so NIL alone does not prove that a type is indexable.
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, VARIANT_MAX);
	return indexed_accessor_table[p_type].element_type;
}

uint32_t Variant::get_indexed_element_usage(Type p_type) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, PROPERTY_USAGE_DEFAULT);
	// An unfilled entry holds usage 0, so the default usage is returned in its place.
	return indexed_accessor_table[p_type].valid ? indexed_accessor_table[p_type].element_usage : uint32_t(PROPERTY_USAGE_DEFAULT);
}

// Returns null for a type without indexing, as do the three lookups after it, so the result must
// be tested before it is called.
Variant::ValidatedIndexedSetter Variant::get_member_validated_indexed_setter(Type p_type) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, nullptr);
	return indexed_accessor_table[p_type].validated_setter;
}

Variant::ValidatedIndexedGetter Variant::get_member_validated_indexed_getter(Type p_type) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, nullptr);
	return indexed_accessor_table[p_type].validated_getter;
}

Variant::PTRIndexedSetter Variant::get_member_ptr_indexed_setter(Type p_type) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, nullptr);
	return indexed_accessor_table[p_type].ptr_setter;
}

Variant::PTRIndexedGetter Variant::get_member_ptr_indexed_getter(Type p_type) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, nullptr);
	return indexed_accessor_table[p_type].ptr_getter;
}

// Both flags are written on every path, so callers need not initialise them.
void Variant::set_indexed(int64_t p_index, const Variant &p_value, bool &r_valid, bool &r_oob) {
	if (indexed_accessor_table[type].valid) {
		indexed_accessor_table[type].setter(this, p_index, &p_value, &r_valid, &r_oob);
	} else {
		// Both flags false means the type has no indexing; a value of the wrong type gives the
		// same pair, so the two cases cannot be told apart here.
		r_valid = false;
		r_oob = false;
	}
}

Variant Variant::get_indexed(int64_t p_index, bool &r_valid, bool &r_oob) const {
	// Starts as nil, which is what the caller gets whenever the getter finds nothing.
	Variant ret;
	if (indexed_accessor_table[type].valid) {
		indexed_accessor_table[type].getter(this, p_index, &ret, &r_oob);
		r_valid = !r_oob;
	} else {
		r_valid = false;
		r_oob = false;
	}
	return ret;
}

// Returns 0 for an empty container and for a type without indexing alike.
uint64_t Variant::get_indexed_size() const {
	return indexed_accessor_table[type].valid ? indexed_accessor_table[type].get_size(this) : 0;
}
