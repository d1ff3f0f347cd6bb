// StatusIndicator: creating, updating and deleting its system icon through the display server,
// binding its popup menu, and its script surface.
#include "scene/main/status_indicator.h"

#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "scene/resources/texture.h"
#include "servers/display/display_server.h"

// Defined here, where the icon's class is complete. It makes no display-server call: the
// exit-tree notification that precedes a node's destruction has deleted the icon already.
StatusIndicator::~StatusIndicator() {}

bool StatusIndicator::_feature_available() {
	DisplayServer *server = DisplayServer::get_singleton();
	return server != nullptr && server->has_feature(DisplayServer::FEATURE_STATUS_INDICATOR);
}

Node *StatusIndicator::_find_menu() const {
	Node *node = get_node_or_null(menu);
	// Only a popup menu (or a class made from it) serves; any other node means no menu.
	return node != nullptr && node->is_class("PopupMenu") ? node : nullptr;
}

// The popup menu's own operations, reached by name so that this node does not depend on the
// menu's class.
RID StatusIndicator::_bind_menu(Node *p_menu) {
	Callable::CallError error;
	return p_menu->callp("bind_global_menu", nullptr, 0, error).operator ::RID();
}

void StatusIndicator::_unbind_menu(Node *p_menu) {
	Callable::CallError error;
	p_menu->callp("unbind_global_menu", nullptr, 0, error);
}

void StatusIndicator::_create_indicator() {
	DisplayServer *server = DisplayServer::get_singleton();
	indicator_id = server->create_status_indicator(icon, tooltip, callable_mp(this, &StatusIndicator::_indicator_pressed));
	if (Node *popup = _find_menu()) {
		server->status_indicator_set_menu(indicator_id, _bind_menu(popup));
	}
}

void StatusIndicator::_remove_indicator() {
	DisplayServer *server = DisplayServer::get_singleton();
	if (Node *popup = _find_menu()) {
		_unbind_menu(popup);
		server->status_indicator_set_menu(indicator_id, RID());
	}
	server->delete_status_indicator(indicator_id);
	indicator_id = DisplayServer::INVALID_INDICATOR_ID;
}

void StatusIndicator::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_ENTER_TREE: {
			if (_feature_available() && visible && indicator_id == DisplayServer::INVALID_INDICATOR_ID) {
				_create_indicator();
			}
		} break;
		case NOTIFICATION_EXIT_TREE: {
			if (_feature_available() && indicator_id != DisplayServer::INVALID_INDICATOR_ID) {
				_remove_indicator();
			}
		} break;
	}
}

void StatusIndicator::_indicator_pressed(MouseButton p_button, const Vector2i &p_position) {
	emit_signal("pressed", int64_t(p_button), p_position);
}

void StatusIndicator::set_tooltip(const String &p_tooltip) {
	tooltip = p_tooltip;
	if (indicator_id != DisplayServer::INVALID_INDICATOR_ID) {
		DisplayServer::get_singleton()->status_indicator_set_tooltip(indicator_id, tooltip);
	}
}

void StatusIndicator::set_icon(const Ref<Texture2D> &p_icon) {
	icon = p_icon;
	if (indicator_id != DisplayServer::INVALID_INDICATOR_ID) {
		DisplayServer::get_singleton()->status_indicator_set_icon(indicator_id, icon);
	}
}

Ref<Texture2D> StatusIndicator::get_icon() const {
	return icon;
}

void StatusIndicator::set_visible(bool p_visible) {
	if (visible == p_visible) {
		return;
	}
	visible = p_visible;
	// Outside the tree, or without the feature, the next enter-tree applies it.
	if (!is_inside_tree() || !_feature_available()) {
		return;
	}
	if (visible && indicator_id == DisplayServer::INVALID_INDICATOR_ID) {
		_create_indicator();
	} else if (!visible && indicator_id != DisplayServer::INVALID_INDICATOR_ID) {
		_remove_indicator();
	}
}

void StatusIndicator::set_menu(const NodePath &p_menu) {
	if (Node *old_popup = _find_menu()) {
		_unbind_menu(old_popup);
		if (indicator_id != DisplayServer::INVALID_INDICATOR_ID) {
			DisplayServer::get_singleton()->status_indicator_set_menu(indicator_id, RID());
		}
	}
	menu = p_menu;
	// Without a live indicator the new menu is bound when the indicator is made.
	Node *popup = _find_menu();
	if (popup != nullptr && indicator_id != DisplayServer::INVALID_INDICATOR_ID) {
		DisplayServer::get_singleton()->status_indicator_set_menu(indicator_id, _bind_menu(popup));
	}
}

Rect2 StatusIndicator::get_rect() const {
	if (indicator_id == DisplayServer::INVALID_INDICATOR_ID) {
		return Rect2();
	}
	return DisplayServer::get_singleton()->status_indicator_get_rect(indicator_id);
}

void StatusIndicator::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("set_tooltip", &StatusIndicator::set_tooltip);
	ClassDB::bind_method("get_tooltip", &StatusIndicator::get_tooltip);
	ClassDB::bind_method("set_icon", &StatusIndicator::set_icon);
	ClassDB::bind_method("get_icon", &StatusIndicator::get_icon);
	ClassDB::bind_method("set_visible", &StatusIndicator::set_visible);
	ClassDB::bind_method("is_visible", &StatusIndicator::is_visible);
	ClassDB::bind_method("set_menu", &StatusIndicator::set_menu);
	ClassDB::bind_method("get_menu", &StatusIndicator::get_menu);
	ClassDB::bind_method("get_rect", &StatusIndicator::get_rect);

	ClassDB::add_signal(cls, MethodInfo("pressed", PropertyInfo(Variant::INT, "mouse_button"), PropertyInfo(Variant::VECTOR2I, "mouse_position")));

	ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "tooltip", PROPERTY_HINT_MULTILINE_TEXT), "set_tooltip", "get_tooltip");
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "icon", PROPERTY_HINT_RESOURCE_TYPE, Texture2D::get_class_static()), "set_icon", "get_icon");
	ClassDB::add_property(cls, PropertyInfo(Variant::NODE_PATH, "menu", PROPERTY_HINT_NODE_PATH_VALID_TYPES, "PopupMenu"), "set_menu", "get_menu");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "visible"), "set_visible", "is_visible");
}
