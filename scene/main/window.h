// Window: a viewport shown in a window of the display server. Here is the part the scene tree
// relies on (title, minimum size, visibility and the close, go-back and focus signals); the
// display-server side comes with the window work.
#pragma once

#include "core/math/vector2i.h"
#include "scene/main/viewport.h"

class Window : public Viewport {
	ZCLASS(Window, Viewport);

public:
	enum Flags {
		FLAG_RESIZE_DISABLED,
		FLAG_BORDERLESS,
		FLAG_ALWAYS_ON_TOP,
		FLAG_TRANSPARENT,
		FLAG_NO_FOCUS,
		FLAG_POPUP,
		FLAG_EXTEND_TO_TITLE,
		FLAG_MOUSE_PASSTHROUGH,
		FLAG_MAX = 10,
	};

private:
	String title;
	Size2i min_size;
	bool visible = true;
	bool embedded = false;
	bool flags[FLAG_MAX] = {};
	// The display server's window, or -1 when the window has none.
	int32_t window_id = -1;
	ObjectID exclusive_child;
	ObjectID focused_embedded_window;

protected:
	static void _bind_methods();

public:
	void set_title(const String &p_title) { title = p_title; }
	String get_title() const { return title; }
	void set_min_size(const Size2i &p_size) { min_size = p_size; }
	Size2i get_min_size() const { return min_size; }
	void set_visible(bool p_visible) { visible = p_visible; }
	bool is_visible() const { return visible; }
	void set_flag(Flags p_flag, bool p_enabled) { flags[p_flag] = p_enabled; }
	bool get_flag(Flags p_flag) const { return flags[p_flag]; }
	bool is_embedded() const { return embedded; }
	void _set_embedded(bool p_embedded) { embedded = p_embedded; }
	// An embedded window reports its embedder's id.
	int32_t get_window_id() const;
	void _set_window_id(int32_t p_id) { window_id = p_id; }
	// A focusless popup, or a window the mouse passes through.
	bool is_popup() const { return (flags[FLAG_POPUP] && flags[FLAG_NO_FOCUS]) || flags[FLAG_MOUSE_PASSTHROUGH]; }
	Window *get_exclusive_child() const;
	void _set_exclusive_child(Window *p_window);
	Window *get_focused_window() const;
	void _set_focused_window(Window *p_window);
	// The first visible window enclosing this one through the parents' viewports; when none is
	// visible, the outermost one, or null.
	Window *get_parent_visible_window() const;

	Window() {}
};
