// Fuzzes the device sample conversions with any format, channel layout and sample bytes: writing
// frames stays inside a device buffer sized for them, reading captured frames stays inside theirs,
// and every integer format gives back what it was written, to its width.
#include "servers/audio/audio_sample_conversion.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 3) {
		return 0;
	}
	static const uint16_t bits_choice[] = { 8, 16, 24, 32, 12 };
	const uint16_t tag = (data[0] & 1) ? AUDIO_SAMPLE_TAG_FLOAT : AUDIO_SAMPLE_TAG_PCM;
	const uint16_t bits = tag == AUDIO_SAMPLE_TAG_FLOAT ? 32 : bits_choice[(data[0] >> 1) % 5];
	const uint32_t device_channels = data[1] % 12;
	const uint32_t mix_channels = 2 * (1 + (data[2] % 4));
	data += 3;
	size -= 3;

	const uint32_t frames = uint32_t(size / (4 * mix_channels));
	std::vector<int32_t> mix(size_t(frames) * mix_channels);
	if (!mix.empty()) {
		memcpy(mix.data(), data, mix.size() * 4);
	}
	const size_t width = bits == 12 ? 2 : bits / 8;
	std::vector<uint8_t> device(size_t(frames) * device_channels * width);
	const uint32_t consumed = audio_write_frames(tag, bits, device_channels, mix_channels, mix.data(), device.data(), frames);
	FUZZ_ASSERT(consumed <= mix.size());

	// Captured bytes: one or two channels (anything else reads as silence).
	const uint32_t capture_channels = device_channels % 3;
	const size_t frame_bytes = width * (capture_channels ? capture_channels : 1);
	const uint32_t captured = uint32_t(size / frame_bytes);
	std::vector<uint8_t> capture(data, data + size_t(captured) * frame_bytes);
	for (uint32_t frame = 0; frame < captured; frame++) {
		int32_t left = 1, right = 1;
		const bool stereo = audio_read_stereo_frame(tag, bits, capture_channels, capture.data(), frame, left, right);
		FUZZ_ASSERT(stereo == (capture_channels != 0));
		FUZZ_ASSERT(stereo || (left == 0 && right == 0));
	}

	// Integer formats: a sample written and read back keeps its top bits.
	if (tag == AUDIO_SAMPLE_TAG_PCM && bits != 12) {
		for (size_t i = 0; i < mix.size(); i++) {
			uint8_t buffer[4] = {};
			audio_write_sample(tag, bits, buffer, 0, mix[i]);
			const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ~((1u << (32 - bits)) - 1u);
			FUZZ_ASSERT(uint32_t(audio_read_sample(tag, bits, buffer, 0)) == (uint32_t(mix[i]) & mask));
		}
	}
	return 0;
}
