// The bus layout's stored keys: read, written (growing the lists up to their limits) and listed.

#include "servers/audio/audio_bus_layout.h"

#include "servers/audio/audio_effect.h"

namespace {

// The fields of a key split at "/": "bus", the bus index, then the rest.
struct AudioBusLayoutKey {
	Vector<String> fields;
	int bus = -1;
	bool valid = false;

	// Splits "bus/2/effect/0/enabled" into five fields with bus 2. A name with another prefix or
	// fewer than three fields leaves valid false, and callers must test that before reading
	// fields. The index is not range-checked here, because reading and writing have different
	// limits.
	explicit AudioBusLayoutKey(const StringName &p_name) {
		const String name = p_name;
		if (!name.begins_with("bus/")) {
			return;
		}
		fields = name.split("/");
		if (fields.size() < 3) {
			return;
		}
		bus = int(fields[1].to_int());
		valid = true;
	}
};

} // namespace

// A new layout already holds the master bus, so index 0 exists before any key is set.
AudioBusLayout::AudioBusLayout() {
	buses.resize(1);
	buses.write[0].name = "Master";
}

bool AudioBusLayout::_set(const StringName &p_name, const Variant &p_value) {
	const AudioBusLayoutKey key(p_name);
	if (!key.valid || key.bus < 0 || key.bus >= MAX_BUSES) {
		return false;
	}
	// Setting a key of bus 3 on a fresh layout also creates buses 1 and 2, which hold default
	// values until their own keys arrive.
	if (key.bus >= buses.size()) {
		buses.resize(key.bus + 1);
	}
	// Taken after the resize, which may move the elements and would leave an earlier reference
	// dangling.
	Bus &bus = buses.write[key.bus];
	const String &what = key.fields[2];
	if (what == "name") {
		bus.name = p_value.operator StringName();
	} else if (what == "solo") {
		bus.solo = p_value.operator bool();
	} else if (what == "mute") {
		bus.mute = p_value.operator bool();
	} else if (what == "bypass_fx") {
		bus.bypass_fx = p_value.operator bool();
	} else if (what == "volume_db") {
		bus.volume_db = float(p_value.operator double());
	} else if (what == "send") {
		bus.send = p_value.operator StringName();
	} else if (what == "effect") {
		// An effect key needs the slot index and a field name after "effect", which makes five
		// fields.
		if (key.fields.size() < 5) {
			return false;
		}
		const int index = int(key.fields[3].to_int());
		if (index < 0 || index >= MAX_EFFECTS_PER_BUS) {
			return false;
		}
		// The limit was tested first, so a slot index can grow the chain to at most
		// MAX_EFFECTS_PER_BUS entries.
		if (index >= bus.effects.size()) {
			bus.effects.resize(index + 1);
		}
		Bus::Effect &effect = bus.effects.write[index];
		const String &field = key.fields[4];
		if (field == "effect") {
			// The cast yields null for an object of another class, so the slot then holds an empty
			// reference while the key still counts as handled.
			effect.effect = Ref<AudioEffect>(Object::down_cast<AudioEffect>(p_value.get_validated_object()));
		} else if (field == "enabled") {
			effect.enabled = p_value.operator bool();
		} else {
			return false;
		}
	} else {
		return false;
	}
	return true;
}

bool AudioBusLayout::_get(const StringName &p_name, Variant &r_ret) const {
	const AudioBusLayoutKey key(p_name);
	// Reading never grows the lists, so the bound is the present bus count rather than MAX_BUSES;
	// the effect index below is treated the same way.
	if (!key.valid || key.bus < 0 || key.bus >= buses.size()) {
		return false;
	}
	const Bus &bus = buses[key.bus];
	const String &what = key.fields[2];
	if (what == "name") {
		r_ret = bus.name;
	} else if (what == "solo") {
		r_ret = bus.solo;
	} else if (what == "mute") {
		r_ret = bus.mute;
	} else if (what == "bypass_fx") {
		r_ret = bus.bypass_fx;
	} else if (what == "volume_db") {
		r_ret = bus.volume_db;
	} else if (what == "send") {
		r_ret = bus.send;
	} else if (what == "effect") {
		if (key.fields.size() < 5) {
			return false;
		}
		const int index = int(key.fields[3].to_int());
		if (index < 0 || index >= bus.effects.size()) {
			return false;
		}
		const String &field = key.fields[4];
		if (field == "effect") {
			r_ret = bus.effects[index].effect;
		} else if (field == "enabled") {
			r_ret = bus.effects[index].enabled;
		} else {
			return false;
		}
	} else {
		return false;
	}
	return true;
}

// The storage flag is what gets these keys saved. Each name built here must match a branch in both
// _set and _get, or that value would be lost between saving and loading.
void AudioBusLayout::_get_property_list(List<PropertyInfo> *p_list) const {
	const uint32_t usage = PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_INTERNAL;
	for (int i = 0; i < buses.size(); i++) {
		const String prefix = "bus/" + itos(i) + "/";
		// Listed as a string although the bus holds a StringName; _set converts the value back on
		// loading. The same goes for "send".
		p_list->push_back(PropertyInfo(Variant::STRING, prefix + "name", PROPERTY_HINT_NONE, "", usage));
		p_list->push_back(PropertyInfo(Variant::BOOL, prefix + "solo", PROPERTY_HINT_NONE, "", usage));
		p_list->push_back(PropertyInfo(Variant::BOOL, prefix + "mute", PROPERTY_HINT_NONE, "", usage));
		p_list->push_back(PropertyInfo(Variant::BOOL, prefix + "bypass_fx", PROPERTY_HINT_NONE, "", usage));
		p_list->push_back(PropertyInfo(Variant::FLOAT, prefix + "volume_db", PROPERTY_HINT_NONE, "", usage));
		p_list->push_back(PropertyInfo(Variant::STRING, prefix + "send", PROPERTY_HINT_NONE, "", usage));
		// Each effect slot adds two entries to the six of its bus, empty slots included: two buses
		// with one effect between them list 6 + 6 + 2 = 14.
		for (int j = 0; j < buses[i].effects.size(); j++) {
			const String effect_prefix = prefix + "effect/" + itos(j) + "/";
			p_list->push_back(PropertyInfo(Variant::OBJECT, effect_prefix + "effect", PROPERTY_HINT_NONE, "", usage));
			p_list->push_back(PropertyInfo(Variant::BOOL, effect_prefix + "enabled", PROPERTY_HINT_NONE, "", usage));
		}
	}
}
