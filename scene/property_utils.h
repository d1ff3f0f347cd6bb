// PropertyUtils: the value a property has when a scene or resource file does not store it, and
// whether a value differs from it. A node's default comes from the scene states it was
// instantiated from (outer scenes first), then from its script, then from its class.
#pragma once

#include "core/object/object.h"
#include "core/templates/local_vector.h"
#include "scene/resources/packed_scene.h"

class Node;
class Script;

class PropertyUtils {
	struct FastPackState {
		const SceneState *state = nullptr;
		int node = -1;
	};
	// Appends the records of p_path in p_state and each of its base states, deepest base first.
	static bool _append_inheritance_chain(const Ref<SceneState> &p_state, const NodePath &p_path, LocalVector<FastPackState> &r_stack);

public:
	// The default of p_property on p_object, or nil. r_is_valid tells whether a default exists;
	// r_is_class_default whether the class database was asked. p_states_stack, when given, is the
	// node's stack from build_node_states_stack (callers asking for many properties build it once).
	static Variant get_property_default_value(const Object *p_object, const StringName &p_property, bool *r_is_valid = nullptr,
			const Vector<SceneState::PackState> *p_states_stack = nullptr, bool p_update_exports = false, const Node *p_owner = nullptr,
			bool *r_is_class_default = nullptr);
	// The scene states p_node was made from relative to p_owner (every owner up the chain when
	// null), outermost first. r_instantiated_by_owner is false when p_owner's base scene has p_node.
	static Vector<SceneState::PackState> build_node_states_stack(const Node *p_node, const Node *p_owner = nullptr, bool *r_instantiated_by_owner = nullptr);
	// Whether a stored value differs from a default: floats within a small tolerance, node
	// paths against the nodes they name from p_object, null objects as nil.
	static bool values_differ(const Object *p_object, const Variant &p_a, const Variant &p_b);
	// The script that the object's "_custom_type_script" metadata names (a script or its UID text).
	static Ref<Script> get_custom_type_script(const Object *p_object);
};
