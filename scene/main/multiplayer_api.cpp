// MultiplayerAPI: the default-interface choice and the script-facing remote call;
// MultiplayerAPIExtension: each operation forwarded to its overridable, with a harmless default.

#include "scene/main/multiplayer_api.h"

#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "scene/main/node_internal.h"

// Shared by the whole process; while it is empty, create_default_interface falls back to
// MultiplayerAPIExtension.
StringName MultiplayerAPI::default_interface;

void MultiplayerAPI::set_default_interface(const StringName &p_interface) {
	// A refused name leaves the previous default in place.
	CHECK_FAIL_MSG(!ClassDB::is_parent_class(p_interface, MultiplayerAPI::get_class_static()), vformat("Can't make %s the default multiplayer interface since it does not extend MultiplayerAPI.", p_interface));
	default_interface = p_interface;
}

StringName MultiplayerAPI::get_default_interface() {
	return default_interface;
}

Ref<MultiplayerAPI> MultiplayerAPI::create_default_interface() {
	if (!default_interface.is_empty()) {
		Object *object = ClassDB::instantiate(default_interface);
		MultiplayerAPI *api = Object::down_cast<MultiplayerAPI>(object);
		if (!api) {
			// An object of some other class has no owner yet, so it is deleted here; a failed
			// instantiation gives null and there is nothing to delete.
			if (object) {
				memdelete(object);
			}
			return Ref<MultiplayerAPI>();
		}
		return Ref<MultiplayerAPI>(api);
	}
	return Ref<MultiplayerAPI>(memnew(MultiplayerAPIExtension));
}

// Adapts a script's Array to the pointer list rpcp takes. The values and the pointers to them live
// in local vectors, so they are valid only until rpcp returns.
Error MultiplayerAPI::_rpc_bind(int p_peer, Object *p_object, const StringName &p_method, const Array &p_args) {
	const int count = p_args.size();
	Vector<Variant> values;
	// Sized before any address is taken, because growing the vector later could move the elements
	// and leave the stored pointers dangling.
	values.resize(count);
	Vector<const Variant *> pointers;
	pointers.resize(count);
	for (int i = 0; i < count; i++) {
		values.write[i] = p_args[i];
		pointers.write[i] = &values[i];
	}
	// The peer comes first for scripts but second in rpcp. With no arguments a null list and a
	// count of 0 are passed.
	return rpcp(p_object, p_peer, p_method, count ? pointers.ptrw() : nullptr, count);
}

void MultiplayerAPI::_bind_methods() {
	ClassDB::bind_method("get_unique_id", &MultiplayerAPI::get_unique_id);
	ClassDB::bind_method("is_server", &MultiplayerAPI::is_server);
	ClassDB::bind_method("get_remote_sender_id", &MultiplayerAPI::get_remote_sender_id);
	ClassDB::bind_method("poll", &MultiplayerAPI::poll);
	// Bound to the Array form because scripts cannot pass rpcp's raw pointers; the default empty
	// Array lets them leave the arguments out.
	ClassDB::bind_method("rpc", &MultiplayerAPI::_rpc_bind, Array());
	ClassDB::bind_method("object_configuration_add", &MultiplayerAPI::object_configuration_add);
	ClassDB::bind_method("object_configuration_remove", &MultiplayerAPI::object_configuration_remove);
	// Scripts see this as get_peers, while the C++ method and the extension's overridable are
	// called get_peer_ids.
	ClassDB::bind_method("get_peers", &MultiplayerAPI::get_peer_ids);
	ClassDB::bind_static_method(get_class_static(), "set_default_interface", &MultiplayerAPI::set_default_interface);
	ClassDB::bind_static_method(get_class_static(), "get_default_interface", &MultiplayerAPI::get_default_interface);
	ClassDB::bind_static_method(get_class_static(), "create_default_interface", &MultiplayerAPI::create_default_interface);

	const StringName cls = get_class_static();
	// Neither this class nor MultiplayerAPIExtension emits these signals itself; they are declared
	// here so that listeners can connect whichever implementation is installed.
	ClassDB::add_signal(cls, MethodInfo("peer_connected", PropertyInfo(Variant::INT, "id")));
	ClassDB::add_signal(cls, MethodInfo("peer_disconnected", PropertyInfo(Variant::INT, "id")));
	ClassDB::add_signal(cls, MethodInfo("connected_to_server"));
	ClassDB::add_signal(cls, MethodInfo("connection_failed"));
	ClassDB::add_signal(cls, MethodInfo("server_disconnected"));

	const StringName mode = "MultiplayerAPI.RPCMode";
	ClassDB::bind_integer_constant(cls, mode, "RPC_MODE_DISABLED", RPC_MODE_DISABLED);
	ClassDB::bind_integer_constant(cls, mode, "RPC_MODE_ANY_PEER", RPC_MODE_ANY_PEER);
	ClassDB::bind_integer_constant(cls, mode, "RPC_MODE_AUTHORITY", RPC_MODE_AUTHORITY);
}

// After the flags come the return type and then the argument types, which have to agree with the
// matching ZN_OVERRIDABLE_CALL below. The rpc entry takes its values as one Array in place of a
// pointer and a count.
ZN_OVERRIDABLE_DEFINE(MultiplayerAPIExtension, poll, "scene/main/multiplayer_api.h", METHOD_FLAG_VIRTUAL, Error)
ZN_OVERRIDABLE_DEFINE(MultiplayerAPIExtension, get_unique_id, "scene/main/multiplayer_api.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, int)
ZN_OVERRIDABLE_DEFINE(MultiplayerAPIExtension, get_peer_ids, "scene/main/multiplayer_api.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, PackedInt32Array)
ZN_OVERRIDABLE_DEFINE(MultiplayerAPIExtension, rpc, "scene/main/multiplayer_api.h", METHOD_FLAG_VIRTUAL, Error, int, Object *, StringName, Array)
ZN_OVERRIDABLE_DEFINE(MultiplayerAPIExtension, get_remote_sender_id, "scene/main/multiplayer_api.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, int)
ZN_OVERRIDABLE_DEFINE(MultiplayerAPIExtension, object_configuration_add, "scene/main/multiplayer_api.h", METHOD_FLAG_VIRTUAL, Error, Object *, Variant)
ZN_OVERRIDABLE_DEFINE(MultiplayerAPIExtension, object_configuration_remove, "scene/main/multiplayer_api.h", METHOD_FLAG_VIRTUAL, Error, Object *, Variant)

Error MultiplayerAPIExtension::poll() {
	// The result is preset to what the method answers without an override, a pattern the other
	// forwarders share. Here that is OK, so polling an interface with no script behind it is not
	// an error.
	Error result = OK;
	ZN_OVERRIDABLE_CALL(poll, &result);
	return result;
}

int MultiplayerAPIExtension::get_unique_id() {
	// The fallback of 1 makes is_server() true when nothing overrides this.
	int result = 1;
	ZN_OVERRIDABLE_CALL(get_unique_id, &result);
	return result;
}

Vector<int> MultiplayerAPIExtension::get_peer_ids() {
	PackedInt32Array result;
	ZN_OVERRIDABLE_CALL(get_peer_ids, &result);
	// The overridable returns a packed array but the base interface promises Vector<int>, so the
	// ids are copied over; without an override the list is empty.
	Vector<int> ids;
	for (int i = 0; i < result.size(); i++) {
		ids.push_back(result[i]);
	}
	return ids;
}

Error MultiplayerAPIExtension::rpcp(Object *p_obj, int p_peer_id, const StringName &p_method, const Variant **p_arg, int p_argcount) {
	// Tested first so that the arguments are not copied for nothing, and so that a missing
	// override gives ERR_UNAVAILABLE rather than the FAILED preset below.
	if (!node_overridden(this, _qzvirtual__rpc_record(), _qzvirtual__rpc_slot)) {
		return ERR_UNAVAILABLE;
	}
	// Reverses what _rpc_bind does: the pointed-to values are gathered into an Array in their
	// original order.
	Array args;
	for (int i = 0; i < p_argcount; i++) {
		args.push_back(*p_arg[i]);
	}
	Error result = FAILED;
	ZN_OVERRIDABLE_CALL(rpc, &result, p_peer_id, p_obj, p_method, args);
	return result;
}

int MultiplayerAPIExtension::get_remote_sender_id() {
	// Without an override the sender is 0, which differs from the 1 that get_unique_id falls back
	// to.
	int result = 0;
	ZN_OVERRIDABLE_CALL(get_remote_sender_id, &result);
	return result;
}

Error MultiplayerAPIExtension::object_configuration_add(Object *p_object, Variant p_config) {
	// Unlike poll, the fallback is an error, so the caller learns that the configuration was not
	// taken.
	Error result = ERR_UNAVAILABLE;
	ZN_OVERRIDABLE_CALL(object_configuration_add, &result, p_object, p_config);
	return result;
}

Error MultiplayerAPIExtension::object_configuration_remove(Object *p_object, Variant p_config) {
	// Reports ERR_UNAVAILABLE without an override, matching object_configuration_add.
	Error result = ERR_UNAVAILABLE;
	ZN_OVERRIDABLE_CALL(object_configuration_remove, &result, p_object, p_config);
	return result;
}
