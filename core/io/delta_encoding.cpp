// Delta patches decoded with zstd: the old file is the frame's prefix. The declared size of the
// new file is checked against the most the frame can produce before anything is allocated.
#include "core/io/delta_encoding.h"

#include "core/errors/error_macros.h"
#include "core/string/ustring.h"
#include "core/variant/variant.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>

namespace {

// The most bytes the frame's blocks can produce: a raw or run-length block its stated size, a
// compressed block at most the frame's block size. 0 when the block list is damaged or cut.
uint64_t frame_output_bound(const uint8_t *p_frame, size_t p_size) {
	ZSTD_frameHeader header;
	if (ZSTD_getFrameHeader(&header, p_frame, p_size) != 0 || header.frameType != ZSTD_frame) {
		return 0;
	}
	size_t pos = header.headerSize;
	uint64_t bound = 0;
	while (pos + 3 <= p_size) {
		const uint32_t block = uint32_t(p_frame[pos]) | (uint32_t(p_frame[pos + 1]) << 8) | (uint32_t(p_frame[pos + 2]) << 16);
		const bool last = block & 1;
		const uint32_t type = (block >> 1) & 3;
		const uint32_t block_size = block >> 3;
		pos += 3;
		if (type == 1) { // run-length: one byte repeated
			pos += 1;
			bound += block_size;
		} else if (type == 0) { // raw
			pos += block_size;
			bound += block_size;
		} else if (type == 2) { // compressed
			pos += block_size;
			bound += header.blockSizeMax;
		} else {
			return 0;
		}
		if (pos > p_size) {
			return 0;
		}
		if (last) {
			return bound;
		}
	}
	return 0;
}

String zstd_failure(const char *p_what, size_t p_result) {
	return vformat("%s Zstandard reported error code %d: \"%s\".", p_what, int64_t(ZSTD_getErrorCode(p_result)), ZSTD_getErrorName(p_result));
}

} // namespace

Error DeltaEncoding::decode_delta(const uint8_t *p_old, uint64_t p_old_size, const uint8_t *p_delta, uint64_t p_delta_size, Vector<uint8_t> &r_new_data) {
	CHECK_FAIL_V_MSG(p_delta_size < uint64_t(DELTA_HEADER_SIZE), ERR_INVALID_DATA, vformat("Failed to decode delta. File size (%d) is too small.", int64_t(p_delta_size)));
	CHECK_FAIL_V_MSG(memcmp(p_delta, DELTA_MAGIC, 4) != 0, ERR_FILE_CORRUPT, "Failed to decode delta. Header is invalid.");
	const uint8_t version = p_delta[4];
	CHECK_FAIL_V_MSG(version != DELTA_VERSION_NUMBER, ERR_FILE_UNRECOGNIZED, vformat("Failed to decode delta. Expected version %d but found %d.", int64_t(DELTA_VERSION_NUMBER), int64_t(version)));

	const uint8_t *frame = p_delta + DELTA_HEADER_SIZE;
	const size_t frame_size = size_t(p_delta_size - DELTA_HEADER_SIZE);
	const unsigned long long content_size = ZSTD_getFrameContentSize(frame, frame_size);
	// Both special answers (unreadable header, size not recorded) read as zstd errors.
	CHECK_FAIL_V_MSG(ZSTD_isError(size_t(content_size)), FAILED, zstd_failure("Failed to decode delta. Unable to find decompressed size.", size_t(content_size)));
	// A frame cannot produce more than its blocks allow: a patch that claims more is damaged, and
	// its claimed size must not decide an allocation.
	const uint64_t bound = frame_output_bound(frame, frame_size);
	CHECK_FAIL_V_MSG(content_size > bound, ERR_FILE_CORRUPT,
			vformat("Failed to decode delta. The declared size (%d) exceeds what the patch can hold.", int64_t(content_size)));
	CHECK_FAIL_V_MSG(content_size > uint64_t(INT64_MAX), ERR_OUT_OF_MEMORY, "Failed to decode delta. The declared size is too large.");

	Vector<uint8_t> result;
	CHECK_FAIL_V(result.resize(int64_t(content_size)) != OK, ERR_OUT_OF_MEMORY);

	ZSTD_DCtx *ctx = ZSTD_createDCtx();
	CHECK_NULL_V(ctx, ERR_OUT_OF_MEMORY);
	size_t zstd_result = ZSTD_DCtx_refPrefix(ctx, p_old, size_t(p_old_size));
	if (ZSTD_isError(zstd_result)) {
		ZSTD_freeDCtx(ctx);
		FAIL_V_MSG(FAILED, zstd_failure("Failed to decode delta. Setting prefix dictionary failed.", zstd_result));
	}
	zstd_result = ZSTD_decompressDCtx(ctx, result.ptrw(), size_t(content_size), frame, frame_size);
	ZSTD_freeDCtx(ctx);
	CHECK_FAIL_V_MSG(ZSTD_isError(zstd_result), FAILED, zstd_failure("Failed to decode delta. Decompression failed.", zstd_result));
	CHECK_FAIL_V(zstd_result != size_t(result.size()), ERR_FILE_CORRUPT);
	r_new_data = result;
	return OK;
}
