// AccessibilityServer: the current-instance pointer, the registry of implementations with the
// dummy last, the dummy's create function and the registration of the script API.
#include "servers/display/accessibility_server.h"

#include "core/object/class_db.h"

// Keeps a table of accessibility implementations, creates one of them by index, and publishes the
// interface's operations and enumerations to scripts. A create call runs the chosen record's
// function; the object it builds stores itself in the shared singleton pointer through the base
// constructor, and destruction clears that pointer again. Registrations belong before an index is
// chosen, because each one shifts the last record up by one place. The script binding takes its
// constants from the same member lists that declare the C++ enumerations, so both carry equal
// names and numbers.
AccessibilityServer *AccessibilityServer::singleton = nullptr;

// Slots after the first start out zeroed, so only indices below server_create_count hold a
// function that may be called.
AccessibilityServer::AccessibilityServerCreateRecord AccessibilityServer::server_create_functions[AccessibilityServer::MAX_SERVERS] = {
	{ "dummy", &AccessibilityServerDummy::create_func },
};
// Starts at 1 because the initializer above already fills slot 0. Registration reads the slot at
// count - 1, so the count must not fall to 0.
int AccessibilityServer::server_create_count = 1;

// Describes an enumeration to scripts as an INT that carries an enumeration's class name. For
// AccessibilityRole the text handed to enum_script_name is
// "AccessibilityServer::AccessibilityRole". The GetTypeInfo specialisations call this, so method
// signatures and bound constants agree on the name.
PropertyInfo accessibility_server_enums_detail::enum_info(const char *p_name) {
	return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_NONE, String(),
			PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM, StringName(enum_script_name(String("AccessibilityServer::") + p_name)));
}

// Runs as the base part of any implementation, so the singleton is already set when the derived
// constructor's body starts.
AccessibilityServer::AccessibilityServer() {
	singleton = this;
}

AccessibilityServer::~AccessibilityServer() {
	singleton = nullptr;
}

bool AccessibilityServer::is_supported() const {
	return false;
}

// Inserts just before the last record, which keeps the dummy last and the others in registration
// order: {dummy} becomes {A, dummy}, then {A, B, dummy}. The name pointer is stored as it is, so
// the text must live as long as the table; a string literal does.
void AccessibilityServer::register_create_function(const char *p_name, CreateFunction p_function) {
	// The move below writes at index server_create_count, which lies past the array once 64
	// records are stored. A full table therefore drops the registration and stays unchanged.
	CHECK_FAIL(server_create_count == MAX_SERVERS);
	// The last record moves up one place; the new one takes its place.
	server_create_functions[server_create_count] = server_create_functions[server_create_count - 1];
	server_create_functions[server_create_count - 1] = { p_name, p_function };
	server_create_count++;
}

int AccessibilityServer::get_create_function_count() {
	return server_create_count;
}

const char *AccessibilityServer::get_create_function_name(int p_index) {
	CHECK_INDEX_V(p_index, server_create_count, nullptr);
	return server_create_functions[p_index].name;
}

AccessibilityServer *AccessibilityServer::create(int p_index, Error &r_error) {
	// A bad index returns null and leaves r_error as the caller set it, so the pointer has to be
	// checked as well.
	CHECK_INDEX_V(p_index, server_create_count, nullptr);
	return server_create_functions[p_index].create_function(r_error);
}

AccessibilityServer *AccessibilityServerDummy::create_func(Error &r_error) {
	r_error = OK;
	// Becomes the current instance as it is constructed.
	return memnew(AccessibilityServerDummy);
}

void AccessibilityServer::_bind_methods() {
	ClassDB::bind_method("is_supported", &AccessibilityServer::is_supported);
	ClassDB::bind_method("create_element", &AccessibilityServer::create_element);
	// Values after the method pointer are defaults for the last parameters, so scripts may leave
	// those arguments out.
	ClassDB::bind_method("create_sub_element", &AccessibilityServer::create_sub_element, int64_t(-1));
	ClassDB::bind_method("create_sub_text_edit_elements", &AccessibilityServer::create_sub_text_edit_elements, int64_t(-1), false);
	ClassDB::bind_method("has_element", &AccessibilityServer::has_element);
	ClassDB::bind_method("free_element", &AccessibilityServer::free_element);
	ClassDB::bind_method("element_set_meta", &AccessibilityServer::element_set_meta);
	ClassDB::bind_method("element_get_meta", &AccessibilityServer::element_get_meta);
	// The script name has a leading underscore that the C++ method lacks, so this one cannot use
	// the macro below.
	ClassDB::bind_method("_update_if_active", &AccessibilityServer::update_if_active);
	ClassDB::bind_method("set_window_rect", &AccessibilityServer::set_window_rect);
	ClassDB::bind_method("set_window_focused", &AccessibilityServer::set_window_focused);
	ClassDB::bind_method("update_set_focus", &AccessibilityServer::update_set_focus);
	ClassDB::bind_method("get_window_root", &AccessibilityServer::get_window_root);
	// The remaining operations bind in declaration order, under their own names.
#define ZN_AS_BIND(m_name) ClassDB::bind_method(#m_name, &AccessibilityServer::m_name);
	// The macro makes the script name and the method pointer from one token, so they cannot
	// differ. An operation that needs a default argument is written out instead, as
	// update_set_text_decorations is.
	ZN_AS_BIND(update_set_role)
	ZN_AS_BIND(update_set_name)
	ZN_AS_BIND(update_set_braille_label)
	ZN_AS_BIND(update_set_braille_role_description)
	ZN_AS_BIND(update_set_extra_info)
	ZN_AS_BIND(update_set_description)
	ZN_AS_BIND(update_set_value)
	ZN_AS_BIND(update_set_tooltip)
	ZN_AS_BIND(update_set_bounds)
	ZN_AS_BIND(update_set_transform)
	ZN_AS_BIND(update_add_child)
	ZN_AS_BIND(update_add_related_controls)
	ZN_AS_BIND(update_add_related_details)
	ZN_AS_BIND(update_add_related_described_by)
	ZN_AS_BIND(update_add_related_flow_to)
	ZN_AS_BIND(update_add_related_labeled_by)
	ZN_AS_BIND(update_add_related_radio_group)
	ZN_AS_BIND(update_set_active_descendant)
	ZN_AS_BIND(update_set_next_on_line)
	ZN_AS_BIND(update_set_previous_on_line)
	ZN_AS_BIND(update_set_member_of)
	ZN_AS_BIND(update_set_in_page_link_target)
	ZN_AS_BIND(update_set_error_message)
	ZN_AS_BIND(update_set_live)
	ZN_AS_BIND(update_add_action)
	ZN_AS_BIND(update_add_custom_action)
	ZN_AS_BIND(update_set_table_row_count)
	ZN_AS_BIND(update_set_table_column_count)
	ZN_AS_BIND(update_set_table_row_index)
	ZN_AS_BIND(update_set_table_column_index)
	ZN_AS_BIND(update_set_table_cell_position)
	ZN_AS_BIND(update_set_table_cell_span)
	ZN_AS_BIND(update_set_list_item_count)
	ZN_AS_BIND(update_set_list_item_index)
	ZN_AS_BIND(update_set_list_item_level)
	ZN_AS_BIND(update_set_list_item_selected)
	ZN_AS_BIND(update_set_list_item_expanded)
	ZN_AS_BIND(update_set_popup_type)
	ZN_AS_BIND(update_set_checked)
	ZN_AS_BIND(update_set_num_value)
	ZN_AS_BIND(update_set_num_range)
	ZN_AS_BIND(update_set_num_step)
	ZN_AS_BIND(update_set_num_jump)
	ZN_AS_BIND(update_set_scroll_x)
	ZN_AS_BIND(update_set_scroll_x_range)
	ZN_AS_BIND(update_set_scroll_y)
	ZN_AS_BIND(update_set_scroll_y_range)
	ClassDB::bind_method("update_set_text_decorations", &AccessibilityServer::update_set_text_decorations, Color(0, 0, 0, 1));
	ZN_AS_BIND(update_set_text_align)
	ZN_AS_BIND(update_set_text_selection)
	ZN_AS_BIND(update_set_flag)
	ZN_AS_BIND(update_set_classname)
	ZN_AS_BIND(update_set_placeholder)
	ZN_AS_BIND(update_set_language)
	ZN_AS_BIND(update_set_text_orientation)
	ZN_AS_BIND(update_set_list_orientation)
	ZN_AS_BIND(update_set_shortcut)
	ZN_AS_BIND(update_set_url)
	ZN_AS_BIND(update_set_role_description)
	ZN_AS_BIND(update_set_state_description)
	ZN_AS_BIND(update_set_color_value)
	ZN_AS_BIND(update_set_background_color)
	ZN_AS_BIND(update_set_foreground_color)
#undef ZN_AS_BIND

	// The enumerations, each filed under its name on the class.
	const StringName cls = get_class_static();
// Uses cls and enum_name from the place of expansion, so it works only inside the block that the
// next macro opens.
#define ZN_AS_BIND_MEMBER(m_name, m_value) ClassDB::bind_integer_constant(cls, enum_name, #m_name, m_value);
#define ZN_AS_BIND_ENUM(m_name)                                                                               \
	{                                                                                                         \
		const StringName enum_name = GetTypeInfo<AccessibilityServerEnums::m_name>::get_class_info().class_name; \
		ZN_ACCESSIBILITY_ENUM_##m_name(ZN_AS_BIND_MEMBER)                                                      \
	}
	// Produces one block per enumeration, whose braces let each declare its own enum_name. Within
	// the first block, V(ROLE_PANEL, 6) becomes a constant "ROLE_PANEL" with value 6.
	ZN_ACCESSIBILITY_ENUMERATIONS(ZN_AS_BIND_ENUM)
#undef ZN_AS_BIND_ENUM
#undef ZN_AS_BIND_MEMBER
}
