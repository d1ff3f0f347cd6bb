// Viewport: the enclosing window and the handled-input mark.

#include "scene/main/viewport.h"

#include "core/object/class_db.h"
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

void Viewport::_bind_methods() {
	ClassDB::bind_method("is_input_handled", &Viewport::is_input_handled);
	ClassDB::bind_method("set_input_as_handled", &Viewport::set_input_as_handled);
}
