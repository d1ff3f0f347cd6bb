// Window: its signals and plain accessors.

#include "scene/main/window.h"

#include "core/object/class_db.h"

void Window::_bind_methods() {
	ClassDB::bind_method("set_title", &Window::set_title);
	ClassDB::bind_method("get_title", &Window::get_title);
	ClassDB::bind_method("is_visible", &Window::is_visible);
	ClassDB::add_signal(get_class_static(), MethodInfo("close_requested"));
	ClassDB::add_signal(get_class_static(), MethodInfo("go_back_requested"));
	ClassDB::add_signal(get_class_static(), MethodInfo("focus_entered"));
}
