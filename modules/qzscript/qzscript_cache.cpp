// The QZScript script cache: parser references raised stage by stage, shallow and full scripts by
// path, the dependency tables that complete the scripts an owner asked for, and the process-wide lock.
#include "modules/qzscript/qzscript_cache.h"

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_analyzer.h"
#include "modules/qzscript/qzscript_compiler.h"
#include "modules/qzscript/qzscript_parser.h"

#include "core/errors/error_macros.h"
#include "core/io/file_access.h"
#include "core/io/resource_loader.h"
#include "core/object/worker_thread_pool.h"

#include <map>

// Works through static functions that act on one instance under one lock. A path first gets a
// parser reference, which climbs one analysis stage at a time, then a shallow script built from
// the parsed tree, and then a full script once reload() has run. Asking for something on behalf of
// an owner records a dependency: finish_compiling() follows these to complete what the owner uses,
// and remove_parser() follows the inverse ones to drop parsers built on a stale file. After
// clear() the instance stays but is marked, and late calls such as register_reloading_script()
// then do nothing.
QZScriptCache *QZScriptCache::singleton = nullptr;
// Has to be recursive: get_full_script() holds it while calling get_shallow_script(), which calls
// get_parser(), which calls raise_status(), and each of these locks it again. Being static, it can
// also be locked when no instance exists.
Mutex QZScriptCache::mutex;

// ---- Parser references

QZScriptParser *QZScriptParserRef::get_parser() {
	if (!parser) {
		parser = memnew(QZScriptParser);
	}
	return parser;
}

QZScriptAnalyzer *QZScriptParserRef::get_analyzer() {
	if (!analyzer) {
		// The analyzer works on the parser it is given here and so must never outlive it. That is
		// why the analyzer is deleted first wherever both are dropped.
		analyzer = memnew(QZScriptAnalyzer(get_parser()));
	}
	return analyzer;
}

Error QZScriptParserRef::raise_status(Status p_new_status) {
	CHECK_FAIL_V(clearing, ERR_BUG);
	CHECK_FAIL_V(parser == nullptr && status != EMPTY, ERR_BUG);
	// The stages of one script run under the cache lock, so that a thread asking for a stage another
	// thread is running waits for it instead of reading a half-analysed tree.
	MutexLock lock(QZScriptCache::mutex);
	// A stage below the current one was completed earlier, so the answer is OK even if a later
	// stage failed. If body resolution failed, asking for PARSED still succeeds, while asking for
	// FULLY_SOLVED returns the stored error.
	if (p_new_status < status) {
		return OK;
	}
	// Each pass runs one stage. From EMPTY to FULLY_SOLVED takes four passes, and the fifth
	// returns OK. The result is checked first, so an error stops the climb and is returned again
	// on later requests until clear() resets it.
	while (true) {
		if (result != OK) {
			return result;
		}
		if (status >= p_new_status) {
			return OK;
		}
		switch (status) {
			case EMPTY: {
				// A fresh parser: anything a previous parse left is dropped.
				if (analyzer) {
					memdelete(analyzer);
					analyzer = nullptr;
				}
				if (parser) {
					memdelete(parser);
					parser = nullptr;
				}
				get_parser();
				status = PARSED;
				// The remapped path only decides which file is read and in which form. The parser
				// is given the original path, so the script keeps its identity when an exported
				// binary file stands in for the source.
				const String remapped = ResourceLoader::path_remap(path);
				if (remapped.get_extension().to_lower() == "qzc") {
					const Vector<uint8_t> tokens = QZScriptCache::get_binary_tokens(remapped);
					source_hash = QZScriptCache::hash_token_stream(tokens.ptr(), tokens.size());
					result = parser->parse_binary(tokens, path);
				} else {
					const String source = QZScriptCache::get_source_code(remapped);
					source_hash = source.hash();
					result = parser->parse(source, path, false);
				}
			} break;
			case PARSED:
				// The status is raised before the stage runs. Scripts that refer to each other can
				// come back to this reference during the call, and they then find the stage
				// already taken instead of starting it again without end.
				status = INHERITANCE_SOLVED;
				result = get_analyzer()->resolve_inheritance();
				break;
			case INHERITANCE_SOLVED:
				status = INTERFACE_SOLVED;
				result = get_analyzer()->resolve_interface();
				break;
			case INTERFACE_SOLVED:
				status = FULLY_SOLVED;
				result = get_analyzer()->resolve_body();
				break;
			case FULLY_SOLVED:
				return OK;
		}
	}
}

void QZScriptParserRef::clear() {
	if (clearing) {
		return;
	}
	clearing = true;
	// The fields are emptied before anything is deleted, so code reached from the destructors sees
	// an empty reference and not pointers to objects that are half destroyed.
	QZScriptParser *old_parser = parser;
	QZScriptAnalyzer *old_analyzer = analyzer;
	parser = nullptr;
	analyzer = nullptr;
	status = EMPTY;
	result = OK;
	source_hash = 0;
	clearing = false;
	if (old_analyzer) {
		memdelete(old_analyzer);
	}
	if (old_parser) {
		memdelete(old_parser);
	}
}

QZScriptParserRef::~QZScriptParserRef() {
	clear();
	if (!abandoned) {
		MutexLock lock(QZScriptCache::mutex);
		if (QZScriptCache::singleton) {
			QZScriptParserRef **entry = QZScriptCache::singleton->parser_map.getptr(path);
			// The path may by now belong to a newer reference, so the entry is erased only if it
			// still points to this object. Abandoned references skip this, as remove_parser()
			// already took them out.
			if (entry && *entry == this) {
				QZScriptCache::singleton->parser_map.erase(path);
			}
		}
	}
}

// ---- Paths and file readers

String QZScriptCache::canonical_script_path(const String &p_path) {
	if (p_path.get_extension() == "qzc") {
		// "a/b.qzc" becomes "a/b.qz", so both forms of a script share one key.
		return p_path.get_basename() + ".qz";
	}
	return p_path;
}

uint32_t QZScriptCache::hash_token_stream(const uint8_t *p_bytes, int64_t p_size) {
	uint32_t hash = 5381;
	for (int64_t i = 0; i < p_size; i++) {
		// The arithmetic wraps at 32 bits. An empty stream gives 5381, and the single byte 1 gives
		// 5381 * 33 = 177573, xor 1 = 177572.
		hash = (hash * 33) ^ p_bytes[i];
	}
	return hash;
}

String QZScriptCache::get_source_code(const String &p_path) {
	Error err;
	Ref<FileAccess> file = FileAccess::open(p_path, FileAccess::READ, &err);
	CHECK_FAIL_V(err != OK || file.is_null(), String());
	const uint64_t length = file->get_length();
	Vector<uint8_t> bytes;
	// One byte more than the file, for the terminating zero set below. It also means the buffer is
	// never empty, even for an empty file.
	bytes.resize(length + 1);
	const uint64_t read = file->get_buffer(bytes.ptrw(), length);
	CHECK_FAIL_V(read != length, String());
	bytes.write[length] = 0;
	String text;
	if (text.append_utf8(reinterpret_cast<const char *>(bytes.ptr()), int(length)) != OK) {
		FAIL_V_MSG(String(), "Script '" + p_path + "' contains invalid unicode (UTF-8), so it was not loaded. Please ensure that scripts are saved in valid UTF-8 unicode.");
	}
	return text;
}

Vector<uint8_t> QZScriptCache::get_binary_tokens(const String &p_path) {
	Error err;
	Ref<FileAccess> file = FileAccess::open(p_path, FileAccess::READ, &err);
	CHECK_FAIL_V_MSG(err != OK || file.is_null(), Vector<uint8_t>(), "Failed to open binary QZScript file '" + p_path + "'.");
	const uint64_t length = file->get_length();
	Vector<uint8_t> bytes;
	bytes.resize(length);
	const uint64_t read = file->get_buffer(bytes.ptrw(), length);
	// A short read yields an empty vector, just like a failed open. Callers in this cache take an
	// empty vector as the sign of an unreadable file.
	CHECK_FAIL_V_MSG(read != length, Vector<uint8_t>(), "Failed to read binary QZScript file '" + p_path + "'.");
	return bytes;
}

// ---- Parser references by path

Ref<QZScriptParserRef> QZScriptCache::get_parser(const String &p_path, QZScriptParserRef::Status p_status, Error &r_error, const String &p_owner) {
	MutexLock lock(mutex);
	CHECK_NULL_V(singleton, Ref<QZScriptParserRef>());
	// Recorded before the lookup, so the link exists even if the file is missing or fails to
	// parse. A script is never entered as its own dependency.
	if (!p_owner.is_empty() && p_owner != p_path) {
		singleton->dependencies[p_owner].insert(p_path);
		singleton->parser_inverse_dependencies[p_path].insert(p_owner);
	}
	Ref<QZScriptParserRef> ref;
	if (QZScriptParserRef **entry = singleton->parser_map.getptr(p_path)) {
		// A ref whose last reference is going away cannot be handed out again.
		ref = Ref<QZScriptParserRef>(*entry);
		if (ref.is_null()) {
			r_error = ERR_INVALID_DATA;
			return ref;
		}
	} else {
		if (!FileAccess::exists(ResourceLoader::path_remap(p_path))) {
			r_error = ERR_FILE_NOT_FOUND;
			return Ref<QZScriptParserRef>();
		}
		ref.instantiate();
		ref->path = p_path;
		// The map holds a bare pointer and keeps nothing alive; the destructor of the reference
		// removes the entry. It is inserted before the stages run, so a cyclic request for the
		// same path finds this object.
		singleton->parser_map.insert(p_path, ref.ptr());
	}
	// On a failed stage the reference is still returned, with its parser available for reading
	// errors. Callers must therefore check r_error and not only whether the reference is valid.
	r_error = ref->raise_status(p_status);
	return ref;
}

bool QZScriptCache::has_parser(const String &p_path) {
	MutexLock lock(mutex);
	return singleton && singleton->parser_map.has(p_path);
}

void QZScriptCache::remove_parser(const String &p_path) {
	MutexLock lock(mutex);
	if (!singleton) {
		return;
	}
	if (QZScriptParserRef **entry = singleton->parser_map.getptr(p_path)) {
		(*entry)->abandoned = true;
		// Kept by object ID because others may still hold the reference and can free it at any
		// time. clear() looks the IDs up again and skips those that are gone.
		singleton->abandoned_parser_map[p_path].push_back((*entry)->get_instance_id());
		singleton->parser_map.erase(p_path);
	}
	// The entry is erased before the recursion, so paths that depend on each other end it.
	HashSet<String> owners;
	if (HashSet<String> *found = singleton->parser_inverse_dependencies.getptr(p_path)) {
		// Copied, because found points into the table that the next line and the recursive calls
		// modify.
		owners = *found;
		singleton->parser_inverse_dependencies.erase(p_path);
	}
	for (const String &owner : owners) {
		remove_parser(owner);
	}
}

// ---- Scripts by path

Ref<QZScript> QZScriptCache::get_shallow_script(const String &p_path, Error &r_error, const String &p_owner) {
	MutexLock lock(mutex);
	CHECK_NULL_V(singleton, Ref<QZScript>());
	if (!p_owner.is_empty() && p_owner != p_path) {
		singleton->dependencies[p_owner].insert(p_path);
	}
	// The full table is searched first, so a script that has been completed is never replaced by a
	// shallow one.
	if (const Ref<QZScript> *full = singleton->full_script_cache.getptr(p_path)) {
		return *full;
	}
	if (const Ref<QZScript> *shallow = singleton->shallow_script_cache.getptr(p_path)) {
		return *shallow;
	}
	const String remapped = ResourceLoader::path_remap(p_path);
	Ref<QZScript> script;
	script.instantiate();
	script->set_path_cache(p_path);
	if (remapped.get_extension().to_lower() == "qzc") {
		const Vector<uint8_t> tokens = get_binary_tokens(remapped);
		r_error = tokens.is_empty() ? ERR_FILE_CANT_READ : OK;
		script->set_token_stream(tokens);
	} else {
		r_error = script->load_source_code(remapped);
	}
	if (r_error != OK) {
		return Ref<QZScript>();
	}
	Ref<QZScriptParserRef> parser_ref = get_parser(p_path, QZScriptParserRef::PARSED, r_error);
	// A script that can be read but not parsed is still cached and returned, without its script
	// objects and with r_error set. Only a failed read gives a null result.
	if (r_error == OK && parser_ref.is_valid()) {
		QZScriptCompiler::build_script_objects(script.ptr(), parser_ref->get_parser()->get_tree(), true);
	}
	singleton->shallow_script_cache.insert(p_path, script);
	return script;
}

Ref<QZScript> QZScriptCache::get_full_script(const String &p_path, Error &r_error, const String &p_owner, bool p_update_from_disk) {
	MutexLock lock(mutex);
	CHECK_NULL_V(singleton, Ref<QZScript>());
	if (!p_owner.is_empty() && p_owner != p_path) {
		singleton->dependencies[p_owner].insert(p_path);
	}
	r_error = OK;
	Ref<QZScript> script;
	if (const Ref<QZScript> *full = singleton->full_script_cache.getptr(p_path)) {
		script = *full;
		if (!p_update_from_disk) {
			return script;
		}
	}
	if (script.is_null()) {
		script = get_shallow_script(p_path, r_error);
		if (script.is_null()) {
			return script;
		}
	}
	const String remapped = ResourceLoader::path_remap(p_path);
	bool read = true;
	if (p_update_from_disk) {
		if (remapped.get_extension().to_lower() == "qzc") {
			const Vector<uint8_t> tokens = get_binary_tokens(remapped);
			if (tokens.is_empty()) {
				r_error = ERR_FILE_CANT_READ;
				read = false;
			} else {
				script->set_token_stream(tokens);
			}
		} else {
			r_error = script->load_source_code(remapped);
			read = r_error == OK;
		}
	}
	// If the file could not be read again, the reload is skipped and the script keeps its previous
	// contents, but it is still returned with the error in r_error.
	if (read) {
		// Waiting for pool tasks inside the reload must not hold other threads out of the cache.
		const uint32_t zone = WorkerThreadPool::thread_enter_unlock_allowance_zone(mutex);
		r_error = script->reload(true);
		WorkerThreadPool::_thread_exit_unlock_allowance_zone(zone);
	}
	singleton->full_script_cache[p_path] = script;
	singleton->shallow_script_cache.erase(p_path);
	// The path is emptied first so that set_path() sees a change. Its second argument lets this
	// script take over the path from a resource already registered there.
	script->set_path_cache(String());
	script->set_path(p_path, true);
	return script;
}

Ref<QZScript> QZScriptCache::get_cached_script(const String &p_path) {
	MutexLock lock(mutex);
	if (!singleton) {
		return Ref<QZScript>();
	}
	if (const Ref<QZScript> *full = singleton->full_script_cache.getptr(p_path)) {
		return *full;
	}
	if (const Ref<QZScript> *shallow = singleton->shallow_script_cache.getptr(p_path)) {
		return *shallow;
	}
	return Ref<QZScript>();
}

void QZScriptCache::register_reloading_script(const String &p_path, QZScript *p_script) {
	MutexLock lock(mutex);
	if (!singleton || singleton->cleared || p_path.is_empty()) {
		return;
	}
	// An existing entry wins, so a reload never puts a second script object under the same path.
	if (!singleton->full_script_cache.has(p_path) && !singleton->shallow_script_cache.has(p_path)) {
		singleton->shallow_script_cache.insert(p_path, Ref<QZScript>(p_script));
	}
}

Error QZScriptCache::finish_compiling(const String &p_owner) {
	MutexLock lock(mutex);
	// Scripts compiled while the module is not running have no cache to finish in.
	if (!singleton || singleton->cleared) {
		return OK;
	}
	const Ref<QZScript> owner = get_cached_script(p_owner);
	if (owner.is_valid()) {
		// The owner enters the full table before its dependencies are completed. If one of them
		// depends on the owner in turn, get_full_script() returns it at once and does not reload
		// it.
		singleton->full_script_cache[p_owner] = owner;
	}
	singleton->shallow_script_cache.erase(p_owner);
	// Copied because completing a script may add entries to the dependency table during the loop.
	const HashSet<String> depended = singleton->dependencies[p_owner];
	Error result = OK;
	for (const String &path : depended) {
		Error err = OK;
		get_full_script(path, err);
		if (err != OK) {
			// The loop goes on after a failure so that the remaining scripts are still completed.
			// With several failures the last error is the one returned.
			result = err;
		}
	}
	singleton->dependencies.erase(p_owner);
	return result;
}

void QZScriptCache::add_static_script(const Ref<QZScript> &p_script) {
	CHECK_FAIL_MSG(p_script.is_null(), "Trying to cache empty script as static.");
	CHECK_FAIL_MSG(!p_script->is_valid(), "Trying to cache non-compiled script as static.");
	// The table is shared with every other thread that loads scripts.
	MutexLock lock(mutex);
	if (singleton) {
		singleton->static_script_cache[p_script->get_fully_qualified_name()] = p_script;
	}
}

void QZScriptCache::move_script(const String &p_from, const String &p_to) {
	if (!singleton || p_from == p_to || p_from.is_empty()) {
		return;
	}
	MutexLock lock(mutex);
	if (singleton->cleared) {
		return;
	}
	remove_parser(p_from);
	for (HashMap<String, Ref<QZScript>> *table : { &singleton->shallow_script_cache, &singleton->full_script_cache }) {
		if (const Ref<QZScript> *entry = table->getptr(p_from)) {
			// A reference of its own is taken because insert() may move the table's storage, which
			// would leave entry dangling.
			const Ref<QZScript> moved = *entry;
			table->insert(p_to, moved);
		}
		table->erase(p_from);
	}
}

void QZScriptCache::clear() {
	if (!singleton) {
		return;
	}
	MutexLock lock(mutex);
	if (singleton->cleared) {
		return;
	}
	// Set before anything is released, so that calls triggered by the teardown itself return early
	// and do not fill the tables again.
	singleton->cleared = true;
	singleton->parser_inverse_dependencies.clear();
	for (const KeyValue<String, LocalVector<ObjectID>> &entry : singleton->abandoned_parser_map) {
		for (const ObjectID id : entry.value) {
			const Ref<QZScriptParserRef> ref(Object::down_cast<QZScriptParserRef>(ObjectDB::get_instance(id)));
			if (ref.is_valid()) {
				ref->clear();
			}
		}
	}
	singleton->abandoned_parser_map.clear();
	// Ordered by address, as the refs are collected; each is held while the map is emptied.
	std::map<QZScriptParserRef *, Ref<QZScriptParserRef>> held;
	for (const KeyValue<String, QZScriptParserRef *> &entry : singleton->parser_map) {
		Ref<QZScriptParserRef> ref(entry.value);
		if (ref.is_valid()) {
			held[entry.value] = ref;
		}
	}
	// Emptied while held keeps the references alive. Their destructors look for themselves in this
	// map, and this way they find nothing to erase and cannot disturb an iteration over it.
	singleton->parser_map.clear();
	for (auto &entry : held) {
		entry.second->clear();
	}
	held.clear();
	singleton->shallow_script_cache.clear();
	singleton->full_script_cache.clear();
	singleton->static_script_cache.clear();
}

QZScriptCache::QZScriptCache() {
	singleton = this;
}

QZScriptCache::~QZScriptCache() {
	if (!cleared) {
		clear();
	}
	MutexLock lock(mutex);
	// Done under the lock, so a thread that is inside one of the static functions never sees the
	// instance disappear halfway through.
	singleton = nullptr;
}
