// MIDIDriverWinMidi: MIDI input on Windows through WinMM. open() opens and starts every MIDI input
// device; WinMM calls back on its own thread with each short message, which becomes an input event.
#pragma once

#include "core/os/midi_driver.h"
#include "core/templates/vector.h"

class MIDIDriverWinMidi : public MIDIDriver {
	// The WinMM input handles, in the order of connected_input_names; an entry's position is the
	// device index its messages carry. Kept as opaque pointers so this header needs no Windows.
	Vector<void *> open_handles;

public:
	// Opens every input it can; a device that cannot be opened is reported and skipped. Always OK.
	Error open() override;
	// Stops and closes every opened input and empties both lists.
	void close() override;

	MIDIDriverWinMidi() = default;
	~MIDIDriverWinMidi() override;
};
