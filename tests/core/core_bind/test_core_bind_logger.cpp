// Script loggers: the Logger class's entries and constants, and the bridge of the script-facing OS
// that hands the engine's printed messages and error reports to them: registration and its
// errors, order, long texts, the print switches, removal by script language, and registration
// changes while other threads print.

#include "core/core_bind/core_bind_os.h"

#include "core/object/class_db.h"
#include "core/object/script_backtrace.h"
#include "core/string/print_string.h"
#include "core/variant/array.h"
#include "platform/linux/os_linux.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

namespace {

// Prints and reports through the engine's global functions, then checks what reaches the
// script-facing loggers. The fixture builds a platform OS and a CoreBind::OS; a logger given to
// add_logger sits behind the bridge, and what its overrides receive is stored as a Delivery in the
// fixture's list. Overrides come in three forms: callables on a scripted instance, a C++ subclass,
// and functions found through a native extension's lookup. The scripted overrides append to a
// plain vector without a lock, so the test with printing threads counts in an atomic instead.
// Global print state is switched on in SetUp and put back in TearDown.
struct Delivery {
	std::string who;
	std::string kind; // "message" or "error"
	std::vector<Variant> values;
};

// A logger written "in a script": its overrides record what they receive into a shared list.
Ref<CoreBind::Logger> scripted_logger(std::vector<Delivery> &r_log, const char *p_who, bool p_messages = true, bool p_errors = true, ScriptLanguage *p_language = nullptr) {
	Ref<CoreBind::Logger> logger;
	logger.instantiate();
	ScriptedInstance *script = memnew(ScriptedInstance);
	script->language = p_language;
	// The callables outlive this call, so they hold their own copy of the name. The list is
	// captured by reference and has to outlive the logger; the fixture manages that by deleting
	// its OS in TearDown, before its members go.
	const std::string who = p_who;
	// An override that is not defined here is missing from the script altogether, which is how a
	// test gets a logger that takes messages only or reports only.
	if (p_messages) {
		script->define("_log_message", 2, [&r_log, who](const Variant **p_args) {
			r_log.push_back({ who, "message", { *p_args[0], *p_args[1] } });
			return Variant();
		});
	}
	if (p_errors) {
		script->define("_log_error", 8, [&r_log, who](const Variant **p_args) {
			// The arguments are pointers to the caller's values, so the values are copied for the
			// checks that run after the call. The tests read them by position: 0 function, 1 file,
			// 2 line, 3 code, 4 rationale, 6 kind, 7 backtraces.
			std::vector<Variant> values;
			for (int i = 0; i < 8; i++) {
				values.push_back(*p_args[i]);
			}
			r_log.push_back({ who, "error", values });
			return Variant();
		});
	}
	logger->set_script_instance(script);
	return logger;
}

// Renders the message deliveries in order and leaves error reports out. The mark for the error
// flag comes after the text with its newline, so "bad\n" sent to "a" as an error reads
// "a:bad\n(err)".
std::vector<std::string> messages_of(const std::vector<Delivery> &p_log) {
	std::vector<std::string> texts;
	for (const Delivery &d : p_log) {
		if (d.kind == "message") {
			texts.push_back(d.who + ":" + std_string(d.values[0]) + (bool(d.values[1]) ? "(err)" : ""));
		}
	}
	return texts;
}

void report(const char *p_message) {
	// The macro stands in a function of its own, so that the calling test goes on to its checks
	// whatever the macro does to the flow of the function around it.
	FAIL_MSG(p_message);
}

// Hands a formatted message straight to the bridge, as the composite logger does.
void forward(CoreBind::OS::LoggerBind *p_bind, const char *p_format, ...) ZN_PRINTF_LIKE(2, 3);
void forward(CoreBind::OS::LoggerBind *p_bind, const char *p_format, ...) {
	va_list list;
	// logv consumes the list, so each call starts a fresh one, and va_end has to come after logv
	// has returned.
	va_start(list, p_format);
	p_bind->logv(p_format, list, false);
	va_end(list);
}

// A logger written in C++: counts what reaches it, from any thread.
class CountingLogger : public CoreBind::Logger {
	ZCLASS(CountingLogger, CoreBind::Logger);

public:
	// Atomic because several printing threads may be inside log_message of the same logger at
	// once; a plain int would lose counts.
	std::atomic<int> messages{ 0 };
	void log_message(const String &, bool) override { messages.fetch_add(1); }
};

// A logger whose class a native extension defined: the extension's implementations are found by
// name and signature hash and receive the values in the pointer-call encoding.
class ExtensionLogger : public CoreBind::Logger {
public:
	// Ties the object to a hand-made extension record. The instance pointer comes back as the
	// first argument of the extension's functions, which cast it to ExtensionState, so it must
	// point to one.
	void attach_extension(ObjectQZExtension *p_record, void *p_instance) { _set_extension(p_record, p_instance); }
};

struct ExtensionState {
	int lookups = 0;
	std::vector<uint32_t> hashes;
	std::vector<std::string> received;
};
// The lookup function leaves its first parameter unused and finds the state through this pointer,
// without a null check. It has to be set before the first overridable is looked up.
ExtensionState *extension_state = nullptr;

void extension_log_error(void *p_instance, const void **p_args, void *) {
	ExtensionState *state = static_cast<ExtensionState *>(p_instance);
	const String *function = static_cast<const String *>(p_args[0]);
	const int64_t line = *static_cast<const int64_t *>(p_args[2]);
	const String *code = static_cast<const String *>(p_args[3]);
	const uint8_t notify = *static_cast<const uint8_t *>(p_args[5]);
	const int64_t type = *static_cast<const int64_t *>(p_args[6]);
	const Array *backtraces = static_cast<const Array *>(p_args[7]);
	state->received.push_back("error " + std_string(*function) + " " + std::to_string(line) + " " + std_string(*code) + " " + std::to_string(notify) + " " + std::to_string(type) + " " + std::to_string(backtraces->size()));
}

void extension_log_message(void *p_instance, const void **p_args, void *) {
	ExtensionState *state = static_cast<ExtensionState *>(p_instance);
	const String *message = static_cast<const String *>(p_args[0]);
	const uint8_t error = *static_cast<const uint8_t *>(p_args[1]);
	state->received.push_back("message " + std_string(*message) + " " + std::to_string(error));
}

// Chooses by name alone and just records the hash, so a wrong hash shows up in the test's
// comparison and not as a failed lookup. Names without an implementation are counted too and get
// null.
void *extension_lookup(void *, const StringName *p_name, uint32_t p_hash) {
	extension_state->lookups++;
	extension_state->hashes.push_back(p_hash);
	const String name = *p_name;
	if (name == "_log_error") {
		return reinterpret_cast<void *>(&extension_log_error);
	}
	if (name == "_log_message") {
		return reinterpret_cast<void *>(&extension_log_message);
	}
	return nullptr;
}

class CoreBindLoggerTest : public ObjectLeakCheckTest {
protected:
	OS_Linux *platform = nullptr;
	CoreBind::OS *os = nullptr;
	bool was_ready = false;
	std::vector<Delivery> log;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		// Registered as a virtual class, which the last test asks ClassDB about.
		ClassDB::register_class<CoreBind::Logger>(true);
		ClassDB::register_class<CoreBind::OS>();
		CountingLogger::initialize_class();
		// The platform OS is made before the script-facing one and deleted after it, so it is
		// there for as long as the bridge can be in use.
		platform = new OS_Linux;
		os = memnew(CoreBind::OS);
		// Sets the global flag and keeps its old value in one step; TearDown puts that value back
		// for the tests that follow.
		was_ready = printing_ready.exchange(true);
	}
	void TearDown() override {
		// Both switches are globals, and the test of the print switches ends with error printing
		// off. Without this reset the next tests would receive no reports.
		print_line_enabled = true;
		print_error_enabled = true;
		if (os) {
			memdelete(os);
		}
		delete platform;
		printing_ready = was_ready;
		// Comes last, after the OS has let go of its loggers, so that those are not counted as
		// leaked.
		ObjectLeakCheckTest::TearDown();
	}
};

TEST_F(CoreBindLoggerTest, MessagesAndErrorReportsReachTheirOverrides) {
	os->add_logger(scripted_logger(log, "a"));
	print_line("hello");
	print_error("bad");
	print_raw("raw");
	WARN_MSG("careful");
	// print_line and print_error add a newline and print_raw does not. The warning adds no entry
	// here.
	ASSERT_EQ(messages_of(log), (std::vector<std::string>{ "a:hello\n", "a:bad\n(err)", "a:raw" }));
	// The warning arrived as an error report only, with its kind and texts.
	const Delivery *warning = nullptr;
	// Leaves the last error report in the pointer, or null if there was none; the ASSERT below
	// stops the test before a null is read.
	for (const Delivery &d : log) {
		if (d.kind == "error") {
			warning = &d;
		}
	}
	ASSERT_NE(warning, nullptr);
	EXPECT_NE(std_string(warning->values[0]).find("MessagesAndErrorReportsReachTheirOverrides"), std::string::npos);
	EXPECT_NE(std_string(warning->values[1]).find("test_core_bind_logger.cpp"), std::string::npos);
	EXPECT_EQ(warning->values[2].get_type(), Variant::INT);
	EXPECT_GT(int(warning->values[2]), 0);
	// A warning raised with a text alone carries it in the code position and leaves the rationale
	// empty.
	EXPECT_EQ(std_string(warning->values[3]), "careful");
	EXPECT_EQ(std_string(warning->values[4]), "");
	EXPECT_EQ(int(warning->values[6]), int(CoreBind::Logger::ERROR_TYPE_WARNING));
	ASSERT_EQ(warning->values[7].get_type(), Variant::ARRAY);
	const Array backtraces = warning->values[7];
	// The element type is checked rather than the content, since the array must be typed even when
	// it holds no backtrace.
	EXPECT_TRUE(backtraces.is_typed());
	EXPECT_EQ(backtraces.get_typed_class_name(), StringName("ScriptBacktrace"));
}

TEST_F(CoreBindLoggerTest, KindsAndEmptyRationalesPassThroughUnchanged) {
	os->add_logger(scripted_logger(log, "a", false, true));
	const std::vector<ErrorType> kinds = { ERROR_TYPE_ERROR, ERROR_TYPE_WARNING, ERROR_TYPE_SCRIPT, ERROR_TYPE_SHADER };
	for (ErrorType kind : kinds) {
		err_print_error("f", "file.cpp", 7, "the condition", "", false, kind);
	}
	print_line("not for this logger");
	// The printed line adds nothing because this logger lacks the message override, so entry i
	// belongs to kinds[i].
	ASSERT_EQ(log.size(), kinds.size());
	for (size_t i = 0; i < kinds.size(); i++) {
		EXPECT_EQ(int(log[i].values[6]), int(kinds[i])) << i;
		EXPECT_EQ(std_string(log[i].values[3]), "the condition");
		EXPECT_EQ(std_string(log[i].values[4]), "");
		EXPECT_EQ(int(log[i].values[2]), 7);
	}
}

TEST_F(CoreBindLoggerTest, AMessageOnlyLoggerGetsNoReportsAndAPlainLoggerIgnoresEverything) {
	os->add_logger(scripted_logger(log, "m", true, false));
	// Has neither a script instance nor a C++ override, so the base class's own entries run when
	// something is delivered to it.
	Ref<CoreBind::Logger> plain;
	plain.instantiate();
	os->add_logger(plain);
	report("report");
	print_line("text");
	EXPECT_EQ(messages_of(log), (std::vector<std::string>{ "m:text\n" }));
	EXPECT_EQ(log.size(), 1u);
}

TEST_F(CoreBindLoggerTest, RegistrationErrors) {
	// Collects the reports in the order they are raised. The calls below are arranged to match the
	// table of expected entries one by one.
	ErrorCapture errors;
	os->add_logger(Ref<CoreBind::Logger>());
	EXPECT_EQ(os->get_logger_bind(), nullptr); // no bind without a logger
	// Through the bound method, an object of another class arrives as null.
	Ref<RefCounted> other;
	other.instantiate();
	MethodBind *add = ClassDB::get_method("OS", "add_logger");
	ASSERT_NE(add, nullptr);
	const Variant arg = other;
	const Variant *args[1] = { &arg };
	Callable::CallError call_error;
	add->call(os, args, 1, call_error);
	EXPECT_EQ(os->get_logger_bind(), nullptr);

	Ref<CoreBind::Logger> logger = scripted_logger(log, "a");
	// No logger has been accepted yet, so the bind is still null and the first half of the
	// condition decides. The stranger further down fails on the second half, with a bind present,
	// and gives the same report.
	os->remove_logger(logger); // before any add
	os->add_logger(logger);
	os->add_logger(logger);
	Ref<CoreBind::Logger> stranger = scripted_logger(log, "b");
	os->remove_logger(stranger);

	const std::vector<std::pair<std::string, std::string>> expected = {
		{ "Required object \"rp_logger\" is null.", "" },
		{ "Required object \"rp_logger\" is null.", "" },
		{ "Condition \"!logger_bind || logger_bind->loggers.find(p_logger) == -1\" is true.", "Could not remove logger, as it hasn't been added." },
		{ "Condition \"logger_bind->loggers.find(p_logger) != -1\" is true.", "Could not add logger, as it has already been added." },
		{ "Condition \"!logger_bind || logger_bind->loggers.find(p_logger) == -1\" is true.", "Could not remove logger, as it hasn't been added." },
	};
	ASSERT_EQ(errors.errors.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		EXPECT_EQ(errors.errors[i].error, expected[i].first) << i;
		EXPECT_EQ(errors.errors[i].message, expected[i].second) << i;
		EXPECT_EQ(errors.errors[i].type, ERROR_TYPE_ERROR);
	}
	EXPECT_NE(errors.errors[0].function.find("add_logger"), std::string::npos);
	// The refused second add left no duplicate entry, and the refused removal took nothing out.
	EXPECT_EQ(os->get_logger_bind()->get_loggers().size(), 1);
}

TEST_F(CoreBindLoggerTest, RemovingTheMiddleLoggerKeepsTheOthersInOrder) {
	Ref<CoreBind::Logger> a = scripted_logger(log, "a", true, false);
	Ref<CoreBind::Logger> b = scripted_logger(log, "b", true, false);
	Ref<CoreBind::Logger> c = scripted_logger(log, "c", true, false);
	os->add_logger(a);
	os->add_logger(b);
	os->add_logger(c);
	print_raw("1");
	// The test still holds a reference to b, so its silence afterwards comes from the removal and
	// not from the object being gone.
	os->remove_logger(b);
	print_raw("2");
	EXPECT_EQ(messages_of(log), (std::vector<std::string>{ "a:1", "b:1", "c:1", "a:2", "c:2" }));
}

TEST_F(CoreBindLoggerTest, LongMessagesArriveWhole) {
	os->add_logger(scripted_logger(log, "a", true, false));
	// Around the size of the formatting buffer on the stack (1024 bytes with its zero), and far
	// beyond it; a multi-byte character straddles the boundary in one of them.
	const std::vector<std::string> texts = { std::string(1022, 'x'), std::string(1023, 'y'), std::string(1021, 'z') + "\xC3\xA9", std::string(5000, 'w') };
	// print_line adds a newline, which counts towards the size. 1022 characters make 1023 bytes
	// and, with the zero, fill the 1024 exactly; 1023 characters need 1025 and are the first
	// length that does not fit.
	for (const std::string &text : texts) {
		print_line(String::parse_utf8(text.c_str()));
	}
	ASSERT_EQ(log.size(), texts.size());
	for (size_t i = 0; i < texts.size(); i++) {
		EXPECT_EQ(std_string(log[i].values[0]), texts[i] + "\n") << i;
	}
}

TEST_F(CoreBindLoggerTest, ThePrintSwitchesStopDelivery) {
	os->add_logger(scripted_logger(log, "a"));
	print_line_enabled = false;
	print_raw("silent"); // a raw print is dropped by the composite and the bridge alike
	report("still reported");
	ASSERT_EQ(log.size(), 1u);
	EXPECT_EQ(log[0].kind, "error");
	print_line_enabled = true;
	// This switch stops error reports and print_error alike, while raw prints go on. The final
	// count of 2 is the one report from the first half and the one message from the second.
	print_error_enabled = false;
	report("not reported");
	print_error("not printed");
	print_raw("printed");
	EXPECT_EQ(messages_of(log), (std::vector<std::string>{ "a:printed" }));
	EXPECT_EQ(log.size(), 2u);
}

TEST_F(CoreBindLoggerTest, AfterTheScriptFacingOSIsGoneTheBridgeForwardsNothing) {
	Ref<CoreBind::Logger> logger = scripted_logger(log, "a", true, false);
	// The id can still be looked up after the object has been freed, when a pointer could no
	// longer be used.
	const ObjectID id = logger->get_instance_id();
	os->add_logger(logger);
	logger.unref(); // the bridge holds the last reference
	ASSERT_NE(ObjectDB::get_instance(id), nullptr);
	memdelete(os);
	// Tells TearDown that the wrapper is already deleted; otherwise it would be freed twice.
	os = nullptr;
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr); // released with the wrapper
	print_line("after");
	EXPECT_TRUE(log.empty());
}

TEST_F(CoreBindLoggerTest, ShuttingDownALanguageDropsItsLoggersOnly) {
	StubScriptLanguage *first = memnew(StubScriptLanguage);
	Ref<CoreBind::Logger> a = scripted_logger(log, "a", true, false, first);
	// The logger without a language stands between the two that go, so the removal has to take out
	// the first and the last entry and leave the middle one.
	Ref<CoreBind::Logger> plain = scripted_logger(log, "plain", true, false, nullptr);
	Ref<CoreBind::Logger> b = scripted_logger(log, "b", true, false, first);
	os->add_logger(a);
	os->add_logger(plain);
	os->add_logger(b);
	ASSERT_EQ(ScriptServer::register_language(first), OK);
	ScriptServer::init_languages();
	ScriptServer::finish_languages();
	ScriptServer::unregister_language(first);
	// The language is deleted only after the server has finished and unregistered it, as the
	// server works with the same pointer until then.
	memdelete(first);
	print_raw("x");
	EXPECT_EQ(messages_of(log), (std::vector<std::string>{ "plain:x" }));
	EXPECT_EQ(os->get_logger_bind()->get_loggers().size(), 1);
}

// Run under ThreadSanitizer: the list of script loggers changes while eight threads print.
TEST_F(CoreBindLoggerTest, RegistrationChangesWhileEightThreadsPrint) {
	Ref<CountingLogger> steady;
	steady.instantiate();
	os->add_logger(steady);
	CoreBind::OS::LoggerBind *bind = os->get_logger_bind();
	// Checked before any thread starts: a failed ASSERT returns from the test, and destroying a
	// std::thread that is still joinable ends the program.
	ASSERT_NE(bind, nullptr);
	constexpr int PER_THREAD = 2000;
	std::atomic<bool> go{ false };
	std::atomic<int> finished{ 0 };
	std::vector<std::thread> printers;
	for (int t = 0; t < 8; t++) {
		// The thread number is captured by value because the loop changes it. The two atomics are
		// captured by reference and stay in scope until the joins below.
		printers.emplace_back([bind, t, &go, &finished]() {
			// Holds the threads back until all of them exist, so that their printing overlaps.
			while (!go.load()) {
				std::this_thread::yield();
			}
			for (int i = 0; i < PER_THREAD; i++) {
				forward(bind, "thread %d line %d", t, i);
			}
			// Counted after the thread's last message, so a value of 8 means that every message
			// has been handed over.
			finished.fetch_add(1);
		});
	}
	// Meanwhile loggers come and go on this thread, for as long as the printers run.
	go = true;
	// Bound to the printers' progress rather than to a fixed number of rounds, so the list keeps
	// changing while they print.
	while (finished.load() < 8) {
		Ref<CountingLogger> passing;
		passing.instantiate();
		os->add_logger(passing);
		os->remove_logger(passing);
	}
	for (std::thread &printer : printers) {
		printer.join();
	}
	// The steady logger is registered for the whole run and must get exactly 8 * 2000 = 16000
	// messages. How many reach a passing logger depends on timing, so that is not checked.
	EXPECT_EQ(steady->messages.load(), 8 * PER_THREAD);
	EXPECT_EQ(bind->get_loggers().size(), 1);
}

TEST_F(CoreBindLoggerTest, ANativeExtensionsImplementationsAreFoundOnceAndCalled) {
	ExtensionState state;
	extension_state = &state;
	ObjectQZExtension record;
	record.class_name = StringName("ExtensionLogger");
	record.parent_class_name = CoreBind::Logger::get_class_static();
	record.virtual_by_hash = extension_lookup;
	record.create_qztype();
	Ref<ExtensionLogger> logger;
	logger.instantiate();
	logger->attach_extension(&record, &state);

	// Called directly on the logger, without the bridge, so that the numbers of lookups and calls
	// depend on these three lines alone.
	logger->log_message("one", false);
	logger->log_message("two", true);
	logger->log_error("f", "file.cpp", 12, "code", nullptr, true, CoreBind::Logger::ERROR_TYPE_SCRIPT, TypedArray<ScriptBacktrace>());
	EXPECT_EQ(state.received, (std::vector<std::string>{ "message one 0", "message two 1", "error f 12 code 1 2 0" }));
	// One lookup per virtual for this object, by the hash of the virtual's description.
	ASSERT_EQ(state.lookups, 2);
	EXPECT_EQ(state.hashes[0], CoreBind::Logger::log_message_signature().get_compatibility_hash());
	EXPECT_EQ(state.hashes[1], CoreBind::Logger::log_error_signature().get_compatibility_hash());
	// Released while extension_state is still set, because the lookup function would follow a null
	// pointer if it were called during the release.
	logger.unref();
	extension_state = nullptr;
}

TEST_F(CoreBindLoggerTest, TheClassAndTheSignaturesOfItsOverridables) {
	const std::vector<std::pair<const char *, int64_t>> constants = {
		{ "ERROR_TYPE_ERROR", 0 }, { "ERROR_TYPE_WARNING", 1 }, { "ERROR_TYPE_SCRIPT", 2 }, { "ERROR_TYPE_SHADER", 3 }
	};
	for (const auto &constant : constants) {
		bool found = false;
		EXPECT_EQ(ClassDB::get_integer_constant("Logger", constant.first, &found), constant.second) << constant.first;
		// ERROR_TYPE_ERROR is 0, so the value alone would not show whether the constant exists;
		// the flag does.
		EXPECT_TRUE(found);
		EXPECT_EQ(ClassDB::get_integer_constant_enum("Logger", constant.first), StringName("ErrorType"));
	}
	EXPECT_TRUE(ClassDB::is_virtual("Logger"));
	// The overridable has a signature that describes it but is not bound as a method that can be
	// called by name.
	EXPECT_FALSE(ClassDB::has_method("Logger", "_log_error"));

	const MethodInfo error = CoreBind::Logger::log_error_signature();
	EXPECT_EQ(std_string(error.name), "_log_error");
	EXPECT_EQ(error.flags, uint32_t(METHOD_FLAG_VIRTUAL));
	EXPECT_EQ(error.return_val.type, Variant::NIL);
	const std::vector<Variant::Type> types = { Variant::STRING, Variant::STRING, Variant::INT, Variant::STRING, Variant::STRING, Variant::BOOL, Variant::INT, Variant::ARRAY };
	ASSERT_EQ(error.arguments.size(), int(types.size()));
	for (size_t i = 0; i < types.size(); i++) {
		EXPECT_EQ(error.arguments[i].type, types[i]) << i;
		// Just the two INT arguments, line and kind, carry metadata; the others have 0.
		EXPECT_EQ(error.arguments_metadata[i], (i == 2 || i == 6) ? 3 : 0) << i;
	}
	EXPECT_EQ(error.arguments[7].hint, PROPERTY_HINT_ARRAY_TYPE);
	EXPECT_EQ(std_string(error.arguments[7].hint_string), "ScriptBacktrace");

	const MethodInfo message = CoreBind::Logger::log_message_signature();
	EXPECT_EQ(std_string(message.name), "_log_message");
	ASSERT_EQ(message.arguments.size(), 2);
	EXPECT_EQ(message.arguments[0].type, Variant::STRING);
	EXPECT_EQ(message.arguments[1].type, Variant::BOOL);
}

} // namespace
