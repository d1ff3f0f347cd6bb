// World2D: the resource that ties together what all 2D content shown through one viewport shares:
// the rendering server's canvas (made at once), the 2D physics space and the 2D navigation map
// (each made on first request), and the set of viewports that currently use the world.
#pragma once

#include "core/io/resource.h"
#include "core/templates/hash_set.h"

class Viewport;
class PhysicsDirectSpaceState2D;

class World2D : public Resource {
	ZCLASS(World2D, Resource);

	RID canvas;
	mutable RID navigation_map;
	mutable RID space;
	// Not owned and never dereferenced here: the viewports register and remove themselves.
	HashSet<Viewport *> viewports;

protected:
	static void _bind_methods();

public:
	RID get_canvas() const { return canvas; }
	// Each made on the first call and kept; an empty RID (after an error) when its server is gone.
	RID get_space() const;
	RID get_navigation_map() const;
	PhysicsDirectSpaceState2D *get_direct_space_state();

	void register_viewport(Viewport *p_viewport) { viewports.insert(p_viewport); }
	void remove_viewport(Viewport *p_viewport) { viewports.erase(p_viewport); }
	const HashSet<Viewport *> &get_viewports() const { return viewports; }

	World2D();
	~World2D() override;
};
