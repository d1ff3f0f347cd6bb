// Named members of the built-in types, keyed access of dictionaries and objects, and the generic
// get/set that choose between named, indexed and keyed access by the value's and the key's type.
#include "core/variant/variant_setget.h"

#include "core/object/binder_common.h"
#include "core/object/object.h"
#include "core/object/property_info.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/method_ptrcall.h"
#include "core/variant/variant_callable.h"
#include "core/variant/variant_internal.h"

#include <cmath>

// Names and accessors sit in two parallel lists per type: entry i of member_name_table[t] names
// entry i of member_accessor_table[t]. register_member appends to both and
// unregister_variant_accessors clears both; anything that grows or reorders one list alone would
// hand out the accessor of a different member.
LocalVector<VariantSetterGetterInfo> member_accessor_table[Variant::VARIANT_MAX];
LocalVector<StringName> member_name_table[Variant::VARIANT_MAX];
// One record per type, looked up directly by type. Its valid flag is what set_keyed, get_keyed and
// has_key test before they call through the record.
VariantKeyedSetterGetterInfo keyed_accessor_table[Variant::VARIANT_MAX];

namespace {

// ---- Members. An accessor struct names the base type, the member's native type and how to
// read and write it; MemberAccess turns it into the six functions of a record.

// Checked conversion of a value to a member: floats take ints and floats, ints take ints (low
// 32 bits) and floats (truncated), every other type only itself.
template <typename M>
bool convert_member_value(const Variant *p_value, M &r_member) {
	if constexpr (std::is_same_v<M, float>) {
		if (p_value->get_type() == Variant::FLOAT) {
			// Variant floats are 64-bit, so the value is narrowed here and may lose precision on
			// its way into the member.
			r_member = float(*VariantInternalAccess::get_float(p_value));
			return true;
		}
		if (p_value->get_type() == Variant::INT) {
			r_member = float(*VariantInternalAccess::get_int(p_value));
			return true;
		}
		return false;
	} else if constexpr (std::is_same_v<M, int32_t>) {
		if (p_value->get_type() == Variant::INT) {
			// Going through unsigned types keeps the low 32 bits by plain modular arithmetic:
			// 4294967297 (2^32 + 1) becomes 1, and -1 stays -1.
			r_member = int32_t(uint32_t(uint64_t(*VariantInternalAccess::get_int(p_value))));
			return true;
		}
		if (p_value->get_type() == Variant::FLOAT) {
			// The cast drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2.
			r_member = int32_t(*VariantInternalAccess::get_float(p_value));
			return true;
		}
		return false;
	} else {
		// Compound members get no conversion at all: a Vector2i offered to a Vector2 member is
		// refused, and r_member keeps what it held.
		if (p_value->get_type() != VariantPayload<M>::TYPE) {
			return false;
		}
		r_member = VariantPayload<M>::get(p_value);
		return true;
	}
}

// Reads a value already holding the member's type.
template <typename M>
M read_validated_member(const Variant *p_value) {
	// No type test is made here. The payload is read as a float or an int purely on the strength
	// of M, so the caller must already have matched the Variant's type to the member's; an INT
	// Variant passed for a float member would have its bits misread.
	if constexpr (std::is_same_v<M, float>) {
		return float(*VariantInternalAccess::get_float(p_value));
	} else if constexpr (std::is_same_v<M, int32_t>) {
		return int32_t(uint32_t(uint64_t(*VariantInternalAccess::get_int(p_value))));
	} else {
		return VariantPayload<M>::get(p_value);
	}
}

// Three calling forms share one pair of A::get and A::set. The plain form checks and converts the
// value, the validated form trusts the types of both Variants, and the ptr form works on native
// values with no Variant around them. In all of them the base must really hold a B, since nothing
// here tests it.
template <typename A>
struct MemberAccess {
	using B = typename A::Base;
	using M = typename A::Type;

	static void setter(Variant *p_base, const Variant *p_value, bool &r_valid) {
		M member;
		// Conversion goes into a local first, so a value of the wrong type leaves the base
		// untouched and only clears r_valid.
		r_valid = convert_member_value(p_value, member);
		if (r_valid) {
			A::set(*VariantPayload<B>::ptrw(p_base), member);
		}
	}
	static void getter(const Variant *p_base, Variant &r_value) {
		// The result is wrapped in a new Variant and assigned, so r_value may hold any type
		// beforehand.
		r_value = Variant(A::get(VariantPayload<B>::get(p_base)));
	}
	static void validated_setter(Variant *p_base, const Variant *p_value) {
		A::set(*VariantPayload<B>::ptrw(p_base), read_validated_member<M>(p_value));
	}
	static void validated_getter(const Variant *p_base, Variant *r_value) {
		write_validated_result(A::get(VariantPayload<B>::get(p_base)), r_value);
	}
	static void ptr_setter(void *p_base, const void *p_value) {
		// p_base addresses the B itself rather than a Variant. PtrcallArg decodes the argument
		// from its raw call form, and the result is then brought to exactly M.
		A::set(*static_cast<B *>(p_base), M(PtrcallArg<M>::read(p_value)));
	}
	static void ptr_getter(const void *p_base, void *r_value) {
		PtrcallArg<M>::write(A::get(*static_cast<const B *>(p_base)), r_value);
	}
};

// Instantiating this for an accessor struct generates its six functions and appends their
// addresses. The order of calls for one type becomes the order in which its members are listed to
// callers.
template <typename A>
void register_member(const char *p_name) {
	using MA = MemberAccess<A>;
	VariantSetterGetterInfo info;
	info.setter = &MA::setter;
	info.getter = &MA::getter;
	info.validated_setter = &MA::validated_setter;
	info.validated_getter = &MA::validated_getter;
	info.ptr_setter = &MA::ptr_setter;
	info.ptr_getter = &MA::ptr_getter;
	// The type callers see is the Variant type rather than the native one: an int32_t member is
	// reported as INT and a float member as FLOAT.
	info.member_type = GetTypeInfo<typename A::Type>::VARIANT_TYPE;
	const Variant::Type base = VariantPayload<typename A::Base>::TYPE;
	// These two appends must stay together, because a name's position is used as the index of its
	// record.
	member_accessor_table[base].push_back(info);
	member_name_table[base].push_back(StringName(p_name));
}

// The parameter names b (the base) and v (the new value) are part of the macro's contract, since
// the get and set expressions passed in refer to them. The struct is named from base and member,
// so the pair (Rect2, end) gives Rect2_end, which register_member_accessors then names. get
// returns by value, so callers receive a copy of the member.
#define ZN_MEMBER(m_base, m_member, m_type, m_get, m_set)            \
	struct m_base##_##m_member {                                     \
		using Base = ::m_base;                                       \
		using Type = m_type;                                         \
		static Type get(const Base &b) { return m_get; }             \
		static void set(Base &b, const Type &v) { m_set; }           \
	};

// Shorthand for a member that is a plain data field of the same name. Members that are computed or
// stored under another name, such as a matrix column or Rect2's end, spell out both expressions
// with ZN_MEMBER.
#define ZN_FIELD(m_base, m_member, m_type) ZN_MEMBER(m_base, m_member, m_type, b.m_member, b.m_member = v)

ZN_FIELD(Vector2, x, float)
ZN_FIELD(Vector2, y, float)
ZN_FIELD(Vector2i, x, int32_t)
ZN_FIELD(Vector2i, y, int32_t)
ZN_FIELD(Vector3, x, float)
ZN_FIELD(Vector3, y, float)
ZN_FIELD(Vector3, z, float)
ZN_FIELD(Vector3i, x, int32_t)
ZN_FIELD(Vector3i, y, int32_t)
ZN_FIELD(Vector3i, z, int32_t)
ZN_FIELD(Vector4, x, float)
ZN_FIELD(Vector4, y, float)
ZN_FIELD(Vector4, z, float)
ZN_FIELD(Vector4, w, float)
ZN_FIELD(Vector4i, x, int32_t)
ZN_FIELD(Vector4i, y, int32_t)
ZN_FIELD(Vector4i, z, int32_t)
ZN_FIELD(Vector4i, w, int32_t)
ZN_FIELD(Rect2, position, Vector2)
ZN_FIELD(Rect2, size, Vector2)
ZN_MEMBER(Rect2, end, Vector2, b.get_end(), b.set_end(v))
ZN_FIELD(Rect2i, position, Vector2i)
ZN_FIELD(Rect2i, size, Vector2i)
ZN_MEMBER(Rect2i, end, Vector2i, b.get_end(), b.set_end(v))
ZN_FIELD(AABB, position, Vector3)
ZN_FIELD(AABB, size, Vector3)
ZN_MEMBER(AABB, end, Vector3, b.get_end(), b.set_end(v))
ZN_MEMBER(Transform2D, x, Vector2, b.columns[0], b.columns[0] = v)
ZN_MEMBER(Transform2D, y, Vector2, b.columns[1], b.columns[1] = v)
ZN_MEMBER(Transform2D, origin, Vector2, b.columns[2], b.columns[2] = v)
ZN_MEMBER(Plane, x, float, b.normal.x, b.normal.x = v)
ZN_MEMBER(Plane, y, float, b.normal.y, b.normal.y = v)
ZN_MEMBER(Plane, z, float, b.normal.z, b.normal.z = v)
ZN_FIELD(Plane, d, float)
ZN_FIELD(Plane, normal, Vector3)
ZN_FIELD(Quaternion, x, float)
ZN_FIELD(Quaternion, y, float)
ZN_FIELD(Quaternion, z, float)
ZN_FIELD(Quaternion, w, float)
ZN_MEMBER(Basis, x, Vector3, b.get_column(0), b.set_column(0, v))
ZN_MEMBER(Basis, y, Vector3, b.get_column(1), b.set_column(1, v))
ZN_MEMBER(Basis, z, Vector3, b.get_column(2), b.set_column(2, v))
ZN_FIELD(Transform3D, basis, Basis)
ZN_FIELD(Transform3D, origin, Vector3)
ZN_MEMBER(Projection, x, Vector4, b.columns[0], b.columns[0] = v)
ZN_MEMBER(Projection, y, Vector4, b.columns[1], b.columns[1] = v)
ZN_MEMBER(Projection, z, Vector4, b.columns[2], b.columns[2] = v)
ZN_MEMBER(Projection, w, Vector4, b.columns[3], b.columns[3] = v)
ZN_FIELD(Color, r, float)
ZN_FIELD(Color, g, float)
ZN_FIELD(Color, b, float)
ZN_FIELD(Color, a, float)

// 8-bit channels: a read rounds channel × 255 (halves away from zero) into 0 … 255; a write
// clamps to 0 … 255 and divides by 255.
int32_t channel_to_8bit(float p_channel) {
	// A channel of 0.5 scales to 127.5 and rounds to 128. Writing 128 back stores 128 / 255, about
	// 0.502, which reads as 128 again, though the original 0.5 is not recovered.
	const float scaled = std::round(p_channel * 255.0f);
	// Written as a negated comparison so that NaN, for which every ordered comparison is false,
	// also gives 0 instead of reaching the integer cast.
	if (!(scaled > 0.0f)) {
		return 0;
	}
	// The upper bound is tested before the cast, because converting a float beyond the int range
	// is undefined. An overbright channel of 2.0 scales to 510 and reads as 255.
	return scaled > 255.0f ? 255 : int32_t(scaled);
}

// Clamping happens on the integer, before the division, so 300 stores 1.0 and -5 stores 0.0. A
// colour written this way therefore stays within 0 to 1 even if the channel was brighter before.
float channel_from_8bit(int32_t p_value) {
	return float(p_value < 0 ? 0 : (p_value > 255 ? 255 : p_value)) / 255.0f;
}

// From here on, Color members are views over the r, g, b and a fields. The hue, saturation and
// lightness setters read the two other components from the current colour, replace one and write
// the whole colour again, passing the alpha through unchanged. Setting one of them can thus change
// r, g and b together.
ZN_MEMBER(Color, r8, int32_t, channel_to_8bit(b.r), b.r = channel_from_8bit(v))
ZN_MEMBER(Color, g8, int32_t, channel_to_8bit(b.g), b.g = channel_from_8bit(v))
ZN_MEMBER(Color, b8, int32_t, channel_to_8bit(b.b), b.b = channel_from_8bit(v))
ZN_MEMBER(Color, a8, int32_t, channel_to_8bit(b.a), b.a = channel_from_8bit(v))
ZN_MEMBER(Color, h, float, b.get_h(), b.set_hsv(v, b.get_s(), b.get_v(), b.a))
ZN_MEMBER(Color, s, float, b.get_s(), b.set_hsv(b.get_h(), v, b.get_v(), b.a))
ZN_MEMBER(Color, v, float, b.get_v(), b.set_hsv(b.get_h(), b.get_s(), v, b.a))
ZN_MEMBER(Color, ok_hsl_h, float, b.get_ok_hsl_h(), b.set_ok_hsl(v, b.get_ok_hsl_s(), b.get_ok_hsl_l(), b.a))
ZN_MEMBER(Color, ok_hsl_s, float, b.get_ok_hsl_s(), b.set_ok_hsl(b.get_ok_hsl_h(), v, b.get_ok_hsl_l(), b.a))
ZN_MEMBER(Color, ok_hsl_l, float, b.get_ok_hsl_l(), b.set_ok_hsl(b.get_ok_hsl_h(), b.get_ok_hsl_s(), v, b.a))

#undef ZN_FIELD
#undef ZN_MEMBER

// Index of a member in its type's lists, or -1. Names compare by identity.
int find_member(Variant::Type p_type, const StringName &p_member) {
	// A linear scan is enough because the lists are short; the longest, Color's, has fourteen
	// names. Types with no members have an empty list and give -1.
	const LocalVector<StringName> &names = member_name_table[p_type];
	for (uint32_t i = 0; i < names.size(); i++) {
		if (names[i] == p_member) {
			return int(i);
		}
	}
	return -1;
}

// The pointer refers into the table's storage, so it is good only until that list next grows or is
// cleared. Callers here use it at once and don't keep it.
const VariantSetterGetterInfo *get_member_info(Variant::Type p_type, const StringName &p_member) {
	const int index = find_member(p_type, p_member);
	return index < 0 ? nullptr : &member_accessor_table[p_type][index];
}

// ---- Keyed access of dictionaries and objects.

void dictionary_keyed_set(Variant *p_base, const Variant *p_key, const Variant *p_value, bool *r_valid) {
	*r_valid = VariantPayload<Dictionary>::ptrw(p_base)->set(*p_key, *p_value);
}

void dictionary_keyed_get(const Variant *p_base, const Variant *p_key, Variant *r_value, bool *r_valid) {
	const Variant *value = VariantPayload<Dictionary>::get(p_base).getptr(*p_key);
	// A stored nil and a missing key both yield nil in r_value; only r_valid tells them apart.
	if (value == nullptr) {
		*r_value = Variant();
		*r_valid = false;
		return;
	}
	*r_value = *value;
	*r_valid = true;
}

bool dictionary_keyed_has(const Variant *p_base, const Variant *p_key, bool *r_valid) {
	*r_valid = true;
	// Asking a dictionary about a key can't fail, so r_valid is true whatever the answer, and
	// absence is told by the return value alone.
	return VariantPayload<Dictionary>::get(p_base).has(*p_key);
}

void dictionary_ptr_set(void *p_base, const void *p_key, const void *p_value) {
	// This form has no validity flag, so the result of set is dropped and the caller isn't told of
	// a refused store.
	static_cast<Dictionary *>(p_base)->set(*static_cast<const Variant *>(p_key), *static_cast<const Variant *>(p_value));
}

// A missing key gives nil rather than reading past the dictionary.
void dictionary_ptr_get(const void *p_base, const void *p_key, void *r_value) {
	const Variant *value = static_cast<const Dictionary *>(p_base)->getptr(*static_cast<const Variant *>(p_key));
	*static_cast<Variant *>(r_value) = value ? *value : Variant();
}

uint32_t dictionary_ptr_has(const void *p_base, const void *p_key) {
	return static_cast<const Dictionary *>(p_base)->has(*static_cast<const Variant *>(p_key));
}

// Objects: only a live object is touched; a freed or null one is "not valid".
void object_keyed_set(Variant *p_base, const Variant *p_key, const Variant *p_value, bool *r_valid) {
	Object *obj = p_base->get_validated_object();
	if (obj == nullptr) {
		*r_valid = false;
		return;
	}
	// The object decides for itself whether it accepts the key and reports that through r_valid.
	obj->set_keyed(*p_key, *p_value, r_valid);
}

void object_keyed_get(const Variant *p_base, const Variant *p_key, Variant *r_value, bool *r_valid) {
	Object *obj = p_base->get_validated_object();
	if (obj == nullptr) {
		*r_valid = false;
		*r_value = Variant();
		return;
	}
	*r_value = obj->get_keyed(*p_key, r_valid);
}

bool object_keyed_has(const Variant *p_base, const Variant *p_key, bool *r_valid) {
	Object *obj = p_base->get_validated_object();
	if (obj == nullptr) {
		*r_valid = false;
		return false;
	}
	*r_valid = true;
	bool exists = false;
	// Existence is found by actually reading the property and discarding the value, so the
	// object's own getter code runs. A property that holds nil still counts as present, because
	// the flag is used and not the value.
	obj->get_keyed(*p_key, &exists);
	return exists;
}

// The raw form of an Object is a bare pointer; null is reported and does nothing.
void object_ptr_set(void *p_base, const void *p_key, const void *p_value) {
	// p_base is the address of a slot holding the Object pointer, so there are two levels that may
	// be null, and both end in the same check. Unlike the Variant forms, no liveness lookup is
	// made: the caller must keep the object alive for the call.
	Object *obj = p_base ? *static_cast<Object **>(p_base) : nullptr;
	CHECK_NULL(obj);
	obj->set_keyed(*static_cast<const Variant *>(p_key), *static_cast<const Variant *>(p_value));
}

void object_ptr_get(const void *p_base, const void *p_key, void *r_value) {
	const Object *obj = p_base ? *static_cast<Object *const *>(p_base) : nullptr;
	// Nil is stored before the check because the check leaves the function, and the caller's
	// result would otherwise keep its old contents.
	if (obj == nullptr) {
		*static_cast<Variant *>(r_value) = Variant();
		CHECK_NULL(obj);
	}
	*static_cast<Variant *>(r_value) = obj->get_keyed(*static_cast<const Variant *>(p_key));
}

uint32_t object_ptr_has(const void *p_base, const void *p_key) {
	const Object *obj = p_base ? *static_cast<Object *const *>(p_base) : nullptr;
	CHECK_NULL_V(obj, 0);
	bool exists = false;
	obj->get_keyed(*static_cast<const Variant *>(p_key), &exists);
	return exists;
}

} // namespace

// Declaring an accessor struct above is not enough: a member can be reached by name only once it
// is registered here. Keep the calls for one type in the order its members should be listed.
void register_member_accessors() {
	register_member<Vector2_x>("x");
	register_member<Vector2_y>("y");
	register_member<Vector2i_x>("x");
	register_member<Vector2i_y>("y");
	register_member<Vector3_x>("x");
	register_member<Vector3_y>("y");
	register_member<Vector3_z>("z");
	register_member<Vector3i_x>("x");
	register_member<Vector3i_y>("y");
	register_member<Vector3i_z>("z");
	register_member<Vector4_x>("x");
	register_member<Vector4_y>("y");
	register_member<Vector4_z>("z");
	register_member<Vector4_w>("w");
	register_member<Vector4i_x>("x");
	register_member<Vector4i_y>("y");
	register_member<Vector4i_z>("z");
	register_member<Vector4i_w>("w");
	register_member<Rect2_position>("position");
	register_member<Rect2_size>("size");
	register_member<Rect2_end>("end");
	register_member<Rect2i_position>("position");
	register_member<Rect2i_size>("size");
	register_member<Rect2i_end>("end");
	register_member<AABB_position>("position");
	register_member<AABB_size>("size");
	register_member<AABB_end>("end");
	register_member<Transform2D_x>("x");
	register_member<Transform2D_y>("y");
	register_member<Transform2D_origin>("origin");
	register_member<Plane_x>("x");
	register_member<Plane_y>("y");
	register_member<Plane_z>("z");
	register_member<Plane_d>("d");
	register_member<Plane_normal>("normal");
	register_member<Quaternion_x>("x");
	register_member<Quaternion_y>("y");
	register_member<Quaternion_z>("z");
	register_member<Quaternion_w>("w");
	register_member<Basis_x>("x");
	register_member<Basis_y>("y");
	register_member<Basis_z>("z");
	register_member<Transform3D_basis>("basis");
	register_member<Transform3D_origin>("origin");
	register_member<Projection_x>("x");
	register_member<Projection_y>("y");
	register_member<Projection_z>("z");
	register_member<Projection_w>("w");
	register_member<Color_r>("r");
	register_member<Color_g>("g");
	register_member<Color_b>("b");
	register_member<Color_a>("a");
	register_member<Color_r8>("r8");
	register_member<Color_g8>("g8");
	register_member<Color_b8>("b8");
	register_member<Color_a8>("a8");
	register_member<Color_h>("h");
	register_member<Color_s>("s");
	register_member<Color_v>("v");
	register_member<Color_ok_hsl_h>("ok_hsl_h");
	register_member<Color_ok_hsl_s>("ok_hsl_s");
	register_member<Color_ok_hsl_l>("ok_hsl_l");
}

void Variant::register_variant_accessors() {
	// Vector2's name list doubles as the "already registered" mark. Without this test a second
	// call would append every member again, and counts and listings would show duplicates.
	if (!member_name_table[VECTOR2].is_empty()) {
		return; // Filled already.
	}
	register_member_accessors();
	register_indexed_accessors();

	// Keyed records are filled in place by assignment, not appended. The valid flag is set last,
	// once all six functions are present.
	VariantKeyedSetterGetterInfo &dictionary = keyed_accessor_table[DICTIONARY];
	dictionary.validated_setter = &dictionary_keyed_set;
	dictionary.validated_getter = &dictionary_keyed_get;
	dictionary.validated_checker = &dictionary_keyed_has;
	dictionary.ptr_setter = &dictionary_ptr_set;
	dictionary.ptr_getter = &dictionary_ptr_get;
	dictionary.ptr_checker = &dictionary_ptr_has;
	dictionary.valid = true;

	VariantKeyedSetterGetterInfo &object = keyed_accessor_table[OBJECT];
	object.validated_setter = &object_keyed_set;
	object.validated_getter = &object_keyed_get;
	object.validated_checker = &object_keyed_has;
	object.ptr_setter = &object_ptr_set;
	object.ptr_getter = &object_ptr_get;
	object.ptr_checker = &object_ptr_has;
	object.valid = true;
}

// Emptying the name lists also resets the mark that register_variant_accessors tests, so the
// tables can be filled again afterwards. Accessor records and names go together, which keeps the
// two lists the same length.
void Variant::unregister_variant_accessors() {
	for (int i = 0; i < VARIANT_MAX; i++) {
		member_accessor_table[i].clear();
		member_name_table[i].clear();
	}
}

// ---- Member queries.

bool Variant::has_member(Type p_type, const StringName &p_member) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, false);
	return find_member(p_type, p_member) >= 0;
}

Variant::Type Variant::get_member_type(Type p_type, const StringName &p_member) {
	// Two different failures are told apart: a type out of range gives VARIANT_MAX, while a valid
	// type without that member gives NIL.
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, VARIANT_MAX);
	const VariantSetterGetterInfo *info = get_member_info(p_type, p_member);
	return info ? info->member_type : NIL;
}

void Variant::get_member_list(Type p_type, List<StringName> *r_members) {
	CHECK_INDEX(p_type, Variant::VARIANT_MAX);
	// Names are appended in registration order, and what the list already holds is kept.
	for (const StringName &name : member_name_table[p_type]) {
		r_members->push_back(name);
	}
}

int Variant::get_member_count(Type p_type) {
	// A bad type gives -1, which differs from the 0 of a valid type that has no registered
	// members, such as Dictionary.
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, -1);
	return int(member_name_table[p_type].size());
}

// Meant for resolving a name once and then calling the function directly many times. The function
// returned does no checks, so the caller must guarantee both the base's type and the exact member
// type that get_member_type reports. Null means there is no such member.
Variant::ValidatedSetter Variant::get_member_validated_setter(Type p_type, const StringName &p_member) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, nullptr);
	const VariantSetterGetterInfo *info = get_member_info(p_type, p_member);
	return info ? info->validated_setter : nullptr;
}

Variant::ValidatedGetter Variant::get_member_validated_getter(Type p_type, const StringName &p_member) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, nullptr);
	const VariantSetterGetterInfo *info = get_member_info(p_type, p_member);
	return info ? info->validated_getter : nullptr;
}

// The returned function takes addresses of native values, not of Variants; passing it a Variant
// pointer would overwrite the Variant's own bytes.
Variant::PTRSetter Variant::get_member_ptr_setter(Type p_type, const StringName &p_member) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, nullptr);
	const VariantSetterGetterInfo *info = get_member_info(p_type, p_member);
	return info ? info->ptr_setter : nullptr;
}

Variant::PTRGetter Variant::get_member_ptr_getter(Type p_type, const StringName &p_member) {
	CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, nullptr);
	const VariantSetterGetterInfo *info = get_member_info(p_type, p_member);
	return info ? info->ptr_getter : nullptr;
}

void Variant::set_named(const StringName &p_member, const Variant &p_value, bool &r_valid) {
	// A type with registered members is settled entirely in this branch: an unknown name fails
	// here and never falls through to the cases below.
	if (!member_name_table[type].is_empty()) {
		const VariantSetterGetterInfo *info = get_member_info(type, p_member);
		if (info == nullptr) {
			r_valid = false;
			return;
		}
		// r_valid now depends on the value. Setting x of a Vector2i to 2.7 succeeds and stores 2,
		// while setting it to a String fails and changes nothing.
		info->setter(this, &p_value, r_valid);
		return;
	}
	if (type == OBJECT) {
		Object *obj = get_validated_object();
		if (obj == nullptr) {
			r_valid = false;
			return;
		}
		obj->set(p_member, p_value, &r_valid);
		return;
	}
	if (type == DICTIONARY) {
		// On a dictionary a name is simply a key, so setting an unknown name adds an entry instead
		// of failing.
		r_valid = VariantPayload<Dictionary>::ptrw(this)->set(Variant(p_member), p_value);
		return;
	}
	r_valid = false;
}

Variant Variant::get_named(const StringName &p_member, bool &r_valid) const {
	Variant ret;
	// No separate test for an empty list is needed, since a type without members gives null here
	// and goes on to the cases below.
	if (const VariantSetterGetterInfo *info = get_member_info(type, p_member)) {
		r_valid = true;
		info->getter(this, ret);
		return ret;
	}
	if (type == OBJECT) {
		Object *obj = get_validated_object();
		if (obj == nullptr) {
			r_valid = false;
			// The failed read returns a message string, not nil, so callers must look at r_valid
			// before they use the result.
			return "Instance base is null.";
		}
		return obj->get(p_member, &r_valid);
	}
	if (type == DICTIONARY) {
		const Variant *value = VariantPayload<Dictionary>::get(this).getptr(Variant(p_member));
		r_valid = value != nullptr;
		return value ? *value : Variant();
	}
	// A built-in method's name reads as a Callable for this value. Members were tried first, so
	// they win over a method of the same name. Objects and dictionaries have returned by now, so a
	// dictionary key that is missing isn't looked up as a method.
	if (has_builtin_method(type, p_member)) {
		r_valid = true;
		return Callable(memnew(VariantCallable(*this, p_member)));
	}
	r_valid = false;
	return ret;
}

// ---- Keyed access.

#define ZN_KEYED_LOOKUP(m_field)                                   \
	CHECK_INDEX_V(p_type, VARIANT_MAX, nullptr);                   \
	return keyed_accessor_table[p_type].m_field;

// This and the five lookups below return the record's pointer for the type without testing its
// valid flag, and index the table only after the range check.
Variant::ValidatedKeyedSetter Variant::get_member_validated_keyed_setter(Type p_type) {
	ZN_KEYED_LOOKUP(validated_setter)
}
Variant::ValidatedKeyedGetter Variant::get_member_validated_keyed_getter(Type p_type) {
	ZN_KEYED_LOOKUP(validated_getter)
}
Variant::ValidatedKeyedChecker Variant::get_member_validated_keyed_checker(Type p_type) {
	ZN_KEYED_LOOKUP(validated_checker)
}
Variant::PTRKeyedSetter Variant::get_member_ptr_keyed_setter(Type p_type) {
	ZN_KEYED_LOOKUP(ptr_setter)
}
Variant::PTRKeyedGetter Variant::get_member_ptr_keyed_getter(Type p_type) {
	ZN_KEYED_LOOKUP(ptr_getter)
}
Variant::PTRKeyedChecker Variant::get_member_ptr_keyed_checker(Type p_type) {
	ZN_KEYED_LOOKUP(ptr_checker)
}

#undef ZN_KEYED_LOOKUP

void Variant::set_keyed(const Variant &p_key, const Variant &p_value, bool &r_valid) {
	// The type picks the record, and the functions in it rely on that: they read the payload as a
	// Dictionary or Object with no test of their own.
	if (keyed_accessor_table[type].valid) {
		keyed_accessor_table[type].validated_setter(this, &p_key, &p_value, &r_valid);
	} else {
		r_valid = false;
	}
}

Variant Variant::get_keyed(const Variant &p_key, bool &r_valid) const {
	Variant ret;
	if (keyed_accessor_table[type].valid) {
		keyed_accessor_table[type].validated_getter(this, &p_key, &ret, &r_valid);
	} else {
		r_valid = false;
	}
	return ret;
}

// Two answers come back: r_valid says whether the question made sense for this value (false for a
// type without keyed access or a dead object), and the return value says whether the key exists.
bool Variant::has_key(const Variant &p_key, bool &r_valid) const {
	if (keyed_accessor_table[type].valid) {
		return keyed_accessor_table[type].validated_checker(this, &p_key, &r_valid);
	}
	r_valid = false;
	return false;
}

// ---- Generic access. Every failure of a kind sets its error code, whether or not the caller
// asked for the validity flag.

void Variant::set(const Variant &p_key, const Variant &p_value, bool *r_valid, VariantSetError *r_err) {
	if (r_err) {
		*r_err = SET_ERROR_NONE;
	}
	bool valid = false;
	// Dictionaries and objects are taken first because they accept keys of any type. The int 3 is
	// a key there, whereas on an array it is a position.
	if (type == DICTIONARY || type == OBJECT) {
		set_keyed(p_key, p_value, valid);
		if (!valid && r_err) {
			*r_err = SET_ERROR_KEYED;
		}
	} else {
		switch (p_key.get_type()) {
			case STRING_NAME:
			case STRING: {
				// Member names compare by identity as StringName, so a String key has to be
				// converted before the lookup. A key that is a StringName already skips that cost.
				set_named(p_key.get_type() == STRING_NAME ? VariantPayload<StringName>::get(&p_key) : StringName(VariantPayload<String>::get(&p_key)), p_value, valid);
				if (!valid && r_err) {
					*r_err = SET_ERROR_NAMED;
				}
			} break;
			case INT:
			case FLOAT: {
				// An int is read straight from the payload; a float key goes through the Variant's
				// own conversion, so both end up as a 64-bit index.
				const int64_t index = p_key.get_type() == INT ? *VariantInternalAccess::get_int(&p_key) : p_key.operator int64_t();
				bool oob = false;
				set_indexed(index, p_value, valid, oob);
				// The error code follows oob only. A store that fails for another reason, such as
				// an unsuitable value, shows in valid, so r_valid is the flag to rely on.
				if (oob && r_err) {
					*r_err = SET_ERROR_INDEXED;
				}
			} break;
			// Keys of other types, a Vector2 for instance, select no access at all: valid keeps
			// its initial false and no error code is set.
			default:
				break;
		}
	}
	if (r_valid) {
		*r_valid = valid;
	}
}

Variant Variant::get(const Variant &p_key, bool *r_valid, VariantGetError *r_err) const {
	if (r_err) {
		*r_err = GET_ERROR_NONE;
	}
	// The commonest untyped reads go straight to the element: an Array by an int index inside
	// its range, and a Dictionary (straight to its map). Everything else takes the general path.
	if (type == ARRAY && p_key.type == INT) {
		const Array &array = VariantPayload<Array>::get(this);
		int64_t index = p_key._data._int;
		const int64_t size = array.size();
		// Negative indices count from the end. With three elements, -1 becomes 2 and is read here,
		// while -4 becomes -1, fails the range test and goes on to the general path, which reports
		// the error.
		if (index < 0) {
			index += size;
		}
		if (index >= 0 && index < size) {
			if (r_valid) {
				*r_valid = true;
			}
			return array.get(int(index));
		}
	} else if (type == DICTIONARY) {
		// One lookup answers both whether the key exists and what it holds. The pointer refers
		// into the dictionary, so the value is copied out on return and the pointer isn't kept.
		const Variant *value = VariantPayload<Dictionary>::get(this).getptr(p_key);
		if (r_valid) {
			*r_valid = value != nullptr;
		}
		if (value == nullptr) {
			if (r_err) {
				*r_err = GET_ERROR_KEYED;
			}
			return Variant();
		}
		return *value;
	}
	// An array arrives here for an int index out of range or a key of another type. The original
	// key is used again, not the adjusted index, so the general path does its own wrapping and
	// range test.
	bool valid = false;
	Variant ret;
	if (type == DICTIONARY || type == OBJECT) {
		ret = get_keyed(p_key, valid);
		if (!valid && r_err) {
			*r_err = GET_ERROR_KEYED;
		}
	} else {
		switch (p_key.get_type()) {
			case STRING_NAME:
			case STRING: {
				ret = get_named(p_key.get_type() == STRING_NAME ? VariantPayload<StringName>::get(&p_key) : StringName(VariantPayload<String>::get(&p_key)), valid);
				if (!valid && r_err) {
					*r_err = GET_ERROR_NAMED;
				}
			} break;
			case INT:
			case FLOAT: {
				const int64_t index = p_key.get_type() == INT ? *VariantInternalAccess::get_int(&p_key) : p_key.operator int64_t();
				bool oob = false;
				// As in set, oob selects the error code and valid tells whether ret holds a real
				// element.
				ret = get_indexed(index, valid, oob);
				if (oob && r_err) {
					*r_err = GET_ERROR_INDEXED;
				}
			} break;
			default:
				break;
		}
	}
	if (r_valid) {
		*r_valid = valid;
	}
	return ret;
}

void Variant::get_property_list(List<PropertyInfo> *p_list) const {
	if (type == DICTIONARY) {
		const Dictionary &dict = VariantPayload<Dictionary>::get(this);
		for (const Variant *key = dict.next(nullptr); key; key = dict.next(key)) {
			// A property needs a name, so entries under other keys, such as ints, are left out.
			// The type listed is that of the value held now and changes when the entry is
			// reassigned.
			if (key->get_type() == STRING || key->get_type() == STRING_NAME) {
				p_list->push_back(PropertyInfo(dict.get_valid(*key).get_type(), String(*key)));
			}
		}
		return;
	}
	if (type == OBJECT) {
		// A null or freed object is reported and adds nothing to the list.
		Object *obj = get_validated_object();
		CHECK_NULL(obj);
		obj->get_property_list(p_list);
		return;
	}
	const LocalVector<StringName> &names = member_name_table[type];
	// One index serves both lists, relying on their equal length and order. A type with no
	// registered members adds nothing.
	for (uint32_t i = 0; i < names.size(); i++) {
		p_list->push_back(PropertyInfo(member_accessor_table[type][i].member_type, names[i]));
	}
}
