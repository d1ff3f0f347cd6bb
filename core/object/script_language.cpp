// The script interfaces' own behaviour: Script's bound methods and defaults, ScriptInstance's
// default operations, the completion sort key of ScriptLanguage, and ScriptServer's registry of
// languages (duplicate checks, start-up and shutdown of the languages, thread hooks, backtraces)
// and of global script classes.

#include "core/object/script_language.h"

#include "core/core_bind/core_bind_os.h"
#include "core/config/project_settings.h"
#include "core/debugger/engine_debugger.h"
#include "core/debugger/script_debugger.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "core/object/script_backtrace.h"
#include "core/object/script_language_extension.h"
#include "core/variant/dictionary.h"

#include <algorithm>
#include <shared_mutex>

// ---- Script.

Script::Script() {
	_set_ancestor_flag(ANCESTOR_SCRIPT);
}

// The answer is taken from get_method_info, so a language that overrides only that gets the count
// too. With the base get_method_info, which returns an empty description, each method is reported
// as not declared.
int Script::get_script_method_argument_count(const StringName &p_method, bool *r_is_valid) const {
	const MethodInfo info = get_method_info(p_method);
	// Both parts must be blank: a description with a name but id 0 still counts as a declared
	// method.
	if (info.id == 0 && info.name.is_empty()) {
		if (r_is_valid) {
			*r_is_valid = false;
		}
		return 0;
	}
	if (r_is_valid) {
		*r_is_valid = true;
	}
	return int(info.arguments.size());
}

// Scripts are compared by address, not by path, and a script inherits from itself. If C extends B
// and B extends A, asking C about A compares C, then B, then A, and answers true on the third
// step.
bool Script::inherits_script(const Ref<Script> &p_script) const {
	if (p_script.is_null()) {
		return false;
	}
	const Script *current = this;
	Ref<Script> base;
	// The chain of a well-formed script ends at a root; the bound guards a cycle in a broken one.
	for (int depth = 0; current != nullptr && depth < 1024; depth++) {
		if (current == p_script.ptr()) {
			return true;
		}
		// base holds the reference that keeps current alive while the loop uses a bare pointer.
		// The call returns before the assignment drops the old reference, so the script being
		// asked still exists while it answers.
		base = current->get_base_script();
		current = base.ptr();
	}
	return false;
}

// The virtual fills a native list, and each entry is converted to a dictionary in the same order.
// The method and signal lists below work the same way.
TypedArray<Dictionary> Script::_get_script_property_list() {
	TypedArray<Dictionary> ret;
	List<PropertyInfo> list;
	get_script_property_list(&list);
	for (const PropertyInfo &E : list) {
		ret.push_back(Dictionary(E));
	}
	return ret;
}

TypedArray<Dictionary> Script::_get_script_method_list() {
	TypedArray<Dictionary> ret;
	List<MethodInfo> list;
	get_script_method_list(&list);
	for (const MethodInfo &E : list) {
		ret.push_back(Dictionary(E));
	}
	return ret;
}

TypedArray<Dictionary> Script::_get_script_signal_list() {
	TypedArray<Dictionary> ret;
	List<MethodInfo> list;
	get_script_signal_list(&list);
	for (const MethodInfo &E : list) {
		ret.push_back(Dictionary(E));
	}
	return ret;
}

// Keys are copied into a new Dictionary, so adding or removing keys there does not alter the
// script's own table of constants.
Dictionary Script::_get_script_constant_map() {
	Dictionary ret;
	HashMap<StringName, Variant> map;
	get_constants(&map);
	for (const KeyValue<StringName, Variant> &E : map) {
		ret[E.key] = E.value;
	}
	return ret;
}

// The found flag is dropped here, so a property without a default and one whose default is null
// both come back as null.
Variant Script::_get_property_default_value(const StringName &p_property) {
	Variant ret;
	get_property_default_value(p_property, ret);
	return ret;
}

bool Script::_instance_has(Object *p_object) const {
	if (p_object == nullptr) {
		return false;
	}
	ScriptInstance *instance = p_object->get_script_instance();
	// Only an exact match counts: an object whose script derives from this one answers false. Use
	// inherits_script for the wider question.
	return instance != nullptr && instance->get_script().ptr() == this;
}

Variant Script::_get_rpc_config_bind() const {
	// A deep copy, so a caller that edits the returned configuration, nested containers included,
	// leaves the script's own one unchanged.
	return get_rpc_config().duplicate(true);
}

void Script::_notification(int p_what) {
	if (p_what != NOTIFICATION_POSTINITIALIZE || !EngineDebugger::is_active()) {
		return;
	}
	callable_mp(this, &Script::apply_debugger_break_language).call_deferred();
}

void Script::apply_debugger_break_language() {
	// Tested again because the call was deferred from _notification, and the debugger may have
	// stopped in the meantime.
	if (EngineDebugger::is_active()) {
		EngineDebugger::get_script_debugger()->set_break_language(get_language());
	}
}

void Script::_bind_methods() {
	ClassDB::bind_method("can_instantiate", &Script::can_instantiate);
	ClassDB::bind_method("has_source_code", &Script::has_source_code);
	ClassDB::bind_method("get_source_code", &Script::get_source_code);
	ClassDB::bind_method("set_source_code", &Script::set_source_code);
	ClassDB::bind_method("reload", &Script::reload, false);
	ClassDB::bind_method("get_base_script", &Script::get_base_script);
	ClassDB::bind_method("get_instance_base_type", &Script::get_instance_base_type);
	ClassDB::bind_method("get_global_name", &Script::get_global_name);
	ClassDB::bind_method("has_script_method", &Script::has_method);
	ClassDB::bind_method("has_script_signal", &Script::has_script_signal);
	// This and the next three bindings use the underscore wrappers, because the public virtuals
	// fill a native container through a pointer instead of returning a value.
	ClassDB::bind_method("get_script_property_list", &Script::_get_script_property_list);
	ClassDB::bind_method("get_script_method_list", &Script::_get_script_method_list);
	ClassDB::bind_method("get_script_signal_list", &Script::_get_script_signal_list);
	ClassDB::bind_method("get_script_constant_map", &Script::_get_script_constant_map);
	ClassDB::bind_method("get_property_default_value", &Script::_get_property_default_value);
	ClassDB::bind_method("is_tool", &Script::is_tool);
	ClassDB::bind_method("is_abstract", &Script::is_abstract);
	ClassDB::bind_method("get_rpc_config", &Script::_get_rpc_config_bind);
	ClassDB::bind_method("instance_has", &Script::_instance_has);

	// With no usage flags the property can be reached by name but is neither stored nor shown in
	// the editor, so saving a script's properties does not write its source through this one.
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::STRING, "source_code", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_source_code", "get_source_code");
}

// ---- ScriptInstance defaults.

void ScriptInstance::get_property_state(List<Pair<StringName, Variant>> &r_state) {
	List<PropertyInfo> properties;
	get_property_list(&properties);
	for (const PropertyInfo &property : properties) {
		if (property.usage & PROPERTY_USAGE_STORAGE) {
			Pair<StringName, Variant> entry;
			entry.first = property.name;
			// A listed property that cannot be read is left out rather than recorded as null.
			// Entries are appended, so what r_state already held stays.
			if (get(entry.first, entry.second)) {
				r_state.push_back(entry);
			}
		}
	}
}

// The search starts at the instance's own script, so an override hides the base: if the child
// declares three arguments and its base one, the answer is 3. A result of 0 is ambiguous by
// itself, since a method without arguments gives it too; r_is_valid tells the cases apart.
int ScriptInstance::get_method_argument_count(const StringName &p_method, bool *r_is_valid) const {
	Ref<Script> script = get_script();
	while (script.is_valid()) {
		bool valid = false;
		const int count = script->get_script_method_argument_count(p_method, &valid);
		if (valid) {
			if (r_is_valid) {
				*r_is_valid = true;
			}
			return count;
		}
		script = script->get_base_script();
	}
	if (r_is_valid) {
		*r_is_valid = false;
	}
	return 0;
}

Variant ScriptInstance::call_const(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	return callp(p_method, p_args, p_argcount, r_error);
}

void ScriptInstance::property_set_fallback(const StringName &, const Variant &, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}
}

Variant ScriptInstance::property_get_fallback(const StringName &, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}
	return Variant();
}

Variant ScriptInstance::get_rpc_config() const {
	const Ref<Script> script = get_script();
	return script.is_valid() ? script->get_rpc_config() : Variant();
}

// The instance is gone when this returns, so the caller must not touch it again. memdelete needs
// an instance that was allocated by itself with memnew.
void ScriptInstance::dispose() {
	memdelete(this);
}

// ---- ScriptLanguage.

void ScriptLanguage::_bind_methods() {
	const StringName cls = get_class_static();
	// Filed under the enumeration's own name; scripts see its type as ScriptLanguage.ScriptNameCasing.
	const StringName casing("ScriptNameCasing");
	ClassDB::bind_integer_constant(cls, casing, "SCRIPT_NAME_CASING_AUTO", SCRIPT_NAME_CASING_AUTO);
	ClassDB::bind_integer_constant(cls, casing, "SCRIPT_NAME_CASING_PASCAL_CASE", SCRIPT_NAME_CASING_PASCAL_CASE);
	ClassDB::bind_integer_constant(cls, casing, "SCRIPT_NAME_CASING_SNAKE_CASE", SCRIPT_NAME_CASING_SNAKE_CASE);
	ClassDB::bind_integer_constant(cls, casing, "SCRIPT_NAME_CASING_KEBAB_CASE", SCRIPT_NAME_CASING_KEBAB_CASE);
	ClassDB::bind_integer_constant(cls, casing, "SCRIPT_NAME_CASING_CAMEL_CASE", SCRIPT_NAME_CASING_CAMEL_CASE);
}

// Builds the key in order of weight: segment count, whether the first segment starts the display
// text, character mismatches, location, start of the first segment. For display "get_node", typed
// "gn", segments (0,1) and (4,1) and location LOCATION_OTHER, the key is 2, 0, 0, 1024, 0.
TypedArray<int> ScriptLanguage::CodeCompletionOption::get_option_characteristics(const String &p_base) {
	// The cached key is returned without looking at p_base, so whoever changes the typed text must
	// set matches_dirty along with the new matches, or the key for the earlier text comes back.
	if (!matches_dirty) {
		return characteristics;
	}
	characteristics.clear();
	// With nothing typed there is no match to rate, so the key is the location alone:
	// LOCATION_LOCAL (0) sorts before LOCATION_OTHER (1024).
	if (p_base.is_empty()) {
		characteristics.push_back(location);
		matches_dirty = false;
		return characteristics;
	}
	// A non-empty typed text comes with at least one matched segment; without one the key keeps
	// only what does not need a segment.
	characteristics.push_back(int(matches.size()));
	characteristics.push_back(!matches.is_empty() && matches[0].first == 0 ? 0 : 1);
	int mismatches = 0;
	int base_position = 0;
	const int display_length = display.length();
	for (const Pair<int, int> &segment : matches) {
		// base_position runs on across segments, pairing the typed characters in order with the
		// matched display characters, and the loop stops once the typed text is used up. An index
		// outside the display text is skipped without using up a typed character.
		for (int i = segment.first; i < segment.first + segment.second && base_position < p_base.length(); i++) {
			if (i < 0 || i >= display_length) {
				continue;
			}
			// The comparison is case-sensitive: typed "Gn" against the segments of "get_node"
			// gives one mismatch, so an option with the exact case sorts ahead of it.
			if (display[i] != p_base[base_position]) {
				mismatches++;
			}
			base_position++;
		}
	}
	characteristics.push_back(mismatches);
	characteristics.push_back(location);
	characteristics.push_back(matches.is_empty() ? 0 : matches[0].first);
	matches_dirty = false;
	return characteristics;
}

TypedArray<int> ScriptLanguage::CodeCompletionOption::get_option_cached_characteristics() const {
	// The warning does not stop the call: the old key is still returned, and it is empty if none
	// was ever computed.
	if (matches_dirty) {
		WARN_MSG("Characteristics are not up to date.");
	}
	return characteristics;
}

void ScriptLanguage::CodeCompletionOption::clear_characteristics() {
	// matches_dirty is left as it is, so a caller that wants the key rebuilt afterwards must set
	// it. In the constructors it starts out true.
	characteristics = TypedArray<int>();
}

// ---- ScriptServer: languages.

ScriptLanguage *ScriptServer::_languages[ScriptServer::MAX_LANGUAGES] = {};
// Slots below this count hold registered languages. It is written only under the registry lock,
// but get_language_count reads it without the lock, hence the atomic.
std::atomic<int> ScriptServer::_language_count{ 0 };
// Read and written under the registry lock. It is true from the end of init_languages until
// finish_languages has finished the languages.
bool ScriptServer::languages_initialized = false;
bool ScriptServer::scripting_enabled = true;
bool ScriptServer::reload_scripts_on_save = false;
std::atomic<bool> ScriptServer::program_exiting{ false };

namespace {
// The registry lock: recursive, so a language's init called under it may use the registry.
Mutex &languages_mutex() {
	static Mutex *mutex = new Mutex; // Never destroyed: threads may still leave during exit.
	return *mutex;
}

// Set on a thread once thread_enter reached the languages, so thread_exit runs only after it.
thread_local bool thread_entered = false;

// The global class table's lock: shared for reads, exclusive for changes.
std::shared_mutex &global_classes_lock() {
	static std::shared_mutex *lock = new std::shared_mutex;
	return *lock;
}
} // namespace

// Destroyed with the static objects at exit, after which backtraces are no longer captured.
struct ScriptServerExitMark {
	~ScriptServerExitMark() { ScriptServer::program_exiting.store(true); }
};
static ScriptServerExitMark script_server_exit_mark;

// Only the pointer is kept, so the language must stay alive until it is unregistered.
Error ScriptServer::register_language(ScriptLanguage *p_language) {
	MutexLock lock(languages_mutex());
	CHECK_NULL_V(p_language, ERR_INVALID_PARAMETER);
	const int count = _language_count.load();
	// The slots are 0 to 15; with 16 languages registered the next write would land past the end
	// of the array.
	CHECK_FAIL_V_MSG(_language_count >= MAX_LANGUAGES, ERR_UNAVAILABLE, "Script languages limit has been reach, cannot register more.");
	for (int i = 0; i < count; i++) {
		const ScriptLanguage *other_language = _languages[i];
		// Extension, name and type must each be unique, and a clash in one of them is enough to
		// refuse. Registering the same language twice therefore fails here as well.
		CHECK_FAIL_V_MSG(other_language->get_extension() == p_language->get_extension(), ERR_ALREADY_EXISTS, vformat("A script language with extension '%s' is already registered.", p_language->get_extension()));
		CHECK_FAIL_V_MSG(other_language->get_name() == p_language->get_name(), ERR_ALREADY_EXISTS, vformat("A script language with name '%s' is already registered.", p_language->get_name()));
		CHECK_FAIL_V_MSG(other_language->get_type() == p_language->get_type(), ERR_ALREADY_EXISTS, vformat("A script language with type '%s' is already registered.", p_language->get_type()));
	}
	// The slot is filled before the count rises, so the count never covers an empty slot.
	_languages[count] = p_language;
	_language_count.store(count + 1);
	// init_languages has already run by now and will not reach this language, so it is initialised
	// here, with the lock still held.
	if (languages_initialized) {
		p_language->init();
	}
	return OK;
}

Error ScriptServer::unregister_language(const ScriptLanguage *p_language) {
	MutexLock lock(languages_mutex());
	const int count = _language_count.load();
	for (int i = 0; i < count; i++) {
		if (_languages[i] == p_language) {
			const int new_count = count - 1;
			// Removing the first of A, B, C leaves C, B. Indices are therefore not stable across
			// this call, and code that keeps one may find another language there.
			if (i < new_count) {
				_languages[i] = _languages[new_count];
			}
			_languages[new_count] = nullptr;
			_language_count.store(new_count);
			return OK;
		}
	}
	return ERR_DOES_NOT_EXIST;
}

int ScriptServer::get_language_count() {
	// The registry can change between this call and get_language, so a loop over the count must be
	// ready for a null language at the end.
	return _language_count.load();
}

ScriptLanguage *ScriptServer::get_language(int p_idx) {
	MutexLock lock(languages_mutex());
	CHECK_INDEX_V(p_idx, _language_count.load(), nullptr);
	return _languages[p_idx];
}

bool ScriptServer::are_languages_initialized() {
	MutexLock lock(languages_mutex());
	return languages_initialized;
}

// The distinct registered languages in registration order, taken under the lock.
static LocalVector<ScriptLanguage *> collect_languages(ScriptLanguage *const *p_languages, int p_count) {
	LocalVector<ScriptLanguage *> ret;
	for (int i = 0; i < p_count; i++) {
		ScriptLanguage *language = p_languages[i];
		// Ensures that init_languages and finish_languages call each language once per pass. The
		// linear search is cheap with at most 16 entries.
		if (language != nullptr && ret.find(language) < 0) {
			ret.push_back(language);
		}
	}
	return ret;
}

// Adds every element of p_list that holds all six keys; others are skipped silently.
static void add_global_classes_from(const Array &p_list) {
	for (int i = 0; i < p_list.size(); i++) {
		const Variant &element = p_list[i];
		if (element.get_type() != Variant::DICTIONARY) {
			continue;
		}
		const Dictionary c = element;
		if (!c.has("class") || !c.has("language") || !c.has("path") || !c.has("base") || !c.has("is_abstract") || !c.has("is_tool")) {
			continue;
		}
		// Goes through the ordinary entry point, so cyclic bases are refused here too, and an
		// element naming a class already in the table updates that class instead of adding a
		// second one.
		ScriptServer::add_global_class(c["class"], c["base"], c["language"], c["path"], c["is_abstract"], c["is_tool"]);
	}
}

void ScriptServer::init_languages() {
	// The class table is emptied and filled before any language starts, so a language can already
	// look up global classes from its init.
	global_classes_clear();
	ProjectSettings *settings = ProjectSettings::get_singleton();
	if (settings) {
		if (settings->has_setting("_global_script_classes")) {
			add_global_classes_from(settings->get_setting_with_override("_global_script_classes"));
			// The setting is removed once its classes are in the table. The project's class list
			// is added afterwards, so for a class with a different base, path or language in both
			// places the list wins.
			settings->clear("_global_script_classes");
		}
		add_global_classes_from(settings->get_global_class_list());
	}

	LocalVector<ScriptLanguage *> languages;
	{
		MutexLock lock(languages_mutex());
		languages = collect_languages(_languages, _language_count.load());
	}
	// Without the lock: a language may register or query languages from its init.
	for (ScriptLanguage *language : languages) {
		language->init();
	}
	MutexLock lock(languages_mutex());
	// Raised only after each init has returned. Until then thread_enter and
	// capture_script_backtraces do not call any language, so none is asked before it is ready.
	languages_initialized = true;
}

void ScriptServer::finish_languages() {
	LocalVector<ScriptLanguage *> languages;
	{
		MutexLock lock(languages_mutex());
		languages = collect_languages(_languages, _language_count.load());
	}
	for (ScriptLanguage *language : languages) {
		// No message may reach a logger written in a language that is gone.
		if (CoreBind::OS *os = CoreBind::OS::get_singleton()) {
			os->drop_loggers_of_language(language);
		}
		language->finish();
	}
	{
		MutexLock lock(languages_mutex());
		languages_initialized = false;
	}
	// Emptied last, so the languages can still look up global classes while they finish.
	global_classes_clear();
}

void ScriptServer::thread_enter() {
	// A thread announces itself to the languages at most once until it exits.
	if (thread_entered) {
		return;
	}
	// Held while the hooks run, so no other thread can unregister a language in the middle of the
	// loop.
	MutexLock lock(languages_mutex());
	// Returns without setting thread_entered, so a thread that came too early can still announce
	// itself with a later call.
	if (!languages_initialized) {
		return;
	}
	const int count = _language_count.load();
	for (int i = 0; i < count; i++) {
		_languages[i]->thread_enter();
	}
	thread_entered = true;
}

void ScriptServer::thread_exit() {
	if (!thread_entered) {
		return;
	}
	MutexLock lock(languages_mutex());
	if (!languages_initialized) {
		return;
	}
	const int count = _language_count.load();
	for (int i = 0; i < count; i++) {
		_languages[i]->thread_exit();
	}
	// Lets the same thread enter again later; otherwise thread_enter would return at once.
	thread_entered = false;
}

Vector<Ref<ScriptBacktrace>> ScriptServer::capture_script_backtraces(bool p_include_variables) {
	// Tested before the lock is taken or a language is called, because language objects may
	// already be gone while static objects are being destroyed.
	if (program_exiting.load()) {
		return Vector<Ref<ScriptBacktrace>>();
	}
	MutexLock lock(languages_mutex());
	Vector<Ref<ScriptBacktrace>> ret;
	if (!languages_initialized) {
		return ret;
	}
	const int count = _language_count.load();
	// The result follows the registry order, with one entry for each language even if it has no
	// frames, so callers must test is_empty on an entry before using it. The lock stays held so
	// that no language leaves while its stack is read.
	ret.resize(count);
	for (int i = 0; i < count; i++) {
		ret.write[i] = Ref<ScriptBacktrace>(memnew(ScriptBacktrace(_languages[i], p_include_variables)));
	}
	return ret;
}

// ---- ScriptServer: global script classes.

HashMap<StringName, ScriptServer::GlobalScriptClass> ScriptServer::global_classes;

// The native base under an already held lock. The walk is bounded by the table size, so a cycle
// closed by re-basing an existing class cannot loop forever: it ends on a name of the cycle.
static StringName native_base_locked(const HashMap<StringName, ScriptServer::GlobalScriptClass> &p_classes, const StringName &p_base) {
	StringName base = p_base;
	// With Cat based on Animal and Animal based on Node2D, starting from Animal gives Node2D,
	// which is not in the table, and the walk stops. The bound allows one lookup more than there
	// are classes, because the longest proper chain needs a final lookup that finds nothing.
	for (uint32_t i = 0; i <= p_classes.size(); i++) {
		const ScriptServer::GlobalScriptClass *next = p_classes.getptr(base);
		if (!next) {
			break;
		}
		base = next->base;
	}
	return base;
}

void ScriptServer::add_global_class(const StringName &p_class, const StringName &p_base, const StringName &p_language, const String &p_path, bool p_is_abstract, bool p_is_tool) {
	std::unique_lock<std::shared_mutex> lock(global_classes_lock());
	// Beyond the direct cases (a class based on itself, or on a class whose native base it is), the
	// whole chain of global bases is walked: re-basing an existing class onto one of its own
	// descendants would otherwise close a loop and leave the classes without a native base.
	bool cyclic = p_class == p_base;
	// Example: A is based on B, and B is now to be based on A. The walk starts at A, steps to A's
	// base B, which is p_class, and the change is refused. The table is not altered before this
	// check is over.
	StringName walk = p_base;
	// The bound also ends the walk if it enters a loop that does not contain p_class.
	for (uint32_t i = 0; !cyclic && i <= global_classes.size(); i++) {
		const GlobalScriptClass *next = global_classes.getptr(walk);
		if (!next) {
			break;
		}
		walk = next->base;
		cyclic = walk == p_class;
	}
	if (cyclic) {
		// Released before the message is printed: this lock is not recursive, so an error handler
		// that queried the class table on this thread would deadlock. The two lookups below do the
		// same.
		lock.unlock();
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"p_class == p_base || (global_classes.has(p_base) && get_global_class_native_base(p_base) == p_class)\" is true.", "Cyclic inheritance in script class.");
		return;
	}
	GlobalScriptClass *existing = global_classes.getptr(p_class);
	// A known class is updated in place, so its name stays unique in the table.
	if (existing) {
		if (existing->base == p_base && existing->path == p_path && existing->language == p_language) {
			return;
		}
		existing->base = p_base;
		existing->path = p_path;
		existing->language = p_language;
		existing->is_abstract = p_is_abstract;
		existing->is_tool = p_is_tool;
		return;
	}
	GlobalScriptClass g;
	g.language = p_language;
	g.path = p_path;
	g.base = p_base;
	g.is_abstract = p_is_abstract;
	g.is_tool = p_is_tool;
	global_classes.insert(p_class, g);
}

bool ScriptServer::is_global_class(const StringName &p_class) {
	std::shared_lock<std::shared_mutex> lock(global_classes_lock());
	return global_classes.has(p_class);
}

String ScriptServer::get_global_class_path(const String &p_class) {
	std::shared_lock<std::shared_mutex> lock(global_classes_lock());
	const GlobalScriptClass *g = global_classes.getptr(StringName(p_class));
	if (!g) {
		lock.unlock();
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"!global_classes.has(p_class)\" is true. Returning: String()");
		return String();
	}
	// The path is copied before the lock is released, so a change on another thread cannot affect
	// the result.
	return g->path;
}

StringName ScriptServer::get_global_class_native_base(const String &p_class) {
	std::shared_lock<std::shared_mutex> lock(global_classes_lock());
	const GlobalScriptClass *g = global_classes.getptr(StringName(p_class));
	if (!g) {
		lock.unlock();
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"!global_classes.has(p_class)\" is true. Returning: StringName()");
		return StringName();
	}
	// Starts from the class's base rather than the class itself, so a class that directly extends
	// an engine class gets that name after one lookup.
	return native_base_locked(global_classes, g->base);
}

void ScriptServer::get_global_class_list(LocalVector<StringName> &r_global_classes) {
	std::shared_lock<std::shared_mutex> lock(global_classes_lock());
	if (global_classes.is_empty()) {
		return;
	}
	// Marks where the new names begin. If the caller passes two names, sorting starts at index 2
	// and those two keep their places.
	const uint32_t first = r_global_classes.size();
	r_global_classes.reserve(first + global_classes.size());
	for (const KeyValue<StringName, GlobalScriptClass> &E : global_classes) {
		r_global_classes.push_back(E.key);
	}
	// Code point order: every upper-case ASCII letter before every lower-case one.
	std::sort(r_global_classes.ptr() + first, r_global_classes.ptr() + r_global_classes.size(), [](const StringName &a, const StringName &b) {
		// Converted to String so that the order follows the text of the names.
		return String(a) < String(b);
	});
}

void ScriptServer::global_classes_clear() {
	std::unique_lock<std::shared_mutex> lock(global_classes_lock());
	global_classes.clear();
}

// ---- PlaceHolderScriptInstance.

PlaceHolderScriptInstance::PlaceHolderScriptInstance(ScriptLanguage *p_language, Ref<Script> p_script, Object *p_owner) :
		owner(p_owner), language(p_language), script(p_script) {
	// Made by the engine: may be handed over by address.
	ScriptInstanceAddresses::add(this, true);
}

PlaceHolderScriptInstance::~PlaceHolderScriptInstance() {
	// The address is withdrawn before the script is told, so the instance is no longer listed
	// while it is being taken apart. The member reference keeps the script alive through the
	// callback.
	ScriptInstanceAddresses::remove(this);
	if (script.is_valid()) {
		script->placeholder_erased(this);
	}
}

// The operator's answer; a failed evaluation counts as false.
static bool evaluates_true(Variant::Operator p_op, const Variant &p_a, const Variant &p_b) {
	Variant result;
	bool valid = false;
	Variant::evaluate(p_op, p_a, p_b, result, valid);
	return valid && result.booleanize();
}

// Keeps only values that differ from the script's default. With a default of 10 and 25 stored,
// setting 10 erases the entry, and get then answers 10 from the default. The result is true for a
// property known here, even when nothing is stored.
bool PlaceHolderScriptInstance::set(const StringName &p_name, const Variant &p_value) {
	// In fallback mode nothing is accepted here; property_set_fallback is the method that stores
	// values then.
	if (_fallback()) {
		return false;
	}
	if (values.has(p_name)) {
		Variant default_value;
		if (script.is_valid() && script->get_property_default_value(p_name, default_value) && evaluates_true(Variant::OP_EQUAL, default_value, p_value)) {
			values.erase(p_name);
		} else {
			values[p_name] = p_value;
		}
		return true;
	}
	Variant default_value;
	if (script.is_valid() && script->get_property_default_value(p_name, default_value)) {
		if (evaluates_true(Variant::OP_NOT_EQUAL, default_value, p_value)) {
			values[p_name] = p_value;
		}
		return true;
	}
	// Neither stored before nor given a default by the script, so the name is unknown and the
	// value is not kept.
	return false;
}

// Stored values come first, then constants, then the script's defaults. The first two answer in
// fallback mode as well; the defaults do not.
bool PlaceHolderScriptInstance::get(const StringName &p_name, Variant &r_ret) const {
	if (const Variant *value = values.getptr(p_name)) {
		r_ret = *value;
		return true;
	}
	if (const Variant *constant = constants.getptr(p_name)) {
		r_ret = *constant;
		return true;
	}
	if (!_fallback() && script.is_valid()) {
		Variant default_value;
		if (script->get_property_default_value(p_name, default_value)) {
			r_ret = default_value;
			return true;
		}
	}
	return false;
}

void PlaceHolderScriptInstance::get_property_list(List<PropertyInfo> *p_properties) const {
	for (const PropertyInfo &E : properties) {
		p_properties->push_back(E);
	}
}

Variant::Type PlaceHolderScriptInstance::get_property_type(const StringName &p_name, bool *r_is_valid) const {
	const Variant *found = values.getptr(p_name);
	if (!found) {
		found = constants.getptr(p_name);
	}
	if (r_is_valid) {
		*r_is_valid = found != nullptr;
	}
	return found ? found->get_type() : Variant::NIL;
}

void PlaceHolderScriptInstance::get_method_list(List<MethodInfo> *p_list) const {
	if (_fallback() || script.is_null()) {
		return;
	}
	script->get_script_method_list(p_list);
}

bool PlaceHolderScriptInstance::has_method(const StringName &p_method) const {
	if (_fallback()) {
		return false;
	}
	Ref<Script> current = script;
	// A broken chain of base scripts could loop; a well-formed one ends far sooner.
	for (int depth = 0; current.is_valid() && depth < 1024; depth++) {
		if (current->has_method(p_method)) {
			return true;
		}
		current = current->get_base_script();
	}
	return false;
}

void PlaceHolderScriptInstance::property_set_fallback(const StringName &p_name, const Variant &p_value, bool *r_valid) {
	if (_fallback()) {
		values[p_name] = p_value;
		bool listed = false;
		// Each name gets one entry in the list; setting it again changes only the stored value.
		for (const PropertyInfo &E : properties) {
			if (E.name == String(p_name)) {
				listed = true;
				break;
			}
		}
		if (!listed) {
			Object *object = p_value.get_validated_object();
			// A null or freed object yields no validated object, so it gets no node hint.
			const bool is_node = object != nullptr && ClassDB::is_parent_class(object->get_type_name(), StringName("Node"));
			// The storage flag matters: get_property_state passes over properties without it, and
			// values held only by this fallback would then be lost when the state is carried over.
			properties.push_back(PropertyInfo(p_value.get_type(), String(p_name), is_node ? PROPERTY_HINT_NODE_TYPE : PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_SCRIPT_VARIABLE));
		}
	}
	if (r_valid) {
		*r_valid = false;
	}
}

Variant PlaceHolderScriptInstance::property_get_fallback(const StringName &p_name, bool *r_valid) {
	if (_fallback()) {
		// Looks at stored values before constants, as get does, but never at the script's
		// defaults.
		const Variant *found = values.getptr(p_name);
		if (!found) {
			found = constants.getptr(p_name);
		}
		if (found) {
			if (r_valid) {
				*r_valid = true;
			}
			return *found;
		}
	}
	if (r_valid) {
		*r_valid = false;
	}
	return Variant();
}

// Brings the placeholder in line with a changed script in three steps: fill in missing or wrongly
// typed values, drop those no longer needed, then refresh the constants.
void PlaceHolderScriptInstance::update(const List<PropertyInfo> &p_properties, const HashMap<StringName, Variant> &p_values) {
	HashSet<StringName> current;
	for (const PropertyInfo &E : p_properties) {
		// Groups, subgroups and categories are only headings in the list and have no value to
		// keep.
		if (E.usage & (PROPERTY_USAGE_GROUP | PROPERTY_USAGE_CATEGORY | PROPERTY_USAGE_SUBGROUP)) {
			continue;
		}
		const StringName name = E.name;
		current.insert(name);
		const Variant *stored = values.getptr(name);
		// A stored value survives if its type still fits, and a property of type NIL accepts any
		// type. If a property holding the integer 5 is now a String, the proposed value replaces
		// the 5; without a proposal the 5 stays.
		if (!stored || (E.type != Variant::NIL && stored->get_type() != E.type)) {
			if (const Variant *proposed = p_values.getptr(name)) {
				values[name] = *proposed;
			}
		}
	}

	properties = p_properties;

	// Names are collected first because erasing from the map while iterating over it would upset
	// the iteration. A name may be collected twice, and the second erase then finds nothing.
	LocalVector<StringName> to_remove;
	for (const KeyValue<StringName, Variant> &E : values) {
		// The script no longer lists this property, so its value goes.
		if (!current.has(E.key)) {
			to_remove.push_back(E.key);
		}
		Variant default_value;
		// Values equal to the default are dropped, matching set, which does not store them either.
		// A later change of the script's default then shows through get.
		if (script.is_valid() && script->get_property_default_value(E.key, default_value) && default_value.hash_compare(E.value, 0, true)) {
			to_remove.push_back(E.key);
		}
	}
	for (const StringName &name : to_remove) {
		values.erase(name);
	}

	// The object is told only if this instance is the one attached to it. The new list is already
	// in place, so whoever rereads the properties on this signal sees the current ones.
	if (owner && owner->get_script_instance() == this) {
		owner->notify_property_list_changed();
	}

	// Emptied first so that constants the script no longer has do not linger and get answered.
	constants.clear();
	if (script.is_valid()) {
		script->get_constants(&constants);
	}
}
