// The QZScript language: global values, per-thread call levels and the script server's queries.
#include "modules/qzscript/qzscript_language.h"

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_analyzer.h"
#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_function.h"
#include "modules/qzscript/qzscript_parser.h"
#include "modules/qzscript/qzscript_utility_functions.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_constants.h"
#include "core/io/file_access.h"
#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "core/string/ustring.h"

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// Keeps the language's shared tables and each thread's call chain. A global name maps to an index
// in global_array; the constructor fills in constants, and init adds engine classes and
// singletons, reusing slots so that indices stay put. Running functions link CallLevel records
// into a thread-local list that the debugger queries walk. finish clears the live scripts to break
// their reference cycles, and the class name query parses files from disk without loading them as
// scripts.
QZScriptLanguage *QZScriptLanguage::singleton = nullptr;

namespace {
// Per-thread call levels and error text.
thread_local uint32_t call_stack_size = 0;
// Innermost level of this thread. The records belong to the callers of enter_function and must
// stay in place until the matching exit_function.
thread_local QZScriptLanguage::CallLevel *call_stack_top = nullptr;
thread_local String debug_error;
// The parse error the debugger is stopped on: its line (-1 when it is not) and file.
thread_local int debug_parse_error_line = -1;
thread_local String debug_parse_error_file;

// The math constants scripts name: globals of the language and its public constants.
struct MathConstant {
	const char *name;
	double value;
};

const std::array<MathConstant, 4> &math_constants() {
	static const std::array<MathConstant, 4> constants = [] {
		// The positive quiet NaN whose only set mantissa bit is the highest one.
		const uint64_t nan_bits = 0x7FF8000000000000ULL;
		// Copying the bytes gives the exact bit pattern without the undefined behaviour of reading
		// an integer through a double pointer.
		double nan_value;
		memcpy(&nan_value, &nan_bits, sizeof(nan_value));
		return std::array<MathConstant, 4>{ { { "PI", 3.141592653589793 }, { "TAU", 6.283185307179586 }, { "INF", std::numeric_limits<double>::infinity() }, { "NAN", nan_value } } };
	}();
	return constants;
}
} // namespace

// Links p_level on top of this thread's chain. False means nothing was linked, either because
// tracking is off or because the limit is reached, and only the second sets debug_error. An
// exit_function must answer only a true result, or it would unlink the caller's level.
bool QZScriptLanguage::enter_function(CallLevel *p_level, QZScriptInstance *p_instance, QZScriptFunction *p_function, Variant *p_stack, int *p_ip, int *p_line) {
	if (!track_call_stacks) {
		return false;
	}
	// With a limit of 1024, calls made at sizes 0 to 1023 are linked and the next one is refused.
	if (call_stack_size >= uint32_t(max_call_stack)) {
		debug_error = vformat("Stack overflow (stack size: %s). Check for infinite recursion in your script.", max_call_stack);
		return false;
	}
	p_level->stack = p_stack;
	p_level->function = p_function;
	p_level->instance = p_instance;
	// Pointers and not copies: the stack queries read the line the function has reached at that
	// moment.
	p_level->ip = p_ip;
	p_level->line = p_line;
	p_level->prev = call_stack_top;
	call_stack_top = p_level;
	call_stack_size++;
	return true;
}

void QZScriptLanguage::exit_function() {
	if (!track_call_stacks) {
		return;
	}
	CHECK_FAIL_MSG(call_stack_size == 0, "Stack underflow! (Engine Bug)");
	call_stack_size--;
	call_stack_top = call_stack_top->prev;
}

// Level 0 is the innermost call. With three levels, 2 is the outermost and 3 fails the index check
// and gives null.
QZScriptLanguage::CallLevel *QZScriptLanguage::_get_stack_level(int p_level) const {
	CHECK_INDEX_V(p_level, int(call_stack_size), nullptr);
	CallLevel *level = call_stack_top;
	for (int i = 0; level && i < p_level; i++) {
		level = level->prev;
	}
	return level;
}

int QZScriptLanguage::get_debug_parse_error_line() const {
	return debug_parse_error_line;
}

String QZScriptLanguage::get_debug_parse_error_file() const {
	return debug_parse_error_file;
}

void QZScriptLanguage::set_debug_parse_error(int p_line, const String &p_file) {
	debug_parse_error_line = p_line;
	debug_parse_error_file = p_file;
}

uint32_t QZScriptLanguage::get_call_stack_size() const {
	return call_stack_size;
}

String QZScriptLanguage::get_debug_error() const {
	return debug_error;
}

void QZScriptLanguage::set_debug_error(const String &p_error) {
	debug_error = p_error;
}

QZScriptLanguage::QZScriptLanguage() {
	CHECK_FAIL_MSG(singleton != nullptr, "QZScriptLanguage is a singleton: only one may exist.");
	singleton = this;
	register_global_values();
	define_settings();
}

void QZScriptLanguage::define_settings() {
	if (!ProjectSettings::get_singleton()) {
		return;
	}
	// The limit stays one below the interpreter's own nesting limit of 2048.
	max_call_stack = ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "debug/settings/qzscript/max_call_stack", PROPERTY_HINT_RANGE, "512," + itos(2047) + ",1"), 1024, true, false, false, false);
	track_call_stacks = ProjectSettings::define_global("debug/settings/qzscript/always_track_call_stacks", false, true, false, false, false);
	track_local_variables = ProjectSettings::define_global("debug/settings/qzscript/always_track_local_variables", false, true, false, false, false);
}

QZScriptLanguage::~QZScriptLanguage() {
	// An instance refused by the constructor's check must not clear the pointer to the registered
	// one.
	if (singleton == this) {
		singleton = nullptr;
	}
}

void QZScriptLanguage::register_global_values() {
	for (int i = 0; i < CoreConstants::get_global_constant_count(); i++) {
		add_global(StringName(CoreConstants::get_global_constant_name(i)), CoreConstants::get_global_constant_value(i));
	}
	for (const MathConstant &constant : math_constants()) {
		add_global(StringName(constant.name), constant.value);
	}
}

// Adds a global or replaces its value in the same slot, so an index handed out earlier stays
// correct. A new name in a table of 10 gets index 10; adding it again overwrites slot 10 and
// returns 10.
int QZScriptLanguage::add_global(const StringName &p_name, const Variant &p_value) {
	if (const int *index = globals.getptr(p_name)) {
		global_array.write[*index] = p_value;
		return *index;
	}
	const int index = global_array.size();
	globals[p_name] = index;
	global_array.push_back(p_value);
	return index;
}

void QZScriptLanguage::add_named_global_constant(const StringName &p_name, const Variant &p_value) {
	named_globals[p_name] = p_value;
}

void QZScriptLanguage::remove_named_global_constant(const StringName &p_name) {
	CHECK_FAIL(!named_globals.has(p_name));
	named_globals.erase(p_name);
}

// Named globals are searched first and hide an indexed global of the same name. An unknown name is
// an error and yields nil.
Variant QZScriptLanguage::get_any_global_constant(const StringName &p_name) {
	if (const Variant *value = named_globals.getptr(p_name)) {
		return *value;
	}
	if (const int *index = globals.getptr(p_name)) {
		return global_array[*index];
	}
	FAIL_V_MSG(Variant(), vformat("Could not find any global constant with name: %s.", p_name));
}

void QZScriptLanguage::init() {
	register_global_values();
	// Every engine class becomes a value scripts can name, unless a global already has the name.
	LocalVector<StringName> class_list;
	ClassDB::get_class_list(class_list);
	for (const StringName &name : class_list) {
		if (globals.has(name)) {
			continue;
		}
		add_global(name, Ref<QZScriptNativeClass>(memnew(QZScriptNativeClass(name))));
	}
	// Engine singletons replace a class of the same name in its slot.
	List<Engine::Singleton> singletons;
	if (Engine *engine = Engine::get_singleton()) {
		engine->get_singletons(&singletons);
	}
	for (const Engine::Singleton &entry : singletons) {
		add_global(entry.name, entry.ptr);
	}
}

// Tears the scripts down in order: cache, members' type references, script contents, then the
// lists. The flag makes a nested call return at once.
void QZScriptLanguage::finish() {
	if (finishing) {
		return;
	}
	finishing = true;
	QZScriptCache::clear();
	// Scripts refer to each other (bases, constants, typed members): clearing every live script
	// breaks those cycles so that the last references free them.
	LocalVector<Ref<QZScript>> scripts;
	{
		// References are collected under the lock but the scripts are cleared after it is
		// released, so each one stays alive through its clear and clear runs outside this lock.
		MutexLock lock(mutex);
		for (QZScript *script : script_list) {
			Ref<QZScript> held(script);
			if (held.is_valid()) {
				scripts.push_back(held);
			}
		}
	}
	for (Ref<QZScript> &script : scripts) {
		for (KeyValue<StringName, QZScript::MemberInfo> &entry : script->member_indices) {
			entry.value.data_type.script_type_ref = Ref<Script>();
		}
		script->clear();
	}
	scripts.clear();
	{
		MutexLock lock(mutex);
		script_list.clear();
	}
	{
		MutexLock lock(mutex);
		orphan_subclasses.clear();
	}
	finishing = false;
}

Ref<QZScript> QZScriptLanguage::get_orphan_subclass(const String &p_qualified_name) {
	// Scripts detach their inner classes on whichever thread frees them.
	MutexLock lock(mutex);
	const ObjectID *id = orphan_subclasses.getptr(p_qualified_name);
	if (!id) {
		return Ref<QZScript>();
	}
	// The id is handed out once and its entry erased. Going through ObjectDB means an inner class
	// freed in the meantime yields a null reference and not a dangling pointer.
	const ObjectID found = *id;
	orphan_subclasses.erase(p_qualified_name);
	return Ref<QZScript>(Object::down_cast<QZScript>(ObjectDB::get_instance(found)));
}

Vector<String> QZScriptLanguage::get_reserved_words() const {
	static const Vector<String> words = [] {
		Vector<String> list;
		for (const char *word : { "break", "continue", "elif", "else", "for", "if", "match", "pass", "return", "when", "while",
					 "class", "class_name", "const", "enum", "extends", "func", "namespace", "signal", "static", "trait", "var",
					 "await", "breakpoint", "self", "super", "yield", "and", "as", "in", "is", "not", "or",
					 "false", "null", "true", "INF", "NAN", "PI", "TAU", "assert", "preload", "void" }) {
			list.push_back(word);
		}
		return list;
	}();
	return words;
}

bool QZScriptLanguage::is_control_flow_keyword(const String &p_keyword) const {
	// The same eleven words open the list in get_reserved_words; a new control flow word belongs
	// in both.
	for (const char *word : { "break", "continue", "elif", "else", "for", "if", "match", "pass", "return", "when", "while" }) {
		if (p_keyword == word) {
			return true;
		}
	}
	return false;
}

Vector<ScriptLanguage::StackInfo> QZScriptLanguage::debug_get_current_stack_info() {
	Vector<StackInfo> frames;
	for (const CallLevel *level = call_stack_top; level; level = level->prev) {
		StackInfo frame;
		frame.line = level->line ? *level->line : 0;
		if (level->function) {
			frame.func = level->function->get_name();
			frame.file = level->function->get_source_path();
		}
		frames.push_back(frame);
	}
	return frames;
}

void QZScriptLanguage::reload_tool_script(const Ref<Script> &p_script, bool p_soft_reload) {
	Array scripts;
	scripts.push_back(p_script);
	reload_scripts(scripts, p_soft_reload);
}

void QZScriptLanguage::get_public_constants(List<Pair<String, Variant>> *p_constants) const {
	for (const MathConstant &constant : math_constants()) {
		p_constants->push_back(Pair<String, Variant>(constant.name, constant.value));
	}
}

String QZScriptLanguage::get_global_class_name(const String &p_path, String *r_base_type, String *r_icon_path, bool *r_is_abstract, bool *r_is_tool) const {
	Vector<String> visited;
	return _get_global_class_name(p_path, r_base_type, r_icon_path, r_is_abstract, r_is_tool, visited);
}

String QZScriptLanguage::_get_global_class_name(const String &p_path, String *r_base_type, String *r_icon_path, bool *r_is_abstract, bool *r_is_tool, Vector<String> &r_visited) const {
	// The visited paths are shared by the whole recursion. If a extends b and b extends a, the
	// third call finds a already listed and returns, leaving r_base_type unwritten.
	if (r_visited.has(p_path)) {
		return String();
	}
	r_visited.push_back(p_path);
	Error err;
	const String source = FileAccess::get_file_as_string(p_path, &err);
	if (err != OK) {
		return String();
	}
	QZScriptParser parser;
	parser.parse(source, p_path, false, false);
	const QZScriptParser::ClassNode *top = parser.get_tree();
	if (!top) {
		return String();
	}
	if (r_base_type) {
		// The walk may descend into inner classes of other files; their parsers live until it ends.
		std::vector<std::unique_ptr<QZScriptParser>> base_parsers;
		Vector<String> descended;
		const QZScriptParser::ClassNode *current = top;
		String current_path = p_path;
		// Follows extends from class to class. current_path moves along with current, because a
		// relative path is resolved from the file that holds the class.
		while (current) {
			if (!current->extends_used) {
				*r_base_type = "RefCounted";
				break;
			}
			if (!current->extends_path.is_empty()) {
				String base_path = current->extends_path;
				if (base_path.is_relative_path()) {
					// From dir/sub/x.qz, a base of ../y.qz becomes dir/sub/../y.qz and then
					// dir/y.qz.
					base_path = current_path.get_base_dir().path_join(base_path).simplify_path();
				}
				// The whole file is the base, so only its base type is wanted and the other
				// outputs are passed as null.
				if (current->extends.is_empty()) {
					_get_global_class_name(base_path, r_base_type, nullptr, nullptr, nullptr, r_visited);
					break;
				}
				// Inner classes that extend each other across files end the walk.
				if (descended.has(base_path + "::" + current->extends[0]->name)) {
					break;
				}
				descended.push_back(base_path + "::" + current->extends[0]->name);
				const String base_source = FileAccess::get_file_as_string(base_path, &err);
				if (err != OK || base_source.is_empty()) {
					break;
				}
				// Held by unique_ptr so that growth of the vector moves pointers and not parsers;
				// current points into their trees and must remain valid for the rest of the walk.
				base_parsers.push_back(std::make_unique<QZScriptParser>());
				if (base_parsers.back()->parse(base_source, base_path, false) != OK) {
					break;
				}
				const QZScriptParser::ClassNode *found = base_parsers.back()->get_tree();
				// For an extends of A.B inside the file, the first pass finds A among the top
				// members and the second finds B in A. A missing name makes found null, which ends
				// both loops.
				for (int i = 0; found && i < current->extends.size(); i++) {
					const StringName &name = current->extends[i]->name;
					const QZScriptParser::ClassNode *next = nullptr;
					for (const QZScriptParser::ClassNode::Member &member : found->members) {
						const QZScriptParser::ClassNode *inner = member.type == QZScriptParser::ClassNode::Member::CLASS ? static_cast<const QZScriptParser::ClassNode *>(member.node) : nullptr;
						if (inner && inner->identifier && inner->identifier->name == name) {
							next = inner;
							break;
						}
					}
					found = next;
				}
				current = found;
				current_path = base_path;
				continue;
			}
			// One plain name is reported as it stands. A dotted one such as A.B leaves r_base_type
			// unwritten.
			if (current->extends.size() == 1) {
				*r_base_type = current->extends[0]->name;
			}
			break;
		}
	}
	if (r_icon_path) {
		*r_icon_path = top->resolved_icon_path;
	}
	if (r_is_abstract) {
		*r_is_abstract = top->is_abstract;
	}
	if (r_is_tool) {
		*r_is_tool = parser.is_tool_script();
	}
	// A class without a name gives an empty string, though the other requested outputs have been
	// handled by then.
	return top->identifier ? String(top->identifier->name) : String();
}
