// PropertyInfo and MethodInfo: the plain descriptions of a property, argument or return value and
// of a method or signal, as the object model hands them to scripts, extensions and the class
// database; plus the hint, usage and method-flag numbers they carry (published to scripts).
#pragma once

#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"

struct QZExtensionPropertyInfo;

class Array;
class Dictionary;

// How `PropertyInfo::hint_string` is to be read. The numbering is published to scripts.
enum PropertyHint : int32_t {
	PROPERTY_HINT_NONE = 0,
	PROPERTY_HINT_RANGE = 1,
	PROPERTY_HINT_ENUM = 2,
	PROPERTY_HINT_ENUM_SUGGESTION = 3,
	PROPERTY_HINT_EXP_EASING = 4,
	PROPERTY_HINT_LINK = 5,
	PROPERTY_HINT_FLAGS = 6,
	PROPERTY_HINT_LAYERS_2D_RENDER = 7,
	PROPERTY_HINT_LAYERS_2D_PHYSICS = 8,
	PROPERTY_HINT_LAYERS_2D_NAVIGATION = 9,
	PROPERTY_HINT_LAYERS_3D_RENDER = 10,
	PROPERTY_HINT_LAYERS_3D_PHYSICS = 11,
	PROPERTY_HINT_LAYERS_3D_NAVIGATION = 12,
	PROPERTY_HINT_FILE = 13,
	PROPERTY_HINT_DIR = 14,
	PROPERTY_HINT_GLOBAL_FILE = 15,
	PROPERTY_HINT_GLOBAL_DIR = 16,
	PROPERTY_HINT_RESOURCE_TYPE = 17,
	PROPERTY_HINT_MULTILINE_TEXT = 18,
	PROPERTY_HINT_EXPRESSION = 19,
	PROPERTY_HINT_PLACEHOLDER_TEXT = 20,
	PROPERTY_HINT_COLOR_NO_ALPHA = 21,
	PROPERTY_HINT_OBJECT_ID = 22,
	PROPERTY_HINT_TYPE_STRING = 23,
	PROPERTY_HINT_NODE_PATH_TO_EDITED_NODE = 24,
	PROPERTY_HINT_OBJECT_TOO_BIG = 25,
	PROPERTY_HINT_NODE_PATH_VALID_TYPES = 26,
	PROPERTY_HINT_SAVE_FILE = 27,
	PROPERTY_HINT_GLOBAL_SAVE_FILE = 28,
	PROPERTY_HINT_INT_IS_OBJECTID = 29,
	PROPERTY_HINT_INT_IS_POINTER = 30,
	PROPERTY_HINT_ARRAY_TYPE = 31,
	PROPERTY_HINT_LOCALE_ID = 32,
	PROPERTY_HINT_LOCALIZABLE_STRING = 33,
	PROPERTY_HINT_NODE_TYPE = 34,
	PROPERTY_HINT_HIDE_QUATERNION_EDIT = 35,
	PROPERTY_HINT_PASSWORD = 36,
	PROPERTY_HINT_LAYERS_AVOIDANCE = 37,
	PROPERTY_HINT_DICTIONARY_TYPE = 38,
	PROPERTY_HINT_TOOL_BUTTON = 39,
	PROPERTY_HINT_ONESHOT = 40,
	PROPERTY_HINT_NO_NODEPATH = 41,
	PROPERTY_HINT_GROUP_ENABLE = 42,
	PROPERTY_HINT_INPUT_NAME = 43,
	PROPERTY_HINT_FILE_PATH = 44,
	PROPERTY_HINT_MAX,
};

// Bits of `PropertyInfo::usage`. The numbering is published to scripts.
enum PropertyUsageFlags : uint32_t {
	PROPERTY_USAGE_NONE = 0,
	PROPERTY_USAGE_STORAGE = 1 << 1,
	PROPERTY_USAGE_EDITOR = 1 << 2,
	PROPERTY_USAGE_INTERNAL = 1 << 3,
	PROPERTY_USAGE_CHECKABLE = 1 << 4,
	PROPERTY_USAGE_CHECKED = 1 << 5,
	PROPERTY_USAGE_GROUP = 1 << 6,
	PROPERTY_USAGE_CATEGORY = 1 << 7,
	PROPERTY_USAGE_SUBGROUP = 1 << 8,
	PROPERTY_USAGE_CLASS_IS_BITFIELD = 1 << 9,
	PROPERTY_USAGE_NO_INSTANCE_STATE = 1 << 10,
	PROPERTY_USAGE_RESTART_IF_CHANGED = 1 << 11,
	PROPERTY_USAGE_SCRIPT_VARIABLE = 1 << 12,
	PROPERTY_USAGE_STORE_IF_NULL = 1 << 13,
	PROPERTY_USAGE_UPDATE_ALL_IF_MODIFIED = 1 << 14,
	PROPERTY_USAGE_SCRIPT_DEFAULT_VALUE = 1 << 15,
	PROPERTY_USAGE_CLASS_IS_ENUM = 1 << 16,
	PROPERTY_USAGE_NIL_IS_VARIANT = 1 << 17,
	PROPERTY_USAGE_ARRAY = 1 << 18,
	PROPERTY_USAGE_ALWAYS_DUPLICATE = 1 << 19,
	PROPERTY_USAGE_NEVER_DUPLICATE = 1 << 20,
	PROPERTY_USAGE_HIGH_END_GFX = 1 << 21,
	PROPERTY_USAGE_NODE_PATH_FROM_SCENE_ROOT = 1 << 22,
	PROPERTY_USAGE_RESOURCE_NOT_PERSISTENT = 1 << 23,
	PROPERTY_USAGE_KEYING_INCREMENTS = 1 << 24,
	PROPERTY_USAGE_DEFERRED_SET_RESOURCE = 1 << 25,
	PROPERTY_USAGE_EDITOR_INSTANTIATE_OBJECT = 1 << 26,
	PROPERTY_USAGE_EDITOR_BASIC_SETTING = 1 << 27,
	PROPERTY_USAGE_READ_ONLY = 1 << 28,
	PROPERTY_USAGE_SECRET = 1 << 29,

	PROPERTY_USAGE_DEFAULT = PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_EDITOR,
	PROPERTY_USAGE_NO_EDITOR = PROPERTY_USAGE_STORAGE,
};

// Bits of `MethodInfo::flags`. The numbering is published to scripts.
enum MethodFlags : uint32_t {
	METHOD_FLAG_NORMAL = 1,
	METHOD_FLAG_EDITOR = 2,
	METHOD_FLAG_CONST = 4,
	METHOD_FLAG_VIRTUAL = 8,
	METHOD_FLAG_VARARG = 16,
	METHOD_FLAG_STATIC = 32,
	METHOD_FLAG_OBJECT_CORE = 64,
	METHOD_FLAG_VIRTUAL_REQUIRED = 128,
	METHOD_FLAGS_DEFAULT = METHOD_FLAG_NORMAL,
};

// The exact native width of a numeric argument or result, or a marker on an object result:
// recorded beside a description because the Variant type alone says only "integer" or "float".
enum TypeMetadata : int32_t {
	TYPE_METADATA_NONE = 0,
	TYPE_METADATA_INT_IS_INT8 = 1,
	TYPE_METADATA_INT_IS_INT16 = 2,
	TYPE_METADATA_INT_IS_INT32 = 3,
	TYPE_METADATA_INT_IS_INT64 = 4,
	TYPE_METADATA_INT_IS_UINT8 = 5,
	TYPE_METADATA_INT_IS_UINT16 = 6,
	TYPE_METADATA_INT_IS_UINT32 = 7,
	TYPE_METADATA_INT_IS_UINT64 = 8,
	TYPE_METADATA_REAL_IS_FLOAT = 9,
	TYPE_METADATA_REAL_IS_DOUBLE = 10,
	TYPE_METADATA_INT_IS_CHAR16 = 11,
	TYPE_METADATA_INT_IS_CHAR32 = 12,
	TYPE_METADATA_OBJECT_IS_REQUIRED = 13,
};

// The native-type description traits (core/variant/type_info.h) specialise this.
template <typename T, typename = void>
struct GetTypeInfo;

struct PropertyInfo {
	Variant::Type type = Variant::NIL;
	String name;
	// The class of an object value, or the script name of an enumeration for an enum value.
	StringName class_name;
	PropertyHint hint = PROPERTY_HINT_NONE;
	String hint_string;
	uint32_t usage = PROPERTY_USAGE_DEFAULT;

	PropertyInfo() {}
	// A resource-type hint names the class in its hint string, which then always wins over
	// p_class_name: the two can never disagree.
	PropertyInfo(Variant::Type p_type, const String &p_name, PropertyHint p_hint = PROPERTY_HINT_NONE,
			const String &p_hint_string = String(), uint32_t p_usage = PROPERTY_USAGE_DEFAULT,
			const StringName &p_class_name = StringName());
	// The description of an object value of the given class.
	explicit PropertyInfo(const StringName &p_class_name);

	PropertyInfo(const PropertyInfo &p_from) = default;
	PropertyInfo(PropertyInfo &&p_from) = default;
	PropertyInfo &operator=(const PropertyInfo &p_from) = default;
	// Takes all six fields and leaves the source's strings and names empty.
	PropertyInfo &operator=(PropertyInfo &&p_from);
	~PropertyInfo() = default;

	// A copy with only the given usage bits added.
	PropertyInfo added_usage(uint32_t p_usage) const {
		PropertyInfo info = *this;
		info.usage |= p_usage;
		return info;
	}

	bool operator==(const PropertyInfo &p_info) const {
		return type == p_info.type && name == p_info.name && class_name == p_info.class_name &&
				hint == p_info.hint && hint_string == p_info.hint_string && usage == p_info.usage;
	}
	bool operator!=(const PropertyInfo &p_info) const { return !(*this == p_info); }
	// Ordered by name, for sorted listings.
	bool operator<(const PropertyInfo &p_info) const { return name < p_info.name; }

	// ---- Dictionary forms (property_info_dict.cpp, helper "classdb")
	operator Dictionary() const;
	static PropertyInfo from_dict(const Dictionary &p_dict);
	// ---- end of dictionary forms
};

struct MethodInfo {
	String name;
	PropertyInfo return_val;
	uint32_t flags = METHOD_FLAGS_DEFAULT;
	int32_t id = 0;
	Vector<PropertyInfo> arguments;
	// Values of the last default_arguments.size() arguments, in argument order.
	Vector<Variant> default_arguments;
	int32_t return_val_metadata = TYPE_METADATA_NONE;
	Vector<int32_t> arguments_metadata;

	MethodInfo() {}
	explicit MethodInfo(const String &p_name) :
			name(p_name) {}
	explicit MethodInfo(const char *p_name) :
			name(p_name) {}
	// A method (or signal) with the given argument descriptions.
	template <typename... P>
	MethodInfo(const String &p_name, const PropertyInfo &p_arg0, const P &...p_args) :
			name(p_name) {
		_push_arguments(p_arg0, p_args...);
	}
	// A method returning a plain value of the given type.
	template <typename... P>
	MethodInfo(Variant::Type p_return_type, const String &p_name, const P &...p_args) :
			name(p_name) {
		return_val.type = p_return_type;
		_push_arguments(p_args...);
	}
	// A method whose result is described in full (an object class, a hint, any value...).
	template <typename... P>
	MethodInfo(const PropertyInfo &p_return, const String &p_name, const P &...p_args) :
			name(p_name), return_val(p_return) {
		_push_arguments(p_args...);
	}

	MethodInfo(const MethodInfo &p_from) = default;
	MethodInfo(MethodInfo &&p_from) = default;
	MethodInfo &operator=(const MethodInfo &p_from) = default;
	MethodInfo &operator=(MethodInfo &&p_from) = default;
	// Members go in reverse order: argument metadata, default arguments, arguments, return, name.
	~MethodInfo() = default;

	// Replaces the arguments by the one description of T, and the argument metadata by T's code
	// (for overridable hooks that take a single argument). Defined in core/variant/type_info.h.
	template <typename T>
	void set_single_argument();

	// Methods and signals compare by name and id.
	bool operator==(const MethodInfo &p_method) const { return id == p_method.id && name == p_method.name; }
	bool operator<(const MethodInfo &p_method) const { return id == p_method.id ? (name < p_method.name) : (id < p_method.id); }

	// The 32-bit signature hash that matches extension implementations of overridable methods:
	// only the presence and type (and class) of the result, the argument types and classes, the
	// default values, constness and vararg-ness enter it (property_info.cpp).
	uint32_t get_compatibility_hash() const;

	// ---- Dictionary forms (property_info_dict.cpp, helper "classdb")
	operator Dictionary() const;
	static MethodInfo from_dict(const Dictionary &p_dict);
	// ---- end of dictionary forms

private:
	void _push_arguments() {}
	template <typename... P>
	void _push_arguments(const PropertyInfo &p_arg, const P &...p_rest) {
		arguments.push_back(p_arg);
		_push_arguments(p_rest...);
	}
};

// ---- Dictionary forms of lists (property_info_dict.cpp, helper "classdb")
// An Array typed to Dictionary holding each description's dictionary form, in order.
Array property_list_to_array(const Vector<PropertyInfo> &p_list);
Array property_list_to_array(const List<PropertyInfo> &p_list);
// ---- end of dictionary forms

// The script name of a native qualified enumeration name: the "::" parts (empty ones dropped),
// only the last two when there are more, joined by ".". "A::B::C" gives "B.C", "Error" stays.
String enum_script_name(const String &p_native_name);
String enum_script_name(const char *p_native_name);

// An untyped Array holding the vector's elements in order.
Array variant_vector_to_array(const Vector<Variant> &p_vector);

// ---- The property records native extensions exchange (QZExtensionPropertyInfo, a plain C record).
// The record as the engine's description; a null name, class name or hint string reads as empty.
PropertyInfo qzextension_property_info_to_engine(const QZExtensionPropertyInfo &p_info);
// Offers r_property to an extension's validation callback in record form: the name travels as a
// temporary interned name, class name and hint string as the property's own fields (the callback
// may assign them in place). When the callback answers non-zero, the record is read back whole.
void qzextension_validate_property(PropertyInfo &r_property, uint8_t (*p_validate)(void *p_instance, QZExtensionPropertyInfo *r_record), void *p_instance);
