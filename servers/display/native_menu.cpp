// NativeMenu: the base versions of the operations (a warning and a neutral answer, or a silent
// one), the system-menu names, the submenu search shared by every implementation, and the
// registration of the script API.
#include "servers/display/native_menu.h"

#include "core/object/class_db.h"
#include "core/variant/constant_enum_name.h"

// Null until the first instance is constructed and again after one is destroyed, so code that goes
// through get_singleton has to test the result.
NativeMenu *NativeMenu::singleton = nullptr;

// A later instance replaces an earlier one without any check. The base constructor runs before
// that of a derived class, so the pointer is already published while the derived part is still
// unbuilt, and a virtual call made then ends in the base version.
NativeMenu::NativeMenu() {
	singleton = this;
}

// A derived destructor runs before this one, so its body can still reach an instance through
// get_singleton. From here on the answer is null until another NativeMenu is constructed.
NativeMenu::~NativeMenu() {
	singleton = nullptr;
}

// The warning and the return are separate statements, so this fits only as a whole function body,
// not behind an unbraced if. An empty m_neutral leaves a plain return, the form a void operation
// needs.
#define ZN_NM_BODY_WARN(m_neutral)                                 \
	WARN_MSG("Global menus are not supported on this platform."); \
	return m_neutral;
#define ZN_NM_BODY_QUIET(m_neutral) return m_neutral;
// m_params arrives in its own parentheses so that the commas between parameters do not split it
// into several macro arguments; ZN_RS_UNPACK takes the parentheses off again.
#define ZN_NM_DEFINE_WARN(m_result, m_name, m_constness, m_params, m_neutral) \
	m_result NativeMenu::m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) { ZN_NM_BODY_WARN(m_neutral) }
#define ZN_NM_DEFINE_QUIET(m_result, m_name, m_constness, m_params, m_neutral) \
	m_result NativeMenu::m_name(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) { ZN_NM_BODY_QUIET(m_neutral) }
// Expands to nothing: an operation of this kind is declared in the class like the others but needs
// a handwritten body. get_system_menu_name and find_item_index_with_submenu below have to be of
// this kind, since a generated body would define them twice. A row marked so without a body
// anywhere fails at link time.
#define ZN_NM_DEFINE_OWN(m_result, m_name, m_constness, m_params, m_neutral)
// The kind is pasted onto the macro name, so each row of the list picks its own form of body, and
// a kind other than WARN, QUIET or OWN does not compile. The header includes the same list with a
// ZN_NM_OP that declares, which keeps declarations and definitions in step. The helper macros are
// expanded during the include, so they may be undefined only after it.
#define ZN_NM_OP(m_kind, m_result, m_name, m_constness, m_params, m_neutral) \
	ZN_NM_DEFINE_##m_kind(m_result, m_name, m_constness, m_params, m_neutral)
#include "servers/display/native_menu_operations.inc"
#undef ZN_NM_DEFINE_WARN
#undef ZN_NM_DEFINE_QUIET
#undef ZN_NM_DEFINE_OWN
#undef ZN_NM_BODY_WARN
#undef ZN_NM_BODY_QUIET

// The name comes from the identifier alone, without asking whether the platform has that menu. A
// value added to SystemMenus needs a case here, or it is reported as invalid.
String NativeMenu::get_system_menu_name(SystemMenus p_menu_id) const {
	switch (p_menu_id) {
		case MAIN_MENU_ID:
			return "Main menu";
		case APPLICATION_MENU_ID:
			return "Application menu";
		case WINDOW_MENU_ID:
			return "Window menu";
		case HELP_MENU_ID:
			return "Help menu";
		case DOCK_MENU_ID:
			return "Dock menu";
		// Takes INVALID_MENU_ID as well as numbers outside the enumeration: both 0 and 9 give
		// "Invalid".
		default:
			return "Invalid";
	}
}

// Built on the other operations, so it serves every implementation that supplies them.
int NativeMenu::find_item_index_with_submenu(const RID &p_menu, const RID &p_submenu) const {
	// Both handles must be known to has_menu before any item is read. A handle it rejects gives -1
	// and is never compared with the items' submenus.
	if (!has_menu(p_menu) || !has_menu(p_submenu)) {
		return -1;
	}
	const int count = get_item_count(p_menu);
	for (int i = 0; i < count; i++) {
		// The lowest index wins when several items share a submenu: with submenus A, B, B a search
		// for B returns 1. An empty menu skips the loop and ends at -1.
		if (get_item_submenu(p_menu, i) == p_submenu) {
			return i;
		}
	}
	return -1;
}

// The registered pointers name virtual methods, so a script call reaches the override of the
// actual instance and a platform class need not register these methods again.
void NativeMenu::_bind_methods() {
	const Callable no_callable;
	const Variant no_tag;
	// Callback, key callback, tag, accelerator 0 and insertion index -1 (appending).
#define ZN_NM_ITEM_DEFAULTS no_callable, no_callable, no_tag, int64_t(0), int64_t(-1)
	ClassDB::bind_method("has_feature", &NativeMenu::has_feature);
	ClassDB::bind_method("has_system_menu", &NativeMenu::has_system_menu);
	ClassDB::bind_method("get_system_menu", &NativeMenu::get_system_menu);
	ClassDB::bind_method("get_system_menu_name", &NativeMenu::get_system_menu_name);
	ClassDB::bind_method("get_system_menu_text", &NativeMenu::get_system_menu_text);
	ClassDB::bind_method("set_system_menu_text", &NativeMenu::set_system_menu_text);
	ClassDB::bind_method("create_menu", &NativeMenu::create_menu);
	ClassDB::bind_method("has_menu", &NativeMenu::has_menu);
	ClassDB::bind_method("free_menu", &NativeMenu::free_menu);
	ClassDB::bind_method("get_size", &NativeMenu::get_size);
	ClassDB::bind_method("popup", &NativeMenu::popup);
	ClassDB::bind_method("set_interface_direction", &NativeMenu::set_interface_direction);
	ClassDB::bind_method("set_popup_open_callback", &NativeMenu::set_popup_open_callback);
	ClassDB::bind_method("get_popup_open_callback", &NativeMenu::get_popup_open_callback);
	ClassDB::bind_method("set_popup_close_callback", &NativeMenu::set_popup_close_callback);
	ClassDB::bind_method("get_popup_close_callback", &NativeMenu::get_popup_close_callback);
	ClassDB::bind_method("set_minimum_width", &NativeMenu::set_minimum_width);
	ClassDB::bind_method("get_minimum_width", &NativeMenu::get_minimum_width);
	ClassDB::bind_method("is_opened", &NativeMenu::is_opened);
	// Only the tag and the insertion index can be left out here; a submenu item has no callback or
	// accelerator defaults.
	ClassDB::bind_method("add_submenu_item", &NativeMenu::add_submenu_item, no_tag, int64_t(-1));
	// The same five defaults serve the seven item-adding methods that follow, matched to their
	// last parameters in order. These methods must therefore keep an identical parameter tail;
	// changing it in one of them means giving that one its own defaults.
	ClassDB::bind_method("add_item", &NativeMenu::add_item, ZN_NM_ITEM_DEFAULTS);
	ClassDB::bind_method("add_check_item", &NativeMenu::add_check_item, ZN_NM_ITEM_DEFAULTS);
	ClassDB::bind_method("add_icon_item", &NativeMenu::add_icon_item, ZN_NM_ITEM_DEFAULTS);
	ClassDB::bind_method("add_icon_check_item", &NativeMenu::add_icon_check_item, ZN_NM_ITEM_DEFAULTS);
	ClassDB::bind_method("add_radio_check_item", &NativeMenu::add_radio_check_item, ZN_NM_ITEM_DEFAULTS);
	ClassDB::bind_method("add_icon_radio_check_item", &NativeMenu::add_icon_radio_check_item, ZN_NM_ITEM_DEFAULTS);
	ClassDB::bind_method("add_multistate_item", &NativeMenu::add_multistate_item, ZN_NM_ITEM_DEFAULTS);
	ClassDB::bind_method("add_separator", &NativeMenu::add_separator, int64_t(-1));
#undef ZN_NM_ITEM_DEFAULTS
	ClassDB::bind_method("find_item_index_with_text", &NativeMenu::find_item_index_with_text);
	ClassDB::bind_method("find_item_index_with_tag", &NativeMenu::find_item_index_with_tag);
	ClassDB::bind_method("find_item_index_with_submenu", &NativeMenu::find_item_index_with_submenu);
	ClassDB::bind_method("is_item_checked", &NativeMenu::is_item_checked);
	ClassDB::bind_method("is_item_checkable", &NativeMenu::is_item_checkable);
	ClassDB::bind_method("is_item_radio_checkable", &NativeMenu::is_item_radio_checkable);
	ClassDB::bind_method("get_item_callback", &NativeMenu::get_item_callback);
	ClassDB::bind_method("get_item_key_callback", &NativeMenu::get_item_key_callback);
	ClassDB::bind_method("get_item_tag", &NativeMenu::get_item_tag);
	ClassDB::bind_method("get_item_text", &NativeMenu::get_item_text);
	ClassDB::bind_method("get_item_submenu", &NativeMenu::get_item_submenu);
	ClassDB::bind_method("get_item_accelerator", &NativeMenu::get_item_accelerator);
	ClassDB::bind_method("is_item_disabled", &NativeMenu::is_item_disabled);
	ClassDB::bind_method("is_item_hidden", &NativeMenu::is_item_hidden);
	ClassDB::bind_method("get_item_tooltip", &NativeMenu::get_item_tooltip);
	ClassDB::bind_method("get_item_state", &NativeMenu::get_item_state);
	ClassDB::bind_method("get_item_max_states", &NativeMenu::get_item_max_states);
	ClassDB::bind_method("get_item_icon", &NativeMenu::get_item_icon);
	ClassDB::bind_method("get_item_indentation_level", &NativeMenu::get_item_indentation_level);
	ClassDB::bind_method("set_item_checked", &NativeMenu::set_item_checked);
	ClassDB::bind_method("set_item_checkable", &NativeMenu::set_item_checkable);
	ClassDB::bind_method("set_item_radio_checkable", &NativeMenu::set_item_radio_checkable);
	ClassDB::bind_method("set_item_callback", &NativeMenu::set_item_callback);
	// Hover callbacks have a setter but no getter in this list, unlike the item callback and the
	// key callback, so a script cannot read them back through this class.
	ClassDB::bind_method("set_item_hover_callbacks", &NativeMenu::set_item_hover_callbacks);
	ClassDB::bind_method("set_item_key_callback", &NativeMenu::set_item_key_callback);
	ClassDB::bind_method("set_item_tag", &NativeMenu::set_item_tag);
	ClassDB::bind_method("set_item_text", &NativeMenu::set_item_text);
	ClassDB::bind_method("set_item_submenu", &NativeMenu::set_item_submenu);
	ClassDB::bind_method("set_item_accelerator", &NativeMenu::set_item_accelerator);
	ClassDB::bind_method("set_item_disabled", &NativeMenu::set_item_disabled);
	ClassDB::bind_method("set_item_hidden", &NativeMenu::set_item_hidden);
	ClassDB::bind_method("set_item_tooltip", &NativeMenu::set_item_tooltip);
	ClassDB::bind_method("set_item_state", &NativeMenu::set_item_state);
	ClassDB::bind_method("set_item_max_states", &NativeMenu::set_item_max_states);
	ClassDB::bind_method("set_item_icon", &NativeMenu::set_item_icon);
	ClassDB::bind_method("set_item_indentation_level", &NativeMenu::set_item_indentation_level);
	ClassDB::bind_method("set_item_index", &NativeMenu::set_item_index);
	ClassDB::bind_method("get_item_count", &NativeMenu::get_item_count);
	ClassDB::bind_method("is_system_menu", &NativeMenu::is_system_menu);
	ClassDB::bind_method("remove_item", &NativeMenu::remove_item);
	ClassDB::bind_method("clear", &NativeMenu::clear);

	// Constants are filed under the class and the enumeration's name, the latter derived from the
	// C++ type so that it follows a rename. A new enumerator stays unknown to scripts until it
	// gets a line here.
	const StringName cls = get_class_static();
	const StringName feature = constant_enum_name<Feature>(0);
	ClassDB::bind_integer_constant(cls, feature, "FEATURE_GLOBAL_MENU", FEATURE_GLOBAL_MENU);
	ClassDB::bind_integer_constant(cls, feature, "FEATURE_POPUP_MENU", FEATURE_POPUP_MENU);
	ClassDB::bind_integer_constant(cls, feature, "FEATURE_OPEN_CLOSE_CALLBACK", FEATURE_OPEN_CLOSE_CALLBACK);
	ClassDB::bind_integer_constant(cls, feature, "FEATURE_HOVER_CALLBACK", FEATURE_HOVER_CALLBACK);
	ClassDB::bind_integer_constant(cls, feature, "FEATURE_KEY_CALLBACK", FEATURE_KEY_CALLBACK);
	// INVALID_MENU_ID is registered with the real menus, which lets scripts compare against it by
	// name.
	const StringName menus = constant_enum_name<SystemMenus>(0);
	ClassDB::bind_integer_constant(cls, menus, "INVALID_MENU_ID", INVALID_MENU_ID);
	ClassDB::bind_integer_constant(cls, menus, "MAIN_MENU_ID", MAIN_MENU_ID);
	ClassDB::bind_integer_constant(cls, menus, "APPLICATION_MENU_ID", APPLICATION_MENU_ID);
	ClassDB::bind_integer_constant(cls, menus, "WINDOW_MENU_ID", WINDOW_MENU_ID);
	ClassDB::bind_integer_constant(cls, menus, "HELP_MENU_ID", HELP_MENU_ID);
	ClassDB::bind_integer_constant(cls, menus, "DOCK_MENU_ID", DOCK_MENU_ID);
}
