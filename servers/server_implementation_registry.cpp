// ServerImplementationRegistry: registration, the default choice, the setting's hint and creation.
#include "servers/server_implementation_registry.h"

#include "core/config/project_settings.h"
#include "core/object/object.h"

// Keeps named server implementations in registration order and creates one on request. An entry's
// index is its id, and since entries are only appended, the stored default id stays valid. A name
// must be registered before it can be made the default, and each accepted registration rebuilds
// the setting's hint. `create_chosen_server` reads the setting and leaves name resolution and the
// callback to `create_server`.
void ServerImplementationRegistry::define_setting() const {
	ProjectSettings::define_global_with_info(PropertyInfo(Variant::STRING, setting_name, PROPERTY_HINT_ENUM, "DEFAULT"), "DEFAULT", false, false, false, false);
}

void ServerImplementationRegistry::_update_setting_hint() const {
	ProjectSettings *settings = ProjectSettings::get_singleton();
	if (!settings) {
		return;
	}
	String hint = "DEFAULT";
	// Registering A and then B gives "DEFAULT,B,A". The index is signed so that the loop can end
	// below 0, also when there are no entries.
	for (int i = int(entries.size()) - 1; i >= 0; i--) {
		hint += "," + entries[i].name;
	}
	settings->set_custom_property_info(PropertyInfo(Variant::STRING, setting_name, PROPERTY_HINT_ENUM, hint));
}

void ServerImplementationRegistry::register_server(const String &p_name, const Callable &p_create_callback) {
	CHECK_FAIL(find_server_id(p_name) != -1);
	entries.push_back({ p_name, p_create_callback });
	_update_setting_hint();
}

void ServerImplementationRegistry::set_default_server(const String &p_name, int p_priority) {
	const int id = find_server_id(p_name);
	CHECK_FAIL_MSG(id == -1, "No server registered under the name '" + p_name + "'.");
	// Strictly greater, so the first of two equal priorities stays. The stored priority starts at
	// -1, so 0 is the lowest that can take effect.
	if (p_priority > default_server_priority) {
		default_server_id = id;
		default_server_priority = p_priority;
	}
}

int ServerImplementationRegistry::find_server_id(const String &p_name) const {
	for (uint32_t i = 0; i < entries.size(); i++) {
		if (entries[i].name == p_name) {
			return int(i);
		}
	}
	return -1;
}

String ServerImplementationRegistry::get_server_name(int p_id) const {
	CHECK_INDEX_V(p_id, int(entries.size()), String());
	return entries[p_id].name;
}

Object *ServerImplementationRegistry::create_server(const String &p_name) const {
	int id = (p_name.is_empty() || p_name == "DEFAULT") ? default_server_id : find_server_id(p_name);
	if (id == -1 && (p_name.is_empty() || p_name == "DEFAULT") && !entries.is_empty()) {
		id = 0; // No default chosen: the first registered.
	}
	CHECK_FAIL_V_MSG(id == -1, nullptr, "No server registered under the name '" + p_name + "'.");
	Callable::CallError error;
	Variant created;
	entries[id].create_callback.callp(nullptr, 0, created, error);
	CHECK_FAIL_V_MSG(error.error != Callable::CallError::CALL_OK, nullptr, "The server '" + entries[id].name + "' could not be created.");
	return created.operator Object *();
}

Object *ServerImplementationRegistry::create_chosen_server() const {
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	const String chosen = settings ? settings->get_setting_with_override(setting_name).operator String() : String("DEFAULT");
	return create_server(chosen);
}

void ServerImplementationRegistry::free_unexpected(Object *p_created) {
	// Read before the deletion, because the report below still needs the name.
	const String created_class = p_created->get_class();
	memdelete(p_created);
	FAIL_MSG("The creation callable made a " + created_class + ", not a server of the expected class.");
}
