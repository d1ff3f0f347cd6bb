// Helpers shared by the sources of Node and SceneTree only: interned names made once per call
// site, the report for a missing required object argument, and the test of whether a script or
// an extension implements one of a node's overridable virtuals.
#pragma once

#include "core/errors/error_macros.h"
#include "core/object/object.h"
#include "core/object/overridable_slot.h"
#include "core/object/script_language.h"
#include "core/string/string_name.h"

// An interned name built on first use and kept for the process.
#define SCENE_NAME(m_text) ([]() -> const StringName & { static const StringName interned(m_text, true); return interned; }())

// Reports a null required object argument under its "rp_" name and returns.
#define NODE_CHECK_REQUIRED(m_param, m_name)                                                                         \
	if (ZN_ERR_UNLIKELY(!(m_param))) {                                                                          \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_" m_name "\" is null.");     \
		return;                                                                                                 \
	} else                                                                                                      \
		((void)0)
#define NODE_CHECK_REQUIRED_V(m_param, m_name, m_retval)                                                             \
	if (ZN_ERR_UNLIKELY(!(m_param))) {                                                                          \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_" m_name "\" is null.");     \
		return m_retval;                                                                                        \
	} else                                                                                                      \
		((void)0)

// Whether the object's script has the virtual, or its extension class implements it (looked up
// once and remembered in the slot, found or not).
inline bool node_overridden(const Object *p_object, OverridableVirtual &p_virtual, const OverridableSlot &p_slot) {
	ScriptInstance *instance = p_object->get_script_instance();
	if (instance && instance->has_method(p_virtual.get_name())) {
		return true;
	}
	if (!p_object->_get_extension()) {
		return false;
	}
	void *implementation = p_slot.load();
	if (implementation == nullptr) {
		const MethodInfo signature = p_virtual.signature();
		p_object->_get_extension_virtual(signature.get_compatibility_hash(), implementation, p_virtual.get_name(), false);
		p_slot.store(implementation);
	}
	return implementation != OverridableSlot::none();
}
