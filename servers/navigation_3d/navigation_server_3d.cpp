// NavigationServer3D's singleton and NavigationServer3DManager.
#include "servers/navigation_3d/navigation_server_3d.h"

#include "core/object/class_db.h"

NavigationServer3D *NavigationServer3D::singleton = nullptr;
NavigationServer3DManager *NavigationServer3DManager::singleton = nullptr;

NavigationServer3D::NavigationServer3D() {
	singleton = this;
}

NavigationServer3D::~NavigationServer3D() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

void NavigationServer3DManager::_bind_methods() {
	ClassDB::bind_method("register_server", &NavigationServer3DManager::register_server);
	ClassDB::bind_method("set_default_server", &NavigationServer3DManager::set_default_server, 0);
}

namespace {

// The created object as a navigation server; anything else is freed and reported.
NavigationServer3D *as_navigation_server_3d(Object *p_created) {
	NavigationServer3D *server = Object::down_cast<NavigationServer3D>(p_created);
	if (p_created && !server) {
		memdelete(p_created);
		FAIL_V_MSG(nullptr, "The creation callable did not make a NavigationServer3D.");
	}
	return server;
}

} // namespace

NavigationServer3D *NavigationServer3DManager::new_server(const String &p_name) {
	return as_navigation_server_3d(registry.create_server(p_name));
}

NavigationServer3D *NavigationServer3DManager::new_default_server() {
	return as_navigation_server_3d(registry.create_chosen_server());
}

NavigationServer3DManager::NavigationServer3DManager() {
	singleton = this;
}

NavigationServer3DManager::~NavigationServer3DManager() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
