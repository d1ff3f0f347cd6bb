// Fuzzes the String methods that read script and file text (number parsers, decoders, path
// simplification, formatting), called by name on a String and on a StringName of the same text.
// Input: one byte choosing the method, one byte splitting the rest into the text and an argument
// text; both are read as UTF-8. The two bases must agree, and so must the validated form.

#include "core/string/string_name.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>

namespace {

const char *const METHODS[] = {
	"to_int",
	"to_float",
	"hex_to_int",
	"bin_to_int",
	"split_floats",
	"xml_unescape",
	"uri_decode",
	"uri_file_decode",
	"c_unescape",
	"format",
	"simplify_path",
	"is_valid_float",
	"is_valid_int",
	"hex_decode",
	"split",
	"get_slice_count",
};

bool setup() {
	fuzz_setup_engine();
	Variant::register_builtin_tables();
	return true;
}

// The arguments of p_method, made from the argument text.
int make_arguments(const char *p_method, const String &p_arg, Variant *r_args) {
	const String method(p_method);
	if (method == "split_floats" || method == "get_slice_count") {
		r_args[0] = p_arg;
		return 1;
	}
	if (method == "split") {
		r_args[0] = p_arg;
		r_args[1] = p_arg.length() % 2 == 0;
		r_args[2] = int64_t(p_arg.length() % 4);
		return 3;
	}
	if (method == "format") {
		// Values taken apart from the argument text: an array of its pieces and a dictionary of
		// its pieces keyed by position; the placeholder is the first piece when there is one.
		const Vector<String> pieces = p_arg.split(",");
		Array values;
		Dictionary keyed;
		for (int i = 0; i < pieces.size() && i < 8; i++) {
			values.push_back(pieces[i]);
			keyed[Variant(itos(i))] = pieces[i];
		}
		r_args[0] = p_arg.length() % 2 == 0 ? Variant(values) : Variant(keyed);
		if (pieces.size() > 1 && pieces[0].length() < 8) {
			r_args[1] = pieces[0];
			return 2;
		}
		return 1;
	}
	return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = setup();
	(void)ready;
	if (size < 2) {
		return 0;
	}
	const char *method = METHODS[data[0] % (sizeof(METHODS) / sizeof(METHODS[0]))];
	const size_t split = 2 + (size - 2) * data[1] / 256;
	const String text = fuzz_text(data + 2, split - 2);
	const String arg_text = fuzz_text(data + split, size - split);

	Variant args[3];
	const int argcount = make_arguments(method, arg_text, args);
	const Variant *argptrs[3] = { &args[0], &args[1], &args[2] };
	const StringName name(method);

	Variant on_text = text;
	Variant from_text;
	Callable::CallError error;
	on_text.callp(name, argptrs, argcount, from_text, error);
	FUZZ_ASSERT(error.error == Callable::CallError::CALL_OK);
	FUZZ_ASSERT(on_text == Variant(text));
	// The decoders never grow a text by more than the replacement of each byte of it.
	if (from_text.get_type() == Variant::STRING && String(method) != "format") {
		FUZZ_ASSERT(String(from_text).length() <= text.length() * 4);
	}

	Variant on_name = StringName(text);
	Variant from_name;
	on_name.callp(name, argptrs, argcount, from_name, error);
	FUZZ_ASSERT(error.error == Callable::CallError::CALL_OK);
	FUZZ_ASSERT(from_name.get_type() == from_text.get_type());
	FUZZ_ASSERT(from_name.hash_compare(from_text));

	// The validated form, with every argument present (defaults filled in by hand).
	const Vector<Variant> defaults = Variant::get_builtin_method_default_arguments(Variant::STRING, name);
	const int parameter_count = Variant::get_builtin_method_argument_count(Variant::STRING, name);
	Variant full_args[3];
	const Variant *full_ptrs[3] = { &full_args[0], &full_args[1], &full_args[2] };
	for (int i = 0; i < parameter_count; i++) {
		full_args[i] = i < argcount ? args[i] : defaults[defaults.size() - parameter_count + i];
	}
	Variant validated;
	Callable::CallError construct_error;
	Variant::construct(from_text.get_type(), validated, nullptr, 0, construct_error);
	Variant::get_validated_builtin_method(Variant::STRING, name)(&on_text, full_ptrs, parameter_count, &validated);
	FUZZ_ASSERT(validated.hash_compare(from_text));
	return 0;
}
