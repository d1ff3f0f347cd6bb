// PhysicsServer2DManager: the registry through which the 2D physics engine is chosen by name.
// Engines register a creation callable under a unique name and may declare themselves the
// default with a priority; start-up creates the engine the setting "physics/2d/physics_engine"
// names, else the default.
#pragma once

#include "core/object/object.h"
#include "servers/physics_2d/physics_engine_registry.h"

class PhysicsServer2D;

class PhysicsServer2DManager : public Object {
	ZCLASS(PhysicsServer2DManager, Object);

	static PhysicsServer2DManager *singleton;
	PhysicsEngineRegistry registry{ "physics/2d/physics_engine" };

protected:
	static void _bind_methods();

public:
	using ClassInfo = PhysicsEngineRegistry::ClassInfo;

	static PhysicsServer2DManager *get_singleton() { return singleton; }

	// A name already registered is reported and refused.
	void register_server(const String &p_name, const Callable &p_creator);
	// The named engine becomes the default when p_priority beats the current default's.
	void set_default_server(const String &p_name, int p_priority);
	int find_server_id(const String &p_name) const { return registry.find_server_id(p_name); }
	int get_servers_count() const { return registry.get_servers_count(); }
	String get_server_name(int p_id) const;
	// A new server of the named (or the default) engine; null when there is none or the creator
	// gives anything but a live PhysicsServer2D. The caller owns the server.
	PhysicsServer2D *new_server(const String &p_name);
	PhysicsServer2D *new_default_server();

	PhysicsServer2DManager();
	~PhysicsServer2DManager() override;
};
