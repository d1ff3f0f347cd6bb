// Input: the lock, the buffer of waiting events, the handling of each event (held keys, mouse
// buttons, joypad buttons, velocities, touch and mouse emulation, action states) and the
// hand-over to the dispatch function; the action queries.
#include "core/input/input.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/errors/error_macros.h"
#include "core/input/input_map.h"
#include "core/object/class_db.h"
#include "core/os/os.h"
#include "core/string/print_string.h"

#include <algorithm>
#include <cmath>

// Turns incoming events into held-button, pointer and action state, then passes them to one
// dispatch function. parse_input_event either buffers an event for flush_buffered_events or
// handles it at once, and both ways lead to _parse_input_event_impl. That updates the state, may
// create an emulated touch or mouse event, refreshes the matching actions and dispatches last. The
// action queries read the cached result and the frame numbers stamped at each press or release. A
// mutex guards event handling but is let go around the dispatch call, so state can change across
// it.
Input *Input::singleton = nullptr;

namespace {

// Gives 0 without an OS, so time appears to stand still and the velocity tracks gather movement
// without elapsed time.
uint64_t ticks_usec() {
	const OS *os = OS::get_singleton();
	return os ? os->get_ticks_usec() : 0;
}

uint64_t physics_frames() {
	const Engine *engine = Engine::get_singleton();
	return engine ? engine->get_physics_frames() : 0;
}

uint64_t process_frames() {
	const Engine *engine = Engine::get_singleton();
	return engine ? engine->get_process_frames() : 0;
}

// Selects the frame counter that the just-pressed and just-released queries compare with: the
// physics one inside a physics frame, the process one otherwise.
bool in_physics_frame() {
	const Engine *engine = Engine::get_singleton();
	return engine && engine->is_in_physics_frame();
}

// Packs device and index into one key, with the device from bit 20 upward. Device 2 with index 3
// gives 2 * 1048576 + 3 = 2097155. Indices must stay below 2^20 or they would run into the device
// bits. Buttons and axes share this scheme but live in separate containers, so equal keys do not
// clash.
int joy_key(int p_device, int p_index) {
	return p_index | (p_device << 20);
}

} // namespace

// ---- VelocityTrack

Input::VelocityTrack::VelocityTrack() {
	reset();
}

void Input::VelocityTrack::reset() {
	reset_at(ticks_usec());
}

// Sets the tick as well as clearing the sums, so the next update measures its time from this
// moment and not from an earlier movement.
void Input::VelocityTrack::reset_at(uint64_t p_tick_usec) {
	last_tick_usec = p_tick_usec;
	velocity = Vector2();
	screen_velocity = Vector2();
	accumulated_delta = Vector2();
	accumulated_screen_delta = Vector2();
	accumulated_time = 0.0f;
}

void Input::VelocityTrack::update(const Vector2 &p_delta, const Vector2 &p_screen_delta) {
	update_at(p_delta, p_screen_delta, ticks_usec());
}

// Gathers movement until enough time has passed for a steady reading, then publishes distance over
// time. Between samples the last velocity stays readable. 30 units gathered over 0.15 seconds, for
// instance, become 200 units per second once that time reaches min_sample_time.
void Input::VelocityTrack::update_at(const Vector2 &p_delta, const Vector2 &p_screen_delta, uint64_t p_tick_usec) {
	// The whole 64-bit difference: a pause longer than 2^32 microseconds (about 72 minutes) must
	// not wrap into a short one.
	const uint64_t elapsed_usec = p_tick_usec - last_tick_usec;
	const float delta_t = float(double(elapsed_usec) / 1000000.0);
	last_tick_usec = p_tick_usec;

	// After a long pause the old speed means nothing, so both velocities drop to zero. The
	// movement that ended the pause is kept as the start of the next sample, but the pause itself
	// is left out of its time, since counting it would make the new speed far too low.
	if (delta_t > max_gap_time) {
		velocity = Vector2();
		screen_velocity = Vector2();
		accumulated_delta = p_delta;
		accumulated_screen_delta = p_screen_delta;
		accumulated_time = 0.0f;
		return;
	}
	accumulated_delta += p_delta;
	accumulated_screen_delta += p_screen_delta;
	accumulated_time += delta_t;
	// Dividing by a very short time would turn small movements into wild speeds, so the sums are
	// carried over to the next update.
	if (accumulated_time < min_sample_time) {
		return;
	}
	velocity = accumulated_delta / accumulated_time;
	screen_velocity = accumulated_screen_delta / accumulated_time;
	accumulated_delta = Vector2();
	accumulated_screen_delta = Vector2();
	accumulated_time = 0.0f;
}

// ---- Lifetime

Input *Input::get_singleton() {
	return singleton;
}

// The newest instance becomes the singleton. Mappings, ignored devices and project settings are
// read here once, so changing them in the environment or the project later has no effect on this
// object.
Input::Input() {
	singleton = this;

	// The built-in list ends with a null entry. Mappings from the environment are parsed after it.
	for (int i = 0; builtin_mapping_list()[i]; i++) {
		parse_mapping(builtin_mapping_list()[i]);
	}
	if (const OS *os = OS::get_singleton()) {
		const String config = os->get_environment("SDL_GAMECONTROLLERCONFIG");
		if (!config.is_empty()) {
			const Vector<String> entries = config.split("\n", true);
			for (const String &entry : entries) {
				// Splitting keeps empty pieces, such as the one after a trailing newline, and
				// those are skipped.
				if (!entry.is_empty()) {
					parse_mapping(entry);
				}
			}
		}
		const String ignored = os->get_environment("SDL_GAMECONTROLLER_IGNORE_DEVICES");
		if (!ignored.is_empty()) {
			// The value is a comma-separated list of vendor/product pairs in hexadecimal. A piece
			// without a slash splits into fewer than two parts and is passed over.
			for (const String &pair : ignored.split(",")) {
				const Vector<String> ids = pair.split("/", true);
				if (ids.size() < 2) {
					continue;
				}
				if (os->is_stdout_verbose()) {
					print_line(vformat("Device Ignored -- Vendor: %s Product: %s", ids[0], ids[1]));
				}
				const uint32_t vendor = uint32_t(ids[0].hex_to_int()) & 0xFFFF;
				const uint32_t product = uint32_t(ids[1].hex_to_int()) & 0xFFFF;
				// Both ids are stored with their two bytes swapped, the vendor in the upper half.
				// The pair 1234/ABCD becomes 0x3412 and 0xCDAB, stored as 0x3412CDAB, so a lookup
				// in this set has to build its key in the same byte order.
				const uint32_t swapped_vendor = ((vendor & 0xFF) << 8) | (vendor >> 8);
				const uint32_t swapped_product = ((product & 0xFF) << 8) | (product >> 8);
				ignored_device_set.insert((swapped_vendor << 16) | swapped_product);
			}
		}
	}
	// Without project settings the members keep the initial values of their declarations.
	if (ProjectSettings::get_singleton()) {
		legacy_just_pressed_behavior = bool(ProjectSettings::define_global("input_devices/compatibility/legacy_just_pressed_behavior", false, false, false, false, false));
		enable_accelerometer = bool(ProjectSettings::define_global("input_devices/sensors/enable_accelerometer", false, true, false, true, false));
		enable_gravity = bool(ProjectSettings::define_global("input_devices/sensors/enable_gravity", false, true, false, true, false));
		enable_gyroscope = bool(ProjectSettings::define_global("input_devices/sensors/enable_gyroscope", false, true, false, true, false));
		enable_magnetometer = bool(ProjectSettings::define_global("input_devices/sensors/enable_magnetometer", false, true, false, true, false));
		ignore_joypad_on_unfocused_application = bool(ProjectSettings::define_global("input_devices/joypads/ignore_joypad_on_unfocused_application", false, true, false, true, false));
	}
}

Input::~Input() {
	// The motion trackers are held by raw pointer, so clearing the map alone would leak them.
	for (KeyValue<int, MotionInfo> &entry : joy_motion) {
		if (entry.value.tracker) {
			memdelete(entry.value.tracker);
			entry.value.tracker = nullptr;
		}
	}
	joy_motion.clear();
	// Only the current singleton clears the pointer, so destroying an older instance does not
	// unhook a newer one.
	if (singleton == this) {
		singleton = nullptr;
	}
}

// ---- Buffering

void Input::parse_input_event(const Ref<InputEvent> &p_event) {
	MutexLock lock(mutex);
	if (p_event.is_null()) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_event\" is null.");
		return;
	}

	// Three routes: accumulation merges or buffers, agile flushing only buffers, and with both off
	// the event is handled before this call returns. Buffered events have no effect on state or
	// queries until flush_buffered_events runs.
	if (use_accumulated_input) {
		// Accumulation takes precedence over agile flushing; it offers the new event to the last
		// buffered one only.
		if (buffered_events.back() && buffered_events.back()->get()->accumulate(p_event)) {
			return;
		}
		buffered_events.push_back(p_event);
	} else if (agile_event_flushing) {
		buffered_events.push_back(p_event);
	} else {
		_parse_input_event_impl(p_event, false);
	}
}

void Input::flush_buffered_events() {
	MutexLock lock(mutex);
	// Tests the list afresh on each pass, because the mutex is free during dispatch. An event
	// buffered by a handler meanwhile is handled in this same flush, after those already waiting.
	while (buffered_events.front()) {
		// Held by value: the entry goes before the handling, which may add more events.
		const Ref<InputEvent> event = buffered_events.front()->get();
		buffered_events.pop_front();
		_parse_input_event_impl(event, false);
	}
}

// ---- Handling

void Input::_dispatch(const Ref<InputEvent> &p_event) {
	// The dispatch function runs unlocked so handlers may call back into Input.
	if (event_dispatch_function) {
		// Copied while the mutex is still held, since another thread could replace the function
		// once it is let go.
		const EventDispatchFunc dispatch = event_dispatch_function;
		mutex.unlock();
		dispatch(p_event);
		mutex.lock();
	}
}

// Callers must hold the mutex exactly once, because _dispatch releases a single level and a second
// one would keep it locked while handlers run. p_is_emulated marks a mouse event made from a
// touch, which must not be turned back into a touch.
void Input::_parse_input_event_impl(const Ref<InputEvent> &p_event, bool p_is_emulated) {
	// Each of these references is valid only if the event has that type, so at most one branch
	// below applies.
	const Ref<InputEventKey> key = p_event;
	const Ref<InputEventMouseButton> mouse_button = p_event;
	const Ref<InputEventMouseMotion> mouse_motion = p_event;
	const Ref<InputEventScreenTouch> touch = p_event;
	const Ref<InputEventScreenDrag> drag = p_event;
	const Ref<InputEventJoypadButton> joy_button = p_event;
	const Ref<InputEventJoypadMotion> joy_motion = p_event;

	if (key.is_valid()) {
		// An echo repeats a key that is already in the sets, so it changes nothing here, though it
		// still reaches the actions and the dispatch.
		if (!key->is_echo()) {
			const bool held = key->is_pressed();
			const struct {
				Key code;
				RBSet<Key> *set;
			} codes[] = {
				{ key->get_keycode(), &pressed_keys },
				{ key->get_physical_keycode(), &pressed_physical_keys },
				{ key->get_key_label(), &pressed_key_labels },
			};
			for (const auto &code : codes) {
				// An event may lack one of the three codes. Storing NONE would make
				// is_anything_pressed report a key that nobody holds.
				if (code.code == Key::NONE) {
					continue;
				}
				if (held) {
					code.set->insert(code.code);
				} else {
					code.set->erase(code.code);
				}
			}
		}
	} else if (mouse_button.is_valid()) {
		// The mask is kept from the button events themselves, one bit added or removed at a time,
		// so that other held buttons stay set.
		const int64_t bit = mouse_button_to_mask(mouse_button->get_button_index());
		if (mouse_button->is_pressed()) {
			mouse_button_mask = BitField<MouseButtonMask>(int64_t(mouse_button_mask) | bit);
		} else {
			mouse_button_mask = BitField<MouseButtonMask>(int64_t(mouse_button_mask) & ~bit);
		}
		mouse_position = mouse_button->get_global_position();

		// The emulated touch goes straight to dispatch, ahead of the mouse event it came from. It
		// bypasses the touch branch and the action states, so it cannot create another mouse event
		// or trigger an action twice. With no dispatch function there would be nobody to receive
		// it, hence that test.
		if (event_dispatch_function && emulate_touch_from_mouse && !p_is_emulated && mouse_button->get_button_index() == MouseButton::LEFT) {
			Ref<InputEventScreenTouch> emulated;
			emulated.instantiate();
			emulated->set_pressed(mouse_button->is_pressed());
			emulated->set_canceled(mouse_button->is_canceled());
			emulated->set_position(mouse_button->get_position());
			emulated->set_double_tap(mouse_button->is_double_click());
			emulated->set_window_id(mouse_button->get_window_id());
			emulated->set_device(InputEvent::DEVICE_ID_EMULATION);
			_dispatch(emulated);
		}
	} else if (mouse_motion.is_valid()) {
		mouse_position = mouse_motion->get_global_position();
		mouse_velocity_track.update(mouse_motion->get_relative(), mouse_motion->get_screen_relative());

		// Only a motion with the left button held corresponds to a finger on the screen; plain
		// hovering makes no drag.
		if (event_dispatch_function && emulate_touch_from_mouse && !p_is_emulated && mouse_motion->get_button_mask().has_flag(MouseButtonMask::LEFT)) {
			Ref<InputEventScreenDrag> emulated;
			emulated.instantiate();
			emulated->set_position(mouse_motion->get_global_position());
			emulated->set_relative(mouse_motion->get_relative());
			emulated->set_screen_relative(mouse_motion->get_screen_relative());
			emulated->set_tilt(mouse_motion->get_tilt());
			emulated->set_pen_inverted(mouse_motion->get_pen_inverted());
			emulated->set_pressure(mouse_motion->get_pressure());
			emulated->set_velocity(get_last_mouse_velocity());
			emulated->set_screen_velocity(get_last_mouse_screen_velocity());
			emulated->set_device(InputEvent::DEVICE_ID_EMULATION);
			_dispatch(emulated);
		}
	} else if (touch.is_valid()) {
		if (touch->is_pressed()) {
			// Starts timing at the touch, so the first drag is measured from the press. The
			// release erases the entry, which keeps the map from growing with finished touches.
			touch_velocity_tracks[touch->get_index()].reset();
		} else {
			touch_velocity_tracks.erase(touch->get_index());
		}

		if (emulate_mouse_from_touch) {
			// One finger at a time drives the mouse, and -1 means none does. With fingers 0 and 1
			// down, in that order, only 0 is translated. Lifting 0 releases the button and frees
			// the role, but finger 1 does not take it over: its drags are ignored for the mouse
			// until a new press claims the role.
			bool translate = false;
			if (touch->is_pressed() && mouse_from_touch_index == -1) {
				mouse_from_touch_index = touch->get_index();
				translate = true;
			} else if (!touch->is_pressed() && touch->get_index() == mouse_from_touch_index) {
				mouse_from_touch_index = -1;
				translate = true;
			}
			if (translate) {
				Ref<InputEventMouseButton> emulated;
				emulated.instantiate();
				emulated->set_device(InputEvent::DEVICE_ID_EMULATION);
				emulated->set_position(touch->get_position());
				emulated->set_global_position(touch->get_position());
				emulated->set_pressed(touch->is_pressed());
				emulated->set_canceled(touch->is_canceled());
				emulated->set_button_index(MouseButton::LEFT);
				emulated->set_double_click(touch->is_double_tap());
				emulated->set_window_id(touch->get_window_id());
				// mouse_button_mask does not contain this change yet, since the nested call below
				// makes it. The event therefore gets its mask worked out ahead, so handlers see
				// the state after the press or release.
				int64_t mask = int64_t(mouse_button_mask);
				if (touch->is_pressed()) {
					mask |= int64_t(MouseButtonMask::LEFT);
				} else {
					mask &= ~int64_t(MouseButtonMask::LEFT);
				}
				emulated->set_button_mask(BitField<MouseButtonMask>(mask));
				// Unlike an emulated touch, this event takes the full path: it updates the button
				// mask and position, can drive actions bound to the left button, and is dispatched
				// before the touch itself.
				_parse_input_event_impl(emulated, true);
			}
		}
	} else if (drag.is_valid()) {
		VelocityTrack &track = touch_velocity_tracks[drag->get_index()];
		track.update(drag->get_relative(), drag->get_screen_relative());
		// The measured speed is written into the incoming event itself, so handlers and the
		// emulated motion below both carry it. This has to precede the nested call, whose dispatch
		// lets the mutex go and may allow the track to be erased.
		drag->set_velocity(track.velocity);
		drag->set_screen_velocity(track.screen_velocity);

		if (emulate_mouse_from_touch && drag->get_index() == mouse_from_touch_index) {
			Ref<InputEventMouseMotion> emulated;
			emulated.instantiate();
			emulated->set_device(InputEvent::DEVICE_ID_EMULATION);
			emulated->set_tilt(drag->get_tilt());
			emulated->set_pen_inverted(drag->get_pen_inverted());
			emulated->set_pressure(drag->get_pressure());
			emulated->set_position(drag->get_position());
			emulated->set_global_position(drag->get_position());
			emulated->set_relative(drag->get_relative());
			emulated->set_screen_relative(drag->get_screen_relative());
			emulated->set_velocity(drag->get_velocity());
			emulated->set_screen_velocity(drag->get_screen_velocity());
			// Normally holds the left button already, set when the emulated press was handled.
			emulated->set_button_mask(mouse_button_mask);
			emulated->set_window_id(drag->get_window_id());
			_parse_input_event_impl(emulated, true);
		}
	} else if (joy_button.is_valid()) {
		const int value = joy_key(joy_button->get_device(), int(joy_button->get_button_index()));
		if (joy_button->is_pressed()) {
			pressed_joy_buttons.insert(value);
		} else {
			pressed_joy_buttons.erase(value);
		}
	} else if (joy_motion.is_valid()) {
		// Takes the mutex a second time on the same thread, so the mutex has to be a recursive
		// one.
		store_joy_axis_value(joy_motion->get_device(), joy_motion->get_axis(), joy_motion->get_axis_value());
	}
	// Gestures need no state of their own; they are dispatched once, below, like every event.

	if (!_update_action_states(p_event)) {
		return;
	}
	_dispatch(p_event);
}

// ---- Action states

bool Input::_update_action_states(const Ref<InputEvent> &p_event) {
	InputMap *map = InputMap::get_singleton();
	if (!map) {
		return true;
	}
	for (const KeyValue<StringName, InputMap::Action> &entry : map->get_action_table()) {
		const StringName &action = entry.key;
		const int event_index = map->event_get_match_index(p_event, action);
		if (event_index == -1) {
			continue;
		}
		if (event_index >= (int)MAX_EVENT) {
			err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"event_index >= (int)MAX_EVENT\" is true.",
					vformat("Input singleton does not support more than %d events assigned to an action.", MAX_EVENT));
			return false;
		}

		const int device = p_event->get_device();
		const bool is_pressed = p_event->is_action_pressed(action, true);
		ActionState &state = action_states[action];
		// Each device and each binding has its own slot, so one source letting go does not clear
		// another. Both lookups create a blank entry the first time an action or device is seen.
		ActionState::DeviceState &device_state = state.device_states[device];
		device_state.pressed[event_index] = is_pressed;
		device_state.strength[event_index] = p_event->get_action_strength(action);
		device_state.raw_strength[event_index] = p_event->get_action_raw_strength(action);
		device_state.event_kind[event_index] = p_event->get_event_kind();
		// A real event that does not press the action also ends a hold started by action_press,
		// which would otherwise keep the action down.
		if (!is_pressed) {
			state.pressed_by_call = false;
			state.strength_by_call = 0.0f;
		}
		// Overwritten by each matching event, so queries for an exact match go by the most recent
		// one.
		state.exact = map->event_is_action(p_event, action, true);

		// Taken before the cache is rebuilt, since only a change counts. If a key and a joypad
		// button both hold the action, letting go of the key leaves cached_pressed true and stamps
		// no release; letting go of the button then does.
		const bool was_pressed = state.cached_pressed;
		_update_action_cache(action, state);
		if (state.cached_pressed && !was_pressed) {
			// The press belongs to the next physics frame but to the current process frame.
			// Handled while the physics counter reads 41, it is stored as 42 and reported by
			// queries during physics frame 42.
			state.press_physics_frame = physics_frames() + 1;
			state.press_process_frame = process_frames();
			state.press_event_id = p_event->get_instance_id();
		}
		if (!state.cached_pressed && was_pressed) {
			state.release_physics_frame = physics_frames() + 1;
			state.release_process_frame = process_frames();
			state.release_event_id = p_event->get_instance_id();
		}
	}
	return true;
}

// Rebuilds the combined state from nothing, because a maximum cannot be lowered in place when one
// source lets go.
void Input::_update_action_cache(const StringName &p_action, ActionState &r_state) {
	r_state.cached_pressed = false;
	r_state.cached_strength = 0.0f;
	r_state.cached_raw_strength = 0.0f;

	InputMap *map = InputMap::get_singleton();
	const List<Ref<InputEvent>> *events = map ? map->action_get_events(p_action) : nullptr;
	const int bound = events ? events->size() : 0;
	// Slot N (the number of bound events) is where an action event without an index lands. An
	// action with MAX_EVENT or more bound events has no slot beyond the arrays to read.
	const int slots = std::min(bound + 1, int(MAX_EVENT));
	// The action is pressed if any slot is, and its strength is the largest one rather than a sum.
	// With three bound events, slots 0 to 3 are read; strengths of 0.4 and 0.7 combine to 0.7.
	for (const KeyValue<int, ActionState::DeviceState> &entry : r_state.device_states) {
		for (int i = 0; i < slots; i++) {
			r_state.cached_pressed = r_state.cached_pressed || entry.value.pressed[i];
			r_state.cached_strength = std::max(r_state.cached_strength, entry.value.strength[i]);
			r_state.cached_raw_strength = std::max(r_state.cached_raw_strength, entry.value.raw_strength[i]);
		}
	}
	// A press made by code counts as one more source, so it can raise the strength but does not
	// lower what a device reports.
	if (r_state.pressed_by_call) {
		r_state.cached_pressed = true;
		r_state.cached_strength = std::max(r_state.cached_strength, r_state.strength_by_call);
		r_state.cached_raw_strength = std::max(r_state.cached_raw_strength, r_state.strength_by_call);
	}
}

// Holds the action as if by a device until action_release is called or a matching event reports it
// not pressed.
void Input::action_press(const StringName &p_action, float p_strength) {
	CHECK_NULL(InputMap::get_singleton());
	CHECK_FAIL_MSG(!InputMap::get_singleton()->has_action(p_action), InputMap::get_singleton()->describe_missing_action(p_action));
	ActionState &state = action_states[p_action];
	// Pressing an action that is already down keeps its first frame stamps, so it is not reported
	// as just pressed again.
	if (!state.cached_pressed) {
		// An empty id, since no event caused this press. The query by event will therefore not
		// match it to a real event.
		state.press_event_id = ObjectID();
		state.press_physics_frame = physics_frames() + 1;
		state.press_process_frame = process_frames();
	}
	state.exact = true;
	state.pressed_by_call = true;
	// Limited to 0 through 1: 1.5 becomes 1 and -0.2 becomes 0. A strength of 0 still counts as
	// pressed.
	state.strength_by_call = p_strength < 0.0f ? 0.0f : (p_strength > 1.0f ? 1.0f : p_strength);
	_update_action_cache(p_action, state);
}

// Lets the action go for every source at once.
void Input::action_release(const StringName &p_action) {
	CHECK_NULL(InputMap::get_singleton());
	CHECK_FAIL_MSG(!InputMap::get_singleton()->has_action(p_action), InputMap::get_singleton()->describe_missing_action(p_action));
	ActionState &state = action_states[p_action];
	state.cached_pressed = false;
	state.cached_strength = 0.0f;
	state.cached_raw_strength = 0.0f;
	state.release_physics_frame = physics_frames() + 1;
	state.release_process_frame = process_frames();
	state.release_event_id = ObjectID();
	// Forgets what the devices reported, so a key that is physically still down no longer holds
	// the action until a further event fills its slot again.
	state.device_states.clear();
	state.exact = true;
	state.pressed_by_call = false;
	state.strength_by_call = 0.0f;
}

// Uses getptr so that asking about an action does not create an entry for it. Null covers both an
// action that has had no input yet and one whose last input was not an exact match; the callers
// answer false or zero.
const Input::ActionState *Input::_query_state(const StringName &p_action, bool p_exact_match) const {
	const ActionState *state = action_states.getptr(p_action);
	if (!state || (p_exact_match && !state->exact)) {
		return nullptr;
	}
	return state;
}

bool Input::is_action_pressed(const StringName &p_action, bool p_exact_match) const {
	CHECK_NULL_V(InputMap::get_singleton(), false);
	CHECK_FAIL_V_MSG(!InputMap::get_singleton()->has_action(p_action), false, InputMap::get_singleton()->describe_missing_action(p_action));
	const ActionState *state = _query_state(p_action, p_exact_match);
	return state && state->cached_pressed;
}

bool Input::is_action_just_pressed(const StringName &p_action, bool p_exact_match) const {
	CHECK_NULL_V(InputMap::get_singleton(), false);
	CHECK_FAIL_V_MSG(!InputMap::get_singleton()->has_action(p_action), false, InputMap::get_singleton()->describe_missing_action(p_action));
	const ActionState *state = _query_state(p_action, p_exact_match);
	// By default a press counts for its whole frame even if the action was let go again within it,
	// so a quick tap is not lost. The legacy setting also asks that the action still be down.
	if (!state || (legacy_just_pressed_behavior && !state->cached_pressed)) {
		return false;
	}
	return in_physics_frame() ? state->press_physics_frame == physics_frames() : state->press_process_frame == process_frames();
}

bool Input::is_action_just_released(const StringName &p_action, bool p_exact_match) const {
	CHECK_NULL_V(InputMap::get_singleton(), false);
	CHECK_FAIL_V_MSG(!InputMap::get_singleton()->has_action(p_action), false, InputMap::get_singleton()->describe_missing_action(p_action));
	const ActionState *state = _query_state(p_action, p_exact_match);
	// Mirrors the press query: under the legacy setting, an action pressed again within the same
	// frame no longer counts as just released.
	if (!state || (legacy_just_pressed_behavior && state->cached_pressed)) {
		return false;
	}
	return in_physics_frame() ? state->release_physics_frame == physics_frames() : state->release_process_frame == process_frames();
}

bool Input::is_action_just_pressed_by_event(const StringName &p_action, const Ref<InputEvent> &rp_event, bool p_exact_match) const {
	CHECK_NULL_V(InputMap::get_singleton(), false);
	CHECK_FAIL_V_MSG(!InputMap::get_singleton()->has_action(p_action), false, InputMap::get_singleton()->describe_missing_action(p_action));
	if (rp_event.is_null()) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_event\" is null.");
		return false;
	}
	const ActionState *state = _query_state(p_action, p_exact_match);
	// Matches only the event that changed the action from up to down. A second binding pressed
	// while the action is already held leaves the stored id alone, so its event gives false.
	if (!state || state->press_event_id != rp_event->get_instance_id() || (legacy_just_pressed_behavior && !state->cached_pressed)) {
		return false;
	}
	return in_physics_frame() ? state->press_physics_frame == physics_frames() : state->press_process_frame == process_frames();
}

bool Input::is_action_just_released_by_event(const StringName &p_action, const Ref<InputEvent> &rp_event, bool p_exact_match) const {
	CHECK_NULL_V(InputMap::get_singleton(), false);
	CHECK_FAIL_V_MSG(!InputMap::get_singleton()->has_action(p_action), false, InputMap::get_singleton()->describe_missing_action(p_action));
	if (rp_event.is_null()) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_event\" is null.");
		return false;
	}
	const ActionState *state = _query_state(p_action, p_exact_match);
	// With several sources holding the action, the stored id is that of the last one to let go.
	if (!state || state->release_event_id != rp_event->get_instance_id() || (legacy_just_pressed_behavior && state->cached_pressed)) {
		return false;
	}
	return in_physics_frame() ? state->release_physics_frame == physics_frames() : state->release_process_frame == process_frames();
}

float Input::get_action_strength(const StringName &p_action, bool p_exact_match) const {
	CHECK_NULL_V(InputMap::get_singleton(), 0.0f);
	CHECK_FAIL_V_MSG(!InputMap::get_singleton()->has_action(p_action), 0.0, InputMap::get_singleton()->describe_missing_action(p_action));
	const ActionState *state = _query_state(p_action, p_exact_match);
	return state ? state->cached_strength : 0.0f;
}

float Input::get_action_raw_strength(const StringName &p_action, bool p_exact_match) const {
	CHECK_NULL_V(InputMap::get_singleton(), 0.0f);
	CHECK_FAIL_V_MSG(!InputMap::get_singleton()->has_action(p_action), 0.0, InputMap::get_singleton()->describe_missing_action(p_action));
	const ActionState *state = _query_state(p_action, p_exact_match);
	return state ? state->cached_raw_strength : 0.0f;
}

// Opposite actions cancel: 0.9 positive against 0.2 negative gives 0.7, and both at full strength
// give 0.
float Input::get_axis(const StringName &p_negative_action, const StringName &p_positive_action) const {
	const float positive = get_action_strength(p_positive_action);
	const float negative = get_action_strength(p_negative_action);
	return positive - negative;
}

// Combines four raw strengths and then applies a single round deadzone to the result, so diagonal
// directions are treated like straight ones.
Vector2 Input::get_vector(const StringName &p_negative_x, const StringName &p_positive_x, const StringName &p_negative_y, const StringName &p_positive_y, float p_deadzone) const {
	const float positive_y = get_action_raw_strength(p_positive_y);
	const float negative_y = get_action_raw_strength(p_negative_y);
	const float positive_x = get_action_raw_strength(p_positive_x);
	const float negative_x = get_action_raw_strength(p_negative_x);
	const Vector2 vector(positive_x - negative_x, positive_y - negative_y);

	float deadzone = p_deadzone;
	InputMap *map = InputMap::get_singleton();
	// A negative p_deadzone, the default in the script binding, asks for the average of the four
	// actions' own deadzones. Values of 0.2, 0.2, 0.4 and 0.4 sum to 1.2 and give 0.3.
	if (deadzone < 0.0f && map) {
		const float sum = map->action_get_deadzone(p_negative_x) + map->action_get_deadzone(p_positive_x) + map->action_get_deadzone(p_positive_y) + map->action_get_deadzone(p_negative_y);
		deadzone = float(0.25 * double(sum));
	}
	const float length = vector.length();
	if (length <= deadzone) {
		return Vector2();
	}
	// Two full axes would reach about 1.41, so longer vectors are cut to length 1 with their
	// direction kept: (1, 1) becomes about (0.71, 0.71).
	if (length > 1.0f) {
		return vector / length;
	}
	// Stretches the range from the deadzone up to 1 over 0 to 1, so movement starts gently instead
	// of jumping at the edge. With a deadzone of 0.2, (0.6, 0) has length 0.6, gives 0.4 / 0.8 =
	// 0.5 and returns (0.5, 0). The checks above leave deadzone < length <= 1, so 1 - deadzone is
	// above zero.
	return vector * (((length - deadzone) / (1.0f - deadzone)) / length);
}

// ---- The machine's motion sensors

Vector3 Input::get_gravity() const {
	// The three components are copied under the lock, so a reader cannot get a mix of old and new
	// values while another thread stores a reading.
	MutexLock lock(mutex);
	return gravity;
}

Vector3 Input::get_accelerometer() const {
	MutexLock lock(mutex);
	return accelerometer;
}

Vector3 Input::get_magnetometer() const {
	MutexLock lock(mutex);
	return magnetometer;
}

Vector3 Input::get_gyroscope() const {
	MutexLock lock(mutex);
	return gyroscope;
}

void Input::set_gravity(const Vector3 &p_gravity) {
	MutexLock lock(mutex);
	gravity = p_gravity;
}

void Input::set_accelerometer(const Vector3 &p_accel) {
	MutexLock lock(mutex);
	accelerometer = p_accel;
}

void Input::set_magnetometer(const Vector3 &p_magnetometer) {
	MutexLock lock(mutex);
	magnetometer = p_magnetometer;
}

void Input::set_gyroscope(const Vector3 &p_gyroscope) {
	MutexLock lock(mutex);
	gyroscope = p_gyroscope;
}

// ---- Held input and mouse state

void Input::set_use_accumulated_input(bool p_enable) {
	// Turning this off does not empty the buffer; events already waiting stay there until the next
	// flush_buffered_events.
	use_accumulated_input = p_enable;
}

bool Input::is_using_accumulated_input() {
	return use_accumulated_input;
}

void Input::set_agile_event_flushing(bool p_enable) {
	// Has an effect only while accumulated input is off, since parse_input_event tests that first.
	agile_event_flushing = p_enable;
}

bool Input::is_agile_event_flushing() {
	return agile_event_flushing;
}

void Input::set_emulate_touch_from_mouse(bool p_emulate) {
	emulate_touch_from_mouse = p_emulate;
}

bool Input::is_emulating_touch_from_mouse() const {
	return emulate_touch_from_mouse;
}

void Input::set_emulate_mouse_from_touch(bool p_emulate) {
	emulate_mouse_from_touch = p_emulate;
}

bool Input::is_emulating_mouse_from_touch() const {
	return emulate_mouse_from_touch;
}

void Input::set_event_dispatch_function(EventDispatchFunc p_function) {
	event_dispatch_function = p_function;
}

Vector2 Input::get_mouse_position() const {
	return mouse_position;
}

void Input::set_mouse_position(const Vector2 &p_position) {
	mouse_position = p_position;
}

BitField<MouseButtonMask> Input::get_mouse_button_mask() const {
	return mouse_button_mask;
}

Vector2 Input::get_last_mouse_velocity() {
	// An update without movement lets the waiting time count, so the speed falls to zero once the
	// mouse rests instead of staying at its last value. This changes the track, which is why the
	// getter is not const.
	mouse_velocity_track.update(Vector2(), Vector2());
	return mouse_velocity_track.velocity;
}

Vector2 Input::get_last_mouse_screen_velocity() {
	mouse_velocity_track.update(Vector2(), Vector2());
	return mouse_velocity_track.screen_velocity;
}

// Ends the mouse press that a touch started, for cases where the touch's own release will not do
// it. Does nothing if no finger is driving the mouse.
void Input::release_emulated_touch_mouse() {
	MutexLock lock(mutex);
	if (mouse_from_touch_index == -1) {
		return;
	}
	// Cleared before the release is handled, because dispatch lets the mutex go. A handler that
	// calls back in here then finds nothing left to release.
	mouse_from_touch_index = -1;
	Ref<InputEventMouseButton> release;
	release.instantiate();
	release->set_device(InputEvent::DEVICE_ID_EMULATION);
	// The touch is not at hand here, so the release happens where the mouse was last seen.
	release->set_position(mouse_position);
	release->set_global_position(mouse_position);
	release->set_pressed(false);
	release->set_button_index(MouseButton::LEFT);
	// The stored mask still has the left button at this point; the call below removes it. The
	// event is given the mask as it will be afterwards.
	release->set_button_mask(BitField<MouseButtonMask>(int64_t(mouse_button_mask) & ~int64_t(MouseButtonMask::LEFT)));
	_parse_input_event_impl(release, true);
}

// Reads the state left by handled events, so a key press still waiting in the buffer does not show
// yet. The other held-state queries behave the same way.
bool Input::is_key_pressed(Key p_keycode) const {
	MutexLock lock(mutex);
	return pressed_keys.has(p_keycode);
}

bool Input::is_physical_key_pressed(Key p_keycode) const {
	MutexLock lock(mutex);
	return pressed_physical_keys.has(p_keycode);
}

bool Input::is_key_label_pressed(Key p_keycode) const {
	MutexLock lock(mutex);
	return pressed_key_labels.has(p_keycode);
}

bool Input::is_mouse_button_pressed(MouseButton p_button) const {
	MutexLock lock(mutex);
	return (int64_t(mouse_button_mask) & int64_t(mouse_button_to_mask(p_button))) != 0;
}

bool Input::is_joy_button_pressed(int p_device, JoyButton p_button) const {
	MutexLock lock(mutex);
	return pressed_joy_buttons.has(joy_key(p_device, int(p_button)));
}

bool Input::is_anything_pressed() const {
	MutexLock lock(mutex);
	if (!pressed_keys.is_empty() || !pressed_joy_buttons.is_empty() || int64_t(mouse_button_mask) != 0) {
		return true;
	}
	// Looks at the actions as well, since one pressed by action_press or by a joypad axis leaves
	// no trace in the sets tested above.
	for (const KeyValue<StringName, ActionState> &entry : action_states) {
		if (entry.value.cached_pressed) {
			return true;
		}
	}
	return false;
}

float Input::get_joy_axis(int p_device, JoyAxis p_axis) const {
	MutexLock lock(mutex);
	// An axis that has not reported yet reads as 0, and getptr avoids creating an entry for it.
	const float *value = joy_axis_values.getptr(joy_key(p_device, int(p_axis)));
	return value ? *value : 0.0f;
}

void Input::store_joy_axis_value(int p_device, JoyAxis p_axis, float p_value) {
	MutexLock lock(mutex);
	joy_axis_values[joy_key(p_device, int(p_axis))] = p_value;
}

void Input::_bind_methods() {
	// In the order scripts and extensions see them.
	ClassDB::bind_method("is_anything_pressed", &Input::is_anything_pressed);
	ClassDB::bind_method("is_key_pressed", &Input::is_key_pressed);
	ClassDB::bind_method("is_physical_key_pressed", &Input::is_physical_key_pressed);
	ClassDB::bind_method("is_key_label_pressed", &Input::is_key_label_pressed);
	ClassDB::bind_method("is_mouse_button_pressed", &Input::is_mouse_button_pressed);
	ClassDB::bind_method("is_joy_button_pressed", &Input::is_joy_button_pressed);
	// Values after the method pointer are defaults for the last parameters, so false here lets
	// scripts leave out p_exact_match.
	ClassDB::bind_method("is_action_pressed", &Input::is_action_pressed, false);
	ClassDB::bind_method("is_action_just_pressed", &Input::is_action_just_pressed, false);
	ClassDB::bind_method("is_action_just_released", &Input::is_action_just_released, false);
	ClassDB::bind_method("is_action_just_pressed_by_event", &Input::is_action_just_pressed_by_event, false);
	ClassDB::bind_method("is_action_just_released_by_event", &Input::is_action_just_released_by_event, false);
	ClassDB::bind_method("get_action_strength", &Input::get_action_strength, false);
	ClassDB::bind_method("get_action_raw_strength", &Input::get_action_raw_strength, false);
	ClassDB::bind_method("get_axis", &Input::get_axis);
	// The default of -1 is negative on purpose: it makes get_vector average the actions' own
	// deadzones.
	ClassDB::bind_method("get_vector", &Input::get_vector, -1.0f);
	ClassDB::bind_method("add_joy_mapping", &Input::add_joy_mapping, false);
	ClassDB::bind_method("remove_joy_mapping", &Input::remove_joy_mapping);
	ClassDB::bind_method("is_joy_known", &Input::is_joy_known);
	ClassDB::bind_method("get_joy_axis", &Input::get_joy_axis);
	ClassDB::bind_method("get_joy_name", &Input::get_joy_name);
	ClassDB::bind_method("get_joy_guid", &Input::get_joy_guid);
	ClassDB::bind_method("get_joy_info", &Input::get_joy_info);
	ClassDB::bind_method("should_ignore_device", &Input::should_ignore_device);
	ClassDB::bind_method("get_connected_joypads", &Input::_get_connected_joypads_array);
	ClassDB::bind_method("get_joy_vibration_strength", &Input::get_joy_vibration_strength);
	ClassDB::bind_method("get_joy_vibration_duration", &Input::get_joy_vibration_duration);
	ClassDB::bind_method("get_joy_vibration_remaining_duration", &Input::get_joy_vibration_remaining_duration);
	ClassDB::bind_method("is_joy_vibrating", &Input::is_joy_vibrating);
	ClassDB::bind_method("has_joy_vibration", &Input::has_joy_vibration);
	ClassDB::bind_method("start_joy_vibration", &Input::start_joy_vibration, 0.0f);
	ClassDB::bind_method("stop_joy_vibration", &Input::stop_joy_vibration);
	ClassDB::bind_method("vibrate_handheld", &Input::vibrate_handheld, 500, -1.0f);
	ClassDB::bind_method("set_ignore_joypad_on_unfocused_application", &Input::set_ignore_joypad_on_unfocused_application);
	ClassDB::bind_method("is_ignoring_joypad_on_unfocused_application", &Input::is_ignoring_joypad_on_unfocused_application);
	ClassDB::bind_method("get_gravity", &Input::get_gravity);
	ClassDB::bind_method("get_accelerometer", &Input::get_accelerometer);
	ClassDB::bind_method("get_magnetometer", &Input::get_magnetometer);
	ClassDB::bind_method("get_gyroscope", &Input::get_gyroscope);
	ClassDB::bind_method("get_joy_accelerometer", &Input::get_joy_accelerometer);
	ClassDB::bind_method("get_joy_gravity", &Input::get_joy_gravity);
	ClassDB::bind_method("get_joy_gyroscope", &Input::get_joy_gyroscope);
	ClassDB::bind_method("get_joy_motion_sensors_rate", &Input::get_joy_motion_sensors_rate);
	ClassDB::bind_method("is_joy_motion_sensors_enabled", &Input::is_joy_motion_sensors_enabled);
	ClassDB::bind_method("set_joy_motion_sensors_enabled", &Input::set_joy_motion_sensors_enabled);
	ClassDB::bind_method("has_joy_motion_sensors", &Input::has_joy_motion_sensors);
	ClassDB::bind_method("start_joy_motion_sensors_calibration", &Input::start_joy_motion_sensors_calibration);
	ClassDB::bind_method("stop_joy_motion_sensors_calibration", &Input::stop_joy_motion_sensors_calibration);
	ClassDB::bind_method("clear_joy_motion_sensors_calibration", &Input::clear_joy_motion_sensors_calibration);
	ClassDB::bind_method("get_joy_motion_sensors_calibration", &Input::get_joy_motion_sensors_calibration);
	ClassDB::bind_method("set_joy_motion_sensors_calibration", &Input::set_joy_motion_sensors_calibration);
	ClassDB::bind_method("is_joy_motion_sensors_calibrated", &Input::is_joy_motion_sensors_calibrated);
	ClassDB::bind_method("is_joy_motion_sensors_calibrating", &Input::is_joy_motion_sensors_calibrating);
	ClassDB::bind_method("set_gravity", &Input::set_gravity);
	ClassDB::bind_method("set_accelerometer", &Input::set_accelerometer);
	ClassDB::bind_method("set_magnetometer", &Input::set_magnetometer);
	ClassDB::bind_method("set_gyroscope", &Input::set_gyroscope);
	ClassDB::bind_method("set_joy_light", &Input::set_joy_light);
	ClassDB::bind_method("has_joy_light", &Input::has_joy_light);
	ClassDB::bind_method("get_last_mouse_velocity", &Input::get_last_mouse_velocity);
	ClassDB::bind_method("get_last_mouse_screen_velocity", &Input::get_last_mouse_screen_velocity);
	ClassDB::bind_method("get_mouse_button_mask", &Input::get_mouse_button_mask);
	ClassDB::bind_method("set_mouse_mode", &Input::set_mouse_mode);
	ClassDB::bind_method("get_mouse_mode", &Input::get_mouse_mode);
	ClassDB::bind_method("warp_mouse", &Input::warp_mouse);
	ClassDB::bind_method("action_press", &Input::action_press, 1.0f);
	ClassDB::bind_method("action_release", &Input::action_release);
	ClassDB::bind_method("set_default_cursor_shape", &Input::set_default_cursor_shape, CURSOR_ARROW);
	ClassDB::bind_method("get_current_cursor_shape", &Input::get_current_cursor_shape);
	ClassDB::bind_method("set_custom_mouse_cursor", &Input::set_custom_mouse_cursor, CURSOR_ARROW, Vector2());
	ClassDB::bind_method("parse_input_event", &Input::parse_input_event);
	ClassDB::bind_method("set_use_accumulated_input", &Input::set_use_accumulated_input);
	ClassDB::bind_method("is_using_accumulated_input", &Input::is_using_accumulated_input);
	ClassDB::bind_method("flush_buffered_events", &Input::flush_buffered_events);
	ClassDB::bind_method("set_emulate_mouse_from_touch", &Input::set_emulate_mouse_from_touch);
	ClassDB::bind_method("is_emulating_mouse_from_touch", &Input::is_emulating_mouse_from_touch);
	ClassDB::bind_method("set_emulate_touch_from_mouse", &Input::set_emulate_touch_from_mouse);
	ClassDB::bind_method("is_emulating_touch_from_mouse", &Input::is_emulating_touch_from_mouse);

	const StringName cls = get_class_static();
	// The position in the array is the constant's value, so the names must follow the enum's
	// order. The loop uses <= because MOUSE_MODE_MAX is registered as well.
	const char *const mouse_modes[] = { "MOUSE_MODE_VISIBLE", "MOUSE_MODE_HIDDEN", "MOUSE_MODE_CAPTURED", "MOUSE_MODE_CONFINED", "MOUSE_MODE_CONFINED_HIDDEN", "MOUSE_MODE_MAX" };
	for (int i = 0; i <= MOUSE_MODE_MAX; i++) {
		ClassDB::bind_integer_constant(cls, "MouseMode", mouse_modes[i], i);
	}
	// Also in enum order, but CURSOR_MAX itself is not registered, hence the < in the loop. A new
	// cursor shape needs its name added here, or the loop would read past the end of the array.
	const char *const cursors[] = { "CURSOR_ARROW", "CURSOR_IBEAM", "CURSOR_POINTING_HAND", "CURSOR_CROSS", "CURSOR_WAIT", "CURSOR_BUSY", "CURSOR_DRAG", "CURSOR_CAN_DROP", "CURSOR_FORBIDDEN", "CURSOR_VSIZE", "CURSOR_HSIZE", "CURSOR_BDIAGSIZE", "CURSOR_FDIAGSIZE", "CURSOR_MOVE", "CURSOR_VSPLIT", "CURSOR_HSPLIT", "CURSOR_HELP" };
	for (int i = 0; i < CURSOR_MAX; i++) {
		ClassDB::bind_integer_constant(cls, "CursorShape", cursors[i], i);
	}
	// The hint lists the modes by position and has to stay in step with the names above. The
	// accessors are given by name, so renaming one means changing its binding and this line
	// together.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "mouse_mode", PROPERTY_HINT_ENUM, "Visible,Hidden,Captured,Confined,Confined Hidden"), "set_mouse_mode", "get_mouse_mode");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "ignore_joypad_on_unfocused_application"), "set_ignore_joypad_on_unfocused_application", "is_ignoring_joypad_on_unfocused_application");
	ClassDB::add_signal(cls, MethodInfo("joy_connection_changed", PropertyInfo(Variant::INT, "device"), PropertyInfo(Variant::BOOL, "connected")));
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "emulate_mouse_from_touch"), "set_emulate_mouse_from_touch", "is_emulating_mouse_from_touch");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "emulate_touch_from_mouse"), "set_emulate_touch_from_mouse", "is_emulating_touch_from_mouse");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "use_accumulated_input"), "set_use_accumulated_input", "is_using_accumulated_input");
	ClassDB::bind_compatibility_method("vibrate_handheld", &Input::_vibrate_handheld_compat, 500);
}
