// World3D: the 3D world that viewports share: its rendering scenario (made with the world), its
// physics space (made on first request) and the fallback environment used when a camera names
// none. A duplicate is a new world, so it has a scenario of its own.
#pragma once

#include "core/io/resource.h"
#include "scene/resources/environment.h"

class World3D : public Resource {
	ZCLASS(World3D, Resource);

	RID scenario;
	mutable RID space;
	Ref<Environment> fallback_environment;

protected:
	static void _bind_methods();

public:
	void set_fallback_environment(const Ref<Environment> &p_environment) { fallback_environment = p_environment; }
	Ref<Environment> get_fallback_environment() const { return fallback_environment; }
	RID get_scenario() const { return scenario; }
	// Made on the first call and kept; an empty RID (after an error) when the server is gone.
	RID get_space() const;

	World3D();
	~World3D() override;
};
