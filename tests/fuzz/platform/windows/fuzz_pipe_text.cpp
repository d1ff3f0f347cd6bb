// Fuzzes the collection of a child's output: the input is cut into blocks (sizes from its first
// bytes) pushed through the line splitter, and each hand-over is decoded as text. Every byte
// arrives exactly once and in order, each hand-over but the last ends with a line feed, and
// decoding never fails.
#include "platform/windows/process_command_line.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <vector>

namespace {

struct PipeTextFuzzSink {
	std::vector<uint8_t> received;
	std::vector<size_t> handover_ends;
	static void take(const uint8_t *p_bytes, size_t p_count, void *p_userdata) {
		PipeTextFuzzSink *sink = (PipeTextFuzzSink *)p_userdata;
		FUZZ_ASSERT(p_count > 0);
		sink->received.insert(sink->received.end(), p_bytes, p_bytes + p_count);
		sink->handover_ends.push_back(sink->received.size());
		decode_pipe_text(p_bytes, p_count, nullptr);
	}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 2) {
		return 0;
	}
	const size_t block = size_t(data[0] % 16) + 1;
	data++;
	size--;
	PipeLineSplitter splitter;
	PipeTextFuzzSink sink;
	for (size_t at = 0; at < size; at += block) {
		splitter.push(data + at, block < size - at ? block : size - at, PipeTextFuzzSink::take, &sink);
	}
	const size_t handovers_before_finish = sink.handover_ends.size();
	splitter.finish(PipeTextFuzzSink::take, &sink);
	FUZZ_ASSERT(sink.received == std::vector<uint8_t>(data, data + size));
	for (size_t i = 0; i < handovers_before_finish; i++) {
		FUZZ_ASSERT(sink.received[sink.handover_ends[i] - 1] == '\n');
	}
	return 0;
}
