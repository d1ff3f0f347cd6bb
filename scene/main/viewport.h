// Viewport: the node that encloses a part of the scene tree for drawing and input. Here is the
// part the scene tree relies on (the enclosing window, the handled-input mark); the drawing and
// input routing come with the viewport work.
#pragma once

#include "scene/main/node.h"

class Window;
class Control;

class Viewport : public Node {
	ZCLASS(Viewport, Node);

	bool input_handled = false;
	ObjectID gui_focus_owner;

protected:
	static void _bind_methods();

public:
	// The window that shows this viewport: the viewport itself when it is a window, else the
	// window of the enclosing viewport.
	Window *get_base_window();
	bool is_input_handled() const { return input_handled; }
	void set_input_as_handled() { input_handled = true; }
	void _clear_input_handled() { input_handled = false; }
	// The control that holds the GUI focus in this viewport, or null.
	Control *gui_get_focus_owner() const;
	void _set_gui_focus_owner(Control *p_control);

	Viewport() {}
};
