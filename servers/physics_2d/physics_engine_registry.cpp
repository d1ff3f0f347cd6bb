// PhysicsEngineRegistry: lookup, registration, the default choice and the setting hint.
#include "servers/physics_2d/physics_engine_registry.h"

#include "core/config/project_settings.h"
#include "core/object/object.h"

// Stores physics engines in registration order, tracks the default by priority and mirrors the
// names into the project setting's choices. Ids are indices into that list, which only grows, so
// they stay valid.
int PhysicsEngineRegistry::find_server_id(const String &p_name) const {
	for (int i = servers.size() - 1; i >= 0; i--) {
		if (servers[i].name == p_name) {
			return i;
		}
	}
	return -1;
}

void PhysicsEngineRegistry::add(const String &p_name, const Callable &p_creator) {
	servers.push_back({ p_name, p_creator });
	_update_engine_setting_hint();
}

void PhysicsEngineRegistry::offer_default(int p_id, int p_priority) {
	// Strictly greater, so the first of two equal priorities wins. The initial -1 lets priority 0
	// take the default.
	if (default_priority < p_priority) {
		default_id = p_id;
		default_priority = p_priority;
	}
}

void PhysicsEngineRegistry::_update_engine_setting_hint() const {
	ProjectSettings *settings = ProjectSettings::get_singleton();
	if (!settings) {
		return;
	}
	String hint = "DEFAULT";
	for (int i = servers.size() - 1; i >= 0; i--) {
		// Registering "A" and then "B" gives "DEFAULT,B,A".
		hint += "," + servers[i].name;
	}
	settings->set_custom_property_info(PropertyInfo(Variant::STRING, setting_key, PROPERTY_HINT_ENUM, hint));
	settings->set_restart_if_changed(setting_key, true);
	settings->set_as_basic(setting_key, true);
}
