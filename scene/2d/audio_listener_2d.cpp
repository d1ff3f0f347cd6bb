// AudioListener2D: claiming and releasing the viewport's 2D listener slot, and the "current"
// property supplied by the node's own property hooks.

#include "scene/2d/audio_listener_2d.h"

#include "core/object/class_db.h"
#include "scene/main/viewport.h"

// Lets a 2D node hold the listener slot of its viewport. Inside the tree the viewport's slot
// decides who is current and the flag only records the wish; outside it the flag alone answers.
// Entering the tree turns the wish into a claim, and leaving it gives the slot back. The "current"
// property goes through the same claim and release methods, so loading a value before tree entry
// is enough.
AudioListener2D::AudioListener2D() {
	hide_clip_children = true;
}

void AudioListener2D::make_current() {
	current = true;
	if (is_inside_tree()) {
		get_viewport()->_audio_listener_2d_set(this);
	}
}

void AudioListener2D::clear_current() {
	current = false;
	if (is_inside_tree()) {
		get_viewport()->_audio_listener_2d_remove(this);
	}
}

bool AudioListener2D::is_current() const {
	if (is_inside_tree()) {
		return get_viewport()->get_audio_listener_2d() == this;
	}
	return current;
}

void AudioListener2D::_notification(int p_notification) {
	switch (p_notification) {
		case NOTIFICATION_ENTER_TREE: {
			if (current) {
				make_current();
			}
		} break;
		case NOTIFICATION_EXIT_TREE: {
			if (is_current()) {
				clear_current();
				// Claimed again on the next entry.
				current = true;
			} else {
				// A listener that lost the slot to another one also drops its wish, so re-entry
				// does not take the slot back.
				current = false;
			}
		} break;
	}
}

bool AudioListener2D::_set(const StringName &p_name, const Variant &p_value) {
	if (p_name != StringName("current")) {
		return false;
	}
	if (bool(p_value)) {
		make_current();
	} else {
		clear_current();
	}
	return true;
}

bool AudioListener2D::_get(const StringName &p_name, Variant &r_ret) const {
	if (p_name != StringName("current")) {
		return false;
	}
	r_ret = is_current();
	return true;
}

void AudioListener2D::_get_property_list(List<PropertyInfo> *p_list) const {
	p_list->push_back(PropertyInfo(Variant::BOOL, "current"));
}

void AudioListener2D::_bind_methods() {
	ClassDB::bind_method("make_current", &AudioListener2D::make_current);
	ClassDB::bind_method("clear_current", &AudioListener2D::clear_current);
	ClassDB::bind_method("is_current", &AudioListener2D::is_current);
}
