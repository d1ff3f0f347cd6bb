// The QZScript script cache: one parse and analysis state per script path, raised stage by stage on
// demand, and the scripts of those paths in two degrees of completion (shallow: parsed with its
// class objects made; full: compiled). Scripts that refer to each other, even in cycles, share them.
#pragma once

#include "core/object/ref_counted.h"
#include "core/os/mutex.h"
#include "core/string/ustring.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/local_vector.h"

class QZScript;
class QZScriptAnalyzer;
class QZScriptParser;

// A reference-counted handle on the parse and analysis state of one script path. Its status rises
// one stage at a time; asking for a status already reached costs nothing.
class QZScriptParserRef : public RefCounted {
	ZCLASS(QZScriptParserRef, RefCounted);

public:
	enum Status {
		EMPTY,
		PARSED,
		INHERITANCE_SOLVED,
		INTERFACE_SOLVED,
		FULLY_SOLVED,
	};

private:
	friend class QZScriptCache;

	QZScriptParser *parser = nullptr;
	QZScriptAnalyzer *analyzer = nullptr;
	Status status = EMPTY;
	Error result = OK;
	String path;
	uint32_t source_hash = 0;
	bool clearing = false;
	bool abandoned = false;

public:
	// Made empty on first call.
	QZScriptParser *get_parser();
	// Made on first call over get_parser().
	QZScriptAnalyzer *get_analyzer();
	Status get_status() const { return status; }
	Error get_result() const { return result; }
	const String &get_path() const { return path; }
	uint32_t get_source_hash() const { return source_hash; }

	// Runs the stages up to p_new_status. The status rises before a stage runs, so that a request
	// made from inside that stage (a cycle through another script) returns OK at once; a failed
	// stage is remembered and returned to every later request at or above it.
	Error raise_status(Status p_new_status);
	// Back to EMPTY with no parser or analyzer.
	void clear();

	QZScriptParserRef() = default;
	~QZScriptParserRef() override;
};

class QZScriptCache {
	// A parser ref takes the lock for its stages and leaves the parser table when destroyed.
	friend class QZScriptParserRef;

	static QZScriptCache *singleton;

	// Not owning: a ref erases its own entry when destroyed.
	HashMap<String, QZScriptParserRef *> parser_map;
	// Refs dropped from parser_map while still referenced elsewhere, by path.
	HashMap<String, LocalVector<ObjectID>> abandoned_parser_map;
	HashMap<String, Ref<QZScript>> shallow_script_cache;
	HashMap<String, Ref<QZScript>> full_script_cache;
	HashMap<String, Ref<QZScript>> static_script_cache;
	// Owner path to the paths it asked for; path to the owners whose parsers asked for it.
	HashMap<String, HashSet<String>> dependencies;
	HashMap<String, HashSet<String>> parser_inverse_dependencies;
	bool cleared = false;

	// One process-wide lock that a thread may take again while holding it.
	static Mutex mutex;

public:
	// The path a script is known by: a script stored as a token stream (".qzc") is known by the
	// path of its source (".qz"); any other path is returned unchanged.
	static String canonical_script_path(const String &p_path);
	// The hash of a token stream's bytes a reload compares with a parser ref's source hash.
	static uint32_t hash_token_stream(const uint8_t *p_bytes, int64_t p_size);

	// The parse state of p_path raised to p_status (null when the path has no file), recorded as a
	// dependency of p_owner when given.
	static Ref<QZScriptParserRef> get_parser(const String &p_path, QZScriptParserRef::Status p_status, Error &r_error, const String &p_owner = String());
	static bool has_parser(const String &p_path);
	// Drops the parse state of p_path and, recursively, of every path whose parser asked for it.
	static void remove_parser(const String &p_path);
	static String get_source_code(const String &p_path);
	static Vector<uint8_t> get_binary_tokens(const String &p_path);
	// The script of p_path read and parsed, its class objects made, not compiled.
	static Ref<QZScript> get_shallow_script(const String &p_path, Error &r_error, const String &p_owner = String());
	// The script of p_path compiled; with p_update_from_disk the file is read and compiled again
	// even when the script is cached.
	static Ref<QZScript> get_full_script(const String &p_path, Error &r_error, const String &p_owner = String(), bool p_update_from_disk = false);
	static Ref<QZScript> get_cached_script(const String &p_path);
	// The owner's compilation ended: its script becomes full, and the scripts it asked for are
	// completed; the error of the last one that failed, or OK.
	static Error finish_compiling(const String &p_owner);
	// Keeps a compiled script with static data alive by its qualified class name.
	static void add_static_script(const Ref<QZScript> &p_script);
	static void move_script(const String &p_from, const String &p_to);
	// Empties every table and makes the cache inert for later moves and clears.
	static void clear();
	// Registers a script that reloads itself as the shallow script of its path when the cache has
	// none for it.
	static void register_reloading_script(const String &p_path, QZScript *p_script);

	static QZScriptCache *get_singleton() { return singleton; }

	QZScriptCache();
	~QZScriptCache();
	QZScriptCache(const QZScriptCache &) = delete;
	QZScriptCache &operator=(const QZScriptCache &) = delete;
};
