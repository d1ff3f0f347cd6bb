// Node's accessibility hooks (its element in the accessibility server, named after it and listing
// its children's elements), its configuration warnings from the script, and the text dumps of a
// subtree (paths, or a drawn tree).

#include "core/object/overridable_call.h"
#include "core/string/print_string.h"
#include "scene/main/node.h"
#include "scene/main/node_internal.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/main/window.h"
#include "servers/display/accessibility_server.h"

// Gives a node its element in the accessibility server, created on first request and kept in
// data.accessibility_element until the node leaves the tree or is told to invalidate it. The
// update notification fills that element with the node's name and its children's elements, and
// asking for those creates them in turn. Scripts can replace the focused element and supply
// warnings through the three hooks defined here. Window lookups and recursive text dumps of the
// subtree make up the rest.
ZN_OVERRIDABLE_DEFINE(Node, get_accessibility_configuration_warnings, "scene/main/node.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, PackedStringArray)
ZN_OVERRIDABLE_DEFINE(Node, get_configuration_warnings, "scene/main/node.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, PackedStringArray)
ZN_OVERRIDABLE_DEFINE(Node, get_focused_accessibility_element, "scene/main/node.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, RID)

// The value of the "invalid window" id of the display server.
static constexpr int32_t NODE_INVALID_WINDOW_ID = -1;

RID Node::get_accessibility_element() const {
	if (data.accessibility_element.is_valid()) {
		return data.accessibility_element;
	}
	Viewport *viewport = get_viewport();
	if (!viewport || !AccessibilityServer::get_singleton()) {
		return RID();
	}
	Window *base = viewport->get_base_window();
	Window *host = base;
	// A popup borrows the id of the nearest visible parent window that is not a popup itself, so
	// elements inside it are created under that host.
	while (host && host->is_popup()) {
		host = host->get_parent_visible_window();
	}
	if (!host || host->get_window_id() == NODE_INVALID_WINDOW_ID) {
		return RID();
	}
	// While the base window is hidden nothing is created and the empty RID is returned, so a later
	// call tries again.
	if (base && base->is_visible()) {
		data.accessibility_element = AccessibilityServer::get_singleton()->create_element(host->get_window_id(), AccessibilityServerEnums::ROLE_CONTAINER);
	}
	return data.accessibility_element;
}

RID Node::query_focused_accessibility_element() const {
	RID focused;
	// The script's answer wins even if it is an empty RID; without an override the node's own
	// element is used.
	if (ZN_OVERRIDABLE_CALL(get_focused_accessibility_element, &focused)) {
		return focused;
	}
	return get_accessibility_element();
}

Transform2D Node::get_accessibility_container_transform() const {
	if (data.tree && data.parent) {
		return data.parent->get_accessibility_container_transform();
	}
	return Transform2D();
}

PackedStringArray Node::collect_accessibility_warnings() const {
	PackedStringArray warnings;
	ZN_OVERRIDABLE_CALL(get_accessibility_configuration_warnings, &warnings);
	return warnings;
}

PackedStringArray Node::collect_configuration_warnings() const {
	PackedStringArray warnings;
	ZN_OVERRIDABLE_CALL(get_configuration_warnings, &warnings);
	return warnings;
}

void Node::queue_accessibility_update() {
	if (data.tree) {
		data.tree->accessibility_notify_change(this, false);
	}
}

void Node::_accessibility_notification(int p_notification) {
	switch (p_notification) {
		case NOTIFICATION_ACCESSIBILITY_UPDATE: {
			const RID ae = get_accessibility_element();
			CHECK_FAIL(ae.is_null());
			AccessibilityServer *server = AccessibilityServer::get_singleton();
			server->update_set_name(ae, String(data.name));
			if (accessibility_overrides_children()) {
				return;
			}
			const int count = get_child_count(true);
			for (int i = 0; i < count; i++) {
				Node *child = get_child(i, true);
				Window *window = Object::down_cast<Window>(child);
				// A child window is listed only while it is visible and either embedded or a
				// popup; a visible window that is neither is left out.
				if (window && !(window->is_visible() && (window->is_embedded() || window->is_popup()))) {
					continue;
				}
				server->update_add_child(ae, child->get_accessibility_element());
			}
		} break;
		case NOTIFICATION_ACCESSIBILITY_INVALIDATE: {
			if (data.accessibility_element.is_valid() && AccessibilityServer::get_singleton()) {
				AccessibilityServer::get_singleton()->free_element(data.accessibility_element);
			}
			// Clearing the handle matters as much as freeing it, because get_accessibility_element
			// returns a valid cached RID without asking the server.
			data.accessibility_element = RID();
		} break;
	}
}

// Reports the node and its parent (or, at the top, its viewport's window) as changed.
void Node::_accessibility_report_entry(bool p_leaving) {
	if (!data.tree || !data.tree->is_accessibility_supported()) {
		return;
	}
	// Leaving drops the element and reports the node with true; entering asks for a full update
	// and reports it with false. Either way the parent is reported below, as its list of children
	// has changed.
	if (p_leaving) {
		if (data.accessibility_element.is_valid() && AccessibilityServer::get_singleton()) {
			AccessibilityServer::get_singleton()->free_element(data.accessibility_element);
		}
		data.accessibility_element = RID();
		data.tree->accessibility_notify_change(this, true);
	} else {
		data.tree->accessibility_request_full_update();
		data.tree->accessibility_notify_change(this, false);
	}
	if (data.parent) {
		data.tree->accessibility_notify_change(data.parent, false);
	} else if (get_viewport()) {
		data.tree->accessibility_notify_change(get_viewport()->get_base_window(), false);
	}
}

Window *Node::get_last_exclusive_window() const {
	Window *window = get_window();
	// Follows the chain down to the window without an exclusive child, so with A holding B and B
	// holding C the result is C.
	while (window && window->get_exclusive_child()) {
		window = window->get_exclusive_child();
	}
	return window;
}

Window *Node::get_first_non_popup_window() const {
	Window *window = get_window();
	while (window && window->is_popup()) {
		window = window->get_parent_visible_window();
	}
	return window;
}

// ---- Tree printing.

static void node_tree_string(Node *p_start, Node *p_node, String &r_out) {
	// Paths are relative to the start node, which is passed unchanged through the recursion, and a
	// node is written before its children.
	r_out += String(p_start->get_path_to(p_node)) + "\n";
	const int count = p_node->get_child_count(true);
	for (int i = 0; i < count; i++) {
		node_tree_string(p_start, p_node->get_child(i, true), r_out);
	}
}

String Node::get_tree_string() {
	String out;
	node_tree_string(this, this, out);
	return out;
}

static void node_tree_string_pretty(const Node *p_node, const String &p_prefix, bool p_last, String &r_out) {
	r_out += p_prefix + (p_last ? String(U" \u2516\u2574") : String(U" \u2520\u2574")) + String(p_node->get_name()) + "\n";
	// The prefix handed down is three characters wide in both cases, so deeper levels line up; the
	// bar continues only where more siblings follow.
	const String prefix = p_prefix + (p_last ? String("   ") : String(U" \u2503 "));
	const int count = p_node->get_child_count(true);
	for (int i = 0; i < count; i++) {
		node_tree_string_pretty(p_node->get_child(i, true), prefix, i == count - 1, r_out);
	}
}

String Node::get_tree_string_pretty() {
	String out;
	node_tree_string_pretty(this, String(), true, out);
	return out;
}

void Node::print_tree() {
	print_line(get_tree_string());
}

void Node::print_tree_pretty() {
	print_line(get_tree_string_pretty());
}
