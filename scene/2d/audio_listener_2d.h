// AudioListener2D: the 2D node from which its viewport's 2D sound is heard while it is current. It
// only claims and releases the viewport's listener slot, remembering the wish across tree exits.
#pragma once

#include "scene/2d/node_2d.h"

class AudioListener2D : public Node2D {
	ZCLASS(AudioListener2D, Node2D);

	// The remembered wish to be current; authoritative only outside the tree.
	bool current = false;

protected:
	void _notification(int p_notification);
	static void _bind_methods();
	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;

public:
	void make_current();
	void clear_current();
	bool is_current() const;

	AudioListener2D();
};
