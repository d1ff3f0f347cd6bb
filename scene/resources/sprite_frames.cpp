// SpriteFrames: the animation map, its checked accessors and the stored form.

#include "scene/resources/sprite_frames.h"

#include "core/object/class_db.h"
#include "core/variant/dictionary.h"

namespace {

// The name is built on first use and then shared. The constructor and clear_all() both take it
// from here, so a new library and a cleared one hold the same single animation.
const StringName &default_animation_name() {
	static const StringName name("default", true);
	return name;
}

String missing_animation(const StringName &p_anim) {
	return "Animation '" + String(p_anim) + "' doesn't exist.";
}

} // namespace

// A new library starts with one animation carrying the Anim defaults: speed 5.0, linear loop and
// no frames.
SpriteFrames::SpriteFrames() {
	animations[default_animation_name()] = Anim();
}

// A name already in use is refused rather than overwritten, so the frames stored under it survive
// a repeated add.
void SpriteFrames::add_animation(const StringName &p_anim) {
	CHECK_FAIL_MSG(animations.has(p_anim), "SpriteFrames already has animation '" + String(p_anim) + "'.");
	animations[p_anim] = Anim();
}

void SpriteFrames::duplicate_animation(const StringName &p_from, const StringName &p_to) {
	CHECK_FAIL_MSG(!animations.has(p_from), vformat("SpriteFrames doesn't have animation '%s'.", p_from));
	CHECK_FAIL_MSG(animations.has(p_to), vformat("Animation '%s' already exists.", p_to));
	// Copied by value: the frame vector is shared until one side changes.
	const Anim copy = animations[p_from];
	// The value was copied into a local first, so inserting p_to cannot disturb a reference into
	// the map that is still being read.
	animations[p_to] = copy;
}

// Renaming erases the entry and inserts it again, so it moves to the end of the insertion order:
// with idle and run, renaming idle to wait lists run, wait. Renaming an animation to its own name
// is refused by the second check.
void SpriteFrames::rename_animation(const StringName &p_prev, const StringName &p_next) {
	CHECK_FAIL_MSG(!animations.has(p_prev), "SpriteFrames doesn't have animation '" + String(p_prev) + "'.");
	CHECK_FAIL_MSG(animations.has(p_next), "Animation '" + String(p_next) + "' already exists.");
	// The copy must be taken before erase(), which destroys the entry it is read from.
	const Anim moved = animations[p_prev];
	animations.erase(p_prev);
	animations[p_next] = moved;
}

Vector<String> SpriteFrames::get_animation_names() const {
	Vector<String> names;
	for (const KeyValue<StringName, Anim> &E : animations) {
		names.push_back(E.key);
	}
	// Sorting makes the result independent of the order in which animations were added, unlike
	// get_animation_list().
	names.sort();
	return names;
}

// Names are appended to r_animations without clearing it, so a caller that wants just these names
// passes an empty list.
void SpriteFrames::get_animation_list(List<StringName> *r_animations) const {
	for (const KeyValue<StringName, Anim> &E : animations) {
		r_animations->push_back(E.key);
	}
}

void SpriteFrames::set_animation_speed(const StringName &p_anim, double p_fps) {
	// Zero is accepted as a speed. The speed is checked before the name, so a negative value is
	// reported even for an unknown animation.
	CHECK_FAIL_MSG(p_fps < 0, "Animation speed cannot be negative (" + itos(int64_t(p_fps)) + ").");
	Anim *E = animations.getptr(p_anim);
	CHECK_FAIL_MSG(!E, missing_animation(p_anim));
	E->speed = p_fps;
}

double SpriteFrames::get_animation_speed(const StringName &p_anim) const {
	const Anim *E = animations.getptr(p_anim);
	CHECK_FAIL_V_MSG(!E, 0, missing_animation(p_anim));
	return E->speed;
}

void SpriteFrames::set_animation_loop(const StringName &p_anim, bool p_loop) {
	// The flag maps to just two of the three modes, so calling this on a ping-pong animation
	// replaces that mode.
	set_animation_loop_mode(p_anim, p_loop ? LOOP_LINEAR : LOOP_NONE);
}

bool SpriteFrames::get_animation_loop(const StringName &p_anim) const {
	// A ping-pong animation reads as false here. Feeding that result back into
	// set_animation_loop() would change it to LOOP_NONE, so code that must keep the mode uses
	// get_animation_loop_mode().
	return get_animation_loop_mode(p_anim) == LOOP_LINEAR;
}

void SpriteFrames::set_animation_loop_mode(const StringName &p_anim, LoopMode p_loop_mode) {
	Anim *E = animations.getptr(p_anim);
	CHECK_FAIL_MSG(!E, missing_animation(p_anim));
	E->loop_mode = p_loop_mode;
}

SpriteFrames::LoopMode SpriteFrames::get_animation_loop_mode(const StringName &p_anim) const {
	const Anim *E = animations.getptr(p_anim);
	// An unknown animation reports an error and reads as LOOP_NONE, which makes
	// get_animation_loop() return false for it too.
	CHECK_FAIL_V_MSG(!E, LoopMode::LOOP_NONE, missing_animation(p_anim));
	return E->loop_mode;
}

void SpriteFrames::add_frame(const StringName &p_anim, const Ref<Texture2D> &p_texture, float p_duration, int p_at_index) {
	Anim *E = animations.getptr(p_anim);
	CHECK_FAIL_MSG(!E, missing_animation(p_anim));
	const Frame frame = { p_texture, _clamp_duration(p_duration) };
	// An index inside the list inserts before that frame; a negative one, or one at or past the
	// end, appends. With three frames, 1 inserts between the first and second, while -1 and 3 both
	// append.
	if (p_at_index >= 0 && p_at_index < E->frames.size()) {
		E->frames.insert(p_at_index, frame);
	} else {
		E->frames.push_back(frame);
	}
	emit_changed();
}

void SpriteFrames::set_frame(const StringName &p_anim, int p_idx, const Ref<Texture2D> &p_texture, float p_duration) {
	Anim *E = animations.getptr(p_anim);
	CHECK_FAIL_MSG(!E, missing_animation(p_anim));
	CHECK_FAIL(p_idx < 0);
	// An index past the end is ignored without an error or a changed signal, whereas a negative
	// one is reported. The list is not grown to reach the index.
	if (p_idx >= E->frames.size()) {
		return;
	}
	// Going through write gives this animation its own frame vector if it still shares one with a
	// duplicate, so the duplicate keeps its old frame.
	E->frames.write[p_idx] = { p_texture, _clamp_duration(p_duration) };
	emit_changed();
}

void SpriteFrames::remove_frame(const StringName &p_anim, int p_idx) {
	Anim *E = animations.getptr(p_anim);
	CHECK_FAIL_MSG(!E, missing_animation(p_anim));
	// The frames after p_idx move down by one, so indexes a caller kept for them no longer match.
	E->frames.remove_at(p_idx);
	emit_changed();
}

int SpriteFrames::get_frame_count(const StringName &p_anim) const {
	const Anim *E = animations.getptr(p_anim);
	CHECK_FAIL_V_MSG(!E, 0, missing_animation(p_anim));
	return E->frames.size();
}

Ref<Texture2D> SpriteFrames::get_frame_texture(const StringName &p_anim, int p_idx) const {
	const Anim *E = animations.getptr(p_anim);
	CHECK_FAIL_V_MSG(!E, Ref<Texture2D>(), missing_animation(p_anim));
	CHECK_FAIL_V(p_idx < 0, Ref<Texture2D>());
	// Reading past the end quietly gives a null texture, so callers cannot tell that case from a
	// frame whose texture is unset.
	if (p_idx >= E->frames.size()) {
		return Ref<Texture2D>();
	}
	return E->frames[p_idx].texture;
}

// Each failing case returns 1.0, the same value a frame gets when no duration is given.
float SpriteFrames::get_frame_duration(const StringName &p_anim, int p_idx) const {
	const Anim *E = animations.getptr(p_anim);
	CHECK_FAIL_V_MSG(!E, 1.0, missing_animation(p_anim));
	CHECK_FAIL_V(p_idx < 0, 1.0);
	if (p_idx >= E->frames.size()) {
		return 1.0;
	}
	return E->frames[p_idx].duration;
}

// Just the frames go; the animation keeps its name, speed and loop mode.
void SpriteFrames::clear(const StringName &p_anim) {
	Anim *E = animations.getptr(p_anim);
	CHECK_FAIL_MSG(!E, missing_animation(p_anim));
	E->frames.clear();
	emit_changed();
}

void SpriteFrames::clear_all() {
	animations.clear();
	// The map was emptied on the line above, so the duplicate-name check in add_animation() cannot
	// trip here.
	add_animation(default_animation_name());
}

// ---- Stored form.

Array SpriteFrames::_get_animations() const {
	List<StringName> names;
	get_animation_list(&names);
	Vector<StringName> sorted;
	for (const StringName &name : names) {
		sorted.push_back(name);
	}
	// Ordering by the text of the names means equal libraries are stored alike, whatever order
	// their animations were added in.
	sorted.sort_custom<StringName::AlphCompare>();

	Array stored;
	for (const StringName &name : sorted) {
		// The names were just read from this map, so the pointer cannot be null.
		const Anim &anim = *animations.getptr(name);
		Dictionary d;
		d["name"] = name;
		d["speed"] = anim.speed;
		// The mode is stored as its enum number: 0 for none, 1 for linear, 2 for ping-pong.
		// Reordering LoopMode would change the meaning of stored data.
		d["loop"] = int64_t(anim.loop_mode);
		Array frames;
		for (const Frame &frame : anim.frames) {
			Dictionary f;
			f["texture"] = frame.texture;
			f["duration"] = double(frame.duration);
			frames.push_back(f);
		}
		d["frames"] = frames;
		stored.push_back(d);
	}
	return stored;
}

void SpriteFrames::_set_animations(const Array &p_animations) {
	// The stored array replaces everything, including the default animation, so an empty array
	// leaves the library with no animations.
	animations.clear();
	for (int i = 0; i < p_animations.size(); i++) {
		const Dictionary d = p_animations[i];
		// An entry lacking one of the four keys is skipped whole, and loading goes on with the
		// next one.
		CHECK_CONTINUE(!d.has("name"));
		CHECK_CONTINUE(!d.has("speed"));
		CHECK_CONTINUE(!d.has("loop"));
		CHECK_CONTINUE(!d.has("frames"));

		Anim anim;
		anim.speed = d["speed"];
		const Array frames = d["frames"];
		const Variant loop = d["loop"];
		// A boolean is accepted as well as a number: true becomes LOOP_LINEAR and false LOOP_NONE,
		// while the number 2 becomes LOOP_PINGPONG.
		anim.loop_mode = loop.get_type() == Variant::BOOL ? (bool(loop) ? LOOP_LINEAR : LOOP_NONE) : LoopMode(int32_t(loop));

		for (int j = 0; j < frames.size(); j++) {
			const Variant entry = frames[j];
			const Object *object = entry.get_validated_object();
			// This test has to come before the dictionary conversion below, because a bare texture
			// has no keys and would be skipped.
			if (object && object->has_ancestor(ANCESTOR_RESOURCE)) {
				// The older form: a bare texture with the default duration.
				anim.frames.push_back({ Ref<Texture2D>(entry), 1.0f });
				continue;
			}
			const Dictionary f = entry;
			CHECK_CONTINUE(!f.has("texture"));
			CHECK_CONTINUE(!f.has("duration"));
			// Stored durations pass through the same clamp as add_frame(), so a stored 0 is loaded
			// as 0.01.
			anim.frames.push_back({ Ref<Texture2D>(f["texture"]), _clamp_duration(float(f["duration"])) });
		}
		// If two entries share a name, the later one replaces the earlier.
		animations[StringName(d["name"])] = anim;
	}
}

void SpriteFrames::_bind_methods() {
	ClassDB::bind_method("add_animation", &SpriteFrames::add_animation);
	ClassDB::bind_method("has_animation", &SpriteFrames::has_animation);
	ClassDB::bind_method("duplicate_animation", &SpriteFrames::duplicate_animation);
	ClassDB::bind_method("remove_animation", &SpriteFrames::remove_animation);
	ClassDB::bind_method("rename_animation", &SpriteFrames::rename_animation);
	ClassDB::bind_method("get_animation_names", &SpriteFrames::get_animation_names);
	ClassDB::bind_method("set_animation_speed", &SpriteFrames::set_animation_speed);
	ClassDB::bind_method("get_animation_speed", &SpriteFrames::get_animation_speed);
	ClassDB::bind_method("set_animation_loop", &SpriteFrames::set_animation_loop);
	ClassDB::bind_method("get_animation_loop", &SpriteFrames::get_animation_loop);
	ClassDB::bind_method("set_animation_loop_mode", &SpriteFrames::set_animation_loop_mode);
	ClassDB::bind_method("get_animation_loop_mode", &SpriteFrames::get_animation_loop_mode);
	// The trailing values are the defaults for p_duration and p_at_index. They repeat those in the
	// header, so both places must change together.
	ClassDB::bind_method("add_frame", &SpriteFrames::add_frame, 1.0, -1);
	ClassDB::bind_method("set_frame", &SpriteFrames::set_frame, 1.0);
	ClassDB::bind_method("remove_frame", &SpriteFrames::remove_frame);
	ClassDB::bind_method("get_frame_count", &SpriteFrames::get_frame_count);
	ClassDB::bind_method("get_frame_texture", &SpriteFrames::get_frame_texture);
	ClassDB::bind_method("get_frame_duration", &SpriteFrames::get_frame_duration);
	ClassDB::bind_method("clear", &SpriteFrames::clear);
	ClassDB::bind_method("clear_all", &SpriteFrames::clear_all);
	ClassDB::bind_method("_set_animations", &SpriteFrames::_set_animations);
	ClassDB::bind_method("_get_animations", &SpriteFrames::_get_animations);

	const StringName cls = get_class_static();
	// The whole map is saved as one array through this property, which carries the storage and
	// internal flags but no editor flag.
	ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "animations", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_INTERNAL), "_set_animations", "_get_animations");
	const StringName loop_mode = "SpriteFrames.LoopMode";
	ClassDB::bind_integer_constant(cls, loop_mode, "LOOP_NONE", LOOP_NONE);
	ClassDB::bind_integer_constant(cls, loop_mode, "LOOP_LINEAR", LOOP_LINEAR);
	ClassDB::bind_integer_constant(cls, loop_mode, "LOOP_PINGPONG", LOOP_PINGPONG);
}
