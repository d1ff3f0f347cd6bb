// FileAccessUnixPipe: a FileAccess over the ends of an anonymous pipe pair, as the process
// launcher hands a child's standard streams to scripts (one object reads the child's output and
// writes its input, another reads its error stream). A pipe has no position, length on disk or
// metadata: everything but reading, writing, the bytes waiting and closing is a fixed answer.
#pragma once

#include "core/io/file_access.h"

class FileAccessUnixPipe : public FileAccess {
	ZCLASS(FileAccessUnixPipe, FileAccess);

	// fd[0] is read from, fd[1] written to; -1 while closed. Owned: closing closes both.
	int fd[2] = { -1, -1 };
	mutable Error latest_error = OK;
	// A byte read from the pipe but not yet handed out (get_line's look-ahead after a CR), or -1.
	// A pipe cannot step back, so the next read starts with it.
	mutable int lookahead = -1;
	String given_path;

	void _close();
	// One read of up to p_length bytes from the pipe; -1 on failure (nothing waiting included).
	int64_t _read_fd(uint8_t *p_dst, uint64_t p_length) const;

protected:
	// Pipes are opened only from descriptors the process launcher made (open_existing).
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
	// Takes over two descriptors (either may be -1). Not blocking: reads return what is waiting.
	Error open_existing(int p_read_fd, int p_write_fd, bool p_blocking);

	bool is_open() const override { return fd[0] >= 0 || fd[1] >= 0; }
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
	// Writes all bytes (a blocking pipe waits for room); false when not all could be written.
	bool store_buffer(const uint8_t *p_src, uint64_t p_length) override;
	void close() override { _close(); }
	bool file_exists(const String &) override { return false; }

	FileAccessUnixPipe() {}
	~FileAccessUnixPipe() override;
};
