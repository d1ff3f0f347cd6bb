// MIDIDriver: the data-byte table, the decoding of raw messages into MIDI input events that reach
// the Input singleton, the refusal of short messages, and the driver singleton.
#include "core/os/midi_driver.h"

#include "core/input/input.h"
#include "core/input/input_event_midi.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Global because the dispatch hook is a plain function without a context pointer. The references
// stored here keep the events alive until the vector is cleared.
std::vector<Ref<InputEvent>> dispatched;

void record_event(const Ref<InputEvent> &p_event) {
	dispatched.push_back(p_event);
}

// An Input singleton whose handled events land in `dispatched`.
class MIDIDriverTest : public ObjectLeakCheckTest {
protected:
	Input *input = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		input = memnew(Input);
		input->set_event_dispatch_function(&record_event);
	}
	void TearDown() override {
		// The events and the Input must be gone before the base class checks for leaks, or they
		// would be counted as leaked objects.
		dispatched.clear();
		memdelete(input);
		ObjectLeakCheckTest::TearDown();
	}
};

class TestMIDIDriver : public MIDIDriver {
public:
	int opened = 0;
	// Names are appended without clearing, so opening twice without a close would list each input
	// twice.
	Error open() override {
		opened++;
		connected_input_names.push_back("Keyboard A");
		connected_input_names.push_back("Pads B");
		return OK;
	}
	void close() override { connected_input_names.clear(); }
};

// Filled by position in fields_of and in the case table, so the order of the members must match
// both.
struct Fields {
	int channel, message, pitch, velocity, instrument, pressure, controller_number, controller_value;
};

Fields fields_of(const Ref<InputEventMIDI> &p_event) {
	return { p_event->get_channel(), int(p_event->get_message()), p_event->get_pitch(), p_event->get_velocity(),
		p_event->get_instrument(), p_event->get_pressure(), p_event->get_controller_number(), p_event->get_controller_value() };
}

} // namespace

// Channel messages are looked up by their high four bits alone, system messages by the whole byte.
// A raw status such as 0x90 therefore gives 0, not 2: the channel has to be stripped first.
TEST(MIDIDriverParser, ExpectedDataBytesPerMessageCode) {
	struct Case {
		int code;
		int bytes;
	};
	const Case cases[] = {
		{ 0x8, 2 }, { 0x9, 2 }, { 0xA, 2 }, { 0xB, 2 }, { 0xE, 2 }, { 0xF2, 2 },
		{ 0xC, 1 }, { 0xD, 1 }, { 0xF1, 1 }, { 0xF3, 1 },
		{ 0, 0 }, { 0x7, 0 }, { 0xF, 0 }, { 0xF0, 0 }, { 0xF6, 0 }, { 0xF8, 0 }, { 0xFA, 0 }, { 0xFE, 0 }, { 0xFF, 0 }, { 0x90, 0 }, { -1, 0 },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(MIDIDriver::Parser::expected_data(c.code), c.bytes) << c.code;
	}
}

TEST_F(MIDIDriverTest, MessagesBecomeEventsWithTheirFields) {
	// Without accumulation an event reaches record_event during send_event, so the result can be
	// checked at once.
	input->set_use_accumulated_input(false);
	struct Case {
		const char *name;
		uint8_t status;
		std::vector<uint8_t> data;
		Fields expected;
	};
	// A status below 0xF0 splits into message and channel: 0x9F gives message 9 on channel 15.
	// From 0xF0 up the whole byte is the message and the channel stays 0. Pitch bend joins two
	// bytes, low one first: 0x00, 0x40 gives 64 * 128 = 8192, and 0x7F, 0x7F gives 127 * 128 + 127
	// = 16383.
	const Case cases[] = {
		// channel, message, pitch, velocity, instrument, pressure, controller number, controller value
		{ "note on", 0x90, { 60, 100 }, { 0, 9, 60, 100, 0, 0, 0, 0 } },
		{ "note on, channel 15", 0x9F, { 61, 1 }, { 15, 9, 61, 1, 0, 0, 0, 0 } },
		{ "note on with velocity 0 stays a note on", 0x90, { 60, 0 }, { 0, 9, 60, 0, 0, 0, 0, 0 } },
		{ "note off", 0x82, { 64, 40 }, { 2, 8, 64, 40, 0, 0, 0, 0 } },
		{ "aftertouch", 0xA4, { 70, 90 }, { 4, 10, 70, 0, 0, 90, 0, 0 } },
		{ "control change", 0xB1, { 7, 127 }, { 1, 11, 0, 0, 0, 0, 7, 127 } },
		{ "program change, extra byte ignored", 0xC5, { 7, 99 }, { 5, 12, 0, 0, 7, 0, 0, 0 } },
		{ "channel pressure", 0xD6, { 33 }, { 6, 13, 0, 0, 0, 33, 0, 0 } },
		{ "pitch bend centre", 0xE3, { 0x00, 0x40 }, { 3, 14, 8192, 0, 0, 0, 0, 0 } },
		{ "pitch bend extremes", 0xE0, { 0x7F, 0x7F }, { 0, 14, 16383, 0, 0, 0, 0, 0 } },
		{ "timing clock", 0xF8, {}, { 0, 248, 0, 0, 0, 0, 0, 0 } },
		{ "song position pointer carries no fields", 0xF2, { 1, 2 }, { 0, 242, 0, 0, 0, 0, 0, 0 } },
		{ "system reset", 0xFF, {}, { 0, 255, 0, 0, 0, 0, 0, 0 } },
		{ "a data byte as status", 0x45, { 1, 2 }, { 0, 0, 0, 0, 0, 0, 0, 0 } },
		// Data bytes are used as they come, without masking to seven bits.
		{ "unmasked data", 0x90, { 200, 255 }, { 0, 9, 200, 255, 0, 0, 0, 0 } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		dispatched.clear();
		ErrorCapture capture;
		MIDIDriver::send_event(3, c.status, c.data.data(), c.data.size());
		EXPECT_TRUE(capture.errors.empty());
		// Fatal on a mismatch, since the next line reads the first entry.
		ASSERT_EQ(dispatched.size(), 1u);
		Ref<InputEventMIDI> event = dispatched[0];
		ASSERT_TRUE(event.is_valid());
		EXPECT_EQ(event->get_device(), 3);
		const Fields got = fields_of(event);
		const Fields &want = c.expected;
		EXPECT_EQ(got.channel, want.channel);
		EXPECT_EQ(got.message, want.message);
		EXPECT_EQ(got.pitch, want.pitch);
		EXPECT_EQ(got.velocity, want.velocity);
		EXPECT_EQ(got.instrument, want.instrument);
		EXPECT_EQ(got.pressure, want.pressure);
		EXPECT_EQ(got.controller_number, want.controller_number);
		EXPECT_EQ(got.controller_value, want.controller_value);
	}
}

TEST_F(MIDIDriverTest, ShortMessagesAreReportedAndDropped) {
	input->set_use_accumulated_input(false);
	struct Case {
		uint8_t status;
		std::vector<uint8_t> data;
	};
	// Each row has fewer bytes than its message needs: pitch bend 0xE0 needs two and gets one,
	// program change 0xC0 needs one and gets none.
	const Case cases[] = {
		{ 0x80, { 60 } }, { 0x90, {} }, { 0xE0, { 1 } }, { 0xF2, { 1 } }, { 0xC0, {} }, { 0xF1, {} }, { 0xF3, {} },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(int(c.status));
		ErrorCapture capture;
		MIDIDriver::send_event(0, c.status, c.data.data(), c.data.size());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_data_len < Parser::expected_data(msg)\" is true.");
		EXPECT_EQ(capture.errors[0].message, "");
	}
	// A length that claims data with no bytes behind it is refused the same way, not read.
	ErrorCapture capture;
	// The length alone would pass, as 2 is not less than 2, so the null pointer has to be taken
	// into account as well.
	MIDIDriver::send_event(0, 0x90, nullptr, 2);
	EXPECT_EQ(capture.errors.size(), 1u);
	// Nothing clears the list between cases, so this covers all the messages sent above.
	EXPECT_TRUE(dispatched.empty());
}

TEST_F(MIDIDriverTest, EventsWaitInTheBufferUntilFlushed) {
	// Default Input settings buffer events; MIDI events never merge, so each stays one entry.
	ASSERT_TRUE(input->is_using_accumulated_input());
	const uint8_t note[] = { 60, 100 };
	// The two messages differ in type and device, so the checks after the flush also show that the
	// order of sending is kept.
	MIDIDriver::send_event(0, 0x90, note, 2);
	MIDIDriver::send_event(1, 0x80, note, 2);
	EXPECT_TRUE(dispatched.empty());
	input->flush_buffered_events();
	ASSERT_EQ(dispatched.size(), 2u);
	EXPECT_EQ(Ref<InputEventMIDI>(dispatched[0])->get_message(), MIDIMessage::NOTE_ON);
	EXPECT_EQ(Ref<InputEventMIDI>(dispatched[1])->get_message(), MIDIMessage::NOTE_OFF);
	EXPECT_EQ(dispatched[1]->get_device(), 1);
}

TEST_F(MIDIDriverTest, MessagesFromSeveralThreadsAllArrive) {
	constexpr int threads = 4;
	constexpr int per_thread = 250;
	std::vector<std::thread> senders;
	for (int t = 0; t < threads; t++) {
		senders.emplace_back([t]() {
			for (int i = 0; i < per_thread; i++) {
				// The second byte repeats the device number, so an event that mixed data from two
				// threads would show up as a mismatch below. The remainder keeps the first byte
				// within 0 to 127.
				const uint8_t data[] = { uint8_t(i % 128), uint8_t(t) };
				MIDIDriver::send_event(t, 0xB0, data, 2);
			}
		});
	}
	// The main thread flushes while the senders are still parsing.
	for (int i = 0; i < 20; i++) {
		// Buffered events are dispatched by the thread that flushes, so only the main thread
		// appends to `dispatched` and the vector needs no lock.
		input->flush_buffered_events();
	}
	for (std::thread &sender : senders) {
		sender.join();
	}
	// Has to come after the joins, to collect what was sent after the last flush in the loop. Only
	// then must all 4 * 250 = 1000 events be there.
	input->flush_buffered_events();
	ASSERT_EQ(int(dispatched.size()), threads * per_thread);
	std::vector<int> per_device(threads, 0);
	for (const Ref<InputEvent> &event : dispatched) {
		Ref<InputEventMIDI> midi = event;
		ASSERT_TRUE(midi.is_valid());
		EXPECT_EQ(midi->get_controller_value(), midi->get_device());
		// Devices are the thread numbers 0 to 3, which makes them valid indices here.
		per_device[midi->get_device()]++;
	}
	for (int t = 0; t < threads; t++) {
		EXPECT_EQ(per_device[t], per_thread) << t;
	}
}

TEST(MIDIDriverSingleton, LatestDriverIsTheSingletonUntilDeleted) {
	EXPECT_EQ(MIDIDriver::get_singleton(), nullptr);
	{
		TestMIDIDriver first;
		EXPECT_EQ(MIDIDriver::get_singleton(), &first);
		EXPECT_TRUE(first.get_connected_inputs().is_empty());
		EXPECT_EQ(MIDIDriver::get_singleton()->open(), OK);
		// Taken before close, so that the later size check can tell a copy from a view of the
		// driver's own list.
		const PackedStringArray names = first.get_connected_inputs();
		ASSERT_EQ(names.size(), 2);
		EXPECT_EQ(names[0], "Keyboard A");
		EXPECT_EQ(names[1], "Pads B");
		// The list handed out is a copy.
		first.close();
		EXPECT_EQ(names.size(), 2);
		EXPECT_TRUE(first.get_connected_inputs().is_empty());
		{
			// Constructing a driver replaces the current singleton. When this one is destroyed the
			// singleton becomes null and does not return to `first`, although that driver is still
			// alive.
			TestMIDIDriver second;
			EXPECT_EQ(MIDIDriver::get_singleton(), &second);
		}
		// Deleting the current driver leaves no dangling singleton.
		EXPECT_EQ(MIDIDriver::get_singleton(), nullptr);
	}
	EXPECT_EQ(MIDIDriver::get_singleton(), nullptr);
}

TEST(MIDIDriverWithoutInput, SendingWithNoInputSingletonIsHarmless) {
	// This test uses no fixture and depends on earlier ones having deleted their Input.
	ASSERT_EQ(Input::get_singleton(), nullptr);
	const uint8_t note[] = { 60, 100 };
	ErrorCapture capture;
	MIDIDriver::send_event(0, 0x90, note, 2);
	// With no receiver the complete message is dropped silently, unlike a short message, which
	// reports an error.
	EXPECT_TRUE(capture.errors.empty());
}
