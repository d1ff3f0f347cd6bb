// The table of QZScript's own built-in functions. The analyzer types calls from the stored
// signatures and folds the constant ones; the interpreter calls the functions directly.
#include "modules/qzscript/qzscript_utility_functions.h"

#include "core/errors/error_macros.h"
#include "core/io/resource_loader.h"
#include "core/math/color.h"
#include "core/object/class_db.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

HashMap<StringName, QZScriptUtilityFunctions::UtilityFunctionEntry> QZScriptUtilityFunctions::utility_function_table;
List<StringName> QZScriptUtilityFunctions::utility_function_names;

namespace {

using CallError = Callable::CallError;

// A failure leaves its message in the result slot, as the analyzer and the interpreter read it.
void fail_argument(Variant *r_ret, CallError &r_error, int p_argument, Variant::Type p_expected, const String &p_message) {
	r_error.error = CallError::CALL_ERROR_INVALID_ARGUMENT;
	r_error.argument = p_argument;
	r_error.expected = p_expected;
	*r_ret = p_message;
}

bool check_count(int p_count, int p_min, int p_max, CallError &r_error) {
	if (p_count < p_min) {
		r_error.error = CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = p_min;
		return false;
	}
	if (p_count > p_max) {
		r_error.error = CallError::CALL_ERROR_TOO_MANY_ARGUMENTS;
		r_error.expected = p_max;
		return false;
	}
	return true;
}

void qz_convert(Variant *r_ret, const Variant **p_args, int p_arg_count, CallError &r_error) {
	if (!check_count(p_arg_count, 2, 2, r_error)) {
		return;
	}
	if (p_args[1]->get_type() != Variant::INT) {
		fail_argument(r_ret, r_error, 1, Variant::INT, String());
		*r_ret = Variant();
		return;
	}
	const int64_t type = *p_args[1];
	if (type < 0 || type >= Variant::VARIANT_MAX) {
		fail_argument(r_ret, r_error, 0, Variant::NIL, "Invalid type argument to convert(), use TYPE_* constants.");
		return;
	}
	Variant::construct(Variant::Type(type), *r_ret, p_args, 1, r_error);
}

void qz_type_exists(Variant *r_ret, const Variant **p_args, int p_arg_count, CallError &r_error) {
	if (check_count(p_arg_count, 1, 1, r_error)) {
		*r_ret = ClassDB::class_exists(*p_args[0]);
	}
}

void qz_char(Variant *r_ret, const Variant **p_args, int p_arg_count, CallError &r_error) {
	if (!check_count(p_arg_count, 1, 1, r_error)) {
		return;
	}
	const int64_t code = *p_args[0];
	if (code < 0 || code > 4294967295LL) {
		fail_argument(r_ret, r_error, 0, Variant::INT, "Expected an integer between 0 and 2^32 - 1.");
		return;
	}
	const char32_t text[2] = { char32_t(code), 0 };
	*r_ret = String(text);
}

void qz_ord(Variant *r_ret, const Variant **p_args, int p_arg_count, CallError &r_error) {
	if (!check_count(p_arg_count, 1, 1, r_error)) {
		return;
	}
	if (p_args[0]->get_type() != Variant::STRING && p_args[0]->get_type() != Variant::STRING_NAME) {
		fail_argument(r_ret, r_error, 0, Variant::STRING, String());
		*r_ret = Variant();
		return;
	}
	const String text = *p_args[0];
	if (text.length() != 1) {
		fail_argument(r_ret, r_error, 0, Variant::STRING, "Expected a string of length 1 (a character).");
		return;
	}
	*r_ret = int64_t(text[0]);
}

void qz_range(Variant *r_ret, const Variant **p_args, int p_arg_count, CallError &r_error) {
	if (!check_count(p_arg_count, 1, 3, r_error)) {
		return;
	}
	for (int i = 0; i < p_arg_count; i++) {
		if (p_args[i]->get_type() != Variant::INT && p_args[i]->get_type() != Variant::FLOAT) {
			fail_argument(r_ret, r_error, i, Variant::INT, String());
			*r_ret = Variant();
			return;
		}
	}
	int64_t from = 0, to = 0, step = 1;
	if (p_arg_count == 1) {
		to = *p_args[0];
	} else {
		from = *p_args[0];
		to = *p_args[1];
		if (p_arg_count == 3) {
			step = *p_args[2];
		}
	}
	if (step == 0) {
		fail_argument(r_ret, r_error, 2, Variant::INT, "Step argument is zero!");
		return;
	}
	Array result;
	if ((step > 0 && from < to) || (step < 0 && from > to)) {
		const int64_t count = step > 0 ? (to - from + step - 1) / step : (from - to - step - 1) / -step;
		result.resize(int(count));
		int64_t value = from;
		for (int64_t i = 0; i < count; i++, value += step) {
			result[int(i)] = value;
		}
	}
	*r_ret = result;
}

void qz_load(Variant *r_ret, const Variant **p_args, int p_arg_count, CallError &r_error) {
	if (!check_count(p_arg_count, 1, 1, r_error)) {
		return;
	}
	if (p_args[0]->get_type() != Variant::STRING) {
		fail_argument(r_ret, r_error, 0, Variant::STRING, String());
		*r_ret = Variant();
		return;
	}
	*r_ret = ResourceLoader::load(*p_args[0]);
}

void qz_len(Variant *r_ret, const Variant **p_args, int p_arg_count, CallError &r_error) {
	if (!check_count(p_arg_count, 1, 1, r_error)) {
		return;
	}
	const Variant &value = *p_args[0];
	switch (value.get_type()) {
		case Variant::STRING:
		case Variant::STRING_NAME:
			*r_ret = int64_t(String(value).length());
			return;
		case Variant::DICTIONARY:
			*r_ret = int64_t(Dictionary(value).size());
			return;
		default:
			if (value.get_type() == Variant::ARRAY || (value.get_type() >= Variant::PACKED_BYTE_ARRAY && value.get_type() < Variant::VARIANT_MAX)) {
				Variant copy = value;
				copy.callp("size", nullptr, 0, *r_ret, r_error);
				return;
			}
			fail_argument(r_ret, r_error, 0, Variant::NIL, "Value of type '" + Variant::get_type_name(value.get_type()) + "' can't provide a length.");
	}
}

void qz_color8(Variant *r_ret, const Variant **p_args, int p_arg_count, CallError &r_error) {
	if (!check_count(p_arg_count, 3, 4, r_error)) {
		return;
	}
	const int64_t alpha = p_arg_count == 4 ? int64_t(*p_args[3]) : 255;
	*r_ret = Color(float(int64_t(*p_args[0])) / 255.0f, float(int64_t(*p_args[1])) / 255.0f, float(int64_t(*p_args[2])) / 255.0f, float(alpha) / 255.0f);
}

} // namespace

void QZScriptUtilityFunctions::_register_function(const StringName &p_name, const MethodInfo &p_method_info, UtilityFunction p_function, bool p_is_const) {
	CHECK_FAIL(utility_function_table.has(p_name));
	UtilityFunctionEntry entry;
	entry.function = p_function;
	entry.method_info = p_method_info;
	entry.constant = p_is_const;
	utility_function_table.insert(p_name, entry);
	utility_function_names.push_back(p_name);
}

void QZScriptUtilityFunctions::register_functions() {
	const PropertyInfo any(Variant::NIL, "", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_NIL_IS_VARIANT);
	const auto arg_any = [&](const char *p_name) {
		PropertyInfo info = any;
		info.name = p_name;
		return info;
	};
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
	_register_function("convert", function(any, "convert", { arg_any("what"), type_argument }, false), qz_convert, true);
	_register_function("type_exists", function(ret(Variant::BOOL), "type_exists", { PropertyInfo(Variant::STRING_NAME, "type") }, false), qz_type_exists, true);
	_register_function("char", function(ret(Variant::STRING), "char", { PropertyInfo(Variant::INT, "code") }, false), qz_char, true);
	_register_function("ord", function(ret(Variant::INT), "ord", { PropertyInfo(Variant::STRING, "char") }, false), qz_ord, true);
	_register_function("range", function(ret(Variant::ARRAY), "range", {}, true), qz_range, false);
	_register_function("load", function(PropertyInfo(Variant::OBJECT, "", PROPERTY_HINT_RESOURCE_TYPE, "Resource", PROPERTY_USAGE_DEFAULT, "Resource"), "load", { PropertyInfo(Variant::STRING, "path") }, false), qz_load, false);
	MethodInfo color8 = function(ret(Variant::COLOR), "Color8", { PropertyInfo(Variant::INT, "r8"), PropertyInfo(Variant::INT, "g8"), PropertyInfo(Variant::INT, "b8"), PropertyInfo(Variant::INT, "a8") }, false);
	color8.default_arguments.push_back(255);
	_register_function("Color8", color8, qz_color8, true);
	_register_function("len", function(ret(Variant::INT), "len", { arg_any("var") }, false), qz_len, true);
}

void QZScriptUtilityFunctions::unregister_functions() {
	utility_function_names.clear();
	utility_function_table.clear();
}

QZScriptUtilityFunctions::UtilityFunction QZScriptUtilityFunctions::get_function(const StringName &p_function) {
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
	return entry->method_info.arguments.size();
}

bool QZScriptUtilityFunctions::is_function_constant(const StringName &p_function) {
	const UtilityFunctionEntry *entry = utility_function_table.getptr(p_function);
	CHECK_NULL_V(entry, false);
	return entry->constant;
}

void QZScriptUtilityFunctions::get_function_names(List<StringName> *r_functions) {
	for (const StringName &name : utility_function_names) {
		r_functions->push_back(name);
	}
}
