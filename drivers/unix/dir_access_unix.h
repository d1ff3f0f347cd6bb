// DirAccessUnix: directories on POSIX hosts. Each object keeps its own current directory as a
// canonical absolute path (the process's working directory is never changed), lists entries
// with opendir/readdir and treats names that begin with a dot as hidden.
#pragma once

#include "core/io/dir_access.h"

#include <dirent.h>

class DirAccessUnix : public DirAccess {
	ZCLASS(DirAccessUnix, DirAccess);

	DIR *dir_stream = nullptr;
	bool entry_is_dir = false;
	bool entry_is_hidden = false;
	String current_dir; // canonical absolute path

	// fix_path, then made absolute against this object's current directory and simplified.
	String _to_native_path(const String &p_path) const;

public:
	Error list_dir_begin() override;
	String next_entry() override;
	bool current_is_dir() const override { return entry_is_dir; }
	bool current_entry_is_hidden() const override { return entry_is_hidden; }
	void list_dir_end() override;

	int drive_count() override { return 0; }
	String drive_name(int) override { return String(); }

	Error change_dir(const String &p_dir) override;
	String get_current_dir(bool p_include_drive = true) const override;
	Error make_dir(const String &p_dir) override;
	bool file_exists(const String &p_file) override;
	bool dir_exists(const String &p_dir) override;
	uint64_t get_space_left() override;
	Error rename(const String &p_from, const String &p_to) override;
	Error remove(const String &p_name) override;
	bool is_link(const String &p_file) override;
	String read_link(const String &p_file) override;
	Error create_link(const String &p_source, const String &p_target) override;
	String get_filesystem_type() const override;
	bool is_equivalent(const String &p_path_a, const String &p_path_b) const override;

	DirAccessUnix();
	~DirAccessUnix() override;
};
