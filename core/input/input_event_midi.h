// InputEventMIDI: one short MIDI message as an input event: the channel, the message code and the
// data fields it carries. The MIDI driver fills it from the raw status and data bytes.
#pragma once

#include "core/input/input_enums.h"
#include "core/input/input_event.h"

class InputEventMIDI : public InputEvent {
	ZCLASS(InputEventMIDI, InputEvent);

	int32_t channel = 0;
	MIDIMessage message = MIDIMessage::NONE;
	int32_t pitch = 0;
	int32_t velocity = 0;
	int32_t instrument = 0;
	int32_t pressure = 0;
	int32_t controller_number = 0;
	int32_t controller_value = 0;

protected:
	static void _bind_methods();

public:
	// The setters store the value and send no change notification.
	void set_channel(int p_channel);
	int get_channel() const;
	void set_message(MIDIMessage p_message);
	MIDIMessage get_message() const;
	void set_pitch(int p_pitch);
	int get_pitch() const;
	void set_velocity(int p_velocity);
	int get_velocity() const;
	void set_instrument(int p_instrument);
	int get_instrument() const;
	void set_pressure(int p_pressure);
	int get_pressure() const;
	void set_controller_number(int p_controller_number);
	int get_controller_number() const;
	void set_controller_value(int p_controller_value);
	int get_controller_value() const;

	String as_text() const override;
	String _to_string() override;
	InputEventKind get_event_kind() const override { return KIND_MIDI; }

	InputEventMIDI() = default;
};
