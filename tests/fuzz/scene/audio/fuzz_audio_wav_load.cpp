// Fuzzes AudioStreamWAV::load_from_buffer with input-chosen import options: the first bytes pick
// the options, the rest is the file. A refused file gives null; an accepted one gives a stream
// no larger than its input allows, which then plays a few blocks without a fault.

#include "tests/fuzz/scene/audio/audio_wav_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	AudioWavFuzzServer::setup();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	FuzzReader reader{ data, size };
	const uint8_t flags = reader.take<uint8_t>();
	Dictionary options;
	options["edit/loop_mode"] = int(reader.take<uint8_t>() % 6);
	options["edit/loop_begin"] = int64_t(reader.take<int16_t>());
	options["edit/loop_end"] = int64_t(reader.take<int16_t>());
	options["edit/trim"] = bool(flags & 1);
	options["edit/normalize"] = bool(flags & 2);
	options["force/max_rate"] = bool(flags & 4);
	options["force/max_rate_hz"] = int64_t(reader.take<uint16_t>());
	options["force/mono"] = bool(flags & 8);
	options["force/8_bit"] = bool(flags & 16);
	options["compress/mode"] = int((flags >> 5) & 3);
	Vector<uint8_t> file;
	file.resize(int64_t(size - std::min(size, reader.at)));
	if (file.size()) {
		memcpy(file.ptrw(), data + reader.at, file.size());
	}
	Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_buffer(file, options);
	if (stream.is_null()) {
		return 0;
	}
	// Memory bounded by the input: at most two output bytes per input byte (16-bit from 8-bit),
	// plus the IMA-ADPCM header bytes.
	FUZZ_ASSERT(stream->get_data().size() <= 2 * file.size() + 8);
	AudioWavFuzzServer::mix(stream, 1.0f, 0.0);
	return 0;
}
