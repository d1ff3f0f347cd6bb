// AccessibilityServer: the interface through which the engine exposes its user interface to
// assistive technologies (a tree of elements per window, described during update passes), the
// registry of implementations from which start-up creates one (the "dummy" record stays last),
// and AccessibilityServerDummy, which answers neutrally when accessibility is off.
#pragma once

#include "core/math/color.h"
#include "core/math/math_defs.h"
#include "core/math/rect2.h"
#include "core/math/transform_2d.h"
#include "core/object/object.h"
#include "core/templates/rid.h"
#include "core/variant/callable.h"
#include "servers/display/accessibility_server_enums.h"
#include "servers/rendering/rendering_server_api_macros.h"

class AccessibilityServer : public Object {
	ZCLASS(AccessibilityServer, Object);

public:
#define ZN_AS_MEMBER_ENUM(m_name) using m_name = AccessibilityServerEnums::m_name;
	ZN_ACCESSIBILITY_ENUMERATIONS(ZN_AS_MEMBER_ENUM)
#undef ZN_AS_MEMBER_ENUM

	typedef AccessibilityServer *(*CreateFunction)(Error &r_error);
	static constexpr int MAX_SERVERS = 64;

private:
	struct AccessibilityServerCreateRecord {
		const char *name;
		CreateFunction create_function;
	};

	static AccessibilityServer *singleton;
	static AccessibilityServerCreateRecord server_create_functions[MAX_SERVERS];
	static int server_create_count;

protected:
	static void _bind_methods();

public:
	static AccessibilityServer *get_singleton() { return singleton; }

	// ---- Registry.
	static void register_create_function(const char *p_name, CreateFunction p_function);
	static int get_create_function_count();
	static const char *get_create_function_name(int p_index);
	static AccessibilityServer *create(int p_index, Error &r_error);

	// ---- The operations, in declaration order. Only is_supported has a body here.
#define ZN_AS_PURE_YES = 0
#define ZN_AS_PURE_NO = 0
#define ZN_AS_PURE_BASE
#define ZN_AS_OP(m_forward, m_result, m_name, m_constness, m_params, m_neutral) \
	virtual m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) ZN_AS_PURE_##m_forward;
#include "servers/display/accessibility_operations.inc"
#undef ZN_AS_PURE_YES
#undef ZN_AS_PURE_NO
#undef ZN_AS_PURE_BASE

	AccessibilityServer();
	~AccessibilityServer() override;
};

// Every operation a no-op with a neutral answer: what start-up creates when accessibility is off.
class AccessibilityServerDummy : public AccessibilityServer {
	ZCLASS(AccessibilityServerDummy, AccessibilityServer);

public:
	static AccessibilityServer *create_func(Error &r_error);

#define ZN_AS_OP(m_forward, m_result, m_name, m_constness, m_params, m_neutral) \
	m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) override { return m_neutral; }
#include "servers/display/accessibility_operations.inc"
};
