// NativeMenu: the interface to menus that belong to the operating system (global menu-bar and
// system menus, native popup menus). The class itself is the complete implementation for platforms
// without native menus: it warns and answers neutrally; a platform layer derives and overrides.
// The last instance constructed is the current one.
#pragma once

#include "core/input/input_enums.h"
#include "core/math/vector2.h"
#include "core/math/vector2i.h"
#include "core/object/object.h"
#include "core/templates/rid.h"
#include "core/variant/callable.h"
#include "scene/resources/texture.h"
#include "servers/rendering/rendering_server_api_macros.h"

class NativeMenu : public Object {
	ZCLASS(NativeMenu, Object);

	static NativeMenu *singleton;

protected:
	static void _bind_methods();

public:
	enum Feature : int32_t {
		FEATURE_GLOBAL_MENU = 0,
		FEATURE_POPUP_MENU = 1,
		FEATURE_OPEN_CLOSE_CALLBACK = 2,
		FEATURE_HOVER_CALLBACK = 3,
		FEATURE_KEY_CALLBACK = 4,
	};

	enum SystemMenus : int32_t {
		INVALID_MENU_ID = 0,
		MAIN_MENU_ID = 1,
		APPLICATION_MENU_ID = 2,
		WINDOW_MENU_ID = 3,
		HELP_MENU_ID = 4,
		DOCK_MENU_ID = 5,
	};

	// The current instance, or null.
	static NativeMenu *get_singleton() { return singleton; }

#define ZN_NM_OP(m_kind, m_result, m_name, m_constness, m_params, m_neutral) \
	virtual m_result m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness);
#include "servers/display/native_menu_operations.inc"

	NativeMenu();
	~NativeMenu() override;
};
