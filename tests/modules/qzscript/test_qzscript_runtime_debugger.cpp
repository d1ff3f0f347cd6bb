// The QZScript language in the debugger: a breakpoint in a running script, a script that fails to
// parse and a run-time error each stop an attached remote debugger, which a client written apart
// from the engine in Python (qzscript_debugger_client.py) drives over "tcp://"; and the stack
// queries, their index errors, the parse-break view, the globals filter and the editor's
// operations, called directly.
#include "tests/modules/qzscript/qzscript_runtime_test_support.h"

#include "core/debugger/engine_debugger.h"
#include "core/debugger/script_debugger.h"
#include "core/os/thread.h"
#include "tests/core/debugger/debugger_test_support.h"
#include "tests/error_capture.h"

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using QZScriptDebuggerBreaks = qzscript_runtime_test::RuntimeFilesTest;

// The debugger counts lines from 1, so the breakpoint set below at 8 falls on "total += 1"; adding
// a line above it would move the stop. At that point work(7) has total at 14, and the call returns
// 15 once it goes on. fail() puts an untyped array into an Array[String], which shows up only when
// it runs.
const char *const debugged_source = "extends Object\n"
									"var health: int = 7\n"
									"var title := \"hero\"\n"
									"\n"
									"func work(amount: int) -> int:\n"
									"\tconst LIMIT = 100\n"
									"\tvar total := amount * 2\n"
									"\ttotal += 1\n"
									"\treturn total\n"
									"\n"
									"func run() -> int:\n"
									"\treturn work(7)\n"
									"\n"
									"func fail() -> void:\n"
									"\tvar numbers = [1]\n"
									"\tvar names: Array[String] = numbers\n";

// Three stops follow in a fixed order: breakpoint, parse error, run-time error. The client has to
// answer them in that order, because the engine waits inside each break.
TEST_F(QZScriptDebuggerBreaks, PythonClientDrivesBreakpointParseAndErrorBreaks) {
	Thread::make_main_thread();
	ScriptedStdinOS os;
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	// Both flags go on before the script is loaded, since line records are compiled in only while
	// call stacks are tracked.
	language->track_call_stacks = true;
	language->track_local_variables = true;
	language->add_global("g", 0.5);
	const String path = res_file("debugged.qz", debugged_source);
	res_file("broken_debug.qz", "extends Object\nfunc broken(:\n\tpass\n");

	const std::string command = "python3 " + std::string(ZUNAR_TEST_DATA_DIR) + "/../modules/qzscript/qzscript_debugger_client.py";
	FILE *client = popen(command.c_str(), "r");
	ASSERT_NE(client, nullptr);
	char line[256] = {};
	// This read blocks until the client has written its port, so the engine does not try to
	// connect before there is one to use.
	ASSERT_NE(fgets(line, sizeof(line), client), nullptr) << "The client prints its port first.";
	const int port = std::atoi(line);
	ASSERT_GT(port, 0);
	// The old value is kept so that the end of the test can put it back.
	const bool was_ready = printing_ready.exchange(true);
	EngineDebugger::initialize("tcp://127.0.0.1:" + itos(port), false, false, Vector<String>(), nullptr);
	ASSERT_TRUE(EngineDebugger::is_active());
	EngineDebugger::get_script_debugger()->insert_breakpoint(8, "res://debugged.qz");

	Ref<QZScript> script = load_script(path);
	ASSERT_TRUE(script->is_valid());
	Object *object = memnew(Object);
	object->set_script(script);
	Callable::CallError error;
	// Held at the breakpoint until the client says "continue".
	EXPECT_EQ(int(object->callp("run", nullptr, 0, error)), 15);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	// Leaving the break clears its state: no message remains, and -1 again means no parse error is
	// being shown.
	EXPECT_EQ(language->debug_get_error(), "");
	EXPECT_EQ(language->get_debug_parse_error_line(), -1);
	{
		// Held at the parse error until the client says "continue"; the script loads invalid.
		ErrorCapture quiet;
		// The loader still hands back a script object for text that does not parse, so the
		// reference is valid while the script is not.
		Ref<QZScript> broken = ResourceLoader::load("res://broken_debug.qz");
		ASSERT_TRUE(broken.is_valid());
		EXPECT_FALSE(broken->is_valid());
	}
	EXPECT_EQ(language->get_debug_parse_error_line(), -1);
	{
		// A run-time error breaks too, without the choice to continue the call.
		ErrorCapture quiet;
		object->callp("fail", nullptr, 0, error);
	}
	EXPECT_EQ(language->debug_get_error(), "");

	std::string report;
	// The output is read to its end before pclose() waits, so the client cannot hang on a full
	// pipe while the test waits for its exit.
	while (fgets(line, sizeof(line), client)) {
		report += line;
	}
	// pclose() gives a wait status, not an exit code, so it is decoded first; a client killed by a
	// signal also fails here.
	const int status = pclose(client);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
	EXPECT_NE(report.find("client: ok"), std::string::npos) << report;
	{
		ErrorCapture quiet;
		EngineDebugger::deinitialize();
	}
	printing_ready = was_ready;
	memdelete(object);
	// The flags belong to the language, not to this test, so they are switched off again.
	language->track_call_stacks = false;
	language->track_local_variables = false;
}

// With no debugger attached both calls return false at once. The parse break must also leave the
// error line at -1, because a set line makes the stack report one level.
TEST_F(QZScriptDebuggerBreaks, BreaksWithoutADebuggerChangeNothing) {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	EXPECT_FALSE(language->debug_enter_break("Breakpoint", true));
	EXPECT_FALSE(language->debug_enter_parse_break("res://x.qz", 3, "Parser Error: x"));
	EXPECT_EQ(language->get_debug_parse_error_line(), -1);
	EXPECT_EQ(language->debug_get_stack_level_count(), 0);
}

TEST_F(QZScriptDebuggerBreaks, LevelQueriesOutsideTheStack) {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	ErrorCapture capture;
	// With no call running even level 0 is outside the stack; each query then gives an empty
	// answer (-1, "" or null) besides its report.
	EXPECT_EQ(language->debug_get_stack_level_line(0), -1);
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.last_error(), "Index p_level = 0 is out of bounds ((int)_call_stack_size = 0).");
	EXPECT_EQ(language->debug_get_stack_level_line(-1), -1);
	EXPECT_EQ(language->debug_get_stack_level_function(3), "");
	EXPECT_EQ(language->debug_get_stack_level_instance(0), nullptr);
	List<String> names;
	List<Variant> values;
	language->debug_get_stack_level_members(0, &names, &values);
	EXPECT_TRUE(names.is_empty());
	// While stopped on a parse error every level is the error's.
	language->set_debug_parse_error(12, "res://broken.qz");
	// The error counts as one level although no function runs, and the index is not checked: level
	// 5 also answers with 12.
	EXPECT_EQ(language->debug_get_stack_level_count(), 1);
	EXPECT_EQ(language->debug_get_stack_level_line(5), 12);
	EXPECT_EQ(language->debug_get_stack_level_source(0), "res://broken.qz");
	EXPECT_EQ(language->debug_get_stack_level_function(0), "");
	EXPECT_EQ(language->debug_get_stack_level_instance(0), nullptr);
	// Setting -1 ends the parse-error view; otherwise later stack queries would still answer from
	// it.
	language->set_debug_parse_error(-1, String());
}

TEST_F(QZScriptDebuggerBreaks, GlobalsShowWhatTheProjectAdds) {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	language->add_global("Game", 3);
	List<String> names;
	List<Variant> values;
	language->debug_get_globals(&names, &values);
	ASSERT_EQ(names.size(), values.size());
	bool game = false;
	// PI, the native class Object and the first engine constant stand for the three kinds of
	// built-in global that the list must leave out.
	for (const String &name : names) {
		game = game || name == "Game";
		EXPECT_NE(name, "PI");
		EXPECT_NE(name, "Object");
		EXPECT_NE(name, CoreConstants::get_global_constant_name(0));
	}
	EXPECT_TRUE(game);
}

TEST_F(QZScriptDebuggerBreaks, EditorOperations) {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	// The class name is turned into both forms: "my player" gives MyPlayer for _CLASS_ and
	// my_player for _CLASS_SNAKE_CASE_. _TS_ becomes one indent, here a tab.
	const Ref<QZScript> made = language->make_template("class_name _CLASS_\nextends _BASE_\n# _CLASS_SNAKE_CASE_\nfunc f():\n_TS_pass\n", "my player", "Node");
	ASSERT_TRUE(made.is_valid());
	EXPECT_EQ(made->get_source_code(), "class_name MyPlayer\nextends Node\n# my_player\nfunc f():\n\tpass\n");
	// An identifier cannot start with a digit, so "2d thing" gets a leading underscore.
	EXPECT_EQ(Ref<QZScript>(language->make_template("_CLASS_", "2d thing", "Node"))->get_source_code(), "_2dThing");

	PackedStringArray arguments;
	// Each argument is "name:type" and is written with a space after the colon; one without a type
	// stays bare.
	arguments.push_back("delta:float");
	arguments.push_back("node");
	EXPECT_EQ(language->make_function("", "ready", arguments), "func ready(delta: float, node) -> void:\n\tpass # Replace with function body.\n");
	EXPECT_EQ(language->make_function("", "f", PackedStringArray()), "func f() -> void:\n\tpass # Replace with function body.\n");
	PackedStringArray unnamed;
	unnamed.push_back(":int");
	EXPECT_EQ(language->make_function("", "g", unnamed), "func g(: int) -> void:\n\tpass # Replace with function body.\n");

	// Indentation widths 4, 8, then 2: one tab, two tabs, none.
	String code = "    a\n        b\n  c";
	// Both ends of the range count, so 0 to 2 covers all three lines. The last width, 2, is below
	// the first level's 4 and so falls back to no indent.
	language->auto_indent_code(code, 0, 2);
	EXPECT_EQ(code, "\ta\n\t\tb\nc");
	String untouched = "  a\n    b";
	// A range whose end lies before its start changes nothing.
	language->auto_indent_code(untouched, 2, 1);
	EXPECT_EQ(untouched, "  a\n    b");

	const String functions = "func top():\n\tpass\nclass Inner:\n\tfunc hidden():\n\t\tpass\nfunc top():\n\tpass\n";
	// Of two functions with the same name the first one's line is given, 1 and not 6; a function
	// inside an inner class gives -1.
	EXPECT_EQ(language->find_function("top", functions), 1);
	EXPECT_EQ(language->find_function("hidden", functions), -1);

	List<String> names;
	// Each function is listed as name:line, with the inner class in front, so c inside B on the
	// fourth line is "B.c:4".
	EXPECT_TRUE(language->validate("func a():\n\tpass\nclass B:\n\tfunc c():\n\t\tpass\n", "res://v.qz", &names));
	ASSERT_EQ(names.size(), 2);
	EXPECT_EQ(names.front()->get(), "a:1");
	EXPECT_EQ(names.back()->get(), "B.c:4");

	const Vector<String> delimiters = language->get_string_delimiters();
	ASSERT_EQ(delimiters.size(), 4);
	EXPECT_EQ(delimiters[3], "''' '''");
	List<MethodInfo> public_functions;
	language->get_public_functions(&public_functions);
	ASSERT_EQ(public_functions.size(), 16);
	EXPECT_EQ(public_functions.back()->get().name, "assert");
	// The one default argument means that assert can be called without its last parameter.
	EXPECT_EQ(public_functions.back()->get().default_arguments.size(), 1);
	List<MethodInfo> annotations;
	language->get_public_annotations(&annotations);
	EXPECT_FALSE(annotations.is_empty());
}

TEST_F(QZScriptDebuggerBreaks, ValidationShowsTheErrorsOfADependency) {
	res_file("bad_base.qz", "extends Object\nfunc f(:\n");
	List<ScriptLanguage::ScriptError> errors;
	ErrorCapture quiet;
	EXPECT_FALSE(QZScriptLanguage::get_singleton()->validate("extends \"res://bad_base.qz\"\n", "res://child.qz", nullptr, &errors));
	bool from_dependency = false;
	for (const ScriptLanguage::ScriptError &error : errors) {
		// The error keeps the path and line of the file it comes from, so the base script's error
		// is not taken for one in child.qz.
		from_dependency = from_dependency || (error.path == "res://bad_base.qz" && error.line == 2);
	}
	EXPECT_TRUE(from_dependency);
}

} // namespace

namespace {

TEST_F(QZScriptDebuggerBreaks, MembersQueryStaysInsideTheInstance) {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	const String path = res_file("members.qz", "extends Object\nvar a: int = 1\nvar b: int = 2\nvar c: int = 3\nfunc f() -> void:\n\tpass\n");
	Ref<QZScript> script = load_script(path);
	Object *object = memnew(Object);
	object->set_script(script);
	QZScriptInstance *instance = static_cast<QZScriptInstance *>(object->get_script_instance());
	ASSERT_NE(instance, nullptr);
	// The instance holds fewer values than the script names (a layout out of step with it).
	instance->members->values.resize(2);
	language->track_call_stacks = true;
	QZScriptLanguage::CallLevel level;
	int ip = 0;
	int line = 6;
	Variant stack[3];
	// The call is entered by hand, with its own stack and line, so level 0 has an instance to read
	// without running any script code.
	ASSERT_TRUE(language->enter_function(&level, instance, script->find_function("f"), stack, &ip, &line));
	List<String> names;
	List<Variant> values;
	language->debug_get_stack_level_members(0, &names, &values);
	language->exit_function();
	language->track_call_stacks = false;
	// Names stop where the values stop: with two values left, a and b are listed and c is dropped,
	// so nothing past the end is read.
	ASSERT_EQ(names.size(), 2);
	EXPECT_EQ(names.front()->get(), "a");
	EXPECT_EQ(int(values.back()->get()), 2);
	memdelete(object);
}

} // namespace
