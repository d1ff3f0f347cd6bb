// InputEventMIDI: the eight message fields, their texts, and the script interface.
#include "core/input/input_event_midi.h"

#include "core/object/class_db.h"

// Keeps the data of one MIDI message and hands it back unchanged: no setter checks a range, clears
// another field or looks at the message code. The code matters only for text, where _to_string
// uses it to choose the fields to print, so a field that a listed kind does not use can hold any
// value without showing up. Scripts reach the same accessors through _bind_methods, which derives
// the properties from the field names. The setters can be called in any order.
void InputEventMIDI::set_channel(int p_channel) {
	channel = p_channel;
}

int InputEventMIDI::get_channel() const {
	return channel;
}

void InputEventMIDI::set_message(MIDIMessage p_message) {
	message = p_message;
}

MIDIMessage InputEventMIDI::get_message() const {
	return message;
}

void InputEventMIDI::set_pitch(int p_pitch) {
	pitch = p_pitch;
}

int InputEventMIDI::get_pitch() const {
	return pitch;
}

void InputEventMIDI::set_velocity(int p_velocity) {
	velocity = p_velocity;
}

int InputEventMIDI::get_velocity() const {
	return velocity;
}

void InputEventMIDI::set_instrument(int p_instrument) {
	instrument = p_instrument;
}

int InputEventMIDI::get_instrument() const {
	return instrument;
}

void InputEventMIDI::set_pressure(int p_pressure) {
	pressure = p_pressure;
}

int InputEventMIDI::get_pressure() const {
	return pressure;
}

void InputEventMIDI::set_controller_number(int p_controller_number) {
	controller_number = p_controller_number;
}

int InputEventMIDI::get_controller_number() const {
	return controller_number;
}

void InputEventMIDI::set_controller_value(int p_controller_value) {
	controller_value = p_controller_value;
}

int InputEventMIDI::get_controller_value() const {
	return controller_value;
}

// Gives the message as its number, not as a name, and leaves the data fields out; _to_string is
// the detailed counterpart.
String InputEventMIDI::as_text() const {
	return vformat("MIDI Input on Channel=%s Message=%s", String::num_int64(channel), String::num_int64(int64_t(message)));
}

// Prints only the fields that belong to the kind of message. Note on with channel 0, pitch 60 and
// velocity 100 gives "InputEventMIDI: Note On: channel=0, pitch=60, velocity=100".
String InputEventMIDI::_to_string() {
	String text;
	switch (message) {
		case MIDIMessage::NOTE_OFF:
			text = vformat("Note Off: channel=%d, pitch=%d, velocity=%d", channel, pitch, velocity);
			break;
		case MIDIMessage::NOTE_ON:
			text = vformat("Note On: channel=%d, pitch=%d, velocity=%d", channel, pitch, velocity);
			break;
		case MIDIMessage::CONTROL_CHANGE:
			text = vformat("Control Change: channel=%d, controller_number=%d, controller_value=%d", channel, controller_number, controller_value);
			break;
		case MIDIMessage::CHANNEL_PRESSURE:
			text = vformat("Channel Pressure: channel=%d, pressure=%d", channel, pressure);
			break;
		case MIDIMessage::PITCH_BEND:
			// The bend amount is read from the same field that holds the note in the two note
			// messages, so the meaning of pitch depends on the message.
			text = vformat("Pitch Bend: channel=%d, pitch=%d", channel, pitch);
			break;
		// Takes all remaining codes, NONE included, and prints every field, so no data is hidden
		// for a kind without a text of its own.
		default:
			text = vformat("channel=%d, message=%d, pitch=%d, velocity=%d, pressure=%d, controller_number=%d, controller_value=%d, instrument=%d",
					channel, int64_t(message), pitch, velocity, pressure, controller_number, controller_value, instrument);
			break;
	}
	return "InputEventMIDI: " + text;
}

void InputEventMIDI::_bind_methods() {
	ClassDB::bind_method("set_channel", &InputEventMIDI::set_channel);
	ClassDB::bind_method("get_channel", &InputEventMIDI::get_channel);
	ClassDB::bind_method("set_message", &InputEventMIDI::set_message);
	ClassDB::bind_method("get_message", &InputEventMIDI::get_message);
	ClassDB::bind_method("set_pitch", &InputEventMIDI::set_pitch);
	ClassDB::bind_method("get_pitch", &InputEventMIDI::get_pitch);
	ClassDB::bind_method("set_velocity", &InputEventMIDI::set_velocity);
	ClassDB::bind_method("get_velocity", &InputEventMIDI::get_velocity);
	ClassDB::bind_method("set_instrument", &InputEventMIDI::set_instrument);
	ClassDB::bind_method("get_instrument", &InputEventMIDI::get_instrument);
	ClassDB::bind_method("set_pressure", &InputEventMIDI::set_pressure);
	ClassDB::bind_method("get_pressure", &InputEventMIDI::get_pressure);
	ClassDB::bind_method("set_controller_number", &InputEventMIDI::set_controller_number);
	ClassDB::bind_method("get_controller_number", &InputEventMIDI::get_controller_number);
	ClassDB::bind_method("set_controller_value", &InputEventMIDI::set_controller_value);
	ClassDB::bind_method("get_controller_value", &InputEventMIDI::get_controller_value);

	const StringName cls = get_class_static();
	// Both accessor names are built from the field name: "pitch" gives set_pitch and get_pitch. A
	// name added here needs both methods bound above under exactly those names.
	for (const char *field : { "channel", "message", "pitch", "velocity", "instrument", "pressure", "controller_number", "controller_value" }) {
		const String name(field);
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, name), StringName("set_" + name), StringName("get_" + name));
	}
}
