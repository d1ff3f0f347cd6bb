// The table of QZScript's own built-in functions. The analyzer types calls from the stored
// signatures and folds the constant ones; the interpreter calls the functions directly.
#include "modules/qzscript/qzscript_utility_functions.h"

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_language.h"

#include "core/errors/error_macros.h"
#include "core/string/node_path.h"
#include "core/string/print_string.h"
#include "core/string/translation_server.h"
#include "core/io/resource_loader.h"
#include "core/math/color.h"
#include "core/object/class_db.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

// Holds the built-in functions, their signatures and the lookups over them. register_functions
// fills a table keyed by name and a list that keeps registration order, and the lookups work only
// between that call and unregister_functions. Each stored pointer is a count_checked wrapper,
// which tests the argument count and then runs the matching qz_ function. Those functions write
// their result, or a translated failure message, into the return slot, and signal failure through
// the call error alone.
HashMap<StringName, QZScriptUtilityFunctions::UtilityFunctionEntry> QZScriptUtilityFunctions::utility_function_table;
List<StringName> QZScriptUtilityFunctions::utility_function_names;

namespace {

using CallError = Callable::CallError;

// A failure leaves its translated message in the result slot, as the analyzer and the interpreter
// read it, and the call error with its code, argument and expected type.
void fail_call(Variant *r_ret, CallError &r_error, CallError::Error p_code, int p_argument, int p_expected, const String &p_message) {
	r_error.error = p_code;
	r_error.argument = p_argument;
	// Holds a Variant type here, whereas count_checked stores an argument count in the same field.
	// A reader must look at the error code first to know which one it has.
	r_error.expected = p_expected;
	*r_ret = TranslationServer::translate_text(p_message);
}

// As above, keeping the argument and expected fields as they came in.
void fail_plain(Variant *r_ret, CallError &r_error, CallError::Error p_code, const String &p_message) {
	r_error.error = p_code;
	*r_ret = TranslationServer::translate_text(p_message);
}

void qz_convert(Variant *r_ret, const Variant **p_args, int, CallError &r_error) {
	// The second argument picks the target type. Only the first is handed to the constructor,
	// hence the count of 1, and the constructor reports its own failure through r_error.
	const int type = int(int64_t(*p_args[1]));
	Variant::construct(Variant::Type(type), *r_ret, p_args, 1, r_error);
}

void qz_type_exists(Variant *r_ret, const Variant **p_args, int, CallError &) {
	*r_ret = ClassDB::class_exists(StringName(*p_args[0]));
}

void qz_char(Variant *r_ret, const Variant **p_args, int, CallError &r_error) {
	const int64_t code = *p_args[0];
	// The unsigned cast lets one comparison reject both ends: -1 becomes 18446744073709551615 and
	// fails like any value above the limit.
	if (uint64_t(code) > 4294967295ULL) {
		fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::INT, "Expected an integer between 0 and 2^32 - 1.");
		return;
	}
	const char32_t point = char32_t(code);
	String text;
	text.append_utf32(&point, 1);
	*r_ret = text;
}

void qz_ord(Variant *r_ret, const Variant **p_args, int, CallError &r_error) {
	const String text = *p_args[0];
	// An empty string is refused as well as a longer one, so text[0] below has a character to
	// read. "A" gives 65.
	if (text.length() != 1) {
		fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::STRING, "Expected a string of length 1 (a character).");
		return;
	}
	*r_ret = int64_t(text[0]);
}

// The number of elements from p_from towards p_to in steps of p_step (p_step != 0), computed
// without overflow; -1 when it exceeds what one array may hold.
int64_t range_count(int64_t p_from, int64_t p_to, int64_t p_step) {
	// The distance fits in an unsigned 64-bit value even when the ends are at the extremes.
	const uint64_t distance = p_step > 0 ? uint64_t(p_to) - uint64_t(p_from) : uint64_t(p_from) - uint64_t(p_to);
	// Negating in unsigned arithmetic keeps the smallest 64-bit step valid, as its magnitude does
	// not fit in a signed value.
	const uint64_t stride = p_step > 0 ? uint64_t(p_step) : uint64_t(0) - uint64_t(p_step);
	// Rounds up without adding to the distance, which could wrap. From 0 to 10 by 3 the distance
	// is 10, so 10 / 3 gives 3 and the remainder adds one: 0, 3, 6, 9. From 5 to 0 by -2 it is 5 /
	// 2 plus one: 5, 3, 1.
	const uint64_t count = distance / stride + (distance % stride ? 1 : 0);
	// The limit is the largest int, because the caller sizes and indexes the array with int.
	return count > 2147483647ULL ? -1 : int64_t(count);
}

void qz_range(Variant *r_ret, const Variant **p_args, int p_arg_count, CallError &r_error) {
	// These defaults serve the shorter forms: one argument is the end, counted from 0, and two are
	// start and end with a step of 1.
	int64_t from = 0;
	int64_t to = 0;
	int64_t step = 1;
	switch (p_arg_count) {
		case 1:
			to = *p_args[0];
			break;
		case 2:
			from = *p_args[0];
			to = *p_args[1];
			break;
		case 3:
			from = *p_args[0];
			to = *p_args[1];
			step = *p_args[2];
			// Refused here because range_count divides by the step.
			if (step == 0) {
				fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 2, Variant::INT, "Step argument is zero!");
				return;
			}
			break;
		default:
			// The count is checked before the call (count_checked).
			return;
	}
	Array result;
	// A step that leads away from the end, or equal ends, gives an empty array and no error. The
	// test also guards range_count, whose unsigned subtraction would wrap to a huge distance if
	// the ends lay the wrong way round for the step.
	if ((step > 0 && from < to) || (step < 0 && from > to)) {
		const int64_t count = range_count(from, to, step);
		if (count < 0) {
			fail_plain(r_ret, r_error, CallError::CALL_ERROR_INVALID_METHOD, "Range too big.");
			return;
		}
		if (result.resize(int(count)) != OK) {
			fail_plain(r_ret, r_error, CallError::CALL_ERROR_INVALID_METHOD, "Cannot resize array.");
			return;
		}
		for (int64_t i = 0; i < count; i++) {
			// Each element is computed from the start instead of by repeated addition, so no value
			// past the last element is ever formed, and ends near the 64-bit extremes do not
			// overflow.
			result[int(i)] = from + i * step;
		}
	}
	*r_ret = result;
}

void qz_load(Variant *r_ret, const Variant **p_args, int, CallError &) {
	*r_ret = ResourceLoader::load(String(*p_args[0]), "", ResourceLoader::CACHE_MODE_REUSE);
}

void qz_inst_to_dict(Variant *r_ret, const Variant **p_args, int, CallError &r_error) {
	const Variant &value = *p_args[0];
	// A value that is not an object, or whose object does not validate, ends up as null here and
	// yields a null result without an error.
	Object *object = value.get_type() == Variant::OBJECT ? value.get_validated_object() : nullptr;
	if (!object) {
		*r_ret = Variant();
		return;
	}
	ScriptInstance *script_instance = object->get_script_instance();
	// The language test must come before the cast below: instances of other script languages share
	// the base class, and the static_cast would not notice them.
	if (!script_instance || script_instance->get_language() != QZScriptLanguage::get_singleton()) {
		fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::OBJECT, "Not a script with an instance.");
		return;
	}
	QZScriptInstance *instance = static_cast<QZScriptInstance *>(script_instance);
	const Ref<QZScript> script = instance->script;
	if (script.is_null()) {
		fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::OBJECT, "Not based on a script.");
		return;
	}
	const String path = script->get_script_path();
	Vector<StringName> inner_names;
	// Climbs from the instance's class to the outermost one, whose name is not added because it
	// has no owner. For class B inside A this collects B, A, and the reversal below turns it into
	// A, B, the order in which qz_dict_to_inst descends.
	for (QZScript *current = script.ptr(); current->_owner; current = current->_owner) {
		inner_names.push_back(current->local_name);
	}
	inner_names.reverse();
	// The path is the only link back to the script, so an instance of a script without a resource
	// file cannot be restored from a dictionary and is refused.
	if (!path.is_resource_file()) {
		fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::OBJECT, "Not based on a resource file.");
		return;
	}
	Dictionary result;
	result["@subpath"] = NodePath(inner_names, false);
	result["@path"] = path;
	for (const KeyValue<StringName, QZScript::MemberInfo> &entry : script->member_indices) {
		const int index = entry.value.index;
		// The has() test keeps a member from overwriting the two "@" entries, and the index test
		// keeps the read inside the instance's stored values.
		if (!result.has(entry.key) && index >= 0 && index < int(instance->members->values.size())) {
			result[entry.key] = instance->members->values[index];
		}
	}
	*r_ret = result;
}

void qz_dict_to_inst(Variant *r_ret, const Variant **p_args, int, CallError &r_error) {
	const Dictionary dictionary = *p_args[0];
	if (!dictionary.has("@path")) {
		fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::DICTIONARY, "Invalid instance dictionary format (missing @path).");
		return;
	}
	const Ref<Resource> loaded = ResourceLoader::load(String(dictionary["@path"]), "", ResourceLoader::CACHE_MODE_REUSE);
	// Tested in two stages to tell the failures apart: nothing loaded or a resource that is no
	// script fails here, and a script of another language fails at the conversion below.
	if (!Object::down_cast<Script>(loaded.ptr())) {
		fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::DICTIONARY, "Invalid instance dictionary format (can't load script at @path).");
		return;
	}
	Ref<QZScript> script = loaded;
	if (script.is_null()) {
		fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::DICTIONARY, "Invalid instance dictionary format (invalid script at @path).");
		return;
	}
	// Optional: without it, or with an empty path, the outermost class of the file is
	// instantiated. Otherwise each name selects an inner class of the one found before, and the
	// first unknown name ends the call.
	if (dictionary.has("@subpath")) {
		const NodePath subpath = dictionary["@subpath"];
		for (int i = 0; i < subpath.get_name_count(); i++) {
			const Ref<QZScript> *inner = script->subclasses.getptr(subpath.get_name(i));
			if (!inner) {
				fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::DICTIONARY, "Invalid instance dictionary (invalid subclasses).");
				return;
			}
			script = *inner;
		}
	}
	// The members are initialised but _init does not run: its arguments are not known.
	const Variant made = script->_new(nullptr, -1, r_error);
	// Only the message is written here, as _new has already filled in r_error.
	if (r_error.error != CallError::CALL_OK) {
		*r_ret = TranslationServer::translate_text("Cannot instantiate QZScript class.");
		return;
	}
	Object *object = made.get_validated_object();
	// The unchecked cast holds because the object was just made by a QZScript.
	QZScriptInstance *instance = object ? static_cast<QZScriptInstance *>(object->get_script_instance()) : nullptr;
	if (instance) {
		// Saved data may hold anything: a value is converted to its member's type as a property
		// write converts it, and one that cannot be is reported and left at the member's default,
		// since typed instructions read members without checking them.
		for (const KeyValue<StringName, QZScript::MemberInfo> &entry : instance->script->member_indices) {
			// The loop runs over the members, not the dictionary, so unknown keys, "@path" and
			// "@subpath" are passed over, and a member without a saved value keeps its initial
			// one.
			const Variant *stored = dictionary.getptr(entry.key);
			const int index = entry.value.index;
			if (!stored || index < 0 || index >= int(instance->members->values.size())) {
				continue;
			}
			Variant fitted;
			if (!QZScriptInstance::fit_member_value(entry.value.data_type, *stored, fitted)) {
				// Only a warning: one unfit value does not fail the call, and the remaining
				// members are still restored.
				WARN_MSG(vformat("dict_to_inst: the value for member \"%s\" (a %s) does not fit its type and was skipped.", entry.key, Variant::get_type_name(stored->get_type())));
				continue;
			}
			instance->members->values[index] = fitted;
		}
	}
	*r_ret = made;
}

void qz_color8(Variant *r_ret, const Variant **p_args, int p_arg_count, CallError &) {
	// Repeats the default of 255 declared at registration, since a call with three arguments can
	// arrive here without the fourth filled in. Channels are divided by 255 and not clamped, so
	// 255 gives 1.0 and 510 gives 2.0.
	const int64_t alpha = p_arg_count >= 4 ? int64_t(*p_args[3]) : 255;
	*r_ret = Color(float(int64_t(*p_args[0])) / 255.0f, float(int64_t(*p_args[1])) / 255.0f, float(int64_t(*p_args[2])) / 255.0f, float(alpha) / 255.0f);
}

// One level of the current script call stack, level 0 innermost.
struct StackLevelText {
	String source;
	String function;
	int line = 0;
};

// Copies the levels out of the language's debug interface so that the three stack functions share
// one form. Without a language singleton the result is empty.
LocalVector<StackLevelText> current_stack() {
	LocalVector<StackLevelText> levels;
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	const int count = language ? language->debug_get_stack_level_count() : 0;
	for (int i = 0; i < count; i++) {
		levels.push_back({ language->debug_get_stack_level_source(i), language->debug_get_stack_level_function(i), language->debug_get_stack_level_line(i) });
	}
	return levels;
}

void qz_print_debug(Variant *r_ret, const Variant **p_args, int p_arg_count, CallError &) {
	String text;
	// The arguments are joined with no separator, so "a" and 1 print as "a1".
	for (int i = 0; i < p_arg_count; i++) {
		text += String(*p_args[i]);
	}
	const LocalVector<StackLevelText> levels = current_stack();
	// With no script on the stack the text is printed without a location, and levels[0] is not
	// touched.
	if (!levels.is_empty()) {
		text += "\n   At: " + levels[0].source + ":" + itos(levels[0].line) + ":" + levels[0].function + "()";
	}
	print_line(text);
	*r_ret = Variant();
}

void qz_print_stack(Variant *r_ret, const Variant **, int, CallError &) {
	const LocalVector<StackLevelText> levels = current_stack();
	for (uint32_t i = 0; i < levels.size(); i++) {
		print_line("Frame " + itos(i) + " - " + levels[i].source + ":" + itos(levels[i].line) + " in function '" + levels[i].function + "'");
	}
	*r_ret = Variant();
}

void qz_get_stack(Variant *r_ret, const Variant **, int, CallError &) {
	Array stack;
	// The element type is set while the array is still empty, so scripts receive an array typed as
	// dictionaries even when there are no levels.
	stack.set_typed(Variant::DICTIONARY, StringName(), Variant());
	for (const StackLevelText &level : current_stack()) {
		Dictionary frame;
		frame["source"] = level.source;
		frame["function"] = level.function;
		frame["line"] = level.line;
		stack.push_back(frame);
	}
	*r_ret = stack;
}

void qz_len(Variant *r_ret, const Variant **p_args, int, CallError &r_error) {
	const Variant &value = *p_args[0];
	const Variant::Type type = value.get_type();
	// String names are measured through their text, in characters and not bytes.
	if (type == Variant::STRING || type == Variant::STRING_NAME) {
		*r_ret = int64_t(String(value).length());
	} else if (type == Variant::DICTIONARY) {
		*r_ret = int64_t(Dictionary(value).size());
	} else if (type == Variant::ARRAY) {
		*r_ret = int64_t(Array(value).size());
	} else if (type >= Variant::PACKED_BYTE_ARRAY && type <= Variant::PACKED_VECTOR4_ARRAY) {
		// A separate error object keeps this inner call from altering the caller's r_error. The
		// type test before it relies on the packed array types being consecutive in the Variant
		// enum, so a new one must be added within that range.
		CallError size_error;
		Variant copy = value;
		copy.callp("size", nullptr, 0, *r_ret, size_error);
	} else {
		// The format is translated before the type name goes in, because the translation is looked
		// up by the unfilled text.
		fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::NIL, vformat(TranslationServer::translate_text("Value of type '%s' can't provide a length."), Variant::get_type_name(type)));
	}
}

void qz_is_instance_of(Variant *r_ret, const Variant **p_args, int, CallError &r_error) {
	const Variant &value = *p_args[0];
	const Variant &type = *p_args[1];
	// An integer is taken as a Variant type number and compared exactly: a float is not an
	// instance of TYPE_INT. This form never looks at the value as an object, so it also works for
	// values that are none.
	if (type.get_type() == Variant::INT) {
		*r_ret = int(value.get_type()) == int(int64_t(type));
		return;
	}
	const char *invalid_type = "Invalid type argument for is_instance_of(), should be a TYPE_* constant, a class or a script.";
	bool freed = false;
	// The flag separates a freed object from a value that holds no object. Both give a null
	// pointer, but they are reported with different messages.
	Object *type_object = type.get_validated_object_with_check(freed);
	if (freed) {
		fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 1, Variant::NIL, "Type argument is a previously freed instance.");
		return;
	}
	if (!type_object) {
		fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 1, Variant::NIL, invalid_type);
		return;
	}
	Object *value_object = value.get_validated_object_with_check(freed);
	if (freed) {
		fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::NIL, "Value argument is a previously freed instance.");
		return;
	}
	// A value that is null or not an object is simply no instance of a class, so the answer is
	// false and not an error. The type argument has been validated by then, so a bad type is
	// reported even for such a value.
	if (!value_object) {
		*r_ret = false;
		return;
	}
	if (QZScriptNativeClass *native = Object::down_cast<QZScriptNativeClass>(type_object)) {
		*r_ret = ClassDB::is_parent_class(value_object->get_type_name(), native->get_name());
		return;
	}
	if (Script *script = Object::down_cast<Script>(type_object)) {
		bool found = false;
		if (ScriptInstance *instance = value_object->get_script_instance()) {
			// Follows the script and then its bases, comparing by identity, and stops at the first
			// match. An object with no script instance skips the loop and gives false.
			for (Ref<Script> look = instance->get_script(); look.is_valid() && !found; look = look->get_base_script()) {
				found = look.ptr() == script;
			}
		}
		*r_ret = found;
		return;
	}
	// Reached when the type argument is a live object that is neither a native class nor a script.
	fail_call(r_ret, r_error, CallError::CALL_ERROR_INVALID_ARGUMENT, 1, Variant::NIL, invalid_type);
}

// The functions read their arguments without checking how many there are; every call reaches them
// through this check, so that a call with a wrong count (a folded call the analyzer is about to
// report, a call through a callable value) is refused before a missing argument is read.
template <QZScriptUtilityFunctions::UtilityFunction F, int MIN, int MAX>
void count_checked(Variant *r_ret, const Variant **p_args, int p_arg_count, CallError &r_error) {
	// A refusal leaves the result slot as it was and sets only the code and the expected count, so
	// a caller must check the error before it uses the result.
	if (p_arg_count < MIN) {
		r_error.error = CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = MIN;
		return;
	}
	// A negative MAX means no upper limit, as for print_debug. Zero is a real limit: print_stack
	// refuses a single argument.
	if (MAX >= 0 && p_arg_count > MAX) {
		r_error.error = CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
		r_error.expected = MAX;
		return;
	}
	F(r_ret, p_args, p_arg_count, r_error);
}

} // namespace

void QZScriptUtilityFunctions::_register_function(const StringName &p_name, const MethodInfo &p_method_info, UtilityFunction p_function, bool p_is_const) {
	// A leading "_" keeps a name that is a word of the implementation language out of the way.
	const String text = p_name;
	// Scripts see the stripped name, so "_char" is stored and found as "char".
	const StringName name = text.begins_with("_") ? StringName(text.substr(1)) : p_name;
	// Checked after the underscore is removed, so "_char" and "char" count as the same name. On a
	// clash the first entry stays and the list gets no duplicate.
	CHECK_FAIL(utility_function_table.has(name));
	UtilityFunctionEntry entry;
	entry.function = p_function;
	entry.method_info = p_method_info;
	entry.constant = p_is_const;
	utility_function_table.insert(name, entry);
	utility_function_names.push_back(name);
}

void QZScriptUtilityFunctions::register_functions() {
	// The usage flag makes a NIL type mean "a value of any type". Without it NIL means no value,
	// as in nothing below, which marks functions that return none.
	const PropertyInfo any(Variant::NIL, "", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_NIL_IS_VARIANT);
	const auto arg_any = [&](const char *p_name) {
		PropertyInfo info = any;
		info.name = p_name;
		return info;
	};
	// Builds the signature that the analyzer reads. It does not enforce the argument count, so the
	// bounds given to count_checked must be kept in step with it by hand.
	const auto function = [](const PropertyInfo &p_return, const char *p_name, const Vector<PropertyInfo> &p_arguments, bool p_vararg) {
		MethodInfo info(p_name);
		info.return_val = p_return;
		info.arguments = p_arguments;
		if (p_vararg) {
			info.flags |= METHOD_FLAG_VARARG;
		}
		return info;
	};
	const auto ret = [](Variant::Type p_type) { return PropertyInfo(p_type, ""); };

	const PropertyInfo type_argument(Variant::INT, "type", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_CLASS_IS_ENUM, "Variant.Type");
	const PropertyInfo nothing(Variant::NIL, "");
	// The final argument marks the function as constant, which lets calls be folded during
	// analysis. It is false for those that read files, inspect the stack, print or convert
	// instances, as their outcome or effect belongs to run time.
	_register_function("convert", function(any, "convert", { arg_any("what"), type_argument }, false), count_checked<qz_convert, 2, 2>, true);
	_register_function("type_exists", function(ret(Variant::BOOL), "type_exists", { PropertyInfo(Variant::STRING_NAME, "type") }, false), count_checked<qz_type_exists, 1, 1>, true);
	_register_function("_char", function(ret(Variant::STRING), "char", { PropertyInfo(Variant::INT, "code") }, false), count_checked<qz_char, 1, 1>, true);
	_register_function("ord", function(ret(Variant::INT), "ord", { PropertyInfo(Variant::STRING, "char") }, false), count_checked<qz_ord, 1, 1>, true);
	// Declared as vararg with no named arguments, so the limit of one to three exists only in the
	// count_checked bounds.
	_register_function("range", function(ret(Variant::ARRAY), "range", {}, true), count_checked<qz_range, 1, 3>, false);
	_register_function("load", function(PropertyInfo(Variant::OBJECT, "", PROPERTY_HINT_RESOURCE_TYPE, "Resource", PROPERTY_USAGE_DEFAULT, "Resource"), "load", { PropertyInfo(Variant::STRING, "path") }, false), count_checked<qz_load, 1, 1>, false);
	_register_function("inst_to_dict", function(ret(Variant::DICTIONARY), "inst_to_dict", { PropertyInfo(Variant::OBJECT, "instance") }, false), count_checked<qz_inst_to_dict, 1, 1>, false);
	_register_function("dict_to_inst", function(ret(Variant::OBJECT), "dict_to_inst", { PropertyInfo(Variant::DICTIONARY, "dictionary") }, false), count_checked<qz_dict_to_inst, 1, 1>, false);
	MethodInfo color8 = function(ret(Variant::COLOR), "Color8", { PropertyInfo(Variant::INT, "r8"), PropertyInfo(Variant::INT, "g8"), PropertyInfo(Variant::INT, "b8"), PropertyInfo(Variant::INT, "a8") }, false);
	// Defaults belong to the last arguments, so this one is for a8, and it matches the lower bound
	// of 3 below.
	color8.default_arguments.push_back(255);
	_register_function("Color8", color8, count_checked<qz_color8, 3, 4>, true);
	_register_function("print_debug", function(nothing, "print_debug", {}, true), count_checked<qz_print_debug, 0, -1>, false);
	_register_function("print_stack", function(nothing, "print_stack", {}, false), count_checked<qz_print_stack, 0, 0>, false);
	_register_function("get_stack", function(ret(Variant::ARRAY), "get_stack", {}, false), count_checked<qz_get_stack, 0, 0>, false);
	_register_function("len", function(ret(Variant::INT), "len", { arg_any("var") }, false), count_checked<qz_len, 1, 1>, true);
	_register_function("is_instance_of", function(ret(Variant::BOOL), "is_instance_of", { arg_any("value"), arg_any("type") }, false), count_checked<qz_is_instance_of, 2, 2>, true);
}

void QZScriptUtilityFunctions::unregister_functions() {
	// Both containers are emptied together, which also allows registration to run again without
	// meeting its own earlier names.
	utility_function_names.clear();
	utility_function_table.clear();
}

QZScriptUtilityFunctions::UtilityFunction QZScriptUtilityFunctions::get_function(const StringName &p_function) {
	// Takes the name as stored, without the leading underscore. An unknown name trips the check
	// and returns null, so callers that are unsure ask function_exists first.
	const UtilityFunctionEntry *entry = utility_function_table.getptr(p_function);
	CHECK_NULL_V(entry, nullptr);
	return entry->function;
}

bool QZScriptUtilityFunctions::function_exists(const StringName &p_function) {
	return utility_function_table.has(p_function);
}

MethodInfo QZScriptUtilityFunctions::get_function_info(const StringName &p_function) {
	const UtilityFunctionEntry *entry = utility_function_table.getptr(p_function);
	CHECK_NULL_V(entry, MethodInfo());
	return entry->method_info;
}

int QZScriptUtilityFunctions::get_function_argument_count(const StringName &p_function) {
	const UtilityFunctionEntry *entry = utility_function_table.getptr(p_function);
	CHECK_NULL_V(entry, 0);
	// Counts declared arguments, including those with defaults and leaving out varargs: 4 for
	// Color8, 0 for range.
	return entry->method_info.arguments.size();
}

bool QZScriptUtilityFunctions::is_function_constant(const StringName &p_function) {
	const UtilityFunctionEntry *entry = utility_function_table.getptr(p_function);
	CHECK_NULL_V(entry, false);
	return entry->constant;
}

void QZScriptUtilityFunctions::get_function_names(List<StringName> *r_functions) {
	// Appends in registration order and does not clear the list first, so names already in it
	// stay. The pointer must not be null.
	for (const StringName &name : utility_function_names) {
		r_functions->push_back(name);
	}
}
