// PhysicsEngineRegistry: the physics engines one physics server manager knows, each a name and a
// creation callable, with the default among them; keeps the engine-choice setting's hint equal
// to "DEFAULT" followed by the registered names, newest first. The managers make the checks and
// reports under their own names; this holds what the 2D and 3D managers share.
#pragma once

#include "core/string/ustring.h"
#include "core/templates/vector.h"
#include "core/object/object.h"
#include "core/variant/callable.h"
#include "core/variant/variant.h"

class PhysicsEngineRegistry {
public:
	struct ClassInfo {
		String name;
		Callable creator;
	};

private:
	const char *setting_key;
	Vector<ClassInfo> servers;
	int default_id = -1;
	int default_priority = -1;

	void _update_engine_setting_hint() const;

public:
	const char *get_setting_key() const { return setting_key; }

	// The index of the last entry named p_name (exact comparison), or -1.
	int find_server_id(const String &p_name) const;
	int get_servers_count() const { return servers.size(); }
	// p_id must be a valid index.
	const String &get_name_at(int p_id) const { return servers[p_id].name; }
	int get_default_id() const { return default_id; }

	// Appends the entry (the caller refuses duplicates) and rewrites the setting hint.
	void add(const String &p_name, const Callable &p_creator);
	// The entry becomes the default when p_priority beats the current default's.
	void offer_default(int p_id, int p_priority);
	// Calls entry p_id's creator: the live object it returns, else null. A failed call is left
	// in r_error for the caller to report.
	// The class test runs while the result still holds its object, so a reference-counted result
	// freed with the value is never read.
	template <typename T>
	T *call_creator(int p_id, Callable::CallError &r_error) const {
		Variant created;
		servers[p_id].creator.callp(nullptr, 0, created, r_error);
		if (r_error.error != Callable::CallError::CALL_OK) {
			return nullptr;
		}
		return Object::down_cast<T>(created.get_validated_object());
	}

	explicit PhysicsEngineRegistry(const char *p_setting_key) :
			setting_key(p_setting_key) {}
};
