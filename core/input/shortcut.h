// Shortcut: a resource holding input events, any of which triggers it.
#pragma once

#include "core/input/input_event.h"
#include "core/io/resource.h"
#include "core/variant/array.h"

class Shortcut : public Resource {
	ZCLASS(Shortcut, Resource);

	// Shared with whoever set or read it; elements that are not input events are skipped.
	Array events;

protected:
	static void _bind_methods();

public:
	// Refuses an array holding a shortcut event (a shortcut cannot trigger itself through one).
	void set_events(const Array &p_events);
	Array get_events() const;

	bool has_valid_event() const;
	bool matches_event(const Ref<InputEvent> &p_event) const;
	// The text of the first event, or "None".
	String get_as_text() const;

	static Ref<Shortcut> create_for_action(const StringName &p_action);
};
