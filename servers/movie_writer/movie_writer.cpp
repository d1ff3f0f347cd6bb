// MovieWriter: the list of writers, the settings of movie recording, the forwarding of the seven
// writer operations to scripts and native extensions, and the three steps of a recording.
#include "servers/movie_writer/movie_writer.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/io/dir_access.h"
#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "core/os/os.h"
#include "core/string/print_string.h"
#include "servers/audio/audio_driver_dummy.h"
#include "servers/display/display_server.h"
#include "servers/rendering/rendering_server.h"

// A speaker mode crosses as an integer filed under its enumeration.
template <>
struct OverridableType<AudioServer::SpeakerMode> : overridable_detail::EnumType<AudioServer::SpeakerMode> {
	// The value travels as a plain INT; the enum usage flag and the class name are what let
	// scripts see it as AudioServer.SpeakerMode. The specialization must stand before the
	// overridable definition of get_audio_speaker_mode, which uses it.
	static PropertyInfo info() {
		return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM, StringName("AudioServer.SpeakerMode"));
	}
};

namespace {

// The frame's sound block crosses as its address.
struct ConstVoidAddressTag {
	// The type name shown for the pointer in the method description of write_frame.
	static constexpr const char *name = "const void";
};
using AudioAddress = NativeAddress<ConstVoidAddressTag>;

// For the four queries that are const members; the three write operations change the writer and
// use WRITER_MUT. Both mark the method as one an implementation is required to supply.
constexpr uint32_t WRITER_CONST = METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED | METHOD_FLAG_CONST;
constexpr uint32_t WRITER_MUT = METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED;

// The settings of movie recording, in definition order. A null hint string: no description.
struct MovieSetting {
	const char *key;
	Variant::Type type;
	// The default of numeric and boolean rows. Integers of this size are exact in a double, so
	// 48000 comes back unchanged when define_settings converts it.
	double value;
	// The default of STRING rows, which ignore value; the other types leave it null.
	const char *text;
	PropertyHint hint;
	const char *hint_string;
	bool basic;
};

// In an enumeration hint, "label:number" stores the number and a bare label stores its position.
// Encoding speed 4 is therefore "Fastest", bit depth 16 is stored as 16, and speaker mode 0 is
// "Stereo". Keep the numbers when reordering the labels, or saved projects change their meaning.
const MovieSetting movie_settings[] = {
	{ "editor/movie_writer/mix_rate", Variant::INT, 48000, nullptr, PROPERTY_HINT_RANGE, "8000,192000,1,suffix:Hz", false },
	{ "editor/movie_writer/speaker_mode", Variant::INT, 0, nullptr, PROPERTY_HINT_ENUM, "Stereo,3.1,5.1,7.1", false },
	{ "editor/movie_writer/video_quality", Variant::FLOAT, 0.75, nullptr, PROPERTY_HINT_RANGE, "0.0,1.0,0.01", false },
	{ "editor/movie_writer/audio_bit_depth", Variant::INT, 16, nullptr, PROPERTY_HINT_ENUM, "16:16,32:32", false },
	{ "editor/movie_writer/ogv/audio_quality", Variant::FLOAT, 0.5, nullptr, PROPERTY_HINT_RANGE, "-0.1,1.0,0.01", false },
	{ "editor/movie_writer/ogv/encoding_speed", Variant::INT, 4, nullptr, PROPERTY_HINT_ENUM,
			"Fastest (Lowest Efficiency):4,Fast (Low Efficiency):3,Slow (High Efficiency):2,Slowest (Highest Efficiency):1", false },
	{ "editor/movie_writer/ogv/keyframe_interval", Variant::INT, 64, nullptr, PROPERTY_HINT_RANGE, "1,1024,1", false },
	{ "editor/movie_writer/movie_file", Variant::STRING, 0, "", PROPERTY_HINT_NONE, nullptr, true },
	{ "editor/movie_writer/disable_vsync", Variant::BOOL, 0, nullptr, PROPERTY_HINT_NONE, nullptr, true },
	{ "editor/movie_writer/fps", Variant::INT, 60, nullptr, PROPERTY_HINT_RANGE, "1,300,1,suffix:FPS", true },
};

// Without an OS object each reading is 0, so a measured span becomes 0 as well.
uint64_t ticks_usec() {
	const OS *os = OS::get_singleton();
	return os ? os->get_ticks_usec() : 0;
}

// "hh:mm:ss" of a number of seconds.
String clock_text(uint64_t p_seconds) {
	// Hours are not wrapped at a day, and the padding is a minimum width: 3725 seconds give
	// 01:02:05 and 360000 give 100:00:00.
	return vformat("%s:%s:%s", String::num_uint64(p_seconds / 3600).pad_zeros(2), String::num_uint64((p_seconds % 3600) / 60).pad_zeros(2),
			String::num_uint64(p_seconds % 60).pad_zeros(2));
}

// Called with a Variant, "add_writer" passes on only an object that is a MovieWriter.
void add_writer_bind(Object *p_object) {
	// For an object of another class the cast yields null, which add_writer reports and does not
	// list.
	MovieWriter::add_writer(Object::down_cast<MovieWriter>(p_object));
}

} // namespace

void MovieWriter::define_settings() {
	if (!ProjectSettings::get_singleton()) {
		return;
	}
	for (const MovieSetting &row : movie_settings) {
		Variant value;
		// The Variant must have the type its row declares; assigning the double directly would
		// make the integer and boolean settings floating-point. The default branch serves the
		// FLOAT rows, and a row of a further type would need its own case.
		switch (row.type) {
			case Variant::INT:
				value = int64_t(row.value);
				break;
			case Variant::BOOL:
				value = row.value != 0;
				break;
			case Variant::STRING:
				value = String(row.text);
				break;
			default:
				value = row.value;
				break;
		}
		if (row.hint_string) {
			ProjectSettings::define_global_with_info(PropertyInfo(row.type, row.key, row.hint, row.hint_string, PROPERTY_USAGE_DEFAULT), value, false, false, row.basic, false);
		} else {
			ProjectSettings::define_global(row.key, value, false, false, row.basic, false);
		}
	}
}

// Entries 0 to writer_count - 1 are set and the rest are null. The pointers are borrowed, so a
// listed writer has to stay alive until clear_writers; there is no removal of a single one.
MovieWriter *MovieWriter::writers[MovieWriter::MAX_WRITERS] = {};
uint32_t MovieWriter::writer_count = 0;

// Each line gives the flags, the result type and the argument types, in the order in which the
// forwarding method below passes them. A changed signature has to be changed in both places.
ZN_OVERRIDABLE_DEFINE(MovieWriter, get_audio_mix_rate, "servers/movie_writer/movie_writer.h", WRITER_CONST, uint32_t)
ZN_OVERRIDABLE_DEFINE(MovieWriter, get_audio_speaker_mode, "servers/movie_writer/movie_writer.h", WRITER_CONST, AudioServer::SpeakerMode)
ZN_OVERRIDABLE_DEFINE(MovieWriter, write_begin, "servers/movie_writer/movie_writer.h", WRITER_MUT, Error, Vector2i, uint32_t, String)
ZN_OVERRIDABLE_DEFINE(MovieWriter, write_frame, "servers/movie_writer/movie_writer.h", WRITER_MUT, Error, Ref<Image>, AudioAddress)
ZN_OVERRIDABLE_DEFINE(MovieWriter, write_end, "servers/movie_writer/movie_writer.h", WRITER_MUT, void)
ZN_OVERRIDABLE_DEFINE(MovieWriter, handles_file, "servers/movie_writer/movie_writer.h", WRITER_CONST, bool, String)
ZN_OVERRIDABLE_DEFINE(MovieWriter, get_supported_extensions, "servers/movie_writer/movie_writer.h", WRITER_CONST, PackedStringArray)

void MovieWriter::_bind_methods() {
	// Bound as a static method because the list belongs to the class, and through the wrapper so
	// that the argument is checked for its class first.
	ClassDB::bind_static_method(get_class_static(), "add_writer", &add_writer_bind);
	const StringName cls = get_class_static();
	ClassDB::add_virtual_method(cls, _qzvirtual__get_audio_mix_rate_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__get_audio_speaker_mode_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__write_begin_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__write_frame_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__write_end_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__handles_file_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__get_supported_extensions_method_info());
	// Needs ProjectSettings to exist when the class is registered; otherwise no setting is
	// defined.
	define_settings();
}

// ---- The writer operations, forwarded.

uint32_t MovieWriter::get_audio_mix_rate() const {
	// The local starts with the fallback, which survives when no script or extension supplies the
	// operation. The other forwarding methods with a result work the same way.
	uint32_t rate = 48000;
	ZN_OVERRIDABLE_CALL(get_audio_mix_rate, &rate);
	return rate;
}

AudioServer::SpeakerMode MovieWriter::get_audio_speaker_mode() const {
	AudioServer::SpeakerMode mode = AudioServer::SPEAKER_MODE_STEREO;
	ZN_OVERRIDABLE_CALL(get_audio_speaker_mode, &mode);
	return mode;
}

Error MovieWriter::write_begin(const Size2i &p_movie_size, uint32_t p_fps, const String &p_base_path) {
	Error err = ERR_UNCONFIGURED;
	ZN_OVERRIDABLE_CALL(write_begin, &err, Vector2i(p_movie_size), p_fps, p_base_path);
	return err;
}

Error MovieWriter::write_frame(const Ref<Image> &p_image, const int32_t *p_audio_data) {
	Error err = ERR_UNCONFIGURED;
	// Only the address crosses, without a length. The receiver derives the size from the mix rate,
	// frame rate and channel count, and must copy samples it wants to keep, because the next
	// add_frame refills the same buffer.
	ZN_OVERRIDABLE_CALL(write_frame, &err, p_image, AudioAddress(static_cast<const void *>(p_audio_data)));
	return err;
}

void MovieWriter::write_end() {
	ZN_OVERRIDABLE_CALL_VOID(write_end);
}

bool MovieWriter::handles_file(const String &p_path) const {
	bool handles = false;
	ZN_OVERRIDABLE_CALL(handles_file, &handles, p_path);
	return handles;
}

void MovieWriter::get_supported_extensions(List<String> *r_extensions) const {
	PackedStringArray extensions;
	// Found extensions are appended to whatever the caller's list already holds; without an
	// implementation the list stays as it was.
	if (ZN_OVERRIDABLE_CALL(get_supported_extensions, &extensions)) {
		for (const String &extension : extensions) {
			r_extensions->push_back(extension);
		}
	}
}

// ---- The list of writers.

void MovieWriter::add_writer(MovieWriter *p_writer) {
	// The search calls every entry: a missing writer must never be listed.
	CHECK_NULL_MSG(p_writer, "Only a MovieWriter can be added to the movie writers.");
	// Tested before the write below, which would otherwise run past the fixed array. Duplicates
	// are not looked for: a writer added twice takes two slots.
	CHECK_FAIL(writer_count == MAX_WRITERS);
	writers[writer_count++] = p_writer;
}

MovieWriter *MovieWriter::find_writer_for_file(const String &p_path) {
	// Runs backwards so that a writer registered later takes precedence over earlier ones for the
	// same file type. The index is signed because the loop ends at -1, which an unsigned one could
	// never reach.
	for (int i = int(writer_count) - 1; i >= 0; i--) {
		if (writers[i]->handles_file(p_path)) {
			return writers[i];
		}
	}
	return nullptr;
}

void MovieWriter::clear_writers() {
	// The loop variable is a reference to the slot; a copy of the pointer would leave the array
	// unchanged.
	for (MovieWriter *&writer : writers) {
		writer = nullptr;
	}
	writer_count = 0;
}

// ---- A recording.

String MovieWriter::format_movie_time(uint64_t p_frames, uint64_t p_fps) {
	if (p_fps == 0) {
		return clock_text(0) + ":00";
	}
	// The last field counts leftover frames, not hundredths of a second: 150 frames at 60 per
	// second give 00:00:02:30. Above 100 frames per second it can grow to three digits.
	return clock_text(p_frames / p_fps) + ":" + String::num_uint64(p_frames % p_fps).pad_zeros(2);
}

// A nonzero fps is the sign that a recording is running. It is cleared on entry and set only once
// the audio driver is configured, so after a refused begin the other two steps see 0, even if an
// earlier recording had succeeded.
void MovieWriter::begin(const Size2i &p_movie_size, uint32_t p_fps, const String &p_base_path) {
	// Every step divides by the frame rate: a recording at 0 frames per second is refused.
	fps = 0;
	CHECK_FAIL_MSG(p_fps == 0, "The movie frame rate must be at least 1 frame per second.");

	project_name = ProjectSettings::get_singleton() ? String(ProjectSettings::get_singleton()->get_setting("application/config/name")) : String();
	movie_size = p_movie_size;
	// The multiplication sign is outside ASCII, so the literal has to be decoded as UTF-8
	// explicitly to print correctly.
	print_line(vformat(String::parse_utf8("Movie Maker mode enabled, recording movie in %s\u00D7%s @ %d FPS..."), movie_size.x, movie_size.y, int64_t(p_fps)));

	String directory = p_base_path.get_base_dir();
	if (directory.is_relative_path()) {
		directory = "res://" + directory;
	}
	const Ref<DirAccess> dir = DirAccess::open(directory);
	if (dir.is_valid()) {
		const uint64_t space_left = dir->get_space_left();
		// The limit is 10 GiB, or 10737418240 bytes. Falling below it only warns; the recording
		// goes on.
		if (double(10ULL * 1024 * 1024 * 1024) > double(space_left)) {
			WARN_MSG(vformat("Current available space on disk is low (%s). MovieWriter will fail during movie recording if the disk runs out of available space.",
					String::humanize_size(space_left)));
		}
	} else {
		// The writer may still make the directory; the check needs it to exist.
		WARN_MSG(vformat("The movie's directory \"%s\" cannot be opened: the available disk space is not checked.", directory));
	}

	cpu_time = 0.0f;
	gpu_time = 0.0f;
	encoding_time_usec = 0;

	// The writer decides the rate, and it must be known before the driver is configured and the
	// buffer sized.
	mix_rate = get_audio_mix_rate();
	AudioDriverDummy *driver = AudioDriverDummy::get_dummy_instance();
	driver->set_mix_rate(int(mix_rate));
	driver->set_speaker_mode(get_audio_speaker_mode());
	fps = p_fps;
	// For example, 44100 Hz at 24 frames per second leaves 12, so each video frame lacks 12 sample
	// frames, or 288 per second of movie. 48000 Hz at 60 divides evenly.
	if (mix_rate % fps != 0) {
		WARN_MSG("MovieWriter's audio mix rate (" + String::num_uint64(mix_rate) + ") can not be divided by the recording FPS (" + String::num_uint64(fps) +
				"). Audio may go out of sync over time.");
	}
	// Read after the speaker mode is set, since the channel count follows from it.
	audio_channels = driver->get_channels();
	// Counts single samples over all channels: 2 channels at 48000 Hz and 60 frames per second
	// give 1600. Multiplying before dividing never makes the buffer smaller than what add_frame
	// mixes: at 44100 Hz and 24 it holds 3675 samples while 2 × 1837 = 3674 are filled.
	audio_mix_buffer.resize(uint32_t(uint64_t(audio_channels) * mix_rate / fps));
	for (int32_t &sample : audio_mix_buffer) {
		sample = 0; // Silence until the first mix.
	}

	// Comes last so that the writer can already query the frame rate, channel count and movie size
	// while it prepares its output.
	write_begin(p_movie_size, p_fps, p_base_path);
}

Ref<Image> MovieWriter::_capture_frame() {
	RenderingServer *rs = RenderingServer::get_singleton();
	Ref<Image> image;
	RID viewport;
	if (rs) {
		viewport = rs->viewport_find_from_screen_attachment(0);
		if (viewport.is_valid()) {
			image = rs->texture_2d_get(rs->viewport_get_texture(viewport));
		}
	}
	// Past this test the image has pixels, which implies a rendering server and a valid viewport;
	// the code below uses both unchecked. A black frame returns early and adds nothing to the
	// render times.
	if (image.is_null() || image->is_empty()) {
		// No window viewport, or a renderer that keeps no pixels: a black frame keeps the movie's
		// pictures in step with its sound.
		return Image::create_empty(MAX(movie_size.x, 1), MAX(movie_size.y, 1), false, Image::FORMAT_RGB8);
	}
	// The picture is cropped around its centre to the movie's shape and then scaled, so nothing is
	// stretched and no bars appear. A 1920×1080 image for a 1000×1000 movie keeps 1080 columns
	// starting at x = 420.
	if (image->get_width() != movie_size.x || image->get_height() != movie_size.y) {
		const float image_aspect = float(image->get_width()) / float(image->get_height());
		const float movie_aspect = float(movie_size.x) / float(movie_size.y);
		if (image_aspect > movie_aspect) {
			const int new_width = int(image->get_height() * movie_aspect);
			image->crop_from_point((image->get_width() - new_width) / 2, 0, new_width, image->get_height());
		} else if (movie_aspect > image_aspect) {
			// The opposite case trims top and bottom: a 1000×1000 image for a 1920×1080 movie
			// keeps 562 rows starting at y = 219.
			const int new_height = int(image->get_width() / movie_aspect);
			image->crop_from_point(0, (image->get_height() - new_height) / 2, image->get_width(), new_height);
		}
		image->resize(movie_size.x, movie_size.y, Image::INTERPOLATE_BILINEAR);
	}
	// With HDR 2D the viewport holds linear colour, which would look too dark if stored as it is.
	// The image becomes 8-bit first and is then encoded as sRGB.
	if (rs->viewport_is_using_hdr_2d(viewport)) {
		image->convert(Image::FORMAT_RGBA8);
		image->linear_to_srgb();
	}
	// Requested on every captured frame because the viewport is looked up anew each time and may
	// have changed.
	rs->viewport_set_measure_render_time(viewport, true);
	// Totals are in milliseconds, as the division in end shows. The CPU figure also includes the
	// frame set-up, which belongs to no single viewport.
	cpu_time = float(double(cpu_time) + rs->viewport_get_measured_render_time_cpu(viewport) + rs->get_frame_setup_time_cpu());
	gpu_time = float(double(gpu_time) + rs->viewport_get_measured_render_time_gpu(viewport));
	return image;
}

// The main window's title shows the recording's progress. Windows belong to the scene layer: the
// one shown in window 0 is the object the display server has attached to it (none on servers
// that attach nothing, such as the headless one).
void MovieWriter::_show_progress_in_title() const {
	const DisplayServer *ds = DisplayServer::get_singleton();
	if (!ds) {
		return;
	}
	// Going through the instance id gives null for a window that has since been freed, where a
	// stored pointer would dangle.
	Object *window = ObjectDB::get_instance(ds->window_get_attached_instance_id(DisplayServerEnums::MAIN_WINDOW_ID));
	if (!window) {
		return;
	}
	const uint64_t frames = Engine::get_singleton() ? Engine::get_singleton()->get_frames_drawn() : 0;
	window->set("title", vformat("MovieWriter: Frame %d (time: %s) - %s", int64_t(frames), format_movie_time(frames, fps), project_name));
}

void MovieWriter::add_frame() {
	if (fps == 0) {
		return; // Not recording: begin refused the frame rate.
	}
	_show_progress_in_title();
	const Ref<Image> image = _capture_frame();

	// The remainder of mix rate / fps is dropped every frame (begin warned about it).
	AudioDriverDummy::get_dummy_instance()->mix_audio(int(mix_rate / fps), audio_mix_buffer.ptr());

	// Only the writer's own work is timed; capturing the picture and mixing the sound stay outside
	// the encoding time.
	const uint64_t started = ticks_usec();
	write_frame(image, audio_mix_buffer.ptr());
	encoding_time_usec += ticks_usec() - started;
}

void MovieWriter::end() {
	if (fps == 0) {
		return;
	}
	// Closing the file can take long in some formats, so it counts as encoding time and must
	// happen before the report is printed.
	const uint64_t started = ticks_usec();
	write_end();
	encoding_time_usec += ticks_usec() - started;

	const String rule = String("-").repeat(80);
	print_line(rule);
	String movie_path;
	const Engine *engine = Engine::get_singleton();
	if (engine) {
		movie_path = engine->get_write_movie_path();
	}
	// Affects the printed path only: a relative one is shown as an absolute path below the project
	// folder.
	if (movie_path.is_relative_path() && ProjectSettings::get_singleton()) {
		movie_path = ProjectSettings::get_singleton()->globalize_path("res://").path_join(movie_path);
	}
	print_line(vformat("Done recording movie at path: %s", movie_path));

	const uint64_t frames = engine ? engine->get_frames_drawn() : 0;
	const uint64_t movie_seconds = frames / fps;
	const OS *os = OS::get_singleton();
	// The tick count starts with the engine, not with begin, so the reported duration includes
	// start-up.
	const uint64_t real_seconds = (os ? os->get_ticks_msec() : 0) / 1000;
	// Both lengths are raised to at least one second, which avoids a division by zero in very
	// short runs. A 10-second movie made in 20 seconds gives 50 percent.
	const uint32_t speed = uint32_t(float(MAX(movie_seconds, uint64_t(1))) / float(MAX(real_seconds, uint64_t(1))) * 100.0f);
	print_line(vformat("%d frames at %d FPS (movie length: %s), recorded in %s (%d%% of real-time speed).", int64_t(frames), int64_t(fps),
			format_movie_time(frames, fps), clock_text(real_seconds), int64_t(speed)));
	// With no frame drawn the averages are zero rather than a division by zero.
	const float frame_count = float(frames);
	const auto average = [frame_count](float p_total) { return frame_count > 0 ? p_total / frame_count : 0.0f; };
	print_line(vformat("CPU render time: %.2f seconds (average: %.2f ms/frame)", cpu_time / 1000.0f, average(cpu_time)));
	print_line(vformat("GPU render time: %.2f seconds (average: %.2f ms/frame)", gpu_time / 1000.0f, average(gpu_time)));
	// This total is in microseconds, unlike the two above, hence the different divisors: 3000000
	// over 600 frames prints 3.00 seconds and 5.00 ms per frame.
	print_line(vformat("Encoding time: %.2f seconds (average: %.2f ms/frame)", float(encoding_time_usec) / 1000000.0f, average(float(encoding_time_usec) / 1000.0f)));
	print_line(rule);
}
