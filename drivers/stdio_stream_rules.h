// The C stream rules the platform file accesses share. A stream open for both reading and writing
// needs a flush between a write and a following read, and a positioning call between a read and
// a following write; the stream's error and end flags become the access's error. The platform's
// 64-bit seek and tell functions come in as parameters.
#pragma once

#include "core/errors/error_list.h"

#include <cstdint>
#include <cstdio>

namespace stdio_stream {

// The last kind of transfer on a stream, for the switch rules above.
enum StreamOp {
	STREAM_OP_NONE,
	STREAM_OP_READ,
	STREAM_OP_WRITE,
};

// The access's error after a read: the end of the file outranks a read error.
inline Error read_status(FILE *p_f) {
	Error error = OK;
	if (ferror(p_f)) {
		error = ERR_FILE_CANT_READ;
	}
	if (feof(p_f)) {
		error = ERR_FILE_EOF;
	}
	return error;
}

inline Error write_status(FILE *p_f) {
	return ferror(p_f) ? ERR_FILE_CANT_WRITE : OK;
}

// Before a read on a stream open for both directions: a read after a write must flush first
// (C streams need a positioning call in between).
inline void before_read(FILE *p_f, bool p_read_write, StreamOp &r_last_op) {
	if (p_read_write) {
		if (r_last_op == STREAM_OP_WRITE) {
			fflush(p_f);
		}
		r_last_op = STREAM_OP_READ;
	}
}

// Before a write on a stream open for both directions: a write after a read seeks to where the
// stream stands (not needed once the read met the end).
template <typename SeekFunc>
void before_write(FILE *p_f, bool p_read_write, StreamOp &r_last_op, Error p_latest_error, SeekFunc p_seek) {
	if (p_read_write) {
		if (r_last_op == STREAM_OP_READ && p_latest_error != ERR_FILE_EOF) {
			p_seek(p_f, 0, SEEK_CUR);
		}
		r_last_op = STREAM_OP_WRITE;
	}
}

// A block read with the switch rule; the access's error follows the stream's flags.
inline uint64_t read(FILE *p_f, bool p_read_write, StreamOp &r_last_op, Error &r_latest_error, uint8_t *p_dst, uint64_t p_length) {
	before_read(p_f, p_read_write, r_last_op);
	const uint64_t count = fread(p_dst, 1, size_t(p_length), p_f);
	r_latest_error = read_status(p_f);
	return count;
}

// A block write with the switch rule; true when every byte went into the stream.
template <typename SeekFunc>
bool write(FILE *p_f, bool p_read_write, StreamOp &r_last_op, Error &r_latest_error, const uint8_t *p_src, uint64_t p_length, SeekFunc p_seek) {
	before_write(p_f, p_read_write, r_last_op, r_latest_error, p_seek);
	const bool written = fwrite(p_src, 1, size_t(p_length), p_f) == p_length;
	r_latest_error = write_status(p_f);
	return written;
}

// A positioning call: success clears the access's error (an earlier end of file no longer
// holds); a failure records the stream's error, or ERR_INVALID_PARAMETER when the stream's flags
// say nothing (a position before the start).
template <typename SeekFunc>
void seek(FILE *p_f, int64_t p_offset, int p_whence, StreamOp &r_last_op, Error &r_latest_error, SeekFunc p_seek) {
	if (p_seek(p_f, p_offset, p_whence) != 0) {
		r_latest_error = read_status(p_f);
		if (r_latest_error == OK) {
			r_latest_error = ERR_INVALID_PARAMETER;
		}
	} else {
		r_latest_error = OK;
	}
	r_last_op = STREAM_OP_NONE;
}

// Buffered bytes that cannot be written (a full disk) fail here, not in the write that stored
// them: the access's error says so.
inline void flush(FILE *p_f, StreamOp &r_last_op, Error &r_latest_error) {
	if (fflush(p_f) != 0) {
		r_latest_error = ERR_FILE_CANT_WRITE;
	}
	if (r_last_op == STREAM_OP_WRITE) {
		r_last_op = STREAM_OP_NONE;
	}
}

// The stream's position; a failed tell records the stream's error.
template <typename TellFunc>
uint64_t position(FILE *p_f, Error &r_latest_error, TellFunc p_tell) {
	const auto position = p_tell(p_f);
	if (position < 0) {
		r_latest_error = read_status(p_f);
	}
	return uint64_t(position);
}

} // namespace stdio_stream
