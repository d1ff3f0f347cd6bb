// Window: a viewport shown in a window of the display server. Here is the part the scene tree
// relies on (title, minimum size, visibility and the close, go-back and focus signals); the
// display-server side comes with the window work.
#pragma once

#include "core/math/vector2i.h"
#include "scene/main/viewport.h"

class Window : public Viewport {
	ZCLASS(Window, Viewport);

	String title;
	Size2i min_size;
	bool visible = true;

protected:
	static void _bind_methods();

public:
	void set_title(const String &p_title) { title = p_title; }
	String get_title() const { return title; }
	void set_min_size(const Size2i &p_size) { min_size = p_size; }
	Size2i get_min_size() const { return min_size; }
	void set_visible(bool p_visible) { visible = p_visible; }
	bool is_visible() const { return visible; }

	Window() {}
};
