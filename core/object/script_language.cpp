// The default operations of ScriptInstance (which every language inherits unless it overrides
// them), the Script base, and ScriptServer's registry of languages with the per-thread hooks.

#include "core/object/script_language.h"

#include <algorithm>

// ---- Script.

Script::Script() {
	_set_ancestor_flag(ANCESTOR_SCRIPT);
}

int Script::get_script_method_argument_count(const StringName &, bool *r_is_valid) const {
	if (r_is_valid) {
		*r_is_valid = false;
	}
	return 0;
}

// ---- ScriptInstance defaults.

void ScriptInstance::get_property_state(List<Pair<StringName, Variant>> &r_state) {
	List<PropertyInfo> properties;
	get_property_list(&properties);
	for (const PropertyInfo &property : properties) {
		if (property.usage & PROPERTY_USAGE_STORAGE) {
			Pair<StringName, Variant> entry;
			entry.first = property.name;
			if (get(entry.first, entry.second)) {
				r_state.push_back(entry);
			}
		}
	}
}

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
	return call(p_method, p_args, p_argcount, r_error);
}

void ScriptInstance::set_fallback(const StringName &, const Variant &, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}
}

Variant ScriptInstance::get_fallback(const StringName &, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}
	return Variant();
}

Variant ScriptInstance::get_rpc_config() const {
	const Ref<Script> script = get_script();
	return script.is_valid() ? script->get_rpc_config() : Variant();
}

// ---- ScriptServer.

ScriptLanguage *ScriptServer::languages[ScriptServer::MAX_LANGUAGES] = {};
int ScriptServer::language_count = 0;
Mutex ScriptServer::languages_mutex;

namespace {
// Set on a thread once thread_enter reached the languages, so thread_exit runs only after it.
thread_local bool thread_entered = false;
} // namespace

Error ScriptServer::register_language(ScriptLanguage *p_language) {
	CHECK_NULL_V(p_language, ERR_INVALID_PARAMETER);
	MutexLock lock(languages_mutex);
	CHECK_FAIL_V_MSG(language_count >= MAX_LANGUAGES, ERR_UNAVAILABLE, "Script languages limit has been reached, cannot register more.");
	for (int i = 0; i < language_count; i++) {
		CHECK_FAIL_V_MSG(languages[i] == p_language, ERR_ALREADY_EXISTS, "A script language with the same name is already registered.");
	}
	languages[language_count++] = p_language;
	return OK;
}

Error ScriptServer::unregister_language(const ScriptLanguage *p_language) {
	MutexLock lock(languages_mutex);
	for (int i = 0; i < language_count; i++) {
		if (languages[i] == p_language) {
			for (int j = i; j + 1 < language_count; j++) {
				languages[j] = languages[j + 1];
			}
			language_count--;
			languages[language_count] = nullptr;
			return OK;
		}
	}
	return ERR_DOES_NOT_EXIST;
}

int ScriptServer::get_language_count() {
	MutexLock lock(languages_mutex);
	return language_count;
}

ScriptLanguage *ScriptServer::get_language(int p_idx) {
	MutexLock lock(languages_mutex);
	CHECK_INDEX_V(p_idx, language_count, nullptr);
	return languages[p_idx];
}

void ScriptServer::thread_enter() {
	// A thread announces itself to the languages at most once until it exits.
	if (thread_entered) {
		return;
	}
	MutexLock lock(languages_mutex);
	if (language_count == 0) {
		return;
	}
	for (int i = 0; i < language_count; i++) {
		languages[i]->thread_enter();
	}
	thread_entered = true;
}

void ScriptServer::thread_exit() {
	if (!thread_entered) {
		return;
	}
	MutexLock lock(languages_mutex);
	for (int i = 0; i < language_count; i++) {
		languages[i]->thread_exit();
	}
	thread_entered = false;
}

// ---- Global script classes.

HashMap<StringName, ScriptServer::GlobalScriptClass> ScriptServer::global_classes;
Mutex ScriptServer::global_classes_mutex;

void ScriptServer::add_global_class(const StringName &p_class, const StringName &p_base, const StringName &p_language, const String &p_path, bool p_is_abstract, bool p_is_tool) {
	MutexLock lock(global_classes_mutex);
	// Walk the chain of global bases from p_base: meeting p_class again means a cycle, which would
	// leave the class without a native base.
	bool cyclic = p_class == p_base;
	StringName walk = p_base;
	for (uint32_t i = 0; !cyclic && i <= global_classes.size(); i++) {
		const GlobalScriptClass *next = global_classes.getptr(walk);
		if (!next) {
			break;
		}
		walk = next->base;
		cyclic = walk == p_class;
	}
	CHECK_FAIL_MSG(cyclic, "Cyclic inheritance in script class.");
	GlobalScriptClass *existing = global_classes.getptr(p_class);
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
	MutexLock lock(global_classes_mutex);
	return global_classes.has(p_class);
}

String ScriptServer::get_global_class_path(const String &p_class) {
	MutexLock lock(global_classes_mutex);
	const GlobalScriptClass *g = global_classes.getptr(StringName(p_class));
	CHECK_FAIL_V(!g, String());
	return g->path;
}

StringName ScriptServer::get_global_class_native_base(const String &p_class) {
	MutexLock lock(global_classes_mutex);
	const GlobalScriptClass *g = global_classes.getptr(StringName(p_class));
	CHECK_FAIL_V(!g, StringName());
	StringName base = g->base;
	// Bounded by the table size, so a cycle added behind the check's back cannot loop forever.
	for (uint32_t i = 0; i <= global_classes.size(); i++) {
		const GlobalScriptClass *next = global_classes.getptr(base);
		if (!next) {
			break;
		}
		base = next->base;
	}
	return base;
}

void ScriptServer::get_global_class_list(LocalVector<StringName> &r_global_classes) {
	MutexLock lock(global_classes_mutex);
	if (global_classes.is_empty()) {
		return;
	}
	const uint32_t first = r_global_classes.size();
	for (const KeyValue<StringName, GlobalScriptClass> &E : global_classes) {
		r_global_classes.push_back(E.key);
	}
	std::sort(r_global_classes.ptr() + first, r_global_classes.ptr() + r_global_classes.size(), [](const StringName &a, const StringName &b) {
		return String(a) < String(b);
	});
}

void ScriptServer::global_classes_clear() {
	MutexLock lock(global_classes_mutex);
	global_classes.clear();
}

// ---- Script inheritance.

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
		base = current->get_base_script();
		current = base.ptr();
	}
	return false;
}
