// The script-visible constructors of every built-in type, registered once at start-up. The
// order within a type is each constructor's public index: Variant::construct takes the first
// match, and compiled scripts and extensions keep the index, so it never changes.

#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant_construct.h"

namespace {

// Converts each name to a String in the order written, so the name at position n labels argument
// n. The count has to equal the constructor class's get_argument_count(): add_constructor refuses
// a row whose sizes differ, and every later row of that type would then sit one index lower.
template <typename... Names>
Vector<String> names_of(Names... p_names) {
	return Vector<String>({ String(p_names)... });
}

// The no-argument constructor and the copy constructor that open every type's list.
template <typename T>
void add_default_and_copy() {
	// Takes index 0. The pointer form of this row builds with placement new, so its target must be
	// memory that holds no live T, while the other two forms replace the content of an existing
	// Variant.
	add_constructor<VariantConstructNoArgs<T>>(Vector<String>());
	// With T as its own parameter type, the general builder's T(p_args...) becomes T's copy
	// constructor. Takes index 1, so the rows a type adds after this helper start at index 2.
	add_constructor<VariantConstructFromArgs<T, T>>(names_of("from"));
}

// A packed array: default, copy, and the conversion from an Array.
template <typename T>
void add_packed_constructors() {
	// Has to run before the Array row, which keeps default, copy and conversion at indexes 0, 1
	// and 2 for every packed type.
	add_default_and_copy<T>();
	add_constructor<VariantConstructFromArray<T>>(names_of("from"));
}

} // namespace

void Variant::register_constructors() {
	// The registry is filled once; a later call (start-up run twice, tests) must not append copies.
	for (int i = 0; i < VARIANT_MAX; i++) {
		// A single non-empty list ends the whole registration, not just that type's part. Nothing
		// may therefore be added to construct_data ahead of this call, or the rest of the table
		// would stay empty.
		if (!construct_data[i].is_empty()) {
			return;
		}
	}

	// NIL uses two classes of its own that return NIL as base type directly, where the templates
	// derive it from VariantPayload<T>. They still follow the usual order: no arguments at index
	// 0, one argument at index 1.
	add_constructor<VariantConstructNoArgsNil>(Vector<String>());
	add_constructor<VariantConstructNilFromNil>(names_of("from"));

	add_default_and_copy<bool>();
	// The general builder is a plain bool(value) cast, so any non-zero number gives true. In the
	// next row 0.5 also gives true, because the fraction is not cut off first.
	add_constructor<VariantConstructFromArgs<bool, int64_t>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<bool, double>>(names_of("from"));

	add_default_and_copy<int64_t>();
	// Uses the specialised int64_t builder instead of a bare cast: 2.7 gives 2, -2.7 gives -2, and
	// a value beyond the integer range is clamped to its nearest end.
	add_constructor<VariantConstructFromArgs<int64_t, double>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<int64_t, bool>>(names_of("from"));
	// Text has its own class because the verifying form accepts only a String or a StringName.
	// Anything else is reported as an invalid argument 0 with STRING expected, and the target is
	// left untouched.
	add_constructor<VariantConstructFromString<int64_t>>(names_of("from"));

	add_default_and_copy<double>();
	add_constructor<VariantConstructFromArgs<double, int64_t>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<double, bool>>(names_of("from"));
	add_constructor<VariantConstructFromString<double>>(names_of("from"));

	add_default_and_copy<String>();
	add_constructor<VariantConstructFromArgs<String, StringName>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<String, NodePath>>(names_of("from"));

	add_default_and_copy<Vector2>();
	// With one argument, T(p_args...) is a functional cast, so it can use either a constructor of
	// the target or a conversion operator of the source type.
	add_constructor<VariantConstructFromArgs<Vector2, Vector2i>>(names_of("from"));
	// Numeric parameters are declared as double or int64_t whatever the component width of the
	// target. The pointer form reads each argument through a pointer to the declared type, so its
	// callers must pass 64-bit values here.
	add_constructor<VariantConstructFromArgs<Vector2, double, double>>(names_of("x", "y"));

	add_default_and_copy<Vector2i>();
	add_constructor<VariantConstructFromArgs<Vector2i, Vector2>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<Vector2i, int64_t, int64_t>>(names_of("x", "y"));

	add_default_and_copy<Rect2>();
	add_constructor<VariantConstructFromArgs<Rect2, Rect2i>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<Rect2, Vector2, Vector2>>(names_of("position", "size"));
	add_constructor<VariantConstructFromArgs<Rect2, double, double, double, double>>(names_of("x", "y", "width", "height"));

	add_default_and_copy<Rect2i>();
	// Goes through the Rect2i builder specialised for Rect2, unlike the vector conversions around
	// it, which use the general one.
	add_constructor<VariantConstructFromArgs<Rect2i, Rect2>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<Rect2i, Vector2i, Vector2i>>(names_of("position", "size"));
	add_constructor<VariantConstructFromArgs<Rect2i, int64_t, int64_t, int64_t, int64_t>>(names_of("x", "y", "width", "height"));

	add_default_and_copy<Vector3>();
	add_constructor<VariantConstructFromArgs<Vector3, Vector3i>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<Vector3, double, double, double>>(names_of("x", "y", "z"));

	add_default_and_copy<Vector3i>();
	add_constructor<VariantConstructFromArgs<Vector3i, Vector3>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<Vector3i, int64_t, int64_t, int64_t>>(names_of("x", "y", "z"));

	add_default_and_copy<Vector4>();
	add_constructor<VariantConstructFromArgs<Vector4, Vector4i>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<Vector4, double, double, double, double>>(names_of("x", "y", "z", "w"));

	add_default_and_copy<Vector4i>();
	add_constructor<VariantConstructFromArgs<Vector4i, Vector4>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<Vector4i, int64_t, int64_t, int64_t, int64_t>>(names_of("x", "y", "z", "w"));

	add_default_and_copy<Transform2D>();
	add_constructor<VariantConstructFromArgs<Transform2D, double, Vector2>>(names_of("rotation", "position"));
	add_constructor<VariantConstructFromArgs<Transform2D, double, Vector2, double, Vector2>>(names_of("rotation", "scale", "skew", "position"));
	add_constructor<VariantConstructFromArgs<Transform2D, Vector2, Vector2, Vector2>>(names_of("x_axis", "y_axis", "origin"));

	add_default_and_copy<Plane>();
	add_constructor<VariantConstructFromArgs<Plane, Vector3>>(names_of("normal"));
	// This row and the next both take two arguments and differ only in the second type, a number
	// or a Vector3. The same holds for the axis and arc rows of Quaternion.
	add_constructor<VariantConstructFromArgs<Plane, Vector3, double>>(names_of("normal", "d"));
	add_constructor<VariantConstructFromArgs<Plane, Vector3, Vector3>>(names_of("normal", "point"));
	add_constructor<VariantConstructFromArgs<Plane, Vector3, Vector3, Vector3>>(names_of("point1", "point2", "point3"));
	add_constructor<VariantConstructFromArgs<Plane, double, double, double, double>>(names_of("a", "b", "c", "d"));

	add_default_and_copy<Quaternion>();
	add_constructor<VariantConstructFromArgs<Quaternion, Basis>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<Quaternion, Vector3, double>>(names_of("axis", "angle"));
	// Two vectors select the shortest-arc builder, not a Quaternion constructor.
	add_constructor<VariantConstructFromArgs<Quaternion, Vector3, Vector3>>(names_of("arc_from", "arc_to"));
	add_constructor<VariantConstructFromArgs<Quaternion, double, double, double, double>>(names_of("x", "y", "z", "w"));

	// The leading :: is needed because this is a member of Variant, where a bare AABB finds the
	// type code Variant::AABB before the class. RID below is qualified for the same reason.
	add_default_and_copy<::AABB>();
	add_constructor<VariantConstructFromArgs<::AABB, Vector3, Vector3>>(names_of("position", "size"));

	add_default_and_copy<Basis>();
	add_constructor<VariantConstructFromArgs<Basis, Quaternion>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<Basis, Vector3, double>>(names_of("axis", "angle"));
	// The specialised builder takes the three vectors as the columns of the matrix, so swapping
	// two arguments swaps two columns.
	add_constructor<VariantConstructFromArgs<Basis, Vector3, Vector3, Vector3>>(names_of("x_axis", "y_axis", "z_axis"));

	add_default_and_copy<Transform3D>();
	add_constructor<VariantConstructFromArgs<Transform3D, Basis, Vector3>>(names_of("basis", "origin"));
	add_constructor<VariantConstructFromArgs<Transform3D, Vector3, Vector3, Vector3, Vector3>>(names_of("x_axis", "y_axis", "z_axis", "origin"));
	add_constructor<VariantConstructFromArgs<Transform3D, Projection>>(names_of("from"));

	add_default_and_copy<Projection>();
	add_constructor<VariantConstructFromArgs<Projection, Transform3D>>(names_of("from"));
	add_constructor<VariantConstructFromArgs<Projection, Vector4, Vector4, Vector4, Vector4>>(names_of("x_axis", "y_axis", "z_axis", "w_axis"));

	add_default_and_copy<Color>();
	add_constructor<VariantConstructFromArgs<Color, Color, double>>(names_of("from", "alpha"));
	add_constructor<VariantConstructFromArgs<Color, double, double, double>>(names_of("r", "g", "b"));
	add_constructor<VariantConstructFromArgs<Color, double, double, double, double>>(names_of("r", "g", "b", "a"));
	// Both code rows have specialised builders. The one with alpha has the same argument count as
	// the Color and alpha row above, so only the first argument's type separates them.
	add_constructor<VariantConstructFromArgs<Color, String>>(names_of("code"));
	add_constructor<VariantConstructFromArgs<Color, String, double>>(names_of("code", "alpha"));

	add_default_and_copy<StringName>();
	add_constructor<VariantConstructFromArgs<StringName, String>>(names_of("from"));

	add_default_and_copy<NodePath>();
	add_constructor<VariantConstructFromArgs<NodePath, String>>(names_of("from"));

	// No row beyond default and copy, so a script cannot build an RID from a number here.
	add_default_and_copy<::RID>();

	// Object does not use the shared helper; its rows come from dedicated classes, in the same
	// order of no arguments first and then the same type.
	add_constructor<VariantConstructNoArgsObject>(Vector<String>());
	add_constructor<VariantConstructObjectFromObject>(names_of("from"));
	add_constructor<VariantConstructObjectFromNil>(names_of("from"));

	add_default_and_copy<Callable>();
	add_constructor<VariantConstructCallableArgs>(names_of("object", "method"));

	add_default_and_copy<Signal>();
	add_constructor<VariantConstructSignalArgs>(names_of("object", "signal"));

	add_default_and_copy<Dictionary>();
	// Names 1 to 3 describe the key and 4 to 6 the value, after the base at 0. Being the only row
	// with seven arguments, it is identified by its count alone.
	add_constructor<VariantConstructTypedDictionary>(names_of("base", "key_type", "key_class_name", "key_script", "value_type", "value_class_name", "value_script"));

	add_default_and_copy<Array>();
	add_constructor<VariantConstructTypedArray>(names_of("base", "type", "class_name", "script"));
	// The ten packed conversions take indexes 3 (PackedByteArray) to 12 (PackedVector4Array). All
	// have one argument, and each verifying form refuses every type but its own. A new conversion
	// belongs after the last one, since an insertion would shift the indexes behind it.
	add_constructor<VariantConstructToArray<PackedByteArray>>(names_of("from"));
	add_constructor<VariantConstructToArray<PackedInt32Array>>(names_of("from"));
	add_constructor<VariantConstructToArray<PackedInt64Array>>(names_of("from"));
	add_constructor<VariantConstructToArray<PackedFloat32Array>>(names_of("from"));
	add_constructor<VariantConstructToArray<PackedFloat64Array>>(names_of("from"));
	add_constructor<VariantConstructToArray<PackedStringArray>>(names_of("from"));
	add_constructor<VariantConstructToArray<PackedVector2Array>>(names_of("from"));
	add_constructor<VariantConstructToArray<PackedVector3Array>>(names_of("from"));
	add_constructor<VariantConstructToArray<PackedColorArray>>(names_of("from"));
	add_constructor<VariantConstructToArray<PackedVector4Array>>(names_of("from"));

	// Each call fills the list of its own type, so the order of these calls affects no index; only
	// the order of rows within one type does.
	add_packed_constructors<PackedByteArray>();
	add_packed_constructors<PackedInt32Array>();
	add_packed_constructors<PackedInt64Array>();
	add_packed_constructors<PackedFloat32Array>();
	add_packed_constructors<PackedFloat64Array>();
	add_packed_constructors<PackedStringArray>();
	add_packed_constructors<PackedVector2Array>();
	add_packed_constructors<PackedVector3Array>();
	add_packed_constructors<PackedColorArray>();
	add_packed_constructors<PackedVector4Array>();
}
