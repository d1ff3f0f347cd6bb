// DirAccessWindows: directories on Windows. Each object keeps its own current directory; the
// process's working directory is borrowed, under the global mutex, only while a change of
// directory is resolved, then restored. Lists entries with FindFirstFileExW and the drives A: to Z:.
#pragma once

#include "core/io/dir_access.h"
#include "core/templates/local_vector.h"

class DirAccessWindows : public DirAccess {
	ZCLASS(DirAccessWindows, DirAccess);

	struct DriveInfo {
		String path; // "C:"
		String label; // volume label, "<network>", or empty
	};

	// The Win32 search handle and the entry next_entry returns next (kept out of this header).
	struct SearchState;
	SearchState *search = nullptr;
	LocalVector<DriveInfo> drive_list;
	String current_path; // as Windows reports it: backslashes, maybe the long-path prefix
	bool entry_is_dir = false;
	bool entry_is_hidden = false;

	String _to_native_path(const String &p_path) const;
	void _scan_drives();

public:
	Error list_dir_begin() override;
	String next_entry() override;
	bool current_is_dir() const override { return entry_is_dir; }
	bool current_entry_is_hidden() const override { return entry_is_hidden; }
	void list_dir_end() override;

	int drive_count() override;
	String drive_name(int p_drive) override;
	String drive_label(int p_drive) override;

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
	bool is_case_sensitive(const String &p_path) const override;
	bool is_equivalent(const String &p_path_a, const String &p_path_b) const override;

	DirAccessWindows();
	~DirAccessWindows() override;
};

// Installs FileAccessWindows and DirAccessWindows as the creators of the resources, user-data and
// file-system access kinds, and FileAccessWindowsPipe for pipes. The OS layer calls it once during its initialisation.
void register_windows_file_access();
