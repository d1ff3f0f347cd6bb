// Node's multiplayer side: the peer with authority over the node, the node's remote-call
// configuration, and remote calls handed to the multiplayer API responsible for its branch.

#include "core/os/thread.h"
#include "core/variant/dictionary.h"
#include "scene/main/multiplayer_api.h"
#include "scene/main/node.h"
#include "scene/main/node_internal.h"
#include "scene/main/scene_tree.h"

// The API is chosen by the node's path, so different branches may use different ones. Outside a
// tree the result is an empty reference, which callers have to check.
Ref<MultiplayerAPI> Node::get_multiplayer() const {
	if (!data.tree) {
		return Ref<MultiplayerAPI>();
	}
	return data.tree->get_multiplayer(get_path());
}

void Node::set_multiplayer_authority(int p_peer_id, bool p_recursive) {
	// Without p_recursive the children keep the authority they had.
	data.multiplayer_authority = p_peer_id;
	if (!p_recursive) {
		return;
	}
	for (KeyValue<StringName, Node *> &E : data.children) {
		E.value->set_multiplayer_authority(p_peer_id, true);
	}
}

bool Node::is_multiplayer_authority() const {
	CHECK_FAIL_V(!is_inside_tree(), false);
	Ref<MultiplayerAPI> api = get_multiplayer();
	// Without an API there is no peer id to compare, so the answer is false.
	return api.is_valid() && api->get_unique_id() == data.multiplayer_authority;
}

void Node::rpc_config(const StringName &p_method, const Variant &p_config) {
	if (data.rpc_config.get_type() != Variant::DICTIONARY) {
		data.rpc_config = Dictionary();
	}
	// Dictionary copies share their contents, so edits to this local reach data.rpc_config without
	// being assigned back.
	Dictionary config = data.rpc_config;
	// Nil removes the method's entry; any other value must be a dictionary and replaces the entry
	// as a whole.
	if (p_config.get_type() == Variant::NIL) {
		config.erase(p_method);
		return;
	}
	CHECK_FAIL(p_config.get_type() != Variant::DICTIONARY);
	config[p_method] = p_config;
}

Variant Node::get_node_rpc_config() const {
	// A deep copy, so callers cannot alter the stored configuration through the result.
	return data.rpc_config.duplicate(true);
}

Error Node::rpcp(int p_peer_id, const StringName &p_method, const Variant **p_arg, int p_argcount) {
	CHECK_FAIL_V(!is_inside_tree(), ERR_UNCONFIGURED);
	Ref<MultiplayerAPI> api = get_multiplayer();
	if (api.is_null()) {
		return ERR_UNCONFIGURED;
	}
	return api->rpcp(this, p_peer_id, p_method, p_arg, p_argcount);
}

static bool node_is_string(const Variant &p_value) {
	return p_value.get_type() == Variant::STRING || p_value.get_type() == Variant::STRING_NAME;
}

// The first argument names the method and the rest are passed on. Calling with ("hit", 5) gives a
// count of 2, so rpcp receives one argument, starting at p_args + 1.
Error Node::_rpc_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	if (p_argcount < 1) {
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = 1;
		return ERR_INVALID_PARAMETER;
	}
	if (!node_is_string(*p_args[0])) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = 0;
		r_error.expected = Variant::STRING_NAME;
		return ERR_INVALID_PARAMETER;
	}
	// Says only that the arguments were well formed; whether the remote call went out is told by
	// the returned Error.
	r_error.error = Callable::CallError::CALL_OK;
	return rpcp(0, *p_args[0], p_args + 1, p_argcount - 1);
}

// Like _rpc_bind, but with the peer id in front: (3, "hit", 5) calls "hit" on peer 3 with the
// single argument 5.
Error Node::_rpc_id_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error) {
	if (p_argcount < 2) {
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = 2;
		return ERR_INVALID_PARAMETER;
	}
	// Checked strictly, so a float is refused, not rounded to some peer id.
	if (p_args[0]->get_type() != Variant::INT) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = 0;
		r_error.expected = Variant::INT;
		return ERR_INVALID_PARAMETER;
	}
	if (!node_is_string(*p_args[1])) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = 1;
		r_error.expected = Variant::STRING_NAME;
		return ERR_INVALID_PARAMETER;
	}
	r_error.error = Callable::CallError::CALL_OK;
	return rpcp(int(*p_args[0]), *p_args[1], p_args + 2, p_argcount - 2);
}
