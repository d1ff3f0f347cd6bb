// MIDIDriver: the abstract MIDI input driver. The platform layer owns one concrete driver, which
// opens the system's MIDI inputs and hands each complete short message to send_event; that turns
// the raw bytes into an InputEventMIDI for the Input singleton.
#pragma once

#include "core/errors/error_list.h"
#include "core/variant/variant.h"

#include <cstdint>

class MIDIDriver {
	// The driver the engine talks to: the most recently constructed one, null once it is deleted.
	static MIDIDriver *singleton;

protected:
	// Names of the opened inputs, filled by the concrete driver.
	PackedStringArray connected_input_names;

public:
	// How many data bytes follow a status byte of each message code.
	class Parser {
	public:
		static int expected_data(int p_msg);
	};

	static MIDIDriver *get_singleton();

	// Turns one message (status byte, then p_data_len data bytes) from input p_device into an
	// InputEventMIDI and hands it to the Input singleton. Runs on the system's MIDI thread.
	static void send_event(int32_t p_device_index, uint8_t p_status, const uint8_t *p_data = nullptr, size_t p_data_len = 0);

	virtual Error open() = 0;
	virtual void close() = 0;

	PackedStringArray get_connected_inputs() const;

	MIDIDriver();
	virtual ~MIDIDriver();
};
