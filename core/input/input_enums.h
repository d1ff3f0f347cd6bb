// Enumerations carried by input events. MIDIMessage lives here, beside the other input enums,
// so the global constants (MIDI_MESSAGE_NOTE_ON …) and the MIDI driver can both reach it
// without pulling in the event classes.
#pragma once

#include <cstdint>

// MIDI 1.0 message codes: the high four bits of the status byte for channel messages (8 to 14),
// the whole status byte for system messages (240 to 255), NONE for a byte without its top bit.
enum class MIDIMessage : int32_t {
	NONE = 0,
	NOTE_OFF = 0x8,
	NOTE_ON = 0x9,
	AFTERTOUCH = 0xA,
	CONTROL_CHANGE = 0xB,
	PROGRAM_CHANGE = 0xC,
	CHANNEL_PRESSURE = 0xD,
	PITCH_BEND = 0xE,
	SYSTEM_EXCLUSIVE = 0xF0,
	QUARTER_FRAME,
	SONG_POSITION_POINTER,
	SONG_SELECT,
	TUNE_REQUEST = 0xF6,
	TIMING_CLOCK = 0xF8,
	START = 0xFA,
	CONTINUE,
	STOP,
	ACTIVE_SENSING = 0xFE,
	SYSTEM_RESET = 0xFF,
};
