// Input: the choice between buffering and handling at once, merging into the last buffered
// event, flushing (including events added while a flush runs), and the null-event report.
#include "core/input/input.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An event with a number; it merges a following event into itself when both allow it.
class CountingEvent : public InputEvent {
	ZCLASS(CountingEvent, InputEvent);

public:
	int id = 0;
	bool mergeable = false;
	int merged = 0;

	String as_text() const override { return "counting"; }
	bool accumulate(const Ref<InputEvent> &p_event) override {
		Ref<CountingEvent> other = p_event;
		if (!mergeable || other.is_null() || !other->mergeable) {
			return false;
		}
		merged++;
		return true;
	}
};

Ref<CountingEvent> make_event(int p_id, bool p_mergeable = false) {
	Ref<CountingEvent> event;
	event.instantiate();
	event->id = p_id;
	event->mergeable = p_mergeable;
	return event;
}

std::vector<int> seen;
// When set, the dispatch function parses one more event the first time it runs.
Ref<CountingEvent> reentrant_event;

void record(const Ref<InputEvent> &p_event) {
	Ref<CountingEvent> event = p_event;
	seen.push_back(event.is_valid() ? event->id : -1);
	if (reentrant_event.is_valid()) {
		Ref<CountingEvent> next = reentrant_event;
		reentrant_event.unref();
		Input::get_singleton()->parse_input_event(next);
	}
}

class InputTest : public ObjectLeakCheckTest {
protected:
	Input *input = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		input = memnew(Input);
		input->set_event_dispatch_function(&record);
	}
	void TearDown() override {
		seen.clear();
		reentrant_event.unref();
		memdelete(input);
		ObjectLeakCheckTest::TearDown();
	}
};

} // namespace

TEST_F(InputTest, SingletonIsTheLiveInput) {
	EXPECT_EQ(Input::get_singleton(), input);
	EXPECT_TRUE(input->is_using_accumulated_input());
	EXPECT_FALSE(input->is_agile_event_flushing());
}

TEST_F(InputTest, BufferingModes) {
	struct Case {
		const char *name;
		bool accumulate;
		bool agile;
		std::vector<int> before_flush; // events handled inside parse_input_event
		std::vector<int> after_flush;
	};
	// Events 1 and 2 can merge, 3 cannot.
	const Case cases[] = {
		{ "accumulating merges into the last buffered event", true, false, {}, { 1, 3 } },
		{ "accumulation takes precedence over agile flushing", true, true, {}, { 1, 3 } },
		{ "agile flushing buffers without merging", false, true, {}, { 1, 2, 3 } },
		{ "neither: handled at once", false, false, { 1, 2, 3 }, { 1, 2, 3 } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		seen.clear();
		input->set_use_accumulated_input(c.accumulate);
		input->set_agile_event_flushing(c.agile);
		Ref<CountingEvent> first = make_event(1, true);
		input->parse_input_event(first);
		input->parse_input_event(make_event(2, true));
		input->parse_input_event(make_event(3));
		EXPECT_EQ(seen, c.before_flush);
		input->flush_buffered_events();
		EXPECT_EQ(seen, c.after_flush);
		EXPECT_EQ(first->merged, c.accumulate ? 1 : 0);
		// The buffer is empty afterwards.
		input->flush_buffered_events();
		EXPECT_EQ(seen, c.after_flush);
	}
}

TEST_F(InputTest, EventsParsedDuringAFlushAreHandledByIt) {
	reentrant_event = make_event(9);
	input->parse_input_event(make_event(1));
	input->parse_input_event(make_event(2));
	input->flush_buffered_events();
	// 9 was parsed while 1 was being dispatched; it waits behind 2 and the same flush handles it.
	EXPECT_EQ(seen, (std::vector<int>{ 1, 2, 9 }));
}

TEST_F(InputTest, NullEventIsReportedAndIgnored) {
	ErrorCapture capture;
	input->parse_input_event(Ref<InputEvent>());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Required object \"rp_event\" is null.");
	input->flush_buffered_events();
	EXPECT_TRUE(seen.empty());
}

TEST_F(InputTest, WithoutDispatchFunctionEventsAreDropped) {
	input->set_event_dispatch_function(nullptr);
	input->parse_input_event(make_event(1));
	input->flush_buffered_events();
	EXPECT_TRUE(seen.empty());
	// Nothing was kept back for a later flush either.
	input->set_event_dispatch_function(&record);
	input->flush_buffered_events();
	EXPECT_TRUE(seen.empty());
}
