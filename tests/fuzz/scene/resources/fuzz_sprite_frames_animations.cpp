// Feeds arbitrary bytes, decoded as a value with objects refused, to SpriteFrames' stored-form
// reader, then runs every query over what it kept: names, speeds, loop modes, frame counts, each
// frame's texture and duration (and the indices just outside). The stored form written back must
// read again to the same stored form.
#include "core/io/marshalls.h"
#include "core/string/print_string.h"
#include "core/variant/array.h"
#include "scene/resources/sprite_frames.h"
#include "tests/fuzz/fuzz_support.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void teardown_tables() {
	Variant::unregister_builtin_tables();
}

bool setup() {
	fuzz_setup_engine();
	print_line_enabled = false;
	Variant::register_builtin_tables();
	std::atexit(teardown_tables);
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<Resource>();
	ClassDB::register_class<EncodedObjectAsID>();
	ClassDB::register_class<SpriteFrames>();
	return true;
}

void query_everything(const Ref<SpriteFrames> &p_frames) {
	const Vector<String> names = p_frames->get_animation_names();
	List<StringName> listed;
	p_frames->get_animation_list(&listed);
	FUZZ_ASSERT(listed.size() == names.size());
	for (const StringName &name : listed) {
		FUZZ_ASSERT(p_frames->has_animation(name));
		(void)p_frames->get_animation_speed(name);
		(void)p_frames->get_animation_loop(name);
		(void)p_frames->get_animation_loop_mode(name);
		const int count = p_frames->get_frame_count(name);
		FUZZ_ASSERT(count >= 0);
		for (int i = -1; i <= count; i++) {
			(void)p_frames->get_frame_texture(name, i);
			const float duration = p_frames->get_frame_duration(name, i);
			// Every stored duration was raised to the minimum (NaN stays NaN).
			FUZZ_ASSERT(std::isnan(duration) || duration >= SpriteFrames::MIN_FRAME_DURATION);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = setup();
	(void)ready;
	if (size > (1u << 20)) {
		return 0;
	}
	Variant value;
	if (decode_variant(value, data, int(size), nullptr, false) != OK) {
		return 0;
	}
	Ref<SpriteFrames> frames;
	frames.instantiate();
	frames->_set_animations(value.get_type() == Variant::ARRAY ? Array(value) : Array());
	query_everything(frames);

	const Array stored = frames->_get_animations();
	Ref<SpriteFrames> again;
	again.instantiate();
	again->_set_animations(stored);
	query_everything(again);
	FUZZ_ASSERT(again->get_animation_names() == frames->get_animation_names());
	const Array stored_again = again->_get_animations();
	FUZZ_ASSERT(stored_again.size() == stored.size());
	for (int i = 0; i < stored.size(); i++) {
		const Dictionary a = stored[i];
		const Dictionary b = stored_again[i];
		FUZZ_ASSERT(StringName(a["name"]) == StringName(b["name"]));
		FUZZ_ASSERT(int64_t(a["loop"]) == int64_t(b["loop"]));
		FUZZ_ASSERT(Array(a["frames"]).size() == Array(b["frames"]).size());
	}
	return 0;
}
