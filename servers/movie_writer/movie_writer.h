// MovieWriter: the base of the writers that record a run as a movie. It keeps the class-wide list
// of writers, the state of one recording and its three steps, which the main loop drives: begin
// when the loop starts, add_frame after every iteration (one frame image and one frame's worth of
// mixed sound from the dummy audio driver), end at shutdown. Writers written in scripts or native
// extensions implement the seven overridable operations; the built-in writers override them.
#pragma once

#include "core/io/image.h"
#include "core/math/vector2i.h"
#include "core/object/object.h"
#include "core/object/overridable_slot.h"
#include "core/templates/local_vector.h"
#include "servers/audio/audio_server.h"

class MovieWriter : public Object {
	ZCLASS(MovieWriter, Object);

	uint64_t fps = 0;
	uint64_t mix_rate = 0;
	uint32_t audio_channels = 0;
	Vector2i movie_size;
	float cpu_time = 0.0f;
	float gpu_time = 0.0f;
	uint64_t encoding_time_usec = 0;
	String project_name;
	// The sound of one video frame: sized once by begin, reused by every add_frame.
	LocalVector<int32_t> audio_mix_buffer;

	static constexpr uint32_t MAX_WRITERS = 8;
	static MovieWriter *writers[MAX_WRITERS];
	static uint32_t writer_count;

	// The frame image of the main window fitted to the movie size; black when there is none.
	Ref<Image> _capture_frame();
	void _show_progress_in_title() const;

protected:
	static void _bind_methods();

	ZN_OVERRIDABLE(get_audio_mix_rate)
	ZN_OVERRIDABLE(get_audio_speaker_mode)
	ZN_OVERRIDABLE(write_begin)
	ZN_OVERRIDABLE(write_frame)
	ZN_OVERRIDABLE(write_end)
	ZN_OVERRIDABLE(handles_file)
	ZN_OVERRIDABLE(get_supported_extensions)

public:
	// ---- What a writer supplies. The base forwards each to the script method "_<name>" or the
	// native extension's implementation; without one it reports once and answers 48000 Hz, stereo,
	// no file handled, or ERR_UNCONFIGURED from the two writes.
	virtual uint32_t get_audio_mix_rate() const;
	virtual AudioServer::SpeakerMode get_audio_speaker_mode() const;
	virtual Error write_begin(const Size2i &p_movie_size, uint32_t p_fps, const String &p_base_path);
	// p_audio_data holds mix rate / fps sample frames of interleaved signed 32-bit samples.
	virtual Error write_frame(const Ref<Image> &p_image, const int32_t *p_audio_data);
	virtual void write_end();
	virtual bool handles_file(const String &p_path) const;
	virtual void get_supported_extensions(List<String> *r_extensions) const;

	// Defines the settings of movie recording (the class registration does, once).
	static void define_settings();

	// ---- The list of writers. It does not own them; a missing writer or a ninth one is refused.
	static void add_writer(MovieWriter *p_writer);
	// The writer added last whose handles_file accepts the path, or null.
	static MovieWriter *find_writer_for_file(const String &p_path);
	static uint32_t get_writer_count() { return writer_count; }
	// Empties the list (for shutdown and tests; the writers themselves are not touched).
	static void clear_writers();

	// ---- One recording, on the main thread. The main loop counts a drawn frame
	// (Engine::increment_frames_drawn) before each add_frame. A frame rate of 0 is refused by
	// begin, and add_frame and end then do nothing.
	void begin(const Size2i &p_movie_size, uint32_t p_fps, const String &p_base_path);
	void add_frame();
	void end();

	uint64_t get_fps() const { return fps; }
	uint64_t get_mix_rate() const { return mix_rate; }
	uint32_t get_audio_channels() const { return audio_channels; }
	// Sample frames of sound handed to write_frame per video frame.
	uint64_t get_audio_frames_per_video_frame() const { return fps ? mix_rate / fps : 0; }
	Size2i get_movie_size() const { return movie_size; }

	// "hh:mm:ss:ff" for a frame count at a frame rate.
	static String format_movie_time(uint64_t p_frames, uint64_t p_fps);
};
