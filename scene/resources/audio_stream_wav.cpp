// AudioStreamWAV: the RIFF/WAVE reader (chunks read with 64-bit offsets that only move forward and
// sizes bounded by the bytes present), the import chain and its encoders, the writer, and the
// playback's decoders with loop handling that never reads outside the stream's data.

#include "scene/resources/audio_stream_wav.h"

#include "core/io/file_access.h"
#include "core/object/class_db.h"
#include "servers/audio/audio_server.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The 89 entries are why encoder and decoder both clamp the step index to 0..88.
const int16_t ima_step_table[89] = {
	7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80,
	88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544,
	598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749,
	3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635,
	13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767
};

// Indexed by the whole 4-bit code. Bit 3 is the sign, so both halves are alike: small differences
// shrink the step slowly, large ones grow it fast.
const int8_t ima_index_table[16] = { -1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8 };

// Little-endian reads over the caller's bytes. Reads past the end give zeros and leave the
// position at the end, so a truncated file reads as one that ends there.
struct WavByteReader {
	// Borrowed, not owned: the caller's buffer must outlive the reader.
	const uint8_t *bytes = nullptr;
	uint64_t length = 0;
	uint64_t position = 0;

	bool eof_reached() const { return position >= length; }
	uint64_t remaining() const { return position < length ? length - position : 0; }
	// A seek beyond the end stops at the end, so an oversized chunk length simply finishes the
	// chunk loop.
	void seek(uint64_t p_position) { position = std::min(p_position, length); }
	uint64_t read(uint8_t *p_dst, uint64_t p_count) {
		// With 2 bytes left and 4 asked for, 2 are copied, 2 are zeroed and 2 is returned.
		const uint64_t got = std::min(p_count, remaining());
		if (got) {
			memcpy(p_dst, bytes + position, got);
		}
		memset(p_dst + got, 0, p_count - got);
		position += got;
		return got;
	}
	uint32_t get_n(int p_bytes) {
		// At most four bytes can be asked for. Those not asked for stay zero, so a two-byte read
		// gives a plain 16-bit value.
		uint8_t b[4] = {};
		read(b, p_bytes);
		return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
	}
	uint16_t get_16() { return uint16_t(get_n(2)); }
	uint32_t get_32() { return get_n(4); }
	uint64_t get_64() {
		// The low half is read in its own statement because the order in which two reads inside
		// one expression run is not fixed.
		const uint64_t lo = get_32();
		return lo | uint64_t(get_32()) << 32;
	}
	String get_tag() {
		char t[5] = {};
		read(reinterpret_cast<uint8_t *>(t), 4);
		// The tag ends at its first zero byte, so a tag cut off by the end of the data becomes a
		// shorter string.
		return String::parse_utf8(t, int(strnlen(t, 4)));
	}
};

// Some identifiers share a key, such as IPRT and ITRK. If a file has both, the one stored later in
// the tag dictionary wins.
const char *const wav_info_keys[][2] = {
	{ "IARL", "location" }, { "IART", "artist" }, { "ICMS", "organization" }, { "ICMT", "comment" },
	{ "ICNT", "releasecountry" }, { "ICOP", "copyright" }, { "ICRD", "date" }, { "IENC", "encodedby" },
	{ "IENG", "engineer" }, { "IFRM", "tracktotal" }, { "IGNR", "genre" }, { "IKEY", "keywords" },
	{ "ILNG", "language" }, { "IMED", "media" }, { "IMUS", "composer" }, { "INAM", "title" },
	{ "IPRD", "album" }, { "IPRO", "producer" }, { "IPRT", "tracknumber" }, { "ISBJ", "description" },
	{ "ISFT", "encoder" }, { "ISRF", "media" }, { "ITCH", "encodedby" }, { "ITRK", "tracknumber" },
	{ "IWRI", "author" }, { "TLEN", "length" },
};

String wav_tag_key(const String &p_id) {
	for (const auto &entry : wav_info_keys) {
		if (p_id == entry[0]) {
			return entry[1];
		}
	}
	// An identifier without an entry is kept as its own key, so no tag is lost.
	return p_id;
}

// One channel of float samples as IMA-ADPCM codes after four zero bytes; odd counts get a zero
// sample appended.
Vector<uint8_t> wav_encode_ima_adpcm(const Vector<float> &p_samples) {
	const int64_t n = p_samples.size();
	// Two codes share a byte, so the count is made even: 5 samples become 6 and take 3 bytes after
	// the 4 zero ones. decode_ima_code applies no offset for those four and reads them as zero
	// codes.
	const int64_t m = n + (n & 1);
	Vector<uint8_t> out;
	out.resize(m / 2 + 4);
	uint8_t *w = out.ptrw();
	memset(w, 0, out.size());
	int32_t prev = 0;
	int index = 0;
	for (int64_t i = 0; i < m; i++) {
		int32_t x = 0;
		if (i < n) {
			const double v = std::clamp(double(p_samples[i]) * 32767.0, -32768.0, 32767.0);
			// Clamping lets NaN through, and converting NaN to an integer is undefined, so it is
			// caught before the cast.
			x = std::isnan(v) ? 0 : int32_t(v);
		}
		int32_t step = ima_step_table[index];
		int32_t diff = x - prev;
		uint8_t code = 0;
		if (diff < 0) {
			code = 8;
			diff = -diff;
		}
		// The rebuilt difference is summed from the same shifted steps as in decode_ima_code. With
		// step 7 and a difference of 10, bits 4 and 2 are set, giving code 6 and a rebuilt
		// difference of 0 + 7 + 3 = 10.
		int32_t vpdiff = step >> 3;
		for (int mask = 4; mask; mask >>= 1) {
			if (diff >= step) {
				code |= mask;
				diff -= step;
				vpdiff += step;
			}
			step >>= 1;
		}
		// The next difference is taken from the value the decoder will hold, not from the true
		// sample, so rounding errors do not pile up.
		prev = std::clamp(code & 8 ? prev - vpdiff : prev + vpdiff, -32768, 32767);
		index = std::clamp(index + ima_index_table[code], 0, 88);
		// Even samples go in the low half of a byte and odd ones in the high half, the order the
		// decoder reads. The even one assigns the byte, so it must come first.
		if (i & 1) {
			w[4 + i / 2] |= uint8_t(code << 4);
		} else {
			w[4 + i / 2] = code;
		}
	}
	return out;
}

// The import chain between the reader and the stream: rate limit, normalisation, trim, loop,
// downmix, bit depth and encoding, each step working on the previous one's samples.
struct WavImport {
	// Interleaved, and frames * channels long. A step that changes the length must update frames
	// or channels with it.
	Vector<float> samples;
	int channels = 0;
	int64_t frames = 0;
	uint32_t rate = 0;
	int bits = 0;
	AudioStreamWAV::LoopMode loop_mode = AudioStreamWAV::LOOP_DISABLED;
	// Loop points count frames, not samples or bytes, so a downmix leaves them valid.
	int64_t loop_begin = 0;
	int64_t loop_end = 0;
	Vector<uint8_t> encoded;
	AudioStreamWAV::Format format = AudioStreamWAV::FORMAT_16_BITS;

	// The steps that return bool give false when a buffer cannot be resized; process then gives up
	// and the load returns null.
	bool limit_rate(uint32_t p_max_rate);
	void normalize();
	bool trim();
	bool downmix();
	bool encode(int p_compression, bool p_eight_bits);
	bool encode_qoa();
	bool process(const Dictionary &p_options);
};

bool WavImport::encode_qoa() {
	QoaDescription description;
	description.channels = uint32_t(channels);
	description.samplerate = rate;
	description.samples = uint32_t(frames);
	// Starting weights of the predictor, set for each channel before the first frame is encoded;
	// qoa_encode_frame receives them through the description.
	for (uint32_t c = 0; c < description.channels; c++) {
		description.lms[c].weights[2] = -8192;
		description.lms[c].weights[3] = 16384;
	}
	// Both counts round up so that a partial last frame or slice has room. With frames of 5120 and
	// slices of 20 samples, 6000 mono samples make 2 frames and 300 slices: 8 + 2 * 24 + 300 * 8 =
	// 2456 bytes.
	const int64_t frame_count = (frames + QOA_FRAME_LEN - 1) / QOA_FRAME_LEN;
	const int64_t slice_count = (frames + QOA_SLICE_LEN - 1) / QOA_SLICE_LEN;
	CHECK_FAIL_V(encoded.resize(8 + frame_count * (8 + 16 * channels) + slice_count * channels * 8) != OK, false);
	uint8_t *w = encoded.ptrw();
	int64_t p = qoa_encode_header(&description, w);
	// One full frame of 16-bit samples, reused for each frame. The last may fill only part of it,
	// and frame_len tells the encoder how much counts.
	std::vector<int16_t> scratch(size_t(QOA_FRAME_LEN) * channels);
	const float *r = samples.ptr();
	for (int64_t start = 0; start < frames; start += QOA_FRAME_LEN) {
		const uint32_t frame_len = uint32_t(std::min<int64_t>(QOA_FRAME_LEN, frames - start));
		for (int64_t i = 0; i < int64_t(frame_len) * channels; i++) {
			const double v = std::clamp(double(r[start * channels + i]) * 32767.0, -32768.0, 32767.0);
			scratch[i] = std::isnan(v) ? 0 : int16_t(v);
		}
		// The encoder returns the bytes it wrote, which is where the next frame begins.
		p += qoa_encode_frame(scratch.data(), &description, frame_len, w + p);
	}
	return true;
}

bool WavImport::limit_rate(uint32_t p_max_rate) {
	// The rate is only ever lowered: a clip already at or below the limit keeps its samples
	// untouched.
	if (rate <= p_max_rate || frames <= 0) {
		return true;
	}
	// Going from 44100 to 22050 Hz turns 1000 frames into 500, with an advance of 2 source frames
	// for each output frame.
	const int64_t new_frames = int64_t(float(p_max_rate) * float(frames) / float(rate));
	Vector<float> new_data;
	CHECK_FAIL_V(new_data.resize(new_frames * channels) != OK, false);
	float *w = new_data.ptrw();
	const float *r = samples.ptr();
	const float advance = float(rate) / float(p_max_rate);
	auto at = [&](int64_t p_frame, int p_channel) {
		// The interpolation looks one frame back and two ahead, so indices are clamped and the
		// first and last frames repeat beyond the ends.
		return r[std::clamp<int64_t>(p_frame, 0, frames - 1) * channels + p_channel];
	};
	for (int c = 0; c < channels; c++) {
		float mu = 0.0f;
		int64_t pos = 0;
		for (int64_t i = 0; i < new_frames; i++) {
			const float y0 = at(pos - 1, c);
			const float y1 = at(pos, c);
			const float y2 = at(pos + 1, c);
			const float y3 = at(pos + 2, c);
			const float mu2 = mu * mu;
			const float mu3 = mu2 * mu;
			// A cubic through four neighbours: it gives y1 exactly at mu = 0 and y2 at mu = 1, so
			// consecutive segments join without a jump.
			w[i * channels + c] = 0.5f * (2.0f * y1 + (y2 - y0) * mu + (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3) * mu2 + (3.0f * y1 - y0 - 3.0f * y2 + y3) * mu3);
			mu += advance;
			// The whole part moves the source position and mu keeps the fraction. With an advance
			// of 1.5, the outputs sit at source 0, 1.5, 3 and so on.
			const float whole = std::floor(mu);
			pos += int64_t(whole);
			mu -= whole;
		}
	}
	// The loop points shrink by the same ratio. This needs the old frame count, so it has to come
	// before frames is overwritten.
	if (loop_mode != AudioStreamWAV::LOOP_DISABLED) {
		loop_begin = int64_t(float(new_frames) * float(loop_begin) / float(frames));
		loop_end = int64_t(float(new_frames) * float(loop_end) / float(frames));
	}
	samples = new_data;
	rate = p_max_rate;
	frames = new_frames;
	return true;
}

void WavImport::normalize() {
	float peak = 0.0f;
	for (const float v : samples) {
		// A NaN sample loses this comparison and leaves the peak as it was.
		peak = std::max(peak, std::fabs(v));
	}
	// A silent clip has no peak to divide by and is left alone. Otherwise the loudest sample ends
	// at 1: a peak of 0.5 doubles everything.
	if (peak > 0.0f) {
		const float scale = 1.0f / peak;
		for (float &v : samples) {
			v *= scale;
		}
	}
}

bool WavImport::trim() {
	// Cutting frames off the front would shift the loop points of a looped file, so such a clip is
	// not trimmed.
	if (loop_mode != AudioStreamWAV::LOOP_DISABLED || channels <= 0 || frames <= 0) {
		return true;
	}
	// About 0.00316, which is -50 dB.
	const float threshold = std::exp(-50.0f * 0.115129255f);
	int64_t first = 0;
	int64_t last = frames - 1;
	bool found = false;
	const float *r = samples.ptr();
	for (int64_t i = 0; i < frames; i++) {
		float sum = 0.0f;
		for (int c = 0; c < channels; c++) {
			sum += std::fabs(r[i * channels + c]);
		}
		// The average over the channels is tested, so sound on one side alone must be twice as
		// strong to count in stereo.
		if (std::fabs(sum / float(channels)) > threshold) {
			if (!found) {
				first = i;
				found = true;
			}
			last = i;
		}
	}
	// True when a single frame is loud or the clip has just one frame; it is then kept whole. If
	// no frame is loud, first and last still span the entire clip.
	if (first >= last) {
		return true;
	}
	Vector<float> new_data;
	// The frame at last is left out: with first 100 and last 1100, 1000 frames remain.
	CHECK_FAIL_V(new_data.resize((last - first) * channels) != OK, false);
	float *w = new_data.ptrw();
	for (int64_t i = first; i < last; i++) {
		// The last 500 frames fade out in a line, from 498 / 500 down to 0 at the final one. A
		// remainder shorter than that starts below full volume: 100 frames begin at 99 / 500.
		const float fade = last - i >= 500 ? 1.0f : float(last - i - 1) / 500.0f;
		for (int c = 0; c < channels; c++) {
			w[(i - first) * channels + c] = r[i * channels + c] * fade;
		}
	}
	samples = new_data;
	frames = samples.size() / channels;
	return true;
}

bool WavImport::downmix() {
	if (channels != 2) {
		return true;
	}
	Vector<float> new_data;
	CHECK_FAIL_V(new_data.resize(samples.size() / 2) != OK, false);
	float *w = new_data.ptrw();
	for (int64_t i = 0; i < new_data.size(); i++) {
		// Averaging rather than adding keeps the result within the range of the two inputs. The
		// frame count does not change, only the samples per frame.
		w[i] = (samples[i * 2] + samples[i * 2 + 1]) / 2.0f;
	}
	samples = new_data;
	channels = 1;
	return true;
}

bool WavImport::encode(int p_compression, bool p_eight_bits) {
	// Mode 1 is IMA-ADPCM, mode 2 is QOA and any other value writes plain PCM. The eight-bit
	// choice matters only for PCM.
	if (p_compression == 1) {
		format = AudioStreamWAV::FORMAT_IMA_ADPCM;
		if (channels == 1) {
			encoded = wav_encode_ima_adpcm(samples);
			return true;
		}
		// Each channel is encoded on its own, because the codes depend on the running state of one
		// signal.
		const int64_t tframes = samples.size() / 2;
		Vector<float> left;
		Vector<float> right;
		CHECK_FAIL_V(left.resize(tframes) != OK, false);
		CHECK_FAIL_V(right.resize(tframes) != OK, false);
		for (int64_t i = 0; i < tframes; i++) {
			left.ptrw()[i] = samples[i * 2];
			right.ptrw()[i] = samples[i * 2 + 1];
		}
		const Vector<uint8_t> l = wav_encode_ima_adpcm(left);
		const Vector<uint8_t> r = wav_encode_ima_adpcm(right);
		const int64_t dl = l.size();
		CHECK_FAIL_V(encoded.resize(dl * 2) != OK, false);
		// Left and right bytes alternate, the layout decode_ima_code expects for two channels.
		// Both results have the same length since both channels have tframes samples.
		for (int64_t i = 0; i < dl; i++) {
			encoded.ptrw()[i * 2] = l[i];
			encoded.ptrw()[i * 2 + 1] = r[i];
		}
		return true;
	}
	if (p_compression == 2) {
		format = AudioStreamWAV::FORMAT_QOA;
		return encode_qoa();
	}
	const bool is16 = !p_eight_bits;
	format = is16 ? AudioStreamWAV::FORMAT_16_BITS : AudioStreamWAV::FORMAT_8_BITS;
	CHECK_FAIL_V(encoded.resize(samples.size() * (is16 ? 2 : 1)) != OK, false);
	uint8_t *w = encoded.ptrw();
	const float *r = samples.ptr();
	const int64_t count = samples.size();
	if (is16) {
		// Branch-free (NaN to 0, then clamped) so that the loop vectorises.
		for (int64_t i = 0; i < count; i++) {
			// The reader divides by 32768, so 16-bit input comes back to its exact value when no
			// step changed it. A sample of 1.0 would be 32768 and is held to 32767.
			float v = r[i] * 32768.0f;
			v = v != v ? 0.0f : v;
			v = v < -32768.0f ? -32768.0f : v;
			v = v > 32767.0f ? 32767.0f : v;
			const uint16_t s = uint16_t(int16_t(v));
			// The bytes are split by hand, so the stored data is little-endian on any host.
			w[i * 2] = uint8_t(s & 0xff);
			w[i * 2 + 1] = uint8_t(s >> 8);
		}
	} else {
		for (int64_t i = 0; i < count; i++) {
			const float v = r[i];
			// Eight-bit data is kept signed in the stream; save_to_wav turns it unsigned again.
			const int32_t s = std::isnan(v) ? 0 : int32_t(std::clamp(v * 128.0f, -128.0f, 127.0f));
			w[i] = uint8_t(int8_t(s));
		}
	}
	return true;
}

bool WavImport::process(const Dictionary &p_options) {
	// Rate and length are settled first, since loop points given in the options count frames of
	// the clip as it stands after those steps.
	if (bool(p_options.get("force/max_rate", false))) {
		if (!limit_rate(uint32_t(int64_t(p_options.get("force/max_rate_hz", 0))))) {
			return false;
		}
	}
	// Normalising comes before trimming, so the silence threshold is measured against a peak of 1.
	if (bool(p_options.get("edit/normalize", false))) {
		normalize();
	}
	if (bool(p_options.get("edit/trim", false)) && !trim()) {
		return false;
	}
	const int import_loop_mode = int(p_options.get("edit/loop_mode", 0));
	// Option 0 keeps the loop read from the file and 1 leaves looping off. Higher values are one
	// above the LoopMode they select, so 2 becomes LoopMode 1.
	if (import_loop_mode > 1) {
		loop_mode = AudioStreamWAV::LoopMode(import_loop_mode - 1);
		auto place = [this](int64_t p_frame) {
			if (p_frame < 0) {
				// A negative point counts back from the end: with 1000 frames, -1 is frame 999 and
				// -2000 is held to 0. Points past the end pass through and are clamped during
				// playback.
				return std::clamp<int64_t>(p_frame + frames, 0, std::max<int64_t>(frames - 1, 0));
			}
			return p_frame;
		};
		loop_begin = place(int64_t(p_options.get("edit/loop_begin", 0)));
		loop_end = place(int64_t(p_options.get("edit/loop_end", 0)));
	}
	const int compression = int(p_options.get("compress/mode", 0));
	if (bool(p_options.get("force/mono", false)) && !downmix()) {
		return false;
	}
	// An 8-bit source is stored as 8-bit even without the option, as long as PCM is chosen.
	const bool eight_bits = bool(p_options.get("force/8_bit", false)) || bits == 8;
	return encode(compression, eight_bits);
}

} // namespace

// ---- AudioStreamWAV

void AudioStreamWAV::set_mix_rate(int p_hz) {
	// The rate is a divisor in get_length and get_playback_position, so zero is refused and the
	// old rate stays.
	CHECK_FAIL(p_hz == 0);
	mix_rate = p_hz;
}

void AudioStreamWAV::set_data(const Vector<uint8_t> &p_data) {
	AudioServer *server = AudioServer::get_singleton();
	// The lock covers both assignments, so code that holds it sees the data and its byte count
	// change together.
	if (server) {
		server->lock();
	}
	data = p_data;
	data_byte_count = uint32_t(p_data.size());
	if (server) {
		server->unlock();
	}
}

Vector<uint8_t> AudioStreamWAV::get_data() const {
	return data;
}

int64_t AudioStreamWAV::get_frame_count() const {
	int64_t samples = 0;
	// Samples of all channels are counted first and halved for stereo at the end: 4000 bytes of
	// 16-bit stereo are 2000 samples or 1000 frames. IMA-ADPCM holds two samples in a byte.
	switch (format) {
		case FORMAT_8_BITS:
			samples = data_byte_count;
			break;
		case FORMAT_16_BITS:
			samples = data_byte_count / 2;
			break;
		case FORMAT_IMA_ADPCM:
			samples = int64_t(data_byte_count) * 2;
			break;
		case FORMAT_QOA: {
			// Data without the "qoaf" magic counts as no samples.
			if (data.size() >= 8 && memcmp(data.ptr(), "qoaf", 4) == 0) {
				const uint8_t *h = data.ptr();
				// The header stores a big-endian count for each channel. It is doubled for stereo
				// to cancel the halving at the end.
				const int64_t per_channel = int64_t(uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7]);
				samples = per_channel * (stereo ? 2 : 1);
			}
		} break;
	}
	return stereo ? samples / 2 : samples;
}

double AudioStreamWAV::get_length() const {
	// The rate is read as unsigned because a file's 32-bit rate may not fit an int; the cast
	// restores it.
	return double(get_frame_count()) / double(uint32_t(mix_rate));
}

Ref<AudioStreamPlayback> AudioStreamWAV::instantiate_playback() {
	Ref<AudioStreamPlaybackWAV> playback;
	playback.instantiate();
	// The playback holds a reference, so the stream lives at least as long as its playbacks.
	playback->stream = Ref<AudioStreamWAV>(this);
	if (format == FORMAT_QOA) {
		QoaDescription &description = playback->qoa.description;
		const uint32_t ffp = qoa_decode_header(data.ptr(), std::min<uint64_t>(data.size(), data_byte_count), &description);
		// A header that cannot be read gives a null playback. AudioStreamPlaybackPolyphonic::mix
		// frees a voice that has none.
		CHECK_FAIL_V(ffp != 8, Ref<AudioStreamPlaybackWAV>());
		// Size of a full frame in bytes. decode_frames multiplies it by the frame number to find a
		// frame without walking through the data.
		playback->qoa.frame_size = qoa_frame_size(description.channels, QOA_SLICES_PER_FRAME);
		// One decoded frame is held at a time, and a stream shorter than a frame gets a smaller
		// buffer.
		const uint32_t frame_samples = std::min<uint32_t>(description.samples + 1, QOA_FRAME_LEN);
		playback->qoa.decoded.resize(int64_t(frame_samples) * description.channels);
	}
	return playback;
}

Ref<AudioSample> AudioStreamWAV::generate_sample() const {
	Ref<AudioSample> sample;
	sample.instantiate();
	sample->stream = Ref<AudioStream>(const_cast<AudioStreamWAV *>(this));
	sample->sample_rate = mix_rate;
	// The mode is checked before the cast, so a value outside the enum leaves the sample's own
	// loop mode in place.
	if (loop_mode >= LOOP_DISABLED && loop_mode <= LOOP_BACKWARD) {
		sample->loop_mode = AudioSample::LoopMode(int(loop_mode));
	}
	sample->loop_begin = int(loop_begin);
	sample->loop_end = int(loop_end);
	return sample;
}

Error AudioStreamWAV::save_to_wav(const String &p_path) {
	if (format == FORMAT_IMA_ADPCM || format == FORMAT_QOA) {
		WARN_MSG("Saving IMA_ADPCM and QOA samples is not supported yet");
		return ERR_UNAVAILABLE;
	}
	String path = p_path;
	// The length test keeps the substr start from going negative. The comparison ignores case:
	// "a.WAV" is kept and "a" becomes "a.wav".
	if (path.length() < 4 || path.substr(path.length() - 4).to_lower() != ".wav") {
		path += ".wav";
	}
	Ref<FileAccess> file = FileAccess::open(path, FileAccess::WRITE);
	CHECK_FAIL_V(file.is_null(), ERR_FILE_CANT_WRITE);

	const uint32_t channels = stereo ? 2 : 1;
	const uint32_t byte_width = format == FORMAT_8_BITS ? 1 : 2;
	Vector<uint8_t> out;
	// The header takes 44 bytes and the samples follow directly. Everything is built in memory and
	// written in one call.
	out.resize(44 + int64_t(data_byte_count));
	uint8_t *w = out.ptrw();
	auto put = [&](int p_at, uint32_t p_value, int p_bytes) {
		for (int i = 0; i < p_bytes; i++) {
			w[p_at + i] = uint8_t(p_value >> (8 * i));
		}
	};
	memcpy(w, "RIFF", 4);
	// The RIFF size leaves out its own tag and size field: 1000 data bytes make a file of 1044
	// bytes and a field of 1036.
	put(4, data_byte_count + 36, 4);
	memcpy(w + 8, "WAVEfmt ", 8);
	put(16, 16, 4);
	// Format code 1 marks plain PCM, which is why compressed streams were turned away above.
	put(20, 1, 2);
	put(22, channels, 2);
	put(24, uint32_t(mix_rate), 4);
	// Bytes per second, then bytes per frame below: 16-bit stereo at 44100 Hz gives 176400 and 4.
	put(28, byte_width * uint32_t(mix_rate) * channels, 4);
	put(32, byte_width * channels, 2);
	put(34, byte_width * 8, 2);
	memcpy(w + 36, "data", 4);
	put(40, data_byte_count, 4);
	const uint8_t *src = data.ptr();
	for (uint32_t i = 0; i < data_byte_count; i++) {
		// 8-bit WAV samples are unsigned; the stream keeps them signed.
		w[44 + i] = byte_width == 1 ? uint8_t(src[i] + 128) : src[i];
	}
	// A failed write (a full disk, a closed pipe) is an error, not a success.
	if (!file->store_buffer(out.ptr(), out.size()) || file->get_error() != OK) {
		return ERR_FILE_CANT_WRITE;
	}
	// Flushing comes before the last error check so that a failure in writing buffered bytes is
	// still reported.
	file->flush();
	return file->get_error() == OK ? OK : ERR_FILE_CANT_WRITE;
}

Ref<AudioStreamWAV> AudioStreamWAV::load_from_file(const String &p_path, const Dictionary &p_options) {
	const Vector<uint8_t> stream_data = FileAccess::get_file_as_bytes(p_path);
	// An empty file and one that cannot be read both give no bytes, so they share this error.
	CHECK_FAIL_V_MSG(stream_data.is_empty(), Ref<AudioStreamWAV>(), vformat("Cannot open file '%s'.", p_path));
	return load_from_buffer(stream_data, p_options);
}

Ref<AudioStreamWAV> AudioStreamWAV::load_from_buffer(const Vector<uint8_t> &p_stream_data, const Dictionary &p_options) {
	WavByteReader file;
	file.bytes = p_stream_data.ptr();
	file.length = uint64_t(p_stream_data.size());
	const int64_t buffer_size = p_stream_data.size();

	const String riff = file.get_tag();
	if (riff != "RIFF") {
		FAIL_V_MSG(Ref<AudioStreamWAV>(), vformat("Not a WAV file. File should start with 'RIFF', but found '%s', in file of size %d bytes", riff, buffer_size));
	}
	// The stored size leaves out the first eight bytes. A mismatch only warns, so cut-off files
	// and files with extra bytes still load.
	const uint32_t expected = file.get_32() + 8;
	if (uint64_t(buffer_size) != expected) {
		WARN_MSG(vformat("File size %d is %s than the expected size %d.", buffer_size, uint64_t(buffer_size) > expected ? "larger" : "smaller", expected));
	}
	const String wave = file.get_tag();
	if (wave != "WAVE") {
		FAIL_V_MSG(Ref<AudioStreamWAV>(), vformat("Not a WAV file. Header should contain 'WAVE', but found '%s', in file of size %d bytes", wave, buffer_size));
	}

	const int import_loop_mode = int(p_options.get("edit/loop_mode", 0));

	Vector<float> samples;
	int format_bits = 0;
	int format_channels = 0;
	uint32_t format_freq = 0;
	int64_t frames = 0;
	LoopMode loop = LOOP_DISABLED;
	int64_t loop_begin = 0;
	int64_t loop_end = 0;
	bool format_found = false;
	bool format_float = false;
	bool data_found = false;
	Vector<String> info_keys;
	Vector<String> info_values;

	while (!file.eof_reached()) {
		const String chunk_id = file.get_tag();
		const uint32_t chunksize = file.get_32();
		// Start of the chunk's content. The seek at the end of the loop counts from here, so it
		// does not matter how much of the chunk a branch has read.
		const uint64_t file_pos = file.position;
		// A header with nothing after it has no content to read, which also covers trailing bytes
		// too few for a header.
		if (file.eof_reached()) {
			break;
		}

		if (chunk_id == "fmt " && !format_found) {
			// Code 1 is integer PCM and 3 is IEEE float.
			const uint16_t compression_code = file.get_16();
			format_float = compression_code == 3;
			if (compression_code != 1 && compression_code != 3) {
				FAIL_V_MSG(Ref<AudioStreamWAV>(), "Format not supported for WAVE file (not PCM). Save WAVE files as uncompressed PCM or IEEE float instead.");
			}
			format_channels = file.get_16();
			if (format_channels != 1 && format_channels != 2) {
				FAIL_V_MSG(Ref<AudioStreamWAV>(), "Format not supported for WAVE file (not stereo or mono).");
			}
			format_freq = file.get_32();
			file.get_32(); // Byte rate.
			file.get_16(); // Block align.
			format_bits = file.get_16();
			// Whole bytes are required, so byte_width below is at least 1 and can be divided by.
			if (format_bits == 0 || format_bits % 8 || (compression_code == 1 && format_bits > 32)) {
				FAIL_V_MSG(Ref<AudioStreamWAV>(), "Invalid amount of bits in the sample (should be one of 8, 16, 24 or 32).");
			}
			if (compression_code == 3 && format_bits != 32 && format_bits != 64) {
				FAIL_V_MSG(Ref<AudioStreamWAV>(), "Invalid amount of bits in the IEEE float sample (should be 32 or 64).");
			}
			format_found = true;
		}

		if (chunk_id == "data" && !data_found) {
			// Without the format the bytes cannot be split into samples. Reading stops here and
			// nothing after this chunk is looked at.
			if (!format_found) {
				ERROR_MSG("'data' chunk before 'format' chunk found.");
				break;
			}
			uint64_t size = chunksize;
			if (file.remaining() < size) {
				WARN_MSG("Data chunk size is smaller than expected. Proceeding with actual data size.");
				size = file.remaining();
			}
			CHECK_FAIL_V(format_channels == 0, Ref<AudioStreamWAV>());
			const int byte_width = format_bits / 8;
			// Only whole frames count: 10 bytes of 16-bit stereo give 2 frames, and the last 2
			// bytes are dropped.
			frames = int64_t((size / uint64_t(format_channels)) / uint64_t(byte_width));
			// Bounded by the bytes present: never more samples than bytes.
			CHECK_FAIL_V(samples.resize(frames * format_channels) != OK, Ref<AudioStreamWAV>());
			// Every sample lies inside the bytes present (frames were counted from them), so the
			// samples are decoded straight from the buffer, one loop per encoding.
			float *w = samples.ptrw();
			const int64_t count = frames * format_channels;
			const uint8_t *src = file.bytes + file.position;
			if (format_float && format_bits == 64) {
				for (int64_t i = 0; i < count; i++) {
					double value;
					// Copied rather than read through a pointer, because the samples may start at
					// an address not aligned for a double.
					memcpy(&value, src + i * 8, 8);
					w[i] = float(value);
				}
			} else if (format_float) {
				memcpy(w, src, size_t(count) * 4);
			} else if (format_bits == 8) {
				for (int64_t i = 0; i < count; i++) {
					// WAV stores 8-bit samples unsigned with 128 as silence: 128 gives 0, 0 gives
					// -1 and 255 gives 127 / 128.
					w[i] = float(int8_t(uint8_t(src[i] - 128))) / 128.0f;
				}
			} else {
				// The 16 most significant bits of the sample: its two last bytes (little-endian).
				const uint8_t *top = src + byte_width - 2;
				// For 24-bit samples top points at the second byte, so the lowest byte is ignored;
				// for 16-bit samples it equals src.
				for (int64_t i = 0; i < count; i++) {
					const uint8_t *sample = top + i * byte_width;
					w[i] = float(int16_t(uint16_t(sample[0] | (sample[1] << 8)))) / 32768.0f;
				}
			}
			// The loops read through src and leave the reader where it was, so its position is
			// moved here.
			file.seek(file.position + uint64_t(count) * uint64_t(byte_width));
			data_found = true;
		}

		if (chunk_id == "smpl" && import_loop_mode == 0) {
			// These ten values come before the type of the first loop. Further loops in the chunk
			// are not read.
			for (int i = 0; i < 10; i++) {
				file.get_32();
			}
			const uint32_t loop_type = file.get_32();
			// An unknown loop type leaves looping off.
			if (loop_type <= 2) {
				loop = loop_type == 0 ? LOOP_FORWARD : (loop_type == 1 ? LOOP_PINGPONG : LOOP_BACKWARD);
				loop_begin = file.get_32();
				loop_end = file.get_32();
			}
		}

		if (chunk_id == "LIST") {
			const String list_type = file.get_tag();
			if (list_type == "INFO") {
				// The list ends at its declared size or at the end of the bytes, whichever is first.
				const int64_t list_end = std::min<int64_t>(int64_t(file_pos) + int64_t(chunksize) - 8, int64_t(file.length));
				// An entry's tag and size take eight bytes, so none is started in the last eight
				// bytes of the list.
				while (int64_t(file.position) < list_end) {
					if (file.eof_reached()) {
						ERROR_MSG("EOF reached while reading INFO chunk.");
						break;
					}
					const String text_id = file.get_tag();
					const uint32_t text_size = file.get_32();
					// The header has already been passed, so skipping an empty entry still moves
					// forward.
					if (text_size == 0) {
						continue;
					}
					// Never more than the bytes left.
					const uint64_t present = std::min<uint64_t>(text_size, file.remaining());
					Vector<uint8_t> text;
					CHECK_FAIL_V(text.resize(int64_t(present) + 1) != OK, Ref<AudioStreamWAV>());
					file.read(text.ptrw(), present);
					text.ptrw()[present] = 0;
					// Passes over text that was declared but not present, and over the padding
					// byte after odd sizes: 5 bytes of text are followed by 1 of padding.
					file.seek(file.position + (text_size - present) + (text_size & 1));
					const String value = String::parse_utf8(reinterpret_cast<const char *>(text.ptr()), int(strnlen(reinterpret_cast<const char *>(text.ptr()), present)));
					// A repeated identifier overwrites the earlier value, so each occurs once and
					// the last text counts.
					const int64_t existing = info_keys.find(text_id);
					if (existing >= 0) {
						info_values.set(existing, value);
					} else {
						info_keys.push_back(text_id);
						info_values.push_back(value);
					}
				}
			}
		}

		// 64-bit: the next chunk always lies after this one, so every file ends the loop.
		file.seek(file_pos + uint64_t(chunksize) + (chunksize & 1));
	}

	WavImport import;
	import.samples = samples;
	import.channels = format_channels;
	import.frames = frames;
	import.rate = format_freq;
	import.bits = format_bits;
	import.loop_mode = loop;
	import.loop_begin = loop_begin;
	import.loop_end = loop_end;
	if (!import.process(p_options)) {
		return Ref<AudioStreamWAV>();
	}

	Ref<AudioStreamWAV> stream;
	stream.instantiate();
	stream->set_data(import.encoded);
	stream->set_format(import.format);
	// A rate above the int range turns negative here and is read back as unsigned wherever it is
	// used.
	stream->set_mix_rate(int(import.rate));
	stream->set_loop_mode(import.loop_mode);
	stream->set_loop_begin(int(import.loop_begin));
	stream->set_loop_end(int(import.loop_end));
	// Taken from the import rather than the file, since a downmix may have left one channel.
	stream->set_stereo(import.channels == 2);

	if (!info_keys.is_empty()) {
		Dictionary tag_dictionary;
		for (int64_t i = 0; i < info_keys.size(); i++) {
			tag_dictionary[wav_tag_key(info_keys[i])] = info_values[i];
		}
		stream->set_tags(tag_dictionary);
	}
	return stream;
}

void AudioStreamWAV::_bind_methods() {
	const StringName cls = get_class_static();
	// The empty dictionary makes the options optional for scripts; every import step then uses its
	// default.
	ClassDB::bind_static_method(cls, "load_from_buffer", &AudioStreamWAV::load_from_buffer, Dictionary());
	ClassDB::bind_static_method(cls, "load_from_file", &AudioStreamWAV::load_from_file, Dictionary());
	ClassDB::bind_method("set_data", &AudioStreamWAV::set_data);
	ClassDB::bind_method("get_data", &AudioStreamWAV::get_data);
	ClassDB::bind_method("set_format", &AudioStreamWAV::set_format);
	ClassDB::bind_method("get_format", &AudioStreamWAV::get_format);
	ClassDB::bind_method("set_loop_mode", &AudioStreamWAV::set_loop_mode);
	ClassDB::bind_method("get_loop_mode", &AudioStreamWAV::get_loop_mode);
	ClassDB::bind_method("set_loop_begin", &AudioStreamWAV::set_loop_begin);
	ClassDB::bind_method("get_loop_begin", &AudioStreamWAV::get_loop_begin);
	ClassDB::bind_method("set_loop_end", &AudioStreamWAV::set_loop_end);
	ClassDB::bind_method("get_loop_end", &AudioStreamWAV::get_loop_end);
	ClassDB::bind_method("set_mix_rate", &AudioStreamWAV::set_mix_rate);
	ClassDB::bind_method("get_mix_rate", &AudioStreamWAV::get_mix_rate);
	ClassDB::bind_method("set_stereo", &AudioStreamWAV::set_stereo);
	ClassDB::bind_method("is_stereo", &AudioStreamWAV::is_stereo);
	ClassDB::bind_method("set_tags", &AudioStreamWAV::set_tags);
	ClassDB::bind_method("get_tags", &AudioStreamWAV::get_tags);
	ClassDB::bind_method("save_to_wav", &AudioStreamWAV::save_to_wav);

	ClassDB::add_property(cls, PropertyInfo(Variant::PACKED_BYTE_ARRAY, "data", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE), "set_data", "get_data");
	// The names are matched to values by position, so their order must follow the Format enum. The
	// same holds for the loop modes below.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "format", PROPERTY_HINT_ENUM, "8-Bit,16-Bit,IMA ADPCM,Quite OK Audio"), "set_format", "get_format");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "loop_mode", PROPERTY_HINT_ENUM, "Disabled,Forward,Ping-Pong,Backward"), "set_loop_mode", "get_loop_mode");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "loop_begin"), "set_loop_begin", "get_loop_begin");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "loop_end"), "set_loop_end", "get_loop_end");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "mix_rate"), "set_mix_rate", "get_mix_rate");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "stereo"), "set_stereo", "is_stereo");
	ClassDB::add_property(cls, PropertyInfo(Variant::DICTIONARY, "tags", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE), "set_tags", "get_tags");

	ClassDB::bind_integer_constant(cls, "Format", "FORMAT_8_BITS", FORMAT_8_BITS);
	ClassDB::bind_integer_constant(cls, "Format", "FORMAT_16_BITS", FORMAT_16_BITS);
	ClassDB::bind_integer_constant(cls, "Format", "FORMAT_IMA_ADPCM", FORMAT_IMA_ADPCM);
	ClassDB::bind_integer_constant(cls, "Format", "FORMAT_QOA", FORMAT_QOA);
	ClassDB::bind_integer_constant(cls, "LoopMode", "LOOP_DISABLED", LOOP_DISABLED);
	ClassDB::bind_integer_constant(cls, "LoopMode", "LOOP_FORWARD", LOOP_FORWARD);
	ClassDB::bind_integer_constant(cls, "LoopMode", "LOOP_PINGPONG", LOOP_PINGPONG);
	ClassDB::bind_integer_constant(cls, "LoopMode", "LOOP_BACKWARD", LOOP_BACKWARD);
}

// ---- AudioStreamPlaybackWAV

void AudioStreamPlaybackWAV::start(double p_from_position) {
	// Each IMA-ADPCM code builds on the ones before it, so playback can only begin at the first
	// frame with a fresh state, and the requested position is ignored.
	if (stream->format == AudioStreamWAV::FORMAT_IMA_ADPCM) {
		for (ImaAdpcmState &state : ima_adpcm) {
			state = ImaAdpcmState();
		}
		frame_position = 0;
	} else {
		seek(p_from_position);
	}
	// Playback starts forwards; _mix_internal turns the direction for a backward loop.
	direction = 1;
	active = true;
	begin_resample();
}

void AudioStreamPlaybackWAV::stop() {
	active = false;
}

bool AudioStreamPlaybackWAV::is_playing() const {
	return active;
}

int AudioStreamPlaybackWAV::get_loop_count() const {
	return 0;
}

double AudioStreamPlaybackWAV::get_playback_position() const {
	return double(frame_position) / double(uint32_t(stream->mix_rate));
}

void AudioStreamPlaybackWAV::seek(double p_time) {
	if (stream->format == AudioStreamWAV::FORMAT_IMA_ADPCM) {
		return;
	}
	const double length = stream->get_length();
	// Written as a negation so that NaN also becomes 0.
	if (!(p_time >= 0.0)) {
		p_time = 0.0;
	} else if (p_time >= length) {
		// A time past the end lands a millisecond before it. In a clip shorter than that the
		// result is negative, and the last line of this method makes it frame 0.
		p_time = length - 0.001;
	}
	const double frame = double(uint32_t(stream->mix_rate)) * p_time;
	frame_position = frame > 0.0 ? int64_t(frame) : 0;
}

void AudioStreamPlaybackWAV::tag_used_streams() {
	stream->mark_used(float(get_playback_position()));
}

void AudioStreamPlaybackWAV::set_is_sample(bool p_is_sample) {
	is_sample = p_is_sample;
}

bool AudioStreamPlaybackWAV::get_is_sample() const {
	return is_sample;
}

Ref<AudioSamplePlayback> AudioStreamPlaybackWAV::get_sample_playback() const {
	return sample_playback;
}

void AudioStreamPlaybackWAV::set_sample_playback(const Ref<AudioSamplePlayback> &p_playback) {
	sample_playback = p_playback;
	if (sample_playback.is_valid()) {
		sample_playback->stream_playback = Ref<AudioStreamPlayback>(this);
	}
}

float AudioStreamPlaybackWAV::get_stream_sampling_rate() {
	return float(uint32_t(stream->mix_rate));
}

void AudioStreamPlaybackWAV::decode_ima_code(ImaAdpcmState &p_state, const uint8_t *p_data, int64_t p_size, int p_channel, int p_channels) {
	p_state.nibble_index++;
	// nibble_index names the code decoded last, so it is raised before use.
	const int64_t k = p_state.nibble_index;
	// Stereo alternates whole bytes: code 5 of channel 1 is in byte 2 * 2 + 1 = 5, while in mono
	// it is in byte 2. Being odd, it takes the high half.
	const int64_t byte = p_channels == 2 ? 2 * (k / 2) + p_channel : k / 2;
	// Past the data (a stream shrunk under the playback): a zero code.
	const uint8_t code = byte < p_size ? uint8_t(k & 1 ? p_data[byte] >> 4 : p_data[byte] & 0xf) : 0;
	// The step is taken before the index moves, because the encoder chose this code with the old
	// step.
	const int32_t step = ima_step_table[p_state.step_index];
	p_state.step_index = int16_t(std::clamp(p_state.step_index + ima_index_table[code], 0, 88));
	// Step 7 with code 6 gives 0 + 3 + 7 = 10, the value the encoder worked out for the same code.
	int32_t diff = step >> 3;
	if (code & 1) {
		diff += step >> 2;
	}
	if (code & 2) {
		diff += step >> 1;
	}
	if (code & 4) {
		diff += step;
	}
	if (code & 8) {
		diff = -diff;
	}
	p_state.predictor = std::clamp(p_state.predictor + diff, -32768, 32767);
	// The state right after the code at the loop start is saved, so a jump back can restore it
	// instead of decoding from the beginning.
	if (k == p_state.loop_nibble_index) {
		p_state.loop_step_index = p_state.step_index;
		p_state.loop_predictor = p_state.predictor;
	}
}

void AudioStreamPlaybackWAV::decode_frames(AudioFrame *p_dst, int p_count, int64_t p_length) {
	const uint8_t *src = stream->data.ptr();
	// The smaller of the two counts bounds the reads that take a size, even if they should
	// disagree.
	const int64_t size = std::min<int64_t>(stream->data.size(), stream->data_byte_count);
	const bool is_stereo = stream->stereo;
	for (int i = 0; i < p_count; i++) {
		// Every read is checked against the frames present, so no loop point or data change can
		// move a decoder outside the data.
		const int64_t pos = frame_position;
		float left = 0.0f;
		float right = 0.0f;
		// A position outside the clip gives a silent frame but still moves on, so the run keeps
		// its length.
		if (pos >= 0 && pos < p_length) {
			switch (stream->format) {
				case AudioStreamWAV::FORMAT_8_BITS: {
					const int64_t s = is_stereo ? pos * 2 : pos;
					// Widened to 16 bits first so that both PCM formats share one scale: 127
					// becomes 32512 / 32767, about 0.992.
					left = float(double(int8_t(src[s]) << 8) / 32767.0);
					right = is_stereo ? float(double(int8_t(src[s + 1]) << 8) / 32767.0) : left;
				} break;
				case AudioStreamWAV::FORMAT_16_BITS: {
					const int64_t s = is_stereo ? pos * 2 : pos;
					auto sample16 = [&](int64_t p_index) {
						return int16_t(uint16_t(src[p_index * 2] | (src[p_index * 2 + 1] << 8)));
					};
					left = float(double(sample16(s)) / 32767.0);
					right = is_stereo ? float(double(sample16(s + 1)) / 32767.0) : left;
				} break;
				case AudioStreamWAV::FORMAT_IMA_ADPCM: {
					const int channels = is_stereo ? 2 : 1;
					// All codes up to the position are decoded, even those not heard. Channel 0
					// stands for both, so the channels must advance together.
					while (ima_adpcm[0].nibble_index < pos) {
						for (int c = 0; c < channels; c++) {
							decode_ima_code(ima_adpcm[c], src, size, c, channels);
						}
					}
					left = float(double(ima_adpcm[0].predictor) / 32767.0);
					right = is_stereo ? float(double(ima_adpcm[1].predictor) / 32767.0) : left;
				} break;
				case AudioStreamWAV::FORMAT_QOA: {
					const uint32_t channels = qoa.description.channels;
					// Frames before the last are all full size, so the offset is a product. With
					// frames of 5120 samples, position 6000 is in frame 1 at sample 880.
					const int64_t frame_offset = 8 + int64_t(qoa.frame_size) * (pos / QOA_FRAME_LEN);
					// A frame is decoded only when the position enters it; later samples come from
					// the decoded buffer.
					if (frame_offset != qoa.frame_offset) {
						qoa.frame_offset = frame_offset;
						uint32_t decoded_len = 0;
						const uint64_t available = frame_offset < size ? uint64_t(size - frame_offset) : 0;
						// A frame that does not fit or does not match the stream plays as silence.
						if (!available || !qoa_decode_frame(src + frame_offset, std::min<uint64_t>(available, qoa.frame_size), &qoa.description, qoa.decoded.ptrw(), qoa.decoded.size(), &decoded_len)) {
							memset(qoa.decoded.ptrw(), 0, qoa.decoded.size() * sizeof(int16_t));
						}
					}
					const int64_t i = (pos % QOA_FRAME_LEN) * channels;
					// Checked against the buffer, which is shorter than a full frame for short
					// streams; a sample beyond it stays silent.
					if (i + channels <= qoa.decoded.size()) {
						left = float(double(qoa.decoded[i]) / 32767.0);
						right = is_stereo ? float(double(qoa.decoded[i + 1]) / 32767.0) : left;
					}
				} break;
			}
		}
		p_dst[i] = AudioFrame(left, right);
		frame_position += direction;
	}
}

int AudioStreamPlaybackWAV::_mix_internal(AudioFrame *p_buffer, int p_frames) {
	if (stream->data.is_empty() || !active || p_frames <= 0) {
		for (int i = 0; i < p_frames; i++) {
			p_buffer[i] = AudioFrame(0, 0);
		}
		return 0;
	}
	const AudioStreamWAV::Format format = stream->format;
	const bool is_ima = format == AudioStreamWAV::FORMAT_IMA_ADPCM;
	// The frames the data really holds: the byte count is kept equal to the data's size, but a
	// format that does not fit the bytes must still not read past them.
	int64_t length = 0;
	if (format <= AudioStreamWAV::FORMAT_IMA_ADPCM) {
		length = stream->get_frame_count();
	} else if (format == AudioStreamWAV::FORMAT_QOA && qoa.description.channels == (stream->stereo ? 2u : 1u)) {
		// The description read when the playback was made; a channel count that disagrees with
		// `stereo` plays nothing.
		length = int64_t(qoa.description.samples);
	}

	AudioStreamWAV::LoopMode loop_mode = stream->loop_mode;
	// Loop points are held to the frames present; a loop that cannot hold a frame plays once.
	const int64_t last = length - 1;
	// The inner max keeps the range valid for an empty clip, where last is -1.
	int64_t loop_begin = std::clamp<int64_t>(stream->loop_begin, 0, std::max<int64_t>(last, 0));
	int64_t loop_end = std::clamp<int64_t>(stream->loop_end, 0, std::max<int64_t>(last, 0));
	if (loop_mode != AudioStreamWAV::LOOP_DISABLED && (length <= 0 || loop_begin > loop_end)) {
		loop_mode = AudioStreamWAV::LOOP_DISABLED;
	}
	int64_t begin_limit = 0;
	int64_t end_limit = length - 1;
	if (loop_mode != AudioStreamWAV::LOOP_DISABLED) {
		begin_limit = loop_begin;
		end_limit = loop_end;
	}
	if (loop_mode == AudioStreamWAV::LOOP_BACKWARD) {
		// IMA-ADPCM codes only decode forwards: a backward loop of such data plays as a forward
		// loop.
		direction = is_ima ? 1 : -1;
	}
	// Set on each call, so a loop start moved during playback is taken up. Ping-pong data also
	// loops forwards here, as its codes cannot be read in reverse.
	if (is_ima && loop_mode != AudioStreamWAV::LOOP_DISABLED) {
		for (ImaAdpcmState &state : ima_adpcm) {
			state.loop_nibble_index = int32_t(loop_begin);
		}
		loop_mode = AudioStreamWAV::LOOP_FORWARD;
	}
	const bool loops = loop_mode != AudioStreamWAV::LOOP_DISABLED;

	int remaining = p_frames;
	AudioFrame *dst = p_buffer;
	// Each pass first settles a wrap, turn or end, then decodes one run that stays within the
	// limit.
	while (remaining > 0) {
		if (direction > 0) {
			if (loops && frame_position >= loop_end) {
				if (loop_mode == AudioStreamWAV::LOOP_PINGPONG) {
					direction = -1;
					// The overshoot is mirrored: with the loop end at 20, position 21 becomes 19,
					// so the end frame is heard once per turn.
					frame_position = 2 * loop_end - frame_position;
				} else if (is_ima) {
					// The decoder must go back together with the position. The saved state already
					// includes the code at loop_begin, so that code is not decoded again.
					for (ImaAdpcmState &state : ima_adpcm) {
						state.step_index = state.loop_step_index;
						state.predictor = state.loop_predictor;
						state.nibble_index = int32_t(loop_begin);
					}
					frame_position = loop_begin;
				} else {
					// Shifting by the loop length keeps the overshoot. For a loop from 10 to 20,
					// position 21 becomes 11, so the two ends count as the same point.
					frame_position += loop_begin - loop_end;
				}
			} else if (uint64_t(frame_position) >= uint64_t(length)) {
				break;
			}
		} else {
			if (loops && frame_position < loop_begin) {
				if (loop_mode == AudioStreamWAV::LOOP_PINGPONG) {
					direction = 1;
					frame_position = 2 * loop_begin - frame_position;
				} else {
					// The backward counterpart: in a loop from 10 to 20, position 9 becomes 19.
					frame_position += loop_end - loop_begin;
				}
			} else if (frame_position < 0) {
				break;
			}
		}
		const int64_t limit = direction < 0 ? begin_limit : end_limit;
		// Frames left up to and including the limit. Forwards from 15 to 20, or backwards from 15
		// to 10, that is 6.
		const int64_t run = (limit - frame_position) / direction + 1;
		const int todo = int(std::min<int64_t>(std::max<int64_t>(run, 0), remaining));
		// An empty run would repeat forever. With both loop points at 20, position 21 is shifted
		// by 0 and gives 20 - 21 + 1 = 0, so playback ends.
		if (todo <= 0) {
			break;
		}
		decode_frames(dst, todo, length);
		remaining -= todo;
		dst += todo;
	}
	// The clip ran out: the rest becomes silence and the smaller count tells the caller how many
	// frames were real.
	if (remaining > 0) {
		active = false;
		for (int i = 0; i < remaining; i++) {
			dst[i] = AudioFrame(0, 0);
		}
		return p_frames - remaining;
	}
	return p_frames;
}
