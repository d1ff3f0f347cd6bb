// The WinMM MIDI input callback's message handling, free of Windows headers so it builds and is
// tested on every host: a short-data message carries one MIDI message packed into its first
// parameter, which becomes one MIDIDriver event; every other WinMM message is ignored.
#pragma once

#include <cstdint>

// WinMM's input message numbers the driver meets.
enum : uint32_t {
	WINMIDI_MIM_OPEN = 0x3C1,
	WINMIDI_MIM_CLOSE = 0x3C2,
	WINMIDI_MIM_DATA = 0x3C3,
	WINMIDI_MIM_LONGDATA = 0x3C4,
	WINMIDI_MIM_ERROR = 0x3C5,
};

// Handles one callback message: for short data, the low byte of p_param1 is the status byte and
// the next two bytes the data bytes, sent for device p_instance. Returns whether an event was sent.
bool winmidi_handle_message(uint32_t p_message, uintptr_t p_instance, uintptr_t p_param1);
