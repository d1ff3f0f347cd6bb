// Input: the singleton every input event passes through. Events arrive from any thread through
// parse_input_event; they are buffered (merged into the previous one where the kind allows) or
// handled at once, and handled events leave through the dispatch function the display installs.
#pragma once

#include "core/input/input_event.h"
#include "core/object/object.h"
#include "core/os/mutex.h"
#include "core/templates/list.h"

class Input : public Object {
	ZCLASS(Input, Object);

public:
	typedef void (*EventDispatchFunc)(const Ref<InputEvent> &p_event);

private:
	static Input *singleton;

	// Recursive: the handling re-enters for emulated events, and dispatch functions may call back.
	Mutex mutex;
	// Events waiting for flush_buffered_events, oldest first.
	List<Ref<InputEvent>> buffered_events;
	bool use_accumulated_input = true;
	bool agile_event_flushing = false;
	EventDispatchFunc event_dispatch_function = nullptr;

protected:
	static void _bind_methods();

public:
	static Input *get_singleton();

	// Entry point for every event, from any thread. A null event is reported and ignored.
	void parse_input_event(const Ref<InputEvent> &p_event);
	// Handles every buffered event, oldest first, including those added while it runs.
	void flush_buffered_events();
	// Handles one event; the caller holds the lock. The dispatch function runs with it released.
	void _parse_input_event_impl(const Ref<InputEvent> &p_event, bool p_is_emulated);

	void set_use_accumulated_input(bool p_enable);
	bool is_using_accumulated_input();
	void set_agile_event_flushing(bool p_enable);
	bool is_agile_event_flushing();
	void set_event_dispatch_function(EventDispatchFunc p_function);

	Input();
	~Input() override;
};
