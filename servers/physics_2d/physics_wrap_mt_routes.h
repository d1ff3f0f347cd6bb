// The bodies of the threaded wrappers' operations, one per route of the operation lists (see
// physics_server_2d_api.inc). Expanded inside a wrapper class's member definitions, where
// `wrapped_server` is the engine and `pump` the PhysicsServerPump; m_class is the interface
// class whose member the queued command calls, so that the engine's own override runs.
// ZN_PHYSICS_MAIN_RETURN_<name> gives a main-thread-only operation's refusal value.
#pragma once

#include "servers/physics_2d/physics_neutral_result.h"
#include "servers/rendering/rendering_server_api_macros.h"

// The main-thread check with the refusal value written out in the report, which names the
// wrapper's source (ZN_PHYSICS_WRAP_SOURCE) rather than the operation list it is expanded from.
#define ZN_PHYSICS_CHECK_MAIN_V(m_retval) ZN_PHYSICS_CHECK_MAIN_V_I(m_retval)
#define ZN_PHYSICS_CHECK_MAIN_V_I(m_retval)                                                                                   \
	if (ZN_ERR_UNLIKELY(!Thread::is_main_thread())) {                                                                         \
		err_print_error(ZN_ERR_FUNCTION, ZN_PHYSICS_WRAP_SOURCE, __LINE__, "Condition \"!Thread::is_main_thread()\" is true. Returning: " #m_retval); \
		return m_retval;                                                                                                      \
	} else                                                                                                                    \
		((void)0)

// At once, on the calling thread.
#define ZN_PHYSICS_WRAP_FORWARD(m_class, m_result, m_name, m_params) \
	return wrapped_server->m_name(ZN_RS_PARAM_NAMES m_params);

// Direct, or queued and the caller goes on.
#define ZN_PHYSICS_WRAP_QUEUE(m_class, m_result, m_name, m_params)                                 \
	if (pump.route_direct()) {                                                                     \
		wrapped_server->m_name(ZN_RS_PARAM_NAMES m_params);                                        \
	} else {                                                                                       \
		pump.queue().enqueue_command(wrapped_server, &m_class::m_name ZN_RS_TRAILING_PARAM_NAMES m_params); \
	}

// Direct, or queued and awaited (the call fills the caller's storage).
#define ZN_PHYSICS_WRAP_WAIT(m_class, m_result, m_name, m_params)                                  \
	if (pump.route_direct()) {                                                                     \
		wrapped_server->m_name(ZN_RS_PARAM_NAMES m_params);                                        \
	} else if (pump.can_wait()) {                                                                  \
		pump.queue().enqueue_command_and_wait(wrapped_server, &m_class::m_name ZN_RS_TRAILING_PARAM_NAMES m_params); \
	}

// Direct, or queued with its result awaited.
#define ZN_PHYSICS_WRAP_RESULT(m_class, m_result, m_name, m_params)                                \
	if (pump.route_direct()) {                                                                     \
		return wrapped_server->m_name(ZN_RS_PARAM_NAMES m_params);                                 \
	}                                                                                              \
	m_result result = physics_neutral_result<m_result>();                                          \
	if (pump.can_wait()) {                                                                         \
		pump.queue().enqueue_command_with_result(wrapped_server, &m_class::m_name, &result ZN_RS_TRAILING_PARAM_NAMES m_params); \
	}                                                                                              \
	return result;

// The main thread only; outside the sync window the pump task is parked meanwhile.
#define ZN_PHYSICS_WRAP_MAIN(m_class, m_result, m_name, m_params)        \
	ZN_PHYSICS_CHECK_MAIN_V(ZN_PHYSICS_MAIN_RETURN_##m_name);           \
	PhysicsServerPump::Hold hold(pump);                                  \
	return wrapped_server->m_name(ZN_RS_PARAM_NAMES m_params);

// Expands one operation of a list into its definition in wrapper class m_wrapper; INFO and LIFE
// operations are written by hand.
#define ZN_PHYSICS_WRAP_DEFINE_INFO(m_wrapper, m_class, m_result, m_name, m_constness, m_params)
#define ZN_PHYSICS_WRAP_DEFINE_LIFE(m_wrapper, m_class, m_result, m_name, m_constness, m_params)
#define ZN_PHYSICS_WRAP_DEFINE_ROUTED(m_route, m_wrapper, m_class, m_result, m_name, m_constness, m_params) \
	m_result m_wrapper::m_name(ZN_RS_NAMED_PARAMS m_params) ZN_RS_QUALIFIER(m_constness) {                  \
		ZN_PHYSICS_WRAP_##m_route(m_class, m_result, m_name, m_params)                                      \
	}
#define ZN_PHYSICS_WRAP_DEFINE_FORWARD(...) ZN_PHYSICS_WRAP_DEFINE_ROUTED(FORWARD, __VA_ARGS__)
#define ZN_PHYSICS_WRAP_DEFINE_QUEUE(...) ZN_PHYSICS_WRAP_DEFINE_ROUTED(QUEUE, __VA_ARGS__)
#define ZN_PHYSICS_WRAP_DEFINE_WAIT(...) ZN_PHYSICS_WRAP_DEFINE_ROUTED(WAIT, __VA_ARGS__)
#define ZN_PHYSICS_WRAP_DEFINE_RESULT(...) ZN_PHYSICS_WRAP_DEFINE_ROUTED(RESULT, __VA_ARGS__)
#define ZN_PHYSICS_WRAP_DEFINE_MAIN(...) ZN_PHYSICS_WRAP_DEFINE_ROUTED(MAIN, __VA_ARGS__)
#define ZN_PHYSICS_WRAP_DEFINE(m_route, m_wrapper, m_class, m_result, m_name, m_constness, m_params) \
	ZN_PHYSICS_WRAP_DEFINE_##m_route(m_wrapper, m_class, m_result, m_name, m_constness, m_params)
