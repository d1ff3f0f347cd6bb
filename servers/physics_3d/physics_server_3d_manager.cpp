// PhysicsServer3DManager: registration, the default choice and creation.
#include "servers/physics_3d/physics_server_3d_manager.h"

#include "core/object/class_db.h"
#include "servers/physics_3d/physics_server_3d.h"

// Puts name and index checks in front of the registry, which keeps the creators and the default.
// An engine must be registered before it can be offered as default or created; creation looks up
// an id, calls its creator and passes the new server to the caller.
PhysicsServer3DManager *PhysicsServer3DManager::singleton = nullptr;

void PhysicsServer3DManager::_bind_methods() {
	ClassDB::bind_method("register_server", &PhysicsServer3DManager::register_server);
	ClassDB::bind_method("set_default_server", &PhysicsServer3DManager::set_default_server);
}

void PhysicsServer3DManager::register_server(const String &p_name, const Callable &p_creator) {
	// Names must stay unique because every later lookup goes by name.
	CHECK_FAIL(find_server_id(p_name) != -1);
	registry.add(p_name, p_creator);
}

void PhysicsServer3DManager::set_default_server(const String &p_name, int p_priority) {
	const int id = find_server_id(p_name);
	CHECK_FAIL(id == -1);
	registry.offer_default(id, p_priority);
}

String PhysicsServer3DManager::get_server_name(int p_id) const {
	// Valid ids run from 0 to the count minus one; others give an empty string.
	CHECK_INDEX_V(p_id, get_servers_count(), String());
	return registry.get_name_at(p_id);
}

PhysicsServer3D *PhysicsServer3DManager::new_server(const String &p_name) {
	const int id = find_server_id(p_name);
	// An unknown name is an ordinary answer here, unlike in set_default_server, which reports it.
	if (id == -1) {
		return nullptr;
	}
	Callable::CallError ce;
	PhysicsServer3D *server = registry.call_creator<PhysicsServer3D>(id, ce);
	CHECK_FAIL_V(ce.error != Callable::CallError::CALL_OK, nullptr);
	return server;
}

PhysicsServer3D *PhysicsServer3DManager::new_default_server() {
	if (registry.get_default_id() == -1) {
		return nullptr;
	}
	Callable::CallError ce;
	PhysicsServer3D *server = registry.call_creator<PhysicsServer3D>(registry.get_default_id(), ce);
	CHECK_FAIL_V(ce.error != Callable::CallError::CALL_OK, nullptr);
	return server;
}

PhysicsServer3DManager::PhysicsServer3DManager() {
	singleton = this;
}

PhysicsServer3DManager::~PhysicsServer3DManager() {
	singleton = nullptr;
}
