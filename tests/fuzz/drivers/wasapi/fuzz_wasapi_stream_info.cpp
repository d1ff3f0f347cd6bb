// Fuzzes the reading of a device's wave-format block: any bytes, any length. The reader stays
// inside the buffer (the sanitizers watch that), and a block it accepts holds what it claims.
#include "drivers/wasapi/wasapi_stream_info.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	// An exact-size copy, so reading one byte too far is caught.
	std::vector<uint8_t> block(data, data + size);
	WASAPIStreamInfo info;
	if (wasapi_read_stream_info(block.empty() ? nullptr : block.data(), block.size(), info)) {
		FUZZ_ASSERT(size >= 18u + info.extra_size);
		FUZZ_ASSERT(info.sample_tag == 0 || info.sample_tag == 1 || info.sample_tag == 3);
		FUZZ_ASSERT(info.format_tag != 0xFFFE || info.extra_size >= 22);
	}
	if (size >= 16) {
		int64_t latency;
		uint32_t rate, fundamental, limit;
		memcpy(&latency, data, 8);
		memcpy(&rate, data + 8, 4);
		memcpy(&fundamental, data + 12, 4);
		limit = fundamental ^ rate;
		const uint32_t low = limit < fundamental ? limit : fundamental;
		const uint32_t high = limit < fundamental ? fundamental : limit;
		uint32_t period = 0;
		if (wasapi_choose_period(int64_t(int32_t(latency)), int64_t(int32_t(rate)), fundamental, low, high, period)) {
			FUZZ_ASSERT(period >= low && period <= high);
		} else {
			FUZZ_ASSERT(fundamental == 0);
		}
	}
	return 0;
}
