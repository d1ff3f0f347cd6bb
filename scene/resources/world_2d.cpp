// World2D: the canvas made with the world, the physics space and navigation map made on first
// request from the project's defaults, and their release when the world goes.

#include "scene/resources/world_2d.h"

#include "core/input/input_event.h"

#include "core/config/project_settings.h"
#include "core/object/class_db.h"
#include "scene/main/viewport.h"
#include "servers/navigation_2d/navigation_server_2d.h"
#include "servers/physics_2d/physics_direct_space_state_2d.h"
#include "servers/physics_2d/physics_server_2d.h"
#include "servers/rendering/rendering_server.h"

namespace {

// A project setting with the running platform's overrides; the given default where the setting
// was never defined (a tree run without the servers' registration).
Variant world_2d_setting(const char *p_key, const Variant &p_default) {
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	if (!settings || !settings->has_setting(p_key)) {
		return p_default;
	}
	return settings->get_setting_with_override(StringName(p_key));
}

} // namespace

World2D::World2D() {
	RenderingServer *rs = RenderingServer::get_singleton();
	if (rs) {
		canvas = rs->canvas_create();
	}
}

World2D::~World2D() {
	RenderingServer *rs = RenderingServer::get_singleton();
	if (canvas.is_valid()) {
		CHECK_NULL(rs);
		rs->free_rid(canvas);
	}
	if (navigation_map.is_valid()) {
		NavigationServer2D *navigation = NavigationServer2D::get_singleton();
		CHECK_NULL(navigation);
		viewport_call_by_name(navigation, "free_rid", navigation_map);
	}
	if (space.is_valid()) {
		PhysicsServer2D *physics = PhysicsServer2D::get_singleton();
		CHECK_NULL(physics);
		physics->free_rid(space);
	}
}

RID World2D::get_space() const {
	if (space.is_valid()) {
		return space;
	}
	// The space is asked for while the physics server may already be gone (or never came up):
	// report it and hand out no space rather than calling through a null server.
	PhysicsServer2D *physics = PhysicsServer2D::get_singleton();
	CHECK_NULL_V(physics, RID());
	space = physics->space_create();
	if (!space.is_valid()) {
		return RID();
	}
	physics->space_set_active(space, true);
	physics->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY, world_2d_setting("physics/2d/default_gravity", 980.0));
	physics->area_set_param(space, PhysicsServer2D::AREA_PARAM_GRAVITY_VECTOR, world_2d_setting("physics/2d/default_gravity_vector", Vector2(0, 1)));
	physics->area_set_param(space, PhysicsServer2D::AREA_PARAM_LINEAR_DAMP, world_2d_setting("physics/2d/default_linear_damp", 0.1));
	physics->area_set_param(space, PhysicsServer2D::AREA_PARAM_ANGULAR_DAMP, world_2d_setting("physics/2d/default_angular_damp", 1.0));
	return space;
}

RID World2D::get_navigation_map() const {
	if (navigation_map.is_valid()) {
		return navigation_map;
	}
	NavigationServer2D *navigation = NavigationServer2D::get_singleton();
	CHECK_NULL_V(navigation, RID());
	// The map operations are reached by name: a server without maps (the dummy) answers none.
	if (!navigation->has_method(StringName("map_create"))) {
		return RID();
	}
	navigation_map = viewport_call_by_name(navigation, "map_create");
	if (!navigation_map.is_valid()) {
		return RID();
	}
	viewport_call_by_name(navigation, "map_set_active", navigation_map, true);
	viewport_call_by_name(navigation, "map_set_cell_size", navigation_map, world_2d_setting("navigation/2d/default_cell_size", 1.0));
	viewport_call_by_name(navigation, "map_set_merge_rasterizer_cell_scale", navigation_map, world_2d_setting("navigation/2d/merge_rasterizer_cell_scale", 1.0));
	viewport_call_by_name(navigation, "map_set_use_edge_connections", navigation_map, world_2d_setting("navigation/2d/use_edge_connections", true));
	viewport_call_by_name(navigation, "map_set_edge_connection_margin", navigation_map, world_2d_setting("navigation/2d/default_edge_connection_margin", 1.0));
	viewport_call_by_name(navigation, "map_set_link_connection_radius", navigation_map, world_2d_setting("navigation/2d/default_link_connection_radius", 4.0));
	return navigation_map;
}

PhysicsDirectSpaceState2D *World2D::get_direct_space_state() {
	const RID world_space = get_space();
	PhysicsServer2D *physics = PhysicsServer2D::get_singleton();
	if (!world_space.is_valid() || !physics) {
		return nullptr;
	}
	return physics->space_get_direct_state(world_space);
}

void World2D::_bind_methods() {
	ClassDB::bind_method("get_canvas", &World2D::get_canvas);
	ClassDB::bind_method("get_navigation_map", &World2D::get_navigation_map);
	ClassDB::bind_method("get_space", &World2D::get_space);
	ClassDB::bind_method("get_direct_space_state", &World2D::get_direct_space_state);
	const StringName cls = get_class_static();
	ClassDB::add_property(cls, PropertyInfo(Variant::RID, "canvas", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "", "get_canvas");
	ClassDB::add_property(cls, PropertyInfo(Variant::RID, "navigation_map", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "", "get_navigation_map");
	ClassDB::add_property(cls, PropertyInfo(Variant::RID, "space", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "", "get_space");
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "direct_space_state", PROPERTY_HINT_RESOURCE_TYPE, "PhysicsDirectSpaceState2D", PROPERTY_USAGE_NONE), "", "get_direct_space_state");
}
