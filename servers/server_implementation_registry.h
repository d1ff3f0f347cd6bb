// ServerImplementationRegistry: the implementations of one server a manager knows (a name and a
// creation callable each), the default among them, and the project setting that chooses one. The
// setting's hint lists "DEFAULT" and every registered name, the most recent first.
#pragma once

#include "core/string/ustring.h"
#include "core/templates/local_vector.h"
#include "core/variant/callable.h"

#include "core/object/object.h"

class ServerImplementationRegistry {
	struct Entry {
		String name;
		Callable create_callback;
	};

	const char *setting_name;
	LocalVector<Entry> entries;
	int default_server_id = -1;
	int default_server_priority = -1;

	void _update_setting_hint() const;

public:
	// The engine-choice setting this registry's names fill.
	const char *get_setting_name() const { return setting_name; }
	// Defines the setting: a string that defaults to "DEFAULT", with an enumeration hint.
	void define_setting() const;

	// A name already registered is refused and the first registration kept.
	void register_server(const String &p_name, const Callable &p_create_callback);
	// The default is the named implementation registered with the highest priority.
	void set_default_server(const String &p_name, int p_priority);
	int find_server_id(const String &p_name) const;
	int get_server_count() const { return int(entries.size()); }
	String get_server_name(int p_id) const;

	// A new server object: the named implementation's, or the default's for "DEFAULT" or an empty
	// name; null (with a report) when there is none.
	Object *create_server(const String &p_name) const;
	// The implementation the setting chooses.
	Object *create_chosen_server() const;

	// A created object as server class T; anything else is freed and reported.
	template <typename T>
	static T *as_server(Object *p_created) {
		T *server = Object::down_cast<T>(p_created);
		if (p_created && !server) {
			free_unexpected(p_created);
		}
		return server;
	}
	static void free_unexpected(Object *p_created);

	explicit ServerImplementationRegistry(const char *p_setting_name) :
			setting_name(p_setting_name) {}
};
