// Control: the shortcut context.

#include "scene/gui/control.h"

#include "core/object/class_db.h"
#include "scene/main/viewport.h"

// Keeps the shortcut context as an instance ID instead of a pointer, so a context node that has
// been freed is looked up as null and then counts as no context.
Control::Control() {
	_set_ancestor_flag(ANCESTOR_CONTROL);
}

void Control::set_shortcut_context(const Node *p_node) {
	shortcut_context = p_node ? p_node->get_instance_id() : ObjectID();
}

Node *Control::get_shortcut_context() const {
	return ObjectDB::get_instance<Node>(shortcut_context);
}

bool Control::is_focus_owner_in_shortcut_context() const {
	Node *context = get_shortcut_context();
	if (!context) {
		return true;
	}
	Viewport *viewport = get_viewport();
	Control *focus_owner = viewport ? viewport->gui_get_focus_owner() : nullptr;
	// With a context set, a missing viewport or focus owner gives false.
	return focus_owner && (focus_owner == context || context->is_ancestor_of(focus_owner));
}

void Control::_bind_methods() {
	ClassDB::bind_method("set_shortcut_context", &Control::set_shortcut_context);
	ClassDB::bind_method("get_shortcut_context", &Control::get_shortcut_context);
}
