// StreamPeerGZIP over zlib: puts stop while the ring buffer has 1,024 bytes of space or fewer,
// so a reader must drain it for writing to go on; finish drains the compressor in steps so that
// no tail is lost however much output is pending.
#include "core/io/stream_peer_gzip.h"

#include "core/errors/error_macros.h"
#include "core/os/memory.h"
#include "core/object/class_db.h"

#include <zlib.h>

#include <cstring>

namespace {

// Puts need more than this much free space in the ring, so they make progress only when
// p_buffer_size is 1,025 or more: 1,025 gives a ring holding 2,047 bytes, while 1,024 gives one
// holding 1,023.
constexpr int MIN_FREE_SPACE = 1024;

// zlib passes a count and an item size; both are widened to size_t before multiplying, so the
// product is not computed in zlib's 32-bit uInt. Memory from here must go back through gzip_free,
// which is why _start installs the two together before the init call.
voidpf gzip_alloc(voidpf, uInt p_items, uInt p_size) {
	return Memory::alloc_static(size_t(p_items) * size_t(p_size));
}

void gzip_free(voidpf, voidpf p_address) {
	Memory::free_static(p_address);
}

} // namespace

Error StreamPeerGZIP::start_compression(bool p_use_deflate, int p_buffer_size) {
	return _start(true, p_use_deflate, p_buffer_size);
}

Error StreamPeerGZIP::start_decompression(bool p_use_deflate, int p_buffer_size) {
	return _start(false, p_use_deflate, p_buffer_size);
}

// clear comes before the sizing, because it empties both the ring and the staging buffer. The
// direction is stored in compressing, which _process and clear later use to choose between the
// deflate and inflate calls.
Error StreamPeerGZIP::_start(bool p_compress, bool p_use_deflate, int p_buffer_size) {
	CHECK_FAIL_V(ctx != nullptr, ERR_ALREADY_IN_USE);
	CHECK_FAIL_V_MSG(p_buffer_size <= 0, ERR_INVALID_PARAMETER, "Invalid buffer size. It should be a positive integer.");
	clear();
	compressing = p_compress;
	finished = false;
	int power = 0;
	// Rounds up to a power of two: 65,535 and 65,536 both give power 16, and 65,537 gives 17.
	while ((int64_t(1) << power) < int64_t(p_buffer_size)) {
		power++;
	}
	rb.resize(power);
	buffer.resize(1024);

	z_stream *strm = memnew(z_stream);
	memset(strm, 0, sizeof(z_stream));
	strm->zalloc = gzip_alloc;
	strm->zfree = gzip_free;
	strm->next_in = Z_NULL;
	strm->avail_in = 0;
	ctx = strm;
	// Adding 16 asks zlib for the gzip wrapper. Inflate does not detect the format here: data in
	// the other wrapper makes _process return FAILED.
	const int window_bits = p_use_deflate ? 15 : 15 + 16;
	int err;
	if (p_compress) {
		err = deflateInit2(strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
	} else {
		err = inflateInit2(strm, window_bits);
	}
	if (err != Z_OK) {
		// The record stays, unusable: a new start is refused until clear.
		memset(strm, 0, sizeof(z_stream));
		FAIL_V_MSG(FAILED, "Condition \"err != 0\" is true. Returning: FAILED");
	}
	return OK;
}

// The areas are set afresh on each call, while the compression state lives on in ctx. The two
// counts are written only on success, so callers start them at zero.
Error StreamPeerGZIP::_process(uint8_t *p_dst, int p_dst_size, const uint8_t *p_src, int p_src_size, int &r_consumed, int &r_out, bool p_close) {
	CHECK_NULL_V(ctx, ERR_UNCONFIGURED);
	z_stream &strm = *static_cast<z_stream *>(ctx);
	strm.avail_in = uInt(p_src_size);
	strm.avail_out = uInt(p_dst_size);
	strm.next_in = const_cast<Bytef *>(p_src);
	strm.next_out = p_dst;
	int err;
	if (compressing) {
		err = deflate(&strm, p_close ? Z_FINISH : Z_NO_FLUSH);
		// While closing, an OK result means more output is pending (the area was full).
		CHECK_FAIL_V(err != Z_OK && err != Z_STREAM_END && !(err == Z_BUF_ERROR && p_close), FAILED);
		CHECK_FAIL_V(!p_close && err != Z_OK, FAILED);
		if (p_close && err == Z_STREAM_END) {
			finished = true;
		}
	} else {
		err = inflate(&strm, Z_NO_FLUSH);
		CHECK_FAIL_V(err != Z_OK && err != Z_STREAM_END, FAILED);
	}
	// zlib counts the avail fields down, so the difference is the amount used: a 4,096-byte area
	// with 4,000 left means 96 bytes came out.
	r_out = p_dst_size - int(strm.avail_out);
	r_consumed = p_src_size - int(strm.avail_in);
	return OK;
}

// ERR_OUT_OF_MEMORY means the ring ran short of space after part of the input may have been taken.
// Sending the whole block again would repeat that part; put_partial_data reports how much went in.
Error StreamPeerGZIP::put_data(const uint8_t *p_data, int p_bytes) {
	int wrote = 0;
	const Error err = put_partial_data(p_data, p_bytes, wrote);
	if (err != OK) {
		return err;
	}
	CHECK_FAIL_V(p_bytes != wrote, ERR_OUT_OF_MEMORY);
	return OK;
}

Error StreamPeerGZIP::put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) {
	CHECK_NULL_V(ctx, ERR_UNCONFIGURED);
	CHECK_FAIL_V(p_bytes < 0, ERR_INVALID_PARAMETER);
	r_sent = 0;
	if (buffer.size() < p_bytes) {
		buffer.resize(p_bytes);
	}
	while (r_sent < p_bytes && rb.space_left() > MIN_FREE_SPACE) {
		int sent = 0;
		int to_write = 0;
		// Output is limited to the ring's free space as well as the staging size, so the write
		// below can take all of it.
		const int area = int(buffer.size()) < rb.space_left() ? int(buffer.size()) : rb.space_left();
		const Error err = _process(buffer.ptrw(), area, p_data + r_sent, p_bytes - r_sent, sent, to_write, false);
		if (err != OK) {
			return err;
		}
		r_sent += sent;
		// No progress ends the loop, which would otherwise spin. Inflate does this once its stream
		// has ended: further input is left unconsumed and r_sent stays below p_bytes.
		if (sent == 0 && to_write == 0) {
			return OK;
		}
		if (to_write) {
			const int wrote = rb.write(buffer.ptr(), to_write);
			CHECK_FAIL_V(wrote != to_write, ERR_BUG);
		}
	}
	return OK;
}

Error StreamPeerGZIP::get_data(uint8_t *p_buffer, int p_bytes) {
	int received = 0;
	const Error err = get_partial_data(p_buffer, p_bytes, received);
	if (err != OK) {
		return err;
	}
	CHECK_FAIL_V(p_bytes != received, ERR_UNAVAILABLE);
	return OK;
}

// Does not look at ctx, so the output stays readable after finish. clear discards whatever is
// still in the ring, so read first.
Error StreamPeerGZIP::get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) {
	CHECK_FAIL_V(p_bytes < 0, ERR_INVALID_PARAMETER);
	r_received = p_bytes < rb.data_left() ? p_bytes : rb.data_left();
	if (r_received > 0) {
		const int got = rb.read(p_buffer, r_received);
		CHECK_FAIL_V(got != r_received, ERR_BUG);
	}
	return OK;
}

// Calling it again once finished is set does nothing and returns OK.
Error StreamPeerGZIP::finish() {
	CHECK_FAIL_V(!ctx || !compressing, ERR_UNAVAILABLE);
	// Repeated until zlib reports the end of the stream, each step no larger than the ring's free
	// space, so nothing zlib hands out is ever dropped.
	while (!finished) {
		// Unlike puts, this may fill the ring to the last byte.
		const int space = rb.space_left();
		if (space <= 0) {
			FAIL_V_MSG(ERR_OUT_OF_MEMORY, "The gzip output buffer is full: read it before finishing again.");
		}
		if (buffer.size() < space) {
			buffer.resize(space);
		}
		int consumed = 0;
		int to_write = 0;
		const Error err = _process(buffer.ptrw(), space, nullptr, 0, consumed, to_write, true);
		if (err != OK) {
			return err;
		}
		const int wrote = rb.write(buffer.ptr(), to_write);
		CHECK_FAIL_V(wrote != to_write, ERR_BUG);
	}
	return OK;
}

// zlib's own state must be released before the record that points to it. A record zeroed by a
// failed start has a null state and skips that step.
void StreamPeerGZIP::clear() {
	if (ctx) {
		z_stream *strm = static_cast<z_stream *>(ctx);
		if (strm->state) {
			if (compressing) {
				deflateEnd(strm);
			} else {
				inflateEnd(strm);
			}
		}
		memdelete(strm);
		ctx = nullptr;
	}
	finished = false;
	rb.clear();
	buffer.clear();
}

StreamPeerGZIP::~StreamPeerGZIP() {
	clear();
}

void StreamPeerGZIP::_bind_methods() {
	ClassDB::bind_method("start_compression", &StreamPeerGZIP::start_compression, false, 65535);
	ClassDB::bind_method("start_decompression", &StreamPeerGZIP::start_decompression, false, 65535);
	ClassDB::bind_method("finish", &StreamPeerGZIP::finish);
	ClassDB::bind_method("clear", &StreamPeerGZIP::clear);
}
