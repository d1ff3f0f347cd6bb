// World3D: the 3D world that viewports share (its space, scenario and environments). Here is the
// part the scene tree sets up: the fallback environment used when a camera names none.
#pragma once

#include "core/io/resource.h"
#include "scene/resources/environment.h"

class World3D : public Resource {
	ZCLASS(World3D, Resource);

	Ref<Environment> fallback_environment;

protected:
	static void _bind_methods();

public:
	void set_fallback_environment(const Ref<Environment> &p_environment) { fallback_environment = p_environment; }
	Ref<Environment> get_fallback_environment() const { return fallback_environment; }

	World3D() {}
};
