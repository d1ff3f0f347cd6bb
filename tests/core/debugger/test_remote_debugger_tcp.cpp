// The "tcp://" transport end to end: a debugging client written apart from the engine in Python
// (tools/debugger_test_client.py, standard library only) listens on localhost and drives the game
// through set_pid, batched output, a breakpoint, a break with inspection requests, malformed and
// oversized frames. Also the URI checks of create_tcp that need no client.

#include "core/debugger/engine_debugger.h"
#include "core/debugger/remote_debugger_peer.h"
#include "core/debugger/script_debugger.h"

#include "tests/core/debugger/debugger_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class RemoteDebuggerTCPTest : public ObjectLeakCheckTest {
protected:
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
	static void TearDownTestSuite() { Variant::unregister_builtin_tables(); }
};

TEST_F(RemoteDebuggerTCPTest, RefusedUris) {
	ScriptedStdinOS os;
	ErrorCapture errors;
	EXPECT_TRUE(RemoteDebuggerPeerTCP::create_tcp("udp://127.0.0.1:6007").is_null());
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"!p_uri.begins_with(\"tcp://\")\" is true. Returning: nullptr");
	// Port 0 cannot be connected to: refused before any waiting.
	EXPECT_TRUE(RemoteDebuggerPeerTCP::create_tcp("tcp://127.0.0.1:65536").is_null());
	ASSERT_GE(errors.errors.size(), 2u);
	EXPECT_EQ(errors.errors.back().error, "Condition \"stream->connect_to_host(ip, debug_port) != OK\" is true. Returning: nullptr");
	EXPECT_EQ(errors.errors.back().message, "Remote Debugger: Unable to connect to host '127.0.0.1:0'.");
}

TEST_F(RemoteDebuggerTCPTest, PythonClientDrivesABreak) {
	ScriptedStdinOS os;
	const std::string command = "python3 ../tools/debugger_test_client.py " + std::to_string(getpid());
	FILE *client = popen(command.c_str(), "r");
	ASSERT_NE(client, nullptr);
	char line[128] = {};
	ASSERT_NE(fgets(line, sizeof(line), client), nullptr) << "The client prints its port first.";
	const int port = std::atoi(line);
	ASSERT_GT(port, 0);

	bool was_ready = printing_ready.exchange(true);
	EngineDebugger::initialize("tcp://127.0.0.1:" + itos(port), false, false, Vector<String>(), nullptr);
	ASSERT_TRUE(EngineDebugger::is_active());
	ScriptDebugger *sd = EngineDebugger::get_script_debugger();
	EngineDebugger *debugger = EngineDebugger::get_singleton();

	print_line("hello 1");
	print_line("hello 2");
	for (int i = 0; i < 500 && !sd->is_breakpoint(10, "res://a.qz"); i++) {
		debugger->iteration(16000, 1000, 1000, 1.0 / 60.0);
		os.delay_usec(10000);
	}
	EXPECT_TRUE(sd->is_breakpoint(10, "res://a.qz")) << "The client's breakpoint arrived.";
	os.clock_offset_usec += 2000000; // a new output window
	debugger->iteration(16000, 1000, 1000, 1.0 / 60.0);
	print_line(String("x").repeat(40000));
	debugger->iteration(16000, 1000, 1000, 1.0 / 60.0);

	StackLanguage *lang = memnew(StackLanguage);
	lang->frames = { { "res://a.qz", 10, "inner" }, { "res://b.qz", 20, "outer" } };
	lang->locals = { { "a", 41 }, { "s", "text" } };
	lang->globals = { { "g", 0.5 } };
	Object *self = memnew(Object);
	OwnerInstance instance;
	instance.owner = self;
	lang->instance = &instance;
	{
		ErrorCapture quiet; // the malformed frames are reported
		sd->debug(lang, true, false); // held until the client says "continue"
	}
	EXPECT_EQ(sd->get_depth(), -1);
	EXPECT_EQ(sd->get_lines_left(), -1);

	// The client now sends an oversized length and waits for the game to close the connection.
	std::string report;
	while (fgets(line, sizeof(line), client)) {
		report += line;
	}
	const int status = pclose(client);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
	EXPECT_NE(report.find("client: ok"), std::string::npos) << report;

	{
		ErrorCapture quiet;
		EngineDebugger::deinitialize();
	}
	printing_ready = was_ready;
	lang->instance = nullptr;
	memdelete(self);
	memdelete(lang);
}

} // namespace
