// WAV streams against libsndfile: loading a 60 s stereo 16-bit WAV from memory (the stream's
// reader and import chain against sf_readf_float), and decoding 60 s of IMA-ADPCM and QOA audio
// block by block as playback pulls it, beside libsndfile decoding its own IMA-ADPCM WAV of the
// same audio. Items are frames of audio: items per second / 44100 is seconds of audio per second.

#include "bench/bench_support.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "platform/linux/os_linux.h"
#include "scene/resources/audio_stream_wav.h"
#include "servers/audio/audio_driver.h"
#include "servers/audio/audio_driver_dummy.h"
#include "servers/audio/audio_server.h"
#include "servers/audio/register_audio_types.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr int SECONDS = 60;
// 44100 * 60 = 2646000 frames. A frame is one left and one right sample, so the sample buffers
// hold twice as many values.
constexpr int FRAMES = RATE * SECONDS;
constexpr int BLOCK = 512;

// 60 s of stereo 16-bit audio: two detuned tones under a little noise, from a fixed generator.
const std::vector<int16_t> &audio_samples() {
	static const std::vector<int16_t> samples = [] {
		std::vector<int16_t> out(size_t(FRAMES) * 2);
		uint32_t state = 2024;
		for (int i = 0; i < FRAMES; i++) {
			state = state * 1664525u + 1013904223u;
			// The top 16 bits of state, shifted to -32768..32767, give noise within 0.05 of zero.
			// The left channel therefore peaks near (0.5 + 0.05) * 30000 = 16500, well inside the
			// int16_t range, so the casts below can't overflow.
			const double noise = double(int32_t(state >> 16) - 32768) / 32768.0 * 0.05;
			const double t = double(i) / RATE;
			out[size_t(i) * 2] = int16_t(std::lrint((0.5 * std::sin(2 * M_PI * 440 * t) + noise) * 30000));
			out[size_t(i) * 2 + 1] = int16_t(std::lrint((0.4 * std::sin(2 * M_PI * 554.37 * t) - noise) * 30000));
		}
		return out;
	}();
	return samples;
}

// A plain 44-byte-header WAV file of the audio.
const Vector<uint8_t> &wav_pcm16_file() {
	static const Vector<uint8_t> file = [] {
		const std::vector<int16_t> &samples = audio_samples();
		// 5292000 samples of two bytes make 10584000 bytes of data. With the header the file is
		// 10584044 bytes, and the RIFF size field, which leaves out its own first eight bytes, is
		// 36 + 10584000.
		const uint32_t data_size = uint32_t(samples.size() * 2);
		Vector<uint8_t> out;
		out.resize(44 + data_size);
		uint8_t *w = out.ptrw();
		// Copies the lowest p_bytes bytes of the value, which relies on a little-endian machine:
		// the two-byte fields would otherwise receive the upper half of the 32-bit number.
		auto put = [&](size_t p_at, uint32_t p_value, int p_bytes) { memcpy(w + p_at, &p_value, p_bytes); };
		memcpy(w, "RIFF", 4);
		put(4, 36 + data_size, 4);
		memcpy(w + 8, "WAVEfmt ", 8);
		put(16, 16, 4);
		put(20, 1, 2);
		put(22, 2, 2);
		put(24, RATE, 4);
		// Bytes per second: two channels of two bytes make 4 bytes a frame, the same 4 that is
		// stored below as the block size.
		put(28, RATE * 4, 4);
		put(32, 4, 2);
		put(34, 16, 2);
		memcpy(w + 36, "data", 4);
		put(40, data_size, 4);
		memcpy(w + 44, samples.data(), data_size);
		return out;
	}();
	return file;
}

// libsndfile's virtual I/O over a byte buffer in memory (reading, and writing for the encoder).
struct MemoryFile {
	std::vector<uint8_t> bytes;
	sf_count_t position = 0;
};

sf_count_t memory_length(void *p_user) {
	return sf_count_t(static_cast<MemoryFile *>(p_user)->bytes.size());
}
// An offset that would land before the start is clamped to 0. A position past the end is kept, and
// a later write there grows the buffer.
sf_count_t memory_seek(sf_count_t p_offset, int p_whence, void *p_user) {
	MemoryFile *file = static_cast<MemoryFile *>(p_user);
	const sf_count_t base = p_whence == SEEK_SET ? 0 : (p_whence == SEEK_CUR ? file->position : sf_count_t(file->bytes.size()));
	file->position = std::max<sf_count_t>(0, base + p_offset);
	return file->position;
}
sf_count_t memory_read(void *p_ptr, sf_count_t p_count, void *p_user) {
	MemoryFile *file = static_cast<MemoryFile *>(p_user);
	const sf_count_t left = std::max<sf_count_t>(0, sf_count_t(file->bytes.size()) - file->position);
	// Near the end the count is cut to what is left, so a request for 100 bytes with 30 remaining
	// returns 30, and at the end it returns 0.
	const sf_count_t n = std::min(p_count, left);
	memcpy(p_ptr, file->bytes.data() + file->position, size_t(n));
	file->position += n;
	return n;
}
sf_count_t memory_write(const void *p_ptr, sf_count_t p_count, void *p_user) {
	MemoryFile *file = static_cast<MemoryFile *>(p_user);
	// Overwriting inside the existing bytes leaves the size alone, which lets an encoder seek back
	// and rewrite its header without cutting off the data.
	if (size_t(file->position + p_count) > file->bytes.size()) {
		file->bytes.resize(size_t(file->position + p_count));
	}
	memcpy(file->bytes.data() + file->position, p_ptr, size_t(p_count));
	file->position += p_count;
	return p_count;
}
sf_count_t memory_tell(void *p_user) {
	return static_cast<MemoryFile *>(p_user)->position;
}
// Filled by position, so the order must match the fields of SF_VIRTUAL_IO: length, seek, read,
// write, tell.
SF_VIRTUAL_IO memory_io = { memory_length, memory_seek, memory_read, memory_write, memory_tell };

// The same audio as libsndfile's own IMA-ADPCM WAV.
const std::vector<uint8_t> &sndfile_ima_file() {
	static const std::vector<uint8_t> file = [] {
		MemoryFile memory;
		SF_INFO info = {};
		info.samplerate = RATE;
		info.channels = 2;
		info.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
		SNDFILE *out = sf_open_virtual(&memory_io, SFM_WRITE, &info, &memory);
		if (!out) {
			fprintf(stderr, "libsndfile cannot write IMA-ADPCM: %s\n", sf_strerror(nullptr));
			std::abort();
		}
		sf_writef_short(out, audio_samples().data(), FRAMES);
		// Closing finishes the file, including the last block and the header sizes, so it must
		// come before the bytes are returned. The memory object has to outlive the handle for the
		// same reason.
		sf_close(out);
		return memory.bytes;
	}();
	return file;
}

// Opens p_bytes with libsndfile and reads every frame as float, as a caller loading a file does.
void sndfile_read_all(benchmark::State &state, const std::vector<uint8_t> &p_bytes) {
	std::vector<float> out;
	for (auto _ : state) {
		// Each pass opens its own copy of the bytes at position 0, and that copy is inside the
		// timed part.
		MemoryFile memory{ p_bytes, 0 };
		SF_INFO info = {};
		SNDFILE *in = sf_open_virtual(&memory_io, SFM_READ, &info, &memory);
		if (!in) {
			state.SkipWithError("libsndfile cannot open the file");
			return;
		}
		// Sized from what libsndfile reports and not from FRAMES, so the buffer fits the file's
		// own frame count. Since out lives outside the loop, its allocation is reused after the
		// first pass.
		out.resize(size_t(info.frames) * size_t(info.channels));
		if (sf_readf_float(in, out.data(), info.frames) != info.frames) {
			state.SkipWithError("libsndfile read short");
		}
		sf_close(in);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * FRAMES);
}

void BM_EngineLoadWav60s(benchmark::State &state) {
	const Vector<uint8_t> &file = wav_pcm16_file();
	for (auto _ : state) {
		// The reference is dropped at the end of each pass, so releasing the loaded stream counts
		// towards the time.
		Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_buffer(file);
		benchmark::DoNotOptimize(stream.ptr());
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * FRAMES);
}
BENCHMARK(BM_EngineLoadWav60s)->Unit(benchmark::kMillisecond);

void BM_SndfileLoadWav60s(benchmark::State &state) {
	const Vector<uint8_t> &file = wav_pcm16_file();
	sndfile_read_all(state, std::vector<uint8_t>(file.ptr(), file.ptr() + file.size()));
}
BENCHMARK(BM_SndfileLoadWav60s)->Unit(benchmark::kMillisecond);

// The stream decoded as playback pulls it: 512 frames at a time, no resampling.
void engine_decode(benchmark::State &state, int p_compression) {
	Dictionary options;
	options["compress/mode"] = p_compression;
	Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_buffer(wav_pcm16_file(), options);
	if (stream.is_null()) {
		state.SkipWithError("the stream did not load");
		return;
	}
	Ref<AudioStreamPlayback> playback = stream->instantiate_playback();
	// The raw pointer gives access to _mix_internal, which the base type's reference doesn't offer
	// here. The playback reference keeps the object alive while it is used.
	AudioStreamPlaybackWAV *wav = static_cast<AudioStreamPlaybackWAV *>(playback.ptr());
	std::vector<AudioFrame> block(BLOCK);
	for (auto _ : state) {
		// Restarts at the beginning for each pass; otherwise the second pass would go on from the
		// end of the first.
		playback->start(0.0);
		int64_t decoded = 0;
		while (decoded < FRAMES) {
			const int n = wav->_mix_internal(block.data(), BLOCK);
			if (n <= 0) {
				break;
			}
			decoded += n;
		}
		benchmark::DoNotOptimize(block.data());
		// A shortfall of up to one block is accepted. 2646000 frames are 5167 full blocks, or
		// 2645504 frames, and 496 more; losing only that last part still passes the limit of
		// 2645488.
		if (decoded < FRAMES - BLOCK) {
			state.SkipWithError("the stream ended early");
			// SkipWithError records the failure but doesn't leave a range-for loop, so the return
			// ends the run.
			return;
		}
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * FRAMES);
}

void BM_EngineDecodePcm16(benchmark::State &state) {
	engine_decode(state, 0);
}
BENCHMARK(BM_EngineDecodePcm16)->Unit(benchmark::kMillisecond);

void BM_EngineDecodeImaAdpcm(benchmark::State &state) {
	engine_decode(state, 1);
}
BENCHMARK(BM_EngineDecodeImaAdpcm)->Unit(benchmark::kMillisecond);

void BM_EngineDecodeQoa(benchmark::State &state) {
	engine_decode(state, 2);
}
BENCHMARK(BM_EngineDecodeQoa)->Unit(benchmark::kMillisecond);

void BM_SndfileDecodeImaAdpcm(benchmark::State &state) {
	sndfile_read_all(state, sndfile_ima_file());
}
BENCHMARK(BM_SndfileDecodeImaAdpcm)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	// Declared outside the lambdas, which capture by reference, so that the second one can release
	// what the first one created.
	OS_Linux *os = nullptr;
	Engine *engine = nullptr;
	ProjectSettings *settings = nullptr;
	AudioServer *server = nullptr;
	return run_benchmarks(
			argc, argv,
			[&] {
				start_object_runtime();
				os = new OS_Linux;
				engine = memnew(Engine);
				settings = memnew(ProjectSettings);
				register_audio_server_classes();
				ClassDB::register_class<AudioStreamWAV>();
				ClassDB::register_class<AudioStreamPlaybackWAV>();
				AudioDriverManager::reset();
				// The dummy driver is set to run without a thread and at the files' own rate
				// before it is initialized, and the server is created on top of it. No mixing
				// thread then competes with the timed loops.
				AudioDriverDummy::get_dummy_instance()->set_use_threads(false);
				AudioDriverDummy::get_dummy_instance()->set_mix_rate(RATE);
				AudioDriverManager::initialize(AudioDriverManager::find_driver("Dummy"));
				server = memnew(AudioServer);
				server->init();
				// Builds both files ahead of the benchmarks, so the synthesis and encoding aren't
				// charged to the first one that asks for them.
				wav_pcm16_file();
				sndfile_ima_file();
			},
			[&] {
				// Teardown runs in reverse: the server goes before the driver manager is reset,
				// and the settings, engine and OS go before the object runtime that was started
				// first.
				server->finish();
				memdelete(server);
				AudioDriverManager::reset();
				memdelete(settings);
				memdelete(engine);
				delete os;
				finish_object_runtime();
			});
}
