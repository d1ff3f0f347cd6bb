// InputMap: the process-wide table of named actions. Each action has a deadzone and an ordered
// list of bound events; the map answers whether an incoming event stands for an action, with
// what strength. Built-in UI actions fill it where a project defines none.
#pragma once

#include "core/input/input_event.h"
#include "core/object/object.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/variant/typed_array.h"

class InputMap : public Object {
	ZCLASS(InputMap, Object);

public:
	struct Action {
		int id = 0;
		float deadzone = 0.0f;
		List<Ref<InputEvent>> events;
	};

	static constexpr float DEFAULT_DEADZONE = 0.2f;
	static constexpr float DEFAULT_TOGGLE_DEADZONE = 0.5f;

private:
	static InputMap *singleton;
	// Shared by every instance and never reset.
	static int next_action_id;

	HashMap<StringName, Action> input_map;
	// The built-in UI actions with their feature variants ("name.feature"), and the same with the
	// variants of the running platform applied. Both are built on first use.
	HashMap<String, List<Ref<InputEvent>>> builtin_actions;
	HashMap<String, List<Ref<InputEvent>>> platform_builtin_actions;

	// The first bound event of p_action that accepts p_event; null when none does.
	const Ref<InputEvent> *_find_event(const Action &p_action, const Ref<InputEvent> &p_event, bool p_exact_match, bool *r_pressed, float *r_strength, float *r_raw_strength, int *r_event_index) const;

	// Releases the action in the input singleton when it is held there.
	static void _release_if_pressed(const StringName &p_action);

	TypedArray<InputEvent> _action_get_events(const StringName &p_action);
	void _add_action_compat(const StringName &p_action, float p_deadzone);

protected:
	static void _bind_methods();

public:
	static InputMap *get_singleton();

	bool has_action(const StringName &p_action) const;
	TypedArray<StringName> get_actions();
	void add_action(const StringName &p_action, float p_deadzone = DEFAULT_DEADZONE);
	void erase_action(const StringName &p_action);

	float action_get_deadzone(const StringName &p_action);
	void action_set_deadzone(const StringName &p_action, float p_deadzone);
	void action_add_event(const StringName &p_action, const Ref<InputEvent> &rp_event);
	bool action_has_event(const StringName &p_action, const Ref<InputEvent> &rp_event);
	void action_erase_event(const StringName &p_action, const Ref<InputEvent> &rp_event);
	void action_erase_events(const StringName &p_action);

	// The bound events, or null when the action does not exist (no report).
	const List<Ref<InputEvent>> *action_get_events(const StringName &p_action);
	bool event_is_action(const Ref<InputEvent> &rp_event, const StringName &p_action, bool p_exact_match = false) const;
	int event_get_match_index(const Ref<InputEvent> &p_event, const StringName &p_action, bool p_exact_match = false) const;
	// Every output may be null; none is written when the event does not match.
	bool event_get_action_status(const Ref<InputEvent> &p_event, const StringName &p_action, bool p_exact_match = false, bool *r_pressed = nullptr, float *r_strength = nullptr, float *r_raw_strength = nullptr, int *r_event_index = nullptr) const;

	const HashMap<StringName, Action> &get_action_table() const;
	String get_action_description(const StringName &p_action) const;
	// "The InputMap action "x" doesn't exist.", with a suggestion of a similar existing name.
	String describe_missing_action(const StringName &p_action) const;

	void load_from_project_settings();

	const HashMap<String, List<Ref<InputEvent>>> &make_builtin_actions();
	const HashMap<String, List<Ref<InputEvent>>> &get_builtin_actions_for_platform();
	// Adds the built-in actions of this platform with their key events, deadzone 0.2.
	void load_builtin_actions();

	InputMap();
	~InputMap() override;
};
