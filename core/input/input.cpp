// Input: the lock, the buffer of waiting events and the hand-over to the dispatch function.
// Held keys, mouse and touch state and the action map come with the rest of the input pipeline.
#include "core/input/input.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"

Input *Input::singleton = nullptr;

Input *Input::get_singleton() {
	return singleton;
}

Input::Input() {
	singleton = this;
}

Input::~Input() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

void Input::parse_input_event(const Ref<InputEvent> &p_event) {
	MutexLock lock(mutex);
	if (p_event.is_null()) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"rp_event\" is null.");
		return;
	}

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
	while (buffered_events.front()) {
		// Held by value: the entry goes before the handling, which may add more events.
		const Ref<InputEvent> event = buffered_events.front()->get();
		buffered_events.pop_front();
		_parse_input_event_impl(event, false);
	}
}

void Input::_parse_input_event_impl(const Ref<InputEvent> &p_event, bool p_is_emulated) {
	(void)p_is_emulated;
	// The dispatch function runs unlocked so handlers may call back into Input.
	if (event_dispatch_function) {
		const EventDispatchFunc dispatch = event_dispatch_function;
		mutex.unlock();
		dispatch(p_event);
		mutex.lock();
	}
}

void Input::set_use_accumulated_input(bool p_enable) {
	use_accumulated_input = p_enable;
}

bool Input::is_using_accumulated_input() {
	return use_accumulated_input;
}

void Input::set_agile_event_flushing(bool p_enable) {
	agile_event_flushing = p_enable;
}

bool Input::is_agile_event_flushing() {
	return agile_event_flushing;
}

void Input::set_event_dispatch_function(EventDispatchFunc p_function) {
	event_dispatch_function = p_function;
}

void Input::_bind_methods() {
	ClassDB::bind_method("parse_input_event", &Input::parse_input_event);
	ClassDB::bind_method("flush_buffered_events", &Input::flush_buffered_events);
	ClassDB::bind_method("set_use_accumulated_input", &Input::set_use_accumulated_input);
	ClassDB::bind_method("is_using_accumulated_input", &Input::is_using_accumulated_input);
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::BOOL, "use_accumulated_input"), "set_use_accumulated_input", "is_using_accumulated_input");
}
