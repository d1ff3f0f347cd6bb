// Constructor registry: the full table of signatures, every constructor's value through its
// verifying, validated and pointer forms, strict first-match selection in Variant::construct, the
// argument checks of the special families, and the index errors of the look-ups.

#include "core/object/object.h"
#include "core/object/property_info.h"
#include "core/object/ref_counted.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_construct.h"
#include "core/variant/variant_internal.h"
#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using V = Variant;

// Checks the constructor registry against two hand-written tables. signature_table lists the
// parameters of each constructor in registration order, and value_rows gives arguments and the
// value to expect for each of them; the main test feeds every row through the record's own entry,
// Variant::construct, the validated form and the pointer form. RawValue and with_raw_type supply
// the unwrapped storage that the pointer form needs. The remaining tests cover selection,
// refusals, ownership of payloads, bad indices and registration itself. Constructor indices are
// positions in the registry, so a change in registration order shows up in many places here.
class VariantConstructTest : public ObjectLeakCheckTest {
protected:
	// Runs once before the first test of the suite, because the tests read construct_data and the
	// look-ups directly.
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
};

// ---- Raw values of the pointer forms.

// Calls p_func with a std::type_identity of the raw type that holds a value of p_type.
template <typename F>
void with_raw_type(Variant::Type p_type, F p_func) {
	// The callback gets a type tag instead of a value, so a generic lambda can recover T without a
	// T being constructed. That matters where storage is still empty or is about to be destroyed.
	switch (p_type) {
		// A Nil parameter stands for any value, so its raw form is a whole Variant.
		case V::NIL: p_func(std::type_identity<Variant>()); break;
		case V::BOOL: p_func(std::type_identity<bool>()); break;
		// Raw integers are 64-bit and raw floats are double, whatever width the constructor
		// narrows them to later.
		case V::INT: p_func(std::type_identity<int64_t>()); break;
		case V::FLOAT: p_func(std::type_identity<double>()); break;
		case V::STRING: p_func(std::type_identity<String>()); break;
		case V::VECTOR2: p_func(std::type_identity<Vector2>()); break;
		case V::VECTOR2I: p_func(std::type_identity<Vector2i>()); break;
		case V::RECT2: p_func(std::type_identity<Rect2>()); break;
		case V::RECT2I: p_func(std::type_identity<Rect2i>()); break;
		case V::VECTOR3: p_func(std::type_identity<Vector3>()); break;
		case V::VECTOR3I: p_func(std::type_identity<Vector3i>()); break;
		case V::TRANSFORM2D: p_func(std::type_identity<Transform2D>()); break;
		case V::VECTOR4: p_func(std::type_identity<Vector4>()); break;
		case V::VECTOR4I: p_func(std::type_identity<Vector4i>()); break;
		case V::PLANE: p_func(std::type_identity<Plane>()); break;
		case V::QUATERNION: p_func(std::type_identity<Quaternion>()); break;
		case V::AABB: p_func(std::type_identity<::AABB>()); break;
		case V::BASIS: p_func(std::type_identity<Basis>()); break;
		case V::TRANSFORM3D: p_func(std::type_identity<Transform3D>()); break;
		case V::PROJECTION: p_func(std::type_identity<Projection>()); break;
		case V::COLOR: p_func(std::type_identity<Color>()); break;
		case V::STRING_NAME: p_func(std::type_identity<StringName>()); break;
		case V::NODE_PATH: p_func(std::type_identity<NodePath>()); break;
		case V::RID: p_func(std::type_identity<::RID>()); break;
		// The raw value is the pointer itself, so building and destroying it takes and drops no
		// reference.
		case V::OBJECT: p_func(std::type_identity<Object *>()); break;
		case V::CALLABLE: p_func(std::type_identity<Callable>()); break;
		case V::SIGNAL: p_func(std::type_identity<Signal>()); break;
		case V::DICTIONARY: p_func(std::type_identity<Dictionary>()); break;
		case V::ARRAY: p_func(std::type_identity<Array>()); break;
		case V::PACKED_BYTE_ARRAY: p_func(std::type_identity<PackedByteArray>()); break;
		case V::PACKED_INT32_ARRAY: p_func(std::type_identity<PackedInt32Array>()); break;
		case V::PACKED_INT64_ARRAY: p_func(std::type_identity<PackedInt64Array>()); break;
		case V::PACKED_FLOAT32_ARRAY: p_func(std::type_identity<PackedFloat32Array>()); break;
		case V::PACKED_FLOAT64_ARRAY: p_func(std::type_identity<PackedFloat64Array>()); break;
		case V::PACKED_STRING_ARRAY: p_func(std::type_identity<PackedStringArray>()); break;
		case V::PACKED_VECTOR2_ARRAY: p_func(std::type_identity<PackedVector2Array>()); break;
		case V::PACKED_VECTOR3_ARRAY: p_func(std::type_identity<PackedVector3Array>()); break;
		case V::PACKED_COLOR_ARRAY: p_func(std::type_identity<PackedColorArray>()); break;
		case V::PACKED_VECTOR4_ARRAY: p_func(std::type_identity<PackedVector4Array>()); break;
		// FAIL returns from the enclosing function, which works only because this one returns
		// void.
		default: FAIL() << "bad type " << int(p_type);
	}
}

// Storage for one raw value of a type, built from a Variant or left for a pointer form to fill.
class RawValue {
	// One buffer serves all raw types. The static_assert in build_from is instantiated for each
	// type in with_raw_type, so a type that outgrows 80 bytes stops the build.
	alignas(16) uint8_t mem[80] = {};
	Variant::Type type = V::NIL;
	// Until this is set the buffer holds plain bytes, and the destructor must not treat them as a
	// value.
	bool built = false;

public:
	void *ptr() { return mem; }
	const void *ptr() const { return mem; }

	// Constructs in place without destroying an earlier value, so it may run only once per
	// RawValue.
	void build_from(Variant::Type p_type, const Variant &p_value) {
		type = p_type;
		with_raw_type(p_type, [&]<typename T>(std::type_identity<T>) {
			static_assert(sizeof(T) <= sizeof(mem));
			// A Variant is copied whole to keep its type; the other types are unwrapped by naming
			// the conversion operator, which leaves no choice of overload to the compiler.
			if constexpr (std::is_same_v<T, Variant>) {
				new (mem) Variant(p_value);
			} else {
				new (mem) T(p_value.operator T());
			}
		});
		built = true;
	}
	// The pointer form constructed a value of p_type here.
	void mark_built(Variant::Type p_type) {
		// Must be called after the pointer form has run and with the type it built, since
		// to_variant and the destructor both cast the buffer by this type.
		type = p_type;
		built = true;
	}
	// Requires a built value, because the buffer is read as the recorded type without a check.
	Variant to_variant() const {
		Variant result;
		with_raw_type(type, [&]<typename T>(std::type_identity<T>) {
			const T &value = *reinterpret_cast<const T *>(mem);
			if constexpr (std::is_same_v<T, Object *>) {
				// The raw object pointer is wrapped through the const Object * constructor, the
				// same way the tests wrap objects elsewhere.
				result = Variant(static_cast<const Object *>(value));
			} else {
				result = Variant(value);
			}
		});
		return result;
	}
	~RawValue() {
		if (built) {
			// Placement new leaves destruction to this class, so the destructor of the recorded
			// type is called by hand.
			with_raw_type(type, [&]<typename T>(std::type_identity<T>) {
				reinterpret_cast<T *>(mem)->~T();
			});
		}
	}
};

// ---- Value comparison.

bool same_value(const Variant &p_a, const Variant &p_b) {
	// The type is compared as well as the value, so an int 2 and a float 2.0 count as different.
	// The typed container checks below rely on this to see that elements were converted.
	return p_a.get_type() == p_b.get_type() && p_a.hash_compare(p_b);
}

// ---- The signature table, exactly as scripts and the analyzer see it.

struct SignatureRow {
	Variant::Type type;
	// The position in this list is the constructor index that the other tests use, and selection
	// tries constructors in this order.
	std::vector<const char *> constructors; // "" or "name:Type,name:Type"
};

// The rows are built on the first call and live until the program ends, so callers may keep the
// reference. A parameter of type Nil accepts any value.
const std::vector<SignatureRow> &signature_table() {
	static const std::vector<SignatureRow> rows = {
		{ V::NIL, { "", "from:Nil" } },
		{ V::BOOL, { "", "from:bool", "from:int", "from:float" } },
		{ V::INT, { "", "from:int", "from:float", "from:bool", "from:String" } },
		{ V::FLOAT, { "", "from:float", "from:int", "from:bool", "from:String" } },
		{ V::STRING, { "", "from:String", "from:StringName", "from:NodePath" } },
		{ V::VECTOR2, { "", "from:Vector2", "from:Vector2i", "x:float,y:float" } },
		{ V::VECTOR2I, { "", "from:Vector2i", "from:Vector2", "x:int,y:int" } },
		{ V::RECT2, { "", "from:Rect2", "from:Rect2i", "position:Vector2,size:Vector2", "x:float,y:float,width:float,height:float" } },
		{ V::RECT2I, { "", "from:Rect2i", "from:Rect2", "position:Vector2i,size:Vector2i", "x:int,y:int,width:int,height:int" } },
		{ V::VECTOR3, { "", "from:Vector3", "from:Vector3i", "x:float,y:float,z:float" } },
		{ V::VECTOR3I, { "", "from:Vector3i", "from:Vector3", "x:int,y:int,z:int" } },
		{ V::TRANSFORM2D, { "", "from:Transform2D", "rotation:float,position:Vector2", "rotation:float,scale:Vector2,skew:float,position:Vector2", "x_axis:Vector2,y_axis:Vector2,origin:Vector2" } },
		{ V::VECTOR4, { "", "from:Vector4", "from:Vector4i", "x:float,y:float,z:float,w:float" } },
		{ V::VECTOR4I, { "", "from:Vector4i", "from:Vector4", "x:int,y:int,z:int,w:int" } },
		{ V::PLANE, { "", "from:Plane", "normal:Vector3", "normal:Vector3,d:float", "normal:Vector3,point:Vector3", "point1:Vector3,point2:Vector3,point3:Vector3", "a:float,b:float,c:float,d:float" } },
		{ V::QUATERNION, { "", "from:Quaternion", "from:Basis", "axis:Vector3,angle:float", "arc_from:Vector3,arc_to:Vector3", "x:float,y:float,z:float,w:float" } },
		{ V::AABB, { "", "from:AABB", "position:Vector3,size:Vector3" } },
		{ V::BASIS, { "", "from:Basis", "from:Quaternion", "axis:Vector3,angle:float", "x_axis:Vector3,y_axis:Vector3,z_axis:Vector3" } },
		{ V::TRANSFORM3D, { "", "from:Transform3D", "basis:Basis,origin:Vector3", "x_axis:Vector3,y_axis:Vector3,z_axis:Vector3,origin:Vector3", "from:Projection" } },
		{ V::PROJECTION, { "", "from:Projection", "from:Transform3D", "x_axis:Vector4,y_axis:Vector4,z_axis:Vector4,w_axis:Vector4" } },
		{ V::COLOR, { "", "from:Color", "from:Color,alpha:float", "r:float,g:float,b:float", "r:float,g:float,b:float,a:float", "code:String", "code:String,alpha:float" } },
		{ V::STRING_NAME, { "", "from:StringName", "from:String" } },
		{ V::NODE_PATH, { "", "from:NodePath", "from:String" } },
		{ V::RID, { "", "from:RID" } },
		{ V::OBJECT, { "", "from:Object", "from:Nil" } },
		{ V::CALLABLE, { "", "from:Callable", "object:Object,method:StringName" } },
		{ V::SIGNAL, { "", "from:Signal", "object:Object,signal:StringName" } },
		{ V::DICTIONARY, { "", "from:Dictionary", "base:Dictionary,key_type:int,key_class_name:StringName,key_script:Nil,value_type:int,value_class_name:StringName,value_script:Nil" } },
		{ V::ARRAY, { "", "from:Array", "base:Array,type:int,class_name:StringName,script:Nil", "from:PackedByteArray", "from:PackedInt32Array", "from:PackedInt64Array", "from:PackedFloat32Array", "from:PackedFloat64Array", "from:PackedStringArray", "from:PackedVector2Array", "from:PackedVector3Array", "from:PackedColorArray", "from:PackedVector4Array" } },
		{ V::PACKED_BYTE_ARRAY, { "", "from:PackedByteArray", "from:Array" } },
		{ V::PACKED_INT32_ARRAY, { "", "from:PackedInt32Array", "from:Array" } },
		{ V::PACKED_INT64_ARRAY, { "", "from:PackedInt64Array", "from:Array" } },
		{ V::PACKED_FLOAT32_ARRAY, { "", "from:PackedFloat32Array", "from:Array" } },
		{ V::PACKED_FLOAT64_ARRAY, { "", "from:PackedFloat64Array", "from:Array" } },
		{ V::PACKED_STRING_ARRAY, { "", "from:PackedStringArray", "from:Array" } },
		{ V::PACKED_VECTOR2_ARRAY, { "", "from:PackedVector2Array", "from:Array" } },
		{ V::PACKED_VECTOR3_ARRAY, { "", "from:PackedVector3Array", "from:Array" } },
		{ V::PACKED_COLOR_ARRAY, { "", "from:PackedColorArray", "from:Array" } },
		{ V::PACKED_VECTOR4_ARRAY, { "", "from:PackedVector4Array", "from:Array" } },
	};
	return rows;
}

struct Parameter {
	std::string name;
	Variant::Type type;
};

std::vector<Parameter> parse_signature(const char *p_signature) {
	std::vector<Parameter> result;
	const String signature(p_signature);
	// Handled before splitting so that a constructor without arguments gives no parameters rather
	// than a blank one.
	if (signature.is_empty()) {
		return result;
	}
	const Vector<String> parts = signature.split(",");
	for (int i = 0; i < parts.size(); i++) {
		// For "x:float,y:float" the parts are "x:float" and "y:float"; slice 0 of the first is the
		// name "x" and slice 1 is the type name "float".
		const String name = parts[i].get_slice(":", 0);
		const String type_name = parts[i].get_slice(":", 1);
		const Variant::Type type = Variant::get_type_by_name(type_name);
		// An unknown type name comes back as VARIANT_MAX, so a typing mistake in the table is
		// reported by name.
		EXPECT_NE(type, V::VARIANT_MAX) << std_string(type_name);
		result.push_back({ std_string(name), type });
	}
	return result;
}

TEST_F(VariantConstructTest, TheRegistryHoldsTheWholeTableInOrder) {
	const std::vector<SignatureRow> &rows = signature_table();
	// One row per type is required, so a new Variant type without a row fails here.
	ASSERT_EQ(rows.size(), size_t(V::VARIANT_MAX));
	int total = 0;
	for (const SignatureRow &row : rows) {
		SCOPED_TRACE(std_string(Variant::get_type_name(row.type)));
		// Asserted rather than expected, because the loop below uses the table's indices on the
		// registry.
		ASSERT_EQ(Variant::get_constructor_count(row.type), int(row.constructors.size()));
		total += Variant::get_constructor_count(row.type);
		for (int i = 0; i < int(row.constructors.size()); i++) {
			SCOPED_TRACE(i);
			const std::vector<Parameter> parameters = parse_signature(row.constructors[i]);
			// Equal counts are needed before the inner loop asks for the name and type of each
			// parameter by index.
			ASSERT_EQ(Variant::get_constructor_argument_count(row.type, i), int(parameters.size()));
			EXPECT_NE(Variant::get_validated_constructor(row.type, i), nullptr);
			EXPECT_NE(Variant::get_ptr_constructor(row.type, i), nullptr);
			for (int j = 0; j < int(parameters.size()); j++) {
				EXPECT_EQ(std_string(Variant::get_constructor_argument_name(row.type, i, j)), parameters[j].name);
				EXPECT_EQ(Variant::get_constructor_argument_type(row.type, i, j), parameters[j].type);
			}
		}
	}
	// The sum over all 39 types. The ten packed array types give 3 each, 30 in all, and the other
	// types give the remaining 129.
	EXPECT_EQ(total, 159);
}

TEST_F(VariantConstructTest, ConstructorListDescribesEveryConstructor) {
	for (const SignatureRow &row : signature_table()) {
		SCOPED_TRACE(std_string(Variant::get_type_name(row.type)));
		List<MethodInfo> list;
		// An entry placed in the list beforehand shows that get_constructor_list appends and does
		// not clear what it is given.
		list.push_back(MethodInfo("kept"));
		Variant::get_constructor_list(row.type, &list);
		ASSERT_EQ(list.size(), int(row.constructors.size()) + 1);
		EXPECT_EQ(std_string(list.front()->get().name), "kept");
		int position = 0;
		for (const MethodInfo &info : list) {
			if (position++ == 0) {
				continue; // The entry that was there before.
			}
			// position has already been incremented and the first entry is the kept one, so the
			// second entry is seen with position 2 and belongs to constructor 0.
			const int i = position - 2;
			// A constructor has no name of its own in the list: it carries the name of the type
			// and returns that type.
			EXPECT_EQ(info.name, Variant::get_type_name(row.type));
			EXPECT_EQ(info.return_val.type, row.type);
			const std::vector<Parameter> parameters = parse_signature(row.constructors[i]);
			ASSERT_EQ(info.arguments.size(), int64_t(parameters.size()));
			for (int j = 0; j < int(parameters.size()); j++) {
				const PropertyInfo &argument = info.arguments[j];
				EXPECT_EQ(std_string(argument.name), parameters[j].name);
				EXPECT_EQ(argument.type, parameters[j].type);
				// Constructor parameters carry plain property data: no hint, no class name and the
				// default usage.
				EXPECT_EQ(argument.hint, PROPERTY_HINT_NONE);
				EXPECT_TRUE(argument.hint_string.is_empty());
				EXPECT_EQ(argument.class_name, StringName());
				EXPECT_EQ(argument.usage, uint32_t(PROPERTY_USAGE_DEFAULT));
			}
		}
	}
}

// ---- Every constructor's value, through all three forms.

struct ValueRow {
	Variant::Type type;
	int index;
	// Each value must hold the exact type that the constructor declares, because the validated
	// form is called with these Variants directly and has no error to report a mismatch with.
	std::vector<Variant> args;
	Variant expected; // Compared exactly unless a checker is given.
	int first_match; // The constructor Variant::construct picks for these arguments.
	// Set where the result is only approximately known or where typing has to be inspected;
	// expected is then ignored.
	std::function<void(const Variant &)> check;
};

// A quarter turn has a half angle of 45 degrees, whose sine and cosine are both the square root of
// 0.5, so the quaternion is (0, 0, h, h). The comparison is approximate because the rows reach it
// through a basis, an axis with an angle, and an arc from the x to the y direction.
void expect_rotation_about_z_by_quarter_turn(const Variant &p_value) {
	// Ends the check before the conversion below if the result is of another type.
	ASSERT_EQ(p_value.get_type(), V::QUATERNION);
	const Quaternion q = p_value;
	const real_t h = real_t(std::sqrt(0.5));
	EXPECT_TRUE(q.is_equal_approx(Quaternion(0, 0, h, h))) << std_string(String(p_value));
}

void expect_basis_quarter_turn_about_z(const Variant &p_value) {
	ASSERT_EQ(p_value.get_type(), V::BASIS);
	const Basis b = p_value;
	// The columns are the images of the axes: the turn takes x to y and y to minus x, and leaves z
	// alone.
	EXPECT_TRUE(b.is_equal_approx(Basis::from_columns(Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1)))) << std_string(String(p_value));
}

// The rows keep p_object inside Variants, Callables and Signals, so the caller must drop the rows
// before it deletes the object.
std::vector<ValueRow> value_rows(Object *p_object) {
	const Basis quarter_z = Basis::from_columns(Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1));
	const real_t h = real_t(std::sqrt(0.5));
	// Nine different numbers make a swap of rows and columns visible, which a symmetric matrix
	// would hide.
	const Basis columns = Basis::from_columns(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9));
	const Transform3D xform(columns, Vector3(10, 11, 12));
	// The same transform written as four columns: the basis columns end in 0 and the origin ends
	// in 1. This lets the rows convert between xform and proj in both directions and compare
	// exactly.
	const Projection proj(Vector4(1, 2, 3, 0), Vector4(4, 5, 6, 0), Vector4(7, 8, 9, 0), Vector4(10, 11, 12, 1));
	const Callable callable(p_object, "f");
	const Signal signal(p_object, "s");
	const Dictionary dict;
	Dictionary typed_base;
	// Stored as an int so that the typed dictionary row can show it turning into the float 3.0.
	typed_base[String("k")] = 3;
	const Array array = array_of({ 1, "two" });
	// Each element tests one conversion into packed arrays. As bytes they become 300 - 256 = 44, 0
	// for the Vector2 that has no number, 7 from the text and 2 from 2.5; the wider integer arrays
	// keep 300 and the float arrays keep 2.5.
	const Array mixed = array_of({ 300, Vector2(1, 2), "7", 2.5 });

	// The second number is the constructor under test and the one after the expected value is the
	// constructor that selection takes. They differ where an earlier one accepts the argument:
	// bool from 5 is constructor 2, but constructor 1 already takes an int. An int from "12" keeps
	// 4, since no earlier one takes a String. For planes, normal (0, 2, 0) through (1, 3, 1) gives
	// d = 2 * 3 = 6, and three points on z = 2 give normal (0, 0, -1) with d = -2.
	std::vector<ValueRow> rows = {
		{ V::NIL, 0, {}, Variant(), 0, nullptr },
		{ V::NIL, 1, { Variant() }, Variant(), 1, nullptr },

		{ V::BOOL, 0, {}, false, 0, nullptr },
		{ V::BOOL, 1, { true }, true, 1, nullptr },
		{ V::BOOL, 2, { 5 }, true, 1, nullptr },
		{ V::BOOL, 3, { std::nan("") }, true, 1, nullptr },

		{ V::INT, 0, {}, 0, 0, nullptr },
		{ V::INT, 1, { 7 }, 7, 1, nullptr },
		{ V::INT, 2, { -2.9 }, -2, 1, nullptr },
		{ V::INT, 3, { true }, 1, 1, nullptr },
		{ V::INT, 4, { "12" }, 12, 4, nullptr },

		{ V::FLOAT, 0, {}, 0.0, 0, nullptr },
		{ V::FLOAT, 1, { 2.5 }, 2.5, 1, nullptr },
		{ V::FLOAT, 2, { 3 }, 3.0, 1, nullptr },
		{ V::FLOAT, 3, { true }, 1.0, 1, nullptr },
		{ V::FLOAT, 4, { "2.5" }, 2.5, 4, nullptr },

		{ V::STRING, 0, {}, String(), 0, nullptr },
		{ V::STRING, 1, { "abc" }, "abc", 1, nullptr },
		{ V::STRING, 2, { StringName("name") }, "name", 1, nullptr },
		{ V::STRING, 3, { NodePath("a/b:c") }, "a/b:c", 1, nullptr },

		{ V::VECTOR2, 0, {}, Vector2(), 0, nullptr },
		{ V::VECTOR2, 1, { Vector2(1.5, 2) }, Vector2(1.5, 2), 1, nullptr },
		{ V::VECTOR2, 2, { Vector2i(3, -4) }, Vector2(3, -4), 1, nullptr },
		{ V::VECTOR2, 3, { 1.5, -2.0 }, Vector2(1.5, -2), 3, nullptr },

		{ V::VECTOR2I, 0, {}, Vector2i(), 0, nullptr },
		{ V::VECTOR2I, 1, { Vector2i(1, 2) }, Vector2i(1, 2), 1, nullptr },
		{ V::VECTOR2I, 2, { Vector2(1.7, -1.7) }, Vector2i(1, -1), 1, nullptr },
		{ V::VECTOR2I, 3, { int64_t(4294967301LL), -7 }, Vector2i(5, -7), 3, nullptr },

		{ V::RECT2, 0, {}, Rect2(), 0, nullptr },
		{ V::RECT2, 1, { Rect2(1, 2, 3, 4) }, Rect2(1, 2, 3, 4), 1, nullptr },
		{ V::RECT2, 2, { Rect2i(1, 2, 3, 4) }, Rect2(1, 2, 3, 4), 1, nullptr },
		{ V::RECT2, 3, { Vector2(1, 2), Vector2(3, 4) }, Rect2(1, 2, 3, 4), 3, nullptr },
		{ V::RECT2, 4, { 1.0, 2.0, 3.0, 4.0 }, Rect2(1, 2, 3, 4), 4, nullptr },

		{ V::RECT2I, 0, {}, Rect2i(), 0, nullptr },
		{ V::RECT2I, 1, { Rect2i(1, 2, 3, 4) }, Rect2i(1, 2, 3, 4), 1, nullptr },
		{ V::RECT2I, 2, { Rect2(1.9, -2.9, 3.5, 4.1) }, Rect2i(1, -2, 3, 4), 1, nullptr },
		{ V::RECT2I, 3, { Vector2i(1, 2), Vector2i(3, 4) }, Rect2i(1, 2, 3, 4), 3, nullptr },
		{ V::RECT2I, 4, { 1, 2, 3, 4 }, Rect2i(1, 2, 3, 4), 4, nullptr },

		{ V::VECTOR3, 0, {}, Vector3(), 0, nullptr },
		{ V::VECTOR3, 1, { Vector3(1, 2, 3) }, Vector3(1, 2, 3), 1, nullptr },
		{ V::VECTOR3, 2, { Vector3i(1, -2, 3) }, Vector3(1, -2, 3), 1, nullptr },
		{ V::VECTOR3, 3, { 1.0, 2.0, 3.5 }, Vector3(1, 2, 3.5), 3, nullptr },

		{ V::VECTOR3I, 0, {}, Vector3i(), 0, nullptr },
		{ V::VECTOR3I, 1, { Vector3i(1, 2, 3) }, Vector3i(1, 2, 3), 1, nullptr },
		{ V::VECTOR3I, 2, { Vector3(1.7, -1.7, 2.2) }, Vector3i(1, -1, 2), 1, nullptr },
		{ V::VECTOR3I, 3, { 1, 2, 3 }, Vector3i(1, 2, 3), 3, nullptr },

		{ V::TRANSFORM2D, 0, {}, Transform2D(Vector2(1, 0), Vector2(0, 1), Vector2()), 0, nullptr },
		{ V::TRANSFORM2D, 1, { Transform2D(1, 2, 3, 4, 5, 6) }, Transform2D(1, 2, 3, 4, 5, 6), 1, nullptr },
		{ V::TRANSFORM2D, 2, { Math::PI / 2, Vector2(1, 2) }, Variant(), 2, [](const Variant &p_value) {
			 // The x axis turns to (0, 1) and the y axis to (-1, 0). The comparison is approximate
			 // because the cosine of a rounded half pi is not exactly 0.
			 ASSERT_EQ(p_value.get_type(), V::TRANSFORM2D);
			 const Transform2D t = p_value;
			 EXPECT_TRUE(t.is_equal_approx(Transform2D(Vector2(0, 1), Vector2(-1, 0), Vector2(1, 2)))) << std_string(String(p_value));
		 } },
		{ V::TRANSFORM2D, 3, { 0.0, Vector2(2, 3), 0.0, Vector2(1, 1) }, Transform2D(Vector2(2, 0), Vector2(0, 3), Vector2(1, 1)), 3, nullptr },
		{ V::TRANSFORM2D, 4, { Vector2(1, 2), Vector2(3, 4), Vector2(5, 6) }, Transform2D(Vector2(1, 2), Vector2(3, 4), Vector2(5, 6)), 4, nullptr },

		{ V::VECTOR4, 0, {}, Vector4(), 0, nullptr },
		{ V::VECTOR4, 1, { Vector4(1, 2, 3, 4) }, Vector4(1, 2, 3, 4), 1, nullptr },
		{ V::VECTOR4, 2, { Vector4i(1, 2, 3, -4) }, Vector4(1, 2, 3, -4), 1, nullptr },
		{ V::VECTOR4, 3, { 1.0, 2.0, 3.0, 4.5 }, Vector4(1, 2, 3, 4.5), 3, nullptr },

		{ V::VECTOR4I, 0, {}, Vector4i(), 0, nullptr },
		{ V::VECTOR4I, 1, { Vector4i(1, 2, 3, 4) }, Vector4i(1, 2, 3, 4), 1, nullptr },
		{ V::VECTOR4I, 2, { Vector4(1.9, -1.9, 0.5, -0.5) }, Vector4i(1, -1, 0, 0), 1, nullptr },
		{ V::VECTOR4I, 3, { 1, 2, 3, 4 }, Vector4i(1, 2, 3, 4), 3, nullptr },

		{ V::PLANE, 0, {}, Plane(0, 0, 0, 0), 0, nullptr },
		{ V::PLANE, 1, { Plane(1, 2, 3, 4) }, Plane(1, 2, 3, 4), 1, nullptr },
		{ V::PLANE, 2, { Vector3(0, 2, 0) }, Plane(0, 2, 0, 0), 2, nullptr },
		{ V::PLANE, 3, { Vector3(0, 2, 0), 5.0 }, Plane(0, 2, 0, 5), 3, nullptr },
		{ V::PLANE, 4, { Vector3(0, 2, 0), Vector3(1, 3, 1) }, Plane(0, 2, 0, 6), 4, nullptr },
		{ V::PLANE, 5, { Vector3(0, 0, 2), Vector3(1, 0, 2), Vector3(0, 1, 2) }, Plane(0, 0, -1, -2), 5, nullptr },
		{ V::PLANE, 6, { 1.0, 2.0, 3.0, 4.0 }, Plane(1, 2, 3, 4), 6, nullptr },

		{ V::QUATERNION, 0, {}, Quaternion(0, 0, 0, 1), 0, nullptr },
		{ V::QUATERNION, 1, { Quaternion(0.5, 0.5, 0.5, 0.5) }, Quaternion(0.5, 0.5, 0.5, 0.5), 1, nullptr },
		{ V::QUATERNION, 2, { quarter_z }, Variant(), 1, expect_rotation_about_z_by_quarter_turn },
		{ V::QUATERNION, 3, { Vector3(0, 0, 1), Math::PI / 2 }, Variant(), 3, expect_rotation_about_z_by_quarter_turn },
		{ V::QUATERNION, 4, { Vector3(2, 0, 0), Vector3(0, 3, 0) }, Variant(), 4, expect_rotation_about_z_by_quarter_turn },
		{ V::QUATERNION, 5, { 1.0, 2.0, 3.0, 4.0 }, Quaternion(1, 2, 3, 4), 5, nullptr },

		{ V::AABB, 0, {}, ::AABB(), 0, nullptr },
		{ V::AABB, 1, { ::AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)) }, ::AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)), 1, nullptr },
		{ V::AABB, 2, { Vector3(1, 2, 3), Vector3(4, 5, 6) }, ::AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)), 2, nullptr },

		{ V::BASIS, 0, {}, Basis::from_columns(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)), 0, nullptr },
		{ V::BASIS, 1, { columns }, columns, 1, nullptr },
		{ V::BASIS, 2, { Quaternion(0, 0, h, h) }, Variant(), 1, expect_basis_quarter_turn_about_z },
		{ V::BASIS, 3, { Vector3(0, 0, 1), Math::PI / 2 }, Variant(), 3, expect_basis_quarter_turn_about_z },
		{ V::BASIS, 4, { Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9) }, columns, 4, nullptr },

		{ V::TRANSFORM3D, 0, {}, Transform3D(), 0, nullptr },
		{ V::TRANSFORM3D, 1, { xform }, xform, 1, nullptr },
		{ V::TRANSFORM3D, 2, { columns, Vector3(10, 11, 12) }, xform, 2, nullptr },
		{ V::TRANSFORM3D, 3, { Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9), Vector3(10, 11, 12) }, xform, 3, nullptr },
		{ V::TRANSFORM3D, 4, { proj }, xform, 1, nullptr },

		{ V::PROJECTION, 0, {}, Projection(Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, 1, 0), Vector4(0, 0, 0, 1)), 0, nullptr },
		{ V::PROJECTION, 1, { proj }, proj, 1, nullptr },
		{ V::PROJECTION, 2, { xform }, proj, 1, nullptr },
		{ V::PROJECTION, 3, { Vector4(1, 2, 3, 0), Vector4(4, 5, 6, 0), Vector4(7, 8, 9, 0), Vector4(10, 11, 12, 1) }, proj, 3, nullptr },

		{ V::COLOR, 0, {}, Color(0, 0, 0, 1), 0, nullptr },
		{ V::COLOR, 1, { Color(0.25, 0.5, 0.75, 0.5) }, Color(0.25, 0.5, 0.75, 0.5), 1, nullptr },
		{ V::COLOR, 2, { Color(0.25, 0.5, 0.75, 1), 0.5 }, Color(0.25, 0.5, 0.75, 0.5), 2, nullptr },
		{ V::COLOR, 3, { 0.25, 0.5, 0.75 }, Color(0.25, 0.5, 0.75, 1), 3, nullptr },
		{ V::COLOR, 4, { 0.25, 0.5, 0.75, 0.5 }, Color(0.25, 0.5, 0.75, 0.5), 4, nullptr },
		{ V::COLOR, 5, { "#ff0000" }, Color(1, 0, 0, 1), 1, nullptr },
		{ V::COLOR, 6, { "red", 0.5 }, Color(1, 0, 0, 0.5), 2, nullptr },

		{ V::STRING_NAME, 0, {}, StringName(), 0, nullptr },
		{ V::STRING_NAME, 1, { StringName("abc") }, StringName("abc"), 1, nullptr },
		{ V::STRING_NAME, 2, { "abc" }, StringName("abc"), 1, nullptr },

		{ V::NODE_PATH, 0, {}, NodePath(), 0, nullptr },
		{ V::NODE_PATH, 1, { NodePath("a/b") }, NodePath("a/b"), 1, nullptr },
		{ V::NODE_PATH, 2, { "a/b" }, NodePath("a/b"), 1, nullptr },

		{ V::RID, 0, {}, ::RID(), 0, nullptr },
		{ V::RID, 1, { ::RID::from_uint64(77) }, ::RID::from_uint64(77), 1, nullptr },

		{ V::OBJECT, 0, {}, Variant(static_cast<const Object *>(nullptr)), 0, nullptr },
		{ V::OBJECT, 1, { Variant(p_object) }, Variant(p_object), 1, nullptr },
		{ V::OBJECT, 2, { Variant() }, Variant(static_cast<const Object *>(nullptr)), 1, nullptr },

		{ V::CALLABLE, 0, {}, Callable(), 0, nullptr },
		{ V::CALLABLE, 1, { callable }, callable, 1, nullptr },
		{ V::CALLABLE, 2, { Variant(p_object), StringName("f") }, callable, 2, nullptr },

		{ V::SIGNAL, 0, {}, Signal(), 0, nullptr },
		{ V::SIGNAL, 1, { signal }, signal, 1, nullptr },
		{ V::SIGNAL, 2, { Variant(p_object), StringName("s") }, signal, 2, nullptr },

		{ V::DICTIONARY, 0, {}, Dictionary(), 0, nullptr },
		{ V::DICTIONARY, 1, { dict }, dict, 1, nullptr },
		{ V::DICTIONARY, 2, { typed_base, int(V::STRING), StringName(), Variant(), int(V::FLOAT), StringName(), Variant() }, Variant(), 2, [](const Variant &p_value) {
			 ASSERT_EQ(p_value.get_type(), V::DICTIONARY);
			 const Dictionary d = p_value;
			 // Both sides must be typed, and the types must not be swapped: the first type
			 // argument belongs to the keys and the second to the values.
			 EXPECT_TRUE(d.is_typed_key());
			 EXPECT_TRUE(d.is_typed_value());
			 EXPECT_EQ(d.get_typed_key_builtin(), uint32_t(V::STRING));
			 EXPECT_EQ(d.get_typed_value_builtin(), uint32_t(V::FLOAT));
			 ASSERT_EQ(d.size(), 1);
			 // The base held the int 3, so a float here proves that the element was converted on
			 // the way into the typed dictionary.
			 EXPECT_TRUE(same_value(d[String("k")], 3.0));
		 } },

		{ V::ARRAY, 0, {}, Array(), 0, nullptr },
		{ V::ARRAY, 1, { array }, array, 1, nullptr },
		{ V::ARRAY, 2, { array_of({ 1, 2.0 }), int(V::INT), StringName(), Variant() }, Variant(), 2, [](const Variant &p_value) {
			 ASSERT_EQ(p_value.get_type(), V::ARRAY);
			 const Array a = p_value;
			 EXPECT_TRUE(a.is_typed());
			 EXPECT_EQ(a.get_typed_builtin(), uint32_t(V::INT));
			 ASSERT_EQ(a.size(), 2);
			 // The input was 1 and 2.0. Both must be ints in the result, because same_value would
			 // tell a leftover 2.0 from 2.
			 EXPECT_TRUE(same_value(a[0], 1));
			 EXPECT_TRUE(same_value(a[1], 2));
		 } },
		{ V::ARRAY, 3, { packed<uint8_t>({ 1, 255 }) }, array_of({ 1, 255 }), 1, nullptr },
		{ V::ARRAY, 4, { packed<int32_t>({ -1, 2 }) }, array_of({ -1, 2 }), 1, nullptr },
		{ V::ARRAY, 5, { packed<int64_t>({ int64_t(1) << 40 }) }, array_of({ int64_t(1) << 40 }), 1, nullptr },
		{ V::ARRAY, 6, { packed<float>({ 0.5f }) }, array_of({ 0.5 }), 1, nullptr },
		{ V::ARRAY, 7, { packed<double>({ 0.25 }) }, array_of({ 0.25 }), 1, nullptr },
		{ V::ARRAY, 8, { packed<String>({ "a", "b" }) }, array_of({ "a", "b" }), 1, nullptr },
		{ V::ARRAY, 9, { packed<Vector2>({ Vector2(1, 2) }) }, array_of({ Vector2(1, 2) }), 1, nullptr },
		{ V::ARRAY, 10, { packed<Vector3>({ Vector3(1, 2, 3) }) }, array_of({ Vector3(1, 2, 3) }), 1, nullptr },
		{ V::ARRAY, 11, { packed<Color>({ Color(1, 0, 0) }) }, array_of({ Color(1, 0, 0) }), 1, nullptr },
		{ V::ARRAY, 12, { packed<Vector4>({ Vector4(1, 2, 3, 4) }) }, array_of({ Vector4(1, 2, 3, 4) }), 1, nullptr },

		{ V::PACKED_BYTE_ARRAY, 0, {}, PackedByteArray(), 0, nullptr },
		{ V::PACKED_BYTE_ARRAY, 1, { packed<uint8_t>({ 1, 2 }) }, packed<uint8_t>({ 1, 2 }), 1, nullptr },
		{ V::PACKED_BYTE_ARRAY, 2, { mixed }, packed<uint8_t>({ 44, 0, 7, 2 }), 1, nullptr },
		{ V::PACKED_INT32_ARRAY, 0, {}, PackedInt32Array(), 0, nullptr },
		{ V::PACKED_INT32_ARRAY, 1, { packed<int32_t>({ -5 }) }, packed<int32_t>({ -5 }), 1, nullptr },
		{ V::PACKED_INT32_ARRAY, 2, { mixed }, packed<int32_t>({ 300, 0, 7, 2 }), 1, nullptr },
		{ V::PACKED_INT64_ARRAY, 0, {}, PackedInt64Array(), 0, nullptr },
		{ V::PACKED_INT64_ARRAY, 1, { packed<int64_t>({ -5 }) }, packed<int64_t>({ -5 }), 1, nullptr },
		{ V::PACKED_INT64_ARRAY, 2, { mixed }, packed<int64_t>({ 300, 0, 7, 2 }), 1, nullptr },
		{ V::PACKED_FLOAT32_ARRAY, 0, {}, PackedFloat32Array(), 0, nullptr },
		{ V::PACKED_FLOAT32_ARRAY, 1, { packed<float>({ 0.5f }) }, packed<float>({ 0.5f }), 1, nullptr },
		{ V::PACKED_FLOAT32_ARRAY, 2, { mixed }, packed<float>({ 300, 0, 7, 2.5f }), 1, nullptr },
		{ V::PACKED_FLOAT64_ARRAY, 0, {}, PackedFloat64Array(), 0, nullptr },
		{ V::PACKED_FLOAT64_ARRAY, 1, { packed<double>({ 0.5 }) }, packed<double>({ 0.5 }), 1, nullptr },
		{ V::PACKED_FLOAT64_ARRAY, 2, { mixed }, packed<double>({ 300, 0, 7, 2.5 }), 1, nullptr },
		{ V::PACKED_STRING_ARRAY, 0, {}, PackedStringArray(), 0, nullptr },
		{ V::PACKED_STRING_ARRAY, 1, { packed<String>({ "x" }) }, packed<String>({ "x" }), 1, nullptr },
		{ V::PACKED_STRING_ARRAY, 2, { array_of({ 1, "b" }) }, packed<String>({ "1", "b" }), 1, nullptr },
		{ V::PACKED_VECTOR2_ARRAY, 0, {}, PackedVector2Array(), 0, nullptr },
		{ V::PACKED_VECTOR2_ARRAY, 1, { packed<Vector2>({ Vector2(1, 2) }) }, packed<Vector2>({ Vector2(1, 2) }), 1, nullptr },
		{ V::PACKED_VECTOR2_ARRAY, 2, { array_of({ Vector2i(1, 2), 5 }) }, packed<Vector2>({ Vector2(1, 2), Vector2() }), 1, nullptr },
		{ V::PACKED_VECTOR3_ARRAY, 0, {}, PackedVector3Array(), 0, nullptr },
		{ V::PACKED_VECTOR3_ARRAY, 1, { packed<Vector3>({ Vector3(1, 2, 3) }) }, packed<Vector3>({ Vector3(1, 2, 3) }), 1, nullptr },
		{ V::PACKED_VECTOR3_ARRAY, 2, { array_of({ Vector3(1, 2, 3) }) }, packed<Vector3>({ Vector3(1, 2, 3) }), 1, nullptr },
		{ V::PACKED_COLOR_ARRAY, 0, {}, PackedColorArray(), 0, nullptr },
		{ V::PACKED_COLOR_ARRAY, 1, { packed<Color>({ Color(1, 0, 0) }) }, packed<Color>({ Color(1, 0, 0) }), 1, nullptr },
		{ V::PACKED_COLOR_ARRAY, 2, { array_of({ Color(0, 1, 0) }) }, packed<Color>({ Color(0, 1, 0) }), 1, nullptr },
		{ V::PACKED_VECTOR4_ARRAY, 0, {}, PackedVector4Array(), 0, nullptr },
		{ V::PACKED_VECTOR4_ARRAY, 1, { packed<Vector4>({ Vector4(1, 2, 3, 4) }) }, packed<Vector4>({ Vector4(1, 2, 3, 4) }), 1, nullptr },
		{ V::PACKED_VECTOR4_ARRAY, 2, { array_of({ Vector4(1, 2, 3, 4) }) }, packed<Vector4>({ Vector4(1, 2, 3, 4) }), 1, nullptr },
	};
	return rows;
}

void check_value(const ValueRow &p_row, const Variant &p_value, const char *p_form) {
	SCOPED_TRACE(p_form);
	// A row with its own check leaves expected as an empty Variant, so the two ways of checking
	// must not be combined.
	if (p_row.check) {
		p_row.check(p_value);
	} else {
		EXPECT_TRUE(same_value(p_value, p_row.expected)) << "got " << std_string(Variant::get_type_name(p_value.get_type())) << " " << std_string(String(p_value)) << ", expected " << std_string(String(p_row.expected));
	}
}

TEST_F(VariantConstructTest, EveryConstructorBuildsItsValueInAllThreeForms) {
	Object *object = memnew(Object);
	{
		// The rows live in an inner block so that their references to the object are gone before
		// it is deleted at the end.
		const std::vector<ValueRow> rows = value_rows(object);
		// Counts the rows seen per type, to be compared with the registry after the loop.
		std::vector<int> covered(V::VARIANT_MAX, 0);
		for (const ValueRow &row : rows) {
			SCOPED_TRACE(std_string(Variant::get_type_name(row.type)) + " #" + std::to_string(row.index));
			// Constructors receive no argument count, so a row that is too short would make them
			// read past the pointer list.
			ASSERT_EQ(int(row.args.size()), Variant::get_constructor_argument_count(row.type, row.index));
			covered[row.type]++;
			std::vector<const Variant *> argptrs;
			for (const Variant &arg : row.args) {
				argptrs.push_back(&arg);
			}
			// Every argument holds exactly its declared type (any type for a Nil parameter).
			for (int j = 0; j < int(row.args.size()); j++) {
				const Variant::Type declared = Variant::get_constructor_argument_type(row.type, row.index, j);
				if (declared != V::NIL) {
					ASSERT_EQ(row.args[j].get_type(), declared) << "argument " << j;
				}
			}
			// Constructors without parameters get a null list, which also shows that they do not
			// read it.
			const Variant **args = argptrs.empty() ? nullptr : argptrs.data();

			// The verifying entry of this very record, into a target of another type.
			{
				// Starting from a String makes the constructor release an old payload and change
				// the type.
				Variant target = String("old");
				Callable::CallError error;
				// Calling the record directly bypasses selection, so a constructor is covered even
				// when an earlier one would be picked for these arguments.
				construct_data[row.type][row.index].construct(target, args, error);
				EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
				check_value(row, target, "construct");
			}
			// Variant::construct picks the first strict match.
			{
				Variant target = String("old");
				Callable::CallError error;
				// The constructor picked here may not be the row's own, yet the value must be the
				// same. An int from -2.9 goes through constructor 1 instead of 2, and both give
				// -2.
				Variant::construct(row.type, target, args, int(row.args.size()), error);
				EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
				check_value(row, target, "Variant::construct");
				// The first match must be the declared one: no earlier constructor accepts them.
				for (int i = 0; i < row.first_match; i++) {
					// Repeats the selection rule: the number of arguments has to match exactly,
					// and then each argument has to convert strictly to its declared type. For a
					// Vector2 from a Vector2i, constructor 0 fails on the count and constructor 1
					// accepts, so first_match is 1.
					bool accepts = Variant::get_constructor_argument_count(row.type, i) == int(row.args.size());
					for (int j = 0; accepts && j < int(row.args.size()); j++) {
						accepts = Variant::can_convert_strict(row.args[j].get_type(), Variant::get_constructor_argument_type(row.type, i, j));
					}
					EXPECT_FALSE(accepts) << "constructor " << i << " would be taken first";
				}
				// The other half of the claim: the declared first match really accepts these
				// arguments, so the rejections above are not all there is.
				bool accepted = true;
				for (int j = 0; j < int(row.args.size()); j++) {
					accepted = accepted && Variant::can_convert_strict(row.args[j].get_type(), Variant::get_constructor_argument_type(row.type, row.first_match, j));
				}
				EXPECT_TRUE(accepted);
			}
			// Validated, into a target of another type and into one that already holds the type.
			{
				Variant target = String("old");
				// This form has no error parameter, so the value in the target is the only
				// evidence of success.
				Variant::get_validated_constructor(row.type, row.index)(&target, args);
				check_value(row, target, "validated");
				// On the second call the target already holds the right type, which takes the path
				// where an existing payload is overwritten instead of created.
				Variant::get_validated_constructor(row.type, row.index)(&target, args);
				check_value(row, target, "validated again");
			}
			// Pointer form on raw values.
			if (row.type != V::NIL || row.index != 0) {
				// Sized once and not grown: the addresses of the elements are passed on, and a
				// copy of a built RawValue would copy its bytes and destroy the same value twice.
				std::vector<RawValue> raws(row.args.size());
				std::vector<const void *> rawptrs;
				for (int j = 0; j < int(row.args.size()); j++) {
					// Built by the declared parameter type and not by the argument's own, so that
					// a Nil parameter is stored as a whole Variant.
					raws[j].build_from(Variant::get_constructor_argument_type(row.type, row.index, j), row.args[j]);
					rawptrs.push_back(raws[j].ptr());
				}
				RawValue result;
				// The result storage holds no value yet; the pointer form has to construct one
				// there and must not assign to it.
				Variant::get_ptr_constructor(row.type, row.index)(result.ptr(), rawptrs.empty() ? nullptr : rawptrs.data());
				// From here on the RawValue owns the constructed result and destroys it at the end
				// of the block.
				result.mark_built(row.type);
				check_value(row, result.to_variant(), "pointer");
			}
		}
		for (int t = 0; t < V::VARIANT_MAX; t++) {
			// A constructor that is added to the registry without a row in value_rows makes the
			// counts differ.
			EXPECT_EQ(covered[t], Variant::get_constructor_count(Variant::Type(t))) << std_string(Variant::get_type_name(Variant::Type(t)));
		}
	}
	// Runs after the inner block has destroyed the rows that refer to the object.
	memdelete(object);
}

// ---- Matching.

struct MatchCase {
	Variant::Type type;
	std::vector<Variant> args;
	Callable::CallError::Error error;
	// Read together with expected only for an invalid argument; for other outcomes the test
	// demands 0 for both.
	int argument;
	// The type that the refused argument should have had.
	int expected;
	Variant result; // What the target holds afterwards (it starts as the String "before").
};

TEST_F(VariantConstructTest, StrictMatchingAndFamilyChecks) {
	// Each target starts with this String, so a refused call that leaves the target alone can be
	// recognised.
	const Variant before = String("before");
	// Two kinds of refusal appear. INVALID_METHOD means that no constructor matched;
	// INVALID_ARGUMENT means that one matched and then rejected a value itself. An Object from 5
	// is of the second kind: the constructor from Object does not match an int, the one from Nil
	// matches anything, and it then reports Nil as expected and leaves a null object. A Callable
	// from (Nil, 5) is of the first kind, because 5 does not convert strictly to a StringName.
	const std::vector<MatchCase> cases = {
		// No constructor takes three arguments; the count must match exactly.
		{ V::VECTOR2, { 1.0, 2.0, 3.0 }, Callable::CallError::CALL_ERROR_INVALID_METHOD, 0, 0, before },
		// Strict conversion from Nil reaches only Object.
		{ V::CALLABLE, { Variant() }, Callable::CallError::CALL_ERROR_INVALID_METHOD, 0, 0, before },
		{ V::CALLABLE, { 1, "f" }, Callable::CallError::CALL_ERROR_INVALID_METHOD, 0, 0, before },
		{ V::CALLABLE, { Variant(), 5 }, Callable::CallError::CALL_ERROR_INVALID_METHOD, 0, 0, before },
		{ V::STRING, { 5 }, Callable::CallError::CALL_ERROR_INVALID_METHOD, 0, 0, before },
		// Reaches the constructor from String through strict matching, which then refuses a path.
		{ V::INT, { NodePath("12") }, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 0, V::STRING, before },
		// A Nil parameter accepts everything while matching; the family refuses it afterwards.
		{ V::NIL, { 5 }, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 0, V::NIL, before },
		{ V::OBJECT, { 5 }, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 0, V::NIL, Variant(static_cast<const Object *>(nullptr)) },
		{ V::OBJECT, { Variant() }, Callable::CallError::CALL_OK, 0, 0, Variant(static_cast<const Object *>(nullptr)) },
		{ V::NIL, {}, Callable::CallError::CALL_OK, 0, 0, Variant() },
		// Typed array: the base may be any packed array while matching, and the type a float.
		{ V::ARRAY, { PackedInt32Array(), int(V::INT), StringName(), Variant() }, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 0, V::ARRAY, before },
		{ V::ARRAY, { Array(), 2.0, StringName(), Variant() }, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 1, V::INT, before },
		// The typed array takes a String class name; the typed dictionary refuses one.
		{ V::ARRAY, { Array(), int(V::NIL), String(), Variant() }, Callable::CallError::CALL_OK, 0, 0, Array() },
		{ V::DICTIONARY, { Dictionary(), int(V::NIL), String(), Variant(), int(V::NIL), StringName(), Variant() }, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 2, V::STRING_NAME, before },
		{ V::DICTIONARY, { Dictionary(), int(V::NIL), StringName(), Variant(), 1.0, StringName(), Variant() }, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 4, V::INT, before },
		{ V::DICTIONARY, { Dictionary(), int(V::NIL), StringName(), Variant(), int(V::NIL), String(), Variant() }, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 5, V::STRING_NAME, before },
		// Packed and integer conversions through the copy constructor.
		{ V::INT, { "12" }, Callable::CallError::CALL_OK, 0, 0, 12 },
		{ V::VECTOR2, { Vector2i(1, 2) }, Callable::CallError::CALL_OK, 0, 0, Vector2(1, 2) },
		{ V::COLOR, { "no such colour" }, Callable::CallError::CALL_OK, 0, 0, Color(0, 0, 0, 1) },
	};
	for (size_t i = 0; i < cases.size(); i++) {
		SCOPED_TRACE(i);
		const MatchCase &c = cases[i];
		std::vector<const Variant *> argptrs;
		for (const Variant &arg : c.args) {
			argptrs.push_back(&arg);
		}
		Variant target = before;
		// A fresh error for each case, so the zeros checked below cannot be left over from an
		// earlier one.
		Callable::CallError error;
		ErrorCapture capture; // The colour name is reported by Color::named, not by construct.
		Variant::construct(c.type, target, argptrs.empty() ? nullptr : argptrs.data(), int(c.args.size()), error);
		EXPECT_EQ(error.error, c.error);
		// Only an invalid argument fills in the index and the type. A failed selection and a
		// success both leave them at 0.
		if (c.error == Callable::CallError::CALL_ERROR_INVALID_ARGUMENT) {
			EXPECT_EQ(error.argument, c.argument);
			EXPECT_EQ(error.expected, c.expected);
		} else {
			EXPECT_EQ(error.argument, 0);
			EXPECT_EQ(error.expected, 0);
		}
		// Most refusals must leave the old String in place; the rows state where a null object is
		// written instead.
		EXPECT_TRUE(same_value(target, c.result)) << std_string(String(target));
	}
}

TEST_F(VariantConstructTest, InvalidColourNameIsReportedByTheColourLookup) {
	ErrorCapture capture;
	const Variant code = "no such colour";
	const Variant *args[] = { &code };
	Variant target;
	Callable::CallError error;
	// Constructor 5 is the one from a code String alone. It is called directly so that selection
	// plays no part.
	construct_data[V::COLOR][5].construct(target, args, error);
	// An unknown name is not a construction error: the caller gets opaque black and CALL_OK, and
	// the message is the only sign of the problem.
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_TRUE(same_value(target, Color(0, 0, 0, 1)));
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().message, "Invalid color name: no such colour.");
}

TEST_F(VariantConstructTest, CallableAndSignalFamiliesCheckTheirArguments) {
	struct Case {
		// Kept as an int because it indexes construct_data.
		int constructor_type;
		Variant object;
		Variant name;
		Callable::CallError::Error error;
		int argument;
		int expected;
	};
	// A Nil object is accepted and so is a String as the name, while an int is refused in either
	// place. The object is given as Nil in the rows that test the name, so the reported index can
	// only come from the second argument.
	const Case cases[] = {
		{ V::CALLABLE, 5, "f", Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 0, V::OBJECT },
		{ V::CALLABLE, Variant(), 5, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 1, V::STRING_NAME },
		{ V::CALLABLE, Variant(), "f", Callable::CallError::CALL_OK, 0, 0 },
		{ V::SIGNAL, 5, "s", Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 0, V::OBJECT },
		{ V::SIGNAL, Variant(), 5, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT, 1, V::STRING_NAME },
		{ V::SIGNAL, Variant(), "", Callable::CallError::CALL_OK, 0, 0 },
	};
	for (const Case &c : cases) {
		const Variant *args[] = { &c.object, &c.name };
		Variant target = 7;
		Callable::CallError error;
		// Constructor 2 is called directly in both types. Through Variant::construct, an int
		// object would already fail the selection and the family's own check would not run.
		construct_data[c.constructor_type][2].construct(target, args, error);
		EXPECT_EQ(error.error, c.error);
		EXPECT_EQ(error.argument, c.argument);
		EXPECT_EQ(error.expected, c.expected);
		if (c.error == Callable::CallError::CALL_OK) {
			if (c.constructor_type == V::CALLABLE) {
				ASSERT_EQ(target.get_type(), V::CALLABLE);
				const Callable callable = target;
				EXPECT_EQ(callable.get_method(), StringName("f"));
				// A Nil object gives a null id, but the method name is kept all the same.
				EXPECT_TRUE(callable.get_object_id().is_null());
			} else {
				ASSERT_EQ(target.get_type(), V::SIGNAL);
				const Signal signal = target;
				// The empty name passes for a Signal and gives an empty name back.
				EXPECT_EQ(signal.get_name(), StringName());
				EXPECT_TRUE(signal.get_object_id().is_null());
			}
		} else {
			// A refused argument leaves the target as it was, with its int 7.
			EXPECT_TRUE(same_value(target, 7));
		}
	}
}

TEST_F(VariantConstructTest, EmptyMethodNameGivesNullCallableWithMessage) {
	const Variant object;
	const Variant method = StringName();
	const Variant *args[] = { &object, &method };
	ErrorCapture capture;
	Variant target;
	Callable::CallError error;
	construct_data[V::CALLABLE][2].construct(target, args, error);
	// The construction counts as successful although the result is null, so callers that look only
	// at the error do not notice the empty name.
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	ASSERT_EQ(target.get_type(), V::CALLABLE);
	EXPECT_TRUE(Callable(target).is_null());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Method argument to Callable constructor must be a non-empty string.");
}

TEST_F(VariantConstructTest, ObjectCopyTakesAndDropsReferences) {
	// RefCounted objects make ownership visible, since each Variant that holds one adds to its
	// reference count.
	Ref<RefCounted> first(memnew(RefCounted));
	Ref<RefCounted> second(memnew(RefCounted));
	const Variant from_first(static_cast<const Object *>(first.ptr()));
	const Variant from_second(static_cast<const Object *>(second.ptr()));
	// One reference belongs to the Ref and one to the Variant made from it.
	EXPECT_EQ(first->get_reference_count(), 2);
	Variant target = String("x");
	const Variant *args[] = { &from_first };
	Callable::CallError error;
	Variant::construct(V::OBJECT, target, args, 1, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	// The target is the third holder of the first object.
	EXPECT_EQ(first->get_reference_count(), 3);
	const Variant *second_args[] = { &from_second };
	// Replacing the held object must take the new reference and drop the old one: the first goes
	// from 3 to 2 and the second from 2 to 3.
	Variant::get_validated_constructor(V::OBJECT, 1)(&target, second_args);
	EXPECT_EQ(first->get_reference_count(), 2);
	EXPECT_EQ(second->get_reference_count(), 3);
	EXPECT_EQ(target.operator Object *(), second.ptr());
	// A wrong argument type leaves Nil and drops the held reference.
	const Variant wrong = 5;
	const Variant *wrong_args[] = { &wrong };
	// Constructor 1 is called directly because Variant::construct would pass over it for an int
	// and use the one from Nil.
	construct_data[V::OBJECT][1].construct(target, wrong_args, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.expected, int(V::OBJECT));
	// Unlike the Callable and Signal families, which leave the target alone, this refusal clears
	// it, and that is what brings the count of the second object back to 2.
	EXPECT_EQ(target.get_type(), V::NIL);
	EXPECT_EQ(second->get_reference_count(), 2);
}

// ---- Validated and pointer forms.

TEST_F(VariantConstructTest, ValidatedFormsReusePayloadsAndNeverShareHolders) {
	// A pooled target of the same type keeps its block.
	Variant target = Transform2D(1, 2, 3, 4, 5, 6);
	// The address of the payload is remembered, so that the next step can tell reuse from a new
	// allocation.
	const Transform2D *block = VariantInternalAccess::get_transform2d(&target);
	Variant::get_validated_constructor(V::TRANSFORM2D, 0)(&target, nullptr);
	EXPECT_EQ(VariantInternalAccess::get_transform2d(&target), block);
	// Keeping the block must not keep the old numbers: the value has to be the default again.
	EXPECT_TRUE(same_value(target, Transform2D()));

	// Vector2 with no arguments into a Transform2D target gives the block back.
	Variant::get_validated_constructor(V::VECTOR2, 0)(&target, nullptr);
	EXPECT_TRUE(same_value(target, Vector2()));

	// A packed copy gets its own holder: writes through either side stay on that side.
	const Variant source = packed<uint8_t>({ 1, 2, 3 });
	// The target begins as a copy of the source, so the test also covers a target that may already
	// share the source's holder.
	Variant shared = source;
	const Variant *args[] = { &source };
	Variant::get_validated_constructor(V::PACKED_BYTE_ARRAY, 1)(&shared, args);
	EXPECT_NE(VariantInternalAccess::get_packed_ref(&shared), VariantInternalAccess::get_packed_ref(&source));
	// Writes through the copy only; the two checks that follow read both sides to see where the 9
	// arrived.
	VariantInternalAccess::get_packed<uint8_t>(&shared)->set(0, 9);
	EXPECT_EQ(VariantPayload<PackedByteArray>::get(&source)[0], 1);
	EXPECT_EQ(VariantPayload<PackedByteArray>::get(&shared)[0], 9);

	// Array and Dictionary copies share the container; the typed constructor makes a new one.
	const Variant array = array_of({ 1 });
	Variant copy;
	const Variant *array_args[] = { &array };
	Variant::get_validated_constructor(V::ARRAY, 1)(&copy, array_args);
	VariantPayload<Array>::ptrw(&copy)->push_back(2);
	// The push through the copy shows up in the original, which now has the elements 1 and 2.
	EXPECT_EQ(VariantPayload<Array>::get(&array).size(), 2);
	// Type Nil asks for an untyped array, so any difference from the plain copy comes from the
	// constructor and not from typing.
	const Variant type = int(V::NIL);
	const Variant class_name = StringName();
	const Variant script;
	const Variant *typed_args[] = { &array, &type, &class_name, &script };
	Variant typed;
	Variant::get_validated_constructor(V::ARRAY, 2)(&typed, typed_args);
	VariantPayload<Array>::ptrw(&typed)->push_back(3);
	// The new array copied the two elements and then got a third, so the original stays at 2 while
	// the typed one has 3.
	EXPECT_EQ(VariantPayload<Array>::get(&array).size(), 2);
	EXPECT_EQ(VariantPayload<Array>::get(&typed).size(), 3);

	const Variant dict = Dictionary();
	Variant dict_copy;
	const Variant *dict_args[] = { &dict };
	Variant::get_validated_constructor(V::DICTIONARY, 1)(&dict_copy, dict_args);
	(*VariantPayload<Dictionary>::ptrw(&dict_copy))[1] = 2;
	// Key 1 was written through the copy, so finding it in the original proves that both use one
	// container.
	EXPECT_TRUE(VariantPayload<Dictionary>::get(&dict).has(1));
	// The dictionary constructor takes a type, class name and script for the keys and again for
	// the values, and the same three Variants serve for both.
	const Variant *typed_dict_args[] = { &dict, &type, &class_name, &script, &type, &class_name, &script };
	Variant typed_dict;
	Variant::get_validated_constructor(V::DICTIONARY, 2)(&typed_dict, typed_dict_args);
	(*VariantPayload<Dictionary>::ptrw(&typed_dict))[5] = 6;
	EXPECT_FALSE(VariantPayload<Dictionary>::get(&dict).has(5));
	// Key 1 was already in the source when the typed dictionary was made, so its contents were
	// copied, while the later key 5 stays on one side.
	EXPECT_TRUE(VariantPayload<Dictionary>::get(&typed_dict).has(1));
}

TEST_F(VariantConstructTest, ValidatedNumbersTruncateAndWrap) {
	// The value is 2 to the power of 32 plus 5, so narrowing it to the 32-bit component keeps the
	// low bits and gives 5.
	const Variant big = int64_t(4294967301LL);
	const Variant small = 1;
	const Variant *args[] = { &big, &small };
	Variant target;
	Variant::get_validated_constructor(V::VECTOR2I, 3)(&target, args);
	EXPECT_TRUE(same_value(target, Vector2i(5, 1)));

	struct Case {
		Variant::Type type;
		int index;
		Variant arg;
		Variant expected;
	};
	// Floats are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. A NaN is true as a bool
	// because it is not equal to zero.
	const Case cases[] = {
		{ V::INT, 2, 2.9, 2 },
		{ V::INT, 2, -2.9, -2 },
		{ V::BOOL, 3, std::nan(""), true },
		{ V::BOOL, 3, 0.0, false },
		{ V::INT, 4, "12", 12 },
		{ V::FLOAT, 4, "2.5", 2.5 },
	};
	for (const Case &c : cases) {
		const Variant *one[] = { &c.arg };
		// The target is reused across the cases, so it also changes type between int, bool and
		// float on the way.
		Variant::get_validated_constructor(c.type, c.index)(&target, one);
		EXPECT_TRUE(same_value(target, c.expected)) << std_string(String(target));
	}
	// The same saturating truncation in every form for a value outside the 64-bit range.
	const Variant huge = 1e300;
	const Variant *huge_args[] = { &huge };
	Variant validated;
	Variant::get_validated_constructor(V::INT, 2)(&validated, huge_args);
	Variant verified;
	Callable::CallError error;
	construct_data[V::INT][2].construct(verified, huge_args, error);
	const double raw_huge = 1e300;
	const void *raw_args[] = { &raw_huge };
	// The pointer form writes a bare int64_t, with no Variant around it.
	int64_t raw_result = 0;
	Variant::get_ptr_constructor(V::INT, 2)(&raw_result, raw_args);
	EXPECT_TRUE(same_value(validated, verified));
	EXPECT_TRUE(same_value(validated, raw_result));
	// Agreement alone is not enough; the shared answer has to be the largest 64-bit integer.
	EXPECT_TRUE(same_value(validated, int64_t(INT64_MAX)));
}

// Pointer forms have no error parameter, so a refusal can only show as a captured message together
// with a null or empty result.
TEST_F(VariantConstructTest, PointerFormsOfTheSpecialFamilies) {
	// Nil: no raw value to build; reported, storage untouched.
	{
		ErrorCapture capture;
		uint8_t storage[sizeof(Variant)];
		// The pattern fills the storage so that any byte the constructor wrote would stand out.
		memset(storage, 0xAB, sizeof(storage));
		Variant::get_ptr_constructor(V::NIL, 0)(storage, nullptr);
		for (uint8_t byte : storage) {
			EXPECT_EQ(byte, 0xAB);
		}
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Cannot ptrcall nil constructor");
		EXPECT_EQ(capture.errors[0].error, "Method/function failed.");
		EXPECT_EQ(capture.errors[0].function, "VariantConstructNoArgsNil::ptr_construct");
	}
	// Object from Object with a null argument pointer.
	{
		// Starts as a non-null dummy, so the null that is expected must have been written by the
		// constructor. The dummy is not dereferenced.
		Object *out = reinterpret_cast<Object *>(uintptr_t(1));
		// The argument slot itself is null here, which has to be read as a null object and not
		// followed.
		const void *args[] = { nullptr };
		Variant::get_ptr_constructor(V::OBJECT, 1)(&out, args);
		EXPECT_EQ(out, nullptr);
	}
	// Callable from a null object: the constructor reports, a null callable results.
	{
		ErrorCapture capture;
		Object *null_object = nullptr;
		const StringName method("f");
		// This time the slot is valid and points at a null object pointer, the other way of
		// passing no object.
		const void *args[] = { &null_object, &method };
		// Raw aligned bytes, because the pointer form constructs the Callable in place and would
		// not destroy one that was already there.
		alignas(Callable) uint8_t storage[sizeof(Callable)];
		Variant::get_ptr_constructor(V::CALLABLE, 2)(storage, args);
		Callable *callable = reinterpret_cast<Callable *>(storage);
		EXPECT_TRUE(callable->is_null());
		// The value was built in raw storage, so its destructor has to be called by hand.
		callable->~Callable();
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Object argument to Callable constructor must be non-null.");
	}
	// Signal from a null object.
	{
		ErrorCapture capture;
		// The object slot is null itself, as in the Object case above; only the name is filled in
		// afterwards.
		const void *args[] = { nullptr, nullptr };
		const StringName name("s");
		args[1] = &name;
		alignas(Signal) uint8_t storage[sizeof(Signal)];
		Variant::get_ptr_constructor(V::SIGNAL, 2)(storage, args);
		Signal *signal = reinterpret_cast<Signal *>(storage);
		// The given name "s" is dropped together with the object, so the result is an entirely
		// empty Signal.
		EXPECT_EQ(signal->get_name(), StringName());
		EXPECT_TRUE(signal->get_object_id().is_null());
		signal->~Signal();
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Object argument to Signal constructor must be non-null.");
	}
}

// ---- Look-up errors.

TEST_F(VariantConstructTest, BadIndicesAreReportedWithNeutralResults) {
	ErrorCapture capture;
	// One value just past the last type, as the 39 types end at 38, and one below the first, so
	// both bounds are tested.
	const Variant::Type bad_types[] = { Variant::Type(39), Variant::Type(-1) };
	for (Variant::Type bad : bad_types) {
		// Cleared for each type so that the count and the positions checked below start from zero.
		capture.errors.clear();
		// Each look-up has its own neutral answer: -1 for counts, VARIANT_MAX for a type, an empty
		// name and a null function pointer.
		EXPECT_EQ(Variant::get_constructor_count(bad), -1);
		EXPECT_EQ(Variant::get_constructor_argument_count(bad, 0), -1);
		EXPECT_EQ(Variant::get_constructor_argument_type(bad, 0, 0), V::VARIANT_MAX);
		EXPECT_TRUE(Variant::get_constructor_argument_name(bad, 0, 0).is_empty());
		EXPECT_EQ(Variant::get_validated_constructor(bad, 0), nullptr);
		EXPECT_EQ(Variant::get_ptr_constructor(bad, 0), nullptr);
		List<MethodInfo> list;
		Variant::get_constructor_list(bad, &list);
		EXPECT_EQ(list.size(), 0);
		Variant target = 5;
		Callable::CallError error;
		// A marker: construct has to return before it touches the error, so the 3 must still be
		// there afterwards.
		error.argument = 3;
		Variant::construct(bad, target, nullptr, 0, error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		EXPECT_EQ(error.argument, 3);
		EXPECT_TRUE(same_value(target, 5));
		// Six look-ups, the constructor list and construct make eight calls, each reporting
		// exactly once. Their order fixes the positions 0, 6 and 7 used below.
		ASSERT_EQ(capture.errors.size(), 8u);
		const std::string index_text = "Index p_type = " + std::to_string(int(bad)) + " is out of bounds (Variant::VARIANT_MAX = 39).";
		for (const CapturedError &e : capture.errors) {
			EXPECT_EQ(e.error, index_text);
		}
		EXPECT_EQ(capture.errors[0].function, "Variant::get_constructor_count");
		EXPECT_EQ(capture.errors[6].function, "Variant::get_constructor_list");
		EXPECT_EQ(capture.errors[7].function, "Variant::construct");
	}

	capture.errors.clear();
	// Vector2 has constructors 0 to 3, so 4 is the first index past the end; RID has only 0 and 1,
	// so 2 is out of range there.
	EXPECT_EQ(Variant::get_validated_constructor(V::VECTOR2, 4), nullptr);
	EXPECT_EQ(Variant::get_ptr_constructor(V::VECTOR2, -1), nullptr);
	EXPECT_EQ(Variant::get_constructor_argument_count(V::RID, 2), -1);
	EXPECT_EQ(Variant::get_constructor_argument_type(V::RID, 2, 0), V::VARIANT_MAX);
	EXPECT_TRUE(Variant::get_constructor_argument_name(V::RID, 2, 0).is_empty());
	ASSERT_EQ(capture.errors.size(), 5u);
	// The text quotes the checked expression and its size, so changing that expression in the
	// look-up also means changing this string.
	EXPECT_EQ(capture.errors[0].error, "Index p_constructor = 4 is out of bounds ((int)construct_data[p_type].size() = 4).");
	EXPECT_EQ(capture.errors[0].function, "Variant::get_validated_constructor");
	EXPECT_EQ(capture.errors[1].error, "Index p_constructor = -1 is out of bounds ((int)construct_data[p_type].size() = 4).");

	// An argument index outside the constructor's parameters is refused the same way.
	capture.errors.clear();
	// Constructor 3 takes x and y, so the valid argument indices are 0 and 1; 2 lies past the end
	// and -1 before the start.
	EXPECT_EQ(Variant::get_constructor_argument_type(V::VECTOR2, 3, 2), V::VARIANT_MAX);
	EXPECT_TRUE(Variant::get_constructor_argument_name(V::VECTOR2, 3, -1).is_empty());
	EXPECT_EQ(capture.errors.size(), 2u);
}

// ---- Registration.

TEST_F(VariantConstructTest, MismatchedNamesAreRefused) {
	ErrorCapture capture;
	const int before = Variant::get_constructor_count(V::VECTOR2);
	// The constructor takes one Vector2i but the list of names is empty, and this mismatch of 0
	// against 1 has to stop the registration.
	add_constructor<VariantConstructFromArgs<Vector2, Vector2i>>(Vector<String>());
	// A refused registration must leave no partial record behind.
	EXPECT_EQ(Variant::get_constructor_count(V::VECTOR2), before);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "add_constructor");
	EXPECT_EQ(capture.errors[0].error, "Condition \"arg_names.size() != T::get_argument_count()\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Argument names size mismatch for 'Vector2'.");
	// Registering the table again appends nothing.
	Variant::register_constructors();
	// Checked against the count from the start of the test, so neither the refused registration
	// nor the repeated one may have added a record.
	EXPECT_EQ(Variant::get_constructor_count(V::VECTOR2), before);
}

// Runs in a child process: registers a constructor a second time and exits 0 when the list grew
// by one record that still has its names.
void register_twice_and_exit() {
	{
		Vector<String> names;
		names.push_back("x");
		names.push_back("y");
		// The same signature as constructor 3 is registered again. Duplicates are not filtered
		// out, so it becomes constructor 4 and the count rises from 4 to 5.
		add_constructor<VariantConstructFromArgs<Vector2, double, double>>(names);
	}
	// The caller's list is gone; the record keeps its own reference.
	const bool ok = Variant::get_constructor_count(V::VECTOR2) == 5 &&
			Variant::get_constructor_argument_name(V::VECTOR2, 4, 1) == "y" &&
			Variant::get_constructor_argument_count(V::VECTOR2, 4) == 2;
	// _Exit: the child skips exit-time teardown (and leak reports about the parent's live state).
	std::_Exit(ok ? 0 : 1);
}

TEST_F(VariantConstructTest, RegisteringTwiceAppendsASecondRecordAndKeepsTheNames) {
	// The added record exists only in the child process, so the parent's registry keeps its four
	// Vector2 constructors and the totals checked elsewhere stay true.
	EXPECT_EXIT(register_twice_and_exit(), testing::ExitedWithCode(0), "");
}

TEST_F(VariantConstructTest, ZeroBuildsDefaultsThroughTheRegistry) {
	Variant array = array_of({ 1 });
	// A second holder of the same container, there to show whether zero empties it or replaces it.
	const Variant shared = array;
	// zero has to give this Variant a new empty array. Clearing the old one in place would empty
	// it for the other holder too.
	array.zero();
	ASSERT_EQ(array.get_type(), V::ARRAY);
	EXPECT_EQ(VariantPayload<Array>::get(&array).size(), 0);
	EXPECT_EQ(VariantPayload<Array>::get(&shared).size(), 1);

	Variant text_value = String("abc");
	text_value.zero();
	// The type survives zero: a String becomes an empty String and not Nil.
	EXPECT_TRUE(same_value(text_value, String()));

	// The origin is not zero, so the default transform checked below can only come from the reset.
	Variant transform = Transform3D(Basis(), Vector3(1, 2, 3));
	transform.zero();
	EXPECT_TRUE(same_value(transform, Transform3D()));
}

} // namespace
