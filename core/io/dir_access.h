// DirAccess: the engine's directory object. It stands in a current directory of one access kind
// (resources, user data or the file system) and lists, creates, removes, renames and copies
// entries there; the platform layer supplies the concrete class through the creator table.
#pragma once

#include "core/object/ref_counted.h"
#include "core/string/ustring.h"
#include "core/templates/vector.h"

class DirAccess : public RefCounted {
	ZCLASS(DirAccess, RefCounted);

public:
	enum AccessType : int32_t {
		ACCESS_RESOURCES = 0, // "res://"
		ACCESS_USERDATA = 1, // "user://"
		ACCESS_FILESYSTEM = 2,
		ACCESS_MAX = 3,
	};

	typedef Ref<DirAccess> (*CreateFunc)();

private:
	AccessType access_type = ACCESS_FILESYSTEM;
	bool include_navigational = false;
	bool include_hidden = false;
	bool is_temporary = false;
	bool keep_temporary = false;
	String temporary_path;

	static CreateFunc creators[ACCESS_MAX];

	template <typename T>
	static Ref<DirAccess> _create_builtin() {
		return Ref<DirAccess>(memnew(T));
	}

	// Sorted names of the current directory's files (or directories) through the filtered listing.
	Vector<String> list_contents(bool p_directories);

	// ---- Script forms (dir_access_bind.cpp): the openers record their outcome for the calling
	// thread, readable through get_open_error.
	static Ref<DirAccess> _open(const String &p_path);
	static Error _get_open_error();
	static Ref<DirAccess> _create_temp(const String &p_prefix, bool p_keep);

protected:
	AccessType get_access_type() const { return access_type; }
	static void _bind_methods();

public:
	// Maps a "res://" or "user://" path onto the platform path it stands for.
	virtual String fix_path(const String &p_path) const;
	// ---- Listing: the raw entries, every one included
	virtual Error list_dir_begin() = 0;
	virtual String next_entry() = 0;
	virtual bool current_is_dir() const = 0;
	virtual bool current_entry_is_hidden() const = 0;
	virtual void list_dir_end() = 0;

	// ---- Drives
	virtual int drive_count() = 0;
	virtual String drive_name(int p_drive) = 0;
	virtual String drive_label(int /*p_drive*/) { return String(); }
	virtual int get_current_drive();
	virtual bool drives_flag() { return false; }

	// ---- Navigation and changes
	virtual Error change_dir(const String &p_dir) = 0;
	virtual String get_current_dir(bool p_include_drive = true) const = 0;
	virtual Error make_dir(const String &p_dir) = 0;
	virtual Error make_dir_recursive(const String &p_dir);
	virtual Error remove_all_contents();
	virtual bool file_exists(const String &p_file) = 0;
	virtual bool dir_exists(const String &p_dir) = 0;
	virtual bool is_path_readable(const String &/*p_dir*/) { return true; }
	virtual bool is_path_writable(const String &/*p_dir*/) { return true; }
	virtual uint64_t get_space_left() = 0;
	// Copies a file; p_chmod_flags -1 leaves the destination's permissions as the system made them.
	virtual Error copy(const String &p_from, const String &p_to, int p_chmod_flags = -1);
	virtual Error rename(const String &p_from, const String &p_to) = 0;
	virtual Error remove(const String &p_name) = 0;
	virtual bool is_link(const String &p_file) = 0;
	virtual String read_link(const String &p_file) = 0;
	virtual Error create_link(const String &p_source, const String &p_target) = 0;
	virtual String get_filesystem_type() const = 0;
	virtual bool is_case_sensitive(const String &/*p_path*/) const { return true; }
	virtual bool is_bundle(const String &/*p_file*/) const { return false; }
	virtual bool is_equivalent(const String &p_path_a, const String &p_path_b) const { return p_path_a == p_path_b; }

	// "res://", "user://" or empty, by access kind.
	virtual String root_prefix() const;
	// The directory the root prefix stands for: the resource directory, the user data directory or empty.
	String root_directory() const;

	// ---- Filtered listing
	// The next entry, leaving out "." and ".." and hidden entries unless the flags ask for them.
	String get_next();
	Vector<String> get_files();
	Vector<String> get_directories();
	void set_include_navigational(bool p_enable) { include_navigational = p_enable; }
	bool get_include_navigational() const { return include_navigational; }
	void set_include_hidden(bool p_enable) { include_hidden = p_enable; }
	bool get_include_hidden() const { return include_hidden; }

	// ---- Creation
	static Ref<DirAccess> create(AccessType p_access);
	static Ref<DirAccess> create_for_path(const String &p_path);
	static CreateFunc get_create_func(AccessType p_access) { return creators[p_access]; }
	// Installs the creator of T for one access kind (the platform layer calls this at start-up).
	template <typename T>
	static void make_default(AccessType p_access) {
		creators[p_access] = _create_builtin<T>;
	}
	static void set_create_func(AccessType p_access, CreateFunc p_func) { creators[p_access] = p_func; }
	static Ref<DirAccess> open(const String &p_path, Error *r_error = nullptr);
	static bool can_enter(const String &p_path);
	// A new directory in the OS temporary directory, removed with its object unless p_keep.
	static Ref<DirAccess> create_temp(const String &p_prefix, bool p_keep, Error *r_error);
	// The unique part of temporary names: the local date and time as fourteen digits, the
	// microsecond ticks, then p_counter when above 0. Empty without an OS layer and a Time object.
	static String make_temp_stamp(uint64_t p_counter);

	// ---- Static helpers on absolute paths
	static Vector<String> get_files_at(const String &p_path);
	static Vector<String> get_directories_at(const String &p_path);
	static Error make_dir_absolute(const String &p_dir);
	static Error make_dir_recursive_absolute(const String &p_dir);
	static bool dir_exists_absolute(const String &p_dir);
	static Error remove_absolute(const String &p_path);
	static Error copy_absolute(const String &p_from, const String &p_to, int p_chmod_flags = -1);
	static Error rename_absolute(const String &p_from, const String &p_to);
	static int get_drive_count();
	static String get_drive_name(int p_idx);
	static String get_drive_label(int p_idx);

	DirAccess() {}
	~DirAccess() override;
};
