// AudioStreamWAV against libsndfile, an outside WAV reader: files SoX wrote in every accepted
// encoding decode to libsndfile's samples (to the precision of the 8 or 16-bit stream), the
// "smpl" loop and INFO tags read as libsndfile reads them, and save_to_wav writes files that
// libsndfile reads back as the stream's samples.

#include "core/io/file_access.h"
#include "scene/resources/audio_stream_wav.h"
#include "tests/scene/audio/audio_scene_test_support.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Decodes WAV files twice, once with libsndfile and once with AudioStreamWAV, and compares the two
// results as interleaved floats. sndfile_decode gives the reference samples, and
// sndfile_stream_samples turns the stream's raw bytes into the same scale, so the tests can
// compare element by element. The chunk helpers build loop and tag data by hand, which is appended
// to a real file before both readers see it. The save test goes the other way: a loaded stream is
// written out and read back through sndfile_decode. A decode that fails leaves ok false, which
// callers must check before they use the samples.
struct SndfileDecoded {
	// libsndfile requires the format field to be zero before a file is opened for reading, which
	// the empty initialiser ensures.
	SF_INFO info = {};
	std::vector<float> samples; // interleaved, libsndfile's float scale
	bool ok = false;
};

SndfileDecoded sndfile_decode(const std::string &p_path) {
	SndfileDecoded out;
	SNDFILE *file = sf_open(p_path.c_str(), SFM_READ, &out.info);
	if (!file) {
		// ADD_FAILURE does not stop the test; the caller's ASSERT on ok does that.
		ADD_FAILURE() << "libsndfile cannot open " << p_path << ": " << sf_strerror(nullptr);
		return out;
	}
	// Integer sources keep libsndfile's plain scale (full scale = 1.0 at 2^(bits-1)).
	sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
	// A frame holds one sample per channel, so 100 stereo frames need 200 floats. The buffer must
	// have this size before the read, since sf_readf_float counts frames and not floats.
	out.samples.resize(size_t(out.info.frames) * size_t(out.info.channels));
	// A short read counts as a failure, so a truncated file can't pass as a shorter one.
	out.ok = sf_readf_float(file, out.samples.data(), out.info.frames) == out.info.frames;
	sf_close(file);
	return out;
}

Vector<uint8_t> sndfile_test_bytes(const std::string &p_path) {
	return FileAccess::get_file_as_bytes(String(p_path.c_str()));
}

// The stream's samples on libsndfile's scale: 8-bit data is signed, 16-bit little-endian.
std::vector<float> sndfile_stream_samples(const Ref<AudioStreamWAV> &p_stream) {
	const Vector<uint8_t> data = p_stream->get_data();
	std::vector<float> out;
	// Any format other than 8-bit is read as 16-bit pairs, so a stream in another layout must not
	// be passed.
	if (p_stream->get_format() == AudioStreamWAV::FORMAT_8_BITS) {
		for (int64_t i = 0; i < data.size(); i++) {
			out.push_back(float(int8_t(data[i])) / 128.0f);
		}
	} else {
		// The bound i + 1 keeps the pair inside the data; a lone last byte would be dropped.
		for (int64_t i = 0; i + 1 < data.size(); i += 2) {
			// The shift works on int, so the cast through uint16_t and int16_t is what restores
			// the sign: bytes 00 80 give 0x8000, which becomes -32768 and then -1.0, while 00 40
			// gives 0.5.
			out.push_back(float(int16_t(uint16_t(data[i] | (data[i + 1] << 8)))) / 32768.0f);
		}
	}
	return out;
}

using AudioStreamWAVSndfileTest = AudioSceneTest;

TEST_F(AudioStreamWAVSndfileTest, SoxFilesDecodeAsLibsndfileDecodesThem) {
	struct Case {
		const char *name;
		AudioStreamWAV::Format format;
		float tolerance; // one step of the stream's sample size where the source is finer
	};
	const Case cases[] = {
		{ "sox_pcm8_mono", AudioStreamWAV::FORMAT_8_BITS, 0.0f },
		{ "sox_pcm16_stereo", AudioStreamWAV::FORMAT_16_BITS, 0.0f },
		{ "sox_pcm24_stereo", AudioStreamWAV::FORMAT_16_BITS, 1.0f / 32768.0f },
		{ "sox_pcm32_mono", AudioStreamWAV::FORMAT_16_BITS, 1.0f / 32768.0f },
		{ "sox_float32_mono", AudioStreamWAV::FORMAT_16_BITS, 1.0f / 32768.0f },
		{ "sox_float64_stereo", AudioStreamWAV::FORMAT_16_BITS, 1.0f / 32768.0f },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string path = audio_scene_data_path((std::string(c.name) + ".wav").c_str());
		const SndfileDecoded reference = sndfile_decode(path);
		ASSERT_TRUE(reference.ok);
		Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_buffer(sndfile_test_bytes(path));
		ASSERT_TRUE(stream.is_valid());
		EXPECT_EQ(stream->get_format(), c.format);
		EXPECT_EQ(stream->is_stereo(), reference.info.channels == 2);
		EXPECT_EQ(stream->get_mix_rate(), reference.info.samplerate);
		EXPECT_DOUBLE_EQ(stream->get_length(), double(reference.info.frames) / reference.info.samplerate);
		const std::vector<float> ours = sndfile_stream_samples(stream);
		// The loop below indexes both vectors by the size of ours, so a difference in length must
		// end the test here.
		ASSERT_EQ(ours.size(), reference.samples.size());
		float worst = 0.0f;
		for (size_t i = 0; i < ours.size(); i++) {
			worst = std::max(worst, std::fabs(ours[i] - reference.samples[i]));
		}
		// The extra 1e-7 absorbs float rounding only. It is far below a 16-bit step of about
		// 3.05e-5, so the cases with zero tolerance still need the same sample values.
		EXPECT_LE(worst, c.tolerance + 1e-7f);
	}
}

// p_file with p_chunk appended and the RIFF size raised to match.
Vector<uint8_t> sndfile_append_chunk(Vector<uint8_t> p_file, const char *p_id, const std::vector<uint32_t> &p_words, const std::string &p_bytes = std::string()) {
	// The words are copied as they lie in memory, so a little-endian host is needed to match
	// RIFF's byte order.
	std::string body(reinterpret_cast<const char *>(p_words.data()), p_words.size() * 4);
	body += p_bytes;
	// The size is taken before padding, because RIFF leaves the pad byte out of a chunk's stated
	// size.
	const uint32_t size = uint32_t(body.size());
	std::string chunk = std::string(p_id, 4) + std::string(reinterpret_cast<const char *>(&size), 4) + body;
	if (body.size() % 2) {
		chunk += '\0';
	}
	for (const char c : chunk) {
		p_file.push_back(uint8_t(c));
	}
	// The RIFF size leaves out the four-byte id and the size field itself, hence the 8. It is
	// worked out from the whole file, so chunks can be appended one after another.
	const uint32_t riff = uint32_t(p_file.size() - 8);
	memcpy(p_file.ptrw() + 4, &riff, 4);
	return p_file;
}

std::string sndfile_info_text(const char *p_id, const std::string &p_text) {
	// The stored size counts the closing NUL: "Song" has size 5 and gets a pad byte, while "odd"
	// has size 4 and gets none, so the tags below cover both paths.
	const uint32_t size = uint32_t(p_text.size() + 1);
	std::string out = std::string(p_id, 4) + std::string(reinterpret_cast<const char *>(&size), 4) + p_text + '\0';
	if (size % 2) {
		out += '\0';
	}
	return out;
}

TEST_F(AudioStreamWAVSndfileTest, LoopAndTagsReadAsLibsndfileReadsThem) {
	struct Case {
		uint32_t type, start, end;
	};
	// Forward, ping-pong and backward loops of a standard "smpl" chunk: nine header words (the
	// eighth is the loop count), then per loop its id, type, start, end, fraction and play count.
	const Case cases[] = { { 0, 10, 20 }, { 1, 3, 200 }, { 2, 0, 881 } };
	const std::string dir = std::filesystem::temp_directory_path().string() + "/zunar_wav_sndfile_loop";
	std::filesystem::create_directories(dir);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		Vector<uint8_t> bytes = sndfile_test_bytes(audio_scene_data_path("sox_pcm16_stereo.wav"));
		// Fifteen words make a 60-byte body, which needs no padding.
		bytes = sndfile_append_chunk(bytes, "smpl", { 0, 0, 22676, 60, 0, 0, 0, 1, 0, 0, c.type, c.start, c.end, 0, 0 });
		bytes = sndfile_append_chunk(bytes, "LIST", {}, "INFO" + sndfile_info_text("INAM", "Song") + sndfile_info_text("IART", "Band") + sndfile_info_text("ICMT", "odd"));
		const std::string path = dir + "/loop.wav";
		ASSERT_TRUE(FileAccess::open(String(path.c_str()), FileAccess::WRITE)->store_buffer(bytes.ptr(), bytes.size()));

		SF_INFO info = {};
		SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
		ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
		SF_INSTRUMENT instrument = {};
		ASSERT_EQ(sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof(instrument)), SF_TRUE);
		// sf_get_string returns null for a missing tag, which std::string must not be given. The
		// text is copied because it belongs to the open file, so these calls must come before
		// sf_close.
		auto text = [&](int p_kind) {
			const char *value = sf_get_string(file, p_kind);
			return std::string(value ? value : "");
		};
		const std::string title = text(SF_STR_TITLE), artist = text(SF_STR_ARTIST), comment = text(SF_STR_COMMENT);
		sf_close(file);
		ASSERT_EQ(instrument.loop_count, 1);

		Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_buffer(bytes);
		ASSERT_TRUE(stream.is_valid());
		const int mode = instrument.loops[0].mode;
		const AudioStreamWAV::LoopMode expected_mode = mode == SF_LOOP_FORWARD ? AudioStreamWAV::LOOP_FORWARD : (mode == SF_LOOP_ALTERNATING ? AudioStreamWAV::LOOP_PINGPONG : AudioStreamWAV::LOOP_BACKWARD);
		EXPECT_EQ(stream->get_loop_mode(), expected_mode);
		EXPECT_EQ(stream->get_loop_begin(), int64_t(instrument.loops[0].start));
		// The stream keeps the chunk's end frame as written; libsndfile reports one past it.
		EXPECT_EQ(stream->get_loop_end() + 1, int64_t(instrument.loops[0].end));
		// With an end of 20 the stream must hold 20 and libsndfile 21; checking against the case
		// as well pins down which of the two is shifted.
		EXPECT_EQ(stream->get_loop_end(), int64_t(c.end));
		const Dictionary tags = stream->get_tags();
		EXPECT_EQ(std::string(String(tags.get("title", "")).utf8().get_data()), title);
		EXPECT_EQ(std::string(String(tags.get("artist", "")).utf8().get_data()), artist);
		EXPECT_EQ(std::string(String(tags.get("comment", "")).utf8().get_data()), comment);
	}
	std::filesystem::remove_all(dir);
}

TEST_F(AudioStreamWAVSndfileTest, SavedFilesReadBackThroughLibsndfile) {
	const std::string dir = std::filesystem::temp_directory_path().string() + "/zunar_wav_sndfile_test";
	std::filesystem::create_directories(dir);
	struct Case {
		const char *source;
		const char *out;
	};
	const Case cases[] = {
		{ "sox_pcm8_mono", "saved8" },
		{ "sox_pcm16_stereo", "saved16" },
		{ "sox_float64_stereo", "saved_float" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.source);
		Ref<AudioStreamWAV> stream = AudioStreamWAV::load_from_buffer(sndfile_test_bytes(audio_scene_data_path((std::string(c.source) + ".wav").c_str())));
		ASSERT_TRUE(stream.is_valid());
		const std::string path = dir + "/" + c.out;
		ASSERT_EQ(stream->save_to_wav(String(path.c_str())), OK);
		// save_to_wav was given a name without an extension, so this also requires it to add
		// ".wav" itself.
		const SndfileDecoded back = sndfile_decode(path + ".wav");
		ASSERT_TRUE(back.ok);
		EXPECT_EQ(back.info.samplerate, stream->get_mix_rate());
		EXPECT_EQ(back.info.channels, stream->is_stereo() ? 2 : 1);
		// 8-bit WAV samples are unsigned on disk although the stream holds them signed. The mask
		// removes the container type, leaving just the sample encoding.
		EXPECT_EQ(back.info.format & SF_FORMAT_SUBMASK, stream->get_format() == AudioStreamWAV::FORMAT_8_BITS ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
		// Exact equality works because both sides divide small integers by a power of two, which a
		// float holds without rounding.
		EXPECT_EQ(back.samples, sndfile_stream_samples(stream));
	}
	std::filesystem::remove_all(dir);
}

} // namespace
