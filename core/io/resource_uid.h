// ResourceUID: the process-wide table from resource UIDs (63-bit numbers that survive renames) to
// paths, the "uid://" base-34 text form, the creation of new UIDs and the reading of the project's
// "uid_cache.bin" file.
#pragma once

#include "core/object/object.h"
#include "core/os/mutex.h"
#include "core/string/ustring.h"
#include "core/templates/hash_map.h"

class ResourceUID : public Object {
	ZCLASS(ResourceUID, Object);

public:
	typedef int64_t ID;
	static constexpr ID INVALID_ID = -1;

	struct Cache {
		CharString cs; // UTF-8 path.
	};

private:
	static ResourceUID *singleton;

	// Opaque source of cryptographic random bytes, made on first use of create_id.
	struct RandomSource;
	RandomSource *random_source = nullptr;

	mutable Mutex lock;
	HashMap<ID, Cache> unique_ids;
	bool keep_path_index = true;
	HashMap<CharString, ID> path_index;
	bool populated = false;


protected:
	static void _bind_methods();

public:
	static ResourceUID *get_singleton() { return singleton; }

	String id_to_text(ID p_id) const;
	ID text_to_id(const String &p_text) const;

	ID create_id();
	ID create_id_for_path(const String &p_path);
	bool has_id(ID p_id) const;
	void add_id(ID p_id, const String &p_path);
	void set_id(ID p_id, const String &p_path);
	String get_id_path(ID p_id) const;
	void remove_id(ID p_id);
	ID get_path_id(const String &p_path) const;

	static String uid_to_path(const String &p_uid);
	static String path_to_uid(const String &p_path);
	static String ensure_path(const String &p_uid_or_path);

	static String cache_file_path();
	Error load_from_cache(bool p_reset);
	// The same reading from bytes already in memory (the cache file's content).
	Error load_from_buffer(const uint8_t *p_data, uint64_t p_size, bool p_reset);

	void set_keep_path_index(bool p_keep) { keep_path_index = p_keep; }
	bool is_populated() const;
	void clear();

	ResourceUID();
	~ResourceUID() override;
};
