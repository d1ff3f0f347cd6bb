// Materials: the render priority's range and the per-feature flags.

#include "scene/resources/material.h"

#include "core/object/class_db.h"

// Stores a material's render priority and on/off flags, refusing a priority outside -128 to 127 or
// a flag index outside the table, so a bad argument leaves the old value in place.
void Material::set_render_priority(int p_priority) {
	CHECK_FAIL(p_priority < RENDER_PRIORITY_MIN);
	CHECK_FAIL(p_priority > RENDER_PRIORITY_MAX);
	render_priority = p_priority;
}

void BaseMaterial3D::set_flag(Flags p_flag, bool p_enabled) {
	CHECK_INDEX(int(p_flag), int(FLAG_MAX));
	flags[p_flag] = p_enabled;
}

bool BaseMaterial3D::get_flag(Flags p_flag) const {
	CHECK_INDEX_V(int(p_flag), int(FLAG_MAX), false);
	return flags[p_flag];
}

void Material::_register_extra_class_data() {
	ClassDB::add_resource_base_extension(StringName("material"), get_class_static());
}
