// NavigationServer2DDummy's creation function.
#include "servers/navigation_2d/navigation_server_2d_dummy.h"

// Creates the do-nothing 2D server on the heap; the caller receives the pointer.
NavigationServer2D *NavigationServer2DDummy::create() {
	return memnew(NavigationServer2DDummy);
}
