// Control: the base of the GUI elements. Here is the part the scene tree relies on (the shortcut
// context that decides whether a control sees shortcuts); layout, drawing and focus handling come
// with the GUI work.
#pragma once

#include "scene/main/node.h"

class Control : public Node {
	ZCLASS(Control, Node);

	ObjectID shortcut_context;

protected:
	static void _bind_methods();

public:
	void set_shortcut_context(const Node *p_node);
	// The node whose subtree must hold the focus owner for this control to see shortcuts, or null.
	Node *get_shortcut_context() const;
	// True without a context; otherwise when the viewport's focus owner is the context or inside it.
	bool is_focus_owner_in_shortcut_context() const;

	Control();
};
