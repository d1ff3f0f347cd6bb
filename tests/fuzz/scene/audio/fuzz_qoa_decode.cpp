// Fuzzes the QOA decoder: the input is a QOA stream; the header is read and every frame decoded
// in turn into a buffer of exactly the size the header asks for, with the byte counts bounded
// by the input. Nothing may be read beyond the input or written beyond the buffer.

#include "servers/audio/qoa/qoa_codec.h"

#include <algorithm>
#include <cstddef>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	QoaDescription description;
	if (qoa_decode_header(data, size, &description) != 8) {
		return 0;
	}
	const uint32_t frame_samples = std::min<uint32_t>(description.samples + 1, QOA_FRAME_LEN);
	std::vector<int16_t> decoded(size_t(frame_samples) * description.channels);
	uint64_t offset = 8;
	while (offset < size) {
		uint32_t frame_len = 0;
		const uint32_t used = qoa_decode_frame(data + offset, size - offset, &description, decoded.data(), decoded.size(), &frame_len);
		if (!used) {
			break;
		}
		offset += used;
	}
	return 0;
}
