// Variant: the engine's dynamically typed value. A 32-bit type code and a 16-byte payload:
// small values live inline, the five large math types in pooled blocks, strings, names,
// containers and packed arrays as handles of shared, reference-counted bodies.
#pragma once

#include "core/errors/error_macros.h"
#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/color.h"
#include "core/math/face3.h"
#include "core/math/plane.h"
#include "core/math/projection.h"
#include "core/math/quaternion.h"
#include "core/math/rect2.h"
#include "core/math/rect2i.h"
#include "core/math/transform_2d.h"
#include "core/math/transform_3d.h"
#include "core/math/vector2.h"
#include "core/math/vector2i.h"
#include "core/math/vector3.h"
#include "core/math/vector3i.h"
#include "core/math/vector4.h"
#include "core/math/vector4i.h"
#include "core/object/object_id.h"
#include "core/variant/callable.h"
#include "core/string/node_path.h"
#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/list.h"
#include "core/templates/rid.h"
#include "core/templates/safe_refcount.h"
#include "core/templates/vector.h"

#include <atomic>
#include <cstdint>

class Object;
class RefCounted;
class Array;
class Dictionary;
class Callable;
class Signal;
class IPAddress;
struct PropertyInfo;
struct MethodInfo;

typedef Vector<uint8_t> PackedByteArray;
typedef Vector<int32_t> PackedInt32Array;
typedef Vector<int64_t> PackedInt64Array;
typedef Vector<float> PackedFloat32Array;
typedef Vector<double> PackedFloat64Array;
typedef Vector<real_t> PackedRealArray;
typedef Vector<String> PackedStringArray;
typedef Vector<Vector2> PackedVector2Array;
typedef Vector<Vector3> PackedVector3Array;
typedef Vector<Color> PackedColorArray;
typedef Vector<Vector4> PackedVector4Array;

class Variant {
public:
	// The numbering is fixed: every table indexed by type uses it, and scripts see it.
	enum Type : int32_t {
		NIL,

		// Atomic types.
		BOOL,
		INT,
		FLOAT,
		STRING,

		// Math types.
		VECTOR2,
		VECTOR2I,
		RECT2,
		RECT2I,
		VECTOR3,
		VECTOR3I,
		TRANSFORM2D,
		VECTOR4,
		VECTOR4I,
		PLANE,
		QUATERNION,
		AABB,
		BASIS,
		TRANSFORM3D,
		PROJECTION,

		// Miscellaneous types.
		COLOR,
		STRING_NAME,
		NODE_PATH,
		RID,
		OBJECT,
		CALLABLE,
		SIGNAL,
		DICTIONARY,
		ARRAY,

		// Packed arrays.
		PACKED_BYTE_ARRAY,
		PACKED_INT32_ARRAY,
		PACKED_INT64_ARRAY,
		PACKED_FLOAT32_ARRAY,
		PACKED_FLOAT64_ARRAY,
		PACKED_STRING_ARRAY,
		PACKED_VECTOR2_ARRAY,
		PACKED_VECTOR3_ARRAY,
		PACKED_COLOR_ARRAY,
		PACKED_VECTOR4_ARRAY,

		VARIANT_MAX
	};

	// The operators every dynamically typed value answers; the numbering is published to scripts.
	enum Operator : int32_t {
		OP_EQUAL,
		OP_NOT_EQUAL,
		OP_LESS,
		OP_LESS_EQUAL,
		OP_GREATER,
		OP_GREATER_EQUAL,
		OP_ADD,
		OP_SUBTRACT,
		OP_MULTIPLY,
		OP_DIVIDE,
		OP_NEGATE,
		OP_POSITIVE,
		OP_MODULE,
		OP_POWER,
		OP_SHIFT_LEFT,
		OP_SHIFT_RIGHT,
		OP_BIT_AND,
		OP_BIT_OR,
		OP_BIT_XOR,
		OP_BIT_NEGATE,
		OP_AND,
		OP_OR,
		OP_XOR,
		OP_NOT,
		OP_IN,
		OP_MAX
	};

	// The deepest nesting the binary encoding, JSON and its native form follow before they give up:
	// a value nested deeper (or one that contains itself) is refused instead of exhausting the stack.
	static constexpr int MAX_RECURSION_DEPTH = 1024;

	// Payload of an OBJECT value. The id is what makes the pointer safe: a non-reference-counted
	// object may be freed while a Variant still holds its pointer.
	struct ObjData {
		ObjectID id;
		Object *obj = nullptr;

		void ref(const ObjData &p_from);
		void ref_pointer(Object *p_object);
		void unref();
	};

	// Shared holder of a packed array; every Variant copy refers to the same holder.
	struct PackedArrayRefBase {
		AtomicRefCount refcount;

		virtual ~PackedArrayRefBase() {}
		// Takes a reference unless the count already reached zero (a dying holder is never revived).
		ZN_INLINE bool reference() { return refcount.ref(); }
		// Drops a reference; true when it was the last one and the holder must be destroyed.
		ZN_INLINE bool unreference() { return refcount.unref(); }
	};

	template <typename T>
	struct PackedArrayRef : public PackedArrayRefBase {
		Vector<T> array;

		static PackedArrayRef<T> *create();
		static PackedArrayRef<T> *create(const Vector<T> &p_from);
		// Makes *r_to refer to p_from's holder; keeps r_to's holder when p_from's cannot be taken.
		static void reassign(PackedArrayRefBase *&r_to, PackedArrayRefBase *p_from);
		static const Vector<T> &get_array(const PackedArrayRefBase *p_base) { return static_cast<const PackedArrayRef<T> *>(p_base)->array; }
		static Vector<T> *get_array_ptr(PackedArrayRefBase *p_base) { return &static_cast<PackedArrayRef<T> *>(p_base)->array; }
	};

	typedef void (*ValidatedOperatorEvaluator)(const Variant *p_left, const Variant *p_right, Variant *r_ret);
	typedef void (*PTROperatorEvaluator)(const void *p_left, const void *p_right, void *r_ret);

private:
	friend struct VariantInternalAccess;

	// Types whose payload owns something; indexed by type code. The inline release path is one
	// lookup, with no call for the plain types.
	static const bool release_needed[VARIANT_MAX];

	Type type = NIL;

	union {
		bool _bool;
		int64_t _int;
		double _float;
		::Transform2D *_transform2d;
		::AABB *_aabb;
		::Basis *_basis;
		::Transform3D *_transform3d;
		::Projection *_projection;
		PackedArrayRefBase *packed_array;
		void *_ptr;
		uint64_t _words[2];
		uint8_t _mem[16];
	} _data;

	void _clear_internal();
	// Copy assignment when either side owns its payload (reference counts, pooled blocks).
	void _assign(const Variant &p_variant);

	ZN_INLINE void _set_int(int64_t p_value) {
		type = INT;
		_data._int = p_value;
		_data._words[1] = 0;
	}
	ZN_INLINE void _set_float(double p_value) {
		type = FLOAT;
		_data._float = p_value;
		_data._words[1] = 0;
	}

	ZN_INLINE ObjData &_get_obj() { return *reinterpret_cast<ObjData *>(&_data._mem[0]); }
	ZN_INLINE const ObjData &_get_obj() const { return *reinterpret_cast<const ObjData *>(&_data._mem[0]); }

	// Sets the type and zeroes both payload words; every constructor starts here.
	ZN_INLINE void _init(Type p_type) {
		type = p_type;
		_data._words[0] = 0;
		_data._words[1] = 0;
	}

public:
	// ---- Value, storage and lifecycle (variant.cpp)
	ZN_INLINE Type get_type() const { return type; }

	Variant() { _init(NIL); }
	// Copies and moves of values that own nothing are two word copies, inline; the rest go
	// through copy_from.
	ZN_INLINE Variant(const Variant &p_variant) {
		if (!release_needed[p_variant.type]) {
			type = p_variant.type;
			_data._words[0] = p_variant._data._words[0];
			_data._words[1] = p_variant._data._words[1];
		} else {
			_init(NIL);
			copy_from(p_variant);
		}
	}
	ZN_INLINE Variant(Variant &&p_variant) {
		type = p_variant.type;
		_data._words[0] = p_variant._data._words[0];
		_data._words[1] = p_variant._data._words[1];
		p_variant.type = NIL;
	}
	ZN_INLINE ~Variant() {
		if (release_needed[type]) {
			_clear_internal();
		}
	}

	ZN_INLINE Variant(bool p_bool) {
		_init(BOOL);
		_data._bool = p_bool;
	}
	ZN_INLINE Variant(signed char p_char) { _set_int(p_char); }
	ZN_INLINE Variant(unsigned char p_char) { _set_int(p_char); }
	ZN_INLINE Variant(short p_short) { _set_int(p_short); }
	ZN_INLINE Variant(unsigned short p_short) { _set_int(p_short); }
	ZN_INLINE Variant(int p_int) { _set_int(p_int); }
	ZN_INLINE Variant(unsigned int p_int) { _set_int(p_int); }
	ZN_INLINE Variant(long p_long) { _set_int(static_cast<int64_t>(p_long)); }
	ZN_INLINE Variant(unsigned long p_long) { _set_int(static_cast<int64_t>(p_long)); }
	ZN_INLINE Variant(long long p_long) { _set_int(static_cast<int64_t>(p_long)); }
	ZN_INLINE Variant(unsigned long long p_long) { _set_int(static_cast<int64_t>(p_long)); }
	ZN_INLINE Variant(ObjectID p_id) { _set_int(int64_t(p_id)); }
	ZN_INLINE Variant(float p_float) { _set_float(double(p_float)); }
	ZN_INLINE Variant(double p_double) { _set_float(p_double); }
	Variant(const String &p_string);
	Variant(const char *p_latin1);
	Variant(const char32_t *p_utf32);
	Variant(const StringName &p_name);
	Variant(const NodePath &p_path);
	Variant(const IPAddress &p_address);
	Variant(const ::RID &p_rid);
	Variant(const Vector2 &p_vector2);
	Variant(const Vector2i &p_vector2i);
	Variant(const Rect2 &p_rect2);
	Variant(const Rect2i &p_rect2i);
	Variant(const Vector3 &p_vector3);
	Variant(const Vector3i &p_vector3i);
	Variant(const Vector4 &p_vector4);
	Variant(const Vector4i &p_vector4i);
	Variant(const Plane &p_plane);
	Variant(const Quaternion &p_quaternion);
	Variant(const Color &p_color);
	Variant(const ::Transform2D &p_transform);
	Variant(const ::AABB &p_aabb);
	Variant(const ::Basis &p_basis);
	Variant(const ::Transform3D &p_transform);
	Variant(const ::Projection &p_projection);
	Variant(const Object *p_object);
	Variant(const Callable &p_callable);
	Variant(const Signal &p_signal);
	Variant(const Dictionary &p_dictionary);
	Variant(const Array &p_array);
	Variant(const Vector<Variant> &p_array);
	Variant(const Vector<Plane> &p_planes);
	Variant(const Vector<StringName> &p_names);
	Variant(const Vector<Face3> &p_faces);
	Variant(const PackedByteArray &p_array);
	Variant(const PackedInt32Array &p_array);
	Variant(const PackedInt64Array &p_array);
	Variant(const PackedFloat32Array &p_array);
	Variant(const PackedFloat64Array &p_array);
	Variant(const PackedStringArray &p_array);
	Variant(const PackedVector2Array &p_array);
	Variant(const PackedVector3Array &p_array);
	Variant(const PackedColorArray &p_array);
	Variant(const PackedVector4Array &p_array);

	// Values that own nothing on either side are copied as two words, inline.
	ZN_INLINE void operator=(const Variant &p_variant) {
		if (!release_needed[type] && !release_needed[p_variant.type]) {
			type = p_variant.type;
			_data._words[0] = p_variant._data._words[0];
			_data._words[1] = p_variant._data._words[1];
		} else {
			_assign(p_variant);
		}
	}
	ZN_INLINE void operator=(Variant &&p_variant) {
		if (this == &p_variant) {
			return;
		}
		if (release_needed[type]) {
			_clear_internal();
		}
		type = p_variant.type;
		_data._words[0] = p_variant._data._words[0];
		_data._words[1] = p_variant._data._words[1];
		p_variant.type = NIL;
	}

	// Makes this value a copy of p_variant whatever the two types are.
	void copy_from(const Variant &p_variant);

	ZN_INLINE void clear() {
		if (release_needed[type]) {
			_clear_internal();
		}
		type = NIL;
	}
	// Resets the value to its own type's zero or default, keeping the type.
	void zero();

	Object *get_validated_object() const;
	Object *get_validated_object_with_check(bool &r_previously_freed) const;
	bool is_null() const;
	bool is_ref_counted() const;
	static bool is_type_shared(Type p_type);
	bool is_shared() const;

	static void register_builtin_tables();
	static void unregister_builtin_tables();

	// ---- Conversions (variant_convert.cpp)
	operator bool() const;
	operator signed char() const;
	operator unsigned char() const;
	operator short() const;
	operator unsigned short() const;
	operator int() const;
	operator unsigned int() const;
	operator long() const;
	operator unsigned long() const;
	operator long long() const;
	operator unsigned long long() const;
	operator ObjectID() const;
	operator float() const;
	operator double() const;
	operator String() const;
	operator StringName() const;
	operator NodePath() const;
	operator IPAddress() const;
	operator ::RID() const;
	operator Vector2() const;
	operator Vector2i() const;
	operator Rect2() const;
	operator Rect2i() const;
	operator Vector3() const;
	operator Vector3i() const;
	operator Vector4() const;
	operator Vector4i() const;
	operator Plane() const;
	operator Quaternion() const;
	operator ::AABB() const;
	operator ::Basis() const;
	operator ::Transform2D() const;
	operator ::Transform3D() const;
	operator ::Projection() const;
	operator Color() const;
	operator Object *() const;
	operator Callable() const;
	operator Signal() const;
	operator Dictionary() const;
	operator Array() const;
	operator PackedByteArray() const;
	operator PackedInt32Array() const;
	operator PackedInt64Array() const;
	operator PackedFloat32Array() const;
	operator PackedFloat64Array() const;
	operator PackedStringArray() const;
	operator PackedVector2Array() const;
	operator PackedVector3Array() const;
	operator PackedColorArray() const;
	operator PackedVector4Array() const;
	operator Vector<Variant>() const;
	operator Vector<Plane>() const;
	operator Vector<::RID>() const;

	static bool can_convert(Type p_from, Type p_type_to);
	static bool can_convert_strict(Type p_from, Type p_type_to);
	bool is_zero() const;
	ZN_INLINE bool booleanize() const { return !is_zero(); }

	// ---- Operators and their dispatch tables (variant_op.cpp)
	// The tables are filled once at start-up; cells that are not registered give NIL/null.
	static void register_operator_tables();
	static String get_operator_name(Operator p_op);
	static void evaluate(const Operator &p_op, const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid);
	static ZN_INLINE Variant evaluate(const Operator &p_op, const Variant &p_a, const Variant &p_b) {
		bool valid = true;
		Variant res;
		evaluate(p_op, p_a, p_b, res, valid);
		return res;
	}
	static Type get_operator_return_type(Operator p_operator, Type p_type_a, Type p_type_b);
	static ValidatedOperatorEvaluator get_validated_operator_evaluator(Operator p_operator, Type p_type_a, Type p_type_b);
	static PTROperatorEvaluator get_ptr_operator_evaluator(Operator p_operator, Type p_type_a, Type p_type_b);

	bool operator==(const Variant &p_variant) const;
	bool operator!=(const Variant &p_variant) const;
	bool operator<(const Variant &p_variant) const;

	// ---- Constructor registry (variant_construct.cpp)
	// Fast construction forms: the validated one takes argument Variants that hold exactly the
	// declared parameter types; the pointer one works on raw values (bool a byte, int 64-bit,
	// float a double, Object a bare pointer, Nil parameters a Variant) into uninitialised storage.
	typedef void (*ValidatedConstructor)(Variant *r_base, const Variant **p_args);
	typedef void (*PTRConstructor)(void *r_base, const void **p_args);

	// Builds a p_type value into r_base with the first registered constructor that takes p_argcount
	// arguments whose types convert strictly to its parameter types; none gives
	// CALL_ERROR_INVALID_METHOD with r_base unchanged. r_error is expected fresh (CALL_OK).
	static void construct(Type p_type, Variant &r_base, const Variant **p_args, int p_argcount, Callable::CallError &r_error);
	static int get_constructor_count(Type p_type);
	static ValidatedConstructor get_validated_constructor(Type p_type, int p_constructor);
	static PTRConstructor get_ptr_constructor(Type p_type, int p_constructor);
	static int get_constructor_argument_count(Type p_type, int p_constructor);
	static Type get_constructor_argument_type(Type p_type, int p_constructor, int p_argument);
	static String get_constructor_argument_name(Type p_type, int p_constructor, int p_argument);
	// Appends one description per constructor, each named after the type and returning it.
	static void get_constructor_list(Type p_type, List<MethodInfo> *r_list);
	// Fills the registry once at start-up (register_builtin_tables); a second call does nothing.
	static void register_constructors();

	// ---- Pointer destructors (variant_destruct.cpp)
	// Destroys a raw value of one type in place (storage the caller owns, built by the pointer
	// constructors). Types whose raw values own nothing have none.
	typedef void (*PTRDestructor)(void *p_base);
	static void register_destructors();
	// Null for a type without a pointer destructor; null and an index error for a code out of range.
	static PTRDestructor get_ptr_destructor(Type p_type);

	// ---- Text form and type names (variant_text.cpp)
	static String get_type_name(Type p_type);
	static Type get_type_by_name(const String &p_type_name);
	String stringify(int p_recursion_count = 0) const;
	// Defined with the text serialiser (VariantWriter) and the JSON writer, which own the syntax.
	String to_serialised_text() const;
	String to_json_text() const;

	// ---- Hashing and identity (variant_hash.cpp)
	uint32_t hash() const;
	uint32_t recursive_hash(int p_recursion_count) const;
	bool hash_compare(const Variant &p_variant, int p_recursion_count = 0, bool p_semantic_comparison = true) const;
	bool is_identical(const Variant &p_variant) const;

	// ---- Call error texts (variant_call_error.cpp)
	// One line telling what went wrong in a failed dynamic call: "'" + [class[(script file)]::]
	// method + "': " + the error's text, or "Call OK". p_argptrs may be null.
	static String get_call_error_text(Object *p_base, const StringName &p_method, const Variant **p_argptrs, int p_argcount, const Callable::CallError &p_error);
	static String get_call_error_text(const StringName &p_method, const Variant **p_argptrs, int p_argcount, const Callable::CallError &p_error);
	// The same for a call made through p_callable: the callable's unbinding and bound arguments
	// are applied to the caller's arguments first, as the call itself did.
	static String get_callable_error_text(const Callable &p_callable, const Variant **p_argptrs, int p_argcount, const Callable::CallError &p_error);

	// ---- Global utility functions (variant_utility.cpp)
	// Free functions scripts call by name (sin, lerp, print, typeof...), each in three forms: the
	// call form with a call error, the validated form on Variants of the declared types, and the
	// pointer form on raw values.
	typedef void (*UtilityCallFunction)(Variant *r_ret, const Variant **p_args, int p_argcount, Callable::CallError &r_error);
	typedef void (*UtilityValidatedCallFunction)(Variant *r_ret, const Variant **p_args, int p_argcount);
	typedef void (*UtilityPtrCallFunction)(void *r_ret, const void **p_args, int p_argcount);
	typedef Type (*UtilityArgumentTypeFunction)(int p_arg);

	enum UtilityFunctionCategory : int32_t {
		UTILITY_CATEGORY_MATH,
		UTILITY_CATEGORY_RANDOM,
		UTILITY_CATEGORY_GENERAL,
	};

	static void call_utility_function(const StringName &p_name, Variant *r_ret, const Variant **p_args, int p_argcount, Callable::CallError &r_error);
	static UtilityValidatedCallFunction get_validated_utility_function(const StringName &p_name);
	static UtilityPtrCallFunction get_ptr_utility_function(const StringName &p_name);
	static bool has_utility_function(const StringName &p_name);
	static int get_utility_function_argument_count(const StringName &p_name);
	static Type get_utility_function_argument_type(const StringName &p_name, int p_arg);
	static Type get_utility_function_return_type(const StringName &p_name);
	static bool has_utility_function_return_value(const StringName &p_name);
	static bool is_utility_function_vararg(const StringName &p_name);
	static UtilityFunctionCategory get_utility_function_category(const StringName &p_name);
	static MethodInfo get_utility_function_info(const StringName &p_name);
	static uint32_t get_utility_function_hash(const StringName &p_name);
	// The registered names in registration order.
	static void get_utility_function_list(List<StringName> *r_functions);
	static int get_utility_function_count();
	static void register_utility_functions();
	static void unregister_utility_functions();

	// ---- Deep duplication (array_algorithms.cpp)
	// A copy of the value whose containers share nothing with this one's: arrays and dictionaries
	// by their own duplication (nested ones too when p_deep), packed arrays in a new holder. Objects
	// stay the same object (resources have no duplication of their own yet). p_deep_subresources_mode
	// is a resource deep-duplication mode (0 none, 1 internal, 2 all).
	Variant duplicate(bool p_deep = false) const;
	Variant recursive_duplicate(bool p_deep, int p_deep_subresources_mode, int p_recursion_count) const;

	// ---- Built-in methods by name (variant_call.cpp)
	// The validated form takes arguments that already hold the declared types, all of them; the
	// pointer form raw values (see method_ptrcall.h). Neither checks anything.
	typedef void (*ValidatedBuiltInMethod)(Variant *p_base, const Variant **p_args, int p_argcount, Variant *r_ret);
	typedef void (*PTRBuiltInMethod)(void *p_base, const void **p_args, void *r_ret, int p_argcount);

	// An Object value calls the object's method; any other type the registered built-in method.
	void callp(const StringName &p_method, const Variant **p_args, int p_argcount, Variant &r_ret, Callable::CallError &r_error);
	// As callp, refusing (CALL_ERROR_METHOD_NOT_CONST) a built-in method that changes its base.
	void call_const(const StringName &p_method, const Variant **p_args, int p_argcount, Variant &r_ret, Callable::CallError &r_error);
	static void call_static(Type p_type, const StringName &p_method, const Variant **p_args, int p_argcount, Variant &r_ret, Callable::CallError &r_error);
	template <typename... VarArgs>
	Variant call(const StringName &p_method, VarArgs... p_args) {
		const Variant args[sizeof...(p_args) + 1] = { p_args..., Variant() }; // +1 keeps the array non-empty.
		const Variant *argptrs[sizeof...(p_args) + 1];
		for (uint32_t i = 0; i < sizeof...(p_args); i++) {
			argptrs[i] = &args[i];
		}
		Callable::CallError error;
		Variant ret;
		callp(p_method, argptrs, int(sizeof...(p_args)), ret, error);
		return ret;
	}
	bool has_method(const StringName &p_method) const;
	void get_method_list(List<MethodInfo> *p_list) const;

	static bool has_builtin_method(Type p_type, const StringName &p_method);
	static ValidatedBuiltInMethod get_validated_builtin_method(Type p_type, const StringName &p_method);
	static PTRBuiltInMethod get_ptr_builtin_method(Type p_type, const StringName &p_method);
	// The pointer call whose signature hash is p_hash: the current one, else an older signature.
	static PTRBuiltInMethod get_ptr_builtin_method_with_compatibility(Type p_type, const StringName &p_method, uint32_t p_hash);
	static MethodInfo get_builtin_method_info(Type p_type, const StringName &p_method);
	static int get_builtin_method_argument_count(Type p_type, const StringName &p_method);
	static Type get_builtin_method_argument_type(Type p_type, const StringName &p_method, int p_argument);
	static String get_builtin_method_argument_name(Type p_type, const StringName &p_method, int p_argument);
	static Vector<Variant> get_builtin_method_default_arguments(Type p_type, const StringName &p_method);
	static bool has_builtin_method_return_value(Type p_type, const StringName &p_method);
	static Type get_builtin_method_return_type(Type p_type, const StringName &p_method);
	static bool is_builtin_method_const(Type p_type, const StringName &p_method);
	static bool is_builtin_method_static(Type p_type, const StringName &p_method);
	static bool is_builtin_method_vararg(Type p_type, const StringName &p_method);
	static uint32_t get_builtin_method_hash(Type p_type, const StringName &p_method);
	static Vector<uint32_t> get_builtin_method_compatibility_hashes(Type p_type, const StringName &p_method);
	static int get_builtin_method_count(Type p_type);
	// Names in registration order.
	static void get_builtin_method_list(Type p_type, List<StringName> *p_list);

	// ---- Constants and enumerations of the built-in types (variant_call_constants.cpp)
	static void get_constants_for_type(Type p_type, List<StringName> *p_constants);
	static int get_constants_count_for_type(Type p_type);
	static bool has_constant(Type p_type, const StringName &p_value);
	static Variant get_constant_value(Type p_type, const StringName &p_value, bool *r_valid = nullptr);
	static void get_enums_for_type(Type p_type, List<StringName> *p_enums);
	static void get_enumerations_for_enum(Type p_type, const StringName &p_enum_name, List<StringName> *p_enumerations);
	static int get_enum_value(Type p_type, const StringName &p_enum_name, const StringName &p_enumeration, bool *r_valid = nullptr);
	static bool has_enum(Type p_type, const StringName &p_enum_name);
	static StringName get_enum_for_enumeration(Type p_type, const StringName &p_enumeration);

	// ---- Named members (variant_setget.cpp)
	typedef void (*ValidatedSetter)(Variant *p_base, const Variant *p_value);
	typedef void (*ValidatedGetter)(const Variant *p_base, Variant *r_value);
	typedef void (*PTRSetter)(void *p_base, const void *p_value);
	typedef void (*PTRGetter)(const void *p_base, void *r_value);

	static bool has_member(Type p_type, const StringName &p_member);
	static Type get_member_type(Type p_type, const StringName &p_member);
	static void get_member_list(Type p_type, List<StringName> *r_members);
	static int get_member_count(Type p_type);
	static ValidatedSetter get_member_validated_setter(Type p_type, const StringName &p_member);
	static ValidatedGetter get_member_validated_getter(Type p_type, const StringName &p_member);
	static PTRSetter get_member_ptr_setter(Type p_type, const StringName &p_member);
	static PTRGetter get_member_ptr_getter(Type p_type, const StringName &p_member);
	void set_named(const StringName &p_member, const Variant &p_value, bool &r_valid);
	Variant get_named(const StringName &p_member, bool &r_valid) const;

	// ---- Indexed access (variant_setget_indexed.cpp)
	typedef void (*ValidatedIndexedSetter)(Variant *p_base, int64_t p_index, const Variant *p_value, bool *r_oob);
	typedef void (*ValidatedIndexedGetter)(const Variant *p_base, int64_t p_index, Variant *r_value, bool *r_oob);
	typedef void (*PTRIndexedSetter)(void *p_base, int64_t p_index, const void *p_member);
	typedef void (*PTRIndexedGetter)(const void *p_base, int64_t p_index, void *r_member);

	static Type get_indexed_element_type(Type p_type);
	static uint32_t get_indexed_element_usage(Type p_type);
	static ValidatedIndexedSetter get_member_validated_indexed_setter(Type p_type);
	static ValidatedIndexedGetter get_member_validated_indexed_getter(Type p_type);
	static PTRIndexedSetter get_member_ptr_indexed_setter(Type p_type);
	static PTRIndexedGetter get_member_ptr_indexed_getter(Type p_type);
	void set_indexed(int64_t p_index, const Variant &p_value, bool &r_valid, bool &r_oob);
	Variant get_indexed(int64_t p_index, bool &r_valid, bool &r_oob) const;
	// Element count of an indexable value; 0 for any other.
	uint64_t get_indexed_size() const;

	// ---- Keyed access of dictionaries and objects, generic reads and writes (variant_setget.cpp)
	typedef void (*ValidatedKeyedSetter)(Variant *p_base, const Variant *p_key, const Variant *p_value, bool *r_valid);
	typedef void (*ValidatedKeyedGetter)(const Variant *p_base, const Variant *p_key, Variant *r_value, bool *r_valid);
	typedef bool (*ValidatedKeyedChecker)(const Variant *p_base, const Variant *p_key, bool *r_valid);
	typedef void (*PTRKeyedSetter)(void *p_base, const void *p_key, const void *p_value);
	typedef void (*PTRKeyedGetter)(const void *p_base, const void *p_key, void *r_value);
	typedef uint32_t (*PTRKeyedChecker)(const void *p_base, const void *p_key);

	static ValidatedKeyedSetter get_member_validated_keyed_setter(Type p_type);
	static ValidatedKeyedGetter get_member_validated_keyed_getter(Type p_type);
	static ValidatedKeyedChecker get_member_validated_keyed_checker(Type p_type);
	static PTRKeyedSetter get_member_ptr_keyed_setter(Type p_type);
	static PTRKeyedGetter get_member_ptr_keyed_getter(Type p_type);
	static PTRKeyedChecker get_member_ptr_keyed_checker(Type p_type);
	void set_keyed(const Variant &p_key, const Variant &p_value, bool &r_valid);
	Variant get_keyed(const Variant &p_key, bool &r_valid) const;
	bool has_key(const Variant &p_key, bool &r_valid) const;

	enum VariantSetError {
		SET_ERROR_NONE,
		SET_ERROR_NAMED,
		SET_ERROR_INDEXED,
		SET_ERROR_KEYED,
	};
	enum VariantGetError {
		GET_ERROR_NONE,
		GET_ERROR_NAMED,
		GET_ERROR_INDEXED,
		GET_ERROR_KEYED,
	};
	// By the kind of value and key: keyed for dictionaries and objects, else named for a text key,
	// indexed for a number. Every failure that has a kind sets the error code.
	void set(const Variant &p_key, const Variant &p_value, bool *r_valid = nullptr, VariantSetError *r_err = nullptr);
	Variant get(const Variant &p_key, bool *r_valid = nullptr, VariantGetError *r_err = nullptr) const;
	void get_property_list(List<PropertyInfo> *p_list) const;

	// ---- Iteration (variant_setget_iter.cpp). The iterator holds the whole loop state.
	bool iter_init(Variant &r_iter, bool &r_valid) const;
	bool iter_next(Variant &r_iter, bool &r_valid) const;
	Variant iter_get(const Variant &r_iter, bool &r_valid) const;

	// Fills and empties the member, indexed and keyed accessor tables.
	static void register_variant_accessors();
	static void unregister_variant_accessors();
};

// ---- Helpers for hash containers and ordered output (variant_hash.cpp)
struct StringLikeVariantComparator {
	static bool compare(const Variant &p_lhs, const Variant &p_rhs);
};

struct StringLikeVariantLess {
	static bool compare(const Variant &p_lhs, const Variant &p_rhs);
};

struct VariantHasher {
	static ZN_INLINE uint32_t hash(const Variant &p_variant) { return p_variant.hash(); }
};

struct VariantComparator {
	static ZN_INLINE bool compare(const Variant &p_lhs, const Variant &p_rhs) { return p_lhs.hash_compare(p_rhs); }
};

// Variant keys of hash containers: the Variant hash, and key equality by hash_compare (NaN is
// the same key as NaN, a String never the same key as a StringName).
template <>
struct HashMapHasherFor<Variant> {
	static ZN_INLINE uint32_t hash(const Variant &p_variant) { return p_variant.hash(); }
};

template <>
struct HashMapComparatorDefault<Variant> {
	static ZN_INLINE bool compare(const Variant &p_lhs, const Variant &p_rhs) { return p_lhs.hash_compare(p_rhs); }
};

// Container element form of the text (strings, names and paths quoted).
String stringify_element(const Variant &p_variant, int p_recursion_count);

// ---- Formatting (variant_format.cpp)

// Builds a message: each argument becomes a Variant of its own type and String::sprintf fills
// them in. A bad format is reported here and gives an empty String.
template <typename... VarArgs>
String vformat(const String &p_text, const VarArgs... p_args) {
	bool error = false;
	String text;
	if constexpr (sizeof...(p_args) == 0) {
		text = p_text.sprintf(nullptr, 0, &error);
	} else {
		const Variant args[sizeof...(p_args)] = { Variant(p_args)... };
		text = p_text.sprintf(args, int(sizeof...(p_args)), &error);
	}
	CHECK_FAIL_V_MSG(error, String(), "Formatting error in string \"" + p_text + "\": " + text + ".");
	return text;
}
