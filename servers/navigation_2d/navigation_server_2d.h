// NavigationServer2D, the 2D navigation server interface, and NavigationServer2DManager, which
// knows the 2D navigation implementations and creates the one the project setting
// "navigation/2d/navigation_engine" chooses. The interface's operations join it with the
// navigation maps; today it is the server object and its singleton.
#pragma once

#include "core/object/object.h"
#include "servers/server_implementation_registry.h"

class NavigationServer2D : public Object {
	ZCLASS(NavigationServer2D, Object);

	static NavigationServer2D *singleton;

public:
	// The server of the system, or null before it is created and after it is gone.
	static NavigationServer2D *get_singleton() { return singleton; }

	// The main loop's per-frame steps: once per physics tick and once per frame, with the step in
	// seconds. No navigation maps exist yet, so there is nothing to advance.
	virtual void physics_process(double p_delta_time) { (void)p_delta_time; }
	virtual void process(double p_delta_time) { (void)p_delta_time; }

	NavigationServer2D();
	~NavigationServer2D() override;
};

class NavigationServer2DManager : public Object {
	ZCLASS(NavigationServer2DManager, Object);

	static NavigationServer2DManager *singleton;
	ServerImplementationRegistry registry{ "navigation/2d/navigation_engine" };

protected:
	static void _bind_methods();

public:
	static NavigationServer2DManager *get_singleton() { return singleton; }

	// The implementations and the engine-choice setting (see ServerImplementationRegistry).
	ServerImplementationRegistry &get_registry() { return registry; }
	void register_server(const String &p_name, const Callable &p_create_callback) { registry.register_server(p_name, p_create_callback); }
	void set_default_server(const String &p_name, int p_priority = 0) { registry.set_default_server(p_name, p_priority); }

	// A new server of the named implementation, or of the one the setting chooses; null when
	// there is none or the creation callable gives something else.
	NavigationServer2D *new_server(const String &p_name) { return registry.as_server<NavigationServer2D>(registry.create_server(p_name)); }
	NavigationServer2D *new_default_server() { return registry.as_server<NavigationServer2D>(registry.create_chosen_server()); }

	NavigationServer2DManager();
	~NavigationServer2DManager() override;
};
