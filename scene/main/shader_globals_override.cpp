// ShaderGlobalsOverride: its dynamic properties over the server's parameter list, activation
// through the tree's groups, and the hand-over when the active node leaves.
#include "scene/main/shader_globals_override.h"

#include "core/object/class_db.h"
#include "core/string/translation_server.h"
#include "scene/main/scene_tree.h"
#include "scene/scene_string_names.h"
#include "servers/rendering/rendering_server.h"

namespace {
// How one parameter type appears as a property: the variant type that holds the value, plus the
// hint pair that shapes its editor. Boolean vectors travel as an INT with one flag per component.
struct ShaderGlobalPropertyForm {
	Variant::Type type;
	PropertyHint hint;
	const char *hint_string;
};

// The property form of each global parameter type, indexed by the type.
const ShaderGlobalPropertyForm shader_global_property_forms[] = {
	{ Variant::BOOL, PROPERTY_HINT_NONE, "" }, // BOOL
	{ Variant::INT, PROPERTY_HINT_FLAGS, "x,y" }, // BVEC2
	{ Variant::INT, PROPERTY_HINT_FLAGS, "x,y,z" }, // BVEC3
	{ Variant::INT, PROPERTY_HINT_FLAGS, "x,y,z,w" }, // BVEC4
	{ Variant::INT, PROPERTY_HINT_NONE, "" }, // INT
	{ Variant::VECTOR2I, PROPERTY_HINT_NONE, "" }, // IVEC2
	{ Variant::VECTOR3I, PROPERTY_HINT_NONE, "" }, // IVEC3
	{ Variant::VECTOR4I, PROPERTY_HINT_NONE, "" }, // IVEC4
	{ Variant::RECT2I, PROPERTY_HINT_NONE, "" }, // RECT2I
	{ Variant::INT, PROPERTY_HINT_NONE, "" }, // UINT
	{ Variant::VECTOR2I, PROPERTY_HINT_NONE, "" }, // UVEC2
	{ Variant::VECTOR3I, PROPERTY_HINT_NONE, "" }, // UVEC3
	{ Variant::VECTOR4I, PROPERTY_HINT_NONE, "" }, // UVEC4
	{ Variant::FLOAT, PROPERTY_HINT_NONE, "" }, // FLOAT
	{ Variant::VECTOR2, PROPERTY_HINT_NONE, "" }, // VEC2
	{ Variant::VECTOR3, PROPERTY_HINT_NONE, "" }, // VEC3
	{ Variant::VECTOR4, PROPERTY_HINT_NONE, "" }, // VEC4
	{ Variant::COLOR, PROPERTY_HINT_NONE, "" }, // COLOR
	{ Variant::RECT2, PROPERTY_HINT_NONE, "" }, // RECT2
	{ Variant::PACKED_FLOAT32_ARRAY, PROPERTY_HINT_NONE, "" }, // MAT2
	{ Variant::BASIS, PROPERTY_HINT_NONE, "" }, // MAT3
	{ Variant::PROJECTION, PROPERTY_HINT_NONE, "" }, // MAT4
	{ Variant::TRANSFORM2D, PROPERTY_HINT_NONE, "" }, // TRANSFORM_2D
	{ Variant::TRANSFORM3D, PROPERTY_HINT_NONE, "" }, // TRANSFORM
	{ Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "Texture2D" }, // SAMPLER2D
	{ Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "Texture2DArray" }, // SAMPLER2DARRAY
	{ Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "Texture3D" }, // SAMPLER3D
	{ Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "Cubemap" }, // SAMPLERCUBE
	{ Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "ExternalTexture" }, // SAMPLEREXT
};
// The table is indexed by the raw type number, so a row missing at the end would leave a type
// without a form. This checks the count only; the row order must follow the enum by hand.
static_assert(std::size(shader_global_property_forms) == RSE::GLOBAL_VAR_TYPE_MAX, "one form per global parameter type");
} // namespace

// Looks in the cache first, so the string work happens once per property: "params/wind" is cut to
// "wind" and remembered. A name without the prefix is not cached and is tested again on each call.
// A bare "params/" yields an empty name, which the callers treat like a foreign property.
StringName ShaderGlobalsOverride::_parameter_for_property(const StringName &p_property) const {
	if (const StringName *known = parameter_names.getptr(p_property)) {
		return *known;
	}
	const String property = p_property;
	if (!property.begins_with("params/")) {
		return StringName();
	}
	const StringName parameter = property.replace_first("params/", "");
	parameter_names.insert(p_property, parameter);
	return parameter;
}

void ShaderGlobalsOverride::_send_override(const StringName &p_parameter, const Variant &p_value) {
	RenderingServer *server = RenderingServer::get_singleton();
	CHECK_NULL(server);
	// The server works with RIDs, so an object such as a texture is turned into its RID here; the
	// stored override keeps the object itself.
	server->global_shader_parameter_set_override(p_parameter, p_value.get_type() == Variant::OBJECT ? Variant(p_value.operator ::RID()) : p_value);
}

// Takes any "params/" name without asking the server whether it exists, so values can be stored
// before the parameter is known there. A nil value is the unchecked state: the entry stays, but
// its override is withdrawn.
bool ShaderGlobalsOverride::_set(const StringName &p_name, const Variant &p_value) {
	const StringName parameter = _parameter_for_property(p_name);
	if (parameter.is_empty()) {
		return false;
	}
	Override *entry = overrides.getptr(parameter);
	if (entry == nullptr) {
		entry = &overrides.insert(parameter, Override())->value;
	}
	entry->value = p_value;
	// A waiting node only records the value; _activate() sends it if this node takes over later.
	if (active) {
		_send_override(parameter, p_value);
	}
	entry->overridden = p_value.get_type() != Variant::NIL;
	return true;
}

// Answers only for names that already have an entry, made either by _set() or by listing the
// properties. For any other name it returns false.
bool ShaderGlobalsOverride::_get(const StringName &p_name, Variant &r_ret) const {
	const StringName parameter = _parameter_for_property(p_name);
	if (parameter.is_empty()) {
		return false;
	}
	const Override *entry = overrides.getptr(parameter);
	if (entry == nullptr) {
		return false;
	}
	r_ret = entry->value;
	return true;
}

// Builds the list from the server's current parameters, so entries in overrides that the server
// does not list are kept but not shown. Without a server there are no properties.
void ShaderGlobalsOverride::_get_property_list(List<PropertyInfo> *p_list) const {
	RenderingServer *server = RenderingServer::get_singleton();
	if (server == nullptr) {
		return;
	}
	for (const StringName &name : server->global_shader_parameter_get_list()) {
		const int type = int(server->global_shader_parameter_get_type(name));
		PropertyInfo info(Variant::NIL, "params/" + String(name), PROPERTY_HINT_NONE, "", PROPERTY_USAGE_EDITOR | PROPERTY_USAGE_CHECKABLE);
		// A type number outside the table keeps the NIL form set above.
		if (type >= 0 && type < int(std::size(shader_global_property_forms))) {
			const ShaderGlobalPropertyForm &form = shader_global_property_forms[type];
			info.type = form.type;
			info.hint = form.hint;
			info.hint_string = form.hint_string;
		}
		Override *entry = overrides.getptr(name);
		if (entry == nullptr) {
			Override unchecked;
			Callable::CallError error;
			// With no arguments this builds the type's default, for example false for BOOL, so the
			// editor has a value to show. The entry's overridden flag stays false, so the default
			// is never sent or saved.
			Variant::construct(info.type, unchecked.value, nullptr, 0, error);
			entry = &overrides.insert(name, unchecked)->value;
		}
		// Storage is granted only together with the check, which keeps unchecked defaults out of
		// saved scenes.
		if (entry->overridden && entry->value.get_type() != Variant::NIL) {
			info.usage |= PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_CHECKED;
		}
		p_list->push_back(info);
	}
}

// Runs on entering the tree and again, deferred, when any node of this class leaves it. Membership
// of the active group is the lock: with three nodes waiting, the first one called joins the group
// and the other two then count one member and return. The active node also counts itself, so a
// repeated call does not send its values twice.
void ShaderGlobalsOverride::_activate() {
	SceneTree *tree = get_tree();
	CHECK_NULL(tree);
	if (tree->get_node_count_in_group(SceneStringName(_shader_overrides_group_active_)) > 0) {
		return;
	}
	active = true;
	add_to_group(SceneStringName(_shader_overrides_group_active_), false);
	for (const KeyValue<StringName, Override> &entry : overrides) {
		if (entry.value.overridden && entry.value.value.get_type() != Variant::NIL) {
			_send_override(entry.key, entry.value.value);
		}
	}
}

void ShaderGlobalsOverride::_notification(int p_what) {
	switch (p_what) {
		case NOTIFICATION_ENTER_TREE: {
			// Every node joins this group, active or not, because the hand-over call is addressed
			// to it.
			add_to_group(SceneStringName(_shader_overrides_group_), false);
			_activate();
		} break;
		case NOTIFICATION_EXIT_TREE: {
			// Only the active node has sent anything, so a waiting node that leaves must not clear
			// values that belong to another. Nil removes the override for each checked parameter.
			if (active) {
				for (const KeyValue<StringName, Override> &entry : overrides) {
					if (entry.value.overridden) {
						_send_override(entry.key, Variant());
					}
				}
			}
			// Both groups are left before the call below is queued: the active group so that the
			// next node counts zero members, the common group so that this node is not called
			// itself.
			remove_from_group(SceneStringName(_shader_overrides_group_active_));
			remove_from_group(SceneStringName(_shader_overrides_group_));
			// The waiting overrides try again, after this node is gone from the group.
			get_tree()->call_group_flagsp(SceneTree::GROUP_CALL_DEFERRED, SceneStringName(_shader_overrides_group_), "_activate", nullptr, 0);
			active = false;
		} break;
	}
}

PackedStringArray ShaderGlobalsOverride::collect_configuration_warnings() const {
	PackedStringArray warnings = Node::collect_configuration_warnings();
	if (!active) {
		warnings.push_back(TranslationServer::translate_text("ShaderGlobalsOverride is not active because another node of the same type is in the scene."));
	}
	return warnings;
}

void ShaderGlobalsOverride::_bind_methods() {
	// The group call finds the method by this name, so the binding is needed for the hand-over and
	// the two strings must stay equal.
	ClassDB::bind_method("_activate", &ShaderGlobalsOverride::_activate);
}
