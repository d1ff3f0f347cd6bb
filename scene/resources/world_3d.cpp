// World3D: the fallback environment's script surface.

#include "scene/resources/world_3d.h"

#include "core/object/class_db.h"

void World3D::_bind_methods() {
	ClassDB::bind_method("set_fallback_environment", &World3D::set_fallback_environment);
	ClassDB::bind_method("get_fallback_environment", &World3D::get_fallback_environment);
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::OBJECT, "fallback_environment", PROPERTY_HINT_RESOURCE_TYPE, "Environment"), "set_fallback_environment", "get_fallback_environment");
}
