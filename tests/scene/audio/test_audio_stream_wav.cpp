// AudioStreamWAV: files of every accepted encoding (written by Python's `wave` and by hand as
// RIFF float files) load as the bytes the fixture generator computed; the IMA-ADPCM encoder
// against Python's audioop; the reader's refusals, warnings and mended faults; the import chain's
// described cases; the playback's runs, loops and ends; and save_to_wav against `wave` output.

#include "core/io/file_access.h"
#include "scene/resources/audio_stream_wav.h"
#include "tests/error_capture.h"
#include "tests/scene/audio/audio_scene_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Reads a whole fixture file. A missing one records a failure and returns an empty vector, so the
// calling test runs on and its own checks have to cope with no data.
Vector<uint8_t> wav_test_read(const std::string &p_name) {
	Vector<uint8_t> bytes;
	FILE *f = fopen(audio_scene_data_path(p_name.c_str()).c_str(), "rb");
	if (!f) {
		ADD_FAILURE() << "missing fixture " << p_name;
		return bytes;
	}
	// Must be an int: in a char, a 0xff byte could not be told from EOF.
	int c;
	while ((c = fgetc(f)) != EOF) {
		bytes.push_back(uint8_t(c));
	}
	fclose(f);
	return bytes;
}

// A RIFF file from its chunks; the RIFF size is the real one unless p_riff_size is given.
Vector<uint8_t> wav_test_riff(const std::string &p_chunks, int64_t p_riff_size = -1) {
	std::string file = "RIFF";
	// The RIFF size counts what follows the size field, so the 4 bytes of "WAVE" are added to the
	// chunks.
	const uint32_t size = p_riff_size >= 0 ? uint32_t(p_riff_size) : uint32_t(p_chunks.size() + 4);
	// Copies the number as it lies in memory, which matches the file format on a little-endian
	// host.
	file.append(reinterpret_cast<const char *>(&size), 4);
	file += "WAVE" + p_chunks;
	Vector<uint8_t> bytes;
	for (const char c : file) {
		bytes.push_back(uint8_t(c));
	}
	return bytes;
}

// Builds one chunk: a four-character id, the 32-bit size, the data and a pad byte after odd data,
// which the size leaves out. p_declared puts a false size in the header while the data stays as
// given; being 64 bits wide, it can carry any 32-bit size and still use -1 for "not given".
std::string wav_test_chunk(const char *p_id, const std::string &p_data, int64_t p_declared = -1) {
	std::string out = p_id;
	const uint32_t size = p_declared >= 0 ? uint32_t(p_declared) : uint32_t(p_data.size());
	out.append(reinterpret_cast<const char *>(&size), 4);
	out += p_data;
	if (p_data.size() % 2) {
		out += '\0';
	}
	return out;
}

// Builds the 16-byte format body, deriving byte rate and frame size from the other values: 2
// channels of 16 bits at 44100 Hz give 176400 and 4. Nothing is checked, so the tests can ask for
// formats the reader must refuse.
std::string wav_test_fmt(uint16_t p_tag, uint16_t p_channels, uint32_t p_rate, uint16_t p_bits) {
	std::string d;
	// Appends the low n bytes of v, again relying on a little-endian host.
	auto put = [&](uint32_t v, int n) { d.append(reinterpret_cast<const char *>(&v), n); };
	put(p_tag, 2);
	put(p_channels, 2);
	put(p_rate, 4);
	put(p_rate * p_channels * p_bits / 8, 4);
	put(p_channels * p_bits / 8, 2);
	put(p_bits, 2);
	return wav_test_chunk("fmt ", d);
}

// The text of a report: plain warnings and errors carry it as their error text.
std::string wav_test_text(const CapturedError &p_error) {
	return p_error.message.empty() ? p_error.error : p_error.message;
}

using AudioStreamWAVTest = AudioSceneTest;

TEST_F(AudioStreamWAVTest, NewStreamState) {
	Ref<AudioStreamWAV> stream;
	stream.instantiate();
	EXPECT_EQ(stream->get_mix_rate(), 44100);
	EXPECT_EQ(stream->get_format(), AudioStreamWAV::FORMAT_8_BITS);
	EXPECT_FALSE(stream->is_stereo());
	EXPECT_EQ(stream->get_loop_mode(), AudioStreamWAV::LOOP_DISABLED);
	EXPECT_EQ(stream->get_length(), 0.0);
	{
		ErrorCapture capture;
		stream->set_mix_rate(0);
		EXPECT_EQ(capture.last_error(), "Condition \"p_hz == 0\" is true.");
	}
	// The refused rate leaves the old one in place.
	EXPECT_EQ(stream->get_mix_rate(), 44100);
	// The setter stores a loop point as given, even a negative one; the playback has to bring it
	// into range.
	stream->set_loop_begin(-1);
	EXPECT_EQ(stream->get_loop_begin(), -1);
	Vector<uint8_t> eight;
	eight.resize(8);
	stream->set_data(eight);
	stream->set_format(AudioStreamWAV::FORMAT_16_BITS);
	stream->set_stereo(true);
	// 8 bytes at 2 bytes per sample and 2 channels are 2 frames.
	EXPECT_DOUBLE_EQ(stream->get_length(), 2.0 / 44100.0);
	Vector<uint8_t> hundred;
	hundred.resize(100);
	stream->set_data(hundred);
	stream->set_format(AudioStreamWAV::FORMAT_IMA_ADPCM);
	stream->set_stereo(false);
	stream->set_mix_rate(22050);
	// An IMA-ADPCM sample takes 4 bits, so 100 mono bytes count as 200 frames.
	EXPECT_DOUBLE_EQ(stream->get_length(), 200.0 / 22050.0);
	// A value outside the enum is stored, and generate_sample must map it to a mode it knows.
	stream->set_loop_mode(AudioStreamWAV::LoopMode(7));
	EXPECT_EQ(stream->generate_sample()->loop_mode, AudioSample::LOOP_DISABLED);
}

TEST_F(AudioStreamWAVTest, EveryAcceptedEncodingLoadsAsTheReferenceBytes) {
	struct Case {
		const char *name;
		AudioStreamWAV::Format format;
		bool stereo;
		int rate;
	};
	const Case cases[] = {
		{ "pcm8_mono", AudioStreamWAV::FORMAT_8_BITS, false, 8000 },
		{ "pcm16_stereo", AudioStreamWAV::FORMAT_16_BITS, true, 44100 },
		{ "pcm24_mono", AudioStreamWAV::FORMAT_16_BITS, false, 48000 },
		{ "pcm32_mono", AudioStreamWAV::FORMAT_16_BITS, false, 44100 },
		{ "float32_stereo", AudioStreamWAV::FORMAT_16_BITS, true, 22050 },
		{ "float64_stereo", AudioStreamWAV::FORMAT_16_BITS, true, 22050 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_buffer(wav_test_read(std::string(c.name) + ".wav"));
		ASSERT_TRUE(stream.is_valid());
		EXPECT_EQ(stream->get_format(), c.format);
		EXPECT_EQ(stream->is_stereo(), c.stereo);
		EXPECT_EQ(stream->get_mix_rate(), c.rate);
		// The `.expected` files hold bare sample data. Everything wider than 8 bits, float
		// included, ends up as 16-bit, so the comparison covers the conversion as well as the
		// chunk reading.
		EXPECT_TRUE(stream->get_data() == wav_test_read(std::string(c.name) + ".expected"));
	}
}

TEST_F(AudioStreamWAVTest, SmplLoopAndInfoTags) {
	const Vector<uint8_t> bytes = wav_test_read("stereo16_loop_info.wav");
	Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_buffer(bytes);
	ASSERT_TRUE(stream.is_valid());
	EXPECT_EQ(stream->get_loop_mode(), AudioStreamWAV::LOOP_PINGPONG);
	EXPECT_EQ(stream->get_loop_begin(), 10);
	EXPECT_EQ(stream->get_loop_end(), 20);
	const Dictionary tags = stream->get_tags();
	// Known INFO ids appear under readable names such as "title", while an unknown one keeps its
	// four letters as the key.
	EXPECT_EQ(tags.size(), 3);
	EXPECT_EQ(String(tags.get("title", "")), String("Song"));
	EXPECT_EQ(String(tags.get("tracknumber", "")), String("3"));
	EXPECT_EQ(String(tags.get("IXYZ", "")), String("other"));
	Dictionary no_loop;
	// Mode 1 switches looping off although the file has a loop; without the option, the file's own
	// loop is used.
	no_loop["edit/loop_mode"] = 1;
	Ref<AudioStreamWAV> plain = AudioStreamWAV::load_from_buffer(bytes, no_loop);
	EXPECT_EQ(plain->get_loop_mode(), AudioStreamWAV::LOOP_DISABLED);
}

TEST_F(AudioStreamWAVTest, RefusalsAndTheirMessages) {
	struct Case {
		Vector<uint8_t> bytes;
		const char *message;
	};
	// Apart from the empty buffer, these files end after the format chunk, so the header alone
	// must cause the refusal. Tag 3 is IEEE float: with 12 bits it gets the general message about
	// bit depth, with 48 bits the one for float samples.
	const Case cases[] = {
		{ Vector<uint8_t>(), "Not a WAV file. File should start with 'RIFF', but found '', in file of size 0 bytes" },
		{ wav_test_riff(wav_test_fmt(65534, 1, 44100, 16)), "Format not supported for WAVE file (not PCM). Save WAVE files as uncompressed PCM or IEEE float instead." },
		{ wav_test_riff(wav_test_fmt(1, 3, 44100, 16)), "Format not supported for WAVE file (not stereo or mono)." },
		{ wav_test_riff(wav_test_fmt(1, 1, 44100, 12)), "Invalid amount of bits in the sample (should be one of 8, 16, 24 or 32)." },
		{ wav_test_riff(wav_test_fmt(1, 1, 44100, 40)), "Invalid amount of bits in the sample (should be one of 8, 16, 24 or 32)." },
		{ wav_test_riff(wav_test_fmt(3, 1, 44100, 12)), "Invalid amount of bits in the sample (should be one of 8, 16, 24 or 32)." },
		{ wav_test_riff(wav_test_fmt(3, 1, 44100, 48)), "Invalid amount of bits in the IEEE float sample (should be 32 or 64)." },
	};
	for (const Case &c : cases) {
		// A fresh capture per case keeps the reports of one file from satisfying the check of the
		// next.
		ErrorCapture capture;
		EXPECT_TRUE(AudioStreamWAV::load_from_buffer(c.bytes).is_null()) << c.message;
		ASSERT_FALSE(capture.errors.empty()) << c.message;
		// The last report is compared, so others may come before it.
		EXPECT_EQ(capture.errors.back().message, c.message);
	}
	ErrorCapture capture;
	EXPECT_TRUE(AudioStreamWAV::load_from_file("/nonexistent/file.wav").is_null());
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().message, "Cannot open file '/nonexistent/file.wav'.");
}

TEST_F(AudioStreamWAVTest, WarningsAndShortData) {
	// A data chunk declaring more than is present reads what is there; 16-bit stereo with 6
	// bytes gives 1 frame.
	const std::string six("\x01\x00\x02\x00\x03\x00", 6);
	{
		ErrorCapture capture;
		Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_buffer(wav_test_riff(wav_test_fmt(1, 2, 44100, 16) + wav_test_chunk("data", six, 10000)));
		ASSERT_TRUE(stream.is_valid());
		// One stereo frame is 4 bytes; the 2 left over are half a frame and are dropped.
		EXPECT_EQ(stream->get_data().size(), 4);
		bool warned = false;
		for (const CapturedError &e : capture.errors) {
			warned |= wav_test_text(e) == "Data chunk size is smaller than expected. Proceeding with actual data size.";
		}
		EXPECT_TRUE(warned);
	}
	{
		ErrorCapture capture;
		Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_buffer(wav_test_riff(wav_test_fmt(1, 1, 44100, 16) + wav_test_chunk("data", six), 100));
		ASSERT_TRUE(stream.is_valid());
		ASSERT_FALSE(capture.errors.empty());
		// The file has 12 bytes of RIFF header, 24 of format chunk and 14 of data chunk, 50 in
		// all. The declared 100 plus the 8 bytes that the RIFF size leaves out gives 108.
		EXPECT_EQ(wav_test_text(capture.errors[0]), "File size 50 is smaller than the expected size 108.");
	}
	{
		// "data" before "fmt ": an error, then an empty stream at the default rate.
		ErrorCapture capture;
		Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_buffer(wav_test_riff(wav_test_chunk("data", six) + wav_test_fmt(1, 1, 44100, 16)));
		ASSERT_TRUE(stream.is_valid());
		EXPECT_EQ(stream->get_data().size(), 0);
		EXPECT_EQ(stream->get_mix_rate(), 44100);
		ASSERT_GE(capture.errors.size(), 2u);
		EXPECT_EQ(wav_test_text(capture.errors[0]), "'data' chunk before 'format' chunk found.");
		// No format had been read, so the rate was still 0 when it was handed to set_mix_rate.
		// That call refuses it, which is why the stream keeps 44100.
		EXPECT_EQ(capture.errors[1].error, "Condition \"p_hz == 0\" is true.");
	}
}

TEST_F(AudioStreamWAVTest, HostileChunkSizesEndTheReadWithBoundedMemory) {
	// A chunk size that wraps a 32-bit offset backwards, an INFO list shorter than its header,
	// and an INFO text declaring 4 GB: the read ends and allocates no more than the bytes given.
	const std::string wrap = wav_test_chunk("junk", std::string(), 0xfffffff0u);
	ErrorCapture capture;
	// Added in 32 bits, 0xfffffff0 is a step of 16 bytes backwards, which would lead the reader to
	// the same chunks over and over. The read has to end there instead, so the data chunk behind
	// it is not reached and the stream stays empty.
	Ref<AudioStreamWAV> a = AudioStreamWAV::load_from_buffer(wav_test_riff(wav_test_fmt(1, 1, 44100, 16) + wrap + wav_test_chunk("data", std::string(4, '\x10'))));
	ASSERT_TRUE(a.is_valid());
	EXPECT_EQ(a->get_data().size(), 0);
	// The list is just its "INFO" mark with no entry after it, so the bytes left for entries come
	// to zero and must not go below that.
	Ref<AudioStreamWAV> b = AudioStreamWAV::load_from_buffer(wav_test_riff(wav_test_chunk("LIST", "INFO", 4)));
	EXPECT_TRUE(b.is_valid());
	std::string huge_text = "INFO";
	huge_text += wav_test_chunk("INAM", "abc", 0xffffff00u);
	Ref<AudioStreamWAV> c = AudioStreamWAV::load_from_buffer(wav_test_riff(wav_test_chunk("LIST", huge_text)));
	ASSERT_TRUE(c.is_valid());
	// The text that is present is kept, cut at the end of the data and not at the declared size.
	EXPECT_EQ(String(c->get_tags().get("title", "")), String("abc"));
}

TEST_F(AudioStreamWAVTest, ImportChainCases) {
	// 48000 Hz, 48000 frames limited to 22050 Hz: 22050 frames, a loop of 1000..2000 scaled.
	std::string samples(48000 * 2, '\0');
	// 40 bytes cover the 36-byte smpl header and the cue id of the first loop, so the five numbers
	// below land on its type (0, forward), start, end, fraction and play count. The loop count in
	// the header stays zero, and the loop is expected all the same.
	std::string smpl(40, '\0');
	const uint32_t loop[5] = { 0, 1000, 2000, 0, 0 };
	smpl.append(reinterpret_cast<const char *>(loop), sizeof(loop));
	Dictionary limit;
	limit["force/max_rate"] = true;
	limit["force/max_rate_hz"] = 22050;
	Ref<AudioStreamWAV> limited = AudioStreamWAV::load_from_buffer(wav_test_riff(wav_test_fmt(1, 1, 48000, 16) + wav_test_chunk("data", samples) + wav_test_chunk("smpl", smpl)), limit);
	ASSERT_TRUE(limited.is_valid());
	EXPECT_EQ(limited->get_mix_rate(), 22050);
	EXPECT_EQ(limited->get_data().size(), 22050 * 2);
	EXPECT_EQ(limited->get_loop_mode(), AudioStreamWAV::LOOP_FORWARD);
	// Loop points scale with the rate and are cut to whole frames: 1000 * 22050 / 48000 = 459.375
	// gives 459, and 2000 gives 918.75, so 918.
	EXPECT_EQ(limited->get_loop_begin(), 459);
	EXPECT_EQ(limited->get_loop_end(), 918);

	// Explicit loop points: negatives count back from the end and clamp, positives stay.
	Dictionary points;
	points["edit/loop_mode"] = 2;
	points["edit/loop_begin"] = -1;
	points["edit/loop_end"] = -2000;
	const Vector<uint8_t> thousand = wav_test_riff(wav_test_fmt(1, 1, 44100, 16) + wav_test_chunk("data", std::string(2000, '\0')));
	Ref<AudioStreamWAV> looped = AudioStreamWAV::load_from_buffer(thousand, points);
	EXPECT_EQ(looped->get_loop_mode(), AudioStreamWAV::LOOP_FORWARD);
	// With 1000 frames, -1 becomes 999, while -2000 would be -1000 and is clamped to 0.
	EXPECT_EQ(looped->get_loop_begin(), 999);
	EXPECT_EQ(looped->get_loop_end(), 0);
	points["edit/loop_end"] = 5000;
	// A positive point past the end is kept as it is, so the playback must cope with an end beyond
	// the data.
	EXPECT_EQ(AudioStreamWAV::load_from_buffer(thousand, points)->get_loop_end(), 5000);

	// Normalise, downmix, 8-bit, IMA-ADPCM sizes, unknown compression as PCM.
	std::string half;
	for (int i = 0; i < 4; i++) {
		// Equal and opposite channels at half of full scale: normalising has room to double them,
		// and a downmix cancels them.
		const int16_t l = 16384, r = -16384;
		half.append(reinterpret_cast<const char *>(&l), 2);
		half.append(reinterpret_cast<const char *>(&r), 2);
	}
	const Vector<uint8_t> stereo = wav_test_riff(wav_test_fmt(1, 2, 44100, 16) + wav_test_chunk("data", half));
	Dictionary opts;
	opts["edit/normalize"] = true;
	opts["force/8_bit"] = true;
	const Vector<uint8_t> eight = AudioStreamWAV::load_from_buffer(stereo, opts)->get_data();
	ASSERT_EQ(eight.size(), 8);
	// The peak of 0.5 is raised to 1.0. In 8 bits the left channel stops at 127, the highest
	// value, while the right one reaches -128.
	EXPECT_EQ(int8_t(eight[0]), 127);
	EXPECT_EQ(int8_t(eight[1]), -128);
	// Cleared between cases, or the options of one would also act on the next.
	opts.clear();
	opts["force/mono"] = true;
	Ref<AudioStreamWAV> mono = AudioStreamWAV::load_from_buffer(stereo, opts);
	EXPECT_FALSE(mono->is_stereo());
	// Each frame averages 16384 and -16384 to 0; four mono frames of 16 bits are 8 bytes.
	EXPECT_TRUE(mono->get_data() == Vector<uint8_t>({ 0, 0, 0, 0, 0, 0, 0, 0 }));
	opts.clear();
	opts["compress/mode"] = 1;
	Ref<AudioStreamWAV> ima = AudioStreamWAV::load_from_buffer(stereo, opts);
	EXPECT_EQ(ima->get_format(), AudioStreamWAV::FORMAT_IMA_ADPCM);
	// Four frames of two 4-bit codes are 4 bytes; the other 8 are 4 extra bytes for each channel.
	EXPECT_EQ(ima->get_data().size(), 12);
	// QOA of 5121 stereo frames: a full frame and a frame of one sample per channel.
	std::string long_stereo(5121 * 4, '\x11');
	opts["compress/mode"] = 2;
	Ref<AudioStreamWAV> qoa = AudioStreamWAV::load_from_buffer(wav_test_riff(wav_test_fmt(1, 2, 44100, 16) + wav_test_chunk("data", long_stereo)), opts);
	ASSERT_TRUE(qoa.is_valid());
	EXPECT_EQ(qoa->get_format(), AudioStreamWAV::FORMAT_QOA);
	// The file header takes 8 bytes, and each of the two frames 40: 8 for its own header and 16 of
	// predictor state per channel. A slice packs 20 samples of one channel into 8 bytes, so 5120
	// samples need 256 slices per channel and the last sample needs one more, giving 257 * 16
	// bytes for two channels.
	EXPECT_EQ(qoa->get_data().size(), 8 + 2 * 40 + 257 * 16);
	EXPECT_DOUBLE_EQ(qoa->get_length(), 5121.0 / 44100.0);
	EXPECT_TRUE(qoa->instantiate_playback().is_valid());
	opts["compress/mode"] = 7;
	EXPECT_EQ(AudioStreamWAV::load_from_buffer(stereo, opts)->get_format(), AudioStreamWAV::FORMAT_16_BITS);
}

TEST_F(AudioStreamWAVTest, TrimKeepsTheLoudPartWithAFade) {
	std::string data;
	for (int i = 0; i < 10200; i++) {
		// Frames 100 to 10099 are loud, 10000 in all, with 100 silent ones on either side.
		const int16_t v = (i >= 100 && i < 10100) ? 16384 : 0;
		data.append(reinterpret_cast<const char *>(&v), 2);
	}
	Dictionary opts;
	opts["edit/trim"] = true;
	Ref<AudioStreamWAV> trimmed = AudioStreamWAV::load_from_buffer(wav_test_riff(wav_test_fmt(1, 1, 44100, 16) + wav_test_chunk("data", data)), opts);
	const Vector<uint8_t> out = trimmed->get_data();
	// The trimmed part is one frame shorter than the loud one.
	ASSERT_EQ(out.size(), 9999 * 2);
	// Joins two little-endian bytes as unsigned first, so that the last cast brings back the sign.
	auto sample = [&](int i) { return int16_t(uint16_t(out[i * 2] | (out[i * 2 + 1] << 8))); };
	EXPECT_EQ(sample(0), 16384);
	EXPECT_EQ(sample(9999 - 500), 16384);
	EXPECT_EQ(sample(9998), 0);
	// 249 frames follow this one, so the fade leaves 249 / 500 of the level: 0.5 * 0.498 * 32768
	// is about 8159. The same rule gives 0 for the last frame, which nothing follows.
	EXPECT_EQ(sample(9999 - 250), int16_t(float(0.5f * (249.0f / 500.0f)) * 32768.0f));
}

TEST_F(AudioStreamWAVTest, ImaAdpcmMatchesPythonAudioop) {
	Dictionary opts;
	opts["compress/mode"] = 1;
	Ref<AudioStreamWAV> mono = AudioStreamWAV::load_from_buffer(wav_test_read("pcm16_mono_odd.wav"), opts);
	ASSERT_TRUE(mono.is_valid());
	// The stored bytes are compared whole, so a difference in any code, in the order of the codes
	// or in the bytes added to them fails the test.
	EXPECT_TRUE(mono->get_data() == wav_test_read("pcm16_mono_odd.ima"));
	Ref<AudioStreamWAV> stereo = AudioStreamWAV::load_from_buffer(wav_test_read("pcm16_stereo.wav"), opts);
	ASSERT_TRUE(stereo.is_valid());
	EXPECT_TRUE(stereo->get_data() == wav_test_read("pcm16_stereo.ima"));
}

// Frame positions the playback produces, read from a 16-bit mono ramp whose sample n is n.
class AudioStreamWAVPlaybackTest : public AudioSceneTest {
protected:
	// Makes the sample value name its frame, so the output shows which frames were read. This
	// holds up to frame 32767; beyond that the 16-bit value turns negative, so longer ramps suit
	// only tests that look at positions.
	Ref<AudioStreamWAV> ramp(int p_frames) {
		Vector<uint8_t> data;
		for (int i = 0; i < p_frames; i++) {
			data.push_back(uint8_t(i & 0xff));
			data.push_back(uint8_t(i >> 8));
		}
		Ref<AudioStreamWAV> stream;
		stream.instantiate();
		stream->set_format(AudioStreamWAV::FORMAT_16_BITS);
		stream->set_data(data);
		return stream;
	}
	// The source frames of p_count mixes of p_block frames, as frame numbers.
	std::vector<int> frames_of(const Ref<AudioStreamPlayback> &p_playback, int p_block, int p_count, std::vector<int> *r_counts = nullptr) {
		std::vector<int> out;
		std::vector<AudioFrame> buffer(p_block);
		// _mix_internal belongs to the WAV playback and not to the base class. Calling it directly
		// gives the source frames before any resampling, which would blend neighbouring frame
		// numbers.
		AudioStreamPlaybackWAV *wav = dynamic_cast<AudioStreamPlaybackWAV *>(p_playback.ptr());
		for (int i = 0; i < p_count; i++) {
			const int n = wav->_mix_internal(buffer.data(), p_block);
			if (r_counts) {
				r_counts->push_back(n);
			}
			// Only the n frames reported as mixed are taken; the rest of the buffer is not part of
			// the stream.
			for (int k = 0; k < n; k++) {
				// Undoes the scaling to float, and rounding removes the small error left by it.
				out.push_back(int(std::lround(buffer[k].left * 32767.0)));
			}
		}
		return out;
	}
};

TEST_F(AudioStreamWAVPlaybackTest, PlainStreamEndsAfterItsLastFrame) {
	Ref<AudioStreamWAV> stream = ramp(1000);
	Ref<AudioStreamPlayback> playback = stream->instantiate_playback();
	playback->start(0.0);
	// start primed the resampler with the first 128 frames: 1000 - 128 remain.
	std::vector<int> counts;
	const std::vector<int> frames = frames_of(playback, 128, 8, &counts);
	// 872 frames remain: six blocks of 128 make 768 and a short block gives the last 104. The next
	// call returns 0.
	EXPECT_EQ(counts, std::vector<int>({ 128, 128, 128, 128, 128, 128, 104, 0 }));
	EXPECT_EQ(frames.front(), 128);
	EXPECT_EQ(frames.back(), 999);
	EXPECT_FALSE(playback->is_playing());
}

TEST_F(AudioStreamWAVPlaybackTest, LoopModes) {
	struct Case {
		AudioStreamWAV::LoopMode mode;
		int begin, end;
		std::vector<int> head; // the first frames after the 0..end pass, in order
	};
	const Case cases[] = {
		{ AudioStreamWAV::LOOP_FORWARD, 100, 200, { 101, 102 } },
		{ AudioStreamWAV::LOOP_PINGPONG, 100, 200, { 199, 198 } },
	};
	for (const Case &c : cases) {
		Ref<AudioStreamWAV> stream = ramp(1000);
		stream->set_loop_mode(c.mode);
		stream->set_loop_begin(c.begin);
		stream->set_loop_end(c.end);
		Ref<AudioStreamPlayback> playback = stream->instantiate_playback();
		playback->start(0.0);
		// After the priming block (0..127), 73 frames reach 200; then the loop.
		const std::vector<int> frames = frames_of(playback, 400, 1);
		// The first frame here is 128, so index 72 is frame 200: the loop end itself is played.
		EXPECT_EQ(frames[72], 200);
		EXPECT_EQ(frames[73], c.head[0]);
		EXPECT_EQ(frames[74], c.head[1]);
		// Ping-pong turns at both ends without repeating them: 199 down to 100 takes 100 frames,
		// then 101 follows. Forward jumps from 200 to 101, as the step past the end is carried
		// over to the begin, so later passes are 101 to 200, also 100 frames.
		if (c.mode == AudioStreamWAV::LOOP_PINGPONG) {
			EXPECT_EQ(frames[73 + 99], 100);
			EXPECT_EQ(frames[73 + 100], 101);
		} else {
			EXPECT_EQ(frames[73 + 99], 200);
			EXPECT_EQ(frames[73 + 100], 101);
		}
	}
	// Backward: frame 0, then 199 down to 0, again and again.
	Ref<AudioStreamWAV> stream = ramp(1000);
	stream->set_loop_mode(AudioStreamWAV::LOOP_BACKWARD);
	// The begin stays at its default of 0, so the loop covers the front of the ramp.
	stream->set_loop_end(200);
	Ref<AudioStreamPlayback> playback = stream->instantiate_playback();
	playback->start(0.0);
	const std::vector<int> frames = frames_of(playback, 400, 1);
	// The priming block took frame 0 and 199..73.
	EXPECT_EQ(frames[0], 72);
	EXPECT_EQ(frames[72], 0);
	EXPECT_EQ(frames[73], 199);
}

TEST_F(AudioStreamWAVPlaybackTest, LoopPointsOutsideTheDataAndShrunkDataStayInside) {
	Ref<AudioStreamWAV> stream = ramp(50);
	stream->set_loop_mode(AudioStreamWAV::LOOP_FORWARD);
	stream->set_loop_begin(-100);
	stream->set_loop_end(1 << 30);
	Ref<AudioStreamPlayback> playback = stream->instantiate_playback();
	playback->start(0.0);
	// 600 frames from a source of 50 cross the loop many times, so a point that was not brought
	// into range would show as a foreign value.
	const std::vector<int> frames = frames_of(playback, 300, 2);
	for (const int f : frames) {
		EXPECT_TRUE(f >= 0 && f < 50) << f;
	}
	// Data replaced by one byte under the playback: silence and 0 frames, nothing read beyond.
	stream->set_data(Vector<uint8_t>({ 1 }));
	std::vector<int> counts;
	frames_of(playback, 128, 2, &counts);
	// One byte is less than a 16-bit frame. Just the second count is checked, which leaves the
	// first mix after the change free to differ.
	EXPECT_EQ(counts.back(), 0);
	stream->set_data(Vector<uint8_t>());
	counts.clear();
	frames_of(playback, 128, 1, &counts);
	EXPECT_EQ(counts, std::vector<int>({ 0 }));
}

TEST_F(AudioStreamWAVPlaybackTest, SeekRules) {
	Ref<AudioStreamWAV> stream = ramp(44100);
	Ref<AudioStreamPlayback> playback = stream->instantiate_playback();
	playback->seek(-1.0);
	EXPECT_EQ(playback->get_playback_position(), 0.0);
	playback->seek(5.0);
	// A seek past the end lands 0.1 % before it, cut to a whole frame: 44100 * 0.999 = 44055.9
	// gives frame 44055.
	EXPECT_EQ(playback->get_playback_position(), double(int64_t(44100.0 * (1.0 - 0.001))) / 44100.0);
	stream->set_format(AudioStreamWAV::FORMAT_IMA_ADPCM);
	playback->start(0.5);
	// IMA-ADPCM cannot be entered in the middle, since each code builds on the ones before it. The
	// start at 0.5 s therefore begins at the front, and the position is at most the 128 frames of
	// priming, far below frame 22050.
	EXPECT_LE(playback->get_playback_position(), 128.0 / 44100.0);
}

TEST_F(AudioStreamWAVPlaybackTest, ImaAdpcmLoopRestoresTheSavedDecoderState) {
	// Encode a ramp, loop 40..90 forward: every pass through the loop repeats the same values.
	Dictionary opts;
	opts["compress/mode"] = 1;
	Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_buffer(wav_test_read("pcm16_mono_odd.wav"), opts);
	stream->set_loop_mode(AudioStreamWAV::LOOP_FORWARD);
	stream->set_loop_begin(40);
	stream->set_loop_end(90);
	Ref<AudioStreamPlayback> playback = stream->instantiate_playback();
	playback->start(0.0);
	// Priming took 0..127: past loop_end already; each further pass is 51 frames from 40 to 90.
	const std::vector<int> frames = frames_of(playback, 51 * 3, 1);
	// Compares frames one loop length apart, so it does not matter where in the loop the priming
	// stopped. Predictor and step index must be put back at every jump; if they ran on, the same
	// codes would decode to other values in the next pass.
	for (int i = 0; i < 51; i++) {
		EXPECT_EQ(frames[i + 51], frames[i + 102]) << i;
	}
	// IMA-ADPCM codes only decode forwards: a backward loop plays as the forward loop does.
	stream->set_loop_mode(AudioStreamWAV::LOOP_BACKWARD);
	Ref<AudioStreamPlayback> backward = stream->instantiate_playback();
	backward->start(0.0);
	EXPECT_EQ(frames_of(backward, 51 * 3, 1), frames);
}

TEST_F(AudioStreamWAVPlaybackTest, QoaStreamDecodesAsTheNpmQoaPackage) {
	Ref<AudioStreamWAV> stream;
	stream.instantiate();
	stream->set_format(AudioStreamWAV::FORMAT_QOA);
	stream->set_stereo(true);
	stream->set_mix_rate(22050);
	stream->set_data(wav_test_read("qoa_stereo.qoa"));
	EXPECT_DOUBLE_EQ(stream->get_length(), 6000.0 / 22050.0);
	const Vector<uint8_t> pcm = wav_test_read("qoa_stereo.pcm");
	// 6000 frames of two 16-bit channels.
	ASSERT_EQ(pcm.size(), 6000 * 4);
	// Reads one sample of the reference, which is interleaved, little-endian 16-bit PCM.
	auto expected = [&](int p_frame, int p_channel) {
		const int at = (p_frame * 2 + p_channel) * 2;
		return int16_t(uint16_t(pcm[at] | (pcm[at + 1] << 8)));
	};
	Ref<AudioStreamPlayback> playback = stream->instantiate_playback();
	ASSERT_TRUE(playback.is_valid());
	playback->start(0.0);
	AudioStreamPlaybackWAV *wav = dynamic_cast<AudioStreamPlaybackWAV *>(playback.ptr());
	std::vector<AudioFrame> buffer(6000);
	// The priming block took frames 0..127.
	ASSERT_EQ(wav->_mix_internal(buffer.data(), 6000 - 128), 6000 - 128);
	int mismatches = 0;
	for (int f = 128; f < 6000; f++) {
		const AudioFrame got = buffer[f - 128];
		// Counts every wrong frame but reports the first five, so that a broken decoder does not
		// flood the log.
		if ((std::lround(got.left * 32767.0) != expected(f, 0) || std::lround(got.right * 32767.0) != expected(f, 1)) && mismatches++ < 5) {
			ADD_FAILURE() << "frame " << f;
		}
	}
	EXPECT_FALSE(wav->_mix_internal(buffer.data(), 10) > 0);

	// Seeking into the second frame decodes that frame directly.
	playback->start(5200.0 / 22050.0);
	ASSERT_EQ(wav->_mix_internal(buffer.data(), 10), 10);
	// Frame 5200 lies in the second QOA frame, as the first holds 5120. Priming takes 128 frames
	// after a start, so the first one seen here is 5328.
	EXPECT_EQ(std::lround(buffer[0].left * 32767.0), expected(5200 + 128, 0));
}

TEST_F(AudioStreamWAVPlaybackTest, BadQoaDataIsRefusedOrSilent) {
	const Vector<uint8_t> good = wav_test_read("qoa_stereo.qoa");
	struct Case {
		const char *what;
		// Index of the byte to overwrite, or -1 to change none; likewise a `size` of -1 keeps the
		// full length.
		int at;
		uint8_t value;
		int64_t size;
	};
	// Bytes 0 to 3 are the magic, 4 to 7 the sample count, and byte 8 is the channel count of the
	// first frame. 15 bytes is one short of the file header plus a frame header, 8 bytes each.
	const Case cases[] = {
		{ "bad magic", 0, 'x', -1 },
		{ "too short", -1, 0, 15 },
		{ "no samples", 7, 0, -1 },
		{ "no channels", 8, 0, -1 },
	};
	for (const Case &c : cases) {
		Vector<uint8_t> bytes = good;
		if (c.at >= 0) {
			bytes.ptrw()[c.at] = c.value;
		}
		// The sample count is 32 bits wide, so clearing its last byte alone would not make it
		// zero.
		if (c.what == std::string("no samples")) {
			memset(bytes.ptrw() + 4, 0, 4);
		}
		if (c.size >= 0) {
			bytes.resize(c.size);
		}
		Ref<AudioStreamWAV> stream;
		stream.instantiate();
		stream->set_format(AudioStreamWAV::FORMAT_QOA);
		stream->set_stereo(true);
		stream->set_data(bytes);
		ErrorCapture capture;
		EXPECT_TRUE(stream->instantiate_playback().is_null()) << c.what;
		EXPECT_EQ(capture.last_error(), "Condition \"ffp != 8\" is true. Returning: Ref<AudioStreamPlaybackWAV>()") << c.what;
	}
	// A stream whose frames are cut short or whose channel count disagrees with `stereo`:
	// silence, nothing read beyond the data.
	Ref<AudioStreamWAV> cut;
	cut.instantiate();
	cut->set_format(AudioStreamWAV::FORMAT_QOA);
	cut->set_stereo(true);
	// A full stereo frame needs 40 + 256 * 16 = 4136 bytes, so 3000 cut into the very first one.
	// The header is still whole, and a playback can be made.
	cut->set_data(good.slice(0, 3000));
	Ref<AudioStreamPlayback> playback = cut->instantiate_playback();
	playback->start(0.0);
	std::vector<AudioFrame> buffer(512);
	dynamic_cast<AudioStreamPlaybackWAV *>(playback.ptr())->_mix_internal(buffer.data(), 512);
	EXPECT_EQ(buffer[10].left, 0.0f);
	// The data still says two channels. Creating the playback does not object; the mismatch shows
	// when mixing, which gives 0 frames.
	cut->set_stereo(false);
	Ref<AudioStreamPlayback> mono = cut->instantiate_playback();
	mono->start(0.0);
	EXPECT_EQ(dynamic_cast<AudioStreamPlaybackWAV *>(mono.ptr())->_mix_internal(buffer.data(), 512), 0);
}

TEST_F(AudioStreamWAVTest, SaveToWavMatchesPythonWave) {
	const std::string dir = std::filesystem::temp_directory_path().string() + "/zunar_wav_save_test";
	std::filesystem::create_directories(dir);
	struct Case {
		AudioStreamWAV::Format format;
		bool stereo;
		int rate;
		const char *reference;
	};
	const Vector<uint8_t> sixteen = wav_test_read("pcm16_stereo.expected");
	const Case cases[] = {
		{ AudioStreamWAV::FORMAT_16_BITS, true, 44100, "saved_pcm16_stereo.wav" },
		{ AudioStreamWAV::FORMAT_8_BITS, false, 11025, "saved_pcm8_mono.wav" },
	};
	for (const Case &c : cases) {
		Ref<AudioStreamWAV> stream;
		stream.instantiate();
		stream->set_format(c.format);
		stream->set_stereo(c.stereo);
		stream->set_mix_rate(c.rate);
		// 40 bytes are ten stereo frames. The 8-bit bytes include both extremes, since the stream
		// holds signed samples where a WAV file stores unsigned ones: 0 becomes 128 and 0x80
		// becomes 0.
		stream->set_data(c.format == AudioStreamWAV::FORMAT_16_BITS ? sixteen.slice(0, 40) : Vector<uint8_t>({ 0, 0x80, 0x7f, 1, 0xff }));
		// The path has no extension on purpose: the file is looked for below with ".wav" added.
		const std::string path = dir + "/out_" + std::to_string(int(c.format));
		EXPECT_EQ(stream->save_to_wav(String(path.c_str())), OK);
		EXPECT_TRUE(FileAccess::get_file_as_bytes(String((path + ".wav").c_str())) == wav_test_read(c.reference)) << c.reference;
	}
	Ref<AudioStreamWAV> ima;
	ima.instantiate();
	ima->set_format(AudioStreamWAV::FORMAT_IMA_ADPCM);
	{
		ErrorCapture capture;
		EXPECT_EQ(ima->save_to_wav(String((dir + "/ima.wav").c_str())), ERR_UNAVAILABLE);
	}
	// The refusal must come before the file is opened, or an empty one would be left behind.
	EXPECT_FALSE(std::filesystem::exists(dir + "/ima.wav"));
	Ref<AudioStreamWAV> plain;
	plain.instantiate();
	{
		ErrorCapture capture;
		EXPECT_EQ(plain->save_to_wav("/nonexistent/dir/x.wav"), ERR_FILE_CANT_WRITE);
	}
	// A full device: the write fails after the open and is reported.
	if (std::filesystem::exists("/dev/full")) {
		// The link gives the device a name ending in ".wav", so save_to_wav uses the path
		// unchanged. Opening it works, and writing then fails for lack of space.
		std::filesystem::create_symlink("/dev/full", dir + "/full.wav");
		plain->set_data(Vector<uint8_t>({ 1, 2, 3 }));
		ErrorCapture capture;
		EXPECT_EQ(plain->save_to_wav(String((dir + "/full.wav").c_str())), ERR_FILE_CANT_WRITE);
	}
	// Removes the link and not the device behind it. A link left over would make create_symlink
	// throw in the next run.
	std::filesystem::remove_all(dir);
}

} // namespace
