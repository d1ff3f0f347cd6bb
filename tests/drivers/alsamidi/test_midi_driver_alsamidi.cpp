// The ALSA MIDI input driver: the byte-stream parser that cuts raw MIDI into short messages, and
// opening and closing on a machine without MIDI devices.

#include "drivers/alsamidi/midi_driver_alsamidi.h"

#include "core/input/input.h"
#include "core/input/input_event_midi.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Message = std::array<int, 3>; // status, first data byte, second data byte

std::vector<Message> parse(const std::vector<uint8_t> &p_bytes) {
	MIDIDriverALSAMidi::InputParser parser;
	std::vector<Message> messages;
	for (uint8_t byte : p_bytes) {
		uint8_t status = 0;
		uint8_t data[2] = { 0xAA, 0xAA };
		if (parser.parse_byte(byte, status, data)) {
			messages.push_back({ status, data[0], data[1] });
		}
	}
	return messages;
}

} // namespace

TEST(MIDIDriverALSAMidiParser, CutsTheByteStreamIntoMessages) {
	struct Case {
		const char *what;
		std::vector<uint8_t> bytes;
		std::vector<Message> expected;
	} cases[] = {
		{ "note on", { 0x90, 60, 100 }, { { 0x90, 60, 100 } } },
		{ "note on with velocity 0 stays a note on", { 0x9F, 60, 0 }, { { 0x9F, 60, 0 } } },
		{ "running status repeats the last channel status", { 0x90, 60, 100, 62, 0, 64, 90 }, { { 0x90, 60, 100 }, { 0x90, 62, 0 }, { 0x90, 64, 90 } } },
		{ "one-byte messages under running status", { 0xC5, 7, 8 }, { { 0xC5, 7, 0 }, { 0xC5, 8, 0 } } },
		{ "channel pressure", { 0xD2, 99 }, { { 0xD2, 99, 0 } } },
		{ "pitch bend", { 0xE3, 0x00, 0x40 }, { { 0xE3, 0x00, 0x40 } } },
		{ "real-time byte inside a message", { 0x90, 60, 0xF8, 100 }, { { 0xF8, 0, 0 }, { 0x90, 60, 100 } } },
		{ "real-time bytes keep running status", { 0xB0, 7, 100, 0xFE, 7, 90 }, { { 0xB0, 7, 100 }, { 0xFE, 0, 0 }, { 0xB0, 7, 90 } } },
		{ "system exclusive is skipped", { 0xF0, 0x7E, 0x10, 0x06, 0xF7, 0xC0, 5 }, { { 0xC0, 5, 0 } } },
		{ "system exclusive without end mark ends at the next status", { 0xF0, 1, 2, 0x80, 60, 0 }, { { 0x80, 60, 0 } } },
		{ "real-time byte inside system exclusive", { 0xF0, 1, 0xFA, 2, 0xF7 }, { { 0xFA, 0, 0 } } },
		{ "data without a status is dropped", { 60, 100, 0x90, 1, 2 }, { { 0x90, 1, 2 } } },
		{ "data after system exclusive has no running status", { 0x90, 1, 2, 0xF0, 0xF7, 3, 4 }, { { 0x90, 1, 2 } } },
		{ "system common clears running status", { 0x90, 1, 2, 0xF2, 3, 4, 5, 6 }, { { 0x90, 1, 2 }, { 0xF2, 3, 4 } } },
		{ "quarter frame and song select", { 0xF1, 0x23, 0xF3, 9 }, { { 0xF1, 0x23, 0 }, { 0xF3, 9, 0 } } },
		{ "tune request has no data", { 0xF6 }, { { 0xF6, 0, 0 } } },
		{ "a new status abandons an unfinished message", { 0x90, 60, 0xB0, 7, 100 }, { { 0xB0, 7, 100 } } },
		{ "an unfinished message is not delivered", { 0x90, 60 }, {} },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(parse(c.bytes), c.expected) << c.what;
	}
}

TEST(MIDIDriverALSAMidi, IsTheDriverSingletonAndOpensWithoutDevices) {
	struct stat info;
	MIDIDriverALSAMidi driver;
	EXPECT_EQ(MIDIDriver::get_singleton(), &driver);
	if (stat("/dev/snd", &info) == 0) {
		GTEST_SKIP() << "this machine has sound devices; the empty list cannot be asserted";
	}
	ErrorCapture capture;
	EXPECT_EQ(driver.open(), OK);
	EXPECT_TRUE(driver.get_connected_inputs().is_empty());
	EXPECT_EQ(driver.open(), OK);
	EXPECT_TRUE(driver.get_connected_inputs().is_empty());
	driver.close();
	driver.close();
	EXPECT_TRUE(driver.get_connected_inputs().is_empty());
	EXPECT_TRUE(capture.errors.empty());
}

// Bytes read from a device become MIDI input events at the Input singleton.
class MIDIDriverALSAMidiDelivery : public ObjectLeakCheckTest {};

TEST_F(MIDIDriverALSAMidiDelivery, DeliveredBytesBecomeInputEvents) {
	static std::vector<Ref<InputEvent>> dispatched;
	// Owns the Input singleton for the test, also when an assertion leaves early.
	struct InputScope {
		Input *input = memnew(Input);
		~InputScope() {
			dispatched.clear();
			memdelete(input);
		}
	} scope;
	Input *input = scope.input;
	input->set_event_dispatch_function([](const Ref<InputEvent> &p_event) { dispatched.push_back(p_event); });
	MIDIDriverALSAMidi::InputParser parser;
	ErrorCapture capture;
	// Note on, then a note off in running status (velocity 0), a clock tick in the middle of a
	// pitch bend, and a program change that needs only one data byte.
	const uint8_t bytes[] = { 0x93, 60, 100, 60, 0, 0xE1, 0x00, 0xF8, 0x40, 0xC2, 7 };
	MIDIDriverALSAMidi::deliver_bytes(2, parser, bytes, sizeof(bytes));
	input->flush_buffered_events();
	ASSERT_EQ(dispatched.size(), 5u);
	struct Expected {
		MIDIMessage message;
		int channel;
		int pitch;
		int velocity;
		int instrument;
	} expected[] = {
		{ MIDIMessage::NOTE_ON, 3, 60, 100, 0 },
		{ MIDIMessage::NOTE_ON, 3, 60, 0, 0 },
		{ MIDIMessage::TIMING_CLOCK, 0, 0, 0, 0 },
		{ MIDIMessage::PITCH_BEND, 1, 8192, 0, 0 },
		{ MIDIMessage::PROGRAM_CHANGE, 2, 0, 0, 7 },
	};
	for (size_t i = 0; i < dispatched.size(); i++) {
		const Ref<InputEventMIDI> event = dispatched[i];
		ASSERT_TRUE(event.is_valid()) << i;
		EXPECT_EQ(event->get_device(), 2) << i;
		EXPECT_EQ(event->get_message(), expected[i].message) << i;
		EXPECT_EQ(event->get_channel(), expected[i].channel) << i;
		EXPECT_EQ(event->get_pitch(), expected[i].pitch) << i;
		EXPECT_EQ(event->get_velocity(), expected[i].velocity) << i;
		EXPECT_EQ(event->get_instrument(), expected[i].instrument) << i;
	}
	// Every message carries its full data, so none is refused as short.
	EXPECT_TRUE(capture.errors.empty());
}
