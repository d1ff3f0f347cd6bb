// DeltaEncoding: the decoder of delta patches, which turn one version of a file into the next.
// A patch is "QZDL", a version byte and one Zstandard frame compressed with the old file as its
// raw-content prefix; the frame header records the new file's size.
#pragma once

#include "core/errors/error_list.h"
#include "core/templates/vector.h"

#include <cstdint>

class DeltaEncoding {
public:
	static constexpr uint8_t DELTA_MAGIC[4] = { 'Q', 'Z', 'D', 'L' };
	static constexpr uint8_t DELTA_VERSION_NUMBER = 1;
	static constexpr int DELTA_HEADER_SIZE = 5;

	// Decodes the patch (p_delta, p_delta_size bytes) against the old file into r_new_data
	// (exactly the new file). On failure r_new_data holds nothing of the new file.
	static Error decode_delta(const uint8_t *p_old, uint64_t p_old_size, const uint8_t *p_delta, uint64_t p_delta_size, Vector<uint8_t> &r_new_data);
	static Error decode_delta(const Vector<uint8_t> &p_old, const Vector<uint8_t> &p_delta, Vector<uint8_t> &r_new_data) {
		return decode_delta(p_old.ptr(), uint64_t(p_old.size()), p_delta.ptr(), uint64_t(p_delta.size()), r_new_data);
	}
};
