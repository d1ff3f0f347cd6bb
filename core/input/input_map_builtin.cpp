// The built-in UI actions: the table with its feature variants, its platform form, and loading it
// into the input map.
#include "core/input/input_map.h"

#include "core/input/keyboard.h"
#include "core/os/os.h"

#include <initializer_list>

namespace {

// Keeps the default UI bindings in one table, reduces it to the entries that hold on the running
// platform, and feeds the result into the input map. Each step pulls in the one before it: loading
// asks for the platform table, which asks for the full table, so callers need no order of calls.
// Both tables are members of the map, are filled once and are then handed out by reference. The
// full table also carries joypad bindings, which only its readers see, since loading passes on key
// events alone.
Ref<InputEvent> key(Key p_code) {
	return InputEventKey::create_reference(p_code);
}

Ref<InputEvent> joy_button(JoyButton p_button) {
	return InputEventJoypadButton::create_for_button(p_button, -1);
}

// The sign of p_value picks the half of the axis: ui_left and ui_right both use LEFT_X and differ
// only in -1.0 and 1.0.
Ref<InputEvent> joy_axis(JoyAxis p_axis, float p_value) {
	return InputEventJoypadMotion::create_for_axis(p_axis, p_value, -1);
}

} // namespace

// A key is either a bare action name or a name, a dot and a feature.
// get_builtin_actions_for_platform() takes that form apart and looks at the first two pieces only,
// so neither part may contain a dot of its own.
const HashMap<String, List<Ref<InputEvent>>> &InputMap::make_builtin_actions() {
	// A filled table doubles as the "already built" mark, which works because the calls below add
	// entries without any condition.
	if (!builtin_actions.is_empty()) {
		return builtin_actions;
	}
	const auto add = [this](const char *p_key, std::initializer_list<Ref<InputEvent>> p_events) {
		List<Ref<InputEvent>> events;
		for (const Ref<InputEvent> &event : p_events) {
			events.push_back(event);
		}
		// Assignment replaces: a second add() with the same key would drop the events of the
		// first, so one call must list them all.
		builtin_actions[String(p_key)] = events;
	};

	add("ui_accept", { key(Key::ENTER), key(Key::KP_ENTER), key(Key::SPACE) });
	// The button stands first in this list but is skipped on loading, so in the input map SPACE is
	// the first event of this action.
	add("ui_select", { joy_button(JoyButton::Y), key(Key::SPACE) });
	add("ui_cancel", { key(Key::ESCAPE) });
	add("ui_close_dialog", { key(Key::ESCAPE) });
	// A variant replaces the plain list instead of extending it, so ESCAPE has to be repeated here
	// to keep working on macOS.
	add("ui_close_dialog.macos", { key(Key::W | KeyModifierMask::META), key(Key::ESCAPE) });
	add("ui_focus_next", { key(Key::TAB) });
	add("ui_focus_prev", { key(Key::TAB | KeyModifierMask::SHIFT) });
	add("ui_left", { key(Key::LEFT), joy_button(JoyButton::DPAD_LEFT), joy_axis(JoyAxis::LEFT_X, -1.0f) });
	add("ui_right", { key(Key::RIGHT), joy_button(JoyButton::DPAD_RIGHT), joy_axis(JoyAxis::LEFT_X, 1.0f) });
	add("ui_up", { key(Key::UP), joy_button(JoyButton::DPAD_UP), joy_axis(JoyAxis::LEFT_Y, -1.0f) });
	add("ui_down", { key(Key::DOWN), joy_button(JoyButton::DPAD_DOWN), joy_axis(JoyAxis::LEFT_Y, 1.0f) });
	add("ui_page_up", { key(Key::PAGEUP) });
	add("ui_page_down", { key(Key::PAGEDOWN) });
	add("ui_home", { key(Key::HOME) });
	add("ui_end", { key(Key::END) });
	// An action without events is listed on purpose of its name: the name is known to the map
	// although no input triggers it.
	add("ui_accessibility_drag_and_drop", {});
	// CMD_OR_CTRL stands for Meta where command_key_is_meta() holds and for Ctrl elsewhere, so one
	// entry serves both kinds of platform and needs no variant.
	add("ui_cut", { key(Key::X | KeyModifierMask::CMD_OR_CTRL), key(Key::DELETE | KeyModifierMask::SHIFT) });
	add("ui_copy", { key(Key::C | KeyModifierMask::CMD_OR_CTRL), key(Key::INSERT | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_focus_mode", { key(Key::M | KeyModifierMask::CTRL) });
	add("ui_paste", { key(Key::V | KeyModifierMask::CMD_OR_CTRL), key(Key::INSERT | KeyModifierMask::SHIFT) });
	add("ui_undo", { key(Key::Z | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_redo", { key(Key::Z | KeyModifierMask::CMD_OR_CTRL | KeyModifierMask::SHIFT), key(Key::Y | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_completion_query", { key(Key::SPACE | KeyModifierMask::CTRL) });
	// Events need not be unique across actions: TAB also stands for ui_focus_next and
	// ui_text_indent, so one key press can match several actions.
	add("ui_text_completion_accept", { key(Key::TAB), key(Key::ENTER), key(Key::KP_ENTER) });
	add("ui_text_completion_replace", { key(Key::TAB | KeyModifierMask::SHIFT), key(Key::ENTER | KeyModifierMask::SHIFT), key(Key::KP_ENTER | KeyModifierMask::SHIFT) });
	add("ui_text_newline", { key(Key::ENTER), key(Key::KP_ENTER), key(Key::ENTER | KeyModifierMask::SHIFT), key(Key::KP_ENTER | KeyModifierMask::SHIFT) });
	add("ui_text_newline_blank", { key(Key::ENTER | KeyModifierMask::CMD_OR_CTRL), key(Key::KP_ENTER | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_newline_above", { key(Key::ENTER | KeyModifierMask::CMD_OR_CTRL | KeyModifierMask::SHIFT), key(Key::KP_ENTER | KeyModifierMask::CMD_OR_CTRL | KeyModifierMask::SHIFT) });
	add("ui_text_indent", { key(Key::TAB) });
	add("ui_text_dedent", { key(Key::TAB | KeyModifierMask::SHIFT) });
	add("ui_text_backspace", { key(Key::BACKSPACE), key(Key::BACKSPACE | KeyModifierMask::SHIFT) });
	add("ui_text_backspace_word", { key(Key::BACKSPACE | KeyModifierMask::CMD_OR_CTRL) });
	// On macOS word deletion has to leave CMD_OR_CTRL with BACKSPACE, because
	// ui_text_backspace_all_to_left takes that combination there.
	add("ui_text_backspace_word.macos", { key(Key::BACKSPACE | KeyModifierMask::ALT) });
	// The empty plain entry keeps the name present on platforms where the variant below is
	// skipped; without it the action would be missing there.
	add("ui_text_backspace_all_to_left", {});
	add("ui_text_backspace_all_to_left.macos", { key(Key::BACKSPACE | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_delete", { key(Key::DELETE) });
	add("ui_text_delete_word", { key(Key::DELETE | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_delete_word.macos", { key(Key::DELETE | KeyModifierMask::ALT) });
	add("ui_text_delete_all_to_right", {});
	add("ui_text_delete_all_to_right.macos", { key(Key::DELETE | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_caret_left", { key(Key::LEFT) });
	add("ui_text_caret_word_left", { key(Key::LEFT | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_caret_word_left.macos", { key(Key::LEFT | KeyModifierMask::ALT) });
	add("ui_text_caret_right", { key(Key::RIGHT) });
	add("ui_text_caret_word_right", { key(Key::RIGHT | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_caret_word_right.macos", { key(Key::RIGHT | KeyModifierMask::ALT) });
	add("ui_text_caret_up", { key(Key::UP) });
	add("ui_text_caret_down", { key(Key::DOWN) });
	add("ui_text_caret_line_start", { key(Key::HOME) });
	// CMD_OR_CTRL with LEFT is free for this use on macOS because ui_text_caret_word_left moves to
	// ALT there.
	add("ui_text_caret_line_start.macos", { key(Key::A | KeyModifierMask::CTRL), key(Key::LEFT | KeyModifierMask::CMD_OR_CTRL), key(Key::HOME) });
	add("ui_text_caret_line_end", { key(Key::END) });
	add("ui_text_caret_line_end.macos", { key(Key::E | KeyModifierMask::CTRL), key(Key::RIGHT | KeyModifierMask::CMD_OR_CTRL), key(Key::END) });
	add("ui_text_caret_page_up", { key(Key::PAGEUP) });
	add("ui_text_caret_page_down", { key(Key::PAGEDOWN) });
	add("ui_text_caret_document_start", { key(Key::HOME | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_caret_document_start.macos", { key(Key::UP | KeyModifierMask::CMD_OR_CTRL), key(Key::HOME | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_caret_document_end", { key(Key::END | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_caret_document_end.macos", { key(Key::DOWN | KeyModifierMask::CMD_OR_CTRL), key(Key::END | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_caret_add_below", { key(Key::DOWN | KeyModifierMask::CMD_OR_CTRL | KeyModifierMask::SHIFT) });
	add("ui_text_caret_add_below.macos", { key(Key::L | KeyModifierMask::CMD_OR_CTRL | KeyModifierMask::SHIFT) });
	add("ui_text_caret_add_above", { key(Key::UP | KeyModifierMask::CMD_OR_CTRL | KeyModifierMask::SHIFT) });
	add("ui_text_caret_add_above.macos", { key(Key::O | KeyModifierMask::CMD_OR_CTRL | KeyModifierMask::SHIFT) });
	add("ui_text_scroll_up", { key(Key::UP | KeyModifierMask::CMD_OR_CTRL) });
	// ALT is added because CMD_OR_CTRL with UP already means ui_text_caret_document_start on
	// macOS.
	add("ui_text_scroll_up.macos", { key(Key::UP | KeyModifierMask::CMD_OR_CTRL | KeyModifierMask::ALT) });
	add("ui_text_scroll_down", { key(Key::DOWN | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_scroll_down.macos", { key(Key::DOWN | KeyModifierMask::CMD_OR_CTRL | KeyModifierMask::ALT) });
	add("ui_text_select_all", { key(Key::A | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_select_word_under_caret", { key(Key::G | KeyModifierMask::ALT) });
	// CTRL and META are named separately because both must be held; CMD_OR_CTRL would ask for only
	// one of them.
	add("ui_text_select_word_under_caret.macos", { key(Key::G | KeyModifierMask::CTRL | KeyModifierMask::META) });
	add("ui_text_add_selection_for_next_occurrence", { key(Key::D | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_text_skip_selection_for_next_occurrence", { key(Key::D | KeyModifierMask::CMD_OR_CTRL | KeyModifierMask::ALT) });
	add("ui_text_clear_carets_and_selection", { key(Key::ESCAPE) });
	add("ui_text_toggle_insert_mode", { key(Key::INSERT) });
	add("ui_menu", { key(Key::MENU) });
	add("ui_text_submit", { key(Key::ENTER), key(Key::KP_ENTER) });
	add("ui_unicode_start", { key(Key::U | KeyModifierMask::CTRL | KeyModifierMask::SHIFT) });
	add("ui_graph_duplicate", { key(Key::D | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_graph_delete", { key(Key::DELETE) });
	add("ui_graph_follow_left", { key(Key::LEFT | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_graph_follow_left.macos", { key(Key::LEFT | KeyModifierMask::ALT) });
	add("ui_graph_follow_right", { key(Key::RIGHT | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_graph_follow_right.macos", { key(Key::RIGHT | KeyModifierMask::ALT) });
	add("ui_filedialog_delete", { key(Key::DELETE) });
	add("ui_filedialog_up_one_level", { key(Key::BACKSPACE) });
	add("ui_filedialog_refresh", { key(Key::F5) });
	add("ui_filedialog_show_hidden", { key(Key::H) });
	add("ui_filedialog_find", { key(Key::F | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_filedialog_focus_path", { key(Key::L | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_filedialog_focus_path.macos", { key(Key::G | KeyModifierMask::CMD_OR_CTRL), key(Key::L | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_swap_input_direction", { key(Key::QUOTELEFT | KeyModifierMask::CMD_OR_CTRL) });
	add("ui_colorpicker_delete_preset", { joy_button(JoyButton::X), key(Key::DELETE) });

	return builtin_actions;
}

// Works in two passes, since a plain entry may be visited before its variant: the first finds the
// overridden names, the second stores what applies under the bare name. Where the feature "macos"
// holds, "ui_close_dialog" is skipped and "ui_close_dialog.macos" is stored as "ui_close_dialog";
// elsewhere it is the other way round.
const HashMap<String, List<Ref<InputEvent>>> &InputMap::get_builtin_actions_for_platform() {
	// The first result is kept, so a feature that changes later has no effect on this table.
	if (!platform_builtin_actions.is_empty()) {
		return platform_builtin_actions;
	}
	const HashMap<String, List<Ref<InputEvent>>> &table = make_builtin_actions();
	OS *os = OS::get_singleton();
	// "ui_undo" gives the name "ui_undo" and an empty feature; "ui_text_scroll_up.macos" gives
	// "ui_text_scroll_up" and "macos".
	const auto split = [](const String &p_key, String &r_name, String &r_feature) {
		const Vector<String> pieces = p_key.split(".");
		r_name = pieces[0];
		r_feature = pieces.size() > 1 ? pieces[1] : String();
	};
	// Without an OS object no feature holds, which leaves just the plain entries.
	const auto feature_holds = [os](const String &p_feature) {
		return os && os->has_feature(p_feature);
	};

	// Names that have a variant for this platform.
	HashMap<String, Vector<String>> overridden;
	for (const KeyValue<String, List<Ref<InputEvent>>> &entry : table) {
		String name, feature;
		split(entry.key, name, feature);
		if (!feature.is_empty() && feature_holds(feature)) {
			overridden[name].push_back(feature);
		}
	}
	for (const KeyValue<String, List<Ref<InputEvent>>> &entry : table) {
		String name, feature;
		split(entry.key, name, feature);
		// A plain entry gives way when its name is overridden; a variant is dropped unless its
		// feature holds.
		if (feature.is_empty() ? overridden.has(name) : !feature_holds(feature)) {
			continue;
		}
		// Each name has at most one variant in the table. With two that held at once, the one
		// visited last would win.
		platform_builtin_actions[name] = entry.value;
	}
	return platform_builtin_actions;
}

void InputMap::load_builtin_actions() {
	// This is a copy, so the loop does not walk the member table while actions are being added.
	const HashMap<String, List<Ref<InputEvent>>> actions = get_builtin_actions_for_platform();
	for (const KeyValue<String, List<Ref<InputEvent>>> &entry : actions) {
		// The action is added before its events are looked at, so an entry with an empty list is
		// registered too.
		add_action(entry.key, DEFAULT_DEADZONE);
		for (const Ref<InputEvent> &event : entry.value) {
			// The reference stays null for an event of another type, which filters out joypad
			// input: ui_left keeps LEFT and loses DPAD_LEFT and the LEFT_X axis.
			const Ref<InputEventKey> key_event = event;
			if (key_event.is_valid()) {
				action_add_event(entry.key, key_event);
			}
		}
	}
}
