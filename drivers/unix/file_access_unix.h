// FileAccessUnix: ordinary files on POSIX hosts, through the C library's buffered streams;
// metadata through stat/chmod and extended attributes in the "user." namespace.
// register_unix_file_access installs it (and DirAccessUnix) for every access kind.
#pragma once

#include "core/io/file_access.h"
#include "drivers/stdio_stream_rules.h"

#include <cstdio>

class FileAccessUnix : public FileAccess {
	ZCLASS(FileAccessUnix, FileAccess);

	using StreamOp = stdio_stream::StreamOp;
	using enum stdio_stream::StreamOp;

	FILE *f = nullptr;
	int open_mode = 0;
	mutable StreamOp last_stream_op = STREAM_OP_NONE;
	mutable Error latest_error = OK;
	// Whether the stream can step back (a regular file): lines are then read a block at a time and
	// the bytes read past a line's end are given back by seeking.
	bool stream_seekable = false;
	String opened_path; // the platform path opened (during a safe save: the temporary file)
	String given_path; // the path as the caller gave it
	String target_path; // during a safe save, the real target; empty otherwise

	void _check_read_errors() const;
	void _check_write_errors() const;
	void _close();
	// fseeko with the error recording both seeks share.
	void _seek(int64_t p_offset, int p_whence);
	// fix_path, then made absolute against the working directory and simplified.
	String _to_native_path(const String &p_path) const;

protected:
	// The stream's own one-byte push-back serves as the look-ahead, so a stream that cannot seek
	// (a named pipe, a terminal) keeps the byte after a lone CR too.
	void _read_lf_after_cr() const override;
	// The unread part of the stream's own read buffer: lines inside it are decoded from there.
	const uint8_t *_peek_ready(uint64_t &r_count) const override;
	void _skip_ready(uint64_t p_count) const override;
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
#if defined(__linux__)
	Vector<uint8_t> _get_extended_attribute(const String &p_file, const String &p_attribute_name) override;
	Error _set_extended_attribute(const String &p_file, const String &p_attribute_name, const Vector<uint8_t> &p_data) override;
	Error _remove_extended_attribute(const String &p_file, const String &p_attribute_name) override;
	Vector<String> _get_extended_attributes_list(const String &p_file) override;
#endif

public:
	bool is_open() const override { return f != nullptr; }
	String get_path() const override { return given_path; }
	String get_path_absolute() const override { return opened_path; }
	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override;
	uint64_t get_length() const override;
	bool eof_reached() const override;
	uint8_t get_8() const override;
	// The same line as the byte-by-byte reader, found with the C library's delimiter scan.
	String get_line() const override;
	uint64_t get_buffer(uint8_t *p_dst, uint64_t p_length) const override;
	Error get_error() const override { return latest_error; }
	Error resize(int64_t p_length) override;
	void flush() override;
	bool store_buffer(const uint8_t *p_src, uint64_t p_length) override;
	using FileAccess::get_buffer;
	using FileAccess::store_buffer;
	void close() override { _close(); }
	bool file_exists(const String &p_name) override;

	FileAccessUnix() {}
	~FileAccessUnix() override;
};

// Installs FileAccessUnix and DirAccessUnix as the creators of the resources, user-data and
// file-system access kinds. The OS layer calls it once during its initialisation.
void register_unix_file_access();
