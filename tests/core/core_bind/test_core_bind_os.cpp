// The script-facing OS: its registration (method order, properties, constants, defaults and
// compatibility methods), processes run through /bin/sh, the feature cache, delays, the shell
// warnings, and the forwarders with arguments of their own.

#include "core/core_bind/core_bind_os.h"

#include "core/input/keyboard.h"
#include "core/io/file_access.h"
#include "core/object/class_db.h"
#include "core/os/thread.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "platform/linux/os_linux.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace {

// Builds the argument vectors the process tests pass. Each text is decoded as UTF-8 and keeps its
// place, so {"-c", "exit 6"} reaches the shell as exactly two arguments.
Vector<String> strings(std::initializer_list<const char *> p_texts) {
	Vector<String> result;
	for (const char *text : p_texts) {
		result.push_back(String::parse_utf8(text));
	}
	return result;
}

// The Linux layer with the operations that would sleep, launch a desktop program or ask the
// platform's feature test replaced by recorders.
class RecordingOS : public OS_Linux {
public:
	// Atomic because has_feature is called from eight threads at once in one of the tests, and its
	// callback counts here.
	mutable std::atomic<int> feature_checks{ 0 };
	// The sleep records are mutable because delay_usec is const in the interface. The sum needs 64
	// bits: a delay of INT_MAX milliseconds adds up to 2147483647000 microseconds.
	mutable uint64_t slept_usec = 0;
	mutable int sleeps = 0;
	// The longest single request, from which a test can tell that a long delay was cut into
	// pieces. It is never reset, so it covers all delays of one test.
	mutable uint32_t largest_sleep = 0;
	std::vector<std::string> opened;

	// Says yes to one invented name only, and counts each question. A count that stays the same
	// after has_feature shows that the answer came from the cache.
	bool check_platform_feature(const String &p_feature) override {
		feature_checks.fetch_add(1);
		return p_feature == "recorded";
	}
	// Returns at once, so even the INT_MAX millisecond delay, almost 25 days, costs the test no
	// time.
	void delay_usec(uint32_t p_usec) const override {
		slept_usec += p_usec;
		sleeps++;
		largest_sleep = p_usec > largest_sleep ? p_usec : largest_sleep;
	}
	// Returns a distinctive error instead of OK, so a test can see that the platform's own answer
	// is passed back to the caller.
	Error shell_open(const String &p_uri) override {
		opened.push_back(std_string(p_uri));
		return ERR_FILE_NOT_FOUND;
	}
	Error shell_show_in_file_manager(const String &p_path, bool p_open_folder) override {
		opened.push_back(std_string(p_path) + (p_open_folder ? " folder" : " select"));
		return ERR_FILE_BAD_PATH;
	}
};

// Holds the two halves of each test: os is the object scripts call, platform is where its calls
// arrive. Tests act on one and check the other.
class CoreBindOSTest : public ObjectLeakCheckTest {
protected:
	RecordingOS *platform = nullptr;
	CoreBind::OS *os = nullptr;

	// The base class is set up before anything is created here. Nothing passes platform to os, yet
	// the tests find os's calls arriving there, so a platform has to exist as long as os is in
	// use.
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		ClassDB::register_class<CoreBind::Logger>(true);
		ClassDB::register_class<CoreBind::OS>();
		platform = new RecordingOS;
		os = memnew(CoreBind::OS);
	}
	// Undoes SetUp in reverse: os goes while the platform still exists, and the base class runs
	// last, after both objects are gone. Each object is freed by the counterpart of what made it,
	// memdelete for memnew and delete for new.
	void TearDown() override {
		memdelete(os);
		delete platform;
		ObjectLeakCheckTest::TearDown();
	}

	// A plain call of the bound method, as a script makes it.
	Variant call(const char *p_method, std::initializer_list<Variant> p_args, Callable::CallError *r_error = nullptr) {
		// An unknown name fails the test and yields an empty Variant, so the rest of the test
		// still runs instead of dereferencing a null bind.
		MethodBind *bind = ClassDB::get_method("OS", p_method);
		EXPECT_NE(bind, nullptr) << p_method;
		if (!bind) {
			return Variant();
		}
		// The values are complete before their addresses are taken. Adding to this vector
		// afterwards could move its elements and leave the pointers dangling.
		std::vector<Variant> values(p_args);
		std::vector<const Variant *> pointers;
		for (const Variant &value : values) {
			pointers.push_back(&value);
		}
		// The call's error is handed out only when the caller passes r_error. Tests that leave it
		// out have to notice a failed call by its result.
		Callable::CallError error;
		const Variant result = bind->call(os, pointers.data(), int(pointers.size()), error);
		if (r_error) {
			*r_error = error;
		}
		return result;
	}
};

TEST_F(CoreBindOSTest, MethodsAreRegisteredInTheirFixedOrder) {
	const std::vector<std::string> expected = {
		"get_entropy", "get_system_ca_certificates", "get_connected_midi_inputs", "open_midi_inputs", "close_midi_inputs", "alert", "crash",
		"set_low_processor_usage_mode", "is_in_low_processor_usage_mode", "set_low_processor_usage_mode_sleep_usec", "get_low_processor_usage_mode_sleep_usec",
		"set_delta_smoothing", "is_delta_smoothing_enabled", "get_processor_count", "get_processor_name", "get_system_fonts", "get_system_font_path",
		"get_system_font_path_for_text", "get_executable_path", "read_string_from_stdin", "read_buffer_from_stdin", "get_stdin_type", "get_stdout_type",
		"get_stderr_type", "execute", "execute_with_pipe", "create_process", "create_instance", "open_with_program", "kill", "shell_open",
		"shell_show_in_file_manager", "is_process_running", "get_process_exit_code", "get_process_id", "has_environment", "get_environment",
		"set_environment", "unset_environment", "get_name", "get_distribution_name", "get_version", "get_version_alias", "get_cmdline_args",
		"get_cmdline_user_args", "get_video_adapter_driver_info", "set_restart_on_exit", "is_restart_on_exit_set", "get_restart_on_exit_arguments",
		"delay_usec", "delay_msec", "get_locale", "get_locale_language", "get_model_name", "is_userfs_persistent", "is_stdout_verbose",
		"is_debug_build", "get_static_memory_usage", "get_static_memory_peak_usage", "get_memory_info", "move_to_trash", "get_user_data_dir",
		"get_system_dir", "get_config_dir", "get_data_dir", "get_cache_dir", "get_temp_dir", "get_unique_id", "get_keycode_string",
		"is_keycode_unicode", "find_keycode_from_string", "set_use_file_access_save_and_swap", "set_thread_name", "get_thread_caller_id",
		"get_main_thread_id", "has_feature", "is_sandboxed", "request_permission", "request_permissions", "get_granted_permissions",
		"revoke_granted_permissions", "add_logger", "remove_logger"
	};
	// With true as the last argument the list is limited to what OS itself registers, so methods
	// inherited from its base class don't appear. The vectors are compared whole: a method that is
	// missing, added or moved fails the test.
	List<MethodInfo> methods;
	ClassDB::get_method_list("OS", &methods, true);
	std::vector<std::string> names;
	for (const MethodInfo &method : methods) {
		names.push_back(std_string(method.name));
	}
	EXPECT_EQ(names, expected);

	// Flags: normal, plus const where the method is const; never static or vararg.
	MethodInfo info;
	ASSERT_TRUE(ClassDB::get_method_info("OS", "has_feature", &info));
	EXPECT_EQ(info.flags, uint32_t(METHOD_FLAG_NORMAL | METHOD_FLAG_CONST));
	ASSERT_TRUE(ClassDB::get_method_info("OS", "execute", &info));
	EXPECT_EQ(info.flags, uint32_t(METHOD_FLAG_NORMAL));
	// Defaults belong to the last arguments.
	ASSERT_TRUE(ClassDB::get_method_info("OS", "get_system_font_path_for_text", &info));
	// Five defaults are expected, and the list starts at the first argument that has one, so 400
	// and 100 at positions 2 and 3 are not the method's third and fourth arguments.
	ASSERT_EQ(info.default_arguments.size(), 5);
	EXPECT_EQ(info.default_arguments[0], Variant(String()));
	EXPECT_EQ(int(info.default_arguments[2]), 400);
	EXPECT_EQ(int(info.default_arguments[3]), 100);
	EXPECT_EQ(bool(info.default_arguments[4]), false);
	ASSERT_TRUE(ClassDB::get_method_info("OS", "alert", &info));
	ASSERT_EQ(info.default_arguments.size(), 1);
	EXPECT_EQ(std_string(info.default_arguments[0]), "Alert!");
	// Enumerations are named by the class's script name.
	ASSERT_TRUE(ClassDB::get_method_info("OS", "get_system_dir", &info));
	EXPECT_EQ(info.arguments[0].class_name, StringName("OS.SystemDir"));
	EXPECT_EQ(bool(info.default_arguments[0]), true);
	ASSERT_TRUE(ClassDB::get_method_info("OS", "get_stdin_type", &info));
	EXPECT_EQ(info.return_val.class_name, StringName("OS.StdHandleType"));
}

TEST_F(CoreBindOSTest, PropertiesConstantsAndCompatibilityMethods) {
	List<PropertyInfo> properties;
	ClassDB::get_property_list("OS", &properties, true);
	std::vector<std::string> names;
	for (const PropertyInfo &property : properties) {
		names.push_back(std_string(property.name));
	}
	// The order counts here too, since both sides are vectors.
	EXPECT_EQ(names, (std::vector<std::string>{ "low_processor_usage_mode", "low_processor_usage_mode_sleep_usec", "delta_smoothing" }));
	const HashMap<StringName, Variant> *defaults = ClassDB::class_default_values.getptr("OS");
	ASSERT_NE(defaults, nullptr);
	ASSERT_TRUE(defaults->has("low_processor_usage_mode"));
	// The type is checked before the value because a number 0 would also convert to false and hide
	// a wrongly typed default.
	EXPECT_EQ(defaults->get("low_processor_usage_mode").get_type(), Variant::BOOL);
	EXPECT_FALSE(bool(defaults->get("low_processor_usage_mode")));
	EXPECT_EQ(int(defaults->get("low_processor_usage_mode_sleep_usec")), 6900);
	// This property is registered without a default of its own, so the table must have no entry
	// for it, not even false.
	EXPECT_FALSE(defaults->has("delta_smoothing"));

	const std::vector<std::tuple<const char *, const char *, int64_t>> constants = {
		{ "RenderingDriver", "RENDERING_DRIVER_VULKAN", 0 }, { "RenderingDriver", "RENDERING_DRIVER_METAL", 3 },
		{ "SystemDir", "SYSTEM_DIR_DESKTOP", 0 }, { "SystemDir", "SYSTEM_DIR_RINGTONES", 7 },
		{ "StdHandleType", "STD_HANDLE_INVALID", 0 }, { "StdHandleType", "STD_HANDLE_PIPE", 3 }, { "StdHandleType", "STD_HANDLE_UNKNOWN", 4 },
	};
	for (const auto &[enum_name, name, value] : constants) {
		// The flag is needed because 0 is a real value here, as for RENDERING_DRIVER_VULKAN, so a
		// result of 0 alone would not prove that the name is known.
		bool found = false;
		EXPECT_EQ(ClassDB::get_integer_constant("OS", name, &found), value) << name;
		EXPECT_TRUE(found) << name;
		EXPECT_EQ(ClassDB::get_integer_constant_enum("OS", name), StringName(enum_name)) << name;
	}

	const ClassDB::ClassInfo *record = ClassDB::classes.getptr("OS");
	ASSERT_NE(record, nullptr);
	// Older signatures are kept under the same name as the current method. For
	// read_string_from_stdin there are two, told apart by argument count: first the one with one
	// argument, then the one with none.
	const LocalVector<MethodBind *> *read_string = record->compatibility_methods.getptr("read_string_from_stdin");
	ASSERT_NE(read_string, nullptr);
	ASSERT_EQ(read_string->size(), 2u);
	EXPECT_EQ((*read_string)[0]->get_argument_count(), 1);
	EXPECT_EQ((*read_string)[1]->get_argument_count(), 0);
	const LocalVector<MethodBind *> *pipe = record->compatibility_methods.getptr("execute_with_pipe");
	ASSERT_NE(pipe, nullptr);
	EXPECT_EQ((*pipe)[0]->get_argument_count(), 2);
	EXPECT_NE(record->compatibility_methods.getptr("read_buffer_from_stdin"), nullptr);
}

TEST_F(CoreBindOSTest, ThePropertiesForwardToTheOSInterface) {
	// Values are set through the script object and read from the platform, which shows that they
	// are stored there and not in the wrapper. Delta smoothing is the exception, being read back
	// through os.
	os->set_low_processor_usage_mode(true);
	os->set_low_processor_usage_mode_sleep_usec(1234);
	os->set_delta_smoothing(true);
	EXPECT_TRUE(platform->is_in_low_processor_usage_mode());
	EXPECT_EQ(platform->get_low_processor_usage_mode_sleep_usec(), 1234);
	EXPECT_TRUE(os->is_delta_smoothing_enabled());
	// Reading by property name goes through the registered getter, so this also covers the link
	// between property and method.
	EXPECT_EQ(int(os->get("low_processor_usage_mode_sleep_usec")), 1234);
}

TEST_F(CoreBindOSTest, ExecuteCollectsOutputIntoTheCallersArrayOnly) {
	Array output;
	// Two elements already present show that execute appends to the array and neither clears nor
	// overwrites it.
	output.push_back("first");
	output.push_back("second");
	// The last argument merges standard error into the collected text. One shell runs both echoes
	// in turn, which fixes the order, and the whole output arrives as one element: the size goes
	// from 2 to 3, not to 4.
	const int code = os->execute("/bin/sh", strings({ "-c", "echo out; echo err >&2; exit 3" }), output, true);
	EXPECT_EQ(code, 3);
	ASSERT_EQ(output.size(), 3);
	EXPECT_EQ(std_string(output[2]), "out\nerr\n");

	Array without_stderr;
	// Standard error is left out when the flag is not given, so only "out" is collected.
	EXPECT_EQ(os->execute("/bin/sh", strings({ "-c", "echo out; echo err >&2" }), without_stderr), 0);
	EXPECT_EQ(std_string(without_stderr[0]), "out\n");

	// Without an output array (the bound method's default) the shared default stays empty.
	Callable::CallError error;
	const Variant defaulted = call("execute", { "/bin/sh", strings({ "-c", "echo hidden; exit 4" }) }, &error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	// The exit code 4 proves that the command really ran although its output was not kept.
	EXPECT_EQ(int(defaulted), 4);
	EXPECT_TRUE(ClassDB::get_default_array_value().is_empty());

	ErrorCapture errors;
	Array missing;
	// A program that can't be started returns -1 and still appends one element, an empty text. A
	// caller can't rely on the array's size to detect failure, only on the code.
	EXPECT_EQ(os->execute("/nonexistent/zunar-program", strings({ "x" }), missing), -1);
	ASSERT_EQ(missing.size(), 1);
	EXPECT_EQ(std_string(missing[0]), "");
	ASSERT_FALSE(errors.errors.empty());
	// The message joins the program and its arguments with spaces.
	EXPECT_EQ(errors.errors.back().message, "Could not create child process: /nonexistent/zunar-program x");
}

TEST_F(CoreBindOSTest, ProcessesStartedWithoutWaiting) {
	// Five seconds is far longer than the checks below need, so the child is still alive when it
	// is queried and then killed.
	const int pid = os->create_process("/bin/sh", strings({ "-c", "sleep 5" }));
	ASSERT_GT(pid, 0);
	EXPECT_TRUE(os->is_process_running(pid));
	EXPECT_EQ(os->get_process_exit_code(pid), -1); // still running
	EXPECT_EQ(os->kill(pid), OK);
	// No waiting is needed here: once kill has returned OK, the process already counts as gone.
	EXPECT_FALSE(os->is_process_running(pid));
	EXPECT_EQ(os->get_process_exit_code(pid), -1); // forgotten

	const int quick = os->create_process("/bin/sh", strings({ "-c", "exit 6" }));
	ASSERT_GT(quick, 0);
	// Polls once per millisecond, up to 2000 times, so a child that never ends makes the test fail
	// after roughly two seconds instead of hanging it.
	for (int i = 0; i < 2000 && os->is_process_running(quick); i++) {
		usleep(1000);
	}
	EXPECT_FALSE(os->is_process_running(quick));
	// The code is still available after polling has noticed the end of the process. The poll must
	// therefore keep what it learns, since the system hands out a child's exit status only once.
	EXPECT_EQ(os->get_process_exit_code(quick), 6);

	ErrorCapture errors;
	EXPECT_EQ(os->create_process("/nonexistent/zunar-program", Vector<String>()), -1);
	// An unknown process also gives -1, the same value as one still running or one killed, so -1
	// alone doesn't tell these cases apart.
	EXPECT_EQ(os->get_process_exit_code(999999999), -1);
	EXPECT_FALSE(os->is_process_running(999999999));
	// The test program itself was not started through os, so the answer is not limited to
	// processes created here.
	EXPECT_TRUE(os->is_process_running(os->get_process_id()));
}

TEST_F(CoreBindOSTest, PipesToAChild) {
	// The child blocks in read until a line arrives, then answers on standard output and on
	// standard error. Both directions of its standard input and output share the one "stdio"
	// entry.
	const Dictionary pipes = os->execute_with_pipe("/bin/sh", strings({ "-c", "read line; echo \"got $line\"; echo oops >&2" }));
	ASSERT_EQ(pipes.size(), 3);
	// Dictionary keys keep insertion order, so the order in which the entries are added is part of
	// what is checked.
	const Array keys = pipes.keys();
	EXPECT_EQ(std_string(keys[0]), "stdio");
	EXPECT_EQ(std_string(keys[1]), "stderr");
	EXPECT_EQ(std_string(keys[2]), "pid");
	Ref<FileAccess> stdio = pipes["stdio"];
	Ref<FileAccess> stderr_pipe = pipes["stderr"];
	ASSERT_TRUE(stdio.is_valid());
	ASSERT_TRUE(stderr_pipe.is_valid());
	const int pid = int(pipes["pid"]);
	// The newline is what ends the shell's read. Without it the child would go on waiting, and the
	// get_line below would wait for the child.
	EXPECT_TRUE(stdio->store_string("hello\n"));
	EXPECT_EQ(std_string(stdio->get_line()), "got hello");
	EXPECT_EQ(std_string(stderr_pipe->get_line()), "oops");
	// The exit code is -1 while the child runs, so its end has to be seen before asking for it.
	for (int i = 0; i < 2000 && os->is_process_running(pid); i++) {
		usleep(1000);
	}
	EXPECT_EQ(os->get_process_exit_code(pid), 0);

	ErrorCapture errors;
	// A failed start gives an empty dictionary, so callers can test for that before they look up
	// any of the three entries.
	EXPECT_TRUE(os->execute_with_pipe("/nonexistent/zunar-program", Vector<String>()).is_empty());
}

TEST_F(CoreBindOSTest, FeatureAnswersAreKeptPerName) {
	EXPECT_TRUE(os->has_feature("recorded"));
	EXPECT_TRUE(os->has_feature("recorded"));
	EXPECT_EQ(platform->feature_checks.load(), 1);
	// A negative answer is asked of the platform as well: the count goes from 1 to 2 for a new
	// name, while the repeated one above left it at 1.
	EXPECT_FALSE(os->has_feature("other"));
	EXPECT_EQ(platform->feature_checks.load(), 2);
	// The recorder answers true for "recorded" alone, so this true has to come from another step
	// of the feature lookup.
	EXPECT_TRUE(os->has_feature("linux")); // the lower-case system name
	EXPECT_FALSE(os->has_feature("nothreads"));
}

// Run under ThreadSanitizer: the cache is written from several threads at once.
TEST_F(CoreBindOSTest, FeatureQueriesFromEightThreads) {
	std::vector<std::thread> threads;
	// The threads only count wrong answers; the check is made once, after all of them have been
	// joined.
	std::atomic<int> wrong{ 0 };
	for (int t = 0; t < 8; t++) {
		threads.emplace_back([this, t, &wrong]() {
			for (int i = 0; i < 200; i++) {
				// The sixteen names are shared by all threads, but each starts at its own offset:
				// thread 3 begins with feature_3. First queries for different names thus overlap,
				// and every name is asked again about twelve times per thread.
				const String name = "feature_" + itos((i + t) % 16);
				if (os->has_feature(name)) {
					wrong.fetch_add(1);
				}
				if (!os->has_feature("recorded")) {
					wrong.fetch_add(1);
				}
			}
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	EXPECT_EQ(wrong.load(), 0);
	// Sixteen numbered names and "recorded" make 17, out of 3200 queries. A higher count would
	// mean that two threads both missed the cache for one name and each asked the platform.
	EXPECT_EQ(platform->feature_checks.load(), 17); // every name asked once
}

TEST_F(CoreBindOSTest, Delays) {
	ErrorCapture errors;
	// Negative delays are rejected before anything reaches the platform, which is why the sleep
	// count below stays 0. A converted -1 would otherwise turn into a huge unsigned delay.
	os->delay_msec(-5);
	os->delay_usec(-1);
	ASSERT_EQ(errors.errors.size(), 2u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"p_msec < 0\" is true.");
	EXPECT_EQ(errors.errors[0].message, "Can't sleep for -5 milliseconds. The delay provided must be greater than or equal to 0 milliseconds.");
	EXPECT_EQ(errors.errors[1].error, "Condition \"p_usec < 0\" is true.");
	EXPECT_EQ(errors.errors[1].message, "Can't sleep for -1 microseconds. The delay provided must be greater than or equal to 0 microseconds.");
	EXPECT_EQ(platform->sleeps, 0);

	os->delay_usec(1500);
	EXPECT_EQ(platform->slept_usec, 1500u);
	// Beyond 4294967 ms the product with 1000 no longer fits 32 bits: the whole time is slept.
	platform->slept_usec = 0;
	// The platform takes a 32-bit count of microseconds. 5000000 ms are 5000000000 us, and cutting
	// that to 32 bits would sleep for 705032704 us, about 12 minutes instead of 83.
	os->delay_msec(5000000);
	EXPECT_EQ(platform->slept_usec, 5000000000ull);
	platform->slept_usec = 0;
	os->delay_msec(INT_MAX);
	EXPECT_EQ(platform->slept_usec, uint64_t(INT_MAX) * 1000);
	// No single request exceeds one second, so the longest delay above is made of at least 2147484
	// pieces. The sum checks show that no piece is lost.
	EXPECT_LE(platform->largest_sleep, 1000000u);
	platform->slept_usec = 0;
	platform->sleeps = 0;
	// A delay of zero is passed on as one request of 0 us and is not skipped. The counter was
	// cleared just before, because the long delays had raised it.
	os->delay_msec(0);
	EXPECT_EQ(platform->sleeps, 1);
	EXPECT_EQ(platform->slept_usec, 0u);
}

TEST_F(CoreBindOSTest, ShellCallsWarnAboutEnginePathsAndStillCallTheShell) {
	ErrorCapture errors;
	// The recorder's error comes back unchanged: the warning neither replaces the result nor stops
	// the call.
	EXPECT_EQ(os->shell_open("res://icon.png"), ERR_FILE_NOT_FOUND);
	EXPECT_EQ(os->shell_open("user://save.dat"), ERR_FILE_NOT_FOUND);
	EXPECT_EQ(os->shell_open("RES://upper"), ERR_FILE_NOT_FOUND); // the prefix test is case-sensitive
	// With the second argument left out, the folder itself is opened, as the "folder" suffix in
	// the recorded list shows.
	EXPECT_EQ(os->shell_show_in_file_manager("res://dir"), ERR_FILE_BAD_PATH);
	EXPECT_EQ(os->shell_show_in_file_manager("user://dir", false), ERR_FILE_BAD_PATH);
	EXPECT_EQ(platform->opened, (std::vector<std::string>{ "res://icon.png", "user://save.dat", "RES://upper", "res://dir folder", "user://dir select" }));
	// Five calls give four warnings, because the upper-case prefix is not matched.
	ASSERT_EQ(errors.errors.size(), 4u);
	// A warning's text is captured in the error field, not in message, so that is the field
	// compared here.
	EXPECT_EQ(errors.errors[0].error, "Attempting to open an URL with the \"res://\" protocol. Use `ProjectSettings.globalize_path()` to convert a Zunar-specific path to a system path before opening it with `OS.shell_open()`.");
	EXPECT_EQ(errors.errors[1].error, "Attempting to open an URL with the \"user://\" protocol. Use `ProjectSettings.globalize_path()` to convert a Zunar-specific path to a system path before opening it with `OS.shell_open()`.");
	EXPECT_EQ(errors.errors[2].error, "Attempting to explore file path with the \"res://\" protocol. Use `ProjectSettings.globalize_path()` to convert a Zunar-specific path to a system path before opening it with `OS.shell_show_in_file_manager()`.");
	EXPECT_EQ(errors.errors[3].error, "Attempting to explore file path with the \"user://\" protocol. Use `ProjectSettings.globalize_path()` to convert a Zunar-specific path to a system path before opening it with `OS.shell_show_in_file_manager()`.");
	for (const CapturedError &error : errors.errors) {
		EXPECT_EQ(error.type, ERROR_TYPE_WARNING);
	}
}

TEST_F(CoreBindOSTest, EntropyEnvironmentAndFixedAnswers) {
	// The bytes are random, so only their number can be checked.
	EXPECT_EQ(os->get_entropy(16).size(), 16);
	{
		ErrorCapture errors;
		// A negative size gives an empty array and a reported error, never a partly filled one.
		EXPECT_TRUE(os->get_entropy(-1).is_empty());
		ASSERT_FALSE(errors.errors.empty());
		EXPECT_EQ(errors.errors.back().error, "Condition \"err != OK\" is true. Returning: PackedByteArray()");
	}

	os->set_environment("ZUNAR_CORE_BIND_TEST", "value 1");
	EXPECT_TRUE(os->has_environment("ZUNAR_CORE_BIND_TEST"));
	EXPECT_EQ(std_string(os->get_environment("ZUNAR_CORE_BIND_TEST")), "value 1");
	os->unset_environment("ZUNAR_CORE_BIND_TEST");
	EXPECT_FALSE(os->has_environment("ZUNAR_CORE_BIND_TEST"));
	// A variable that isn't set reads as an empty text, so has_environment is needed to tell it
	// from one that is set but empty.
	EXPECT_EQ(std_string(os->get_environment("ZUNAR_CORE_BIND_TEST")), "");

	EXPECT_FALSE(os->is_debug_build());
	EXPECT_FALSE(os->is_sandboxed());
	EXPECT_TRUE(os->is_userfs_persistent());
	// Any name is granted, yet the list of granted permissions stays empty: the request is
	// answered without being recorded.
	EXPECT_TRUE(os->request_permission("anything"));
	EXPECT_TRUE(os->request_permissions());
	EXPECT_TRUE(os->get_granted_permissions().is_empty());
	EXPECT_EQ(std_string(os->get_name()), "Linux");
	EXPECT_EQ(os->get_processor_count(), platform->get_processor_count());

	// get_system_dir with one argument asks for shared storage.
	EXPECT_EQ(call("get_system_dir", { int64_t(::OS::SYSTEM_DIR_MUSIC) }), Variant(platform->get_system_dir(::OS::SYSTEM_DIR_MUSIC, true)));
}

TEST_F(CoreBindOSTest, CommandLineAndRestartRequest) {
	List<String> args;
	args.push_back("--one");
	args.push_back("two");
	List<String> user_args;
	user_args.push_back("mine");
	platform->set_cmdline("/usr/bin/zunar", args, user_args);
	// The program's own path is not among the arguments, and the user arguments are kept in a
	// separate list.
	EXPECT_EQ(os->get_cmdline_args(), strings({ "--one", "two" }));
	EXPECT_EQ(os->get_cmdline_user_args(), strings({ "mine" }));

	// Called through the binding with one argument so that the registered default, an empty
	// argument list, takes effect.
	call("set_restart_on_exit", { true });
	EXPECT_TRUE(os->is_restart_on_exit_set());
	EXPECT_TRUE(os->get_restart_on_exit_arguments().is_empty());
	os->set_restart_on_exit(true, strings({ "--again" }));
	EXPECT_EQ(os->get_restart_on_exit_arguments(), strings({ "--again" }));
}

TEST_F(CoreBindOSTest, ThreadsKeysAndTheSaveAndSwapSwitch) {
	EXPECT_EQ(os->get_main_thread_id(), 1u);
	EXPECT_EQ(os->get_thread_caller_id(), os->get_main_thread_id());
	uint64_t other = 0;
	// The thread is joined in the same statement, so its write to other is finished before the
	// value is read.
	std::thread([&]() { other = os->get_thread_caller_id(); }).join();
	EXPECT_NE(other, 1u);

	// Modifiers are bits combined with the key's code in one value. The text is compared with what
	// keycode_to_text gives, so the test doesn't depend on how modifiers are spelled.
	const Key ctrl_a = Key(int32_t(Key::A) | int32_t(KeyModifierMask::CTRL));
	EXPECT_EQ(std_string(os->get_keycode_string(ctrl_a)), std_string(keycode_to_text(ctrl_a)));
	EXPECT_EQ(os->find_keycode_from_string("A"), Key::A);
	EXPECT_TRUE(os->is_keycode_unicode(U'a'));
	EXPECT_FALSE(os->is_keycode_unicode(char32_t(Key::ESCAPE)));

	os->set_use_file_access_save_and_swap(true);
	EXPECT_TRUE(FileAccess::is_save_and_swap_enabled());
	// The switch is static and outlives this test, so turning it off again also keeps it from
	// affecting later ones.
	os->set_use_file_access_save_and_swap(false);
	EXPECT_FALSE(FileAccess::is_save_and_swap_enabled());
}

TEST_F(CoreBindOSTest, AHeadlessAlertWritesToStandardErrorAndThreadsGetNames) {
	// Without a desktop the alert is a line on standard error; the title defaults to "Alert!".
	fflush(stderr);
	// Keeps a second descriptor for the real standard error so that it can be put back after the
	// two alerts.
	const int saved = dup(STDERR_FILENO);
	int fds[2];
	// The pipe is made before standard error is redirected, so a failure here leaves the test's
	// own output intact.
	ASSERT_EQ(pipe(fds), 0);
	dup2(fds[1], STDERR_FILENO);
	// From here on descriptor 2 is the only writing end. Restoring standard error below closes it,
	// so the read gets an end of file and can't hang, even if nothing was written.
	close(fds[1]);
	call("alert", { "Disk is full" });
	os->alert("Second", "Title");
	fflush(stderr);
	dup2(saved, STDERR_FILENO);
	close(saved);
	char buffer[256] = {};
	// Nobody reads while the alerts are written, which works because their 35 bytes fit easily in
	// the pipe's buffer. One byte of the array is held back for the closing zero.
	const ssize_t got = read(fds[0], buffer, sizeof(buffer) - 1);
	close(fds[0]);
	// A failed read returns -1, which as a size would be enormous, so it is turned into an empty
	// text.
	EXPECT_EQ(std::string(buffer, got > 0 ? size_t(got) : 0), "Alert!: Disk is full\nTitle: Second\n");

	std::string name;
	// A separate thread is named so that the test runner's own thread keeps its name. Linux allows
	// 15 characters, and this name has 12.
	std::thread([&]() {
		EXPECT_EQ(os->set_thread_name("zunar-worker"), OK);
		char text[32] = {};
		pthread_getname_np(pthread_self(), text, sizeof(text));
		name = text;
	}).join();
	EXPECT_EQ(name, "zunar-worker");
}

TEST_F(CoreBindOSTest, CrashStopsTheProgramAfterItsMessage) {
	// In this style the child process runs the test program afresh instead of continuing from a
	// bare fork, which is unreliable when other threads exist.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// Passes only if the child dies and its standard error contains the text, so the message has
	// to be written before the program stops.
	EXPECT_DEATH(os->crash("the reason"), "the reason");
}

} // namespace
