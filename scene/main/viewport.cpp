// Viewport: the enclosing window and the handled-input mark.

#include "scene/main/viewport.h"

#include "core/object/class_db.h"
#include "scene/gui/control.h"
#include "scene/main/window.h"

Window *Viewport::get_base_window() {
	Window *window = Object::down_cast<Window>(this);
	if (window) {
		return window;
	}
	Node *parent = get_parent();
	while (parent) {
		if (Viewport *viewport = Object::down_cast<Viewport>(parent)) {
			return viewport->get_base_window();
		}
		parent = parent->get_parent();
	}
	return nullptr;
}

Control *Viewport::gui_get_focus_owner() const {
	return ObjectDB::get_instance<Control>(gui_focus_owner);
}

void Viewport::_set_gui_focus_owner(Control *p_control) {
	gui_focus_owner = p_control ? p_control->get_instance_id() : ObjectID();
}

void Viewport::set_positional_shadow_atlas_quadrant_subdiv(int p_quadrant, int p_subdiv) {
	CHECK_INDEX(p_quadrant, 4);
	positional_shadow_atlas_quadrant_subdiv[p_quadrant] = p_subdiv;
}

int Viewport::get_positional_shadow_atlas_quadrant_subdiv(int p_quadrant) const {
	CHECK_INDEX_V(p_quadrant, 4, 0);
	return positional_shadow_atlas_quadrant_subdiv[p_quadrant];
}

void Viewport::_bind_methods() {
	ClassDB::bind_method("is_input_handled", &Viewport::is_input_handled);
	ClassDB::bind_method("set_input_as_handled", &Viewport::set_input_as_handled);
}
