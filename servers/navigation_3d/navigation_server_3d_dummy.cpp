// NavigationServer3DDummy's creation function.
#include "servers/navigation_3d/navigation_server_3d_dummy.h"

// Creates the do-nothing 3D server on the heap; the caller receives the pointer.
NavigationServer3D *NavigationServer3DDummy::create() {
	return memnew(NavigationServer3DDummy);
}
