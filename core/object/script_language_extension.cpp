// ScriptLanguageExtension and ScriptExtension: each engine-side operation calls its overridable
// virtual and turns the implementer's answer into the engine's records. Malformed entries are
// reported with their condition and skipped; addresses an implementer answers are accepted only
// when they name an instance that the engine's own constructors made.

#include "core/object/script_language_extension.h"

#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "core/os/mutex.h"
#include "core/variant/type_info.h"

#include <shared_mutex>

// ---- Instances that may cross by address.

namespace {
// One lock guards the address map below. Writers in add and remove take it exclusively, while
// lookups in resolve share it, so several threads can resolve at once.
std::shared_mutex &addresses_lock() {
	static std::shared_mutex *lock = new std::shared_mutex; // Never destroyed: used until exit.
	return *lock;
}
// Maps an instance's address to whether it was registered as a placeholder. The pointer serves
// purely as a key. Hold addresses_lock() for as long as you use the returned reference or a
// pointer into the map, because another thread's insertion or erasure can move or drop entries.
HashMap<const ScriptInstance *, bool> &addresses() {
	static HashMap<const ScriptInstance *, bool> *map = new HashMap<const ScriptInstance *, bool>;
	return *map;
}
} // namespace

// Registers an instance so that resolve will accept its address. Adding an address again
// overwrites the stored flag, so the last registration decides whether it counts as a placeholder.
void ScriptInstanceAddresses::add(const ScriptInstance *p_instance, bool p_placeholder) {
	std::unique_lock<std::shared_mutex> lock(addresses_lock());
	addresses()[p_instance] = p_placeholder;
}

// Has to run before the instance's memory can be reused. An entry left behind would let resolve
// hand out a pointer to an object that no longer exists.
void ScriptInstanceAddresses::remove(const ScriptInstance *p_instance) {
	std::unique_lock<std::shared_mutex> lock(addresses_lock());
	addresses().erase(p_instance);
}

// Turns an integer answered by an implementer back into a pointer, provided the address is
// registered. With p_placeholder false both kinds of instance pass; with true an entry must also
// be flagged as a placeholder. An entry stored with false therefore resolves for (address, false)
// and is refused for (address, true).
ScriptInstance *ScriptInstanceAddresses::resolve(uint64_t p_address, bool p_placeholder) {
	// Zero means that the implementer has no instance to give. It yields nullptr without an error,
	// unlike an unknown address, which is reported.
	if (p_address == 0) {
		return nullptr;
	}
	// The number becomes a pointer just to serve as a lookup key. Nothing reads through it before
	// the map has confirmed it, since an arbitrary value could point anywhere.
	const ScriptInstance *candidate = reinterpret_cast<const ScriptInstance *>(uintptr_t(p_address));
	bool known = false;
	{
		std::shared_lock<std::shared_mutex> lock(addresses_lock());
		// getptr points into the map itself, so the flag has to be read while the shared lock is
		// held. The outcome is copied to known, which lets the block end and release the lock
		// before any error is reported.
		const bool *is_placeholder = addresses().getptr(candidate);
		known = is_placeholder != nullptr && (!p_placeholder || *is_placeholder);
	}
	CHECK_FAIL_V_MSG(!known, nullptr, vformat("The address 0x%x answered for a script instance is not an instance the engine made; it is ignored.", int64_t(p_address)));
	// The map stores const pointers because it has no need to modify instances. The constness is
	// removed here for callers that work with the instance.
	return const_cast<ScriptInstance *>(candidate);
}

// ---- How the enumeration and the profiler records cross.

template <>
struct OverridableType<ScriptLanguage::ScriptNameCasing> : overridable_detail::EnumType<ScriptLanguage::ScriptNameCasing> {
	// Describes the enumeration as an integer that carries its script-side enumeration name. This
	// specialization has to stay above the definition of preferred_file_name_casing, because C++
	// requires an explicit specialization to be declared before the first use that would
	// instantiate the template.
	static PropertyInfo info() { return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM, StringName("ScriptLanguage.ScriptNameCasing")); }
};

// An empty tag that gives the profiler record address a type of its own, distinct from other
// NativeAddress types, together with the name it is known by.
struct ProfilingInfoAddressTag {
	static constexpr const char *name = "ScriptLanguageExtensionProfilingInfo";
};
using ProfilingAddress = NativeAddress<ProfilingInfoAddressTag>;
// Stops the build when a changed field alters the record's size. Swapping two fields of equal size
// would pass this check and still change what extensions write, so the field order must be kept as
// well.
static_assert(sizeof(ScriptLanguage::ProfilingInfo) == 40, "Native extensions write profiler records of 40 bytes in place.");

// ---- ScriptLanguageExtension: the virtuals.

#define ZN_LANGUAGE_VIRTUAL(m_name, m_flags, ...) ZN_OVERRIDABLE_DEFINE(ScriptLanguageExtension, m_name, "core/object/script_language_extension.h", m_flags, __VA_ARGS__)

// The four combinations differ in just two bits on top of the virtual flag: 8 for virtual, 4 for
// const and 128 for required. Thus 8 + 4 + 128 gives 140, and dropping the required bit gives 12.
constexpr uint32_t REQUIRED_CONST = METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST | METHOD_FLAG_VIRTUAL_REQUIRED; // 140
constexpr uint32_t REQUIRED = METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED; // 136
constexpr uint32_t OPTIONAL_CONST = METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST; // 12
constexpr uint32_t OPTIONAL = METHOD_FLAG_VIRTUAL; // 8

// Each row gives the virtual's name, its flags, its return type and then its argument types; these
// must agree with what the matching call further down passes. The return type is the form that
// crosses to the implementer, so it can differ from the C++ method's:
// debug_get_stack_level_instance answers an address, and get_built_in_templates answers
// dictionaries. Just two rows are optional, get_doc_comment_delimiters and
// preferred_file_name_casing.
ZN_LANGUAGE_VIRTUAL(get_name, REQUIRED_CONST, String)
ZN_LANGUAGE_VIRTUAL(init, REQUIRED, void)
ZN_LANGUAGE_VIRTUAL(get_type, REQUIRED_CONST, String)
ZN_LANGUAGE_VIRTUAL(get_extension, REQUIRED_CONST, String)
ZN_LANGUAGE_VIRTUAL(finish, REQUIRED, void)
ZN_LANGUAGE_VIRTUAL(get_reserved_words, REQUIRED_CONST, PackedStringArray)
ZN_LANGUAGE_VIRTUAL(is_control_flow_keyword, REQUIRED_CONST, bool, String)
ZN_LANGUAGE_VIRTUAL(get_comment_delimiters, REQUIRED_CONST, PackedStringArray)
ZN_LANGUAGE_VIRTUAL(get_doc_comment_delimiters, OPTIONAL_CONST, PackedStringArray)
ZN_LANGUAGE_VIRTUAL(get_string_delimiters, REQUIRED_CONST, PackedStringArray)
ZN_LANGUAGE_VIRTUAL(make_template, REQUIRED_CONST, Ref<Script>, String, String, String)
ZN_LANGUAGE_VIRTUAL(get_built_in_templates, REQUIRED_CONST, TypedArray<Dictionary>, StringName)
ZN_LANGUAGE_VIRTUAL(is_using_templates, REQUIRED, bool)
ZN_LANGUAGE_VIRTUAL(validate, REQUIRED_CONST, Dictionary, String, String, bool, bool, bool, bool)
ZN_LANGUAGE_VIRTUAL(validate_path, REQUIRED_CONST, String, String)
ZN_LANGUAGE_VIRTUAL(supports_builtin_mode, REQUIRED_CONST, bool)
ZN_LANGUAGE_VIRTUAL(supports_documentation, REQUIRED_CONST, bool)
ZN_LANGUAGE_VIRTUAL(can_inherit_from_file, REQUIRED_CONST, bool)
ZN_LANGUAGE_VIRTUAL(find_function, REQUIRED_CONST, int, String, String)
ZN_LANGUAGE_VIRTUAL(make_function, REQUIRED_CONST, String, String, String, PackedStringArray)
ZN_LANGUAGE_VIRTUAL(can_make_function, REQUIRED_CONST, bool)
ZN_LANGUAGE_VIRTUAL(open_in_external_editor, REQUIRED, Error, Ref<Script>, int, int)
ZN_LANGUAGE_VIRTUAL(overrides_external_editor, REQUIRED, bool)
ZN_LANGUAGE_VIRTUAL(preferred_file_name_casing, OPTIONAL_CONST, ScriptLanguage::ScriptNameCasing)
ZN_LANGUAGE_VIRTUAL(complete_code, REQUIRED_CONST, Dictionary, String, String, Object *)
ZN_LANGUAGE_VIRTUAL(lookup_code, REQUIRED_CONST, Dictionary, String, String, String, Object *)
ZN_LANGUAGE_VIRTUAL(auto_indent_code, REQUIRED_CONST, String, String, int, int)
ZN_LANGUAGE_VIRTUAL(add_global_constant, REQUIRED, void, StringName, Variant)
ZN_LANGUAGE_VIRTUAL(add_named_global_constant, REQUIRED, void, StringName, Variant)
ZN_LANGUAGE_VIRTUAL(remove_named_global_constant, REQUIRED, void, StringName)
ZN_LANGUAGE_VIRTUAL(thread_enter, REQUIRED, void)
ZN_LANGUAGE_VIRTUAL(thread_exit, REQUIRED, void)
ZN_LANGUAGE_VIRTUAL(debug_get_error, REQUIRED_CONST, String)
ZN_LANGUAGE_VIRTUAL(debug_get_stack_level_count, REQUIRED_CONST, int)
ZN_LANGUAGE_VIRTUAL(debug_get_stack_level_line, REQUIRED_CONST, int, int)
ZN_LANGUAGE_VIRTUAL(debug_get_stack_level_function, REQUIRED_CONST, String, int)
ZN_LANGUAGE_VIRTUAL(debug_get_stack_level_source, REQUIRED_CONST, String, int)
ZN_LANGUAGE_VIRTUAL(debug_get_stack_level_locals, REQUIRED, Dictionary, int, int, int)
ZN_LANGUAGE_VIRTUAL(debug_get_stack_level_members, REQUIRED, Dictionary, int, int, int)
ZN_LANGUAGE_VIRTUAL(debug_get_stack_level_instance, REQUIRED, VoidAddress, int)
ZN_LANGUAGE_VIRTUAL(debug_get_globals, REQUIRED, Dictionary, int, int)
ZN_LANGUAGE_VIRTUAL(debug_parse_stack_level_expression, REQUIRED, String, int, String, int, int)
ZN_LANGUAGE_VIRTUAL(debug_get_current_stack_info, REQUIRED, TypedArray<Dictionary>)
ZN_LANGUAGE_VIRTUAL(reload_all_scripts, REQUIRED, void)
ZN_LANGUAGE_VIRTUAL(reload_scripts, REQUIRED, void, Array, bool)
ZN_LANGUAGE_VIRTUAL(reload_tool_script, REQUIRED, void, Ref<Script>, bool)
ZN_LANGUAGE_VIRTUAL(get_recognized_extensions, REQUIRED_CONST, PackedStringArray)
ZN_LANGUAGE_VIRTUAL(get_public_functions, REQUIRED_CONST, TypedArray<Dictionary>)
ZN_LANGUAGE_VIRTUAL(get_public_constants, REQUIRED_CONST, Dictionary)
ZN_LANGUAGE_VIRTUAL(get_public_annotations, REQUIRED_CONST, TypedArray<Dictionary>)
ZN_LANGUAGE_VIRTUAL(profiling_start, REQUIRED, void)
ZN_LANGUAGE_VIRTUAL(profiling_stop, REQUIRED, void)
ZN_LANGUAGE_VIRTUAL(profiling_set_save_native_calls, REQUIRED, void, bool)
ZN_LANGUAGE_VIRTUAL(profiling_get_accumulated_data, REQUIRED, int, ProfilingAddress, int)
ZN_LANGUAGE_VIRTUAL(profiling_get_frame_data, REQUIRED, int, ProfilingAddress, int)
ZN_LANGUAGE_VIRTUAL(frame, REQUIRED, void)
ZN_LANGUAGE_VIRTUAL(handles_global_class_type, REQUIRED_CONST, bool, String)
ZN_LANGUAGE_VIRTUAL(get_global_class_name, REQUIRED_CONST, Dictionary, String)

// ---- ScriptLanguageExtension: plain results.

String ScriptLanguageExtension::get_name() const {
	// The pattern of the plain getters: ret starts at a fallback, the call overwrites it with the
	// implementer's answer, and whatever ret then holds is returned. Choosing the initial value
	// therefore chooses what callers see when nothing implements the virtual, here an empty
	// string.
	String ret;
	ZN_OVERRIDABLE_CALL(get_name, &ret);
	return ret;
}
void ScriptLanguageExtension::init() {
	// Calls without a result use the void form, which needs no fallback. The same goes for the
	// other notifications below, such as finish, thread_enter and frame.
	ZN_OVERRIDABLE_CALL_VOID(init);
}
String ScriptLanguageExtension::get_type() const {
	String ret;
	ZN_OVERRIDABLE_CALL(get_type, &ret);
	return ret;
}
String ScriptLanguageExtension::get_extension() const {
	String ret;
	ZN_OVERRIDABLE_CALL(get_extension, &ret);
	return ret;
}
void ScriptLanguageExtension::finish() {
	ZN_OVERRIDABLE_CALL_VOID(finish);
}

Vector<String> ScriptLanguageExtension::get_reserved_words() const {
	PackedStringArray ret;
	ZN_OVERRIDABLE_CALL(get_reserved_words, &ret);
	return ret;
}
bool ScriptLanguageExtension::is_control_flow_keyword(const String &p_keyword) const {
	// False is the fallback, so without an implementation no word is treated as a control flow
	// keyword.
	bool ret = false;
	ZN_OVERRIDABLE_CALL(is_control_flow_keyword, &ret, p_keyword);
	return ret;
}
Vector<String> ScriptLanguageExtension::get_comment_delimiters() const {
	PackedStringArray ret;
	ZN_OVERRIDABLE_CALL(get_comment_delimiters, &ret);
	return ret;
}
// This virtual is optional, so an empty list is an ordinary answer from a language that has no
// documentation comments to declare.
Vector<String> ScriptLanguageExtension::get_doc_comment_delimiters() const {
	PackedStringArray ret;
	ZN_OVERRIDABLE_CALL(get_doc_comment_delimiters, &ret);
	return ret;
}
Vector<String> ScriptLanguageExtension::get_string_delimiters() const {
	PackedStringArray ret;
	ZN_OVERRIDABLE_CALL(get_string_delimiters, &ret);
	return ret;
}
Ref<Script> ScriptLanguageExtension::make_template(const String &p_template, const String &p_class_name, const String &p_base_class_name) const {
	// Starts as a null reference, which is what the caller receives when no script is produced.
	// Callers have to check it before use.
	Ref<Script> ret;
	ZN_OVERRIDABLE_CALL(make_template, &ret, p_template, p_class_name, p_base_class_name);
	return ret;
}
bool ScriptLanguageExtension::is_using_templates() {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(is_using_templates, &ret);
	return ret;
}
String ScriptLanguageExtension::validate_path(const String &p_path) const {
	String ret;
	ZN_OVERRIDABLE_CALL(validate_path, &ret, p_path);
	return ret;
}
bool ScriptLanguageExtension::supports_builtin_mode() const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(supports_builtin_mode, &ret);
	return ret;
}
bool ScriptLanguageExtension::supports_documentation() const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(supports_documentation, &ret);
	return ret;
}
bool ScriptLanguageExtension::can_inherit_from_file() const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(can_inherit_from_file, &ret);
	return ret;
}
int ScriptLanguageExtension::find_function(const String &p_function, const String &p_code) const {
	int ret = 0;
	ZN_OVERRIDABLE_CALL(find_function, &ret, p_function, p_code);
	return ret;
}
String ScriptLanguageExtension::make_function(const String &p_class, const String &p_name, const PackedStringArray &p_args) const {
	String ret;
	ZN_OVERRIDABLE_CALL(make_function, &ret, p_class, p_name, p_args);
	return ret;
}
bool ScriptLanguageExtension::can_make_function() const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(can_make_function, &ret);
	return ret;
}
Error ScriptLanguageExtension::open_in_external_editor(const Ref<Script> &p_script, int p_line, int p_column) {
	// OK is also what comes back when nothing implements the virtual, so it does not by itself
	// show that an editor was opened. In that situation overrides_external_editor answers false.
	Error ret = OK;
	ZN_OVERRIDABLE_CALL(open_in_external_editor, &ret, p_script, p_line, p_column);
	return ret;
}
bool ScriptLanguageExtension::overrides_external_editor() {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(overrides_external_editor, &ret);
	return ret;
}
ScriptLanguage::ScriptNameCasing ScriptLanguageExtension::preferred_file_name_casing() const {
	// The virtual is optional, and a language that does not state a preference gets snake case.
	ScriptNameCasing ret = SCRIPT_NAME_CASING_SNAKE_CASE;
	ZN_OVERRIDABLE_CALL(preferred_file_name_casing, &ret);
	return ret;
}

// p_code is both input and output: the implementer receives the current text with the line range
// and answers a complete replacement text, not just the changed lines.
void ScriptLanguageExtension::auto_indent_code(String &p_code, int p_from_line, int p_to_line) const {
	// Without an implementation the caller's code stays as it was rather than becoming empty.
	String ret;
	// The call macro yields true when an implementation ran, and p_code is assigned only then. An
	// implementer that answers an empty string does empty the code, since the test is on the call
	// and not on the text.
	if (ZN_OVERRIDABLE_CALL(auto_indent_code, &ret, p_code, p_from_line, p_to_line)) {
		p_code = ret;
	}
}

void ScriptLanguageExtension::add_global_constant(const StringName &p_variable, const Variant &p_value) {
	ZN_OVERRIDABLE_CALL_VOID(add_global_constant, p_variable, p_value);
}
void ScriptLanguageExtension::add_named_global_constant(const StringName &p_name, const Variant &p_value) {
	ZN_OVERRIDABLE_CALL_VOID(add_named_global_constant, p_name, p_value);
}
void ScriptLanguageExtension::remove_named_global_constant(const StringName &p_name) {
	ZN_OVERRIDABLE_CALL_VOID(remove_named_global_constant, p_name);
}
void ScriptLanguageExtension::thread_enter() {
	ZN_OVERRIDABLE_CALL_VOID(thread_enter);
}
void ScriptLanguageExtension::thread_exit() {
	ZN_OVERRIDABLE_CALL_VOID(thread_exit);
}

String ScriptLanguageExtension::debug_get_error() const {
	// An empty string is the fallback for this and the other textual debugger queries, while the
	// numeric ones fall back to 0. A stack level count of 0 leaves a caller that loops over the
	// levels with nothing to ask for.
	String ret;
	ZN_OVERRIDABLE_CALL(debug_get_error, &ret);
	return ret;
}
int ScriptLanguageExtension::debug_get_stack_level_count() const {
	int ret = 0;
	ZN_OVERRIDABLE_CALL(debug_get_stack_level_count, &ret);
	return ret;
}
int ScriptLanguageExtension::debug_get_stack_level_line(int p_level) const {
	int ret = 0;
	ZN_OVERRIDABLE_CALL(debug_get_stack_level_line, &ret, p_level);
	return ret;
}
String ScriptLanguageExtension::debug_get_stack_level_function(int p_level) const {
	String ret;
	ZN_OVERRIDABLE_CALL(debug_get_stack_level_function, &ret, p_level);
	return ret;
}
String ScriptLanguageExtension::debug_get_stack_level_source(int p_level) const {
	String ret;
	ZN_OVERRIDABLE_CALL(debug_get_stack_level_source, &ret, p_level);
	return ret;
}
// The implementer evaluates the expression and answers its result as text. The two limits are
// merely passed on; nothing on this side shortens the answer to fit them.
String ScriptLanguageExtension::debug_parse_stack_level_expression(int p_level, const String &p_expression, int p_max_subitems, int p_max_depth) {
	String ret;
	ZN_OVERRIDABLE_CALL(debug_parse_stack_level_expression, &ret, p_level, p_expression, p_max_subitems, p_max_depth);
	return ret;
}

void ScriptLanguageExtension::reload_all_scripts() {
	ZN_OVERRIDABLE_CALL_VOID(reload_all_scripts);
}
void ScriptLanguageExtension::reload_scripts(const Array &p_scripts, bool p_soft_reload) {
	ZN_OVERRIDABLE_CALL_VOID(reload_scripts, p_scripts, p_soft_reload);
}
void ScriptLanguageExtension::reload_tool_script(const Ref<Script> &p_script, bool p_soft_reload) {
	ZN_OVERRIDABLE_CALL_VOID(reload_tool_script, p_script, p_soft_reload);
}

void ScriptLanguageExtension::profiling_start() {
	ZN_OVERRIDABLE_CALL_VOID(profiling_start);
}
void ScriptLanguageExtension::profiling_stop() {
	ZN_OVERRIDABLE_CALL_VOID(profiling_stop);
}
void ScriptLanguageExtension::profiling_set_save_native_calls(bool p_enable) {
	ZN_OVERRIDABLE_CALL_VOID(profiling_set_save_native_calls, p_enable);
}

// The count an implementation answers is clamped to [0, capacity]: the caller reads that many
// records of its own array.
static int clamp_profiling_count(int p_count, int p_capacity) {
	// Any answer outside the range is reported and then corrected: with a capacity of 64, an
	// answer of 70 becomes 64 and one of -3 becomes 0. MAX(p_capacity, 0) keeps the upper bound
	// from falling below the lower one, so a negative capacity gives the range [0, 0] and the
	// result 0.
	CHECK_FAIL_V_MSG(p_count < 0 || p_count > MAX(p_capacity, 0), CLAMP(p_count, 0, MAX(p_capacity, 0)), vformat("The profiler answered %d records for a capacity of %d.", p_count, p_capacity));
	return p_count;
}

// The caller's array crosses as a bare address and the implementer fills the records in place;
// just the number of records comes back. The implementer has to respect p_info_max while writing,
// because the clamp acts on the count after the call has finished.
int ScriptLanguageExtension::profiling_get_accumulated_data(ProfilingInfo *p_info_arr, int p_info_max) {
	int ret = 0;
	ZN_OVERRIDABLE_CALL(profiling_get_accumulated_data, &ret, ProfilingAddress(p_info_arr), p_info_max);
	return clamp_profiling_count(ret, p_info_max);
}
// Works like profiling_get_accumulated_data, with the same record layout and the same limit on the
// count, but asks a separate virtual for the data.
int ScriptLanguageExtension::profiling_get_frame_data(ProfilingInfo *p_info_arr, int p_info_max) {
	int ret = 0;
	ZN_OVERRIDABLE_CALL(profiling_get_frame_data, &ret, ProfilingAddress(p_info_arr), p_info_max);
	return clamp_profiling_count(ret, p_info_max);
}

void ScriptLanguageExtension::frame() {
	ZN_OVERRIDABLE_CALL_VOID(frame);
}
bool ScriptLanguageExtension::handles_global_class_type(const String &p_type) const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(handles_global_class_type, &ret, p_type);
	return ret;
}

// The instance comes back as an address and is looked up among the registered ones. Passing false
// accepts both ordinary and placeholder instances. The result is nullptr for a zero address and
// for one that is not registered, so callers must be ready for null.
ScriptInstance *ScriptLanguageExtension::debug_get_stack_level_instance(int p_level) {
	VoidAddress ret;
	ZN_OVERRIDABLE_CALL(debug_get_stack_level_instance, &ret, p_level);
	return ScriptInstanceAddresses::resolve(ret.value, false);
}

// ---- ScriptLanguageExtension: converters.

Vector<ScriptLanguage::ScriptTemplate> ScriptLanguageExtension::get_built_in_templates(const StringName &p_object) {
	// The dictionaries are converted one by one in the order answered. An entry that lacks a key
	// is left out, so the result can be shorter than the answer and its indexes need not match it.
	TypedArray<Dictionary> templates;
	ZN_OVERRIDABLE_CALL(get_built_in_templates, &templates, p_object);
	Vector<ScriptTemplate> ret;
	for (int i = 0; i < templates.size(); i++) {
		const Dictionary d = templates[i];
		// All six keys are checked before the record is built, so a partly filled template cannot
		// reach the result. Adding a key here makes it mandatory, and existing implementations
		// that do not send it would lose their templates.
		CHECK_CONTINUE(!d.has("inherit"));
		CHECK_CONTINUE(!d.has("name"));
		CHECK_CONTINUE(!d.has("description"));
		CHECK_CONTINUE(!d.has("content"));
		CHECK_CONTINUE(!d.has("id"));
		CHECK_CONTINUE(!d.has("origin"));
		ScriptTemplate st;
		st.inherit = d["inherit"];
		st.name = d["name"];
		st.description = d["description"];
		st.content = d["content"];
		// A Variant holds its integers as 64 bits, so the value is read in full width first and
		// then narrowed explicitly to the 32-bit field. The other integer fields in these
		// converters are read the same way.
		st.id = int32_t(int64_t(d["id"]));
		st.origin = int32_t(int64_t(d["origin"]));
		ret.push_back(st);
	}
	return ret;
}

// The output pointers double as a request: a null pointer means that the caller does not want that
// list. The implementer cannot see the pointers and gets four booleans instead, so it can skip
// work for lists that would be dropped.
bool ScriptLanguageExtension::validate(const String &p_script, const String &p_path, List<String> *r_functions, List<ScriptError> *r_errors, List<Warning> *r_warnings, HashSet<int> *r_safe_lines) const {
	Dictionary ret;
	ZN_OVERRIDABLE_CALL(validate, &ret, p_script, p_path, r_functions != nullptr, r_errors != nullptr, r_warnings != nullptr, r_safe_lines != nullptr);
	// An answer without "valid", including the empty dictionary left when nothing implements the
	// virtual, counts as invalid. The caller's lists are still untouched at this point.
	if (!ret.has("valid")) {
		return false;
	}
	// Each list is filled only if the caller asked for it and the answer contains it. A missing
	// section is no error, and results are appended to whatever the list already holds.
	if (r_functions && ret.has("functions")) {
		const PackedStringArray functions = ret["functions"];
		for (int i = 0; i < functions.size(); i++) {
			r_functions->push_back(functions[i]);
		}
	}
	if (r_errors && ret.has("errors")) {
		const Array errors = ret["errors"];
		for (int i = 0; i < errors.size(); i++) {
			const Dictionary err = errors[i];
			// A faulty entry costs only itself; the loop goes on with the next error. Line, column
			// and message are mandatory.
			CHECK_CONTINUE(!err.has("line"));
			CHECK_CONTINUE(!err.has("column"));
			CHECK_CONTINUE(!err.has("message"));
			ScriptError e;
			// The path is the one optional key. Without it e.path keeps the value a new
			// ScriptError starts with.
			if (err.has("path")) {
				e.path = err["path"];
			}
			e.line = int32_t(int64_t(err["line"]));
			e.column = int32_t(int64_t(err["column"]));
			e.message = err["message"];
			r_errors->push_back(e);
		}
	}
	if (r_warnings && ret.has("warnings")) {
		const Array warnings = ret["warnings"];
		for (int i = 0; i < warnings.size(); i++) {
			const Dictionary warn = warnings[i];
			// Warnings have no optional key: an entry lacking one of these five is reported and
			// skipped. Both the numeric code and its string form are expected.
			CHECK_CONTINUE(!warn.has("start_line"));
			CHECK_CONTINUE(!warn.has("end_line"));
			CHECK_CONTINUE(!warn.has("code"));
			CHECK_CONTINUE(!warn.has("string_code"));
			CHECK_CONTINUE(!warn.has("message"));
			Warning w;
			w.start_line = int32_t(int64_t(warn["start_line"]));
			w.end_line = int32_t(int64_t(warn["end_line"]));
			w.code = int32_t(int64_t(warn["code"]));
			w.string_code = warn["string_code"];
			w.message = warn["message"];
			r_warnings->push_back(w);
		}
	}
	if (r_safe_lines && ret.has("safe_lines")) {
		const PackedInt32Array safe_lines = ret["safe_lines"];
		for (int i = 0; i < safe_lines.size(); i++) {
			// The output is a set, so a line number that the implementer lists twice is stored
			// once.
			r_safe_lines->insert(safe_lines[i]);
		}
	}
	// Only this flag decides the result. Errors collected above do not turn a true answer into
	// false, so the implementer has to keep the two consistent.
	return ret["valid"];
}

Error ScriptLanguageExtension::complete_code(const String &p_code, const String &p_path, Object *p_owner, List<CodeCompletionOption> *r_options, bool &r_force, String &r_call_hint) {
	Dictionary ret;
	ZN_OVERRIDABLE_CALL(complete_code, &ret, p_code, p_path, p_owner);
	// A plain test, not a reported check: an empty answer is an ordinary case here and leads
	// quietly to ERR_UNAVAILABLE. The later keys "force" and "call_hint" are checked with a
	// report, because by then the implementer has answered something.
	if (!ret.has("result")) {
		return ERR_UNAVAILABLE;
	}
	if (r_options != nullptr && ret.has("options")) {
		const Array options = ret["options"];
		for (int i = 0; i < options.size(); i++) {
			const Dictionary op = options[i];
			CodeCompletionOption option;
			// Seven keys are mandatory, and "matches" below is the only optional one. A missing
			// key skips this option and keeps the others.
			CHECK_CONTINUE(!op.has("kind"));
			CHECK_CONTINUE(!op.has("display"));
			CHECK_CONTINUE(!op.has("insert_text"));
			CHECK_CONTINUE(!op.has("font_color"));
			CHECK_CONTINUE(!op.has("icon"));
			CHECK_CONTINUE(!op.has("default_value"));
			CHECK_CONTINUE(!op.has("location"));
			option.kind = ScriptLanguage::CodeCompletionKind(int32_t(int64_t(op["kind"])));
			option.display = op["display"];
			option.insert_text = op["insert_text"];
			option.font_color = op["font_color"];
			// The object is cast to Resource before the reference is made, so an object of another
			// class gives an option without an icon and does not cause the option to be rejected.
			// The key itself must still be present.
			option.icon = Ref<Resource>(Object::down_cast<Resource>(op["icon"].get_validated_object()));
			option.default_value = op["default_value"];
			option.location = int32_t(int64_t(op["location"]));
			if (op.has("matches")) {
				// A flat list of start and length pairs: [0, 3, 5, 2] stands for the segments (0,
				// 3) and (5, 2).
				const PackedInt32Array matches = op["matches"];
				// An odd count leaves a start without its length. This check sits in the loop over
				// options, so it drops the whole option, whereas a bad segment in the inner loop
				// below drops only that segment.
				CHECK_CONTINUE(matches.size() & 1);
				const int display_length = option.display.length();
				for (int j = 0; j < matches.size(); j += 2) {
					const int start = matches[j];
					// The test that follows compares length with display_length - start and does
					// not add start and length, since that sum could overflow for huge values.
					// With a display text of 8 characters, (6, 2) passes because 2 is not above 8
					// - 6, while (6, 3) is refused. The earlier conditions ensure that start lies
					// between 0 and 8 when the subtraction counts.
					const int length = matches[j + 1];
					// A segment must lie inside the display text: the sort key reads those characters.
					CHECK_CONTINUE_MSG(start < 0 || length < 0 || start > display_length || length > display_length - start, vformat("Match segment (%d, %d) lies outside the display text \"%s\"; it is ignored.", start, length, option.display));
					option.matches.push_back(Pair<int, int>(start, length));
				}
			}
			r_options->push_back(option);
		}
	}
	// The options are already in the caller's list when this check runs, so ERR_UNAVAILABLE from
	// here on does not mean that r_options is unchanged. Likewise r_force has been assigned before
	// a missing "call_hint" is noticed.
	CHECK_FAIL_V(!ret.has("force"), ERR_UNAVAILABLE);
	r_force = ret["force"];
	CHECK_FAIL_V(!ret.has("call_hint"), ERR_UNAVAILABLE);
	r_call_hint = ret["call_hint"];
	return Error(int32_t(int64_t(ret["result"])));
}

// Only "result" and "type" are mandatory. The other keys are optional and get a default when
// absent, so an implementer sends just those that fit the kind of symbol found.
Error ScriptLanguageExtension::lookup_code(const String &p_code, const String &p_symbol, const String &p_path, Object *p_owner, LookupResult &r_result) {
	Dictionary ret;
	ZN_OVERRIDABLE_CALL(lookup_code, &ret, p_code, p_symbol, p_path, p_owner);
	CHECK_FAIL_V(!ret.has("result"), ERR_UNAVAILABLE);
	// Read into a local first, so that a missing "type" can still return ERR_UNAVAILABLE before
	// r_result is written.
	const Error result = Error(int32_t(int64_t(ret["result"])));
	CHECK_FAIL_V(!ret.has("type"), ERR_UNAVAILABLE);
	r_result.type = ScriptLanguage::LookupResultType(int32_t(int64_t(ret["type"])));
	// Fields are assigned even when their key is absent, which replaces values that r_result held
	// from an earlier lookup with the defaults given here.
	r_result.class_name = ret.get("class_name", "");
	r_result.class_member = ret.get("class_member", "");
	r_result.description = ret.get("description", "");
	r_result.is_deprecated = ret.get("is_deprecated", false);
	r_result.deprecated_message = ret.get("deprecated_message", "");
	r_result.is_experimental = ret.get("is_experimental", false);
	r_result.experimental_message = ret.get("experimental_message", "");
	r_result.doc_type = ret.get("doc_type", "");
	r_result.enumeration = ret.get("enumeration", "");
	r_result.is_bitfield = ret.get("is_bitfield", false);
	r_result.value = ret.get("value", "");
	// An absent key, or an object that is not a Script, gives a null reference. Users of the
	// result have to test it, even when the lookup itself succeeded.
	r_result.script = Ref<Script>(Object::down_cast<Script>(ret.get("script", Variant()).get_validated_object()));
	r_result.script_path = ret.get("script_path", "");
	r_result.location = int32_t(int64_t(ret.get("location", -1)));
	return result;
}

// Names and values from a debugger query's dictionary, appended to the caller's lists.
static void unpack_names_and_values(const Dictionary &p_result, const char *p_names_key, List<String> *r_names, List<Variant> *r_values) {
	// An empty dictionary is also what the debugger queries hold when nothing implements them, so
	// this leaves the caller's lists as they were.
	if (p_result.is_empty()) {
		return;
	}
	// Names and values are handled separately, and either pointer may be null. Their lengths are
	// not compared: three names with two values append three and two elements. Matching a name to
	// its value by position therefore relies on the implementer answering both arrays in the same
	// order and length.
	if (r_names && p_result.has(p_names_key)) {
		const PackedStringArray names = p_result[p_names_key];
		for (int i = 0; i < names.size(); i++) {
			r_names->push_back(names[i]);
		}
	}
	if (r_values && p_result.has("values")) {
		const Array values = p_result["values"];
		for (int i = 0; i < values.size(); i++) {
			r_values->push_back(values[i]);
		}
	}
}

// The caller's lists do not cross to the implementer; it receives the level and the two limits and
// answers one dictionary, with names under "locals" and contents under "values".
void ScriptLanguageExtension::debug_get_stack_level_locals(int p_level, List<String> *p_locals, List<Variant> *p_values, int p_max_subitems, int p_max_depth) {
	Dictionary ret;
	ZN_OVERRIDABLE_CALL(debug_get_stack_level_locals, &ret, p_level, p_max_subitems, p_max_depth);
	unpack_names_and_values(ret, "locals", p_locals, p_values);
}

// Same exchange as for the locals, except that the names are expected under "members". An answer
// that uses "locals" here would add values but no names.
void ScriptLanguageExtension::debug_get_stack_level_members(int p_level, List<String> *p_members, List<Variant> *p_values, int p_max_subitems, int p_max_depth) {
	Dictionary ret;
	ZN_OVERRIDABLE_CALL(debug_get_stack_level_members, &ret, p_level, p_max_subitems, p_max_depth);
	unpack_names_and_values(ret, "members", p_members, p_values);
}

// Globals do not belong to a stack level, so only the two limits are passed. The names are
// expected under "globals".
void ScriptLanguageExtension::debug_get_globals(List<String> *p_globals, List<Variant> *p_values, int p_max_subitems, int p_max_depth) {
	Dictionary ret;
	ZN_OVERRIDABLE_CALL(debug_get_globals, &ret, p_max_subitems, p_max_depth);
	unpack_names_and_values(ret, "globals", p_globals, p_values);
}

// Gives the frames in the order answered. A frame lacking one of its three keys is skipped, which
// moves later frames up by one, so an index into the result is a reliable stack level only if no
// entry was dropped.
Vector<ScriptLanguage::StackInfo> ScriptLanguageExtension::debug_get_current_stack_info() {
	TypedArray<Dictionary> frames;
	ZN_OVERRIDABLE_CALL(debug_get_current_stack_info, &frames);
	Vector<StackInfo> ret;
	for (int i = 0; i < frames.size(); i++) {
		const Dictionary d = frames[i];
		CHECK_CONTINUE(!d.has("file"));
		CHECK_CONTINUE(!d.has("func"));
		CHECK_CONTINUE(!d.has("line"));
		StackInfo si;
		si.file = d["file"];
		si.func = d["func"];
		si.line = int32_t(int64_t(d["line"]));
		ret.push_back(si);
	}
	return ret;
}

// Appends without clearing, so a caller can gather the extensions of several languages in one
// list. The pointer is used without a null test and must name a list.
void ScriptLanguageExtension::get_recognized_extensions(List<String> *p_extensions) const {
	PackedStringArray ret;
	ZN_OVERRIDABLE_CALL(get_recognized_extensions, &ret);
	for (int i = 0; i < ret.size(); i++) {
		p_extensions->push_back(ret[i]);
	}
}

// The dictionaries are decoded by MethodInfo::from_dict with no key checks of their own here, so
// each entry answered adds one element to the list. p_functions must not be null.
void ScriptLanguageExtension::get_public_functions(List<MethodInfo> *p_functions) const {
	TypedArray<Dictionary> ret;
	ZN_OVERRIDABLE_CALL(get_public_functions, &ret);
	for (int i = 0; i < ret.size(); i++) {
		p_functions->push_back(MethodInfo::from_dict(ret[i]));
	}
}

// Annotations use the same dictionary form as functions and are decoded the same way; only the
// virtual asked differs.
void ScriptLanguageExtension::get_public_annotations(List<MethodInfo> *p_annotations) const {
	TypedArray<Dictionary> ret;
	ZN_OVERRIDABLE_CALL(get_public_annotations, &ret);
	for (int i = 0; i < ret.size(); i++) {
		p_annotations->push_back(MethodInfo::from_dict(ret[i]));
	}
}

// The answer is a dictionary used like an array: its keys are the integers from 0 upwards, and
// each value is itself a dictionary with "name" and "value". For example, {0: {"name": "A",
// "value": 1}} gives the pair ("A", 1). An answer keyed directly by constant names is not
// understood.
void ScriptLanguageExtension::get_public_constants(List<Pair<String, Variant>> *p_constants) const {
	Dictionary ret;
	ZN_OVERRIDABLE_CALL(get_public_constants, &ret);
	// The size sets how many indexes are tried, so the keys must run without gaps. With the keys 0
	// and 2 the count is 2, index 1 finds nothing and is reported by the checks below, and key 2
	// is not reached.
	const int count = ret.size();
	for (int i = 0; i < count; i++) {
		// A lookup that adds nothing to the answer.
		const Dictionary d = ret.get(int64_t(i), Variant());
		CHECK_CONTINUE(!d.has("name"));
		CHECK_CONTINUE(!d.has("value"));
		p_constants->push_back(Pair<String, Variant>(d["name"], d["value"]));
	}
}

// The name is the return value and the other four facts go through optional pointers. An output is
// written only if its pointer is set and its key is present, so the caller should initialise the
// variables beforehand to know what an absent key means.
String ScriptLanguageExtension::get_global_class_name(const String &p_path, String *r_base_type, String *r_icon_path, bool *r_is_abstract, bool *r_is_tool) const {
	Dictionary ret;
	ZN_OVERRIDABLE_CALL(get_global_class_name, &ret, p_path);
	// No name means that the file does not declare a global class. The outputs are left alone even
	// if the answer contains other keys.
	if (!ret.has("name")) {
		return String();
	}
	if (r_base_type && ret.has("base_type")) {
		*r_base_type = ret["base_type"];
	}
	if (r_icon_path && ret.has("icon_path")) {
		*r_icon_path = ret["icon_path"];
	}
	if (r_is_abstract && ret.has("is_abstract")) {
		*r_is_abstract = ret["is_abstract"];
	}
	if (r_is_tool && ret.has("is_tool")) {
		*r_is_tool = ret["is_tool"];
	}
	return ret["name"];
}

// ---- ScriptLanguageExtension: registration of its enumerations.

// Files one constant under the script name of its enumeration type.
template <typename E>
static void bind_enum_constant(const char *p_name, E p_value) {
	// The enumeration type E is deduced from the constant's value, so its name does not have to be
	// repeated at each binding, and a constant cannot be filed under the wrong enumeration.
	const StringName enum_name = GetTypeInfo<E>::get_class_info().class_name;
	ScriptLanguageExtension::get_qztype_static()->bind_integer_constant(enum_name, p_name, int64_t(p_value), false);
}

// The token is used twice, as text for the script name and as the C++ constant for the value, so
// the two cannot drift apart. Renaming a constant in C++ thus also renames it for scripts.
#define BIND_EXTENSION_ENUM_CONSTANT(m_constant) bind_enum_constant(#m_constant, ScriptLanguageExtension::m_constant)

// Makes the constants available by name to implementers, who answer them as plain integers in the
// dictionaries of lookup_code and complete_code. A constant added to one of these enumerations has
// to be bound here as well to be reachable by name.
void ScriptLanguageExtension::_bind_methods() {
	BIND_EXTENSION_ENUM_CONSTANT(LOOKUP_RESULT_SCRIPT_LOCATION);
	BIND_EXTENSION_ENUM_CONSTANT(LOOKUP_RESULT_CLASS);
	BIND_EXTENSION_ENUM_CONSTANT(LOOKUP_RESULT_CLASS_CONSTANT);
	BIND_EXTENSION_ENUM_CONSTANT(LOOKUP_RESULT_CLASS_PROPERTY);
	BIND_EXTENSION_ENUM_CONSTANT(LOOKUP_RESULT_CLASS_METHOD);
	BIND_EXTENSION_ENUM_CONSTANT(LOOKUP_RESULT_CLASS_SIGNAL);
	BIND_EXTENSION_ENUM_CONSTANT(LOOKUP_RESULT_CLASS_ENUM);
	BIND_EXTENSION_ENUM_CONSTANT(LOOKUP_RESULT_CLASS_TBD_GLOBALSCOPE);
	BIND_EXTENSION_ENUM_CONSTANT(LOOKUP_RESULT_CLASS_ANNOTATION);
	BIND_EXTENSION_ENUM_CONSTANT(LOOKUP_RESULT_LOCAL_CONSTANT);
	BIND_EXTENSION_ENUM_CONSTANT(LOOKUP_RESULT_LOCAL_VARIABLE);
	BIND_EXTENSION_ENUM_CONSTANT(LOOKUP_RESULT_MAX);

	// These locations are the values meant for the "location" key of a completion option, where
	// complete_code reads them as a plain integer.
	BIND_EXTENSION_ENUM_CONSTANT(LOCATION_LOCAL);
	BIND_EXTENSION_ENUM_CONSTANT(LOCATION_PARENT_MASK);
	BIND_EXTENSION_ENUM_CONSTANT(LOCATION_OTHER_USER_CODE);
	BIND_EXTENSION_ENUM_CONSTANT(LOCATION_OTHER);

	BIND_EXTENSION_ENUM_CONSTANT(CODE_COMPLETION_KIND_CLASS);
	BIND_EXTENSION_ENUM_CONSTANT(CODE_COMPLETION_KIND_FUNCTION);
	BIND_EXTENSION_ENUM_CONSTANT(CODE_COMPLETION_KIND_SIGNAL);
	BIND_EXTENSION_ENUM_CONSTANT(CODE_COMPLETION_KIND_VARIABLE);
	BIND_EXTENSION_ENUM_CONSTANT(CODE_COMPLETION_KIND_MEMBER);
	BIND_EXTENSION_ENUM_CONSTANT(CODE_COMPLETION_KIND_ENUM);
	BIND_EXTENSION_ENUM_CONSTANT(CODE_COMPLETION_KIND_CONSTANT);
	BIND_EXTENSION_ENUM_CONSTANT(CODE_COMPLETION_KIND_NODE_PATH);
	BIND_EXTENSION_ENUM_CONSTANT(CODE_COMPLETION_KIND_FILE_PATH);
	BIND_EXTENSION_ENUM_CONSTANT(CODE_COMPLETION_KIND_PLAIN_TEXT);
	BIND_EXTENSION_ENUM_CONSTANT(CODE_COMPLETION_KIND_KEYWORD);
	BIND_EXTENSION_ENUM_CONSTANT(CODE_COMPLETION_KIND_MAX);
}

// ---- ScriptExtension.

#define ZN_SCRIPT_VIRTUAL(m_name, m_flags, ...) ZN_OVERRIDABLE_DEFINE(ScriptExtension, m_name, "core/object/script_language_extension.h", m_flags, __VA_ARGS__)

// Rows follow the same scheme as the table for the language. Three are optional:
// placeholder_erased, get_script_method_argument_count and is_abstract. The const flag describes
// the virtual and not the C++ method, so instance_create, get_constants and some others are const
// here although their C++ methods are not. has_property_default_value has no method of its own
// below; get_property_default_value calls it.
ZN_SCRIPT_VIRTUAL(editor_can_reload_from_file, REQUIRED, bool)
ZN_SCRIPT_VIRTUAL(placeholder_erased, OPTIONAL, void, VoidAddress)
ZN_SCRIPT_VIRTUAL(can_instantiate, REQUIRED_CONST, bool)
ZN_SCRIPT_VIRTUAL(get_base_script, REQUIRED_CONST, Ref<Script>)
ZN_SCRIPT_VIRTUAL(get_global_name, REQUIRED_CONST, StringName)
ZN_SCRIPT_VIRTUAL(inherits_script, REQUIRED_CONST, bool, Ref<Script>)
ZN_SCRIPT_VIRTUAL(get_instance_base_type, REQUIRED_CONST, StringName)
ZN_SCRIPT_VIRTUAL(instance_create, REQUIRED_CONST, VoidAddress, Object *)
ZN_SCRIPT_VIRTUAL(placeholder_instance_create, REQUIRED_CONST, VoidAddress, Object *)
ZN_SCRIPT_VIRTUAL(has_source_code, REQUIRED_CONST, bool)
ZN_SCRIPT_VIRTUAL(get_source_code, REQUIRED_CONST, String)
ZN_SCRIPT_VIRTUAL(set_source_code, REQUIRED, void, String)
ZN_SCRIPT_VIRTUAL(reload, REQUIRED, Error, bool)
ZN_SCRIPT_VIRTUAL(has_method, REQUIRED_CONST, bool, StringName)
ZN_SCRIPT_VIRTUAL(has_static_method, REQUIRED_CONST, bool, StringName)
ZN_SCRIPT_VIRTUAL(get_script_method_argument_count, OPTIONAL_CONST, Variant, StringName)
ZN_SCRIPT_VIRTUAL(get_method_info, REQUIRED_CONST, Dictionary, StringName)
ZN_SCRIPT_VIRTUAL(is_tool, REQUIRED_CONST, bool)
ZN_SCRIPT_VIRTUAL(is_valid, REQUIRED_CONST, bool)
ZN_SCRIPT_VIRTUAL(is_abstract, OPTIONAL_CONST, bool)
ZN_SCRIPT_VIRTUAL(get_language, REQUIRED_CONST, ScriptLanguage *)
ZN_SCRIPT_VIRTUAL(has_script_signal, REQUIRED_CONST, bool, StringName)
ZN_SCRIPT_VIRTUAL(get_script_signal_list, REQUIRED_CONST, TypedArray<Dictionary>)
ZN_SCRIPT_VIRTUAL(has_property_default_value, REQUIRED_CONST, bool, StringName)
ZN_SCRIPT_VIRTUAL(get_property_default_value, REQUIRED_CONST, Variant, StringName)
ZN_SCRIPT_VIRTUAL(update_exports, REQUIRED, void)
ZN_SCRIPT_VIRTUAL(get_script_method_list, REQUIRED_CONST, TypedArray<Dictionary>)
ZN_SCRIPT_VIRTUAL(get_script_property_list, REQUIRED_CONST, TypedArray<Dictionary>)
ZN_SCRIPT_VIRTUAL(get_member_line, REQUIRED_CONST, int, StringName)
ZN_SCRIPT_VIRTUAL(get_constants, REQUIRED_CONST, Dictionary)
ZN_SCRIPT_VIRTUAL(get_members, REQUIRED_CONST, TypedArray<StringName>)
ZN_SCRIPT_VIRTUAL(is_placeholder_fallback_enabled, REQUIRED_CONST, bool)
ZN_SCRIPT_VIRTUAL(get_rpc_config, REQUIRED_CONST, Variant)

bool ScriptExtension::editor_can_reload_from_file() {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(editor_can_reload_from_file, &ret);
	return ret;
}
// The address lets the implementer recognise which of its placeholders is meant, for instance to
// remove it from its own records. The virtual is optional, so a script that keeps no such records
// can ignore the event.
void ScriptExtension::placeholder_erased(PlaceHolderScriptInstance *p_placeholder) {
	ZN_OVERRIDABLE_CALL_VOID(placeholder_erased, VoidAddress(static_cast<const void *>(p_placeholder)));
}
bool ScriptExtension::can_instantiate() const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(can_instantiate, &ret);
	return ret;
}
Ref<Script> ScriptExtension::get_base_script() const {
	// Null stands both for a script without a base and for a virtual that is not implemented; the
	// caller cannot tell them apart from the result.
	Ref<Script> ret;
	ZN_OVERRIDABLE_CALL(get_base_script, &ret);
	return ret;
}
StringName ScriptExtension::get_global_name() const {
	StringName ret;
	ZN_OVERRIDABLE_CALL(get_global_name, &ret);
	return ret;
}
bool ScriptExtension::inherits_script(const Ref<Script> &p_script) const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(inherits_script, &ret, p_script);
	return ret;
}
StringName ScriptExtension::get_instance_base_type() const {
	StringName ret;
	ZN_OVERRIDABLE_CALL(get_instance_base_type, &ret);
	return ret;
}
// The implementer answers the address of the instance it made for p_this. It has to be registered
// through ScriptInstanceAddresses::add by the time this call returns, or it is reported and the
// caller gets nullptr.
ScriptInstance *ScriptExtension::instance_create(Object *p_this) {
	VoidAddress ret;
	ZN_OVERRIDABLE_CALL(instance_create, &ret, p_this);
	return ScriptInstanceAddresses::resolve(ret.value, false);
}
PlaceHolderScriptInstance *ScriptExtension::placeholder_instance_create(Object *p_this) {
	VoidAddress ret;
	ZN_OVERRIDABLE_CALL(placeholder_instance_create, &ret, p_this);
	// Passing true is what justifies the downcast. Only an address registered as a placeholder
	// gets through, so an ordinary ScriptInstance gives nullptr here instead of being treated as
	// the derived type.
	return static_cast<PlaceHolderScriptInstance *>(ScriptInstanceAddresses::resolve(ret.value, true));
}
bool ScriptExtension::has_source_code() const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(has_source_code, &ret);
	return ret;
}
String ScriptExtension::get_source_code() const {
	String ret;
	ZN_OVERRIDABLE_CALL(get_source_code, &ret);
	return ret;
}
void ScriptExtension::set_source_code(const String &p_code) {
	ZN_OVERRIDABLE_CALL_VOID(set_source_code, p_code);
}
Error ScriptExtension::reload(bool p_keep_state) {
	// Without an implementation the answer is OK, although nothing was reloaded.
	Error ret = OK;
	ZN_OVERRIDABLE_CALL(reload, &ret, p_keep_state);
	return ret;
}
bool ScriptExtension::has_method(const StringName &p_method) const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(has_method, &ret, p_method);
	return ret;
}
bool ScriptExtension::has_static_method(const StringName &p_method) const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(has_static_method, &ret, p_method);
	return ret;
}
// The virtual answers a Variant and not an int, so that an implementer can say that it does not
// know the count by giving something else, such as nil. Only an integer is taken as an answer.
int ScriptExtension::get_script_method_argument_count(const StringName &p_method, bool *r_is_valid) const {
	Variant ret;
	// Both conditions are needed: the first covers a virtual that is not implemented, the second
	// one that ran without giving a count. A count of 0 is a valid answer, since the type is
	// tested and not the value.
	if (ZN_OVERRIDABLE_CALL(get_script_method_argument_count, &ret, p_method) && ret.get_type() == Variant::INT) {
		if (r_is_valid) {
			*r_is_valid = true;
		}
		return int32_t(int64_t(ret));
	}
	// The base class answers instead and also takes over setting r_is_valid, which has not been
	// written on this path.
	return Script::get_script_method_argument_count(p_method, r_is_valid);
}
MethodInfo ScriptExtension::get_method_info(const StringName &p_method) const {
	// The dictionary stays empty when nothing answers, and from_dict then works from an empty
	// dictionary. Callers always get a MethodInfo and no separate sign that the method is unknown;
	// has_method is the query for that.
	Dictionary ret;
	ZN_OVERRIDABLE_CALL(get_method_info, &ret, p_method);
	return MethodInfo::from_dict(ret);
}
bool ScriptExtension::is_tool() const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(is_tool, &ret);
	return ret;
}
bool ScriptExtension::is_valid() const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(is_valid, &ret);
	return ret;
}
bool ScriptExtension::is_abstract() const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(is_abstract, &ret);
	return ret;
}
ScriptLanguage *ScriptExtension::get_language() const {
	// Stays null without an implementation, so code that reaches the language through a script
	// must allow for nullptr.
	ScriptLanguage *ret = nullptr;
	ZN_OVERRIDABLE_CALL(get_language, &ret);
	return ret;
}
bool ScriptExtension::has_script_signal(const StringName &p_signal) const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(has_script_signal, &ret, p_signal);
	return ret;
}
void ScriptExtension::get_script_signal_list(List<MethodInfo> *r_signals) const {
	TypedArray<Dictionary> ret;
	ZN_OVERRIDABLE_CALL(get_script_signal_list, &ret);
	for (int i = 0; i < ret.size(); i++) {
		r_signals->push_back(MethodInfo::from_dict(ret[i]));
	}
}
// Asks two virtuals in a fixed order: first whether a default exists, then what it is. That makes
// a nil default distinguishable from no default, because nil with has set to true still returns
// true.
bool ScriptExtension::get_property_default_value(const StringName &p_property, Variant &r_value) const {
	bool has = false;
	// Returns before r_value is touched, so on false the caller's variable keeps its earlier
	// content.
	if (!ZN_OVERRIDABLE_CALL(has_property_default_value, &has, p_property) || !has) {
		return false;
	}
	// The answer is collected in a local and then assigned, so r_value takes nil when the second
	// virtual gives nothing and does not keep an old value next to a result of true.
	Variant value;
	ZN_OVERRIDABLE_CALL(get_property_default_value, &value, p_property);
	r_value = value;
	return true;
}
void ScriptExtension::update_exports() {
	ZN_OVERRIDABLE_CALL_VOID(update_exports);
}
void ScriptExtension::get_script_method_list(List<MethodInfo> *r_methods) const {
	TypedArray<Dictionary> ret;
	ZN_OVERRIDABLE_CALL(get_script_method_list, &ret);
	for (int i = 0; i < ret.size(); i++) {
		r_methods->push_back(MethodInfo::from_dict(ret[i]));
	}
}
// Properties are decoded with PropertyInfo::from_dict, unlike the signal and method lists, which
// use MethodInfo. Entries keep their order and are appended to the caller's list.
void ScriptExtension::get_script_property_list(List<PropertyInfo> *r_properties) const {
	TypedArray<Dictionary> ret;
	ZN_OVERRIDABLE_CALL(get_script_property_list, &ret);
	for (int i = 0; i < ret.size(); i++) {
		r_properties->push_back(PropertyInfo::from_dict(ret[i]));
	}
}
int ScriptExtension::get_member_line(const StringName &p_member) const {
	int ret = 0;
	ZN_OVERRIDABLE_CALL(get_member_line, &ret, p_member);
	return ret;
}
void ScriptExtension::get_constants(HashMap<StringName, Variant> *r_constants) {
	Dictionary ret;
	ZN_OVERRIDABLE_CALL(get_constants, &ret);
	// Unlike get_public_constants, this answer is keyed directly by constant name, so the loop
	// goes over the keys and looks up each value. Entries are merged into the caller's map, and a
	// name already present there gets the new value.
	const Array keys = ret.keys();
	for (int i = 0; i < keys.size(); i++) {
		const Variant &key = keys[i];
		StringName name;
		if (key.get_type() == Variant::STRING_NAME || key.get_type() == Variant::STRING) {
			name = key;
		}
		(*r_constants)[name] = ret[key];
	}
}
// Members are inserted into the caller's set, so names already there, for instance from a base
// script, are kept and duplicates collapse into one.
void ScriptExtension::get_members(HashSet<StringName> *r_members) {
	TypedArray<StringName> ret;
	ZN_OVERRIDABLE_CALL(get_members, &ret);
	for (int i = 0; i < ret.size(); i++) {
		r_members->insert(ret[i]);
	}
}
bool ScriptExtension::is_placeholder_fallback_enabled() const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(is_placeholder_fallback_enabled, &ret);
	return ret;
}
Variant ScriptExtension::get_rpc_config() const {
	// The configuration is passed on as answered, with no check of its type or content. A nil
	// Variant means that none was given.
	Variant ret;
	ZN_OVERRIDABLE_CALL(get_rpc_config, &ret);
	return ret;
}
