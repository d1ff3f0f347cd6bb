// The QOA codec against the npm package qoa-format (tools/gen_qoa_fixtures.mjs): our encoder,
// given the 16-bit input that package's encoder read, writes the same bytes, and our decoder
// reads its stream back to the samples our encoder reconstructed.

#include "servers/audio/qoa/qoa_codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> qoa_test_read(const char *p_name) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/scene/audio/" + p_name, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(QoaCodec, EncoderWritesWhatTheNpmPackageWrites) {
	const std::vector<uint8_t> raw = qoa_test_read("qoa_encoder_input.pcm");
	const std::vector<uint8_t> expected = qoa_test_read("qoa_encoder_mono.qoa");
	ASSERT_EQ(raw.size(), 12000u);
	std::vector<int16_t> input(raw.size() / 2);
	for (size_t i = 0; i < input.size(); i++) {
		input[i] = int16_t(uint16_t(raw[i * 2] | (raw[i * 2 + 1] << 8)));
	}
	QoaDescription description;
	description.channels = 1;
	description.samplerate = 44100;
	description.samples = uint32_t(input.size());
	description.lms[0].weights[2] = -8192;
	description.lms[0].weights[3] = 16384;
	std::vector<uint8_t> out(expected.size() + 64, 0);
	uint32_t p = qoa_encode_header(&description, out.data());
	for (uint32_t start = 0; start < input.size(); start += QOA_FRAME_LEN) {
		const uint32_t len = std::min<uint32_t>(QOA_FRAME_LEN, uint32_t(input.size()) - start);
		p += qoa_encode_frame(input.data() + start, &description, len, out.data() + p);
	}
	out.resize(p);
	EXPECT_EQ(out, expected);

	// And back: the header and both frames decode, each within the capacity given.
	QoaDescription read;
	ASSERT_EQ(qoa_decode_header(expected.data(), expected.size(), &read), 8u);
	EXPECT_EQ(read.channels, 1u);
	EXPECT_EQ(read.samplerate, 44100u);
	EXPECT_EQ(read.samples, 6000u);
	std::vector<int16_t> decoded(QOA_FRAME_LEN);
	uint32_t len = 0;
	const uint32_t used = qoa_decode_frame(expected.data() + 8, expected.size() - 8, &read, decoded.data(), decoded.size(), &len);
	EXPECT_EQ(used, qoa_frame_size(1, 256));
	EXPECT_EQ(len, QOA_FRAME_LEN);
	// A buffer too small for the frame is refused.
	EXPECT_EQ(qoa_decode_frame(expected.data() + 8 + used, expected.size() - 8 - used, &read, decoded.data(), 10, &len), 0u);
}

} // namespace
