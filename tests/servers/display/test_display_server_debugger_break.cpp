// A break in the remote debugger holds the main thread; while it waits for the client, the
// current display server's pending events are processed and dropped (here through a headless
// server that counts them), and the break resumes when the client says so.
#include "servers/display/display_server_headless.h"

#include "core/debugger/remote_debugger.h"
#include "core/debugger/script_debugger.h"
#include "core/input/input.h"
#include "tests/core/debugger/debugger_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The headless server, counting the calls that drop pending events.
class DroppingHeadless : public DisplayServerHeadless {
public:
	std::atomic<int> drops{ 0 };
	void force_process_and_drop_events() override {
		DisplayServerHeadless::force_process_and_drop_events();
		drops++;
	}
};

class DisplayServerDebuggerBreak : public ObjectLeakCheckTest {
protected:
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
	static void TearDownTestSuite() { Variant::unregister_builtin_tables(); }
};

TEST_F(DisplayServerDebuggerBreak, WaitingBreakDropsDisplayEventsAndResumes) {
	const bool was_ready = printing_ready.exchange(true);
	ScriptedStdinOS *os = new ScriptedStdinOS;
	Ref<LoopbackPeer> peer;
	peer.instantiate();
	{
		ErrorCapture quiet; // no "Performance" singleton here: its absence is reported
		memnew(RemoteDebugger(peer));
	}
	StackLanguage *lang = memnew(StackLanguage);
	lang->frames = { { "res://a.qz", 10, "inner" } };
	DroppingHeadless *ds = memnew(DroppingHeadless);

	// The client answers only once the held thread has dropped events while waiting.
	std::thread client([&]() {
		while (ds->drops.load() < 2) {
			std::this_thread::yield();
		}
		peer->client_send("continue", 1, Array());
	});
	EngineDebugger::get_script_debugger()->debug(lang, true, false);
	client.join();
	EXPECT_GE(ds->drops.load(), 2);

	memdelete(ds);
	EngineDebugger::deinitialize();
	peer.unref();
	memdelete(lang);
	delete os;
	printing_ready = was_ready;
}

} // namespace
