// ShaderGlobalsOverride: while in the tree, replaces the rendering server's global shader
// parameters with values of its own. Its properties ("params/<name>", each with a check box) are
// made on demand from the server's parameter list. One such node per tree is active; the others
// wait and take over, one of them, when the active one leaves.
#pragma once

#include "core/templates/hash_map.h"
#include "scene/main/node.h"

class ShaderGlobalsOverride : public Node {
	ZCLASS(ShaderGlobalsOverride, Node);

	struct Override {
		bool overridden = false; // The property's check: the value replaces the global one.
		Variant value;
	};

	bool active = false;
	// Per parameter name, in insertion order; listing the properties adds unchecked defaults.
	mutable HashMap<StringName, Override> overrides;
	// "params/<name>" → <name>; entries are added, never removed.
	mutable HashMap<StringName, StringName> parameter_names;

	// The parameter a property names, or an empty name when it is not "params/…".
	StringName _parameter_for_property(const StringName &p_property) const;
	// Hands a value to the server: an object as its RID, nil to remove the override.
	static void _send_override(const StringName &p_parameter, const Variant &p_value);

protected:
	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;
	void _notification(int p_what);
	static void _bind_methods();

public:
	// Becomes the tree's active override unless another one is; then applies every checked value.
	void _activate();
	bool is_active() const { return active; }

	PackedStringArray collect_configuration_warnings() const override;

	ShaderGlobalsOverride() {}
};
