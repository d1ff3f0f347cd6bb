// MovieWriterPNGWAV: the movie writer for output paths ending in ".png". Every frame becomes its own
// numbered PNG file and the whole sound track one WAV file (32-bit integer PCM) beside them.
#pragma once

#include "core/io/file_access.h"
#include "servers/movie_writer/movie_writer.h"

class MovieWriterPNGWAV : public MovieWriter {
	ZCLASS(MovieWriterPNGWAV, MovieWriter);

	uint32_t mix_rate = 48000;
	AudioServer::SpeakerMode speaker_mode = AudioServer::SPEAKER_MODE_STEREO;
	String base_path;
	uint32_t frame_count = 0;
	uint32_t fps = 0;
	uint32_t audio_block_size = 0;
	Ref<FileAccess> f_wav;
	uint32_t data_start_position = 0;

	// base_path, the frame number as eight digits (modulo 10^8), ".png".
	String zeros_str(uint32_t p_index) const;

public:
	uint32_t get_audio_mix_rate() const override { return mix_rate; }
	AudioServer::SpeakerMode get_audio_speaker_mode() const override { return speaker_mode; }
	Error write_begin(const Size2i &p_movie_size, uint32_t p_fps, const String &p_base_path) override;
	// A null image or a frame file that cannot be written is reported and gives an error; the
	// frame's sound is appended all the same, so the sound track keeps its length.
	Error write_frame(const Ref<Image> &p_image, const int32_t *p_audio_data) override;
	// Fills in the RIFF and data sizes (held at 4 GiB with a report beyond that).
	void write_end() override;
	bool handles_file(const String &p_path) const override;
	void get_supported_extensions(List<String> *r_extensions) const override;

	// The RIFF and data sizes of a WAV holding p_data_bytes of samples. Beyond what 32 bits hold,
	// both stop at the limit (reported) instead of wrapping; false then.
	static bool wav_sizes(uint64_t p_data_bytes, uint32_t &r_riff_size, uint32_t &r_data_size);

	// The sample channels of a speaker mode: 2, 4, 6 or 8 (2 for any other value).
	static uint32_t channels_of(AudioServer::SpeakerMode p_mode);

	// Reads "editor/movie_writer/mix_rate" and "editor/movie_writer/speaker_mode" once.
	MovieWriterPNGWAV();
};
