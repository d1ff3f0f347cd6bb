// MIDIDriver: the driver singleton, the data-length table of MIDI messages, and the decoding of
// one raw message into an InputEventMIDI for the Input singleton.
#include "core/os/midi_driver.h"

#include "core/errors/error_macros.h"
#include "core/input/input.h"
#include "core/input/input_event_midi.h"

MIDIDriver *MIDIDriver::singleton = nullptr;

MIDIDriver *MIDIDriver::get_singleton() {
	return singleton;
}

MIDIDriver::MIDIDriver() {
	singleton = this;
}

MIDIDriver::~MIDIDriver() {
	// Cleared so a deleted driver is never reached through the singleton.
	if (singleton == this) {
		singleton = nullptr;
	}
}

PackedStringArray MIDIDriver::get_connected_inputs() const {
	return connected_input_names;
}

int MIDIDriver::Parser::expected_data(int p_msg) {
	switch (MIDIMessage(p_msg)) {
		case MIDIMessage::NOTE_OFF:
		case MIDIMessage::NOTE_ON:
		case MIDIMessage::AFTERTOUCH:
		case MIDIMessage::CONTROL_CHANGE:
		case MIDIMessage::PITCH_BEND:
		case MIDIMessage::SONG_POSITION_POINTER:
			return 2;
		case MIDIMessage::PROGRAM_CHANGE:
		case MIDIMessage::CHANNEL_PRESSURE:
		case MIDIMessage::QUARTER_FRAME:
		case MIDIMessage::SONG_SELECT:
			return 1;
		default:
			return 0;
	}
}

void MIDIDriver::send_event(int32_t p_device_index, uint8_t p_status, const uint8_t *p_data, size_t p_data_len) {
	// A byte below 0x80 is data, not a status; channel messages keep their code in the high
	// nibble and their channel in the low one; system messages are the whole byte.
	int msg = 0;
	if (p_status >= 0xF0) {
		msg = p_status;
	} else if (p_status >= 0x80) {
		msg = p_status >> 4;
	}

	const int expected = Parser::expected_data(msg);
	if (p_data_len < size_t(expected) || (expected > 0 && !p_data)) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"p_data_len < Parser::expected_data(msg)\" is true.");
		return;
	}

	Ref<InputEventMIDI> event;
	event.instantiate();
	event->set_device(p_device_index);
	event->set_channel((p_status >= 0x80 && p_status < 0xF0) ? (p_status & 0xF) : 0);
	event->set_message(MIDIMessage(msg));
	switch (MIDIMessage(msg)) {
		case MIDIMessage::NOTE_OFF:
		case MIDIMessage::NOTE_ON:
			event->set_pitch(p_data[0]);
			event->set_velocity(p_data[1]);
			break;
		case MIDIMessage::AFTERTOUCH:
			event->set_pitch(p_data[0]);
			event->set_pressure(p_data[1]);
			break;
		case MIDIMessage::CONTROL_CHANGE:
			event->set_controller_number(p_data[0]);
			event->set_controller_value(p_data[1]);
			break;
		case MIDIMessage::PROGRAM_CHANGE:
			event->set_instrument(p_data[0]);
			break;
		case MIDIMessage::CHANNEL_PRESSURE:
			event->set_pressure(p_data[0]);
			break;
		case MIDIMessage::PITCH_BEND:
			// 14 bits, least significant part first; 8192 is the centre.
			event->set_pitch(p_data[1] * 128 + p_data[0]);
			break;
		default:
			break;
	}

	Input *input = Input::get_singleton();
	if (input) {
		input->parse_input_event(event);
	}
}
