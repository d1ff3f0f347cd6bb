// Test helper: a 3D physics server that notes every call it receives (operation, arguments as
// far as they are plain values, calling thread, order) and answers with neutral values, except
// body states, which it keeps so that a later read sees an earlier write.
#pragma once

#include "core/os/mutex.h"
#include "core/os/thread.h"
#include "core/templates/hash_map.h"
#include "servers/physics_3d/physics_server_3d_dummy.h"

#include <string>
#include <type_traits>
#include <vector>

// Turns the shared list of 3D server operations into overrides that each note the call and then
// ask a template, chosen by the operation's member pointer, for the result. The general template
// returns a neutral value; the specialisations for body_set_state and body_get_state write and
// read a map inside the server. One mutex guards the call list and that map, so calls may come
// from several threads. Reading the notes through the take functions also empties the list.
struct RecordedPhysicsCall3D {
	std::string name;
	std::vector<Variant> arguments;
	Thread::ID thread = Thread::UNASSIGNED_ID;
};

// A plain argument as a Variant; pointers and out-parameters as nil.
template <typename T>
Variant recorded_physics_argument_3d(const T &p_value) {
	using D = std::remove_cvref_t<T>;
	// Pointers are sorted out before the constructibility test, which an Object pointer would
	// pass, so no record refers to an object that may be gone when it is read.
	if constexpr (std::is_pointer_v<D>) {
		return Variant();
	} else if constexpr (std::is_enum_v<D>) {
		return int64_t(p_value);
	} else if constexpr (std::is_same_v<D, PhysicsServer3D::MotionParameters>) {
		return p_value.motion;
	} else if constexpr (std::is_constructible_v<Variant, const D &>) {
		return Variant(p_value);
	} else {
		return Variant();
	}
}

class RecordingPhysicsServer3D;

// The answer of operation M: neutral unless specialised below.
template <auto M>
struct RecordingPhysicsAnswer3D {
	template <typename R, typename... A>
	static R answer(const RecordingPhysicsServer3D *, const A &...) { return physics_neutral_result<R>(); }
};
// Declared ahead of the class so that its overrides select them; the bodies follow the class
// because they use its members.
template <>
struct RecordingPhysicsAnswer3D<&PhysicsServer3D::body_set_state> {
	template <typename R>
	static R answer(const RecordingPhysicsServer3D *p_server, RID p_body, PhysicsServer3D::BodyState p_state, const Variant &p_value);
};
template <>
struct RecordingPhysicsAnswer3D<&PhysicsServer3D::body_get_state> {
	template <typename R>
	static R answer(const RecordingPhysicsServer3D *p_server, RID p_body, PhysicsServer3D::BodyState p_state);
};

class RecordingPhysicsServer3D : public PhysicsServer3D {
	mutable BinaryMutex mutex;
	mutable std::vector<RecordedPhysicsCall3D> calls;
	// The key is body id * 8 + state, so states 0 to 7 of one body stay apart from the next
	// body's: id 101 with state 1 gives 809, id 102 starts at 816.
	mutable HashMap<uint64_t, Variant> body_states;

	template <typename... A>
	void _record(const char *p_name, const A &...p_args) const {
		MutexLock lock(mutex);
		calls.push_back({ p_name, { recorded_physics_argument_3d(p_args)... }, Thread::get_caller_id() });
	}

	template <auto M>
	friend struct RecordingPhysicsAnswer3D;

public:
// _record gives the mutex back before the answer is fetched, since the body state answers lock it
// again and one thread cannot lock a BinaryMutex twice.
#define ZN_PS3D_RECORD(m_result, m_name, m_constness, m_params)                                        \
	m_result m_name(ZN_RS_NAMED_PARAMS m_params) ZN_RS_QUALIFIER(m_constness) override { \
		_record(#m_name ZN_RS_TRAILING_PARAM_NAMES m_params);                              \
		return RecordingPhysicsAnswer3D<&PhysicsServer3D::m_name>::template answer<m_result>(this ZN_RS_TRAILING_PARAM_NAMES m_params); \
	}
#define ZN_PS3D_METHOD(m_route, m_result, m_name, m_constness, m_params, ...) ZN_PS3D_RECORD(m_result, m_name, m_constness, m_params)
#define ZN_PS3D_OPERATION(m_route, m_result, m_name, m_constness, m_params) ZN_PS3D_RECORD(m_result, m_name, m_constness, m_params)
#include "servers/physics_3d/physics_server_3d_api.inc"
#undef ZN_PS3D_RECORD

	std::vector<RecordedPhysicsCall3D> take_calls() {
		MutexLock lock(mutex);
		std::vector<RecordedPhysicsCall3D> taken;
		taken.swap(calls);
		return taken;
	}
	std::vector<std::string> take_call_names() {
		std::vector<std::string> names;
		for (const RecordedPhysicsCall3D &call : take_calls()) {
			names.push_back(call.name);
		}
		return names;
	}
};

template <typename R>
R RecordingPhysicsAnswer3D<&PhysicsServer3D::body_set_state>::answer(const RecordingPhysicsServer3D *p_server, RID p_body, PhysicsServer3D::BodyState p_state, const Variant &p_value) {
	MutexLock lock(p_server->mutex);
	p_server->body_states[p_body.get_id() * 8 + uint64_t(p_state)] = p_value;
}

template <typename R>
R RecordingPhysicsAnswer3D<&PhysicsServer3D::body_get_state>::answer(const RecordingPhysicsServer3D *p_server, RID p_body, PhysicsServer3D::BodyState p_state) {
	MutexLock lock(p_server->mutex);
	const Variant *value = p_server->body_states.getptr(p_body.get_id() * 8 + uint64_t(p_state));
	// The value is copied while the lock is held, as another thread's write could move the map's
	// storage; a state not yet written gives nil.
	return value ? *value : Variant();
}
