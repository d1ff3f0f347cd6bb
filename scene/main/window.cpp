// Window: its signals and plain accessors.

#include "scene/main/window.h"

#include "core/object/class_db.h"

int32_t Window::get_window_id() const {
	if (embedded) {
		const Node *parent = get_parent();
		const Window *embedder = parent && parent->get_viewport() ? parent->get_viewport()->get_base_window() : nullptr;
		return embedder ? embedder->get_window_id() : -1;
	}
	return window_id;
}

Window *Window::get_exclusive_child() const {
	return ObjectDB::get_instance<Window>(exclusive_child);
}

void Window::_set_exclusive_child(Window *p_window) {
	exclusive_child = p_window ? p_window->get_instance_id() : ObjectID();
}

Window *Window::get_focused_window() const {
	return ObjectDB::get_instance<Window>(focused_embedded_window);
}

void Window::_set_focused_window(Window *p_window) {
	focused_embedded_window = p_window ? p_window->get_instance_id() : ObjectID();
}

Window *Window::get_parent_visible_window() const {
	Window *outermost = nullptr;
	for (Node *parent = get_parent(); parent; parent = parent->get_parent()) {
		Viewport *viewport = parent->get_viewport();
		Window *window = viewport ? viewport->get_base_window() : nullptr;
		if (!window) {
			break;
		}
		if (window->is_visible()) {
			return window;
		}
		outermost = window;
		parent = window;
	}
	return outermost;
}

void Window::_bind_methods() {
	ClassDB::bind_method("set_title", &Window::set_title);
	ClassDB::bind_method("get_title", &Window::get_title);
	ClassDB::bind_method("is_visible", &Window::is_visible);
	ClassDB::add_signal(get_class_static(), MethodInfo("close_requested"));
	ClassDB::add_signal(get_class_static(), MethodInfo("go_back_requested"));
	ClassDB::add_signal(get_class_static(), MethodInfo("focus_entered"));
}
