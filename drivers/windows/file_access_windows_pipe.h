// FileAccessWindowsPipe: a FileAccess over a Windows pipe: a local named pipe opened by path
// ("pipe://name" connects to the pipe of that name, or creates and serves it), or the two ends
// of an anonymous pipe pair the process launcher hands over. A pipe has no position, length on
// disk or metadata: everything but reading, writing, the bytes waiting and closing is fixed.
#pragma once

#include "core/io/file_access.h"

class FileAccessWindowsPipe : public FileAccess {
	ZCLASS(FileAccessWindowsPipe, FileAccess);

	// fd[0] is read from, fd[1] written to (the same handle for a named pipe); null while closed.
	void *fd[2] = { nullptr, nullptr };
	mutable Error latest_error = OK;
	// A byte read but not yet handed out (the look-ahead after a CR), or -1: a pipe cannot step
	// back, so the next read starts with it.
	mutable int lookahead = -1;
	String opened_path; // the Win32 name of the last pipe opened by name
	String given_path;

	void _close();

protected:
	Error open_internal(const String &p_path, int p_mode_flags) override;
	void _read_lf_after_cr() const override;
	uint64_t _get_modified_time(const String &) override { return 0; }
	uint64_t _get_access_time(const String &) override { return 0; }
	int64_t _get_size(const String &) override { return -1; }
	uint32_t _get_unix_permissions(const String &) override { return 0; }
	Error _set_unix_permissions(const String &, uint32_t) override { return ERR_UNAVAILABLE; }
	bool _get_hidden_attribute(const String &) override { return false; }
	Error _set_hidden_attribute(const String &, bool) override { return ERR_UNAVAILABLE; }
	bool _get_read_only_attribute(const String &) override { return false; }
	Error _set_read_only_attribute(const String &, bool) override { return ERR_UNAVAILABLE; }

public:
	// The local Win32 name of a pipe path: "pipe://" removed, '/' turned into '_'.
	static String pipe_name_for(const String &p_path);

	// Takes over two handles (either may be null; both the same for a duplex pipe). Not
	// blocking: reads return what is waiting.
	Error open_existing(void *p_read_handle, void *p_write_handle, bool p_blocking);

	bool is_open() const override { return fd[0] != nullptr || fd[1] != nullptr; }
	String get_path() const override { return given_path; }
	String get_path_absolute() const override { return given_path; }
	void seek(uint64_t) override {}
	void seek_end(int64_t = 0) override {}
	uint64_t get_position() const override { return 0; }
	// The number of bytes that can be read now (the look-ahead byte included).
	uint64_t get_length() const override;
	bool eof_reached() const override { return false; }
	// One read; ERR_FILE_CANT_READ unless exactly p_length bytes came.
	uint64_t get_buffer(uint8_t *p_dst, uint64_t p_length) const override;
	Error get_error() const override { return latest_error; }
	Error resize(int64_t) override { return ERR_UNAVAILABLE; }
	void flush() override {}
	bool store_buffer(const uint8_t *p_src, uint64_t p_length) override;
	void close() override { _close(); }
	bool file_exists(const String &) override { return false; }

	FileAccessWindowsPipe() {}
	~FileAccessWindowsPipe() override;
};
