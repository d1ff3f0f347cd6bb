// DisplayServerHeadless: the registry record's functions, creation (the dummy renderer made
// current, a plain native menu, the input dispatch installed), event processing and teardown.
#include "servers/display/display_server_headless.h"

#include "core/input/input.h"
#include "servers/display/native_menu.h"
#include "servers/rendering/dummy/rasterizer_dummy.h"

Vector<String> DisplayServerHeadless::get_rendering_drivers_func() {
	Vector<String> drivers;
	drivers.push_back("dummy");
	return drivers;
}

DisplayServer *DisplayServerHeadless::create_func(const String &, WindowMode, VSyncMode, uint32_t, const Vector2i *,
		const Vector2i &, int, int, int64_t, Error &r_error) {
	r_error = OK;
	// Nothing is drawn: the rendering server, once it starts, creates the dummy renderer.
	RasterizerDummy::make_current();
	return memnew(DisplayServerHeadless);
}

DisplayServerHeadless::DisplayServerHeadless() {
	native_menu = memnew(NativeMenu);
	if (Input *input = Input::get_singleton()) {
		input->set_event_dispatch_function(_dispatch_input_events);
	}
}

DisplayServerHeadless::~DisplayServerHeadless() {
	// The dispatch function handed to Input goes with the server: an event flushed later must not
	// reach a dead object.
	if (Input *input = Input::get_singleton()) {
		input->set_event_dispatch_function(nullptr);
	}
	memdelete(native_menu);
	native_menu = nullptr;
}

void DisplayServerHeadless::_dispatch_input_events(const Ref<InputEvent> &p_event) {
	// The current server may be another implementation, or none: only a headless one is read.
	DisplayServerHeadless *ds = Object::down_cast<DisplayServerHeadless>(DisplayServer::get_singleton());
	if (!ds || !ds->input_event_callback.is_valid()) {
		return;
	}
	const Variant event = p_event;
	const Variant *arguments[1] = { &event };
	Variant result;
	Callable::CallError error;
	ds->input_event_callback.callp(arguments, 1, result, error);
}

void DisplayServerHeadless::process_events() {
	if (Input *input = Input::get_singleton()) {
		input->flush_buffered_events();
	}
}

void DisplayServerHeadless::window_set_input_event_callback(const Callable &p_callable, int32_t) {
	input_event_callback = p_callable;
}
