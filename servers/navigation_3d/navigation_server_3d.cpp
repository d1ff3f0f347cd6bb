// NavigationServer3D's singleton and NavigationServer3DManager.
#include "servers/navigation_3d/navigation_server_3d.h"

#include "core/object/class_db.h"

// Keeps one static pointer each to the most recently constructed 3D server and manager, and binds
// the manager's registration methods for scripts. Construction sets the pointer, destruction
// clears it.
NavigationServer3D *NavigationServer3D::singleton = nullptr;
NavigationServer3DManager *NavigationServer3DManager::singleton = nullptr;

NavigationServer3D::NavigationServer3D() {
	singleton = this;
}

NavigationServer3D::~NavigationServer3D() {
	// Only the instance currently published clears the pointer, so a replacement built earlier
	// stays reachable.
	if (singleton == this) {
		singleton = nullptr;
	}
}

void NavigationServer3DManager::_bind_methods() {
	ClassDB::bind_method("register_server", &NavigationServer3DManager::register_server);
	ClassDB::bind_method("set_default_server", &NavigationServer3DManager::set_default_server, 0);
}

NavigationServer3DManager::NavigationServer3DManager() {
	singleton = this;
}

NavigationServer3DManager::~NavigationServer3DManager() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
