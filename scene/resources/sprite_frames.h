// SpriteFrames: a library of named frame animations (a speed, a loop mode, and frames of a texture
// and a relative duration) that the animated sprites play. Stored with scenes through the internal
// property "animations"; its reader skips malformed entries instead of refusing the whole.
#pragma once

#include "core/io/resource.h"
#include "core/templates/hash_map.h"
#include "scene/resources/texture.h"

class SpriteFrames : public Resource {
	ZCLASS(SpriteFrames, Resource);

public:
	enum LoopMode : int {
		LOOP_NONE,
		LOOP_LINEAR,
		LOOP_PINGPONG,
	};

	// Durations below this are raised to it: a zero duration would stall the players.
	static constexpr float MIN_FRAME_DURATION = 0.01f;

private:
	struct Frame {
		Ref<Texture2D> texture;
		float duration = 1.0f;
	};
	struct Anim {
		double speed = 5.0;
		LoopMode loop_mode = LOOP_LINEAR;
		Vector<Frame> frames;
	};

	HashMap<StringName, Anim> animations;

	static float _clamp_duration(float p_duration) { return MIN_FRAME_DURATION > p_duration ? MIN_FRAME_DURATION : p_duration; }

protected:
	static void _bind_methods();

public:
	void add_animation(const StringName &p_anim);
	bool has_animation(const StringName &p_anim) const { return animations.has(p_anim); }
	void duplicate_animation(const StringName &p_from, const StringName &p_to);
	void remove_animation(const StringName &p_anim) { animations.erase(p_anim); }
	void rename_animation(const StringName &p_prev, const StringName &p_next);
	Vector<String> get_animation_names() const;
	// The names in insertion order, unsorted.
	void get_animation_list(List<StringName> *r_animations) const;

	void set_animation_speed(const StringName &p_anim, double p_fps);
	double get_animation_speed(const StringName &p_anim) const;
	void set_animation_loop(const StringName &p_anim, bool p_loop);
	bool get_animation_loop(const StringName &p_anim) const;
	void set_animation_loop_mode(const StringName &p_anim, LoopMode p_loop_mode);
	LoopMode get_animation_loop_mode(const StringName &p_anim) const;

	void add_frame(const StringName &p_anim, const Ref<Texture2D> &p_texture, float p_duration = 1.0, int p_at_index = -1);
	void set_frame(const StringName &p_anim, int p_idx, const Ref<Texture2D> &p_texture, float p_duration = 1.0);
	void remove_frame(const StringName &p_anim, int p_idx);
	int get_frame_count(const StringName &p_anim) const;
	Ref<Texture2D> get_frame_texture(const StringName &p_anim, int p_idx) const;
	float get_frame_duration(const StringName &p_anim, int p_idx) const;
	void clear(const StringName &p_anim);
	void clear_all();

	void _set_animations(const Array &p_animations);
	Array _get_animations() const;

	SpriteFrames();
};
