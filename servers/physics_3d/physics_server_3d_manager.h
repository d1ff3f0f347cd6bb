// PhysicsServer3DManager: the registry through which the 3D physics engine is chosen by name.
// Engines register a creation callable under a unique name and may declare themselves the
// default with a priority; start-up creates the engine the setting "physics/3d/physics_engine"
// names, else the default.
#pragma once

#include "core/object/object.h"
#include "servers/physics_2d/physics_engine_registry.h"

class PhysicsServer3D;

class PhysicsServer3DManager : public Object {
	ZCLASS(PhysicsServer3DManager, Object);

	static PhysicsServer3DManager *singleton;
	PhysicsEngineRegistry registry{ "physics/3d/physics_engine" };

protected:
	static void _bind_methods();

public:
	using ClassInfo = PhysicsEngineRegistry::ClassInfo;

	static PhysicsServer3DManager *get_singleton() { return singleton; }

	// A name already registered is reported and refused.
	void register_server(const String &p_name, const Callable &p_creator);
	// The named engine becomes the default when p_priority beats the current default's.
	void set_default_server(const String &p_name, int p_priority);
	int find_server_id(const String &p_name) const { return registry.find_server_id(p_name); }
	int get_servers_count() const { return registry.get_servers_count(); }
	String get_server_name(int p_id) const;
	// A new server of the named (or the default) engine; null when there is none or the creator
	// gives anything but a live PhysicsServer3D. The caller owns the server.
	PhysicsServer3D *new_server(const String &p_name);
	PhysicsServer3D *new_default_server();

	PhysicsServer3DManager();
	~PhysicsServer3DManager() override;
};
