// FileAccessMemory: a FileAccess over a block of bytes that already lies in memory, so any reader
// written against FileAccess can read (and overwrite in place) a byte buffer. The object neither
// copies nor owns the block, and the block never grows.
#pragma once

#include "core/io/file_access.h"
#include "core/templates/hash_map.h"

class FileAccessMemory : public FileAccess {
	ZCLASS(FileAccessMemory, FileAccess);

	uint8_t *data = nullptr; // not owned; null while nothing is attached
	uint64_t length = 0;
	mutable uint64_t position = 0; // always within [0, length]

	// Named buffers that open_internal can attach, keyed by the path after fix_path. Absent
	// (null) until the first register_file.
	static HashMap<String, Vector<uint8_t>> *files;

protected:
	Error open_internal(const String &p_path, int p_mode_flags) override;
	uint64_t _get_modified_time(const String &) override { return 0; }
	uint64_t _get_access_time(const String &) override { return 0; }
	int64_t _get_size(const String &) override { return -1; }
	uint32_t _get_unix_permissions(const String &) override { return 0; }
	Error _set_unix_permissions(const String &, uint32_t) override { return FAILED; }
	bool _get_hidden_attribute(const String &) override { return false; }
	Error _set_hidden_attribute(const String &, bool) override { return ERR_UNAVAILABLE; }
	bool _get_read_only_attribute(const String &) override { return false; }
	Error _set_read_only_attribute(const String &, bool) override { return ERR_UNAVAILABLE; }

public:
	// Registry of named buffers (the path is stored after fix_path).
	static void register_file(const String &p_path, const Vector<uint8_t> &p_data);
	static void clear_registered_files();

	// Attaches the caller's block (kept alive and unmoved by the caller) and rewinds.
	Error open_buffer(uint8_t *p_data, uint64_t p_length);
	Error open_buffer(const Vector<uint8_t> &p_data) = delete; // would attach a temporary's bytes

	bool is_open() const override { return data != nullptr; }
	void seek(uint64_t p_position) override;
	void seek_end(int64_t p_position = 0) override;
	uint64_t get_position() const override;
	uint64_t get_length() const override;
	bool eof_reached() const override { return position >= length; }
	// Lines are read a block at a time: the end of a memory file is reached with its last byte,
	// so the byte-at-a-time reader would drop that byte from a last line without an end.
	bool _can_read_ahead() const override { return data != nullptr; }
	uint64_t _ready_bytes() const override { return length - position; }
	const uint8_t *_peek_ready(uint64_t &r_count) const override {
		r_count = data ? length - position : 0;
		return data ? data + position : nullptr;
	}
	void _skip_ready(uint64_t p_count) const override { position += p_count; }
	uint64_t get_buffer(uint8_t *p_dst, uint64_t p_length) const override;
	Error get_error() const override { return position >= length ? ERR_FILE_EOF : OK; }
	Error resize(int64_t) override { return ERR_UNAVAILABLE; }
	void flush() override;
	bool store_buffer(const uint8_t *p_src, uint64_t p_length) override;
	using FileAccess::get_buffer;
	using FileAccess::store_buffer;
	void close() override {}
	bool file_exists(const String &p_name) override;

	FileAccessMemory() { _set_access_type(ACCESS_FILESYSTEM); }
};
