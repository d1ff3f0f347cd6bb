// Operations on the static type of a syntax-tree node: its text in messages and in property hint
// strings, its property description, whether a value of one type may be held through another,
// packed arrays as typed containers, and the two type checks the export annotations make (the
// narrowest class name of an exported object, and the wording of a type mismatch).

#include "modules/qzscript/qzscript_parser.h"

#include "core/errors/error_macros.h"
#include "core/io/resource_loader.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"

namespace {

// Hook that supplies the compiled script of a class. There is one for the whole process, shared by
// every parser, and it stays null until set_class_script_source() is called. While it is null,
// find_reference_script() treats a class without a script object as a failed lookup.
QZScriptParser::ClassScriptSource class_script_source = nullptr;

// Base classes and base scripts are followed at most this deep: a chain this long can only come
// from a cycle in a half-analysed tree.
constexpr int MAX_BASE_CHAIN = 256;

// The script of one side of `can_reference`: its script object, or for a class of a script not
// yet compiled the one the script cache holds. False (reported) when the cache fails.
bool find_reference_script(const QZScriptParser::DataType &p_type, Ref<Script> &r_script) {
	// True with a null r_script is a valid answer: the type simply has no script, as with a native
	// class. False means only that the lookup failed, and can_reference() then refuses the pair.
	r_script = p_type.script_type;
	if (r_script.is_null() && p_type.kind == QZScriptParser::DataType::CLASS) {
		const String fully_qualified_name = p_type.class_type ? p_type.class_type->fqcn : String();
		const Error err = class_script_source ? class_script_source(p_type.script_path, fully_qualified_name, r_script) : ERR_UNAVAILABLE;
		CHECK_FAIL_V_MSG(err, false, vformat("Error while getting cache for script \"%s\".", p_type.script_path));
	}
	return true;
}

// Declared ahead because the two functions call each other: a script hands its base back to this
// one. Both carry p_depth, so the limit counts every step of a mixed chain of classes and scripts.
StringName find_narrowest_class(const QZScriptParser::DataType &p_type, int p_depth);

// The first answer wins, in this order: the script's own registered name, the same search on its
// base script, then the native class it extends. A script without a name whose base script is
// registered as Enemy therefore gives Enemy, not the native class below it.
StringName narrowest_class_of_script(const QZScriptParser::DataType &p_type, int p_depth) {
	Ref<Script> script = p_type.script_type;
	if (script.is_null() && !p_type.script_path.is_empty()) {
		const Ref<Resource> loaded = ResourceLoader::load(p_type.script_path, "Script", ResourceLoader::CACHE_MODE_REUSE);
		script = Ref<Script>(loaded);
	}
	// With a meta type the value is the script object itself, so the answer is the class of that
	// object and not the class of its instances.
	if (p_type.is_meta_type) {
		return script.is_valid() ? StringName(script->get_class()) : StringName("Script");
	}
	if (script.is_null()) {
		return p_type.native_type;
	}
	const StringName global_name = QZScriptParser::get_script_global_name(script);
	if (global_name != StringName()) {
		return global_name;
	}
	const Ref<Script> base = script->get_base_script();
	if (base.is_valid()) {
		// The base gets a full type of its own so that the general search can run on it. Passing
		// p_depth + 1 matters: without it a cycle of scripts would never reach the limit.
		QZScriptParser::DataType base_type;
		base_type.kind = QZScriptParser::DataType::SCRIPT;
		base_type.builtin_type = Variant::OBJECT;
		base_type.native_type = base->get_instance_base_type();
		base_type.script_type = base;
		base_type.script_path = base->get_path();
		return find_narrowest_class(base_type, p_depth + 1);
	}
	return script->get_instance_base_type();
}

StringName find_narrowest_class(const QZScriptParser::DataType &p_type, int p_depth) {
	CHECK_FAIL_V_MSG(p_depth > MAX_BASE_CHAIN, StringName(), "Base class chain too deep (cyclic inheritance?).");
	switch (p_type.kind) {
		case QZScriptParser::DataType::NATIVE:
			return p_type.is_meta_type ? StringName("Object") : p_type.native_type;
		case QZScriptParser::DataType::SCRIPT:
			return narrowest_class_of_script(p_type, p_depth);
		case QZScriptParser::DataType::CLASS:
			if (p_type.is_meta_type) {
				return StringName("QZScript");
			}
			if (p_type.class_type == nullptr) {
				return p_type.native_type;
			}
			// A class without a registered name defers to its base type, which may be another
			// class, a script or a native class. The search thus ends at the nearest ancestor that
			// has a global or native name.
			if (p_type.class_type->get_global_name() != StringName()) {
				return p_type.class_type->get_global_name();
			}
			return find_narrowest_class(p_type.class_type->base_type, p_depth + 1);
		default:
			break;
	}
	// Builtin, enum, Variant and unresolved types end here, so callers should pass only object
	// types. The empty name marks the failure.
	err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Method/function failed. Returning: StringName()");
	return StringName();
}

} // namespace

// ---- Text forms

QZScriptParser::DataType QZScriptParser::DataType::variant_element_type() {
	// Stands in for the value type when a dictionary type carries only its key type.
	DataType type;
	type.kind = VARIANT;
	type.type_source = INFERRED;
	return type;
}

String QZScriptParser::DataType::to_string() const {
	switch (kind) {
		case BUILTIN:
			if (builtin_type == Variant::NIL) {
				return "null";
			}
			// Element types are written out recursively, so an array of int reads "Array[int]". An
			// array or dictionary without element types falls through to its plain type name.
			if (builtin_type == Variant::ARRAY && !container_element_types.is_empty()) {
				return vformat("Array[%s]", container_element_types[0].to_string());
			}
			if (builtin_type == Variant::DICTIONARY && !container_element_types.is_empty()) {
				const String value = container_element_types.size() > 1 ? container_element_types[1].to_string() : variant_element_type().to_string();
				return vformat("Dictionary[%s, %s]", container_element_types[0].to_string(), value);
			}
			return Variant::get_type_name(builtin_type);
		case NATIVE:
			return is_meta_type ? String("QZScriptNativeClass") : String(native_type);
		case SCRIPT: {
			if (is_meta_type) {
				return script_type.is_valid() ? String(script_type->get_class()) : String();
			}
			const String name = script_type.is_valid() ? script_type->get_name() : String();
			if (!name.is_empty()) {
				return name;
			}
			if (!script_path.is_empty()) {
				return script_path;
			}
			return native_type;
		}
		case CLASS:
			if (class_type == nullptr) {
				// Only a half-built type has no class node; it still has a native base.
				return native_type;
			}
			if (class_type->identifier) {
				return class_type->identifier->name;
			}
			return class_type->fqcn;
		case ENUM: {
			// An enum's owner may be a script path: only the part after the last separator.
			const String text = native_type;
			// rfind() gives -1 when a separator is absent, so MAX picks whichever separator comes
			// last. For "dir/file::Mode" the slash is at 3 and the text becomes "file::Mode"; with
			// no separator the whole name is kept.
			const int slash = MAX(text.rfind("/"), text.rfind("\\"));
			return slash >= 0 ? text.substr(slash + 1) : text;
		}
		case VARIANT:
			return "Variant";
		case RESOLVING:
		case UNRESOLVED:
			return "<unresolved type>";
	}
	err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Method/function failed. Returning: \"<unresolved type>\"", "Kind set outside the enum range.");
	return "<unresolved type>";
}

String QZScriptParser::DataType::to_property_info_hint_string() const {
	// Unlike to_string(), this yields only names that can be looked up: a global class name or
	// else the native class, never a script path. Element types are dropped, so a typed array
	// nested here is just "Array".
	switch (kind) {
		case BUILTIN:
			return Variant::get_type_name(builtin_type);
		case NATIVE:
			return native_type;
		case SCRIPT: {
			if (script_type.is_valid()) {
				const StringName global_name = get_script_global_name(script_type);
				if (global_name != StringName()) {
					return global_name;
				}
			}
			return native_type;
		}
		case CLASS:
			if (class_type && class_type->get_global_name() != StringName()) {
				return class_type->get_global_name();
			}
			return native_type;
		case ENUM:
			return String(native_type).replace("::", ".");
		case VARIANT:
			return "Variant";
		default:
			break;
	}
	err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Method/function failed. Returning: \"Variant\"", "QZScript bug: Unexpected type kind.");
	return "Variant";
}

PropertyInfo QZScriptParser::DataType::to_property_info(const String &p_name) const {
	PropertyInfo result;
	result.name = p_name;
	result.usage = PROPERTY_USAGE_NONE;

	// Only a type that was really specified is described. For an undetected or inferred one the
	// type stays nil, and the usage flag says that nil here means any Variant.
	if (type_source == UNDETECTED || type_source == INFERRED) {
		result.usage = PROPERTY_USAGE_NIL_IS_VARIANT;
		return result;
	}
	const auto is_untyped = [](const DataType &p_type) {
		return p_type.kind == VARIANT || p_type.kind == RESOLVING || p_type.kind == UNRESOLVED;
	};

	switch (kind) {
		case BUILTIN:
			result.type = builtin_type;
			// An element type of Variant adds nothing to a plain array, so no hint is written. For
			// an array of int the hint string is "int".
			if (builtin_type == Variant::ARRAY && !container_element_types.is_empty() && !is_untyped(container_element_types[0])) {
				result.hint = PROPERTY_HINT_ARRAY_TYPE;
				result.hint_string = container_element_types[0].to_property_info_hint_string();
			} else if (builtin_type == Variant::DICTIONARY && !container_element_types.is_empty()) {
				const DataType &key_type = container_element_types[0];
				const DataType value_type = container_element_types.size() > 1 ? container_element_types[1] : variant_element_type();
				// One typed side is enough for the hint, and the other is then spelled out. A
				// dictionary with String keys and no value type gives "String;Variant".
				if (!is_untyped(key_type) || !is_untyped(value_type)) {
					result.hint = PROPERTY_HINT_DICTIONARY_TYPE;
					result.hint_string = key_type.to_property_info_hint_string() + ";" + value_type.to_property_info_hint_string();
				}
			}
			break;
		case NATIVE:
			result.type = Variant::OBJECT;
			result.class_name = is_meta_type ? StringName("QZScriptNativeClass") : native_type;
			break;
		case SCRIPT:
			result.type = Variant::OBJECT;
			if (is_meta_type) {
				result.class_name = script_type.is_valid() ? StringName(script_type->get_class()) : StringName("Script");
			} else {
				const StringName global_name = script_type.is_valid() ? get_script_global_name(script_type) : StringName();
				result.class_name = global_name != StringName() ? global_name : native_type;
			}
			break;
		case CLASS:
			result.type = Variant::OBJECT;
			if (is_meta_type) {
				result.class_name = "QZScript";
			} else if (class_type && class_type->get_global_name() != StringName()) {
				result.class_name = class_type->get_global_name();
			} else {
				result.class_name = native_type;
			}
			break;
		case ENUM:
			// The enum itself, used as a value, is a dictionary; a value of the enum is an int.
			// The class name uses "." where native_type has "::", the same form as in the hint
			// string.
			if (is_meta_type) {
				result.type = Variant::DICTIONARY;
			} else {
				result.type = Variant::INT;
				result.usage = PROPERTY_USAGE_CLASS_IS_ENUM;
				result.class_name = String(native_type).replace("::", ".");
			}
			break;
		case VARIANT:
		case RESOLVING:
		case UNRESOLVED:
			result.usage = PROPERTY_USAGE_NIL_IS_VARIANT;
			break;
	}
	return result;
}

// ---- Compatibility and packed arrays

bool QZScriptParser::DataType::can_reference(const DataType &p_other) const {
	// The test has a direction: this type is the holder and p_other the value put in it. A holder
	// of a base class accepts a derived value, but not the reverse.
	if (p_other.is_meta_type) {
		return false;
	}
	if (builtin_type != p_other.builtin_type) {
		return false;
	}
	// For non-objects an equal builtin type is enough. Element types of arrays and dictionaries
	// are not compared here.
	if (builtin_type != Variant::OBJECT) {
		return true;
	}
	// A holder with no native class accepts any object. A value with no native class is too vague
	// for a holder that names one, so the next test refuses it.
	if (native_type == StringName()) {
		return true;
	}
	if (p_other.native_type == StringName()) {
		return false;
	}
	if (native_type != p_other.native_type && !ClassDB::is_parent_class(p_other.native_type, native_type)) {
		return false;
	}

	// Scripts are looked up only after the native classes agree, so a mismatch there never asks
	// the script cache.
	Ref<Script> this_script;
	if (!find_reference_script(*this, this_script)) {
		return false;
	}
	Ref<Script> other_script;
	if (!find_reference_script(p_other, other_script)) {
		return false;
	}
	// A holder without a script is satisfied by the native check alone. A holder with one needs a
	// value whose script is the same or inherits from it.
	if (this_script.is_null()) {
		return true;
	}
	if (other_script.is_null()) {
		return false;
	}
	if (this_script != other_script && !other_script->inherits_script(this_script)) {
		return false;
	}
	return true;
}

Variant::Type QZScriptParser::DataType::packed_array_element_type(Variant::Type p_type) {
	// NIL doubles as the "not a packed array" answer, and is_packed_array() relies on that. A new
	// packed type must be added here and also in the name list of export_type_mismatch_message().
	switch (p_type) {
		case Variant::PACKED_BYTE_ARRAY:
		case Variant::PACKED_INT32_ARRAY:
		case Variant::PACKED_INT64_ARRAY:
			return Variant::INT;
		case Variant::PACKED_FLOAT32_ARRAY:
		case Variant::PACKED_FLOAT64_ARRAY:
			return Variant::FLOAT;
		case Variant::PACKED_STRING_ARRAY:
			return Variant::STRING;
		case Variant::PACKED_VECTOR2_ARRAY:
			return Variant::VECTOR2;
		case Variant::PACKED_VECTOR3_ARRAY:
			return Variant::VECTOR3;
		case Variant::PACKED_COLOR_ARRAY:
			return Variant::COLOR;
		case Variant::PACKED_VECTOR4_ARRAY:
			return Variant::VECTOR4;
		default:
			return Variant::NIL;
	}
}

bool QZScriptParser::DataType::is_packed_array() const {
	return kind == BUILTIN && packed_array_element_type(builtin_type) != Variant::NIL;
}

QZScriptParser::DataType QZScriptParser::DataType::packed_element_type() const {
	// Meaningful only when is_packed_array() holds; for other types the element comes back with
	// builtin type NIL.
	DataType element;
	element.kind = BUILTIN;
	element.builtin_type = packed_array_element_type(builtin_type);
	return element;
}

// ---- Export type checks

void QZScriptParser::set_class_script_source(ClassScriptSource p_source) {
	class_script_source = p_source;
}

QZScriptParser::ClassScriptSource QZScriptParser::get_class_script_source() {
	return class_script_source;
}

StringName QZScriptParser::get_script_global_name(const Ref<Script> &p_script) {
	// A script's class name is the global class registered for its file (scripts do not report
	// their own global name yet; when they do, this asks the script).
	if (p_script.is_null() || p_script->get_path().is_empty()) {
		return StringName();
	}
	const String path = p_script->get_path();
	// Each call walks the whole list of global classes and compares paths, so the cost grows with
	// their number. An empty name means that no class is registered for this file.
	LocalVector<StringName> classes;
	ScriptServer::get_global_class_list(classes);
	for (const StringName &name : classes) {
		if (ScriptServer::get_global_class_path(name) == path) {
			return name;
		}
	}
	return StringName();
}

StringName QZScriptParser::_find_narrowest_native_or_global_class(const DataType &p_type) {
	return find_narrowest_class(p_type, 0);
}

String QZScriptParser::export_type_mismatch_message(const StringName &p_annotation, const Vector<Variant::Type> &p_expected, const DataType &p_actual) {
	Vector<String> names;
	// Each expected type contributes its own name, its typed array and its packed arrays. STRING,
	// for example, adds "String", "Array[String]" and "PackedStringArray".
	for (const Variant::Type type : p_expected) {
		const String type_name = Variant::get_type_name(type);
		names.push_back(type_name);
		names.push_back("Array[" + type_name + "]");
		switch (type) {
			case Variant::INT:
				names.push_back("PackedByteArray");
				names.push_back("PackedInt32Array");
				names.push_back("PackedInt64Array");
				break;
			case Variant::FLOAT:
				names.push_back("PackedFloat32Array");
				names.push_back("PackedFloat64Array");
				break;
			case Variant::STRING:
				names.push_back("PackedStringArray");
				break;
			case Variant::VECTOR2:
				names.push_back("PackedVector2Array");
				break;
			case Variant::VECTOR3:
				names.push_back("PackedVector3Array");
				break;
			case Variant::VECTOR4:
				names.push_back("PackedVector4Array");
				break;
			case Variant::COLOR:
				names.push_back("PackedColorArray");
				break;
			default:
				break;
		}
	}

	String list;
	for (int i = 0; i < names.size(); i++) {
		if (i > 0) {
			// The last name gets the "or". Two names read "A" or "B"; three read "A", "B", or "C",
			// with a comma before the "or".
			if (i == names.size() - 1) {
				list += names.size() == 2 ? " or " : ", or ";
			} else {
				list += ", ";
			}
		}
		list += "\"" + names[i] + "\"";
	}
	return vformat("\"%s\" annotation requires a variable of type %s, but type \"%s\" was given instead.", p_annotation, list, p_actual.to_string());
}
