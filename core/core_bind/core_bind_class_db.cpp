// CoreBind::Special::ClassDB: each query forwards to the class database and converts its answer
// (name lists into packed string arrays, descriptions into dictionaries in typed arrays); the
// static call checks its two leading name arguments and the binding's kind.

#include "core/core_bind/core_bind_class_db.h"

#include "core/object/method_bind.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

namespace CoreBind {
namespace Special {

namespace {

// p_count must equal the number of elements in p_names: a smaller count would make the loop write
// past the buffer, and a larger one would leave empty strings at the end. It is passed separately
// so that one template serves both LocalVector and List. Elements may be String or StringName,
// since each goes through String(E).
template <typename N>
PackedStringArray names_to_packed(const N &p_names, int64_t p_count) {
	PackedStringArray ret;
	ret.resize(p_count);
	// Taken after resize(), which may move the buffer. For three names the writes go to w[0], w[1]
	// and w[2], in the order of the source.
	String *w = ret.ptrw();
	int64_t i = 0;
	for (const auto &E : p_names) {
		w[i++] = String(E);
	}
	return ret;
}

// T needs a conversion to Dictionary, as MethodInfo and PropertyInfo have. The order of the list
// is kept, and an empty list gives an empty typed array.
template <typename T>
TypedArray<Dictionary> infos_to_dictionaries(const List<T> &p_infos) {
	TypedArray<Dictionary> ret;
	for (const T &E : p_infos) {
		ret.push_back(Dictionary(E));
	}
	return ret;
}

// Shared by the two property calls that take an object. The text spells out their parameter name,
// so renaming rp_object means changing it here too.
void report_required_object() {
	err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_object\" is null.");
}

} // namespace

// Inside this class the plain name ClassDB means the wrapper, so the leading "::" is what reaches
// the class database. The database fills a local vector, whose size is then the exact count that
// names_to_packed() needs.
PackedStringArray ClassDB::get_class_list() const {
	LocalVector<StringName> classes;
	::ClassDB::get_class_list(classes);
	return names_to_packed(classes, classes.size());
}

// Same path as get_class_list(): the database fills the vector and the helper turns the names into
// strings.
PackedStringArray ClassDB::get_inheriters_from_class(const StringName &p_class) const {
	LocalVector<StringName> classes;
	::ClassDB::get_inheriters_from_class(p_class, classes);
	return names_to_packed(classes, classes.size());
}

StringName ClassDB::get_parent_class(const StringName &p_class) const {
	return ::ClassDB::get_parent_class(p_class);
}

bool ClassDB::class_exists(const StringName &p_class) const {
	// Dropping the "::" here would make the method call itself without end, as it has the same
	// name and argument. The same holds for the other one-line forwards whose names match the
	// database's.
	return ::ClassDB::class_exists(p_class);
}

bool ClassDB::is_parent_class(const StringName &p_class, const StringName &p_inherits) const {
	return ::ClassDB::is_parent_class(p_class, p_inherits);
}

bool ClassDB::can_instantiate(const StringName &p_class) const {
	return ::ClassDB::can_instantiate(p_class);
}

// Gives nil when the database returns no object, so a script can test the result before using it.
Variant ClassDB::instantiate(const StringName &p_class) const {
	Object *obj = ::ClassDB::instantiate(p_class);
	if (!obj) {
		return Variant();
	}
	// A reference-counted object gets its first reference from the value; any other object is
	// the caller's to free.
	return Variant(obj);
}

ClassDB::APIType ClassDB::class_get_api_type(const StringName &p_class) const {
	// A plain cast is enough because each APIType value is defined from the database's own
	// constant in the header.
	return APIType(::ClassDB::get_api_type(p_class));
}

bool ClassDB::class_has_signal(const StringName &p_class, const StringName &p_signal) const {
	return ::ClassDB::has_signal(p_class, p_signal);
}

// An unknown signal gives an empty dictionary, not an error. On success the MethodInfo is
// converted to a Dictionary by the return itself.
Dictionary ClassDB::class_get_signal(const StringName &p_class, const StringName &p_signal) const {
	MethodInfo signal;
	if (::ClassDB::get_signal(p_class, p_signal, &signal)) {
		return signal;
	}
	return Dictionary();
}

// With p_no_inheritance false, the default, the database is asked for inherited signals too. The
// property, method, constant and enum queries pass the flag on in the same way.
TypedArray<Dictionary> ClassDB::class_get_signal_list(const StringName &p_class, bool p_no_inheritance) const {
	List<MethodInfo> signals;
	::ClassDB::get_signal_list(p_class, &signals, p_no_inheritance);
	return infos_to_dictionaries(signals);
}

TypedArray<Dictionary> ClassDB::class_get_property_list(const StringName &p_class, bool p_no_inheritance) const {
	List<PropertyInfo> properties;
	::ClassDB::get_property_list(p_class, &properties, p_no_inheritance);
	return infos_to_dictionaries(properties);
}

// Returns the accessor's name and does not call it; class_get_property() is the method that reads
// a value.
StringName ClassDB::class_get_property_getter(const StringName &p_class, const StringName &p_property) {
	return ::ClassDB::get_property_getter(p_class, p_property);
}

StringName ClassDB::class_get_property_setter(const StringName &p_class, const StringName &p_property) {
	return ::ClassDB::get_property_setter(p_class, p_property);
}

// A null object is reported and answered with nil. No status comes back, so nil alone does not
// tell a null object from a property whose value is nil.
Variant ClassDB::class_get_property(Object *rp_object, const StringName &p_property) const {
	if (!rp_object) {
		report_required_object();
		return Variant();
	}
	Variant ret;
	::ClassDB::get_property(rp_object, p_property, ret);
	return ret;
}

// Each failure has its own code: a null object gives ERR_INVALID_PARAMETER, a set_property() that
// returns false gives ERR_UNAVAILABLE, and one that returns true but leaves valid false gives
// ERR_INVALID_DATA.
Error ClassDB::class_set_property(Object *rp_object, const StringName &p_property, const Variant &p_value) const {
	if (!rp_object) {
		report_required_object();
		return ERR_INVALID_PARAMETER;
	}
	// Starts false, so a value counts as accepted only when the database says so. It is looked at
	// after the return value, since it tells something only once the property was handled.
	bool valid = false;
	if (!::ClassDB::set_property(rp_object, p_property, p_value, &valid)) {
		return ERR_UNAVAILABLE;
	}
	if (!valid) {
		return ERR_INVALID_DATA;
	}
	return OK;
}

// The validity flag decides, not the value: a default that is itself nil and a property without a
// valid default both reach the caller as nil.
Variant ClassDB::class_get_property_default_value(const StringName &p_class, const StringName &p_property) const {
	bool valid = false;
	Variant ret = ::ClassDB::get_property_default_value(p_class, p_property, &valid);
	if (valid) {
		return ret;
	}
	return Variant();
}

bool ClassDB::class_has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance) const {
	return ::ClassDB::has_method(p_class, p_method, p_no_inheritance);
}

// The count is the sole answer here. To learn whether the method exists, ask class_has_method()
// with the same p_no_inheritance.
int ClassDB::class_get_method_argument_count(const StringName &p_class, const StringName &p_method, bool p_no_inheritance) const {
	return ::ClassDB::get_method_argument_count(p_class, p_method, nullptr, p_no_inheritance);
}

TypedArray<Dictionary> ClassDB::class_get_method_list(const StringName &p_class, bool p_no_inheritance) const {
	List<MethodInfo> methods;
	::ClassDB::get_method_list(p_class, &methods, p_no_inheritance);
	return infos_to_dictionaries(methods);
}

// Bad arguments are told through r_call_error, while a missing or non-static method is printed as
// an error and leaves r_call_error untouched. All of these paths return nil, so a nil result does
// not by itself mean that the method ran.
Variant ClassDB::class_call_static(const Variant **p_arguments, int p_argcount, Callable::CallError &r_call_error) {
	// Checked first, because the lines below read p_arguments[0] and p_arguments[1].
	if (p_argcount < 2) {
		r_call_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		return Variant();
	}
	// Other types are refused instead of converted, so a number passed by mistake is not looked up
	// as a class or method name.
	const auto is_name = [](const Variant *p_value) {
		return p_value->get_type() == Variant::STRING || p_value->get_type() == Variant::STRING_NAME;
	};
	if (!is_name(p_arguments[0]) || !is_name(p_arguments[1])) {
		r_call_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
		return Variant();
	}
	const StringName class_name = *p_arguments[0];
	const StringName method = *p_arguments[1];
	const MethodBind *bind = ::ClassDB::get_method(class_name, method);
	CHECK_NULL_V_MSG(bind, Variant(), "Cannot find static method.");
	if (!bind->is_static()) {
		// The report names the nil type as the value returned.
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"!bind->is_static()\" is true. Returning: Variant::NIL", "Method is not static.");
		return Variant();
	}
	// The null instance is acceptable because is_static() was checked above. The two names are
	// stepped over: for a class, a method and the values 5 and 7, p_argcount is 4 and the method
	// gets 2 arguments, 5 and 7.
	return bind->call(nullptr, p_arguments + 2, p_argcount - 2, r_call_error);
}

PackedStringArray ClassDB::class_get_integer_constant_list(const StringName &p_class, bool p_no_inheritance) const {
	List<String> constants;
	::ClassDB::get_integer_constant_list(p_class, &constants, p_no_inheritance);
	return names_to_packed(constants, constants.size());
}

// The constant's value is dropped and the flag is the answer, so a constant equal to 0 still
// counts as present.
bool ClassDB::class_has_integer_constant(const StringName &p_class, const StringName &p_name) const {
	bool success = false;
	::ClassDB::get_integer_constant(p_class, p_name, &success);
	return success;
}

// An unknown name prints an error and gives 0, which is also a possible value. Call
// class_has_integer_constant() first where the two must be told apart.
int64_t ClassDB::class_get_integer_constant(const StringName &p_class, const StringName &p_name) const {
	bool found = false;
	const int64_t c = ::ClassDB::get_integer_constant(p_class, p_name, &found);
	CHECK_FAIL_V(!found, 0);
	return c;
}

bool ClassDB::class_has_enum(const StringName &p_class, const StringName &p_name, bool p_no_inheritance) const {
	return ::ClassDB::has_enum(p_class, p_name, p_no_inheritance);
}

PackedStringArray ClassDB::class_get_enum_list(const StringName &p_class, bool p_no_inheritance) const {
	List<StringName> enums;
	::ClassDB::get_enum_list(p_class, &enums, p_no_inheritance);
	return names_to_packed(enums, enums.size());
}

// Gives names without values; each value can be fetched with class_get_integer_constant().
PackedStringArray ClassDB::class_get_enum_constants(const StringName &p_class, const StringName &p_enum, bool p_no_inheritance) const {
	List<StringName> constants;
	::ClassDB::get_enum_constants(p_class, p_enum, &constants, p_no_inheritance);
	return names_to_packed(constants, constants.size());
}

StringName ClassDB::class_get_integer_constant_enum(const StringName &p_class, const StringName &p_name, bool p_no_inheritance) const {
	return ::ClassDB::get_integer_constant_enum(p_class, p_name, p_no_inheritance);
}

bool ClassDB::is_class_enum_bitfield(const StringName &p_class, const StringName &p_enum, bool p_no_inheritance) const {
	return ::ClassDB::is_enum_bitfield(p_class, p_enum, p_no_inheritance);
}

bool ClassDB::is_class_enabled(const StringName &p_class) const {
	return ::ClassDB::is_class_enabled(p_class);
}

// The strings are the names scripts call, so changing one breaks scripts even if the C++ method
// stays. A trailing false is the default for the last parameter, p_no_inheritance; it repeats the
// default in the header, and the two must be kept in step.
void ClassDB::_bind_methods() {
	::ClassDB::bind_method("get_class_list", &ClassDB::get_class_list);
	::ClassDB::bind_method("get_inheriters_from_class", &ClassDB::get_inheriters_from_class);
	::ClassDB::bind_method("get_parent_class", &ClassDB::get_parent_class);
	::ClassDB::bind_method("class_exists", &ClassDB::class_exists);
	::ClassDB::bind_method("is_parent_class", &ClassDB::is_parent_class);
	::ClassDB::bind_method("can_instantiate", &ClassDB::can_instantiate);
	::ClassDB::bind_method("instantiate", &ClassDB::instantiate);
	::ClassDB::bind_method("class_get_api_type", &ClassDB::class_get_api_type);
	::ClassDB::bind_method("class_has_signal", &ClassDB::class_has_signal);
	::ClassDB::bind_method("class_get_signal", &ClassDB::class_get_signal);
	::ClassDB::bind_method("class_get_signal_list", &ClassDB::class_get_signal_list, false);
	::ClassDB::bind_method("class_get_property_list", &ClassDB::class_get_property_list, false);
	::ClassDB::bind_method("class_get_property_getter", &ClassDB::class_get_property_getter);
	::ClassDB::bind_method("class_get_property_setter", &ClassDB::class_get_property_setter);
	::ClassDB::bind_method("class_get_property", &ClassDB::class_get_property);
	::ClassDB::bind_method("class_set_property", &ClassDB::class_set_property);
	::ClassDB::bind_method("class_get_property_default_value", &ClassDB::class_get_property_default_value);
	::ClassDB::bind_method("class_has_method", &ClassDB::class_has_method, false);
	::ClassDB::bind_method("class_get_method_argument_count", &ClassDB::class_get_method_argument_count, false);
	::ClassDB::bind_method("class_get_method_list", &ClassDB::class_get_method_list, false);

	// A variable-argument method has no parameter list to take names and types from, so the two
	// fixed leading ones are described by hand. The values meant for the called method are not
	// listed.
	MethodInfo mi;
	mi.name = "class_call_static";
	mi.arguments.push_back(PropertyInfo(Variant::STRING_NAME, "class"));
	mi.arguments.push_back(PropertyInfo(Variant::STRING_NAME, "method"));
	::ClassDB::bind_vararg_method<ClassDB>("class_call_static", &ClassDB::class_call_static, mi, Vector<Variant>(), true);

	::ClassDB::bind_method("class_get_integer_constant_list", &ClassDB::class_get_integer_constant_list, false);
	::ClassDB::bind_method("class_has_integer_constant", &ClassDB::class_has_integer_constant);
	::ClassDB::bind_method("class_get_integer_constant", &ClassDB::class_get_integer_constant);
	::ClassDB::bind_method("class_has_enum", &ClassDB::class_has_enum, false);
	::ClassDB::bind_method("class_get_enum_list", &ClassDB::class_get_enum_list, false);
	::ClassDB::bind_method("class_get_enum_constants", &ClassDB::class_get_enum_constants, false);
	::ClassDB::bind_method("class_get_integer_constant_enum", &ClassDB::class_get_integer_constant_enum, false);
	::ClassDB::bind_method("is_class_enum_bitfield", &ClassDB::is_class_enum_bitfield, false);
	::ClassDB::bind_method("is_class_enabled", &ClassDB::is_class_enabled);

	// The constants are registered under this wrapper's class name, grouped as "APIType". A new
	// kind needs a line here as well as in the enum, or scripts would not see it by name.
	const StringName cls = get_class_static();
	::ClassDB::bind_integer_constant(cls, "APIType", "API_CORE", API_CORE);
	::ClassDB::bind_integer_constant(cls, "APIType", "API_EDITOR", API_EDITOR);
	::ClassDB::bind_integer_constant(cls, "APIType", "API_EXTENSION", API_EXTENSION);
	::ClassDB::bind_integer_constant(cls, "APIType", "API_EDITOR_EXTENSION", API_EDITOR_EXTENSION);
	::ClassDB::bind_integer_constant(cls, "APIType", "API_NONE", API_NONE);
}

} // namespace Special
} // namespace CoreBind
