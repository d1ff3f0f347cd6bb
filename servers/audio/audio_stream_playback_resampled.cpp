// AudioStreamPlaybackResampled: Catmull-Rom interpolation over a window of source frames, read at
// a 16-bit fixed-point position and refilled a block at a time.

#include "servers/audio/audio_stream_playback_resampled.h"

#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "servers/audio/audio_server.h"

using ResampledFrameAddress = NativeAddress<AudioFrameAddressTag>;

// Turns blocks of frames at a source's own rate into output at the server's mix rate. mix() walks
// a fixed-point position through a window of 4 history frames and a 128-frame block, interpolating
// between four neighbours, and calls refill() whenever the position leaves the block. refill()
// gets its frames from _mix_internal(), which a derived class or the mix_resampled slot supplies.
// begin_resample() has to run before a new sound is mixed, since it loads the first block and
// rewinds the position.
ZN_OVERRIDABLE_DEFINE(AudioStreamPlaybackResampled, mix_resampled, "servers/audio/audio_stream_playback_resampled.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, int, ResampledFrameAddress, int)
ZN_OVERRIDABLE_DEFINE(AudioStreamPlaybackResampled, get_stream_sampling_rate, "servers/audio/audio_stream_playback_resampled.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST | METHOD_FLAG_VIRTUAL_REQUIRED, float)

AudioStreamPlaybackResampled::AudioStreamPlaybackResampled() {
	// With a silent window, mixing before begin_resample() reads zeros for the first block instead
	// of indeterminate frames.
	for (AudioFrame &frame : resample_window) {
		frame = AudioFrame(0, 0);
	}
}

int AudioStreamPlaybackResampled::_mix_internal(AudioFrame *p_buffer, int p_frames) {
	// A source that gives no answer counts as having produced 0 frames, which refill() records as
	// an end at the very start of the block.
	int ret = 0;
	ZN_OVERRIDABLE_CALL(mix_resampled, &ret, ResampledFrameAddress(static_cast<const void *>(p_buffer)), p_frames);
	return ret;
}

float AudioStreamPlaybackResampled::get_stream_sampling_rate() {
	// A rate of 0 makes the step in mix() zero, so the position stands still.
	float ret = 0.0f;
	ZN_OVERRIDABLE_CALL(get_stream_sampling_rate, &ret);
	return ret;
}

void AudioStreamPlaybackResampled::refill() {
	// The last four frames, at 128 to 131, move to the front before the block is overwritten.
	// Interpolation at the start of the new block reaches back to them, and without the copy each
	// block border would click.
	for (int i = 0; i < HISTORY_FRAMES; i++) {
		resample_window[i] = resample_window[BLOCK_FRAMES + i];
	}
	const int count = _mix_internal(resample_window + HISTORY_FRAMES, BLOCK_FRAMES);
	window_end = count == BLOCK_FRAMES ? -1 : count;
}

void AudioStreamPlaybackResampled::begin_resample() {
	// Clearing the history keeps the end of an earlier sound out of the new one. At position 0 the
	// four points are window frames 1 to 4, so the output passes through the first new frame two
	// source frames later.
	for (int i = 0; i < HISTORY_FRAMES; i++) {
		resample_window[i] = AudioFrame(0, 0);
	}
	_mix_internal(resample_window + HISTORY_FRAMES, BLOCK_FRAMES);
	read_position = 0;
}

int AudioStreamPlaybackResampled::mix(AudioFrame *p_buffer, float p_rate_scale, int p_frames) {
	if (p_frames <= 0) {
		return p_frames == 0 ? 0 : -1;
	}
	const AudioServer *server = AudioServer::get_singleton();
	const float mix_rate = server ? server->get_mix_rate() : 0.0f;
	const float speed = server ? server->get_playback_speed_scale() : 1.0f;
	const float source_rate = get_stream_sampling_rate();

	// A negative or not-a-number step stands still and a huge one is held to 16 blocks per frame,
	// so that the refill loop always ends.
	const double step_value = double(source_rate * p_rate_scale * speed) / double(mix_rate) * double(POSITION_ONE);
	// The limit is applied while the value is still a double, because converting one too large for
	// uint64_t is undefined. As an example of a normal step, a 22050 Hz source at a 44100 Hz mix
	// rate, with pitch and speed 1, gives 32768, half a source frame per output frame.
	constexpr double max_step = double(uint64_t(16 * BLOCK_FRAMES) << POSITION_BITS);
	uint64_t step = 0;
	if (step_value > 0.0) {
		step = uint64_t(step_value < max_step ? step_value : max_step);
	}

	constexpr uint64_t window_span = uint64_t(BLOCK_FRAMES) << POSITION_BITS;
	int end_at = -1;
	for (int i = 0; i < p_frames; i++) {
		// The position stays below 128 whole frames, so p is at most 127 and the highest index
		// read, p + 4, is 131, the last frame of the window.
		const uint32_t p = uint32_t(read_position >> POSITION_BITS);
		const float mu = float(read_position & (POSITION_ONE - 1)) / float(POSITION_ONE);
		const AudioFrame &y0 = resample_window[p + 1];
		const AudioFrame &y1 = resample_window[p + 2];
		const AudioFrame &y2 = resample_window[p + 3];
		const AudioFrame &y3 = resample_window[p + 4];
		// The first output frame that meets the end is remembered, and later ones do not replace
		// it. With window_end at 100 this happens once p reaches 96.
		if (window_end >= 0 && int64_t(p) + 4 >= window_end && end_at < 0) {
			end_at = i;
		}
		// Here a and b weight the slopes at y1 and y2, and c blends from y1 to y2. At mu 0 the
		// result is exactly y1. At mu 0.5, a is -0.125, b is 0.125 and c is 0.5, so the points 0,
		// 1, 1, 0 give 1.125.
		const float mu2 = mu * mu;
		const float a = (mu - 1.0f) * mu2;
		const float t = mu2 - a;
		const float b = mu - t;
		const float c = t - a;
		p_buffer[i].left = (a * (y3.left - y1.left) + b * (y2.left - y0.left)) * 0.5f + (y1.left + (y2.left - y1.left) * c);
		p_buffer[i].right = (a * (y3.right - y1.right) + b * (y2.right - y0.right)) * 0.5f + (y1.right + (y2.right - y1.right) * c);

		read_position += step;
		// A step can span several blocks, and each one has to be fetched to keep the source in
		// sequence. With the step limit this runs at most 16 times per output frame.
		while (read_position >= window_span) {
			refill();
			read_position -= window_span;
		}
	}
	// The loop does not stop at the end of the content, so the whole buffer has been written even
	// when a smaller count is returned.
	return end_at >= 0 ? end_at : p_frames;
}

void AudioStreamPlaybackResampled::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("begin_resample", &AudioStreamPlaybackResampled::begin_resample);
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__mix_resampled_method_info(), { "dst_buffer", "frame_count" }), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__get_stream_sampling_rate_method_info(), true);
}
