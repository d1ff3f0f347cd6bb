// NavigationServer2D's singleton and NavigationServer2DManager.
#include "servers/navigation_2d/navigation_server_2d.h"

#include "core/object/class_db.h"

NavigationServer2D *NavigationServer2D::singleton = nullptr;
NavigationServer2DManager *NavigationServer2DManager::singleton = nullptr;

NavigationServer2D::NavigationServer2D() {
	singleton = this;
}

NavigationServer2D::~NavigationServer2D() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

void NavigationServer2DManager::_bind_methods() {
	ClassDB::bind_method("register_server", &NavigationServer2DManager::register_server);
	ClassDB::bind_method("set_default_server", &NavigationServer2DManager::set_default_server, 0);
}

namespace {

// The created object as a navigation server; anything else is freed and reported.
NavigationServer2D *as_navigation_server_2d(Object *p_created) {
	NavigationServer2D *server = Object::down_cast<NavigationServer2D>(p_created);
	if (p_created && !server) {
		memdelete(p_created);
		FAIL_V_MSG(nullptr, "The creation callable did not make a NavigationServer2D.");
	}
	return server;
}

} // namespace

NavigationServer2D *NavigationServer2DManager::new_server(const String &p_name) {
	return as_navigation_server_2d(registry.create_server(p_name));
}

NavigationServer2D *NavigationServer2DManager::new_default_server() {
	return as_navigation_server_2d(registry.create_chosen_server());
}

NavigationServer2DManager::NavigationServer2DManager() {
	singleton = this;
}

NavigationServer2DManager::~NavigationServer2DManager() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
