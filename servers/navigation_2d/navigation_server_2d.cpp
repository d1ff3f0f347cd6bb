// NavigationServer2D's singleton and NavigationServer2DManager.
#include "servers/navigation_2d/navigation_server_2d.h"

#include "core/object/class_db.h"

// Publishes the most recently constructed server and manager through one static pointer each, and
// exposes the manager's registration calls to scripts. Both pointers are null until a constructor
// runs.
NavigationServer2D *NavigationServer2D::singleton = nullptr;
NavigationServer2DManager *NavigationServer2DManager::singleton = nullptr;

NavigationServer2D::NavigationServer2D() {
	singleton = this;
}

NavigationServer2D::~NavigationServer2D() {
	// An older instance destroyed after a newer one was built must not clear the newer one's
	// pointer.
	if (singleton == this) {
		singleton = nullptr;
	}
}

void NavigationServer2DManager::_bind_methods() {
	ClassDB::bind_method("register_server", &NavigationServer2DManager::register_server);
	ClassDB::bind_method("set_default_server", &NavigationServer2DManager::set_default_server, 0);
}

NavigationServer2DManager::NavigationServer2DManager() {
	singleton = this;
}

NavigationServer2DManager::~NavigationServer2DManager() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
