// SceneTreeTimer: its script surface and the release of its connections.

#include "scene/main/scene_tree_timer.h"

#include "core/object/class_db.h"

// The connections are gathered into a list first, so the loop does not walk the signal table while
// disconnect() takes entries out of it. With no connections it does nothing.
void SceneTreeTimer::disconnect_all() {
	List<Connection> connections;
	get_all_signal_connections(&connections);
	for (const Connection &connection : connections) {
		disconnect(connection.signal.get_name(), connection.callable);
	}
}

void SceneTreeTimer::_bind_methods() {
	ClassDB::bind_method("set_time_left", &SceneTreeTimer::set_time_left);
	ClassDB::bind_method("get_time_left", &SceneTreeTimer::get_time_left);
	// Reads through this property are clamped at zero, while writes are stored as given.
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::FLOAT, "time_left", PROPERTY_HINT_NONE, "suffix:s"), "set_time_left", "get_time_left");
	ClassDB::add_signal(get_class_static(), MethodInfo("timeout"));
}
