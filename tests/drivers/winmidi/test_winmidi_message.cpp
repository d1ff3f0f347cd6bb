// The WinMM MIDI callback's message handling on this host: short-data messages, fed as WinMM packs
// them (status in the low byte, then the two data bytes), become input events with the device
// index the callback was given; opening, closing, long-data and error messages are ignored.
#include "drivers/winmidi/winmidi_message.h"

#include "core/input/input.h"
#include "core/input/input_event_midi.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<Ref<InputEvent>> winmidi_dispatched;

class WinMidiMessageTest : public ObjectLeakCheckTest {
protected:
	Input *input = nullptr;
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		input = memnew(Input);
		input->set_event_dispatch_function([](const Ref<InputEvent> &p_event) { winmidi_dispatched.push_back(p_event); });
	}
	void TearDown() override {
		winmidi_dispatched.clear();
		memdelete(input);
		ObjectLeakCheckTest::TearDown();
	}
};

uintptr_t packed(int p_status, int p_d0, int p_d1, int p_extra = 0) {
	return uintptr_t(p_status) | (uintptr_t(p_d0) << 8) | (uintptr_t(p_d1) << 16) | (uintptr_t(p_extra) << 24);
}

} // namespace

TEST_F(WinMidiMessageTest, ShortMessagesBecomeEvents) {
	ErrorCapture capture;
	const struct {
		uintptr_t param1;
		int device;
		MIDIMessage message;
		int channel, pitch, velocity, instrument, pressure, controller_number, controller_value;
	} rows[] = {
		{ packed(0x93, 60, 100), 0, MIDIMessage::NOTE_ON, 3, 60, 100, 0, 0, 0, 0 },
		// Note on with velocity 0 stays a note on.
		{ packed(0x90, 61, 0), 1, MIDIMessage::NOTE_ON, 0, 61, 0, 0, 0, 0, 0 },
		{ packed(0x8F, 62, 64), 2, MIDIMessage::NOTE_OFF, 15, 62, 64, 0, 0, 0, 0 },
		{ packed(0xA1, 70, 33), 0, MIDIMessage::AFTERTOUCH, 1, 70, 0, 0, 33, 0, 0 },
		{ packed(0xB2, 7, 127), 0, MIDIMessage::CONTROL_CHANGE, 2, 0, 0, 0, 0, 7, 127 },
		{ packed(0xC4, 12, 99), 0, MIDIMessage::PROGRAM_CHANGE, 4, 0, 0, 12, 0, 0, 0 },
		{ packed(0xD5, 90, 0), 0, MIDIMessage::CHANNEL_PRESSURE, 5, 0, 0, 0, 90, 0, 0 },
		// Pitch bend: d1 × 128 + d0; the fourth byte of the parameter is not part of the message.
		{ packed(0xE6, 0x00, 0x40, 0x55), 3, MIDIMessage::PITCH_BEND, 6, 8192, 0, 0, 0, 0, 0 },
		{ packed(0xF8, 0, 0), 0, MIDIMessage::TIMING_CLOCK, 0, 0, 0, 0, 0, 0, 0 },
	};
	for (const auto &row : rows) {
		EXPECT_TRUE(winmidi_handle_message(WINMIDI_MIM_DATA, uintptr_t(row.device), row.param1));
	}
	input->flush_buffered_events();
	ASSERT_EQ(winmidi_dispatched.size(), std::size(rows));
	for (size_t i = 0; i < std::size(rows); i++) {
		const Ref<InputEventMIDI> event = winmidi_dispatched[i];
		ASSERT_TRUE(event.is_valid()) << i;
		EXPECT_EQ(event->get_device(), rows[i].device) << i;
		EXPECT_EQ(event->get_message(), rows[i].message) << i;
		EXPECT_EQ(event->get_channel(), rows[i].channel) << i;
		EXPECT_EQ(event->get_pitch(), rows[i].pitch) << i;
		EXPECT_EQ(event->get_velocity(), rows[i].velocity) << i;
		EXPECT_EQ(event->get_instrument(), rows[i].instrument) << i;
		EXPECT_EQ(event->get_pressure(), rows[i].pressure) << i;
		EXPECT_EQ(event->get_controller_number(), rows[i].controller_number) << i;
		EXPECT_EQ(event->get_controller_value(), rows[i].controller_value) << i;
	}
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(WinMidiMessageTest, OtherMessagesAreIgnored) {
	for (uint32_t message : { uint32_t(WINMIDI_MIM_OPEN), uint32_t(WINMIDI_MIM_CLOSE), uint32_t(WINMIDI_MIM_LONGDATA), uint32_t(WINMIDI_MIM_ERROR), 0u }) {
		EXPECT_FALSE(winmidi_handle_message(message, 0, packed(0x90, 60, 100))) << message;
	}
	input->flush_buffered_events();
	EXPECT_TRUE(winmidi_dispatched.empty());
}
