// NavigationServer3DDummy: the 3D navigation server that does nothing, registered as the
// implementation "Dummy" so that a project without navigation still has a server.
#pragma once

#include "servers/navigation_3d/navigation_server_3d.h"

class NavigationServer3DDummy : public NavigationServer3D {
	ZCLASS(NavigationServer3DDummy, NavigationServer3D);

public:
	// Allocates one, post-initialised: the creation callable of the "Dummy" implementation.
	static NavigationServer3D *create();
};
