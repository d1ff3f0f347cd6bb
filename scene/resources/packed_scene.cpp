// SceneState tables, their dictionary form, packing and instantiation; PackedScene wraps a state
// as a resource whose "_bundled" property is the dictionary.
#include "scene/resources/packed_scene.h"

#include "core/object/class_db.h"
#include "core/templates/hash_set.h"
#include "scene/2d/node_2d.h"
#include "scene/gui/control.h"
#include "scene/main/instance_placeholder.h"
#include "scene/main/missing_node.h"
#include "scene/main/node.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_uid.h"
#include "core/object/script_language.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "scene/property_utils.h"

// Turns a node tree into flat tables of names, values, node records and connections, and builds
// new trees from them. Records refer to names and values by index, and to nodes either by record
// index or, with PATH_REF_BIT set, by an entry in the path table. Packing walks the tree once for
// nodes and again for connections; saving and loading go through a dictionary. Instantiation
// checks the indices, makes nodes in record order, then sets node references and connects signals.
// The lookup queries fall through to the base scene's state, using index pairs that
// find_node_by_path records.
void SceneState::clear() {
	names.clear();
	variants.clear();
	nodes.clear();
	connections.clear();
	node_paths.clear();
	editable_instances.clear();
	node_ids.clear();
	id_paths.clear();
	node_path_cache.clear();
	base_scene_idx = -1;
}

// The base scene is an ordinary entry of the value table. With no base (-1), an index past the
// table or a value that is not a PackedScene, the result is a null reference.
Ref<SceneState> SceneState::get_base_scene_state() const {
	if (base_scene_idx < 0 || base_scene_idx >= variants.size()) {
		return Ref<SceneState>();
	}
	Ref<PackedScene> ps = variants[base_scene_idx];
	return ps.is_valid() ? ps->get_state() : Ref<SceneState>();
}

int SceneState::add_name(const StringName &p_name) {
	names.push_back(p_name);
	return names.size() - 1;
}

int SceneState::add_value(const Variant &p_value) {
	variants.push_back(p_value);
	return variants.size() - 1;
}

// The path and its id path go in at the same position, so one reference serves both tables. The
// fourth path added comes back as 3 with PATH_REF_BIT set, which keeps it apart from record index
// 3.
int SceneState::add_node_path(const NodePath &p_path, const Vector<int> &p_id_path) {
	node_paths.push_back(p_path);
	id_paths.push_back(p_id_path);
	return (node_paths.size() - 1) | PATH_REF_BIT;
}

int SceneState::add_node(int p_parent, int p_owner, int p_type, int p_name, int p_instance, int p_index, int p_unique_id) {
	NodeData nd;
	nd.parent = p_parent;
	nd.owner = p_owner;
	nd.type = p_type;
	nd.name = p_name;
	nd.instance = p_instance;
	nd.index = p_index;
	nodes.push_back(nd);
	node_ids.push_back(p_unique_id);
	return nodes.size() - 1;
}

void SceneState::add_node_group(int p_node, int p_group) {
	CHECK_INDEX(p_node, nodes.size());
	CHECK_INDEX(p_group, names.size());
	nodes.write[p_node].groups.push_back(p_group);
}

// The name index must be in range before the flag is added: the stored word carries
// NODE_REF_PROPERTY_BIT on top of it, so readers mask with FLAG_MASK before they look the name up.
void SceneState::add_node_property(int p_node, int p_name, int p_value, bool p_node_reference) {
	CHECK_INDEX(p_node, nodes.size());
	CHECK_INDEX(p_name, names.size());
	CHECK_INDEX(p_value, variants.size());
	NodeData::Property prop;
	prop.name = p_name | (p_node_reference ? NODE_REF_PROPERTY_BIT : 0);
	prop.value = p_value;
	nodes.write[p_node].properties.push_back(prop);
}

void SceneState::add_editable_instance(const NodePath &p_path) {
	editable_instances.push_back(p_path);
}

void SceneState::add_connection(int p_from, int p_to, int p_signal, int p_method, int p_flags, int p_unbinds, const Vector<int> &p_binds) {
	CHECK_INDEX(p_signal, names.size());
	CHECK_INDEX(p_method, names.size());
	for (int i = 0; i < p_binds.size(); i++) {
		CHECK_INDEX(p_binds[i], variants.size());
	}
	ConnectionData c;
	c.from = p_from;
	c.to = p_to;
	c.signal = p_signal;
	c.method = p_method;
	c.flags = p_flags;
	c.unbinds = p_unbinds;
	c.binds = p_binds;
	connections.push_back(c);
}

void SceneState::set_base_scene(int p_idx) {
	CHECK_INDEX(p_idx, variants.size());
	base_scene_idx = p_idx;
}

// The source must be another state: clear() empties this one before the tables are read from it.
Error SceneState::copy_from(const Ref<SceneState> &p_scene_state) {
	CHECK_FAIL_V(p_scene_state.is_null(), ERR_INVALID_PARAMETER);
	clear();
	names = p_scene_state->names;
	variants = p_scene_state->variants;
	nodes = p_scene_state->nodes;
	connections = p_scene_state->connections;
	node_paths = p_scene_state->node_paths;
	id_paths = p_scene_state->id_paths;
	editable_instances = p_scene_state->editable_instances;
	node_path_cache = p_scene_state->node_path_cache;
	base_scene_idx = p_scene_state->base_scene_idx;
	// The ids go with the records: a copy without them would lose every node's id on reload.
	node_ids = p_scene_state->node_ids;
	return OK;
}

// ---- Scene dictionary ----

Dictionary SceneState::get_bundled_scene() const {
	// Records of varying length are written end to end into one integer array, each list preceded
	// by its length. A node takes parent, owner, type, name word, instance, property count, the
	// name and value pairs, group count and the groups: with one property and one group that is 10
	// integers. set_bundled_scene reads the same order, so a change here needs the matching change
	// there.
	Dictionary d;
	PackedStringArray rnames;
	for (const StringName &n : names) {
		rnames.push_back(n);
	}
	d["names"] = rnames;
	Array rvariants;
	for (const Variant &v : variants) {
		rvariants.push_back(v);
	}
	d["variants"] = rvariants;
	PackedInt32Array rnodes;
	for (const NodeData &nd : nodes) {
		rnodes.push_back(nd.parent);
		rnodes.push_back(nd.owner);
		rnodes.push_back(nd.type);
		uint32_t name_word = uint32_t(nd.name) & MAX_NAME_INDEX;
		// The child index shares a word with the name: it is stored plus one from bit 18 up, so 0
		// there means no index. Index 2 with name 5 gives (3 << 18) | 5 = 786437, and reading
		// shifts back to 3 and subtracts 1. The upper part has 14 bits, so the largest index kept
		// is 0x3FFE; a larger one is left out as if none was set.
		if (nd.index < 0x3FFF && nd.index >= 0) {
			name_word |= uint32_t(nd.index + 1) << 18;
		}
		rnodes.push_back(int32_t(name_word));
		rnodes.push_back(nd.instance);
		rnodes.push_back(nd.properties.size());
		for (const NodeData::Property &p : nd.properties) {
			rnodes.push_back(p.name);
			rnodes.push_back(p.value);
		}
		rnodes.push_back(nd.groups.size());
		for (int g : nd.groups) {
			rnodes.push_back(g);
		}
	}
	d["node_count"] = nodes.size();
	d["nodes"] = rnodes;
	PackedInt32Array rids;
	for (int id : node_ids) {
		rids.push_back(id);
	}
	d["node_ids"] = rids;
	PackedInt32Array rconns;
	for (const ConnectionData &c : connections) {
		rconns.push_back(c.from);
		rconns.push_back(c.to);
		rconns.push_back(c.signal);
		rconns.push_back(c.method);
		rconns.push_back(c.flags);
		rconns.push_back(c.binds.size());
		for (int b : c.binds) {
			rconns.push_back(b);
		}
		rconns.push_back(c.unbinds);
	}
	d["conn_count"] = connections.size();
	d["conns"] = rconns;
	Array rpaths;
	for (const NodePath &p : node_paths) {
		rpaths.push_back(p);
	}
	d["node_paths"] = rpaths;
	Array rid_paths;
	for (const Vector<int> &ip : id_paths) {
		PackedInt32Array a;
		for (int v : ip) {
			a.push_back(v);
		}
		rid_paths.push_back(a);
	}
	d["id_paths"] = rid_paths;
	Array reditable;
	for (const NodePath &p : editable_instances) {
		reditable.push_back(p);
	}
	d["editable_instances"] = reditable;
	if (base_scene_idx >= 0) {
		d["base_scene"] = base_scene_idx;
	}
	d["version"] = 3;
	return d;
}

// Loads the tables from their dictionary form. The six keys tested first are required; ids, paths,
// editable instances and the base scene are optional and stay unset when absent. Indices are not
// compared with the table sizes here: _validate_indices looks at them at instantiation.
void SceneState::set_bundled_scene(const Dictionary &p_dictionary) {
	CHECK_FAIL(!p_dictionary.has("names"));
	CHECK_FAIL(!p_dictionary.has("variants"));
	CHECK_FAIL(!p_dictionary.has("node_count"));
	CHECK_FAIL(!p_dictionary.has("nodes"));
	CHECK_FAIL(!p_dictionary.has("conn_count"));
	CHECK_FAIL(!p_dictionary.has("conns"));
	int version = 1;
	if (p_dictionary.has("version")) {
		version = p_dictionary["version"];
	}
	CHECK_FAIL_MSG(version > 3, "Save format version too new.");
	const int node_count = p_dictionary["node_count"];
	const PackedInt32Array snodes = p_dictionary["nodes"];
	// A record takes more than one integer, so an array shorter than the count cannot be whole.
	// Testing this first also keeps a huge count from reaching the resize below.
	CHECK_FAIL(snodes.size() < node_count);
	const int conn_count = p_dictionary["conn_count"];
	const PackedInt32Array sconns = p_dictionary["conns"];
	CHECK_FAIL(sconns.size() < conn_count);
	CHECK_FAIL_MSG(node_count < 0 || conn_count < 0, "Invalid scene: negative record count.");

	// Every record is read into fresh tables first, so a cut or malformed record leaves the
	// state as it was.
	Vector<NodeData> new_nodes;
	new_nodes.resize(node_count);
	int at = 0;
	const int nsize = snodes.size();
	auto next_node_word = [&](int &r_value) -> bool {
		if (at >= nsize) {
			return false;
		}
		r_value = snodes[at++];
		return true;
	};
	for (int i = 0; i < node_count; i++) {
		NodeData &nd = new_nodes.write[i];
		int name_word = 0, prop_count = 0, group_count = 0;
		bool ok = next_node_word(nd.parent) && next_node_word(nd.owner) && next_node_word(nd.type) && next_node_word(name_word) && next_node_word(nd.instance) && next_node_word(prop_count);
		// Each property needs two integers, so with 7 left at most 3 can follow; a larger count is
		// refused before it sizes the list. Since the pairs are then known to fit, the reads in
		// the loop below need no check.
		CHECK_FAIL_MSG(!ok || prop_count < 0 || prop_count > (nsize - at) / 2, "Invalid scene: node record cut short.");
		nd.name = name_word & MAX_NAME_INDEX;
		// The unsigned shift keeps a set top bit from spreading as a sign; an empty upper part
		// gives 0 - 1 = -1, meaning no stored index.
		nd.index = int((uint32_t(name_word) >> 18)) - 1;
		nd.properties.resize(prop_count);
		for (int j = 0; j < prop_count; j++) {
			next_node_word(nd.properties.write[j].name);
			next_node_word(nd.properties.write[j].value);
		}
		ok = next_node_word(group_count);
		CHECK_FAIL_MSG(!ok || group_count < 0 || group_count > nsize - at, "Invalid scene: node record cut short.");
		nd.groups.resize(group_count);
		for (int j = 0; j < group_count; j++) {
			next_node_word(nd.groups.write[j]);
		}
	}
	Vector<ConnectionData> new_conns;
	new_conns.resize(conn_count);
	at = 0;
	const int csize = sconns.size();
	auto next_conn_word = [&](int &r_value) -> bool {
		if (at >= csize) {
			return false;
		}
		r_value = sconns[at++];
		return true;
	};
	for (int i = 0; i < conn_count; i++) {
		ConnectionData &c = new_conns.write[i];
		int bind_count = 0;
		bool ok = next_conn_word(c.from) && next_conn_word(c.to) && next_conn_word(c.signal) && next_conn_word(c.method) && next_conn_word(c.flags) && next_conn_word(bind_count);
		CHECK_FAIL_MSG(!ok || bind_count < 0 || bind_count > csize - at, "Invalid scene: connection record cut short.");
		c.binds.resize(bind_count);
		for (int j = 0; j < bind_count; j++) {
			next_conn_word(c.binds.write[j]);
		}
		// The unbind count exists from version 3 on. Reading it for an older record would take the
		// first integer of the next connection and shift everything after it.
		if (version >= 3) {
			CHECK_FAIL_MSG(!next_conn_word(c.unbinds), "Invalid scene: connection record cut short.");
		}
	}

	// Refilling a used state starts from empty tables: nothing of the previous content survives.
	clear();
	const PackedStringArray snames = p_dictionary["names"];
	names.resize(snames.size());
	for (int i = 0; i < snames.size(); i++) {
		names.write[i] = snames[i];
	}
	const Array svariants = p_dictionary["variants"];
	variants.resize(svariants.size());
	for (int i = 0; i < svariants.size(); i++) {
		variants.write[i] = svariants[i];
	}
	nodes = new_nodes;
	connections = new_conns;
	if (p_dictionary.has("node_ids")) {
		const PackedInt32Array ids = p_dictionary["node_ids"];
		node_ids = ids;
	}
	if (p_dictionary.has("node_paths")) {
		const Array np = p_dictionary["node_paths"];
		for (int i = 0; i < np.size(); i++) {
			node_paths.push_back(np[i]);
		}
	}
	if (p_dictionary.has("id_paths") && !node_ids.is_empty()) {
		const Array ip = p_dictionary["id_paths"];
		for (int i = 0; i < ip.size(); i++) {
			const PackedInt32Array one = ip[i];
			id_paths.push_back(one);
		}
	}
	if (p_dictionary.has("editable_instances")) {
		const Array ei = p_dictionary["editable_instances"];
		for (int i = 0; i < ei.size(); i++) {
			editable_instances.push_back(ei[i]);
		}
	}
	if (p_dictionary.has("base_scene")) {
		base_scene_idx = p_dictionary["base_scene"];
	}
}

// ---- Packing ----

struct SceneState::PackContext {
	// Lives for one pack() call. The maps give the index an entry already has, so a name used by
	// ten nodes is stored once; node_map leads from a node to its record, and used_ids holds the
	// unique ids given out so far.
	HashMap<StringName, int> name_map;
	HashMap<Variant, int> value_map;
	HashMap<Node *, int> node_map;
	HashMap<Node *, int> nodepath_map;
	Vector<Node *> nodepath_list;
	HashSet<int> used_ids;

	int name(const StringName &p_name, SceneState *p_state) {
		if (const int *idx = name_map.getptr(p_name)) {
			return *idx;
		}
		const int idx = p_state->add_name(p_name);
		name_map[p_name] = idx;
		return idx;
	}
	int value(const Variant &p_value, SceneState *p_state) {
		if (const int *idx = value_map.getptr(p_value)) {
			return *idx;
		}
		const int idx = p_state->add_value(p_value);
		value_map[p_value] = idx;
		return idx;
	}
	// Hands out the position the node's path will have in node_paths, before that path exists:
	// pack() fills the table from nodepath_list after the walk. A second request for the same node
	// gives the same reference.
	int path_ref(Node *p_node) {
		if (const int *idx = nodepath_map.getptr(p_node)) {
			return *idx | PATH_REF_BIT;
		}
		const int idx = nodepath_list.size();
		nodepath_map[p_node] = idx;
		nodepath_list.push_back(p_node);
		return idx | PATH_REF_BIT;
	}
};

namespace {

// Whether p_scene marks p_node (a node below it) as an editable instance, without the error the
// test reports for a node outside the scene.
bool scene_state_editable_below(const Node *p_scene, const Node *p_node) {
	return p_node && p_scene->is_ancestor_of(p_node) && p_scene->is_editable_instance(p_node);
}

// The element type named before the first ':' of a typed container's hint string: "type" or
// "type/hint", in decimal. Answers whether it names a node (an object with the node-type hint).
bool scene_state_hint_names_node(const String &p_part) {
	const int slash = p_part.find("/");
	const int type = (slash >= 0 ? p_part.substr(0, slash) : p_part).to_int();
	const int hint = slash >= 0 ? p_part.substr(slash + 1).to_int() : 0;
	return type == Variant::OBJECT && hint == PROPERTY_HINT_NODE_TYPE;
}

// Replaces a node by its path from p_from. A value that holds no live node comes back unchanged,
// so the caller can tell by its type that nothing was converted.
Variant scene_state_node_as_path(const Node *p_from, const Variant &p_value) {
	const Node *target = Object::down_cast<Node>(p_value.get_validated_object());
	return target ? Variant(p_from->get_path_to(target)) : p_value;
}

// Looks at the direct elements only, not inside nested containers; an element that is not a
// resource gives a null reference and is passed over.
bool scene_state_has_local_resource(const Array &p_array) {
	for (int i = 0; i < p_array.size(); i++) {
		const Ref<Resource> res = p_array[i];
		if (res.is_valid() && res->is_local_to_scene()) {
			return true;
		}
	}
	return false;
}

// The nearest node that is p_a or an ancestor of it and also p_b or an ancestor of p_b.
Node *scene_state_common_parent(Node *p_a, Node *p_b) {
	// All ancestors of p_a, itself included, go into a set; the first hit walking up from p_b is
	// then the nearest. Nodes of separate trees share none and give null.
	HashSet<Node *> ancestors;
	for (Node *n = p_a; n; n = n->get_parent()) {
		ancestors.insert(n);
	}
	for (Node *n = p_b; n; n = n->get_parent()) {
		if (ancestors.has(n)) {
			return n;
		}
	}
	return nullptr;
}

const StringName &scene_state_pinned_meta() {
	static const StringName name("_edit_pinned_properties_");
	return name;
}

} // namespace

// Writes one node and then, depth first, its children. p_parent_idx is the parent's record index,
// -1 for the scene root, or PARENT_NOT_SAVED when the parent got no record. Everything is
// collected in nd first, because whether the node needs a record at all can depend on the
// properties and groups found.
Error SceneState::_parse_node(Node *p_owner, Node *p_node, int p_parent_idx, PackContext &r_ctx) {
	// Only the scene's own nodes and the nodes of its editable instances are looked at.
	if (p_node != p_owner && p_node->get_owner() != p_owner && !scene_state_editable_below(p_owner, p_node->get_owner())) {
		return OK;
	}
	bool editable = false;
	if (p_node != p_owner && p_node->has_scene_file_path() && scene_state_editable_below(p_owner, p_node)) {
		editable_instances.push_back(p_owner->get_path_to(p_node));
		editable = true;
	} else if (scene_state_editable_below(p_owner, p_node->get_owner())) {
		editable = true;
	}

	NodeData nd;
	nd.name = r_ctx.name(p_node->get_name(), this);
	const Ref<SceneState> base_state = p_owner->get_base_scene_state();
	// In a scene without a base, the scene's own nodes are recorded in child order and appended in
	// that order again, so no index is needed. Nodes of an inherited scene, or placed under a node
	// of a sub-scene, may sit among children that are not recorded here, so their position is
	// kept. It counts internal children too.
	if (p_node == p_owner) {
		nd.index = -1;
	} else if (base_state.is_null() && p_node->get_owner() == p_owner && (p_node->get_parent() == p_owner || p_node->get_parent()->get_owner() == p_owner)) {
		nd.index = -1;
	} else {
		nd.index = p_node->get_index(true);
	}

	// The states the node comes from: a node of the base scene or of a sub-scene stores only what
	// differs from them.
	bool instantiated_by_owner = true;
	const Vector<PackState> states_stack = PropertyUtils::build_node_states_stack(p_node, p_owner, &instantiated_by_owner);

	if (p_node->has_scene_file_path() && p_node->get_owner() == p_owner && instantiated_by_owner) {
		if (p_node->get_scene_instance_load_placeholder()) {
			// A placeholder keeps the path of its scene, which is loaded only on request.
			nd.instance = r_ctx.value(p_node->get_scene_file_path(), this) | FLAG_INSTANCE_IS_PLACEHOLDER;
		} else {
			// The scene is loaded by path, so the stored value is the resource itself. If it
			// cannot be loaded the whole pack stops, and pack() empties the tables.
			Ref<PackedScene> sub = ResourceLoader::load(p_node->get_scene_file_path());
			if (sub.is_null()) {
				return ERR_CANT_OPEN;
			}
			nd.instance = r_ctx.value(sub, this);
		}
	}

	// Pinned properties are stored even at their defaults; entries that no longer name a stored
	// property leave the list (and the list leaves the node once empty).
	Array pinned;
	if (p_node->has_meta(scene_state_pinned_meta())) {
		pinned = p_node->get_meta(scene_state_pinned_meta());
	}
	List<PropertyInfo> plist;
	p_node->get_property_list(&plist);
	if (!pinned.is_empty()) {
		HashSet<StringName> storable;
		for (const PropertyInfo &pi : plist) {
			if (pi.usage & PROPERTY_USAGE_STORAGE) {
				storable.insert(pi.name);
			}
		}
		// Backwards, so that removing an entry does not move the ones still to be tested.
		for (int i = pinned.size() - 1; i >= 0; i--) {
			if (!storable.has(pinned[i])) {
				pinned.remove_at(i);
			}
		}
		if (pinned.is_empty()) {
			p_node->remove_meta(scene_state_pinned_meta());
		}
	}
	// This metadata maps property names to values. A property listed there is looked at even
	// without the storage flag, an object property that is null takes its recorded value, and the
	// metadata itself is left out of the scene.
	const Dictionary missing_resources = p_node->get_meta(StringName("_missing_resources"), Dictionary());
	static const StringName missing_resources_property("metadata/_missing_resources");

	for (const PropertyInfo &pi : plist) {
		if (!(pi.usage & PROPERTY_USAGE_STORAGE) && !missing_resources.has(pi.name)) {
			continue;
		}
		if (pi.name == missing_resources_property || (!states_stack.is_empty() && (pi.usage & PROPERTY_USAGE_NO_INSTANCE_STATE))) {
			continue;
		}
		Variant value = p_node->get(pi.name);
		bool node_ref = false;
		// A node property is stored as a path from this node and flagged, so that instantiation
		// resolves it once the nodes exist. A value that already is a path is stored without the
		// flag.
		if (pi.type == Variant::OBJECT && pi.hint == PROPERTY_HINT_NODE_TYPE) {
			if (value.get_type() == Variant::OBJECT) {
				node_ref = true;
				value = scene_state_node_as_path(p_node, value);
			}
			if (value.get_type() != Variant::NODE_PATH) {
				continue; // A null or non-node reference is not stored.
			}
		} else if (pi.type == Variant::OBJECT && missing_resources.has(pi.name)) {
			if (Ref<Resource>(value).is_null()) {
				value = missing_resources[pi.name];
			}
		} else if (pi.type == Variant::ARRAY && pi.hint == PROPERTY_HINT_TYPE_STRING && pi.hint_string.contains(":")) {
			if (scene_state_hint_names_node(pi.hint_string.get_slice(":", 0))) {
				node_ref = true;
				const Array nodes = value;
				Array paths;
				for (int i = 0; i < nodes.size(); i++) {
					paths.push_back(scene_state_node_as_path(p_node, nodes[i]));
				}
				value = paths;
			}
		} else if (pi.type == Variant::DICTIONARY && pi.hint == PROPERTY_HINT_TYPE_STRING && pi.hint_string.contains(";")) {
			// A dictionary's hint has a key part and a value part split by ';', each with its type
			// before a ':'. Either side may name nodes on its own, so keys and values are
			// converted separately, and one such side is enough to flag the property.
			const String key_part = pi.hint_string.get_slice(";", 0).get_slice(":", 0);
			const String value_part = pi.hint_string.get_slice(";", 1).get_slice(":", 0);
			const bool keys = scene_state_hint_names_node(key_part);
			const bool values = scene_state_hint_names_node(value_part);
			if (keys || values) {
				node_ref = true;
				const Dictionary nodes = value;
				Dictionary paths;
				for (const Variant &key : nodes.keys()) {
					paths[keys ? scene_state_node_as_path(p_node, key) : key] = values ? scene_state_node_as_path(p_node, nodes[key]) : nodes[key];
				}
				value = paths;
			}
		}
		// An unpinned property that does not differ from its default is dropped. The node's states
		// are handed to the lookup, so a default can come from a sub-scene or base scene; when no
		// valid default is found, the value is stored.
		if (!pinned.has(pi.name)) {
			bool valid = false;
			const Variant def = PropertyUtils::get_property_default_value(p_node, pi.name, &valid, &states_stack, true);
			if (valid && !PropertyUtils::values_differ(p_node, value, def)) {
				// A container holding a scene-local resource is stored anyway: each instance makes
				// its own copies from it.
				const bool local_array = value.get_type() == Variant::ARRAY && scene_state_has_local_resource(value);
				const bool local_dictionary = value.get_type() == Variant::DICTIONARY &&
						(scene_state_has_local_resource(Dictionary(value).keys()) || scene_state_has_local_resource(Dictionary(value).values()));
				if (!local_array && !local_dictionary) {
					continue;
				}
			}
		}
		NodeData::Property prop;
		prop.name = r_ctx.name(pi.name, this) | (node_ref ? NODE_REF_PROPERTY_BIT : 0);
		prop.value = r_ctx.value(value, this);
		nd.properties.push_back(prop);
	}

	List<Node::GroupInfo> groups;
	p_node->list_groups(&groups);
	// Only persistent groups are stored, and only those that no state of the node already gives
	// it; the tree made from that state puts the node there by itself.
	for (const Node::GroupInfo &gi : groups) {
		if (!gi.persistent) {
			continue;
		}
		bool inherited = false;
		for (const PackState &ps : states_stack) {
			if (ps.state->is_node_in_group(ps.node, gi.name)) {
				inherited = true;
				break;
			}
		}
		if (!inherited) {
			nd.groups.push_back(r_ctx.name(gi.name, this));
		}
	}

	// The scene root is the first record, since it is one of the scene's own nodes, so owner 0
	// means the root. The root itself, and nodes that belong to an instance, have -1.
	nd.owner = (p_node != p_owner && p_node->get_owner() == p_owner) ? 0 : -1;
	// An instance root takes its class from its scene; so does a placeholder, whose scene is not
	// loaded and so gives it no states.
	if (!states_stack.is_empty() || editable || nd.instance >= 0) {
		nd.type = TYPE_INSTANTIATED;
	} else if (const MissingNode *missing = Object::down_cast<MissingNode>(p_node)) {
		// A stand-in is written back under the class it replaces.
		nd.type = r_ctx.name(missing->get_original_class(), this);
	} else {
		nd.type = r_ctx.name(p_node->get_class(), this);
	}
	CHECK_FAIL_V_MSG(names.size() > MAX_NAME_INDEX, ERR_OUT_OF_MEMORY, "Too many names in one scene to pack.");

	// The scene's own nodes always get a record. A node of an instance or base scene gets one only
	// when it has changed properties or groups; without one its children receive PARENT_NOT_SAVED
	// and refer to their parent by path instead of by index.
	const bool own_node = p_node == p_owner || (p_node->get_owner() == p_owner && instantiated_by_owner);
	int child_parent = PARENT_NOT_SAVED;
	if (own_node || !nd.properties.is_empty() || !nd.groups.is_empty()) {
		nd.parent = p_parent_idx;
		if (p_parent_idx == PARENT_NOT_SAVED) {
			nd.parent = r_ctx.path_ref(p_node->get_parent());
		}
		// A node of the scene's own gets an id unique in the scene: non-zero, 31 bits. A node
		// stored only for its changes keeps the id it has.
		int unique_id = p_node->get_unique_id();
		// Ids already used in this pack are replaced: if two own nodes both carry 7, the first in
		// the walk keeps it and the second gets a new one. The result is written back to the live
		// node, so packing can change the tree's ids.
		if (own_node) {
			while (unique_id == 0 || r_ctx.used_ids.has(unique_id)) {
				unique_id = int(ResourceUID::get_singleton() ? ResourceUID::get_singleton()->create_id() & 0x7FFFFFFF : (r_ctx.used_ids.size() + 1));
				if (unique_id == 0) {
					unique_id = 1;
				}
			}
			p_node->set_unique_id(unique_id);
		}
		r_ctx.used_ids.insert(unique_id);
		child_parent = nodes.size();
		r_ctx.node_map[p_node] = child_parent;
		nodes.push_back(nd);
		node_ids.push_back(unique_id);
	}
	// Children are visited even when this node got no record, because a changed node may lie
	// deeper.
	for (int i = 0; i < p_node->get_child_count(true); i++) {
		const Error err = _parse_node(p_owner, p_node->get_child(i, true), child_parent, r_ctx);
		if (err != OK) {
			return err;
		}
	}
	return OK;
}

// Runs after all node records exist, so node_map can tell which ends have one; an end without a
// record is referred to by path. Internal children are walked too.
Error SceneState::_parse_connections(Node *p_owner, Node *p_node, PackContext &r_ctx) {
	if (p_node != p_owner && p_node->get_owner() && p_node->get_owner() != p_owner && !scene_state_editable_below(p_owner, p_node->get_owner())) {
		return OK;
	}
	List<MethodInfo> signals;
	p_node->get_signal_list(&signals);
	for (const MethodInfo &mi : signals) {
		List<Object::Connection> conns;
		p_node->get_signal_connection_list(mi.name, &conns);
		for (const Object::Connection &c : conns) {
			if (!(c.flags & Object::CONNECT_PERSIST)) {
				continue;
			}
			Node *target = Object::down_cast<Node>(c.callable.get_object());
			if (!target) {
				continue;
			}
			const StringName method = c.callable.get_method();
			Node *common_parent = scene_state_common_parent(target, p_node);
			CHECK_CONTINUE(!common_parent);
			if (_connection_is_inherited(p_owner, p_node, target, common_parent, mi.name, method)) {
				continue;
			}
			ConnectionData cd;
			const int *from = r_ctx.node_map.getptr(p_node);
			cd.from = from ? *from : r_ctx.path_ref(p_node);
			const int *to = r_ctx.node_map.getptr(target);
			cd.to = to ? *to : r_ctx.path_ref(target);
			cd.method = r_ctx.name(method, this);
			cd.signal = r_ctx.name(mi.name, this);
			// A bind or unbind wrapper around the target's method is stored as its parts.
			const Array binds = c.callable.get_bound_arguments();
			for (int b = 0; b < binds.size(); b++) {
				cd.binds.push_back(r_ctx.value(binds[b], this));
			}
			cd.unbinds = MAX(c.callable.get_unbound_arguments_count(), 0);
			// The mark is set again on each connection that _instantiate makes, so it is not part
			// of the stored flags.
			cd.flags = int(c.flags) & ~CONNECT_INSTANTIATED_MARK;
			connections.push_back(cd);
		}
	}
	for (int i = 0; i < p_node->get_child_count(true); i++) {
		const Error err = _parse_connections(p_owner, p_node->get_child(i, true), r_ctx);
		if (err != OK) {
			return err;
		}
	}
	return OK;
}

// Tells whether a scene this one builds on stores the connection already, in which case storing it
// here would only repeat it. There are two tests: one compares paths and works on any state, while
// the other compares record indices and needs the node cache built by an earlier instantiation.
bool SceneState::_connection_is_inherited(Node *p_owner, Node *p_node, Node *p_target, Node *p_common_parent, const StringName &p_signal, const StringName &p_method) {
	// By path: the scenes from the common parent's scene outwards may store it already.
	Node *scene = p_common_parent;
	if (scene != p_owner && !scene->has_scene_file_path()) {
		scene = scene->get_owner();
	}
	for (Node *x = scene; x; x = x->get_owner()) {
		const Ref<SceneState> state = x == p_owner ? p_owner->get_base_scene_state() : x->get_instantiated_state();
		if (state.is_valid() && state->_has_stored_connection(x->get_path_to(p_node), p_signal, x->get_path_to(p_target), p_method)) {
			return true;
		}
		if (x == p_owner) {
			break;
		}
	}
	// By record: the base scene of the owner, or the scene of the nearest instance root.
	for (Node *x = p_node; x; x = x->get_owner()) {
		const bool at_owner = x == p_owner;
		if (at_owner || x->has_scene_file_path()) {
			const Ref<SceneState> state = at_owner ? p_owner->get_base_scene_state() : x->get_instantiated_state();
			// An empty cache makes find_node_by_path report an error, so such a state is passed
			// over.
			if (state.is_valid() && !state->node_path_cache.is_empty()) {
				const int from = state->find_node_by_path(x->get_path_to(p_node));
				const int to = state->find_node_by_path(x->get_path_to(p_target));
				if (from >= 0 && to >= 0 && state->is_connection(from, p_signal, to, p_method)) {
					return true;
				}
			}
			if (at_owner) {
				break;
			}
		}
	}
	return false;
}

// Fills this state from the tree under p_scene. The old content is dropped first and a failure
// empties the tables again, so a failed pack leaves an empty state, not the previous one. Only a
// null argument is refused before anything is touched.
Error SceneState::pack(Node *p_scene) {
	CHECK_NULL_V(p_scene, ERR_INVALID_PARAMETER);
	clear();
	PackContext ctx;
	// An inherited scene stores its base scene first and then only what differs from it.
	if (const Ref<SceneState> base_state = p_scene->get_base_scene_state(); base_state.is_valid()) {
		const Ref<PackedScene> base_scene = ResourceLoader::load(base_state->get_path());
		if (base_scene.is_valid()) {
			base_scene_idx = ctx.value(base_scene, this);
		}
	}
	Error err = _parse_node(p_scene, p_scene, -1, ctx);
	if (err == OK) {
		err = _parse_connections(p_scene, p_scene, ctx);
	}
	if (err != OK) {
		clear();
		FAIL_V_MSG(err, "Method/function failed. Returning: err");
	}
	// The position in this list is the number path_ref() handed out, so paths must be added in the
	// same order. An id path is added for each too, empty where none could be made, to keep both
	// tables aligned.
	for (Node *n : ctx.nodepath_list) {
		node_paths.push_back(p_scene->get_path_to(n));
		// The ids from the node out through its owners to the scene, outermost first; a node
		// without an id on the way, or a chain that misses the scene, gives no id path.
		Vector<int> ids;
		bool reached = false;
		// For a node with id 9 owned by an instance root with id 5 that the scene owns, 9 goes in
		// first and 5 is put before it: [5, 9]. The scene root's own id is not part of the list.
		for (Node *x = n; x && x->get_unique_id() != 0; x = x->get_owner()) {
			ids.insert(0, x->get_unique_id());
			if (x->get_owner() == p_scene) {
				reached = true;
				break;
			}
		}
		id_paths.push_back(reached ? ids : Vector<int>());
	}
	return OK;
}

// ---- Instantiation ----

namespace {
const StringName &scene_state_script_name() {
	static const StringName name("script");
	return name;
}
} // namespace

// Returns a word naming the first kind of index found out of range, or an empty string.
// _instantiate calls it before it makes any node, since it then reads names and values by index
// without testing them again.
String SceneState::_validate_indices() const {
	const int nc = nodes.size();
	auto bad_node_ref = [&](int v) { return !(v & PATH_REF_BIT) && (v & FLAG_MASK) >= nc; };
	for (int i = 0; i < nc; i++) {
		const NodeData &n = nodes[i];
		if (n.type != TYPE_INSTANTIATED && (n.type < 0 || n.type >= names.size())) {
			return "type";
		}
		if (n.name < 0 || n.name >= names.size()) {
			return "name";
		}
		if (n.instance >= 0 && (n.instance & FLAG_MASK) >= variants.size()) {
			return "instance";
		}
		if ((n.parent >= 0 && bad_node_ref(n.parent)) || (n.owner >= 0 && bad_node_ref(n.owner))) {
			return "parent/owner";
		}
		if (n.parent >= 0 && (n.parent & PATH_REF_BIT) && (n.parent & FLAG_MASK) >= node_paths.size()) {
			return "parent";
		}
		for (const NodeData::Property &p : n.properties) {
			if ((p.name & FLAG_MASK) >= names.size() || p.name < 0 || p.value < 0 || p.value >= variants.size()) {
				return "property";
			}
		}
		for (int g : n.groups) {
			if (g < 0 || g >= names.size()) {
				return "group";
			}
		}
	}
	for (const ConnectionData &c : connections) {
		if (c.signal < 0 || c.signal >= names.size() || c.method < 0 || c.method >= names.size()) {
			return "connection name";
		}
		if (c.from < 0 || c.to < 0 || bad_node_ref(c.from) || bad_node_ref(c.to)) {
			return "connection end";
		}
		for (int b : c.binds) {
			if (b < 0 || b >= variants.size()) {
				return "connection bind";
			}
		}
	}
	if (base_scene_idx >= variants.size()) {
		return "base scene";
	}
	return String();
}

namespace {

// The node made for a record whose class cannot be created: one of the parent's kind, so the
// children and properties meant for a control or a 2D node still find one, else a plain Node.
Node *scene_state_substitute_node(Node *p_parent) {
	if (Object::down_cast<Control>(p_parent)) {
		return memnew(Control);
	}
	if (Object::down_cast<Node2D>(p_parent)) {
		return memnew(Node2D);
	}
	return memnew(Node);
}

// The node with the id among p_node and its descendants (internal ones included, depth first)
// that belong to p_root's scene: p_root itself or nodes it owns.
Node *scene_state_find_by_unique_id(Node *p_root, Node *p_node, int p_id) {
	// Nodes of nested sub-scenes are passed over but still searched below, because ids are unique
	// only within one scene and a foreign node could carry the same number.
	if ((p_node == p_root || p_node->get_owner() == p_root) && p_node->get_unique_id() == p_id) {
		return p_node;
	}
	for (int i = 0; i < p_node->get_child_count(true); i++) {
		if (Node *found = scene_state_find_by_unique_id(p_root, p_node->get_child(i, true), p_id)) {
			return found;
		}
	}
	return nullptr;
}

// Marks a state as being instantiated for the length of one call, so that a scene whose
// sub-scenes or base lead back to itself is refused instead of recursing without end.
thread_local HashSet<const SceneState *> *instantiating_states = nullptr;

} // namespace

// The outermost call on a thread owns the set of states in progress. Instantiating a sub-scene
// comes back here through PackedScene::instantiate, finds the pointer set and shares that set. The
// pointer is cleared before the set goes out of scope, or the next call would use a dead one.
Node *SceneState::instantiate(GenEditState p_edit_state) const {
	CHECK_FAIL_V(p_edit_state != GEN_EDIT_STATE_DISABLED, nullptr);
	if (instantiating_states) {
		return _instantiate(*instantiating_states);
	}
	HashSet<const SceneState *> visiting;
	instantiating_states = &visiting;
	Node *result = _instantiate(visiting);
	instantiating_states = nullptr;
	return result;
}

// Builds the tree in passes: nodes with their plain properties, then properties that refer to
// nodes, then connections. The later passes need targets that the first one may make in any
// record. It returns the root, which the caller owns, or null on failure.
Node *SceneState::_instantiate(HashSet<const SceneState *> &r_visiting) const {
	const int nc = nodes.size();
	CHECK_FAIL_V_MSG(nc == 0, nullptr, vformat("Failed to instantiate scene state of \"%s\", node count is 0. Make sure the PackedScene resource is valid.", path));
	const String fault = _validate_indices();
	CHECK_FAIL_V_MSG(!fault.is_empty(), nullptr, vformat("Invalid scene: index out of range (%s).", fault));
	CHECK_FAIL_V_MSG(r_visiting.has(this), nullptr, "Invalid scene: it contains itself.");
	// The entry is removed again on every way out from here on, so the same sub-scene may appear
	// many times side by side but not inside itself.
	r_visiting.insert(this);

	// The created-node table lives on the heap: its size comes from the file.
	Vector<Node *> created;
	created.resize(nc);
	Node **table = created.ptrw();
	Vector<Node *> strays;
	// A node reference waiting for its target. The base node is held by id rather than by pointer,
	// so one deleted in the meantime is noticed instead of used.
	struct Deferred {
		ObjectID base;
		StringName property;
		Variant value;
	};
	Vector<Deferred> deferred;
	auto fail = [&]() -> Node * {
		// Nodes made before the failure are freed: the root takes its attached descendants.
		for (Node *n : strays) {
			memdelete(n);
		}
		if (table[0]) {
			memdelete(table[0]);
		}
		r_visiting.erase(this);
		return nullptr;
	};
	// Resources marked local to the scene are copied once per scene base (the node itself for a
	// scene root, else its owner); every other resource is shared with the stored value. Plain
	// values and containers are copied, so no instance writes into the state's tables.
	HashMap<Node *, Resource::DuplicateRemap> local_copies;
	auto local_resource = [&](const Variant &p_value, int p_record, Node *p_node) -> Variant {
		Ref<Resource> res = p_value;
		if (res.is_null() || !res->is_local_to_scene()) {
			return p_value;
		}
		// The root record's node is not in the table yet, so it is its own base, as is an instance
		// root. A newly made node has no owner at this point and falls back to the scene's root; a
		// node found in a sub-scene or base scene uses the owner it already has.
		Node *base = (p_record == 0 || p_node->has_scene_file_path()) ? p_node : (p_node->get_owner() ? p_node->get_owner() : table[0]);
		Resource::DuplicateRemap &remap = local_copies[base];
		// Two properties or nodes under the same base that use one local resource get the same
		// copy, so they go on sharing it within the instance.
		if (const Ref<Resource> *copy = remap.getptr(res)) {
			return *copy;
		}
		Ref<Resource> copy = res->duplicate_local_to_scene(base, remap);
		remap[res] = copy;
		return copy;
	};
	// Containers are copied deeply, then the resources among their direct elements are replaced by
	// local copies; containers nested inside them are not searched for such resources.
	auto localize = [&](const Variant &p_value, int p_record, Node *p_node) -> Variant {
		if (p_value.get_type() == Variant::OBJECT) {
			return local_resource(p_value, p_record, p_node);
		}
		Variant copy = p_value.duplicate(true);
		if (copy.get_type() == Variant::ARRAY) {
			Array array = copy;
			for (int k = 0; k < array.size(); k++) {
				if (array[k].get_type() == Variant::OBJECT) {
					array[k] = local_resource(array[k], p_record, p_node);
				}
			}
		} else if (copy.get_type() == Variant::DICTIONARY) {
			const Dictionary dictionary = copy;
			// A copy keeps the dictionary's typing; its pairs are put back in order, localized.
			Dictionary localized = dictionary.duplicate(false);
			localized.clear();
			const Array keys = dictionary.keys();
			for (int k = 0; k < keys.size(); k++) {
				localized[local_resource(keys[k], p_record, p_node)] = local_resource(dictionary[keys[k]], p_record, p_node);
			}
			copy = localized;
		}
		return copy;
	};
	// Gives null for a record whose node was not made, for one that comes later, and for a path
	// that leads nowhere; path references are looked up from the new root.
	auto resolve = [&](int v) -> Node * {
		if (v & PATH_REF_BIT) {
			return table[0] ? table[0]->get_node_or_null(node_paths[v & FLAG_MASK]) : nullptr;
		}
		return table[v & FLAG_MASK];
	};

	// All entries must be null before the first record: fail() tests table[0], and a record that
	// names a later parent has to read null, not an unset pointer.
	for (int i = 0; i < nc; i++) {
		table[i] = nullptr;
	}
	bool recovery_warned = false;
	for (int i = 0; i < nc; i++) {
		const NodeData &n = nodes[i];
		Node *parent = nullptr;
		if (i == 0) {
			CHECK_FAIL_V_MSG(n.parent != -1, fail(), vformat("Invalid scene: root node %s cannot specify a parent node.", names[n.name]));
			CHECK_FAIL_V_MSG(n.type == TYPE_INSTANTIATED && base_scene_idx < 0, fail(), vformat("Invalid scene: root node %s in an instance, but there's no base scene.", names[n.name]));
		} else {
			CHECK_FAIL_V_MSG(n.parent == -1, fail(), vformat("Invalid scene: node %s does not specify its parent node.", names[n.name]));
			parent = resolve(n.parent);
		}
		Node *node = nullptr;
		MissingNode *missing = nullptr;
		if (i == 0 && base_scene_idx >= 0) {
			Ref<PackedScene> base = variants[base_scene_idx];
			CHECK_FAIL_V(base.is_null(), fail());
			node = base->instantiate();
			CHECK_NULL_V(node, fail());
			// Packing the tree again stores only what differs from the base scene.
			node->set_base_scene_state(base->get_state());
		} else if (n.instance >= 0 && (n.instance & FLAG_INSTANCE_IS_PLACEHOLDER)) {
			// The sub-scene is loaded only when the placeholder is asked to; the path also marks
			// the placeholder as an instance root, so that packing stores it as one again.
			InstancePlaceholder *placeholder = memnew(InstancePlaceholder);
			const String sub_path = variants[n.instance & FLAG_MASK];
			placeholder->set_instance_path(sub_path);
			placeholder->set_scene_file_path(sub_path);
			placeholder->set_scene_instance_load_placeholder(true);
			node = placeholder;
		} else if (n.instance >= 0) {
			Ref<PackedScene> sub = variants[n.instance & FLAG_MASK];
			CHECK_FAIL_V_MSG(sub.is_null(), fail(), "Scene instance is missing.");
			node = sub->instantiate();
			CHECK_NULL_V_MSG(node, fail(), vformat("Failed to load scene dependency: \"%s\". Make sure the required scene is valid.", sub->get_path()));
		} else if (n.type == TYPE_INSTANTIATED) {
			// The node was already made by the base scene or a sub-scene, so it is looked up by
			// name under its parent instead of being made.
			node = parent ? parent->_lookup_child(names[n.name]) : nullptr;
			if (i < node_ids.size()) {
				if (node && node->get_unique_id() != node_ids[i]) {
					// The base scene's node is the authority on its id.
					node_ids.write[i] = node->get_unique_id();
				} else if (!node && node_ids[i] != 0) {
					// Renamed or moved in the base scene: found again by its id under the nearest
					// instanced scene's root.
					if (!recovery_warned) {
						recovery_warned = true;
						WARN_MSG(vformat("%sA node in the scene this one inherits from has been removed or moved, so a recovery process needs to take place. Please re-save this scene to avoid the cost of this process next time.", path.is_empty() ? String() : path + ": "));
					}
					Node *search_root = parent;
					while (search_root && search_root != table[0] && !search_root->has_scene_file_path() && search_root->get_parent()) {
						search_root = search_root->get_parent();
					}
					node = search_root ? scene_state_find_by_unique_id(search_root, search_root, node_ids[i]) : nullptr;
				}
			}
		} else {
			// An unknown class is not an error here: the warning below (or a stand-in) answers it.
			const StringName &type = names[n.type];
			const bool known = ClassDB::class_exists(type) || ScriptServer::is_global_class(type);
			Object *obj = known && ClassDB::can_instantiate(type) ? ClassDB::instantiate(type) : nullptr;
			node = Object::down_cast<Node>(obj);
			if (!node && obj) {
				memdelete(obj);
			}
			if (!node && ResourceLoader::create_missing_resources) {
				// The stand-in keeps the class name and every stored value, so that packing the
				// scene again writes the node back as it was read.
				missing = memnew(MissingNode);
				missing->set_original_class(names[n.type]);
				missing->set_recording_properties(true);
				node = missing;
			} else if (!node) {
				WARN_MSG(vformat("Node %s of type %s cannot be created. A placeholder will be created instead.", names[n.name], names[n.type]));
				node = scene_state_substitute_node(n.parent >= 0 && !(n.parent & PATH_REF_BIT) && (n.parent & FLAG_MASK) < nc ? table[n.parent & FLAG_MASK] : nullptr);
			}
		}
		if (node) {
			// Properties go in before the record's name, groups and parent are applied, in stored
			// order. References to nodes wait, because their targets may belong to later records.
			for (const NodeData::Property &p : n.properties) {
				const StringName pname = names[p.name & FLAG_MASK];
				// A placeholder or a stand-in keeps node references in their stored path form.
				if ((p.name & NODE_REF_PROPERTY_BIT) && !node->get_scene_instance_load_placeholder() && !missing) {
					deferred.push_back({ node->get_instance_id(), pname, variants[p.value] });
				} else if (pname == scene_state_script_name()) {
					// A script replacing one the node already has (from a base scene) keeps the
					// values the old script's instance held.
					List<Pair<StringName, Variant>> state;
					// The values are read before set_script, which replaces the instance that
					// holds them, and are put back afterwards.
					if (node->get_script_instance()) {
						node->get_script_instance()->get_property_state(state);
					}
					node->set_script(variants[p.value]);
					for (const Pair<StringName, Variant> &E : state) {
						node->set(E.first, E.second);
					}
				} else {
					node->set(pname, localize(variants[p.value], i, node));
				}
			}
			if (missing) {
				missing->set_recording_properties(false);
			}
			if (i == 0) {
				// The root takes the scene's name, an inherited root too (its base named it first).
				node->_store_name(names[n.name]);
			} else if (n.type != TYPE_INSTANTIATED || n.instance >= 0) {
				// A node of the base or of a sub-scene keeps its name: one found again by its id
				// may have been renamed there.
				node->set_name(names[n.name]);
			}
			for (int g : n.groups) {
				node->add_to_group(names[g], true);
			}
			if (n.type != TYPE_INSTANTIATED || n.instance >= 0) {
				if (i > 0) {
					if (parent) {
						parent->add_child(node);
						// add_child puts the node last, so it is moved only when its index lies
						// before that: with 4 children now, index 3 is where it already is and
						// index 1 moves it. Without a stored index it stays last.
						if (n.index >= 0 && n.index < parent->get_child_count(true) - 1) {
							parent->move_child(node, n.index);
						}
					} else {
						// A node whose parent was not found is kept aside, together with anything
						// later attached below it, and freed at the end.
						strays.push_back(node);
					}
				}
				if (i > 0 && n.owner >= 0) {
					Node *owner = resolve(n.owner);
					if (owner && (owner == node->get_parent() || owner->is_ancestor_of(node))) {
						node->set_owner(owner);
					}
				}
			}
			if (i < node_ids.size() && node_ids[i] != 0) {
				node->set_unique_id(node_ids[i]);
			}
			// Pins only matter while a scene is edited and packed.
			node->remove_meta(scene_state_pinned_meta());
		}
		table[i] = node;
	}

	for (const Deferred &d : deferred) {
		Node *base = Object::down_cast<Node>(ObjectDB::get_instance(d.base));
		CHECK_CONTINUE_MSG(!base, vformat("Failed to set deferred property '%s' as the base node disappeared.", d.property));
		if (d.value.get_type() != Variant::ARRAY && d.value.get_type() != Variant::DICTIONARY) {
			// Stored paths start at the node that holds the property, not at the root; a path that
			// leads nowhere sets null.
			base->set(d.property, base->get_node_or_null(NodePath(d.value)));
			continue;
		}
		// Containers of paths become containers of nodes of the property's own typing.
		bool valid = false;
		const Variant current = base->get(d.property, &valid);
		CHECK_CONTINUE_MSG(!valid, vformat("Failed to get property '%s' from node '%s'.", d.property, base->get_name()));
		if (d.value.get_type() == Variant::ARRAY) {
			const Array paths = d.value;
			Array nodes = Array(current).duplicate();
			// The copy brings the property's element type with it; resizing to the number of paths
			// makes room for one node each and drops surplus old elements.
			nodes.resize(paths.size());
			for (int k = 0; k < paths.size(); k++) {
				nodes[k] = base->get_node_or_null(NodePath(paths[k]));
			}
			base->set(d.property, nodes);
			continue;
		}
		const Dictionary paths = d.value;
		Dictionary nodes = Dictionary(current).duplicate();
		auto names_nodes = [](uint32_t p_type, const StringName &p_class) {
			return p_type == Variant::OBJECT && (p_class == StringName("Node") || ClassDB::is_parent_class(p_class, "Node"));
		};
		const bool keys = names_nodes(nodes.get_typed_key_builtin(), nodes.get_typed_key_class_name());
		const bool values = names_nodes(nodes.get_typed_value_builtin(), nodes.get_typed_value_class_name());
		for (const Variant &key : paths.keys()) {
			const Variant value = paths[key];
			nodes[keys ? Variant(base->get_node_or_null(NodePath(key))) : key] = values ? Variant(base->get_node_or_null(NodePath(value))) : value;
		}
		base->set(d.property, nodes);
	}

	for (const ConnectionData &c : connections) {
		Node *from = resolve(c.from);
		Node *to = resolve(c.to);
		if (!from || !to) {
			continue;
		}
		Callable callable(to, names[c.method]);
		Array binds;
		for (int b : c.binds) {
			binds.push_back(variants[b]);
		}
		// Binds are applied before the unbind, so the unbind wraps them: with one bound value 7
		// and one unbind, a signal sending (a, b) loses b first and the method is called with (a,
		// 7).
		if (!binds.is_empty()) {
			callable = callable.bindv(binds);
		}
		if (c.unbinds > 0) {
			callable = callable.unbind(c.unbinds);
		}
		// Persistence is forced so that packing the new tree finds the connection again; the mark
		// is what _parse_connections strips off before storing.
		from->connect(names[c.signal], callable, uint32_t(c.flags) | Object::CONNECT_PERSIST | CONNECT_INSTANTIATED_MARK);
	}
	// This must run before the strays are freed, because it follows the pointers in the table.
	_cache_node_paths(table);
	for (Node *s : strays) {
		memdelete(s);
	}
	for (const NodePath &editable_path : editable_instances) {
		if (Node *editable = table[0]->get_node_or_null(editable_path)) {
			table[0]->set_editable_instance(editable, true);
		}
	}
	r_visiting.erase(this);
	return table[0];
}

// ---- Script interface ----

namespace {
// The four edit states, each class under its own enumeration of that name.
void scene_state_bind_edit_states(const StringName &p_class) {
	const StringName enumeration("GenEditState");
	ClassDB::bind_integer_constant(p_class, enumeration, "GEN_EDIT_STATE_DISABLED", SceneState::GEN_EDIT_STATE_DISABLED);
	ClassDB::bind_integer_constant(p_class, enumeration, "GEN_EDIT_STATE_INSTANCE", SceneState::GEN_EDIT_STATE_INSTANCE);
	ClassDB::bind_integer_constant(p_class, enumeration, "GEN_EDIT_STATE_MAIN", SceneState::GEN_EDIT_STATE_MAIN);
	ClassDB::bind_integer_constant(p_class, enumeration, "GEN_EDIT_STATE_MAIN_INHERITED", SceneState::GEN_EDIT_STATE_MAIN_INHERITED);
}
} // namespace

PackedStringArray SceneState::_get_node_groups_bind(int p_idx) const {
	PackedStringArray groups;
	for (const StringName &group : get_node_groups(p_idx)) {
		groups.push_back(String(group));
	}
	return groups;
}

void SceneState::_bind_methods() {
	ClassDB::bind_method("get_path", &SceneState::get_path);
	ClassDB::bind_method("get_base_scene_state", &SceneState::get_base_scene_state);
	ClassDB::bind_method("get_node_count", &SceneState::get_node_count);
	ClassDB::bind_method("get_node_type", &SceneState::get_node_type);
	ClassDB::bind_method("get_node_name", &SceneState::get_node_name);
	ClassDB::bind_method("get_node_path", &SceneState::get_node_path, false);
	ClassDB::bind_method("get_node_owner_path", &SceneState::get_node_owner_path);
	ClassDB::bind_method("is_node_instance_placeholder", &SceneState::is_node_instance_placeholder);
	ClassDB::bind_method("get_node_instance_placeholder", &SceneState::get_node_instance_placeholder);
	ClassDB::bind_method("get_node_instance", &SceneState::get_node_instance);
	ClassDB::bind_method("get_node_groups", &SceneState::_get_node_groups_bind);
	ClassDB::bind_method("get_node_index", &SceneState::get_node_index);
	ClassDB::bind_method("get_node_property_count", &SceneState::get_node_property_count);
	ClassDB::bind_method("get_node_property_name", &SceneState::get_node_property_name);
	ClassDB::bind_method("get_node_property_value", &SceneState::get_node_property_value);
	ClassDB::bind_method("get_connection_count", &SceneState::get_connection_count);
	ClassDB::bind_method("get_connection_source", &SceneState::get_connection_source);
	ClassDB::bind_method("get_connection_signal", &SceneState::get_connection_signal);
	ClassDB::bind_method("get_connection_target", &SceneState::get_connection_target);
	ClassDB::bind_method("get_connection_method", &SceneState::get_connection_method);
	ClassDB::bind_method("get_connection_flags", &SceneState::get_connection_flags);
	ClassDB::bind_method("get_connection_binds", &SceneState::get_connection_binds);
	ClassDB::bind_method("get_connection_unbinds", &SceneState::get_connection_unbinds);
	scene_state_bind_edit_states(get_class_static());
}

// ---- PackedScene ----

PackedScene::PackedScene() {
	state.instantiate();
}

void PackedScene::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("pack", &PackedScene::pack);
	ClassDB::bind_method("instantiate", &PackedScene::instantiate, GEN_EDIT_STATE_DISABLED);
	ClassDB::bind_method("can_instantiate", &PackedScene::can_instantiate);
	ClassDB::bind_method("_set_bundled_scene", &PackedScene::_set_bundled_scene);
	ClassDB::bind_method("_get_bundled_scene", &PackedScene::_get_bundled_scene);
	ClassDB::bind_method("get_state", &PackedScene::get_state);
	// The storage flag is what makes the tables part of a saved resource: the whole scene goes
	// through this one dictionary property, and loading it ends in set_bundled_scene.
	ClassDB::add_property(cls, PropertyInfo(Variant::DICTIONARY, "_bundled", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_INTERNAL), "_set_bundled_scene", "_get_bundled_scene");
	scene_state_bind_edit_states(cls);
}

void PackedScene::_set_bundled_scene(const Dictionary &p_dictionary) {
	state->set_bundled_scene(p_dictionary);
}

Dictionary PackedScene::_get_bundled_scene() const {
	return state->get_bundled_scene();
}

Error PackedScene::pack(Node *p_scene) {
	return state->pack(p_scene);
}

// Looks only at the number of records; bad indices or a missing sub-scene show up first when
// instantiate() runs.
bool PackedScene::can_instantiate() const {
	return state->get_node_count() > 0;
}

// Takes a new state object instead of emptying the old one, so anyone still holding the old state
// keeps its tables. The path has to be set again because it was given to the old object.
void PackedScene::clear() {
	state.instantiate();
	state->set_path(get_path());
}

void PackedScene::replace_state(const Ref<SceneState> &p_state) {
	state = p_state;
	state->set_path(get_path());
}

// Adds to the bare tree what makes it an instance of this resource: the scene path, the state it
// came from, and the notification, which is sent last so that a receiver finds the other two in
// place. The caller owns the returned node.
Node *PackedScene::instantiate(GenEditState p_edit_state) const {
	CHECK_FAIL_V_MSG(p_edit_state != GEN_EDIT_STATE_DISABLED, nullptr, "Edit state is only for editors, does not work without tools compiled.");
	Node *node = state->instantiate(SceneState::GEN_EDIT_STATE_DISABLED);
	if (!node) {
		return nullptr;
	}
	const String p = get_path();
	if (!p.is_empty() && !p.contains("::") && !p.begins_with("local://")) {
		node->set_scene_file_path(p);
	}
	// The root remembers its scene's state: packing an outer scene takes the defaults from it.
	node->set_instantiated_state(state);
	node->notification(Node::NOTIFICATION_SCENE_INSTANTIATED);
	return node;
}

// The state gets the path as well, since pack() loads a base scene through its state's path and
// messages quote it.
void PackedScene::set_path(const String &p_path, bool p_take_over) {
	state->set_path(p_path);
	Resource::set_path(p_path, p_take_over);
}

// Empties the state in place, so holders of the state see it empty too, unlike clear().
void PackedScene::reset_state() {
	state->clear();
}

void PackedScene::reload_from_path() {
	const String path = get_path();
	if (!path.begins_with("res://") || path.contains("::")) {
		return;
	}
	// The cache is bypassed, or the load could give back this very object instead of the file's
	// content.
	Ref<PackedScene> fresh = ResourceLoader::load(ResourceLoader::path_remap(path), get_class(), ResourceLoader::CACHE_MODE_IGNORE);
	if (fresh.is_null()) {
		return;
	}
	// The loaded scene hands its tables over; this scene keeps its own state object, so states
	// taken from it earlier see the reloaded tables.
	Ref<SceneState> loaded_state = fresh->state;
	// The new scene gets an empty state, while loaded_state keeps the tables alive. The
	// resource-level copy then works on a scene without them, and the last line puts them into the
	// state this scene already has.
	fresh->state.instantiate();
	fresh->state->set_path(fresh->get_path());
	copy_from(fresh);
	state->copy_from(loaded_state);
}

void PackedScene::set_path_cache(const String &p_path) {
	state->set_path(p_path);
	Resource::set_path_cache(p_path);
}

// ---- Queries ----

StringName SceneState::get_node_type(int p_idx) const {
	CHECK_INDEX_V(p_idx, nodes.size(), StringName());
	const int type = nodes[p_idx].type;
	return (type >= 0 && type < names.size()) ? names[type] : StringName();
}

StringName SceneState::get_node_name(int p_idx) const {
	CHECK_INDEX_V(p_idx, nodes.size(), StringName());
	const int name = nodes[p_idx].name;
	return (name >= 0 && name < names.size()) ? names[name] : StringName();
}

int SceneState::get_node_index(int p_idx) const {
	CHECK_INDEX_V(p_idx, nodes.size(), -1);
	return nodes[p_idx].index;
}

int SceneState::get_node_property_count(int p_idx) const {
	CHECK_INDEX_V(p_idx, nodes.size(), -1);
	return nodes[p_idx].properties.size();
}

StringName SceneState::get_node_property_name(int p_idx, int p_prop) const {
	CHECK_INDEX_V(p_idx, nodes.size(), StringName());
	CHECK_INDEX_V(p_prop, nodes[p_idx].properties.size(), StringName());
	const int name = nodes[p_idx].properties[p_prop].name & FLAG_MASK;
	return name < names.size() ? names[name] : StringName();
}

Variant SceneState::get_node_property_value(int p_idx, int p_prop) const {
	CHECK_INDEX_V(p_idx, nodes.size(), Variant());
	CHECK_INDEX_V(p_prop, nodes[p_idx].properties.size(), Variant());
	const int value = nodes[p_idx].properties[p_prop].value;
	return (value >= 0 && value < variants.size()) ? variants[value] : Variant();
}

Vector<StringName> SceneState::get_node_groups(int p_idx) const {
	CHECK_INDEX_V(p_idx, nodes.size(), Vector<StringName>());
	Vector<StringName> groups;
	for (int g : nodes[p_idx].groups) {
		if (g >= 0 && g < names.size()) {
			groups.push_back(names[g]);
		}
	}
	return groups;
}

Ref<PackedScene> SceneState::get_node_instance(int p_idx) const {
	CHECK_INDEX_V(p_idx, nodes.size(), Ref<PackedScene>());
	const NodeData &nd = nodes[p_idx];
	if (nd.instance >= 0) {
		// A placeholder stores a path and not a scene, so it gives null here;
		// get_node_instance_placeholder answers for it.
		if ((nd.instance & FLAG_INSTANCE_IS_PLACEHOLDER) || (nd.instance & FLAG_MASK) >= variants.size()) {
			return Ref<PackedScene>();
		}
		return variants[nd.instance & FLAG_MASK];
	}
	// A record without a parent is the scene root, whose scene is the base scene when there is
	// one.
	if ((nd.parent < 0 || nd.parent == PARENT_NOT_SAVED) && base_scene_idx >= 0 && base_scene_idx < variants.size()) {
		return variants[base_scene_idx];
	}
	return Ref<PackedScene>();
}

bool SceneState::is_node_instance_placeholder(int p_idx) const {
	CHECK_INDEX_V(p_idx, nodes.size(), false);
	// A negative instance has its high bits set too, so the sign is tested before the flag.
	return nodes[p_idx].instance >= 0 && (nodes[p_idx].instance & FLAG_INSTANCE_IS_PLACEHOLDER);
}

String SceneState::get_node_instance_placeholder(int p_idx) const {
	CHECK_INDEX_V(p_idx, nodes.size(), String());
	const int instance = nodes[p_idx].instance;
	if (instance >= 0 && (instance & FLAG_INSTANCE_IS_PLACEHOLDER) && (instance & FLAG_MASK) < variants.size()) {
		return variants[instance & FLAG_MASK];
	}
	return String();
}

// Builds the path by walking parents upwards and putting each name in front. With records 0
// (root), 1 "A" under 0 and 2 "B" under 1, index 2 gives "./A/B", and "./A" when p_for_parent
// leaves out the node's own name. The root itself gives ".", or an empty path for p_for_parent.
NodePath SceneState::get_node_path(int p_idx, bool p_for_parent) const {
	CHECK_INDEX_V(p_idx, nodes.size(), NodePath());
	if (nodes[p_idx].parent < 0 || nodes[p_idx].parent == PARENT_NOT_SAVED) {
		return p_for_parent ? NodePath() : NodePath(".");
	}
	Vector<StringName> sub_path;
	NodePath base_path;
	int e = p_idx;
	// Each step is bounded by the record count: a parent chain that loops is cut there.
	for (int steps = 0; steps <= nodes.size(); steps++) {
		const NodeData &nd = nodes[e];
		if (nd.parent == PARENT_NOT_SAVED || nd.parent < 0) {
			sub_path.insert(0, ".");
			break;
		}
		if (!p_for_parent || e != p_idx) {
			sub_path.insert(0, (nd.name >= 0 && nd.name < names.size()) ? names[nd.name] : StringName());
		}
		// The parent has no record, so the walk ends and the stored path goes in front: "X/Y" as
		// the parent of "B" gives "X/Y/B", without a leading ".".
		if (nd.parent & PATH_REF_BIT) {
			const int path_idx = nd.parent & FLAG_MASK;
			if (path_idx < node_paths.size()) {
				base_path = node_paths[path_idx];
			}
			break;
		}
		e = nd.parent & FLAG_MASK;
		CHECK_INDEX_V(e, nodes.size(), NodePath());
	}
	for (int i = base_path.get_name_count() - 1; i >= 0; i--) {
		sub_path.insert(0, base_path.get_name(i));
	}
	if (sub_path.is_empty()) {
		return NodePath(".");
	}
	return NodePath(sub_path, false);
}

// Turns a reference into a path: one with PATH_REF_BIT reads the path table, any other has its
// path built from the parent records. The two forms can differ for the same node, "A" against
// "./A", so _has_stored_connection simplifies both sides before comparing.
NodePath SceneState::_reference_path(int p_value) const {
	if (p_value & PATH_REF_BIT) {
		const int path_idx = p_value & FLAG_MASK;
		return path_idx < node_paths.size() ? node_paths[path_idx] : NodePath();
	}
	return get_node_path(p_value & FLAG_MASK);
}

Vector<int> SceneState::_reference_id_path(int p_value) const {
	if (p_value < 0 || !(p_value & PATH_REF_BIT) || (p_value & FLAG_MASK) >= id_paths.size()) {
		return Vector<int>();
	}
	return id_paths[p_value & FLAG_MASK];
}

NodePath SceneState::get_node_owner_path(int p_idx) const {
	CHECK_INDEX_V(p_idx, nodes.size(), NodePath());
	const int owner = nodes[p_idx].owner;
	if (owner < 0 || owner == PARENT_NOT_SAVED) {
		return NodePath();
	}
	return _reference_path(owner);
}

Vector<String> SceneState::get_node_deferred_nodepath_properties(int p_idx) const {
	Vector<String> ret;
	// A negative index is an error, but one past the records is not: find_node_by_path hands out
	// such virtual indices for nodes only the base scene has, and those have no stored properties
	// here.
	CHECK_FAIL_V(p_idx < 0, ret);
	if (p_idx >= nodes.size()) {
		return ret;
	}
	for (const NodeData::Property &p : nodes[p_idx].properties) {
		if ((p.name & NODE_REF_PROPERTY_BIT) && (p.name & FLAG_MASK) < names.size()) {
			ret.push_back(names[p.name & FLAG_MASK]);
		}
	}
	return ret;
}

int SceneState::get_node_unique_id(int p_idx) const {
	return (p_idx >= 0 && p_idx < node_ids.size()) ? node_ids[p_idx] : 0;
}

Vector<int> SceneState::get_node_parent_id_path(int p_idx) const {
	CHECK_INDEX_V(p_idx, nodes.size(), Vector<int>());
	const int parent = nodes[p_idx].parent;
	return parent == PARENT_NOT_SAVED ? Vector<int>() : _reference_id_path(parent);
}

Vector<int> SceneState::get_node_owner_id_path(int p_idx) const {
	CHECK_INDEX_V(p_idx, nodes.size(), Vector<int>());
	return _reference_id_path(nodes[p_idx].owner);
}

// Either end may be stored as a record index or a path reference; _reference_path covers both
// forms, so callers see paths only.
NodePath SceneState::get_connection_source(int p_idx) const {
	CHECK_INDEX_V(p_idx, connections.size(), NodePath());
	return _reference_path(connections[p_idx].from);
}

NodePath SceneState::get_connection_target(int p_idx) const {
	CHECK_INDEX_V(p_idx, connections.size(), NodePath());
	return _reference_path(connections[p_idx].to);
}

Vector<int> SceneState::get_connection_source_id_path(int p_idx) const {
	CHECK_INDEX_V(p_idx, connections.size(), Vector<int>());
	return _reference_id_path(connections[p_idx].from);
}

Vector<int> SceneState::get_connection_target_id_path(int p_idx) const {
	CHECK_INDEX_V(p_idx, connections.size(), Vector<int>());
	return _reference_id_path(connections[p_idx].to);
}

StringName SceneState::get_connection_signal(int p_idx) const {
	CHECK_INDEX_V(p_idx, connections.size(), StringName());
	const int s = connections[p_idx].signal;
	return (s >= 0 && s < names.size()) ? names[s] : StringName();
}

StringName SceneState::get_connection_method(int p_idx) const {
	CHECK_INDEX_V(p_idx, connections.size(), StringName());
	const int m = connections[p_idx].method;
	return (m >= 0 && m < names.size()) ? names[m] : StringName();
}

int SceneState::get_connection_flags(int p_idx) const {
	CHECK_INDEX_V(p_idx, connections.size(), -1);
	return connections[p_idx].flags;
}

int SceneState::get_connection_unbinds(int p_idx) const {
	CHECK_INDEX_V(p_idx, connections.size(), -1);
	return connections[p_idx].unbinds;
}

Array SceneState::get_connection_binds(int p_idx) const {
	CHECK_INDEX_V(p_idx, connections.size(), Array());
	Array binds;
	for (int b : connections[p_idx].binds) {
		// A bad index becomes an empty value instead of being dropped, because the position of a
		// bind decides which argument it is.
		binds.push_back((b >= 0 && b < variants.size()) ? variants[b] : Variant());
	}
	return binds;
}

void PackedScene::_register_extra_class_data() {
	ClassDB::add_resource_base_extension(StringName("scn"), get_class_static());
}

// ---- Look-through queries ----

int SceneState::find_node_by_path(const NodePath &p_node) const {
	// The cache is filled by the first successful instantiation, so a state that was only loaded
	// cannot answer yet.
	CHECK_FAIL_V_MSG(node_path_cache.is_empty(), -1, "This operation requires the node cache to have been built.");
	const Ref<SceneState> base = get_base_scene_state();
	if (const int *found = node_path_cache.getptr(p_node)) {
		const int idx = *found;
		// Even for a node recorded here the base index is noted, because get_property_value and
		// is_node_in_group look there for anything this record does not store.
		if (base.is_valid() && !base_index_remap.has(idx)) {
			const int base_idx = base->find_node_by_path(p_node);
			if (base_idx != -1) {
				base_index_remap[idx] = base_idx;
			}
		}
		return idx;
	}
	if (base.is_null()) {
		return -1;
	}
	const int base_idx = base->find_node_by_path(p_node);
	if (base_idx == -1) {
		return -1;
	}
	// A node only the base scene has gets a virtual index past the records, the same every time.
	for (const KeyValue<int, int> &E : base_index_remap) {
		if (E.value == base_idx) {
			return E.key;
		}
	}
	// With 10 records and 2 pairs already noted the node gets 12, and the next such node 13, as
	// the map has grown by one.
	const int virtual_idx = nodes.size() + base_index_remap.size();
	base_index_remap[virtual_idx] = base_idx;
	return virtual_idx;
}

// Searches the node's own record first and then the base scene, so a change made here hides the
// inherited value. The base is reached only through base_index_remap, so p_node should come from
// find_node_by_path on this state. r_found tells a stored null from no entry.
Variant SceneState::get_property_value(int p_node, const StringName &p_property, bool &r_found, bool &r_node_deferred) const {
	r_found = false;
	r_node_deferred = false;
	CHECK_FAIL_V(p_node < 0, Variant());
	if (p_node < nodes.size()) {
		for (const NodeData::Property &p : nodes[p_node].properties) {
			const int name = p.name & FLAG_MASK;
			if (name < names.size() && names[name] == p_property && p.value >= 0 && p.value < variants.size()) {
				r_found = true;
				r_node_deferred = (p.name & NODE_REF_PROPERTY_BIT) != 0;
				return variants[p.value];
			}
		}
	}
	if (const int *base_idx = base_index_remap.getptr(p_node)) {
		const Ref<SceneState> base = get_base_scene_state();
		if (base.is_valid()) {
			return base->get_property_value(*base_idx, p_property, r_found, r_node_deferred);
		}
	}
	return Variant();
}

bool SceneState::is_node_in_group(int p_node, const StringName &p_group) const {
	CHECK_FAIL_V(p_node < 0, false);
	if (p_node < nodes.size()) {
		for (int g : nodes[p_node].groups) {
			if (g >= 0 && g < names.size() && names[g] == p_group) {
				return true;
			}
		}
	}
	if (const int *base_idx = base_index_remap.getptr(p_node)) {
		const Ref<SceneState> base = get_base_scene_state();
		if (base.is_valid()) {
			return base->is_node_in_group(*base_idx, p_group);
		}
	}
	return false;
}

// Compares record indices, so a connection with an end stored as a path is not found here;
// _has_stored_connection compares paths and covers that case.
bool SceneState::is_connection(int p_node, const StringName &p_signal, int p_to_node, const StringName &p_method) const {
	CHECK_FAIL_V(p_node < 0, false);
	CHECK_FAIL_V(p_to_node < 0, false);
	if (p_node < nodes.size() && p_to_node < nodes.size()) {
		int signal_idx = -1;
		int method_idx = -1;
		for (int i = 0; i < names.size(); i++) {
			if (names[i] == p_signal) {
				signal_idx = i;
			} else if (names[i] == p_method) {
				method_idx = i;
			}
		}
		if (signal_idx >= 0 && method_idx >= 0) {
			for (const ConnectionData &c : connections) {
				if (c.from == p_node && c.to == p_to_node && c.signal == signal_idx && c.method == method_idx) {
					return true;
				}
			}
		}
	}
	const int *from = base_index_remap.getptr(p_node);
	const int *to = base_index_remap.getptr(p_to_node);
	if (from && to) {
		const Ref<SceneState> base = get_base_scene_state();
		if (base.is_valid()) {
			return base->is_connection(*from, p_signal, *to, p_method);
		}
	}
	return false;
}

// Compares by path, which needs neither the node cache nor an instantiated tree, and goes through
// the whole chain of base scenes unless p_no_inheritance limits it to this state.
bool SceneState::_has_stored_connection(const NodePath &p_from, const StringName &p_signal, const NodePath &p_to, const StringName &p_method, bool p_no_inheritance) const {
	// Stored paths name the root "." first; paths asked for come from get_path_to: both are
	// compared in their simplified form.
	const NodePath from = p_from.simplified();
	const NodePath to = p_to.simplified();
	// Each state keeps its base scene (and so the base state) alive while this state lives; a
	// chain that comes back to a state ends the walk.
	const SceneState *state = this;
	HashSet<const SceneState *> seen;
	while (state && !seen.has(state)) {
		seen.insert(state);
		for (int i = 0; i < state->connections.size(); i++) {
			const ConnectionData &c = state->connections[i];
			if (c.signal < 0 || c.signal >= state->names.size() || c.method < 0 || c.method >= state->names.size()) {
				continue;
			}
			if (state->names[c.signal] == p_signal && state->names[c.method] == p_method &&
					state->_reference_path(c.from).simplified() == from && state->_reference_path(c.to).simplified() == to) {
				return true;
			}
		}
		if (p_no_inheritance) {
			break;
		}
		state = state->get_base_scene_state().ptr();
	}
	return false;
}

void SceneState::_cache_node_paths(Node *const *p_table) const {
	// The lock lets one thread at a time test and fill the cache. The first instantiation fills it
	// and later ones leave it alone.
	MutexLock lock(cache_mutex);
	if (!node_path_cache.is_empty() || !p_table[0]) {
		return;
	}
	HashMap<NodePath, int> &cache = node_path_cache;
	for (int i = 0; i < nodes.size(); i++) {
		if (p_table[i] && (i == 0 || p_table[0]->is_ancestor_of(p_table[i]))) {
			cache[p_table[0]->get_path_to(p_table[i])] = i;
		}
	}
}

// ---- Scene states of nodes ----

void Node::set_instantiated_state(const Ref<SceneState> &p_state) {
	// Set by PackedScene::instantiate on the root it returns, so a scene's root knows the tables
	// it was made from.
	data.instantiated_state = p_state;
}

Ref<SceneState> Node::get_instantiated_state() const {
	return data.instantiated_state;
}

void Node::set_base_scene_state(const Ref<SceneState> &p_state) {
	// _instantiate sets this on the root of an inherited scene; pack() reads it to find the base
	// scene and to store only what differs.
	data.base_scene_state = p_state;
}

Ref<SceneState> Node::get_base_scene_state() const {
	return data.base_scene_state;
}
