// StatusIndicator: a node that owns one icon in the system's status area (the tray) while it is
// in the tree and visible. Icon, tooltip and an optional popup menu are its properties; clicks on
// the icon become its signal "pressed".
#pragma once

#include "core/input/input_enums.h"
#include "scene/main/node.h"

class Texture2D;

class StatusIndicator : public Node {
	ZCLASS(StatusIndicator, Node);

	Ref<Texture2D> icon;
	String tooltip;
	bool visible = true;
	// The live system indicator, or -1. Valid only inside the tree, while visible, on a display
	// server with status indicators.
	int32_t indicator_id = -1;
	NodePath menu;

	// The popup menu the path names now (looked up on every use), or null.
	Node *_find_menu() const;
	// The menu's system form, bound for the indicator; the empty RID detaches it.
	static RID _bind_menu(Node *p_menu);
	static void _unbind_menu(Node *p_menu);
	void _create_indicator();
	void _remove_indicator();
	static bool _feature_available();

protected:
	void _notification(int p_what);
	static void _bind_methods();

public:
	void _indicator_pressed(MouseButton p_button, const Vector2i &p_position);

	void set_tooltip(const String &p_tooltip);
	String get_tooltip() const { return tooltip; }
	void set_icon(const Ref<Texture2D> &p_icon);
	Ref<Texture2D> get_icon() const;
	void set_visible(bool p_visible);
	bool is_visible() const { return visible; }
	void set_menu(const NodePath &p_menu);
	NodePath get_menu() const { return menu; }
	Rect2 get_rect() const;

	StatusIndicator() {}
	~StatusIndicator() override;
};
