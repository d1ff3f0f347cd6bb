// Fuzzes the WAV playback: a stream built from input bytes (format, stereo, loop mode and points,
// rate, pitch, start position, then the data) is mixed for a few blocks. Loop points outside the
// frames, data that does not fit its format and hostile QOA bytes must never read outside the
// data or write outside the decode buffer.

#include "tests/fuzz/scene/audio/audio_wav_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	AudioWavFuzzServer::setup();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	FuzzReader reader{ data, size };
	Ref<AudioStreamWAV> stream;
	stream.instantiate();
	const uint8_t flags = reader.take<uint8_t>();
	stream->set_format(AudioStreamWAV::Format(flags & 3));
	stream->set_stereo(flags & 4);
	stream->set_loop_mode(AudioStreamWAV::LoopMode((flags >> 3) & 3));
	stream->set_loop_begin(reader.take<int32_t>());
	stream->set_loop_end(reader.take<int32_t>());
	const uint16_t rate = reader.take<uint16_t>();
	if (rate) {
		stream->set_mix_rate(rate);
	}
	const float pitch = 0.25f + float(reader.take<uint8_t>()) / 32.0f;
	const double from = double(reader.take<int16_t>()) / 1000.0;
	Vector<uint8_t> bytes;
	bytes.resize(int64_t(size - std::min(size, reader.at)));
	if (bytes.size()) {
		memcpy(bytes.ptrw(), data + reader.at, bytes.size());
	}
	stream->set_data(bytes);
	AudioWavFuzzServer::mix(stream, pitch, from);
	// The stream's data changed under a live playback: it must still stay inside.
	Ref<AudioStreamPlayback> playback = stream->instantiate_playback();
	if (playback.is_valid()) {
		playback->start(from);
		stream->set_data(bytes.slice(0, bytes.size() / 3));
		AudioFrame frames[128];
		dynamic_cast<AudioStreamPlaybackWAV *>(playback.ptr())->_mix_internal(frames, 128);
	}
	return 0;
}
