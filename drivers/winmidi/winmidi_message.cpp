// WinMM MIDI input messages to MIDIDriver events.

#include "drivers/winmidi/winmidi_message.h"

#include "core/os/midi_driver.h"

bool winmidi_handle_message(uint32_t p_message, uintptr_t p_instance, uintptr_t p_param1) {
	if (p_message != WINMIDI_MIM_DATA) {
		return false;
	}
	const uint8_t status = uint8_t(p_param1 & 0xFF);
	const uint8_t data[2] = { uint8_t((p_param1 >> 8) & 0xFF), uint8_t((p_param1 >> 16) & 0xFF) };
	// The device index was handed to WinMM as the instance value when the device was opened.
	MIDIDriver::send_event(int32_t(p_instance), status, data, 2);
	return true;
}
