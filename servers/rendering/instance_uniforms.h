// InstanceUniforms: the per-object record of per-instance shader parameters (a 3D instance's or a
// canvas item's). It remembers the user's values by name and what the object's materials export,
// owns the object's block in the material storage's global parameter buffer and writes values in.
#pragma once

#include "core/object/property_info.h"
#include "core/string/string_name.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/templates/rid.h"
#include "core/variant/variant.h"

class InstanceUniforms {
public:
	struct Item {
		// Slot within the block as the exporting material gives it; -1 when no current material
		// exports the name.
		int32_t index = -1;
		// Count passed with every write (1–3 for flag hints of 3, 5 or 7 characters, else 0).
		int32_t flags = 0;
		Variant value;
		Variant default_value;
		PropertyInfo info;

		bool is_valid() const { return index != -1; }
	};

	// Starts a rebuild of the exported set: every item becomes invalid, values stay.
	void materials_begin();
	// Merges what one material exports; the first material to export a name decides it.
	void materials_append(RID p_material);
	// Allocates, refreshes or frees the block; true when the location changed.
	bool materials_finish(RID p_self);

	int32_t location() const { return _location; }
	void set(RID p_self, const StringName &p_name, const Variant &p_value);
	Variant get_value(const StringName &p_name) const;
	Variant get_default_value(const StringName &p_name) const;
	// Appends the descriptions of the exported parameters, sorted by name.
	void list_properties(List<PropertyInfo> *r_parameters) const;
	// Frees the block and marks every item invalid.
	void free(RID p_self);

	bool is_empty() const { return items.is_empty(); }

private:
	int32_t _location = -1;
	HashMap<StringName, Item> items;

	void _invalidate_items();
	static void _init_param(Item &r_item, const PropertyInfo &p_info, int32_t p_index, const Variant &p_default);
};
