// Named constants (values of the type itself) and enumerations (integer members) of the built-in
// types: Vector3.UP, Color.RED, Vector3.Axis. Filled once as the last step of the method driver.
#include "core/variant/variant_call.h"

#include "core/templates/hash_map.h"

#include <cmath>
#include <limits>

namespace {

// Stores the named constants and enum members of the built-in types and answers Variant's queries
// about them. Two arrays with one slot per Variant::Type hold the data, and both are shared by the
// fill functions and the readers. create_builtin_constant_tables must run before
// register_builtin_constants, because the fill indexes the arrays without a null test. The readers
// do test for null, so before creation and after destruction they answer as if nothing were
// registered. Enum members live apart from constants, so a constant query does not find them.
struct ConstantData {
	// No built-in type has plain integer constants; the readers still consult them first.
	HashMap<StringName, int64_t> integer_constants;
	HashMap<StringName, Variant> variant_constants;
};

// Holds the same membership in both directions, enum to members and member to enum.
// add_enum_member writes both maps together, and any other writer would have to do the same.
struct EnumData {
	HashMap<StringName, HashMap<StringName, int>> enums;
	// Has room for one enum per member name within a type. If two enums of a type shared a member
	// name, the later registration would replace the earlier entry here, while both would stay in
	// enums.
	HashMap<StringName, StringName> constant_to_enum;
};

// Null means the tables do not exist, and the readers depend on that. Otherwise the pointer leads
// to VARIANT_MAX elements indexed by type.
ConstantData *builtin_constant_data = nullptr;
EnumData *builtin_enum_data = nullptr;

// Registering a name again for the same type silently replaces its value, unlike method records,
// where the first one is kept. The value's own type is not compared with p_type.
void add_constant(Variant::Type p_type, const char *p_name, const Variant &p_value) {
	builtin_constant_data[p_type].variant_constants[StringName(p_name)] = p_value;
}

void add_enum_member(Variant::Type p_type, const char *p_enum, const char *p_member, int p_value) {
	const StringName enum_name(p_enum);
	const StringName member(p_member);
	EnumData &data = builtin_enum_data[p_type];
	// The enum comes into being with its first member: for Vector3, AXIS_X creates Axis, and
	// AXIS_Y then finds it and adds to it.
	if (!data.enums.has(enum_name)) {
		data.enums.insert(enum_name, HashMap<StringName, int>());
	}
	data.enums[enum_name][member] = p_value;
	data.constant_to_enum[member] = enum_name;
}

} // namespace

// Call destroy_builtin_constant_tables before calling this again, since the old pointers are
// overwritten without being freed.
void create_builtin_constant_tables() {
	builtin_constant_data = memnew_arr(ConstantData, Variant::VARIANT_MAX);
	FATAL_IF_MSG(builtin_constant_data == nullptr, "Could not allocate the built-in constant tables.");
	builtin_enum_data = memnew_arr(EnumData, Variant::VARIANT_MAX);
	FATAL_IF_MSG(builtin_enum_data == nullptr, "Could not allocate the built-in constant tables.");
}

// Resetting the pointers lets this run twice, or before creation, without effect, and returns the
// readers to their empty answers.
void destroy_builtin_constant_tables() {
	if (builtin_constant_data) {
		memdelete_arr(builtin_constant_data);
		builtin_constant_data = nullptr;
	}
	if (builtin_enum_data) {
		memdelete_arr(builtin_enum_data);
		builtin_enum_data = nullptr;
	}
}

void register_builtin_constants() {
	// A float infinity stays infinite when converted to double, so this value suits vector
	// components of either width.
	const float inf = std::numeric_limits<float>::infinity();
	const int32_t imin = std::numeric_limits<int32_t>::min();
	const int32_t imax = std::numeric_limits<int32_t>::max();

	// Colors come from Color's own list, so an entry added there appears without an edit here.
	// Name and value are fetched with the same index and must stay in step.
	for (int i = 0; i < Color::get_named_color_count(); i++) {
		builtin_constant_data[Variant::COLOR].variant_constants[StringName(Color::get_named_color_name(i))] = Color::get_named_color(i);
	}

	add_enum_member(Variant::VECTOR3, "Axis", "AXIS_X", 0);
	add_enum_member(Variant::VECTOR3, "Axis", "AXIS_Y", 1);
	add_enum_member(Variant::VECTOR3, "Axis", "AXIS_Z", 2);
	add_constant(Variant::VECTOR3, "ZERO", Vector3(0, 0, 0));
	add_constant(Variant::VECTOR3, "ONE", Vector3(1, 1, 1));
	add_constant(Variant::VECTOR3, "INF", Vector3(inf, inf, inf));
	add_constant(Variant::VECTOR3, "LEFT", Vector3(-1, 0, 0));
	add_constant(Variant::VECTOR3, "RIGHT", Vector3(1, 0, 0));
	// In 3D, up is +Y and forward is -Z; the 2D vectors below use the opposite sign for up.
	add_constant(Variant::VECTOR3, "UP", Vector3(0, 1, 0));
	add_constant(Variant::VECTOR3, "DOWN", Vector3(0, -1, 0));
	add_constant(Variant::VECTOR3, "FORWARD", Vector3(0, 0, -1));
	add_constant(Variant::VECTOR3, "BACK", Vector3(0, 0, 1));
	// The MODEL_ directions are the plain ones turned half a circle around Y: x and z change sign
	// and y stays. MODEL_LEFT therefore equals RIGHT and MODEL_FRONT equals BACK, while MODEL_TOP
	// equals UP.
	add_constant(Variant::VECTOR3, "MODEL_LEFT", Vector3(1, 0, 0));
	add_constant(Variant::VECTOR3, "MODEL_RIGHT", Vector3(-1, 0, 0));
	add_constant(Variant::VECTOR3, "MODEL_TOP", Vector3(0, 1, 0));
	add_constant(Variant::VECTOR3, "MODEL_BOTTOM", Vector3(0, -1, 0));
	add_constant(Variant::VECTOR3, "MODEL_FRONT", Vector3(0, 0, 1));
	add_constant(Variant::VECTOR3, "MODEL_REAR", Vector3(0, 0, -1));

	add_enum_member(Variant::VECTOR4, "Axis", "AXIS_X", 0);
	add_enum_member(Variant::VECTOR4, "Axis", "AXIS_Y", 1);
	add_enum_member(Variant::VECTOR4, "Axis", "AXIS_Z", 2);
	add_enum_member(Variant::VECTOR4, "Axis", "AXIS_W", 3);
	add_constant(Variant::VECTOR4, "ZERO", Vector4(0, 0, 0, 0));
	add_constant(Variant::VECTOR4, "ONE", Vector4(1, 1, 1, 1));
	add_constant(Variant::VECTOR4, "INF", Vector4(inf, inf, inf, inf));

	add_enum_member(Variant::VECTOR3I, "Axis", "AXIS_X", 0);
	add_enum_member(Variant::VECTOR3I, "Axis", "AXIS_Y", 1);
	add_enum_member(Variant::VECTOR3I, "Axis", "AXIS_Z", 2);

	add_enum_member(Variant::VECTOR4I, "Axis", "AXIS_X", 0);
	add_enum_member(Variant::VECTOR4I, "Axis", "AXIS_Y", 1);
	add_enum_member(Variant::VECTOR4I, "Axis", "AXIS_Z", 2);
	add_enum_member(Variant::VECTOR4I, "Axis", "AXIS_W", 3);
	add_constant(Variant::VECTOR4I, "ZERO", Vector4i(0, 0, 0, 0));
	add_constant(Variant::VECTOR4I, "ONE", Vector4i(1, 1, 1, 1));
	// The limits apply to each component, from -2147483648 to 2147483647. MIN cannot be negated
	// within 32 bits, because 2147483648 does not fit.
	add_constant(Variant::VECTOR4I, "MIN", Vector4i(imin, imin, imin, imin));
	add_constant(Variant::VECTOR4I, "MAX", Vector4i(imax, imax, imax, imax));

	add_constant(Variant::VECTOR3I, "ZERO", Vector3i(0, 0, 0));
	add_constant(Variant::VECTOR3I, "ONE", Vector3i(1, 1, 1));
	add_constant(Variant::VECTOR3I, "MIN", Vector3i(imin, imin, imin));
	add_constant(Variant::VECTOR3I, "MAX", Vector3i(imax, imax, imax));
	add_constant(Variant::VECTOR3I, "LEFT", Vector3i(-1, 0, 0));
	add_constant(Variant::VECTOR3I, "RIGHT", Vector3i(1, 0, 0));
	add_constant(Variant::VECTOR3I, "UP", Vector3i(0, 1, 0));
	add_constant(Variant::VECTOR3I, "DOWN", Vector3i(0, -1, 0));
	add_constant(Variant::VECTOR3I, "FORWARD", Vector3i(0, 0, -1));
	add_constant(Variant::VECTOR3I, "BACK", Vector3i(0, 0, 1));

	add_enum_member(Variant::VECTOR2, "Axis", "AXIS_X", 0);
	add_enum_member(Variant::VECTOR2, "Axis", "AXIS_Y", 1);
	add_enum_member(Variant::VECTOR2I, "Axis", "AXIS_X", 0);
	add_enum_member(Variant::VECTOR2I, "Axis", "AXIS_Y", 1);

	add_constant(Variant::VECTOR2, "ZERO", Vector2(0, 0));
	add_constant(Variant::VECTOR2, "ONE", Vector2(1, 1));
	add_constant(Variant::VECTOR2, "INF", Vector2(inf, inf));
	add_constant(Variant::VECTOR2, "LEFT", Vector2(-1, 0));
	add_constant(Variant::VECTOR2, "RIGHT", Vector2(1, 0));
	// Y grows downwards in 2D, so UP is (0, -1) here but (0, 1, 0) for Vector3.
	add_constant(Variant::VECTOR2, "UP", Vector2(0, -1));
	add_constant(Variant::VECTOR2, "DOWN", Vector2(0, 1));

	add_constant(Variant::VECTOR2I, "ZERO", Vector2i(0, 0));
	add_constant(Variant::VECTOR2I, "ONE", Vector2i(1, 1));
	add_constant(Variant::VECTOR2I, "MIN", Vector2i(imin, imin));
	add_constant(Variant::VECTOR2I, "MAX", Vector2i(imax, imax));
	add_constant(Variant::VECTOR2I, "LEFT", Vector2i(-1, 0));
	add_constant(Variant::VECTOR2I, "RIGHT", Vector2i(1, 0));
	add_constant(Variant::VECTOR2I, "UP", Vector2i(0, -1));
	add_constant(Variant::VECTOR2I, "DOWN", Vector2i(0, 1));

	add_constant(Variant::TRANSFORM2D, "IDENTITY", Transform2D(Vector2(1, 0), Vector2(0, 1), Vector2()));
	// FLIP_X negates the x axis and leaves the origin at zero, so the point (3, 2) maps to (-3,
	// 2).
	add_constant(Variant::TRANSFORM2D, "FLIP_X", Transform2D(Vector2(-1, 0), Vector2(0, 1), Vector2()));
	add_constant(Variant::TRANSFORM2D, "FLIP_Y", Transform2D(Vector2(1, 0), Vector2(0, -1), Vector2()));

	add_constant(Variant::TRANSFORM3D, "IDENTITY", Transform3D(Basis(1, 0, 0, 0, 1, 0, 0, 0, 1), Vector3()));
	// The non-zero entries of these bases lie on the diagonal, so reading the nine numbers by rows
	// or by columns gives the same matrix.
	add_constant(Variant::TRANSFORM3D, "FLIP_X", Transform3D(Basis(-1, 0, 0, 0, 1, 0, 0, 0, 1), Vector3()));
	add_constant(Variant::TRANSFORM3D, "FLIP_Y", Transform3D(Basis(1, 0, 0, 0, -1, 0, 0, 0, 1), Vector3()));
	add_constant(Variant::TRANSFORM3D, "FLIP_Z", Transform3D(Basis(1, 0, 0, 0, 1, 0, 0, 0, -1), Vector3()));

	add_constant(Variant::BASIS, "IDENTITY", Basis(1, 0, 0, 0, 1, 0, 0, 0, 1));
	add_constant(Variant::BASIS, "FLIP_X", Basis(-1, 0, 0, 0, 1, 0, 0, 0, 1));
	add_constant(Variant::BASIS, "FLIP_Y", Basis(1, 0, 0, 0, -1, 0, 0, 0, 1));
	add_constant(Variant::BASIS, "FLIP_Z", Basis(1, 0, 0, 0, 1, 0, 0, 0, -1));

	// The planes are named after the two axes they contain, not after their normal: PLANE_YZ has
	// its normal along X. Distance 0 puts them through the origin.
	add_constant(Variant::PLANE, "PLANE_YZ", Plane(Vector3(1, 0, 0), 0));
	add_constant(Variant::PLANE, "PLANE_XZ", Plane(Vector3(0, 1, 0), 0));
	add_constant(Variant::PLANE, "PLANE_XY", Plane(Vector3(0, 0, 1), 0));

	// The real part comes last, so this is the unit quaternion of no rotation, not a zero value.
	add_constant(Variant::QUATERNION, "IDENTITY", Quaternion(0, 0, 0, 1));

	add_enum_member(Variant::PROJECTION, "Planes", "PLANE_NEAR", 0);
	add_enum_member(Variant::PROJECTION, "Planes", "PLANE_FAR", 1);
	add_enum_member(Variant::PROJECTION, "Planes", "PLANE_LEFT", 2);
	add_enum_member(Variant::PROJECTION, "Planes", "PLANE_TOP", 3);
	add_enum_member(Variant::PROJECTION, "Planes", "PLANE_RIGHT", 4);
	add_enum_member(Variant::PROJECTION, "Planes", "PLANE_BOTTOM", 5);
	add_constant(Variant::PROJECTION, "IDENTITY", Projection(Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, 1, 0), Vector4(0, 0, 0, 1)));
	add_constant(Variant::PROJECTION, "ZERO", Projection(Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0)));
}

// ---- Readers. A bad type code is an index error and a neutral answer.

#define ZN_CHECK_CONSTANT_TYPE(m_retval) CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, m_retval)

// Names are appended and the list is not cleared first, so a caller can gather several types in
// one list.
void Variant::get_constants_for_type(Type p_type, List<StringName> *p_constants) {
	ZN_CHECK_CONSTANT_TYPE(void());
	if (builtin_constant_data == nullptr) {
		return;
	}
	for (const KeyValue<StringName, int64_t> &E : builtin_constant_data[p_type].integer_constants) {
		p_constants->push_back(E.key);
	}
	for (const KeyValue<StringName, Variant> &E : builtin_constant_data[p_type].variant_constants) {
		p_constants->push_back(E.key);
	}
}

// A bad type gives -1, while missing tables give 0. Otherwise the result equals the number of
// names get_constants_for_type appends.
int Variant::get_constants_count_for_type(Type p_type) {
	ZN_CHECK_CONSTANT_TYPE(-1);
	if (builtin_constant_data == nullptr) {
		return 0;
	}
	return int(builtin_constant_data[p_type].integer_constants.size() + builtin_constant_data[p_type].variant_constants.size());
}

// Enum members are not searched: AXIS_X of Vector3 gives false here, although get_enum_value finds
// it.
bool Variant::has_constant(Type p_type, const StringName &p_value) {
	ZN_CHECK_CONSTANT_TYPE(false);
	if (builtin_constant_data == nullptr) {
		return false;
	}
	return builtin_constant_data[p_type].integer_constants.has(p_value) || builtin_constant_data[p_type].variant_constants.has(p_value);
}

// Clearing the flag before the first check means that every failing return leaves it false. Rely
// on it rather than on the result, because the fallbacks 0 and -1 are also possible integer
// constants.
Variant Variant::get_constant_value(Type p_type, const StringName &p_value, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}
	ZN_CHECK_CONSTANT_TYPE(0);
	if (builtin_constant_data == nullptr) {
		return -1;
	}
	const ConstantData &data = builtin_constant_data[p_type];
	// Should a name stand in both maps, the integer wins because it is looked up first.
	if (const int64_t *value = data.integer_constants.getptr(p_value)) {
		if (r_valid) {
			*r_valid = true;
		}
		return *value;
	}
	if (const Variant *value = data.variant_constants.getptr(p_value)) {
		if (r_valid) {
			*r_valid = true;
		}
		return *value;
	}
	return -1;
}

void Variant::get_enums_for_type(Type p_type, List<StringName> *p_enums) {
	ZN_CHECK_CONSTANT_TYPE(void());
	if (builtin_enum_data == nullptr) {
		return;
	}
	for (const KeyValue<StringName, HashMap<StringName, int>> &E : builtin_enum_data[p_type].enums) {
		p_enums->push_back(E.key);
	}
}

void Variant::get_enumerations_for_enum(Type p_type, const StringName &p_enum_name, List<StringName> *p_enumerations) {
	ZN_CHECK_CONSTANT_TYPE(void());
	if (builtin_enum_data == nullptr) {
		return;
	}
	// An unknown enum name leaves the caller's list as it was, with no error reported.
	const HashMap<StringName, int> *members = builtin_enum_data[p_type].enums.getptr(p_enum_name);
	if (members == nullptr) {
		return;
	}
	for (const KeyValue<StringName, int> &E : *members) {
		p_enumerations->push_back(E.key);
	}
}

// Two lookups lead to the value: Vector3 with Axis and AXIS_Z finds the member map, then 2. A miss
// at either step returns -1 with the flag still false, and no error is printed for an unknown
// name.
int Variant::get_enum_value(Type p_type, const StringName &p_enum_name, const StringName &p_enumeration, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}
	ZN_CHECK_CONSTANT_TYPE(-1);
	if (builtin_enum_data == nullptr) {
		return -1;
	}
	const HashMap<StringName, int> *members = builtin_enum_data[p_type].enums.getptr(p_enum_name);
	if (members == nullptr) {
		return -1;
	}
	const int *value = members->getptr(p_enumeration);
	if (value == nullptr) {
		return -1;
	}
	if (r_valid) {
		*r_valid = true;
	}
	return *value;
}

bool Variant::has_enum(Type p_type, const StringName &p_enum_name) {
	ZN_CHECK_CONSTANT_TYPE(false);
	// The null test must come first, as it keeps the index from being applied to a missing table.
	return builtin_enum_data != nullptr && builtin_enum_data[p_type].enums.has(p_enum_name);
}

// Uses the reverse map instead of scanning the enums: PLANE_FAR of Projection gives Planes. An
// unknown member gives an empty name.
StringName Variant::get_enum_for_enumeration(Type p_type, const StringName &p_enumeration) {
	ZN_CHECK_CONSTANT_TYPE(StringName());
	if (builtin_enum_data == nullptr) {
		return StringName();
	}
	const StringName *enum_name = builtin_enum_data[p_type].constant_to_enum.getptr(p_enumeration);
	return enum_name ? *enum_name : StringName();
}

#undef ZN_CHECK_CONSTANT_TYPE
