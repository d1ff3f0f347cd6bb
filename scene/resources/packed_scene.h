// SceneState, the packed form of a node tree as flat tables of names, values, paths, node records
// and connection records, and PackedScene, the resource that holds one. Packing fills the tables
// from a live tree; instantiation builds a new detached tree from them.
#pragma once

#include "core/io/resource.h"
#include "core/object/ref_counted.h"
#include "core/os/mutex.h"
#include "core/templates/hash_map.h"

class Node;
class PackedScene;

class SceneState : public RefCounted {
	ZCLASS(SceneState, RefCounted);

public:
	enum {
		FLAG_MASK = 0xFFFFFF,
		PATH_REF_BIT = 0x40000000,
		FLAG_INSTANCE_IS_PLACEHOLDER = 0x40000000,
		NODE_REF_PROPERTY_BIT = 0x40000000,
		TYPE_INSTANTIATED = 0x7FFFFFFF,
		PARENT_NOT_SAVED = 0x7FFFFFFF,
	};
	enum GenEditState {
		GEN_EDIT_STATE_DISABLED,
		GEN_EDIT_STATE_INSTANCE,
		GEN_EDIT_STATE_MAIN,
		GEN_EDIT_STATE_MAIN_INHERITED,
	};
	// Largest name index the name word of the scene dictionary can carry (18 bits).
	static constexpr int MAX_NAME_INDEX = 0x3FFFF;
	// Connections that instantiation makes carry this mark; packing clears it again.
	static constexpr int CONNECT_INSTANTIATED_MARK = 32;

	struct NodeData {
		int parent = -1;
		int owner = -1;
		int type = -1;
		int name = -1;
		int instance = -1;
		int index = -1;
		struct Property {
			int name = -1;
			int value = -1;
		};
		Vector<Property> properties;
		Vector<int> groups;
	};
	// One level of a node's stack of scene states: a state and the node's record in it.
	struct PackState {
		Ref<SceneState> state;
		int node = -1;
	};
	struct ConnectionData {
		int from = -1;
		int to = -1;
		int signal = -1;
		int method = -1;
		int flags = 0;
		int unbinds = 0;
		Vector<int> binds;
	};

private:
	Vector<StringName> names;
	Vector<Variant> variants;
	Vector<NodePath> node_paths;
	Vector<Vector<int>> id_paths;
	// Instantiation writes back the id a base-scene node really has (see _instantiate).
	mutable Vector<int> node_ids;
	Vector<NodePath> editable_instances;
	int base_scene_idx = -1;
	Vector<NodeData> nodes;
	Vector<ConnectionData> connections;
	String path;
	// Path from the scene root to record index, filled once the state has been instantiated; the
	// queries that look through base scenes start from it.
	mutable HashMap<NodePath, int> node_path_cache;
	// Index in this state (a record, or a virtual index at or above the record count for a node
	// that only the base scene has) to the record index in the base scene's state.
	mutable HashMap<int, int> base_index_remap;
	mutable BinaryMutex cache_mutex;

	// Packing working tables (one run).
	struct PackContext;
	Error _parse_node(Node *p_owner, Node *p_node, int p_parent_idx, PackContext &r_ctx);
	Error _parse_connections(Node *p_owner, Node *p_node, PackContext &r_ctx);
	// Whether the base scene or an instanced scene already stores this connection.
	static bool _connection_is_inherited(Node *p_owner, Node *p_node, Node *p_target, Node *p_common_parent, const StringName &p_signal, const StringName &p_method);
	// Refuses a state whose records point outside the tables; returns the text of the first fault.
	String _validate_indices() const;
	Node *_instantiate(HashSet<const SceneState *> &r_visiting) const;
	// Records the path of every node that instantiation made for a record, once per state.
	void _cache_node_paths(Node *const *p_table) const;
	// The path a connection end or owner field names: a stored path, or a record's path.
	NodePath _reference_path(int p_value) const;
	// The id path a field names when it is a stored path reference with one.
	Vector<int> _reference_id_path(int p_value) const;

	friend class PackedScene;

protected:
	static void _bind_methods();

public:
	void clear();
	void set_path(const String &p_path) { path = p_path; }
	String get_path() const { return path; }
	Ref<SceneState> get_base_scene_state() const;

	int add_name(const StringName &p_name);
	int add_value(const Variant &p_value);
	int add_node_path(const NodePath &p_path, const Vector<int> &p_id_path = Vector<int>());
	int add_node(int p_parent, int p_owner, int p_type, int p_name, int p_instance, int p_index, int p_unique_id);
	void add_node_group(int p_node, int p_group);
	void add_node_property(int p_node, int p_name, int p_value, bool p_node_reference = false);
	void add_editable_instance(const NodePath &p_path);
	void add_connection(int p_from, int p_to, int p_signal, int p_method, int p_flags, int p_unbinds, const Vector<int> &p_binds);
	void set_base_scene(int p_idx);

	// Look-through queries: they answer from this state's records, then from the base scene's.
	int find_node_by_path(const NodePath &p_node) const;
	Variant get_property_value(int p_node, const StringName &p_property, bool &r_found, bool &r_node_deferred) const;
	bool is_node_in_group(int p_node, const StringName &p_group) const;
	bool is_connection(int p_node, const StringName &p_signal, int p_to_node, const StringName &p_method) const;
	bool _has_stored_connection(const NodePath &p_from, const StringName &p_signal, const NodePath &p_to, const StringName &p_method, bool p_no_inheritance = false) const;

	// Replaces every table with a copy of another state's, node ids included.
	Error copy_from(const Ref<SceneState> &p_scene_state);
	Dictionary get_bundled_scene() const;
	void set_bundled_scene(const Dictionary &p_dictionary);

	Error pack(Node *p_scene);
	Node *instantiate(GenEditState p_edit_state) const;

	// Queries of the tables, used by the scene saver and by tests.
	int get_node_count() const { return nodes.size(); }
	StringName get_node_type(int p_idx) const;
	StringName get_node_name(int p_idx) const;
	int get_node_index(int p_idx) const;
	int get_node_property_count(int p_idx) const;
	StringName get_node_property_name(int p_idx, int p_prop) const;
	Variant get_node_property_value(int p_idx, int p_prop) const;
	Vector<StringName> get_node_groups(int p_idx) const;
	PackedStringArray _get_node_groups_bind(int p_idx) const;
	// The sub-scene a record instances; for the root of an inherited scene, its base scene.
	Ref<PackedScene> get_node_instance(int p_idx) const;
	bool is_node_instance_placeholder(int p_idx) const;
	String get_node_instance_placeholder(int p_idx) const;
	// The record's path from the scene root ("." for the root); with p_for_parent, its parent's.
	NodePath get_node_path(int p_idx, bool p_for_parent = false) const;
	NodePath get_node_owner_path(int p_idx) const;
	Vector<String> get_node_deferred_nodepath_properties(int p_idx) const;
	int get_node_unique_id(int p_idx) const;
	Vector<int> get_node_parent_id_path(int p_idx) const;
	Vector<int> get_node_owner_id_path(int p_idx) const;
	int get_connection_count() const { return connections.size(); }
	NodePath get_connection_source(int p_idx) const;
	NodePath get_connection_target(int p_idx) const;
	Vector<int> get_connection_source_id_path(int p_idx) const;
	Vector<int> get_connection_target_id_path(int p_idx) const;
	Vector<NodePath> get_editable_instance_paths() const { return editable_instances; }
	StringName get_connection_signal(int p_idx) const;
	StringName get_connection_method(int p_idx) const;
	int get_connection_flags(int p_idx) const;
	int get_connection_unbinds(int p_idx) const;
	Array get_connection_binds(int p_idx) const;
	int get_name_count() const { return names.size(); }
	int get_value_count() const { return variants.size(); }
	const Vector<int> &get_node_ids() const { return node_ids; }
	int get_base_scene_idx() const { return base_scene_idx; }
};

class PackedScene : public Resource {
	ZCLASS(PackedScene, Resource);

public:
	// Records "scn" as the base file extension of packed scenes.
	static void _register_extra_class_data();

private:
	Ref<SceneState> state;

	void _set_bundled_scene(const Dictionary &p_dictionary);
	Dictionary _get_bundled_scene() const;

protected:
	static void _bind_methods();

public:
	enum GenEditState : int {
		GEN_EDIT_STATE_DISABLED,
		GEN_EDIT_STATE_INSTANCE,
		GEN_EDIT_STATE_MAIN,
		GEN_EDIT_STATE_MAIN_INHERITED,
	};

	PackedScene();

	Error pack(Node *p_scene);
	Node *instantiate(GenEditState p_edit_state = GEN_EDIT_STATE_DISABLED) const;
	bool can_instantiate() const;
	void clear();
	Ref<SceneState> get_state() const { return state; }
	void replace_state(const Ref<SceneState> &p_state);

	void set_path(const String &p_path, bool p_take_over = false) override;
	void set_path_cache(const String &p_path) override;
	// Empties the held state; the state object stays the same.
	void reset_state() override;
	// Refills the held state (the same object) from the scene's file.
	void reload_from_path() override;
	bool editor_can_reload_from_file() override { return false; }
};
