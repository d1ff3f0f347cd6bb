// AudioBusLayout: the savable description of a whole set of audio buses (names, flags, volumes,
// sends and effect chains). Its content is exposed, saved and loaded only through the dynamic
// properties "bus/<i>/..." and "bus/<i>/effect/<j>/...".
#pragma once

#include "core/io/resource.h"
#include "core/templates/vector.h"

class AudioEffect;

class AudioBusLayout : public Resource {
	ZCLASS(AudioBusLayout, Resource);

public:
	struct Bus {
		StringName name;
		bool solo = false;
		bool mute = false;
		bool bypass_fx = false;

		struct Effect {
			Ref<AudioEffect> effect;
			bool enabled = false;
		};
		Vector<Effect> effects;

		float volume_db = 0.0f;
		StringName send;
	};

	// In bus order; index 0 is the master bus.
	Vector<Bus> buses;

	// A key may grow the lists (keys arrive in any order); these bound how far, so a hostile file
	// cannot make the engine allocate without limit. Keys beyond them are not handled.
	static constexpr int MAX_BUSES = 4096;
	static constexpr int MAX_EFFECTS_PER_BUS = 256;

protected:
	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;

public:
	AudioBusLayout();
};
