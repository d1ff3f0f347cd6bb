// CoreBind::Special::ClassDB: read access to the class database for scripts, plus creating an
// object by class name, reading and writing a property through the class's accessors, reading a
// property's default value and calling a static method by name. No state of its own.
#pragma once

#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/variant/typed_array.h"

namespace CoreBind {
namespace Special {

// It shares its name with the global class database, so code inside the class must write
// "::ClassDB" to reach the database. It derives from Object, which has no reference count, so
// whoever creates one must also free it.
class ClassDB : public Object {
	ZCLASS(ClassDB, Object);

protected:
	// Static, since it registers the class as a whole and needs no instance.
	static void _bind_methods();

public:
	// The class database's API kinds, one for one.
	enum APIType {
		// Each value is taken from the database's constant instead of being numbered here, so the
		// cast in class_get_api_type() stays right if the database renumbers its kinds.
		API_CORE = ::ClassDB::API_CORE,
		API_EDITOR = ::ClassDB::API_EDITOR,
		API_EXTENSION = ::ClassDB::API_EXTENSION,
		API_EDITOR_EXTENSION = ::ClassDB::API_EDITOR_EXTENSION,
		API_NONE = ::ClassDB::API_NONE,
	};

	PackedStringArray get_class_list() const;
	PackedStringArray get_inheriters_from_class(const StringName &p_class) const;
	StringName get_parent_class(const StringName &p_class) const;
	bool class_exists(const StringName &p_class) const;
	bool is_parent_class(const StringName &p_class, const StringName &p_inherits) const;
	bool can_instantiate(const StringName &p_class) const;
	// Nil when no object could be made.
	Variant instantiate(const StringName &p_class) const;
	APIType class_get_api_type(const StringName &p_class) const;

	bool class_has_signal(const StringName &p_class, const StringName &p_signal) const;
	// Empty when the class has no such signal.
	Dictionary class_get_signal(const StringName &p_class, const StringName &p_signal) const;
	// The default of p_no_inheritance is repeated in _bind_methods(), as for the other methods
	// with this parameter; change both, or C++ and script callers get different results.
	TypedArray<Dictionary> class_get_signal_list(const StringName &p_class, bool p_no_inheritance = false) const;

	TypedArray<Dictionary> class_get_property_list(const StringName &p_class, bool p_no_inheritance = false) const;
	StringName class_get_property_getter(const StringName &p_class, const StringName &p_property);
	StringName class_get_property_setter(const StringName &p_class, const StringName &p_property);
	// rp_object may not be null: that is reported and gives nil.
	Variant class_get_property(Object *rp_object, const StringName &p_property) const;
	// OK only when the property was found and the value accepted; other outcomes have separate
	// error codes.
	Error class_set_property(Object *rp_object, const StringName &p_property, const Variant &p_value) const;
	// Nil also stands for a default the database does not mark as valid.
	Variant class_get_property_default_value(const StringName &p_class, const StringName &p_property) const;

	bool class_has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance = false) const;
	int class_get_method_argument_count(const StringName &p_class, const StringName &p_method, bool p_no_inheritance = false) const;
	TypedArray<Dictionary> class_get_method_list(const StringName &p_class, bool p_no_inheritance = false) const;
	// Arguments: class name, method name (String or StringName), then the method's arguments.
	Variant class_call_static(const Variant **p_arguments, int p_argcount, Callable::CallError &r_call_error);

	PackedStringArray class_get_integer_constant_list(const StringName &p_class, bool p_no_inheritance = false) const;
	bool class_has_integer_constant(const StringName &p_class, const StringName &p_name) const;
	// Gives 0 with an error report for an unknown name, so a 0 needs class_has_integer_constant()
	// to be certain.
	int64_t class_get_integer_constant(const StringName &p_class, const StringName &p_name) const;

	bool class_has_enum(const StringName &p_class, const StringName &p_name, bool p_no_inheritance = false) const;
	PackedStringArray class_get_enum_list(const StringName &p_class, bool p_no_inheritance = false) const;
	// Names only, as strings; their values come from class_get_integer_constant().
	PackedStringArray class_get_enum_constants(const StringName &p_class, const StringName &p_enum, bool p_no_inheritance = false) const;
	StringName class_get_integer_constant_enum(const StringName &p_class, const StringName &p_name, bool p_no_inheritance = false) const;

	bool is_class_enum_bitfield(const StringName &p_class, const StringName &p_enum, bool p_no_inheritance = false) const;
	bool is_class_enabled(const StringName &p_class) const;

	ClassDB() = default;
};

} // namespace Special
} // namespace CoreBind
