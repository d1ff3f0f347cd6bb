// The table of interned names that scene classes use again and again as signal, group, theme-item
// and fixed node names: made once when the scene classes are registered, read through one pointer,
// so that emitting "pressed" or joining a group never interns its name anew.
#pragma once

#include "core/string/string_name.h"

class SceneStringNames {
	static SceneStringNames *singleton;

public:
	// Interns the names (needs the name table); a second call does nothing.
	static void create();
	// Releases the names in reverse order and clears the pointer.
	static void destroy();
	// Null outside create() … destroy().
	static ZN_INLINE SceneStringNames *get_singleton() { return singleton; }

	// The members, in this order; each is named after its text ("default" is a keyword, hence
	// default_).
	StringName resized = "resized";
	StringName draw = "draw";
	StringName hidden = "hidden";
	StringName visibility_changed = "visibility_changed";
	StringName input_event = "input_event";
	StringName gui_input = "gui_input";
	StringName window_input = "window_input";
	StringName nonclient_window_input = "nonclient_window_input";
	StringName tree_entered = "tree_entered";
	StringName tree_exiting = "tree_exiting";
	StringName tree_exited = "tree_exited";
	StringName ready = "ready";
	StringName _ready = "_ready";
	StringName item_rect_changed = "item_rect_changed";
	StringName size_flags_changed = "size_flags_changed";
	StringName maximum_size_changed = "maximum_size_changed";
	StringName minimum_size_changed = "minimum_size_changed";
	StringName sleeping_state_changed = "sleeping_state_changed";
	StringName node_configuration_warning_changed = "node_configuration_warning_changed";
	StringName update = "update";
	StringName updated = "updated";
	StringName line_separation = "line_separation";
	StringName paragraph_separation = "paragraph_separation";
	StringName font = "font";
	StringName font_size = "font_size";
	StringName font_color = "font_color";
	StringName mouse_entered = "mouse_entered";
	StringName mouse_exited = "mouse_exited";
	StringName mouse_shape_entered = "mouse_shape_entered";
	StringName mouse_shape_exited = "mouse_shape_exited";
	StringName focus_entered = "focus_entered";
	StringName focus_exited = "focus_exited";
	StringName pre_sort_children = "pre_sort_children";
	StringName sort_children = "sort_children";
	StringName finished = "finished";
	StringName animation_finished = "animation_finished";
	StringName animation_changed = "animation_changed";
	StringName animation_started = "animation_started";
	StringName RESET = "RESET";
	StringName pose_updated = "pose_updated";
	StringName skeleton_updated = "skeleton_updated";
	StringName bone_enabled_changed = "bone_enabled_changed";
	StringName show_rest_only_changed = "show_rest_only_changed";
	StringName body_shape_entered = "body_shape_entered";
	StringName body_entered = "body_entered";
	StringName body_shape_exited = "body_shape_exited";
	StringName body_exited = "body_exited";
	StringName area_shape_entered = "area_shape_entered";
	StringName area_shape_exited = "area_shape_exited";
	StringName screen_entered = "screen_entered";
	StringName screen_exited = "screen_exited";
	StringName _spatial_editor_group = "_spatial_editor_group";
	StringName _request_gizmo = "_request_gizmo";
	StringName offset = "offset";
	StringName rotation_mode = "rotation_mode";
	StringName rotate = "rotate";
	StringName h_offset = "h_offset";
	StringName v_offset = "v_offset";
	StringName area_entered = "area_entered";
	StringName area_exited = "area_exited";
	StringName frame_changed = "frame_changed";
	StringName texture_changed = "texture_changed";
	StringName autoplay = "autoplay";
	StringName blend_times = "blend_times";
	StringName speed = "speed";
	StringName default_ = "default";
	StringName output = "output";
	StringName Master = "Master";
	StringName theme_changed = "theme_changed";
	StringName shader = "shader";
	StringName _shader_overrides_group_ = "_shader_overrides_group_";
	StringName _shader_overrides_group_active_ = "_shader_overrides_group_active_";
	StringName _custom_type_script = "_custom_type_script";
	StringName pressed = "pressed";
	StringName id_pressed = "id_pressed";
	StringName toggled = "toggled";
	StringName hover = "hover";
	StringName panel = "panel";
	StringName item_selected = "item_selected";
	StringName confirmed = "confirmed";
	StringName text_changed = "text_changed";
	StringName text_submitted = "text_submitted";
	StringName value_changed = "value_changed";
	StringName Start = "Start";
	StringName End = "End";
	StringName state_started = "state_started";
	StringName state_finished = "state_finished";
	StringName FlatButton = "FlatButton";
};

#define SceneStringName(m_name) SceneStringNames::get_singleton()->m_name
