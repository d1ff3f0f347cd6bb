// Property defaults: the custom type script, the scene states a node was instantiated from, the
// script, the class database, and the rule for numbered properties ("item/3"), which count as
// defaulting to nil. Also the comparison of values against those defaults.
#include "scene/property_utils.h"

#include "core/io/resource_loader.h"
#include "core/io/resource_uid.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/variant/array.h"
#include "scene/main/node.h"

#include <cmath>

namespace {

const StringName &property_utils_script_name() {
	static const StringName name("script");
	return name;
}

// A name ending in "/<digits>" is one entry of a numbered list.
bool property_utils_is_numbered(const String &p_name) {
	const int slash = p_name.rfind("/");
	if (slash < 0 || slash == p_name.length() - 1) {
		return false;
	}
	for (int i = slash + 1; i < p_name.length(); i++) {
		if (p_name[i] < '0' || p_name[i] > '9') {
			return false;
		}
	}
	return true;
}

const StringName &property_utils_custom_type_script_name() {
	static const StringName name("_custom_type_script");
	return name;
}

// Keeps the script in the metadata by its UID once the loader knows one, so it survives moves.
void property_utils_assign_custom_type_script(Object *p_object, const Ref<Script> &p_script) {
	CHECK_FAIL(p_script.is_null());
	const String path = p_script->get_path();
	CHECK_FAIL(!path.is_resource_file());
	const ResourceUID::ID uid = ResourceLoader::get_resource_uid(path);
	if (uid != ResourceUID::INVALID_ID && ResourceUID::get_singleton()) {
		p_object->set_meta(property_utils_custom_type_script_name(), ResourceUID::get_singleton()->id_to_text(uid));
	}
}

} // namespace

Variant PropertyUtils::get_property_default_value(const Object *p_object, const StringName &p_property, bool *r_is_valid,
		const Vector<SceneState::PackState> *p_states_stack, bool p_update_exports, const Node *p_owner, bool *r_is_class_default) {
	(void)p_update_exports; // Script exports are always current here.
	if (r_is_valid) {
		*r_is_valid = false;
	}
	if (r_is_class_default) {
		*r_is_class_default = false;
	}
	CHECK_NULL_V(p_object, Variant());

	if (!p_states_stack && p_property == property_utils_script_name() && p_object->has_meta(property_utils_custom_type_script_name())) {
		if (r_is_valid) {
			*r_is_valid = true;
		}
		return get_custom_type_script(p_object);
	}

	Ref<Script> topmost_script;
	if (const Node *node = Object::down_cast<Node>(p_object)) {
		const Vector<SceneState::PackState> states_stack = p_states_stack ? *p_states_stack : build_node_states_stack(node, p_owner);
		for (const SceneState::PackState &ps : states_stack) {
			bool found = false;
			bool node_deferred = false;
			const Variant value = ps.state->get_property_value(ps.node, p_property, found, node_deferred);
			if (found && !node_deferred) {
				if (r_is_valid) {
					*r_is_valid = true;
				}
				return value;
			}
			if (found) {
				// A node reference is stored as a path from the node: the default is the node it names.
				if (value.get_type() == Variant::ARRAY) {
					bool valid = false;
					const Array current = p_object->get(p_property, &valid);
					CHECK_CONTINUE(!valid);
					const Array paths = value;
					Array nodes = current.duplicate();
					nodes.resize(paths.size());
					for (int i = 0; i < paths.size(); i++) {
						nodes[i] = node->get_node_or_null(NodePath(paths[i]));
					}
					if (r_is_valid) {
						*r_is_valid = true;
					}
					return nodes;
				}
				if (r_is_valid) {
					*r_is_valid = true;
				}
				return node->get_node_or_null(NodePath(value));
			}
			bool script_found = false;
			const Ref<Script> script = ps.state->get_property_value(ps.node, property_utils_script_name(), script_found, node_deferred);
			if (script_found && script.is_valid()) {
				topmost_script = script;
			}
		}
	}

	const Ref<Script> script = topmost_script.is_valid() ? topmost_script : Ref<Script>(p_object->get_script());
	if (script.is_valid()) {
		Variant value;
		if (script->get_property_default_value(p_property, value)) {
			if (r_is_valid) {
				*r_is_valid = true;
			}
			return value;
		}
	}

	if (r_is_class_default) {
		*r_is_class_default = true;
	}
	bool found = false;
	const Variant value = ClassDB::get_property_default_value(p_object->get_class(), p_property, &found);
	if (found) {
		if (r_is_valid) {
			*r_is_valid = true;
		}
		return value;
	}
	if (r_is_valid) {
		*r_is_valid = property_utils_is_numbered(p_property);
	}
	return Variant();
}

bool PropertyUtils::_append_inheritance_chain(const Ref<SceneState> &p_state, const NodePath &p_path, LocalVector<FastPackState> &r_stack) {
	LocalVector<FastPackState> chain;
	// Each state keeps its base scene alive, so the plain pointers stay valid while p_state lives;
	// a chain that comes back to a state it passed ends there.
	const SceneState *state = p_state.ptr();
	while (state) {
		bool repeated = false;
		for (const FastPackState &seen : chain) {
			repeated = repeated || seen.state == state;
		}
		if (repeated) {
			break;
		}
		const int idx = state->find_node_by_path(p_path);
		if (idx >= 0) {
			chain.push_back({ state, idx });
		}
		state = state->get_base_scene_state().ptr();
	}
	for (int i = int(chain.size()) - 1; i >= 0; i--) {
		r_stack.push_back(chain[i]);
	}
	return !chain.is_empty();
}

Vector<SceneState::PackState> PropertyUtils::build_node_states_stack(const Node *p_node, const Node *p_owner, bool *r_instantiated_by_owner) {
	if (r_instantiated_by_owner) {
		*r_instantiated_by_owner = true;
	}
	Vector<SceneState::PackState> result;
	CHECK_NULL_V(p_node, result);
	LocalVector<FastPackState> collected;
	// The path from a scene root to the node is worked out only where that root has a state.
	for (const Node *n = p_node; n; n = n->get_owner()) {
		if (n == p_owner) {
			const Ref<SceneState> base = n->get_base_scene_state();
			if (base.is_valid() && _append_inheritance_chain(base, n->get_path_to(p_node), collected) && r_instantiated_by_owner) {
				*r_instantiated_by_owner = false;
			}
			break;
		}
		if (n->has_scene_file_path()) {
			const Ref<SceneState> state = n->get_instantiated_state();
			if (state.is_valid()) {
				_append_inheritance_chain(state, n->get_path_to(p_node), collected);
			}
		}
	}
	// Collected innermost scene first; the stack starts with the scene nearest the owner.
	for (int i = int(collected.size()) - 1; i >= 0; i--) {
		result.push_back({ Ref<SceneState>(const_cast<SceneState *>(collected[i].state)), collected[i].node });
	}
	return result;
}

bool PropertyUtils::values_differ(const Object *p_object, const Variant &p_a, const Variant &p_b) {
	if (p_a.get_type() == Variant::FLOAT && p_b.get_type() == Variant::FLOAT) {
		const float a = float(double(p_a));
		const float b = float(double(p_b));
		if (a == b) {
			return false;
		}
		return !(std::fabs(a - b) < MAX(1e-5f, 1e-5f * std::fabs(a)));
	}
	const Node *node = Object::down_cast<Node>(const_cast<Object *>(p_object));
	if (p_a.get_type() == Variant::NODE_PATH && p_b.get_type() == Variant::OBJECT) {
		const Node *target = Object::down_cast<Node>(p_b.get_validated_object());
		if (node && target) {
			return NodePath(p_a) != node->get_path_to(target);
		}
	}
	if (node && p_a.get_type() == Variant::ARRAY && p_b.get_type() == Variant::ARRAY) {
		const Array a = p_a;
		const Array b = p_b;
		if (!a.is_empty() && a.size() == b.size() && a[0].get_type() == Variant::NODE_PATH && b[0].get_type() == Variant::OBJECT) {
			for (int i = 0; i < a.size(); i++) {
				const Node *target = Object::down_cast<Node>(b[i].get_validated_object());
				if (!target || NodePath(a[i]) != node->get_path_to(target)) {
					return true;
				}
			}
			return false;
		}
	}
	// An object value whose object is gone compares like nil.
	const Variant a = (p_a.get_type() == Variant::OBJECT && !p_a.get_validated_object()) ? Variant() : p_a;
	const Variant b = (p_b.get_type() == Variant::OBJECT && !p_b.get_validated_object()) ? Variant() : p_b;
	return !a.hash_compare(b);
}

Ref<Script> PropertyUtils::get_custom_type_script(const Object *p_object) {
	CHECK_NULL_V(p_object, Ref<Script>());
	Object *object = const_cast<Object *>(p_object);
	const StringName &meta = property_utils_custom_type_script_name();
	const Variant value = p_object->get_meta(meta, Variant());
	if (value.get_type() == Variant::OBJECT) {
		const Ref<Script> script = value;
		property_utils_assign_custom_type_script(object, script);
		return script;
	}
	const String text = value;
	ResourceUID *uids = ResourceUID::get_singleton();
	const ResourceUID::ID uid = uids ? uids->text_to_id(text) : ResourceUID::INVALID_ID;
	if (uid != ResourceUID::INVALID_ID && uids->has_id(uid)) {
		return Ref<Script>(ResourceLoader::load(uids->get_id_path(uid), "", ResourceLoader::CACHE_MODE_REUSE));
	}
	object->remove_meta(meta);
	FAIL_V_MSG(Ref<Script>(), vformat("Invalid custom type script UID: %s. Removing.", text));
}
