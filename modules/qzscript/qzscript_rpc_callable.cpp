// The callable value of a remote-callable script method.
#include "modules/qzscript/qzscript_rpc_callable.h"

#include "core/errors/error_macros.h"
#include "core/object/object.h"
#include "core/object/script_language.h"
#include "core/templates/hashfuncs.h"
#include "scene/main/node.h"

// Binds an object to a method name, for a local call or a remote one. Hash, equality and order
// rest on the object id and the method, so two callables made separately for the same pair are
// interchangeable as keys. Using the callable looks the id up in ObjectDB first, and a freed
// object is answered with an error or a placeholder text.
QZScriptRPCCallable::QZScriptRPCCallable(Object *p_object, const StringName &p_method) {
	CHECK_NULL(p_object);
	object = p_object;
	object_id = p_object->get_instance_id();
	method = p_method;
	// The method's hash mixed with both halves of the object id, low half first, without the final mix.
	const uint64_t id = uint64_t(object_id);
	h = hash_murmur3_one_32(uint32_t(id >> 32), hash_murmur3_one_32(uint32_t(id & 0xFFFFFFFF), method.hash()));
	// For an object that is no Node this stays null and an error is printed: call still works,
	// while rpc answers ERR_UNCONFIGURED.
	node = Object::down_cast<Node>(p_object);
	CHECK_NULL_MSG(node, "RPC can only be defined on class that extends Node.");
}

// The static casts need both arguments to be of this class.
bool QZScriptRPCCallable::compare_equal(const CallableCustom *p_a, const CallableCustom *p_b) {
	const QZScriptRPCCallable *a = static_cast<const QZScriptRPCCallable *>(p_a);
	const QZScriptRPCCallable *b = static_cast<const QZScriptRPCCallable *>(p_b);
	return a->object_id == b->object_id && a->method == b->method;
}

// The hash decides first because it is cheap; id and method text settle collisions. Two callables
// are thus unordered exactly when compare_equal holds. The order is not alphabetical.
bool QZScriptRPCCallable::compare_less(const CallableCustom *p_a, const CallableCustom *p_b) {
	const QZScriptRPCCallable *a = static_cast<const QZScriptRPCCallable *>(p_a);
	const QZScriptRPCCallable *b = static_cast<const QZScriptRPCCallable *>(p_b);
	if (a->h != b->h) {
		return a->h < b->h;
	}
	if (a->object_id != b->object_id) {
		return uint64_t(a->object_id) < uint64_t(b->object_id);
	}
	return String(a->method) < String(b->method);
}

// Gives "Node(Player)::fire (rpc)" for a script with the global name Player,
// "Node(player.qz)::fire (rpc)" for an unnamed script file, and "Node::fire (rpc)" otherwise.
String QZScriptRPCCallable::get_text() const {
	Object *live = ObjectDB::get_instance(object_id);
	if (!live) {
		return "<freed>::" + String(method) + " (rpc)";
	}
	String text = live->get_type_name();
	const Ref<Script> script = live->get_script();
	if (script.is_valid()) {
		if (!String(script->get_global_name()).is_empty()) {
			text += "(" + String(script->get_global_name()) + ")";
		} else if (script->get_path().is_resource_file()) {
			text += "(" + script->get_path().get_file() + ")";
		}
	}
	return text + "::" + String(method) + " (rpc)";
}

void QZScriptRPCCallable::call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const {
	Object *live = ObjectDB::get_instance(object_id);
	if (!live) {
		r_call_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
		return;
	}
	r_return_value = live->callp(method, p_arguments, p_argcount, r_call_error);
}

Error QZScriptRPCCallable::rpc(int p_peer_id, const Variant **p_arguments, int p_argcount, Callable::CallError &r_call_error) const {
	// The stored node pointer is tested for null but not followed; the live object comes from the
	// id.
	Node *live = node ? Object::down_cast<Node>(ObjectDB::get_instance(object_id)) : nullptr;
	if (!live) {
		r_call_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
		return ERR_UNCONFIGURED;
	}
	// rpcp is given no error record, so success is set here. OK means that the call was handed to
	// the node.
	r_call_error.error = Callable::CallError::CALL_OK;
	live->rpcp(p_peer_id, method, p_arguments, p_argcount);
	return OK;
}

// A freed object gives 0 as well, so r_is_valid must be read to tell it from a method without
// arguments.
int QZScriptRPCCallable::get_argument_count(bool &r_is_valid) const {
	Object *live = ObjectDB::get_instance(object_id);
	if (!live) {
		r_is_valid = false;
		return 0;
	}
	return live->get_method_argument_count(method, &r_is_valid);
}
