// World3D: the scenario made with the world, the physics space made on first request from the
// project's defaults, and the fallback environment's script surface.

#include "scene/resources/world_3d.h"

#include "core/config/project_settings.h"
#include "core/object/class_db.h"
#include "servers/physics_3d/physics_server_3d.h"
#include "servers/rendering/rendering_server.h"

namespace {

// Falls back to p_default when there is no settings singleton or the key was never defined, so a
// space can be configured even in a bare setup.
Variant world_3d_setting(const char *p_key, const Variant &p_default) {
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	if (!settings || !settings->has_setting(p_key)) {
		return p_default;
	}
	return settings->get_setting_with_override(StringName(p_key));
}

} // namespace

World3D::World3D() {
	// Without a rendering server the scenario stays an empty RID, which the destructor then skips.
	if (RenderingServer *rs = RenderingServer::get_singleton()) {
		scenario = rs->scenario_create();
	}
}

World3D::~World3D() {
	if (scenario.is_valid()) {
		RenderingServer *rs = RenderingServer::get_singleton();
		CHECK_NULL(rs);
		rs->free_rid(scenario);
	}
	// A space exists only if get_space() was called and succeeded, so a world that never needed
	// physics frees nothing here.
	if (space.is_valid()) {
		PhysicsServer3D *physics = PhysicsServer3D::get_singleton();
		CHECK_NULL(physics);
		physics->free_rid(space);
	}
}

// Const callers can trigger the creation because the member is mutable. The project defaults are
// read only while the space is being made, so changing them later does not reach a space that
// already exists.
RID World3D::get_space() const {
	if (space.is_valid()) {
		return space;
	}
	PhysicsServer3D *physics = PhysicsServer3D::get_singleton();
	CHECK_NULL_V(physics, RID());
	space = physics->space_create();
	// An invalid RID does not count as made, so the next call tries the creation again.
	if (!space.is_valid()) {
		return RID();
	}
	physics->space_set_active(space, true);
	// The space's own RID is passed where an area is expected, which sets these values for the
	// space as a whole. Strength and direction are separate: the fallbacks give 9.8 along (0, -1,
	// 0), that is, downwards.
	physics->area_set_param(space, PhysicsServer3D::AREA_PARAM_GRAVITY, world_3d_setting("physics/3d/default_gravity", 9.8));
	physics->area_set_param(space, PhysicsServer3D::AREA_PARAM_GRAVITY_VECTOR, world_3d_setting("physics/3d/default_gravity_vector", Vector3(0, -1, 0)));
	physics->area_set_param(space, PhysicsServer3D::AREA_PARAM_LINEAR_DAMP, world_3d_setting("physics/3d/default_linear_damp", 0.1));
	physics->area_set_param(space, PhysicsServer3D::AREA_PARAM_ANGULAR_DAMP, world_3d_setting("physics/3d/default_angular_damp", 0.1));
	return space;
}

void World3D::_bind_methods() {
	ClassDB::bind_method("set_fallback_environment", &World3D::set_fallback_environment);
	ClassDB::bind_method("get_fallback_environment", &World3D::get_fallback_environment);
	ClassDB::bind_method("get_scenario", &World3D::get_scenario);
	ClassDB::bind_method("get_space", &World3D::get_space);
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::OBJECT, "fallback_environment", PROPERTY_HINT_RESOURCE_TYPE, "Environment"), "set_fallback_environment", "get_fallback_environment");
	// The empty setter name makes this and the scenario read-only, and the usage without flags
	// keeps both out of saved files.
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::RID, "space", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "", "get_space");
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::RID, "scenario", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "", "get_scenario");
}
