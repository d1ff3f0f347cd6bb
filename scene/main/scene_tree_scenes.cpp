// SceneTree: the current scene and its replacement. A change request takes the old scene out of
// the tree at once and keeps the new one by id; the next process frame deletes the old scene and
// adds the new one under the root. Scenes are held by id so that one freed meanwhile is noticed.

#include "scene/main/scene_tree.h"

#include "core/io/resource_loader.h"
#include "core/os/thread.h"
#include "scene/main/node_internal.h"
#include "scene/main/window.h"
#include "scene/resources/packed_scene.h"

// Reports a null required object argument under its "rp_" name with a message and returns.
#define SCENE_CHECK_REQUIRED_V_MSG(m_param, m_name, m_retval, m_msg)                                                   \
	if (ZN_ERR_UNLIKELY(!(m_param))) {                                                                            \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_" m_name "\" is null.", m_msg); \
		return m_retval;                                                                                          \
	} else                                                                                                        \
		((void)0)

namespace {
// The node an id names, when it still names a live node.
Node *scene_tree_live_scene(ObjectID p_id) {
	return p_id.is_valid() ? ObjectDB::get_instance<Node>(p_id) : nullptr;
}
} // namespace

Error SceneTree::change_scene_to_file(const String &p_path) {
	CHECK_FAIL_V_MSG(!Thread::is_main_thread(), ERR_INVALID_PARAMETER, "Changing scene can only be done from the main thread.");
	Ref<PackedScene> new_scene = ResourceLoader::load(p_path, String(), ResourceLoader::CACHE_MODE_REUSE);
	if (new_scene.is_null()) {
		return ERR_CANT_OPEN;
	}
	return change_scene_to_packed(new_scene);
}

Error SceneTree::change_scene_to_packed(const Ref<PackedScene> &p_scene) {
	SCENE_CHECK_REQUIRED_V_MSG(p_scene.is_valid(), "scene", ERR_INVALID_PARAMETER, "Can't change to a null scene. Use unload_current_scene() if you wish to unload it.");
	Node *new_scene = p_scene->instantiate();
	CHECK_NULL_V(new_scene, ERR_CANT_CREATE);
	return change_scene_to_node(new_scene);
}

Error SceneTree::change_scene_to_node(Node *p_node) {
	SCENE_CHECK_REQUIRED_V_MSG(p_node, "node", ERR_INVALID_PARAMETER, "Can't change to a null node. Use unload_current_scene() if you wish to unload it.");
	CHECK_FAIL_V_MSG(p_node->is_inside_tree(), ERR_UNCONFIGURED, "The new scene node can't already be inside scene tree.");

	// An earlier request of this frame loses its node; the scene it replaced stays recorded.
	if (Node *pending = scene_tree_live_scene(incoming_scene_id)) {
		queue_delete(pending);
	}
	incoming_scene_id = ObjectID();

	if (current_scene) {
		replaced_scene_id = current_scene->get_instance_id();
		// Leaving the root clears current_scene through node_removed.
		root->remove_child(current_scene);
	}
	incoming_scene_id = p_node->get_instance_id();
	return OK;
}

Error SceneTree::reload_current_scene() {
	CHECK_FAIL_V_MSG(!Thread::is_main_thread(), ERR_INVALID_PARAMETER, "Reloading scene can only be done from the main thread.");
	CHECK_NULL_V(current_scene, ERR_UNCONFIGURED);
	return change_scene_to_file(current_scene->get_scene_file_path());
}

void SceneTree::unload_current_scene() {
	CHECK_FAIL_MSG(!Thread::is_main_thread(), "Unloading the current scene can only be done from the main thread.");
	if (current_scene) {
		Node *scene = current_scene;
		memdelete(scene);
		current_scene = nullptr;
	}
}

void SceneTree::set_current_scene(Node *p_scene) {
	CHECK_FAIL_MSG(!Thread::is_main_thread(), "Changing scene can only be done from the main thread.");
	CHECK_FAIL(p_scene && p_scene->get_parent() != root);
	current_scene = p_scene;
}

void SceneTree::add_current_scene(Node *p_node) {
	CHECK_FAIL_MSG(!Thread::is_main_thread(), "Adding a current scene can only be done from the main thread.");
	current_scene = p_node;
	root->add_child(p_node);
}

void SceneTree::_flush_scene_change() {
	if (Node *replaced = scene_tree_live_scene(replaced_scene_id)) {
		memdelete(replaced);
	}
	replaced_scene_id = ObjectID();

	Node *incoming = scene_tree_live_scene(incoming_scene_id);
	incoming_scene_id = ObjectID();
	if (!incoming) {
		current_scene = nullptr;
		ERROR_MSG("Scene instance has been freed before becoming the current scene. No current scene is set.");
		return;
	}
	// Current before it enters, so that its enter-tree and ready callbacks already see it so.
	current_scene = incoming;
	root->add_child(incoming);
	// Hover states follow the new scene: a synthetic motion at the pointer's current position.
	root->update_mouse_cursor_state();
	emit_signal(SCENE_NAME("scene_changed"));
}
