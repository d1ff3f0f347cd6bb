// Fuzzes the raw MIDI byte parser with any device's byte stream: running status, system-exclusive
// blocks, real-time bytes inside other messages and stray data bytes. Every message it completes
// has a status byte and data bytes below 0x80, and delivering the stream as events never fails.
#include "drivers/alsamidi/midi_driver_alsamidi.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	MIDIDriverALSAMidi::InputParser parser;
	size_t completed = 0;
	for (size_t i = 0; i < size; i++) {
		uint8_t status = 0;
		uint8_t message_data[2] = { 0xFF, 0xFF };
		if (parser.parse_byte(data[i], status, message_data)) {
			completed++;
			FUZZ_ASSERT(status >= 0x80);
			FUZZ_ASSERT(status != 0xF0 && status != 0xF7);
			FUZZ_ASSERT(message_data[0] < 0x80 && message_data[1] < 0x80);
			// A real-time byte is a whole message wherever it appears.
			FUZZ_ASSERT(data[i] < 0xF8 || status == data[i]);
		}
	}
	FUZZ_ASSERT(completed <= size);
	// The same bytes as events of a device (no input singleton: each event is made and dropped).
	MIDIDriverALSAMidi::InputParser delivering;
	MIDIDriverALSAMidi::deliver_bytes(0, delivering, data, size);
	return 0;
}
