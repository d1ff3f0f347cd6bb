// FileAccessWindows: ordinary files on Windows. Data goes through the C runtime's buffered
// streams opened with UTF-16 long paths; times, sizes, attributes and alternate data streams
// through Win32 handles. register_windows_file_access installs it for the file access kinds.
#pragma once

#include "core/io/file_access.h"
#include "drivers/stdio_stream_rules.h"

#include <cstdio>

class FileAccessWindows : public FileAccess {
	ZCLASS(FileAccessWindows, FileAccess);

	using StreamOp = stdio_stream::StreamOp;
	using enum stdio_stream::StreamOp;

	FILE *f = nullptr;
	int open_mode = 0;
	mutable StreamOp last_stream_op = STREAM_OP_NONE;
	mutable Error latest_error = OK;
	String opened_path; // the native path opened (during a safe save: the temporary file)
	String given_path; // the path as the caller gave it
	String target_path; // during a safe save, the native path of the real target; empty otherwise

	void _check_read_errors() const;
	void _check_write_errors() const;
	void _close();
	void _seek(int64_t p_offset, int p_whence);
	// fix_path, then the long-path native form against the working directory.
	String _to_native_path(const String &p_path) const;
	// The native path without a trailing backslash (unless it is the root alone).
	String _metadata_path(const String &p_file) const;
	uint64_t _get_time(const String &p_file, bool p_access);
	// One attribute bit of the file (hidden, read-only), read or written back with the others kept.
	bool _get_attribute_bit(const String &p_file, uint32_t p_bit);
	Error _set_attribute_bit(const String &p_file, uint32_t p_bit, bool p_set);

protected:
	Error open_internal(const String &p_path, int p_mode_flags) override;
	uint64_t _get_modified_time(const String &p_file) override;
	uint64_t _get_access_time(const String &p_file) override;
	int64_t _get_size(const String &p_file) override;
	uint32_t _get_unix_permissions(const String &p_file) override;
	Error _set_unix_permissions(const String &p_file, uint32_t p_permissions) override;
	bool _get_hidden_attribute(const String &p_file) override;
	Error _set_hidden_attribute(const String &p_file, bool p_hidden) override;
	bool _get_read_only_attribute(const String &p_file) override;
	Error _set_read_only_attribute(const String &p_file, bool p_ro) override;
	Vector<uint8_t> _get_extended_attribute(const String &p_file, const String &p_attribute_name) override;
	Error _set_extended_attribute(const String &p_file, const String &p_attribute_name, const Vector<uint8_t> &p_data) override;
	Error _remove_extended_attribute(const String &p_file, const String &p_attribute_name) override;
	Vector<String> _get_extended_attributes_list(const String &p_file) override;

public:
	// Device names cannot be opened as files; shared with the directory access.
	static bool is_reserved_name(const String &p_path);
	// Raises the C runtime's limit of open streams; the OS layer calls it once at start-up.
	static void startup();
	static void shutdown();

	bool is_open() const override { return f != nullptr; }
	String get_path() const override { return given_path; }
	String get_path_absolute() const override;
	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override;
	uint64_t get_length() const override;
	bool eof_reached() const override;
	uint64_t get_buffer(uint8_t *p_dst, uint64_t p_length) const override;
	Error get_error() const override { return latest_error; }
	Error resize(int64_t p_length) override;
	void flush() override;
	bool store_buffer(const uint8_t *p_src, uint64_t p_length) override;
	using FileAccess::get_buffer;
	using FileAccess::store_buffer;
	void close() override { _close(); }
	bool file_exists(const String &p_name) override;

	FileAccessWindows() {}
	~FileAccessWindows() override;
};

// The process's working directory in the form Windows reports it.
String windows_current_directory();
