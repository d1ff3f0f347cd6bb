// Built-in methods of String and StringName. Every String instance method has a StringName twin
// with the same record that runs the same String operation on the name's text; the six number
// and character makers are String statics, and a name's hash is its stored hash.
#include "core/variant/variant_call.h"

namespace {

// ---- StringName twins. The name's text is taken as a String sharing the interned buffer (one
// atomic reference, no copy of the characters and no table lookup); the empty name gives the
// empty String. Results are the String operation's own: a String never becomes a name again.

ZN_INLINE String name_text(const Variant *p_base) {
	return VariantPayload<StringName>::get(p_base);
}

// Declared without a body. The specialization below matches a const member function of String and
// nothing else, so asking for a twin of a method that changes its String does not compile.
template <auto M>
struct StringNameTwinBinder;

// R and P are deduced from M, and M is itself a template argument, so each method gets its own
// four static functions and no state has to be kept beside them. The functions differ in what they
// are handed: Variants with a count, Variants already checked, or raw typed pointers.
template <typename R, typename... P, R (String::*M)(P...) const>
struct StringNameTwinBinder<M> {
	static void call(Variant *p_base, const Variant **p_args, int p_argcount, Variant &r_ret, const Vector<Variant> &p_defaults, Callable::CallError &r_error) {
		// The local String must live until the call has ended, since the method runs on its
		// address. The name in p_base is read and never written.
		String text = name_text(p_base);
		call_builtin_with_defaults(&text, M, p_args, p_argcount, r_ret, r_error, p_defaults);
	}
	// The argument count is ignored and there is no error to report through, so the caller must
	// pass every parameter with its right type. For find that means the text and the position,
	// although call accepts the text alone and takes 0 from the defaults.
	static void validated(Variant *p_base, const Variant **p_args, int, Variant *r_ret) {
		const String text = name_text(p_base);
		// The argument and result handling is that of a String member with this signature; the
		// twin changes nothing but the base it runs on.
		BuiltinMemberCall<String, R (String::*)(P...) const>::validated(&text, M, p_args, r_ret);
	}
	// Here p_base points to a bare StringName, not to a Variant holding one, so name_text cannot
	// be used and the name is converted directly.
	static void ptr(void *p_base, const void **p_args, void *r_ret, int) {
		const String text = *static_cast<const StringName *>(p_base);
		BuiltinMemberCall<String, R (String::*)(P...) const>::ptr(&text, M, p_args, r_ret);
	}
	// Built from the result and parameter types alone. The String that the twin makes for itself
	// does not show in the signature.
	static void signature(VariantBuiltInMethodInfo &r_info) { builtin_call_detail::fill_signature<R, P...>(r_info); }
};

// The counterpart for operations written as free functions, such as string_length, which take the
// text as a pointer in their first parameter.
template <auto F>
struct StringNameHelperTwinBinder;

// The leading const String * is matched apart from P, so it is filled with the twin's own text and
// never counts as a caller's argument. For string_contains, P is the single const String &
// searched for.
template <typename R, typename... P, R (*F)(const String *, P...)>
struct StringNameHelperTwinBinder<F> {
	static void call(Variant *p_base, const Variant **p_args, int p_argcount, Variant &r_ret, const Vector<Variant> &p_defaults, Callable::CallError &r_error) {
		const String text = name_text(p_base);
		// The defaults come before the error here, while call_builtin_with_defaults takes the
		// error first. Keep this in mind when copying a line from one binder to the other.
		call_builtin_helper_with_defaults<const String, R, P...>(&text, F, p_args, p_argcount, r_ret, p_defaults, r_error);
	}
	static void validated(Variant *p_base, const Variant **p_args, int, Variant *r_ret) {
		const String text = name_text(p_base);
		call_builtin_helper_validated<const String, R, P...>(&text, F, p_args, r_ret);
	}
	static void ptr(void *p_base, const void **p_args, void *r_ret, int) {
		const String text = *static_cast<const StringName *>(p_base);
		call_builtin_helper_ptr<const String, R, P...>(&text, F, p_args, r_ret);
	}
	static void signature(VariantBuiltInMethodInfo &r_info) { builtin_call_detail::fill_signature<R, P...>(r_info); }
};

// A String method, then at once its StringName twin with the same defaults and flags.
template <auto M>
void register_text_method(const char *p_name, const Vector<Variant> &p_defaults = Vector<Variant>()) {
	// No type is passed: M is a member of String, and that is what ties this record to String.
	register_builtin_method<M>(p_name, p_defaults);
	// The twin binder is a plain struct with static functions, so the type it belongs to has to be
	// named. The same p_defaults go into both records, so a call that leaves out arguments gets
	// the same values on a String and on a name.
	register_builtin_method_record(Variant::STRING_NAME, StringName(p_name), make_builtin_method_record<StringNameTwinBinder<M>>(p_defaults, true, false));
}

// Used for the functions of this file that take a const String *. A function that takes a
// StringName pointer does not fit the helper twin and has to be registered directly.
template <auto F>
void register_text_helper(const char *p_name, const Vector<Variant> &p_defaults = Vector<Variant>()) {
	register_builtin_helper_method<F>(p_name, p_defaults);
	register_builtin_method_record(Variant::STRING_NAME, StringName(p_name), make_builtin_method_record<StringNameHelperTwinBinder<F>>(p_defaults, true, false));
}

// ---- Methods computed in the entry points.

// From the element count, which includes the terminating NUL.
int32_t string_length(const String *p_self) {
	// "abc" has 4 elements, so its length is 3. An empty text may have 0 elements (no buffer) or 1
	// (the NUL alone), and the test keeps the first case from giving -1.
	const int64_t count = p_self->size();
	return count > 0 ? int32_t(count - 1) : 0;
}

// Covers both forms of the empty text, 0 elements and 1, so it is true exactly when string_length
// gives 0.
bool string_is_empty(const String *p_self) {
	return p_self->size() <= 1;
}

// The search from position 0: an empty argument is never found.
bool string_contains(const String *p_self, const String &p_what) {
	// The comparison is with -1 and not with 0, because a match at the very start is position 0:
	// "ab" in "abc" is found there.
	return p_self->find(p_what, 0) != -1;
}

// The same test on the result of findn, so contains and containsn differ in nothing but the search
// they run.
bool string_containsn(const String *p_self, const String &p_what) {
	return p_self->findn(p_what, 0) != -1;
}

// The stored hash of the name (that of the empty text for the empty name), equal to the String
// hash of its text; 32 bits, never negative.
uint32_t string_name_hash(const StringName *p_self) {
	return p_self->hash();
}

// ---- Overloaded operations, named by the signature the methods take.
typedef int (String::*SearchFrom)(const String &, int) const;
// These types serve as casts at registration. The address of an overloaded method has no single
// type, so it cannot be given to an auto template parameter until a cast has picked one overload.
typedef int (String::*CountRange)(const String &, int, int) const;
typedef bool (String::*TextTest)(const String &) const;
typedef String (String::*TextEdit)(const String &) const;
typedef String (String::*TextReplace)(const String &, const String &) const;
// The text to split at, a flag and a count, in that order; the defaults given to split and rsplit
// must follow it.
typedef Vector<String> (String::*TextSplit)(const String &, bool, int) const;

} // namespace

// Each name is registered together with its defaults, which stand for the last parameters. A
// default must therefore have the type and place of the parameter it fills, and adding a parameter
// at the end of a String method means revisiting its defaults here.
void register_builtin_methods_string() {
	register_text_method<&String::casecmp_to>("casecmp_to");
	register_text_method<&String::nocasecmp_to>("nocasecmp_to");
	register_text_method<&String::naturalcasecmp_to>("naturalcasecmp_to");
	register_text_method<&String::naturalnocasecmp_to>("naturalnocasecmp_to");
	register_text_method<&String::filecasecmp_to>("filecasecmp_to");
	register_text_method<&String::filenocasecmp_to>("filenocasecmp_to");
	register_text_helper<&string_length>("length");
	register_text_method<&String::substr>("substr", builtin_defaults(-1));
	// Cast to the overload whose separator is a String; get_slicec is a separate method with a
	// name of its own and needs no cast.
	register_text_method<static_cast<String (String::*)(const String &, int) const>(&String::get_slice)>("get_slice");
	register_text_method<&String::get_slicec>("get_slicec");
	register_text_method<static_cast<int (String::*)(const String &) const>(&String::get_slice_count)>("get_slice_count");
	// With one default for two parameters, find(what) runs as find(what, 0), and find() without a
	// text is still an error.
	register_text_method<static_cast<SearchFrom>(&String::find)>("find", builtin_defaults(0));
	register_text_method<static_cast<SearchFrom>(&String::findn)>("findn", builtin_defaults(0));
	// Two defaults for three parameters: count(what) runs as count(what, 0, 0), and count(what, 5)
	// as count(what, 5, 0).
	register_text_method<static_cast<CountRange>(&String::count)>("count", builtin_defaults(0, 0));
	register_text_method<static_cast<CountRange>(&String::countn)>("countn", builtin_defaults(0, 0));
	// The default position is -1 where find has 0, so rfind(what) hands -1 to the method.
	register_text_method<static_cast<SearchFrom>(&String::rfind)>("rfind", builtin_defaults(-1));
	register_text_method<static_cast<SearchFrom>(&String::rfindn)>("rfindn", builtin_defaults(-1));
	register_text_method<&String::match>("match");
	register_text_method<&String::matchn>("matchn");
	register_text_method<static_cast<TextTest>(&String::begins_with)>("begins_with");
	register_text_method<static_cast<TextTest>(&String::ends_with)>("ends_with");
	register_text_method<&String::is_subsequence_of>("is_subsequence_of");
	register_text_method<&String::is_subsequence_ofn>("is_subsequence_ofn");
	register_text_method<&String::bigrams>("bigrams");
	register_text_method<&String::similarity>("similarity");
	// Wrapped in String so that the stored default is a String value, as the placeholder parameter
	// expects.
	register_text_method<&String::format>("format", builtin_defaults(String("{_}")));
	register_text_method<static_cast<TextReplace>(&String::replace)>("replace");
	register_text_method<&String::replacen>("replacen");
	register_text_method<&String::replace_char>("replace_char");
	// The cast picks the overload that takes the characters to replace as a String and a single
	// char32_t to put in their place.
	register_text_method<static_cast<String (String::*)(const String &, char32_t) const>(&String::replace_chars)>("replace_chars");
	register_text_method<&String::remove_char>("remove_char");
	register_text_method<static_cast<TextEdit>(&String::remove_chars)>("remove_chars");
	register_text_method<&String::repeat>("repeat");
	register_text_method<&String::reverse>("reverse");
	register_text_method<&String::insert>("insert");
	register_text_method<&String::erase>("erase", builtin_defaults(1));
	register_text_method<&String::capitalize>("capitalize");
	register_text_method<&String::to_camel_case>("to_camel_case");
	register_text_method<&String::to_pascal_case>("to_pascal_case");
	register_text_method<&String::to_snake_case>("to_snake_case");
	register_text_method<&String::to_kebab_case>("to_kebab_case");
	// All three parameters have a default, so split can be called with no arguments at all.
	register_text_method<static_cast<TextSplit>(&String::split)>("split", builtin_defaults(String(), true, 0));
	register_text_method<static_cast<TextSplit>(&String::rsplit)>("rsplit", builtin_defaults(String(), true, 0));
	register_text_method<&String::split_floats>("split_floats", builtin_defaults(true));
	register_text_method<&String::join>("join");
	register_text_method<&String::to_upper>("to_upper");
	register_text_method<&String::to_lower>("to_lower");
	register_text_method<&String::left>("left");
	register_text_method<&String::right>("right");
	register_text_method<&String::strip_edges>("strip_edges", builtin_defaults(true, true));
	register_text_method<&String::strip_escapes>("strip_escapes");
	register_text_method<&String::lstrip>("lstrip");
	register_text_method<&String::rstrip>("rstrip");
	register_text_method<&String::get_extension>("get_extension");
	register_text_method<&String::get_basename>("get_basename");
	register_text_method<&String::path_join>("path_join");
	register_text_method<&String::unicode_at>("unicode_at");
	register_text_method<&String::indent>("indent");
	register_text_method<&String::dedent>("dedent");
	// The name's hash is its own method, registered last of all.
	register_builtin_method<static_cast<uint32_t (String::*)() const>(&String::hash)>("hash");
	register_text_method<&String::md5_text>("md5_text");
	register_text_method<&String::sha1_text>("sha1_text");
	register_text_method<&String::sha256_text>("sha256_text");
	register_text_method<&String::md5_buffer>("md5_buffer");
	register_text_method<&String::sha1_buffer>("sha1_buffer");
	register_text_method<&String::sha256_buffer>("sha256_buffer");
	register_text_helper<&string_is_empty>("is_empty");
	register_text_helper<&string_contains>("contains");
	register_text_helper<&string_containsn>("containsn");
	register_text_method<&String::is_absolute_path>("is_absolute_path");
	register_text_method<&String::is_relative_path>("is_relative_path");
	register_text_method<&String::simplify_path>("simplify_path");
	register_text_method<&String::get_base_dir>("get_base_dir");
	register_text_method<&String::get_file>("get_file");
	register_text_method<&String::xml_escape>("xml_escape", builtin_defaults(false));
	register_text_method<&String::xml_unescape>("xml_unescape");
	register_text_method<&String::uri_encode>("uri_encode");
	register_text_method<&String::uri_decode>("uri_decode");
	register_text_method<&String::uri_file_decode>("uri_file_decode");
	register_text_method<&String::c_escape>("c_escape");
	register_text_method<&String::c_unescape>("c_unescape");
	register_text_method<&String::json_escape>("json_escape");
	register_text_method<&String::validate_node_name>("validate_node_name");
	register_text_method<&String::validate_filename>("validate_filename");
	register_text_method<&String::is_valid_ascii_identifier>("is_valid_ascii_identifier");
	register_text_method<&String::is_valid_unicode_identifier>("is_valid_unicode_identifier");
	// The same entry points as is_valid_ascii_identifier: the two names cannot disagree.
	register_text_method<&String::is_valid_ascii_identifier>("is_valid_identifier");
	register_text_method<&String::is_valid_int>("is_valid_int");
	register_text_method<&String::is_valid_float>("is_valid_float");
	register_text_method<&String::is_valid_hex_number>("is_valid_hex_number", builtin_defaults(false));
	register_text_method<&String::is_valid_html_color>("is_valid_html_color");
	register_text_method<&String::is_valid_ip_address>("is_valid_ip_address");
	register_text_method<&String::is_valid_filename>("is_valid_filename");
	// Picks the member without parameters among the overloads of to_int; to_float is chosen in the
	// same way.
	register_text_method<static_cast<int64_t (String::*)() const>(&String::to_int)>("to_int");
	register_text_method<static_cast<double (String::*)() const>(&String::to_float)>("to_float");
	register_text_method<&String::hex_to_int>("hex_to_int");
	register_text_method<&String::bin_to_int>("bin_to_int");
	register_text_method<&String::lpad>("lpad", builtin_defaults(String(" ")));
	register_text_method<&String::rpad>("rpad", builtin_defaults(String(" ")));
	register_text_method<&String::pad_decimals>("pad_decimals");
	register_text_method<&String::pad_zeros>("pad_zeros");
	register_text_method<static_cast<TextEdit>(&String::trim_prefix)>("trim_prefix");
	register_text_method<static_cast<TextEdit>(&String::trim_suffix)>("trim_suffix");
	register_text_method<&String::to_ascii_buffer>("to_ascii_buffer");
	register_text_method<&String::to_utf8_buffer>("to_utf8_buffer");
	register_text_method<&String::to_utf16_buffer>("to_utf16_buffer");
	register_text_method<&String::to_utf32_buffer>("to_utf32_buffer");
	// Wide characters are UTF-16 on every platform: the entry points of to_utf16_buffer.
	register_text_method<&String::to_utf16_buffer>("to_wchar_buffer");
	register_text_method<&String::to_multibyte_char_buffer>("to_multibyte_char_buffer", builtin_defaults(String()));
	register_text_method<&String::hex_decode>("hex_decode");

	// A static function is an ordinary function pointer that carries no class, so the type is
	// named in each of these calls. They are registered for STRING alone and get no StringName
	// twin. The cast picks the overload for a double.
	register_builtin_static_method<static_cast<String (*)(double)>(&String::num_scientific)>(Variant::STRING, "num_scientific");
	register_builtin_static_method<&String::num>(Variant::STRING, "num", builtin_defaults(-1));
	// num_int64(255) runs as num_int64(255, 10, false), which writes the number in base ten;
	// num_uint64 has the same defaults.
	register_builtin_static_method<&String::num_int64>(Variant::STRING, "num_int64", builtin_defaults(10, false));
	register_builtin_static_method<&String::num_uint64>(Variant::STRING, "num_uint64", builtin_defaults(10, false));
	register_builtin_static_method<&String::chr>(Variant::STRING, "chr");
	register_builtin_static_method<&String::humanize_size>(Variant::STRING, "humanize_size");

	// The function takes a StringName pointer, which makes this a method of StringName. The hash
	// of String above is registered without a twin for this reason: with register_text_method the
	// name would get a second record called hash.
	register_builtin_helper_method<&string_name_hash>("hash");
}
