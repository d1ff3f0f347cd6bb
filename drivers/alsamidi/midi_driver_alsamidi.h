// MIDI input on Linux through ALSA's raw MIDI interface. open() opens every raw MIDI input of every
// sound card and starts one reader thread; the thread cuts each device's byte stream into complete
// short messages and hands them to MIDIDriver::send_event.
#pragma once

#include "core/os/midi_driver.h"
#include "core/os/thread.h"
#include "core/templates/local_vector.h"

#include <atomic>
#include <cstdint>

typedef struct _snd_rawmidi snd_rawmidi_t;

class MIDIDriverALSAMidi : public MIDIDriver {
public:
	// Cuts a raw MIDI byte stream into short messages. Raw devices use running status (data
	// bytes that repeat the last channel status), send real-time bytes in the middle of other
	// messages, and send system-exclusive blocks; the parser resolves the first, passes the second
	// through at once, and skips the third, so every message it returns has its status byte.
	class InputParser {
		uint8_t status = 0; // Status of the message being collected; 0 while none.
		uint8_t data[2] = {};
		int received = 0;
		int expected = 0;
		bool in_system_exclusive = false;

	public:
		// Feeds one byte. True when it completes a message: then r_status holds its status and
		// r_data its two data bytes (unused ones 0).
		bool parse_byte(uint8_t p_byte, uint8_t &r_status, uint8_t r_data[2]);
	};

	// Feeds bytes read from input p_device_index through its parser and sends every message they
	// complete, always with two data bytes (unused ones 0), as the system delivers short messages.
	static void deliver_bytes(int32_t p_device_index, InputParser &p_parser, const uint8_t *p_bytes, size_t p_count);

private:
	struct Input {
		snd_rawmidi_t *handle = nullptr;
		InputParser parser;
	};

	// One entry per opened device, in the order of connected_input_names; the entry's position is
	// the device index of its messages. Changed only while the reader thread is stopped.
	LocalVector<Input> inputs;
	Thread reader;
	std::atomic<bool> exit_reader{ false };

	static void reader_loop(void *p_self);
	void start_reader();
	void stop_reader();

public:
	// Opens every raw MIDI input it can; a device that cannot be opened is reported and skipped.
	// Always OK. A second open appends the devices again, as closing first is the caller's job.
	Error open() override;
	// Stops the reader thread, closes every device and empties the name list.
	void close() override;

	~MIDIDriverALSAMidi() override;
};
