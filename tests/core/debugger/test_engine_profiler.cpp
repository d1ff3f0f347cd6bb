// The profiler forwarders: the engine debugger's per-frame tick reaches the most derived tick
// override of a bound profiler with the values unchanged, only while its record is active.

#include "core/debugger/engine_debugger.h"
#include "core/debugger/engine_profiler.h"
#include "core/variant/array.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Notes the arguments of the three virtuals instead of acting on them, so a test can compare
// afterwards what came through a forwarder or the debugger's frame iteration.
class TickRecorder : public EngineProfiler {
	ZCLASS(TickRecorder, EngineProfiler);

public:
	std::vector<std::vector<double>> ticks;
	std::vector<bool> toggles;
	int adds = 0;

	void toggle(bool p_enable, const Array &) override { toggles.push_back(p_enable); }
	// Adds up element counts, not calls: one call with a two-element array gives 2, which shows
	// that the array itself arrived and not just the call.
	void add_frame(const Array &p_data) override { adds += p_data.size(); }
	void tick(double p_a, double p_b, double p_c, double p_d) override { ticks.push_back({ p_a, p_b, p_c, p_d }); }
};

// The least front end: the per-frame iteration and profiler switching are operations of the
// active debugger.
class SilentDebugger : public EngineDebugger {
public:
	void send_message(const String &, const Array &) override {}
	void send_error(const String &, const String &, int, const String &, const String &, bool, ErrorType) override {}
	void debug(bool, bool) override {}
};

// The debugger is created after the base set-up and deleted before the base tear-down, so its
// whole life falls between the two. Tests drive it through this pointer but ask the profiler
// registry through static EngineDebugger calls.
class EngineProfilerTest : public ObjectLeakCheckTest {
protected:
	SilentDebugger *debugger = nullptr;
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		debugger = memnew(SilentDebugger);
	}
	void TearDown() override {
		memdelete(debugger);
		ObjectLeakCheckTest::TearDown();
	}
};

TEST_F(EngineProfilerTest, ForwarderPassesValuesUnchangedToTheOverride) {
	Ref<TickRecorder> profiler;
	profiler.instantiate();
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const std::vector<std::vector<double>> cases = { { 0.0, 0.0, 0.0, 0.0 }, { 1.5, -2.25, 1e-9, 60.0 }, { nan, -0.0, -1.0, nan } };
	for (const std::vector<double> &c : cases) {
		profiler_tick_forwarder(profiler.ptr(), c[0], c[1], c[2], c[3]);
	}
	ASSERT_EQ(profiler->ticks.size(), cases.size());
	for (size_t i = 0; i < cases.size(); i++) {
		for (size_t k = 0; k < 4; k++) {
			const double expected = cases[i][k];
			const double got = profiler->ticks[i][k];
			// Plain equality is not enough here: NaN differs from itself, so two NaNs count as a
			// match, and -0.0 == 0.0 holds, so the sign bits are compared as well.
			EXPECT_TRUE((std::isnan(expected) && std::isnan(got)) || (expected == got && std::signbit(expected) == std::signbit(got))) << i << "," << k;
		}
	}
	Array data;
	data.push_back(1);
	data.push_back(2);
	profiler_add_forwarder(profiler.ptr(), data);
	profiler_toggle_forwarder(profiler.ptr(), true, Array());
	EXPECT_EQ(profiler->adds, 2);
	EXPECT_EQ(profiler->toggles, (std::vector<bool>{ true }));
}

TEST_F(EngineProfilerTest, BoundProfilerTicksOnlyWhileActive) {
	Ref<TickRecorder> profiler;
	profiler.instantiate();
	ASSERT_EQ(profiler->bind("recorder"), OK);
	EXPECT_TRUE(EngineDebugger::has_profiler("recorder"));
	EXPECT_FALSE(EngineDebugger::is_profiling("recorder"));

	debugger->iteration(1000, 2000, 3000, 0.5);
	EXPECT_TRUE(profiler->ticks.empty()) << "An inactive record is skipped.";

	debugger->profiler_enable("recorder", true, Array());
	// The first three times go in as whole microseconds and reach tick as seconds: 16000 becomes
	// 0.016, 2000 becomes 0.002 and 500 becomes 0.0005. The fourth is a double already and passes
	// through as 0.25.
	debugger->iteration(16000, 2000, 500, 0.25);
	ASSERT_EQ(profiler->ticks.size(), 1u);
	EXPECT_EQ(profiler->ticks[0], (std::vector<double>{ 0.016, 0.002, 0.0005, 0.25 }));

	debugger->profiler_enable("recorder", false, Array());
	debugger->iteration(1, 1, 1, 1.0);
	EXPECT_EQ(profiler->ticks.size(), 1u);
	EXPECT_EQ(profiler->toggles, (std::vector<bool>{ true, false }));

	EXPECT_EQ(profiler->unbind(), OK);
	EXPECT_FALSE(EngineDebugger::has_profiler("recorder"));
}

TEST_F(EngineProfilerTest, FreedProfilerLeavesNoRecord) {
	{
		// The scope drops the test's reference while the record is still switched on, and the
		// registry must forget the name without an explicit unbind.
		Ref<TickRecorder> profiler;
		profiler.instantiate();
		profiler->bind("short_lived");
		debugger->profiler_enable("short_lived", true, Array());
	}
	EXPECT_FALSE(EngineDebugger::has_profiler("short_lived"));
	debugger->iteration(1, 1, 1, 1.0); // Would reach a freed object if the record stayed.
}

TEST_F(EngineProfilerTest, BindingChecks) {
	Ref<TickRecorder> first;
	first.instantiate();
	ErrorCapture errors;
	EXPECT_EQ(first->unbind(), ERR_UNCONFIGURED);
	EXPECT_EQ(errors.last_error(), "Condition \"!is_bound()\" is true. Returning: ERR_UNCONFIGURED");
	ASSERT_EQ(first->bind("taken"), OK);
	EXPECT_TRUE(first->is_bound());
	EXPECT_EQ(first->bind("other"), ERR_ALREADY_IN_USE);
	EXPECT_EQ(errors.last_error(), "Condition \"is_bound()\" is true. Returning: ERR_ALREADY_IN_USE");
	EXPECT_FALSE(EngineDebugger::has_profiler("other"));
	{
		// A second object asking for a taken name is refused and stays unbound, so dropping it
		// cannot remove the first object's record.
		Ref<TickRecorder> second;
		second.instantiate();
		EXPECT_EQ(second->bind("taken"), ERR_ALREADY_IN_USE);
		EXPECT_EQ(errors.errors.back().message, "Profiler already registered: 'taken'.");
		EXPECT_FALSE(second->is_bound());
	}
	EXPECT_TRUE(EngineDebugger::has_profiler("taken"));
	debugger->profiler_enable("taken", true, Array());
	// The toggle landing in the first object proves that the record under "taken" still belongs to
	// it after the second object's refused attempt.
	EXPECT_EQ(first->toggles, (std::vector<bool>{ true }));
	first.unref(); // the last reference: unbinds, switching the active profiler off first
	EXPECT_FALSE(EngineDebugger::has_profiler("taken"));
}

// ---- A native extension's implementations of the three virtuals, reached through the forwarders.
struct FakeProfilerExtension {
	std::vector<double> tick;
	std::vector<bool> toggles;
	// Both sizes start at -1 so that a call with an empty array, which stores 0, differs from no
	// call at all.
	int toggle_options = -1;
	int frame_items = -1;
	uint32_t tick_hash = 0;
};

// p_args holds one pointer per argument, here four doubles. r_ret must be null because the virtual
// has no result. The old values are cleared first, so tick holds the last call alone.
void ext_tick(void *p_instance, const void **p_args, void *r_ret) {
	FakeProfilerExtension *state = static_cast<FakeProfilerExtension *>(p_instance);
	state->tick.clear();
	for (int i = 0; i < 4; i++) {
		state->tick.push_back(*static_cast<const double *>(p_args[i]));
	}
	EXPECT_EQ(r_ret, nullptr);
}

void ext_toggle(void *p_instance, const void **p_args, void *) {
	FakeProfilerExtension *state = static_cast<FakeProfilerExtension *>(p_instance);
	// The bool argument is read as a single byte and turned into a bool by comparing with zero.
	state->toggles.push_back(*static_cast<const uint8_t *>(p_args[0]) != 0);
	state->toggle_options = int(static_cast<const Array *>(p_args[1])->size());
}

void ext_add_frame(void *p_instance, const void **p_args, void *) {
	static_cast<FakeProfilerExtension *>(p_instance)->frame_items = int(static_cast<const Array *>(p_args[0])->size());
}

// The test must point this at its state before the first forwarder call, since profiler_lookup
// dereferences it when asked for "_tick".
FakeProfilerExtension *profiler_extension = nullptr;
// Maps a virtual's name to its callback and returns null for a name it does not know. The choice
// rests on the name alone; the hash is kept for "_tick" but not checked here.
void *profiler_lookup(void *, const StringName *p_name, uint32_t p_hash) {
	const String name = *p_name;
	if (name == "_tick") {
		profiler_extension->tick_hash = p_hash;
		return reinterpret_cast<void *>(&ext_tick);
	}
	if (name == "_toggle") {
		return reinterpret_cast<void *>(&ext_toggle);
	}
	if (name == "_add_frame") {
		return reinterpret_cast<void *>(&ext_add_frame);
	}
	return nullptr;
}

class ExtendedProfiler : public EngineProfiler {
	ZCLASS(ExtendedProfiler, EngineProfiler);

public:
	void attach(ObjectQZExtension *p_record, void *p_instance) { _set_extension(p_record, p_instance); }
};

TEST_F(EngineProfilerTest, ForwardersReachANativeExtensionsImplementations) {
	ExtendedProfiler::initialize_class();
	FakeProfilerExtension state;
	profiler_extension = &state;
	ObjectQZExtension record;
	record.class_name = StringName("NativeProfiler");
	record.parent_class_name = ExtendedProfiler::get_class_static();
	record.virtual_by_hash = profiler_lookup;
	record.create_qztype();
	{
		// The inner scope ends the profiler before record and state, whose addresses it was given,
		// go out of scope.
		Ref<ExtendedProfiler> profiler;
		profiler.instantiate();
		profiler->attach(&record, &state);

		profiler_tick_forwarder(profiler.ptr(), 0.25, -1.5, 1e-9, 60.0);
		EXPECT_EQ(state.tick, (std::vector<double>{ 0.25, -1.5, 1e-9, 60.0 }));
		// No result and four floats, not const.
		MethodInfo tick_info("_tick", PropertyInfo(Variant::FLOAT, "frame_time"), PropertyInfo(Variant::FLOAT, "process_time"), PropertyInfo(Variant::FLOAT, "physics_time"), PropertyInfo(Variant::FLOAT, "physics_frame_time"));
		tick_info.flags = METHOD_FLAG_VIRTUAL;
		// Both sides must agree on the signature: had the engine hashed a different argument list
		// or result, its value would not equal the one built here by hand.
		EXPECT_EQ(state.tick_hash, tick_info.get_compatibility_hash());

		Array options;
		options.push_back(1);
		options.push_back(2);
		options.push_back(3);
		profiler_toggle_forwarder(profiler.ptr(), true, options);
		// Each call overwrites toggle_options, so the 3 from the first call is replaced by the 0
		// of the empty array.
		profiler_toggle_forwarder(profiler.ptr(), false, Array());
		EXPECT_EQ(state.toggles, (std::vector<bool>{ true, false }));
		EXPECT_EQ(state.toggle_options, 0);

		Array frame;
		frame.push_back("a");
		profiler_add_forwarder(profiler.ptr(), frame);
		EXPECT_EQ(state.frame_items, 1);
	}
}

} // namespace
