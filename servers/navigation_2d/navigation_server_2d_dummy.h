// NavigationServer2DDummy: the 2D navigation server that does nothing, registered as the
// implementation "Dummy" so that a project without navigation still has a server.
#pragma once

#include "servers/navigation_2d/navigation_server_2d.h"

class NavigationServer2DDummy : public NavigationServer2D {
	ZCLASS(NavigationServer2DDummy, NavigationServer2D);

public:
	// Allocates one, post-initialised: the creation callable of the "Dummy" implementation.
	static NavigationServer2D *create();
};
