// MovieWriterPNGWAV: numbered PNG frames and one WAV sound track, the header written at the start
// with placeholder sizes and patched when the recording ends.
#include "servers/movie_writer/movie_writer_pngwav.h"

#include "core/config/project_settings.h"
#include "core/io/dir_access.h"

// Records a movie as numbered PNG pictures plus one WAV track of 32-bit samples. write_begin must
// succeed first: it fixes the base path and the audio block size, opens the track and writes a
// 44-byte header with provisional sizes. Each write_frame then stores one picture and appends one
// block of sound, and write_end works out the sample bytes from the file position and patches the
// header. The open track file and the frame counter are the state that these calls share.
uint32_t MovieWriterPNGWAV::channels_of(AudioServer::SpeakerMode p_mode) {
	switch (p_mode) {
		case AudioServer::SPEAKER_SURROUND_31:
			return 4;
		case AudioServer::SPEAKER_SURROUND_51:
			return 6;
		case AudioServer::SPEAKER_SURROUND_71:
			return 8;
		default:
			return 2;
	}
}

MovieWriterPNGWAV::MovieWriterPNGWAV() {
	// Without project settings, or without one of the two keys, the member defaults stay: 48000 Hz
	// and stereo.
	if (ProjectSettings *settings = ProjectSettings::get_singleton()) {
		if (settings->has_setting("editor/movie_writer/mix_rate")) {
			mix_rate = uint32_t(settings->get_setting_with_override("editor/movie_writer/mix_rate").operator int64_t());
		}
		if (settings->has_setting("editor/movie_writer/speaker_mode")) {
			speaker_mode = AudioServer::SpeakerMode(settings->get_setting_with_override("editor/movie_writer/speaker_mode").operator int64_t());
		}
	}
}

// Frame 7 gives base_path + "00000007.png". The modulo keeps the number at eight digits, so frame
// 100000000 uses the name of frame 0 again.
String MovieWriterPNGWAV::zeros_str(uint32_t p_index) const {
	return base_path + String::num_uint64(p_index % 100000000).pad_zeros(8) + ".png";
}

bool MovieWriterPNGWAV::handles_file(const String &p_path) const {
	// Lower-casing the extension lets "clip.PNG" match as well.
	return p_path.get_extension().to_lower() == "png";
}

void MovieWriterPNGWAV::get_supported_extensions(List<String> *r_extensions) const {
	r_extensions->push_back("png");
}

Error MovieWriterPNGWAV::write_begin(const Size2i &, uint32_t p_fps, const String &p_base_path) {
	// The audio block divides by the frame rate.
	CHECK_FAIL_V_MSG(p_fps == 0, ERR_INVALID_PARAMETER, "The movie frame rate must be at least 1 frame per second.");
	base_path = p_base_path.get_basename();
	if (base_path.is_relative_path()) {
		base_path = "res://" + base_path;
	}

	{
		// The frames of an earlier recording under this name go, up to the first missing number.
		Ref<DirAccess> d = DirAccess::open(base_path.get_base_dir());
		CHECK_FAIL_V(d.is_null(), FAILED);
		const String file = base_path.get_file();
		for (uint32_t i = 0;; i++) {
			// Must build the same name as zeros_str, but without the directory, since d is already
			// open there.
			const String name = file + String::num_uint64(i % 100000000).pad_zeros(8) + ".png";
			if (d->remove(name) != OK) {
				break;
			}
		}
	}

	f_wav = FileAccess::open(base_path + ".wav", FileAccess::WRITE_READ);
	CHECK_FAIL_V(f_wav.is_null(), ERR_CANT_OPEN);

	fps = p_fps;
	const uint32_t channels = channels_of(speaker_mode);
	// Bytes of sound per movie frame, at 4 bytes a sample: 48000 Hz, 60 fps and stereo give 800 *
	// 2 * 4 = 6400. The division comes first and rounds down, so a block holds whole sample
	// frames.
	audio_block_size = (mix_rate / fps) * channels * 4;

	f_wav->store_buffer(reinterpret_cast<const uint8_t *>("RIFF"), 4);
	f_wav->store_32(36); // Patched by write_end.
	f_wav->store_buffer(reinterpret_cast<const uint8_t *>("WAVE"), 4);
	f_wav->store_buffer(reinterpret_cast<const uint8_t *>("fmt "), 4);
	// Length of the format fields that follow, up to and including the bits per sample: 2 + 2 + 4
	// + 4 + 2 + 2 = 16 bytes.
	f_wav->store_32(16);
	f_wav->store_16(1); // Integer PCM.
	f_wav->store_16(uint16_t(channels));
	f_wav->store_32(mix_rate);
	f_wav->store_32(mix_rate * channels * 4);
	f_wav->store_16(uint16_t(channels * 4));
	f_wav->store_16(32);
	f_wav->store_buffer(reinterpret_cast<const uint8_t *>("data"), 4);
	f_wav->store_32(0); // Patched by write_end.
	// The samples start here, at byte 44; write_end subtracts this to get the size of the data.
	data_start_position = uint32_t(f_wav->get_position());
	return OK;
}

Error MovieWriterPNGWAV::write_frame(const Ref<Image> &p_image, const int32_t *p_audio_data) {
	// Fails until write_begin has opened the sound track.
	CHECK_FAIL_V(f_wav.is_null(), ERR_UNCONFIGURED);

	Error err = OK;
	const String path = zeros_str(frame_count);
	if (p_image.is_null()) {
		ERROR_MSG(vformat("Movie frame %d has no image: \"%s\" is not written.", int64_t(frame_count), path));
		err = ERR_INVALID_PARAMETER;
	} else {
		const Vector<uint8_t> png = p_image->save_png_to_buffer();
		const Ref<FileAccess> fi = FileAccess::open(path, FileAccess::WRITE);
		if (png.is_empty()) {
			ERROR_MSG(vformat("Movie frame %d could not be encoded as PNG.", int64_t(frame_count)));
			err = ERR_CANT_CREATE;
		} else if (fi.is_null()) {
			ERROR_MSG(vformat("Cannot open the movie frame file \"%s\" for writing.", path));
			err = ERR_CANT_OPEN;
		} else {
			fi->store_buffer(png);
		}
	}
	// The sound goes on whatever became of the picture, so the track keeps the movie's length.
	if (p_audio_data) {
		// p_audio_data must hold at least audio_block_size bytes; its length is not passed in and
		// cannot be checked here.
		f_wav->store_buffer(reinterpret_cast<const uint8_t *>(p_audio_data), audio_block_size);
	}
	// Counts failed pictures too, so a file's number still gives its place in the movie and a lost
	// frame leaves a gap in the numbering.
	frame_count++;
	return err;
}

bool MovieWriterPNGWAV::wav_sizes(uint64_t p_data_bytes, uint32_t &r_riff_size, uint32_t &r_data_size) {
	// The RIFF size counts the 36 header bytes after its own field.
	constexpr uint64_t limit = uint64_t(UINT32_MAX) - 36;
	const bool fits = p_data_bytes <= limit;
	if (!fits) {
		ERROR_MSG(vformat("The WAV sound track holds %s bytes, more than its header can state: its sizes are written as the largest possible.",
				String::num_uint64(p_data_bytes)));
	}
	// Clamping before the addition keeps data + 36 within 32 bits. 384000 bytes give a RIFF size
	// of 384036; at the limit the RIFF size is exactly UINT32_MAX.
	const uint64_t data = fits ? p_data_bytes : limit;
	r_riff_size = uint32_t(data + 36);
	r_data_size = uint32_t(data);
	return fits;
}

void MovieWriterPNGWAV::write_end() {
	if (f_wav.is_null()) {
		return;
	}
	const uint64_t total = f_wav->get_position();
	uint32_t riff_size = 0;
	uint32_t data_size = 0;
	wav_sizes(total - data_start_position, riff_size, data_size);
	// Offset 4 holds the RIFF size, right after the "RIFF" tag. Offset 40 holds the data size: 12
	// bytes of RIFF header, 24 of format chunk and the 4 of "data" precede it.
	f_wav->seek(4);
	f_wav->store_32(riff_size);
	f_wav->seek(40);
	f_wav->store_32(data_size);
	// Back to the end, so that the position again equals the length of the track and a later write
	// would append instead of overwriting samples.
	f_wav->seek(total);
	f_wav->flush(); // Readable as a whole while the file stays open.
}
