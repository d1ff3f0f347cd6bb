// Timer in a running tree: its frame sequences (a time left of exactly zero does not fire, the
// overshoot carries over, short periods fire once per frame), one-shot, autostart, pausing,
// switching callbacks, unscaled time, leaving the tree, errors and warnings.

#include "core/config/engine.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "scene/main/timer.h"
#include "scene/main/window.h"
#include "tests/scene/main/scene_main_test_environment.h"

namespace {

// Counts the timeouts of one timer, with the timer's state as the handler saw it.
struct TimerTimeoutLog : public Object {
	ZCLASS(TimerTimeoutLog, Object);

public:
	// Borrowed, not owned. It must be set before the first timeout, since the handler asks it for
	// its state; add_timer() does that.
	Timer *timer = nullptr;
	int count = 0;
	// One entry per timeout, read while the signal is being emitted, so it tells whether the timer
	// renews or ends its period before or after it calls its handlers.
	std::vector<bool> stopped_when_fired;
	void on_timeout() {
		count++;
		stopped_when_fired.push_back(timer->is_stopped());
	}
};

class TimerTest : public SceneTreeTestBase {
protected:
	TimerTimeoutLog *fired = nullptr;

	void SetUp() override {
		SceneTreeTestBase::SetUp();
		fired = memnew(TimerTimeoutLog);
	}
	void TearDown() override {
		memdelete(fired);
		// The engine object outlives the test, so the time scale and the process step are put
		// back; otherwise a later test would run with the values left here.
		Engine::get_singleton()->set_time_scale(1.0);
		Engine::get_singleton()->set_process_step(0);
		SceneTreeTestBase::TearDown();
	}

	// A timer in the tree, counted by `fired`.
	Timer *add_timer(double p_wait, bool p_one_shot = false) {
		Timer *timer = memnew(Timer);
		timer->set_wait_time(p_wait);
		timer->set_one_shot(p_one_shot);
		// There is one log per test, so each call points it at the newest timer. A second counted
		// timer in the same test would mix both counts and read the state of the latest one only.
		fired->timer = timer;
		timer->connect("timeout", callable_mp(fired, &TimerTimeoutLog::on_timeout));
		tree->get_root()->add_child(timer);
		return timer;
	}

	// One idle frame of p_delta seconds (scaled), preceded by p_physics ticks of p_delta.
	void frame(double p_delta, int p_physics = 0, double p_unscaled = -1) {
		// Must come before the physics ticks, because a timer that ignores the time scale reads
		// this step in its physics ticks as well. A negative p_unscaled means that the frame is
		// not scaled and both durations are equal.
		Engine::get_singleton()->set_process_step(p_unscaled < 0 ? p_delta : p_unscaled);
		// The physics ticks run before the idle step, each one enclosed by the prepare and end
		// calls of the iteration.
		for (int i = 0; i < p_physics; i++) {
			tree->iteration_prepare();
			tree->physics_process(p_delta);
			tree->iteration_end();
		}
		tree->process(p_delta);
	}
};

TEST_F(TimerTest, NewTimerIsStoppedWithOneSecond) {
	Timer *timer = memnew(Timer);
	// A stopped timer reports zero as its time left, while its wait time keeps the default of one
	// second.
	EXPECT_EQ(timer->get_time_left(), 0.0);
	EXPECT_TRUE(timer->is_stopped());
	EXPECT_EQ(timer->get_wait_time(), 1.0);
	EXPECT_EQ(timer->get_timer_process_callback(), Timer::TIMER_PROCESS_IDLE);
	EXPECT_FALSE(timer->has_autostart());
	EXPECT_FALSE(timer->is_one_shot());
	EXPECT_FALSE(timer->is_paused());
	memdelete(timer);
}

TEST_F(TimerTest, ExactZeroDoesNotFireAndTheOvershootCarriesOver) {
	// Half and quarter seconds have exact binary values, so the count reaches exactly zero. With
	// steps such as 0.1 rounding could hide the case this test is about.
	Timer *timer = add_timer(0.5);
	timer->start();
	// Time left after each 0.25 s frame, and the timeouts so far.
	const struct {
		double left;
		int timeouts;
	} frames[] = { { 0.25, 0 }, { 0.0, 0 }, { 0.25, 1 }, { 0.0, 1 }, { 0.25, 2 }, { 0.0, 2 }, { 0.25, 3 } };
	int n = 0;
	for (const auto &expected : frames) {
		// Frame 2 brings 0.5 down to 0.0 and does not fire. Frame 3 goes to -0.25, fires and adds
		// the period: -0.25 + 0.5 = 0.25. The overshoot thus shortens the next period, and
		// timeouts come every second frame from there on.
		frame(0.25);
		n++;
		EXPECT_DOUBLE_EQ(timer->get_time_left(), expected.left) << "frame " << n;
		EXPECT_EQ(fired->count, expected.timeouts) << "frame " << n;
	}
	EXPECT_EQ(fired->stopped_when_fired, (std::vector<bool>{ false, false, false })) << "a repeating timer has a fresh period when it fires";
}

TEST_F(TimerTest, PeriodsShorterThanAFrameFireOncePerFrame) {
	Timer *timer = add_timer(0.01);
	timer->start();
	for (int i = 1; i <= 4; i++) {
		// The first frame takes 0.01 to -0.09 and adding one period gives only -0.08; the second
		// ends at -0.17. The debt grows, yet each frame fires just once and does not catch up on
		// the missed periods.
		frame(0.1);
		EXPECT_EQ(fired->count, i);
		EXPECT_EQ(timer->get_time_left(), 0.0) << "the time left keeps falling below zero";
		// A timer that is still running and firing reports itself as stopped here, because its
		// time left is not above zero. Code that relies on is_stopped() has to expect this for
		// very short periods.
		EXPECT_TRUE(timer->is_stopped());
	}
}

TEST_F(TimerTest, OneShotFiresOnceThenStops) {
	Timer *timer = add_timer(0.2, true);
	// The timer is in the tree already, so the flag does not start it; start() does. The flag is
	// set to show that it is off again after the run.
	timer->set_autostart(true);
	timer->start();
	// 0.2 s need three frames of 0.1 s: the second ends at zero without firing, the third fires.
	// Two more frames show that no second timeout follows.
	for (int i = 0; i < 5; i++) {
		frame(0.1);
	}
	EXPECT_EQ(fired->count, 1);
	EXPECT_EQ(fired->stopped_when_fired, (std::vector<bool>{ true })) << "the handler sees the timer stopped";
	EXPECT_TRUE(timer->is_stopped());
	EXPECT_FALSE(timer->has_autostart());
	// Once ended, the timer also gives up its internal frame callback.
	EXPECT_FALSE(timer->is_processing_internal());
}

TEST_F(TimerTest, StartArgumentsAndErrors) {
	Timer *timer = add_timer(1.0);
	// Zero and negative arguments mean that the stored wait time is used; they start the timer
	// without an error. A positive one such as 2.5 replaces the wait time for good, not just for
	// this run.
	timer->start(0);
	EXPECT_EQ(timer->get_wait_time(), 1.0);
	timer->start(-5);
	EXPECT_EQ(timer->get_wait_time(), 1.0);
	EXPECT_DOUBLE_EQ(timer->get_time_left(), 1.0);
	timer->start(2.5);
	EXPECT_EQ(timer->get_wait_time(), 2.5);
	EXPECT_DOUBLE_EQ(timer->get_time_left(), 2.5);

	// Collects errors until the end of the test, so the second failure is found at index 1.
	ErrorCapture capture;
	// Unlike start(), the setter rejects zero: it reports an error and leaves 2.5 in place.
	timer->set_wait_time(0);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_time <= 0\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Time should be greater than zero.");
	EXPECT_EQ(timer->get_wait_time(), 2.5);

	Timer *outside = memnew(Timer);
	// The tree check comes before the argument is stored, so a failed start leaves the timer
	// exactly as it was.
	outside->start(3.0);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[1].error, "Condition \"!is_inside_tree()\" is true.");
	EXPECT_EQ(capture.errors[1].message, "Unable to start the timer because it's not inside the scene tree. Either add it or set autostart to true.");
	EXPECT_EQ(outside->get_wait_time(), 1.0) << "the wait time is not applied";
	EXPECT_TRUE(outside->is_stopped());
	memdelete(outside);
}

TEST_F(TimerTest, AutostartOnReadyAndStopCancelsIt) {
	Timer *starts = memnew(Timer);
	starts->set_autostart(true);
	// Entering the tree makes the node ready, and that is when autostart takes effect.
	tree->get_root()->add_child(starts);
	EXPECT_FALSE(starts->is_stopped());
	EXPECT_FALSE(starts->has_autostart()) << "used once";

	Timer *cancelled = memnew(Timer);
	cancelled->set_autostart(true);
	// stop() also clears the autostart flag, so a timer can be cancelled before it has ever run.
	cancelled->stop();
	tree->get_root()->add_child(cancelled);
	EXPECT_TRUE(cancelled->is_stopped());
}

TEST_F(TimerTest, PausingKeepsTheTimeLeft) {
	Timer *timer = add_timer(1.0);
	timer->start();
	frame(0.25);
	timer->set_paused(true);
	frame(0.25);
	frame(0.25);
	// Only the first frame counted: 1.0 - 0.25 = 0.75. The two paused frames took nothing off.
	EXPECT_DOUBLE_EQ(timer->get_time_left(), 0.75);
	timer->set_paused(false);
	frame(0.25);
	EXPECT_DOUBLE_EQ(timer->get_time_left(), 0.5);

	// Paused before start: the period is armed, nothing counts until unpaused.
	timer->stop();
	timer->set_paused(true);
	timer->start();
	frame(0.25);
	EXPECT_DOUBLE_EQ(timer->get_time_left(), 1.0);
	// The pause holds even against start(): the full period is set, but the frame callback stays
	// off until the timer is unpaused.
	EXPECT_FALSE(timer->is_processing_internal());
	timer->set_paused(false);
	frame(0.25);
	EXPECT_DOUBLE_EQ(timer->get_time_left(), 0.75);
}

TEST_F(TimerTest, SwitchingTheCallbackMovesTheCount) {
	Timer *timer = add_timer(1.0);
	timer->start();
	// The two ticks of 0.25 s would take off another 0.5 s if they counted.
	frame(0.25, 2);
	EXPECT_DOUBLE_EQ(timer->get_time_left(), 0.75) << "idle frames count, physics ticks do not";
	// Switching while running moves the callback at once and keeps the time left.
	timer->set_timer_process_callback(Timer::TIMER_PROCESS_PHYSICS);
	EXPECT_TRUE(timer->is_physics_processing_internal());
	EXPECT_FALSE(timer->is_processing_internal());
	// Two ticks of 0.125 s take 0.75 to 0.5. Had the idle frame counted too, 0.375 would be left.
	frame(0.125, 2);
	EXPECT_DOUBLE_EQ(timer->get_time_left(), 0.5) << "two physics ticks count now, the idle frame does not";

	// Switched while paused: nothing switches until the unpause enables the new callback.
	timer->set_paused(true);
	// The new choice is only stored. Both callbacks are off during the pause, and
	// set_paused(false) enables the one that is chosen by then.
	timer->set_timer_process_callback(Timer::TIMER_PROCESS_IDLE);
	EXPECT_FALSE(timer->is_processing_internal());
	EXPECT_FALSE(timer->is_physics_processing_internal());
	timer->set_paused(false);
	EXPECT_TRUE(timer->is_processing_internal());
	EXPECT_FALSE(timer->is_physics_processing_internal());
}

TEST_F(TimerTest, CallbackOutsideTheEnumerationSwitchesNothing) {
	Timer *timer = add_timer(1.0);
	// A value that is neither idle nor physics enables no callback. start() still sets the time
	// left to the full second, but nothing ever takes anything off it.
	timer->set_timer_process_callback(Timer::TimerProcessCallback(5));
	timer->start();
	EXPECT_FALSE(timer->is_processing_internal());
	EXPECT_FALSE(timer->is_physics_processing_internal());
	frame(0.25, 1);
	EXPECT_DOUBLE_EQ(timer->get_time_left(), 1.0);
}

TEST_F(TimerTest, IgnoringTheTimeScaleCountsRealFrameTime) {
	// This does not scale the frames below, whose steps are passed by hand; frame() therefore gets
	// the scaled step and the real one as separate arguments.
	Engine::get_singleton()->set_time_scale(0.5);
	Timer *idle = add_timer(1.0);
	idle->set_ignore_time_scale(true);
	idle->start();
	// This timer and the scaled one are made without add_timer(), so their timeouts are not
	// counted; only their time left matters.
	Timer *physics = memnew(Timer);
	physics->set_timer_process_callback(Timer::TIMER_PROCESS_PHYSICS);
	physics->set_ignore_time_scale(true);
	tree->get_root()->add_child(physics);
	physics->start(10.0);
	Timer *scaled = memnew(Timer);
	tree->get_root()->add_child(scaled);
	scaled->start();

	// A real frame of 0.25 s is a scaled step of 0.125 s; two physics ticks run in it.
	frame(0.125, 2, 0.25);
	// The idle timer loses the real 0.25 s, the scaled one the 0.125 s step. The physics timer
	// loses 0.25 s in each of two ticks: 10.0 - 0.5 = 9.5.
	EXPECT_DOUBLE_EQ(idle->get_time_left(), 0.75);
	EXPECT_DOUBLE_EQ(scaled->get_time_left(), 0.875);
	EXPECT_DOUBLE_EQ(physics->get_time_left(), 9.5) << "each physics tick subtracts the idle frame's real duration";
}

TEST_F(TimerTest, LeavingTheTreeSuspendsTheCount) {
	Timer *timer = add_timer(1.0);
	timer->start();
	frame(0.25);
	tree->get_root()->remove_child(timer);
	// The tree goes on without the timer, so this frame takes nothing off.
	frame(0.25);
	EXPECT_DOUBLE_EQ(timer->get_time_left(), 0.75);
	// Leaving the tree is neither a stop nor a reset: the time left stays, and the count goes on
	// from 0.75 as soon as the node is back, without another start().
	EXPECT_FALSE(timer->is_stopped());
	tree->get_root()->add_child(timer);
	frame(0.25);
	EXPECT_DOUBLE_EQ(timer->get_time_left(), 0.5);
}

TEST_F(TimerTest, ShortWaitTimesWarn) {
	Timer *timer = memnew(Timer);
	EXPECT_TRUE(timer->collect_configuration_warnings().is_empty());
	// Just below the limit of 0.05, which is exclusive: the same call with exactly 0.05 gives no
	// warning.
	timer->set_wait_time(0.04);
	const PackedStringArray warnings = timer->collect_configuration_warnings();
	ASSERT_EQ(warnings.size(), 1);
	// The length together with the beginning pins the whole text without repeating it here.
	EXPECT_EQ(warnings[0].length(), 228);
	EXPECT_TRUE(warnings[0].begins_with("Very low timer wait times (< 0.05 seconds)"));
	timer->set_wait_time(0.05);
	EXPECT_TRUE(timer->collect_configuration_warnings().is_empty());
	memdelete(timer);
}

TEST_F(TimerTest, ScriptSurface) {
	// Saved properties have the default usage; the pause state and the time left are not saved.
	const struct {
		const char *name;
		uint32_t usage;
	} properties[] = {
		{ "process_callback", PROPERTY_USAGE_DEFAULT },
		{ "wait_time", PROPERTY_USAGE_DEFAULT },
		{ "one_shot", PROPERTY_USAGE_DEFAULT },
		{ "autostart", PROPERTY_USAGE_DEFAULT },
		{ "paused", PROPERTY_USAGE_NONE },
		{ "ignore_time_scale", PROPERTY_USAGE_DEFAULT },
		{ "time_left", PROPERTY_USAGE_NONE },
	};
	for (const auto &property : properties) {
		PropertyInfo info;
		ASSERT_TRUE(ClassDB::get_property_info("Timer", property.name, &info)) << property.name;
		EXPECT_EQ(info.usage, property.usage) << property.name;
	}
	MethodInfo getter;
	ASSERT_TRUE(ClassDB::get_method_info("Timer", "get_timer_process_callback", &getter));
	EXPECT_EQ(getter.return_val.usage, 65542u);
	// The getter's return type is described by the enumeration's name qualified with its class, so
	// scripts see it as an enumeration and not as a plain integer.
	EXPECT_EQ(getter.return_val.class_name, StringName("Timer.TimerProcessCallback"));

	// From here on the timer is handled through Object alone, by names, as a script would do it.
	Object *made = ClassDB::instantiate("Timer");
	ASSERT_NE(made, nullptr);
	made->set("wait_time", 2.0);
	{
		ErrorCapture capture;
		const Variant half = 0.5;
		const Variant *args[] = { &half };
		Callable::CallError call_error;
		made->callp("start", args, 1, call_error);
		// The call itself is valid, because the method exists and the argument fits. The refusal
		// outside the tree appears only as a reported error, not as a call error.
		EXPECT_EQ(call_error.error, Callable::CallError::CALL_OK);
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	EXPECT_EQ(double(made->get("wait_time")), 2.0) << "outside the tree nothing changes";
	// Through the property the callback is a plain number; 1 is the idle callback that a new timer
	// has.
	EXPECT_EQ(int64_t(made->get("process_callback")), 1);
	memdelete(made);
}

} // namespace
