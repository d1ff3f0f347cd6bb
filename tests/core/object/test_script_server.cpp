// The script server: registering languages (duplicate checks by extension, name and type, in that
// order, and the limit of 16), removing one (the last moves into the gap), starting and finishing
// the languages, the thread hooks and backtrace capture that work only in between, and the table of
// global script classes with its cycle checks, its sorted listing and its concurrent readers.

#include "core/object/script_backtrace.h"
#include "core/object/script_language.h"

#include "core/io/logger.h"
#include "platform/linux/os_linux.h"

#include "tests/core/config/project_settings_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A language with a configurable identity that counts its life-cycle calls.
class CountingLanguage : public StubScriptLanguage {
	ZCLASS(CountingLanguage, StubScriptLanguage);

public:
	String name;
	String type;
	String extension;
	// The thread hooks run on worker threads, three at a time in the interleaving test, so the
	// counters are atomic. Plain ints would be a data race.
	std::atomic<int> inits{ 0 };
	std::atomic<int> finishes{ 0 };
	std::atomic<int> enters{ 0 };
	std::atomic<int> exits{ 0 };

	String get_name() const override { return name; }
	String get_type() const override { return type; }
	String get_extension() const override { return extension; }
	void init() override { inits++; }
	void finish() override { finishes++; }
	void thread_enter() override { enters++; }
	void thread_exit() override { exits++; }
	Vector<StackInfo> debug_get_current_stack_info() override {
		Vector<StackInfo> stack;
		StackInfo frame;
		frame.file = "res://" + extension;
		frame.func = "run";
		frame.line = 7;
		stack.push_back(frame);
		return stack;
	}

	CountingLanguage() {}
	CountingLanguage(const char *p_name, const char *p_type, const char *p_extension) :
			name(p_name), type(p_type), extension(p_extension) {}
};

class ScriptServerTest : public ObjectLeakCheckTest {
protected:
	// Holds what make() created, in creation order and whether registered or not. The fixture owns
	// these objects and TearDown() deletes them, so tests must not delete them.
	std::vector<CountingLanguage *> languages;

	// Only allocates and records. Registering is left to the test, so a language that the server
	// refuses is still freed at the end.
	CountingLanguage *make(const char *p_name, const char *p_type, const char *p_extension) {
		CountingLanguage *language = memnew(CountingLanguage(p_name, p_type, p_extension));
		languages.push_back(language);
		return language;
	}
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		// The server's table is shared by the tests of one process. A language left behind by an
		// earlier test would shift the counts and slots expected here, so the test stops at once.
		ASSERT_EQ(ScriptServer::get_language_count(), 0);
	}
	void TearDown() override {
		// Finishing comes first, while the languages are still registered and alive to receive
		// finish().
		if (ScriptServer::are_languages_initialized()) {
			ScriptServer::finish_languages();
		}
		for (CountingLanguage *language : languages) {
			// Unregister before deleting, or the server would keep a pointer to freed memory. The
			// result is ignored because refused or already removed languages are in the list too
			// and give ERR_DOES_NOT_EXIST.
			ScriptServer::unregister_language(language);
			memdelete(language);
		}
		// The class table is separate from the language table, so classes added by a test have to
		// be cleared on their own or the next test would see them.
		ScriptServer::global_classes_clear();
		ObjectLeakCheckTest::TearDown();
	}
};

TEST_F(ScriptServerTest, DuplicatesAreRefusedByExtensionThenNameThenType) {
	ASSERT_EQ(ScriptServer::register_language(make("Lua", "LuaScript", "lua")), OK);
	struct Case {
		const char *name;
		const char *type;
		const char *extension;
		const char *message;
	};
	// The registered language is Lua, LuaScript, lua. The first row shares all three fields with
	// it and shows which match gets reported; each later row shares exactly one field, so only one
	// check can refuse it.
	const Case cases[] = {
		// The extension is compared first, even when the name and type match too.
		{ "Lua", "LuaScript", "lua", "A script language with extension 'lua' is already registered." },
		{ "Other", "OtherScript", "lua", "A script language with extension 'lua' is already registered." },
		{ "Lua", "OtherScript", "oth", "A script language with name 'Lua' is already registered." },
		{ "Other", "LuaScript", "oth", "A script language with type 'LuaScript' is already registered." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.message);
		// A new capture for each row keeps the count at one error per refused registration.
		ErrorCapture capture;
		EXPECT_EQ(ScriptServer::register_language(make(c.name, c.type, c.extension)), ERR_ALREADY_EXISTS);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, c.message);
	}
	// None of the four refusals may have taken a slot.
	EXPECT_EQ(ScriptServer::get_language_count(), 1);
	{
		ErrorCapture capture;
		EXPECT_EQ(ScriptServer::register_language(nullptr), ERR_INVALID_PARAMETER);
		EXPECT_EQ(capture.last_error(), "Parameter \"p_language\" is null.");
	}
}

TEST_F(ScriptServerTest, TheSeventeenthRegistrationFailsUntilOneIsRemoved) {
	for (int i = 0; i < ScriptServer::MAX_LANGUAGES; i++) {
		// For i = 0 this gives name "L0", type "L0T" and extension "L0e". All three differ between
		// languages, so no duplicate check gets in the way and only the limit can refuse one.
		const std::string n = "L" + std::to_string(i);
		ASSERT_EQ(ScriptServer::register_language(make(n.c_str(), (n + "T").c_str(), (n + "e").c_str())), OK);
	}
	// Extra has an identity of its own, so its refusal below can only come from the full table.
	CountingLanguage *extra = make("Extra", "ExtraT", "extra");
	{
		ErrorCapture capture;
		EXPECT_EQ(ScriptServer::register_language(extra), ERR_UNAVAILABLE);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"_language_count >= MAX_LANGUAGES\" is true. Returning: ERR_UNAVAILABLE");
		EXPECT_EQ(capture.errors[0].message, "Script languages limit has been reach, cannot register more.");
	}
	// Frees one of the sixteen slots, so the same object that was just refused is now accepted and
	// the count is back at 16.
	EXPECT_EQ(ScriptServer::unregister_language(languages[3]), OK);
	EXPECT_EQ(ScriptServer::register_language(extra), OK);
	EXPECT_EQ(ScriptServer::get_language_count(), 16);
}

TEST_F(ScriptServerTest, RemovingALanguageMovesTheLastIntoTheGap) {
	CountingLanguage *a = make("A", "AT", "a");
	CountingLanguage *b = make("B", "BT", "b");
	CountingLanguage *c = make("C", "CT", "c");
	for (CountingLanguage *language : { a, b, c }) {
		ASSERT_EQ(ScriptServer::register_language(language), OK);
	}
	// The slots hold a, b, c. Removing a puts c into slot 0 and leaves b in slot 1, so slot order
	// is not registration order after a removal, and an index must not be kept across one.
	EXPECT_EQ(ScriptServer::unregister_language(a), OK);
	ASSERT_EQ(ScriptServer::get_language_count(), 2);
	EXPECT_EQ(ScriptServer::get_language(0), c);
	EXPECT_EQ(ScriptServer::get_language(1), b);
	// A language that was already removed and a null pointer give the same result, which lets
	// TearDown() unregister without checking first.
	EXPECT_EQ(ScriptServer::unregister_language(a), ERR_DOES_NOT_EXIST);
	EXPECT_EQ(ScriptServer::unregister_language(nullptr), ERR_DOES_NOT_EXIST);
	// c is now in slot 0 and b is last, so b moves from slot 1 to slot 0.
	EXPECT_EQ(ScriptServer::unregister_language(c), OK);
	EXPECT_EQ(ScriptServer::get_language(0), b);
	EXPECT_EQ(ScriptServer::unregister_language(b), OK);
	EXPECT_EQ(ScriptServer::get_language_count(), 0);
	// Slot 0 of an empty table is out of range: the caller gets a null pointer and one error is
	// reported.
	ErrorCapture capture;
	EXPECT_EQ(ScriptServer::get_language(0), nullptr);
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST_F(ScriptServerTest, LanguagesInitialiseOnceAndFinishAtShutdown) {
	CountingLanguage *early = make("Early", "EarlyT", "early");
	ASSERT_EQ(ScriptServer::register_language(early), OK);
	EXPECT_EQ(early->inits, 0);
	// The language is registered and could supply a stack, but nothing is captured until
	// init_languages() has run.
	EXPECT_TRUE(ScriptServer::capture_script_backtraces().is_empty());
	ScriptServer::init_languages();
	EXPECT_EQ(early->inits, 1);

	// Registered while initialised: initialised at once.
	CountingLanguage *late = make("Late", "LateT", "late");
	ASSERT_EQ(ScriptServer::register_language(late), OK);
	EXPECT_EQ(late->inits, 1);
	// Registering the late language must not initialise the early one a second time.
	EXPECT_EQ(early->inits, 1);

	// The traces follow slot order, which equals registration order here because nothing has been
	// removed.
	const Vector<Ref<ScriptBacktrace>> traces = ScriptServer::capture_script_backtraces();
	ASSERT_EQ(traces.size(), 2);
	EXPECT_EQ(traces[0]->get_language_name(), "Early");
	EXPECT_EQ(traces[1]->get_language_name(), "Late");
	EXPECT_EQ(traces[1]->get_frame_file(0), "res://late");

	ScriptServer::finish_languages();
	EXPECT_EQ(early->finishes, 1);
	EXPECT_EQ(late->finishes, 1);
	EXPECT_TRUE(ScriptServer::capture_script_backtraces().is_empty());
	EXPECT_EQ(ScriptServer::get_language_count(), 2); // Finishing does not unregister.
}

// Keeps what the loggers receive of each error report's script backtraces.
class BacktraceRecordingLogger : public Logger {
public:
	std::vector<std::vector<std::string>> reports; // Per report: "language file:line" per backtrace.

	// Plain log output is dropped, so reports grows only through log_error() and its indices match
	// the error messages one to one.
	void logv(const char *, va_list, bool) override {}
	void log_error(const char *, const char *, int, const char *, const char *, bool, int, const Vector<Ref<ScriptBacktrace>> &p_script_backtraces) override {
		std::vector<std::string> seen;
		for (const Ref<ScriptBacktrace> &backtrace : p_script_backtraces) {
			const String frame = backtrace->is_empty() ? String("-") : backtrace->get_frame_file(0) + ":" + itos(backtrace->get_frame_line(0));
			seen.push_back(std::string((backtrace->get_language_name() + " " + frame).utf8().get_data()));
		}
		reports.push_back(seen);
	}
};

// An error report hands the loggers one backtrace per initialised language, without variables;
// before the languages start there are none.
TEST_F(ScriptServerTest, ErrorReportsCarryTheLanguagesBacktraces) {
	// A local that lives to the end of the test, so the logger added to it can still be read in
	// the checks below. The test hands the logger over and does not delete it itself.
	OS_Linux os;
	BacktraceRecordingLogger *logger = memnew(BacktraceRecordingLogger);
	os.add_logger(logger);
	ASSERT_EQ(ScriptServer::register_language(make("First", "FirstT", "one")), OK);
	ASSERT_EQ(ScriptServer::register_language(make("Second", "SecondT", "two")), OK);

	// The capture does not keep errors from the loggers: all three messages still arrive, as
	// reports 0, 1 and 2.
	ErrorCapture capture;
	ERROR_MSG("before the languages start");
	ScriptServer::init_languages();
	ERROR_MSG("while they run");
	ScriptServer::finish_languages();
	ERROR_MSG("after they finished");

	ASSERT_EQ(logger->reports.size(), 3u);
	EXPECT_TRUE(logger->reports[0].empty());
	EXPECT_EQ(logger->reports[1], (std::vector<std::string>{ "First res://one:7", "Second res://two:7" }));
	EXPECT_TRUE(logger->reports[2].empty());
}

TEST_F(ScriptServerTest, ThreadsEnterOnlyInitialisedLanguagesAndExitOnlyAfterEntering) {
	CountingLanguage *language = make("Threads", "ThreadsT", "thr");
	ASSERT_EQ(ScriptServer::register_language(language), OK);
	// Whether a thread has entered is remembered per thread, so each half of the test uses a new
	// one that starts unmarked.
	std::thread before([]() {
		ScriptServer::thread_enter(); // Not initialised: nothing, and the thread is not marked.
		ScriptServer::thread_exit();
	});
	// Joining before the checks makes sure the counters have their final values.
	before.join();
	EXPECT_EQ(language->enters, 0);
	EXPECT_EQ(language->exits, 0);

	ScriptServer::init_languages();
	std::thread after([]() {
		ScriptServer::thread_exit(); // Never entered.
		ScriptServer::thread_enter();
		ScriptServer::thread_enter(); // Once until it exits.
		ScriptServer::thread_exit();
		ScriptServer::thread_exit();
	});
	after.join();
	// Of the five calls only the first enter and the exit after it reach the language. The early
	// exit, the repeated enter and the last exit are ignored, which leaves one of each.
	EXPECT_EQ(language->enters, 1);
	EXPECT_EQ(language->exits, 1);
}

TEST_F(ScriptServerTest, ThreadsAndRegistrationsInterleaveSafely) {
	// Initialising with an empty table is enough to switch the server on: the workers can enter
	// and capture at once, and later registrations call init() immediately.
	ScriptServer::init_languages();
	std::atomic<bool> stop{ false };
	std::vector<std::thread> workers;
	for (int t = 0; t < 3; t++) {
		workers.emplace_back([&stop]() {
			while (!stop.load()) {
				ScriptServer::thread_enter();
				// A capture may see zero, one or two languages depending on timing, so the number
				// of traces is not checked, only that none is null.
				const Vector<Ref<ScriptBacktrace>> traces = ScriptServer::capture_script_backtraces(true);
				for (const Ref<ScriptBacktrace> &trace : traces) {
					EXPECT_FALSE(trace.is_null());
				}
				ScriptServer::thread_exit();
			}
		});
	}
	CountingLanguage *a = make("RA", "RAT", "ra");
	CountingLanguage *b = make("RB", "RBT", "rb");
	for (int i = 0; i < 200; i++) {
		ASSERT_EQ(ScriptServer::register_language(a), OK);
		ASSERT_EQ(ScriptServer::register_language(b), OK);
		// With a in slot 0 and b in slot 1, removing a first moves b down. Every round thus has
		// the workers meet a slot being refilled as well as the table growing and shrinking.
		ASSERT_EQ(ScriptServer::unregister_language(a), OK);
		ASSERT_EQ(ScriptServer::unregister_language(b), OK);
	}
	// The workers loop until they see this flag, so it has to be set before the joins or they
	// would never return.
	stop = true;
	for (std::thread &worker : workers) {
		worker.join();
	}
	// Registered while initialised: each registration initialised the language.
	EXPECT_EQ(a->inits, 200);
	EXPECT_EQ(b->inits, 200);
}

// ---- Global script classes.

TEST_F(ScriptServerTest, GlobalClassesAreAddedQueriedAndUpdated) {
	ScriptServer::add_global_class("Enemy", "Node2D", "Lua", "res://enemy.lua", false, false);
	ScriptServer::add_global_class("Boss", "Enemy", "Lua", "res://boss.lua", false, true);
	EXPECT_TRUE(ScriptServer::is_global_class("Boss"));
	// Node2D is known only as the base of Enemy. Being named as a base does not make a class
	// global.
	EXPECT_FALSE(ScriptServer::is_global_class("Node2D"));
	EXPECT_EQ(ScriptServer::get_global_class_path("Boss"), "res://boss.lua");
	// The lookup goes from Boss to Enemy to Node2D and stops there, because Node2D is not in the
	// table.
	EXPECT_EQ(ScriptServer::get_global_class_native_base("Boss"), StringName("Node2D"));

	// Same base, path and language: the flags stay as they were.
	ScriptServer::add_global_class("Boss", "Enemy", "Lua", "res://boss.lua", true, false);
	// A different path overwrites all five fields.
	ScriptServer::add_global_class("Enemy", "Sprite2D", "Lua", "res://enemy2.lua", true, true);
	EXPECT_EQ(ScriptServer::get_global_class_path("Enemy"), "res://enemy2.lua");
	// Boss was not given a new base, yet its answer changes: the lookup goes through the current
	// entry of Enemy, which now names Sprite2D.
	EXPECT_EQ(ScriptServer::get_global_class_native_base("Boss"), StringName("Sprite2D"));

	// Starts after the valid calls, so the two errors belong to the two lookups of an unknown
	// class, which return empty values.
	ErrorCapture capture;
	EXPECT_EQ(ScriptServer::get_global_class_path("Nobody"), "");
	EXPECT_EQ(ScriptServer::get_global_class_native_base("Nobody"), StringName());
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!global_classes.has(p_class)\" is true. Returning: String()");
}

TEST_F(ScriptServerTest, CyclicGlobalClassesAreRefused) {
	// B is not in the table yet, so it is accepted as a base and counts as the native base of A.
	// The second case below depends on this.
	ScriptServer::add_global_class("A", "B", "Lua", "res://a.lua", false, false);
	struct Case {
		const char *name;
		const char *base;
	};
	// A class based on itself; B based on A whose native base is B.
	const Case cases[] = { { "Self", "Self" }, { "B", "A" } };
	for (const Case &c : cases) {
		ErrorCapture capture;
		ScriptServer::add_global_class(c.name, c.base, "Lua", "res://x.lua", false, false);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Cyclic inheritance in script class.");
		// A refused class must leave no entry behind.
		EXPECT_FALSE(ScriptServer::is_global_class(c.name));
	}
	// Re-basing an existing class onto its own descendant would close a loop: refused too.
	ScriptServer::add_global_class("B", "C", "Lua", "res://b.lua", false, false);
	// The chain is now A to B to C to Object. B could be added before its base C existed, so the
	// order of adding does not matter.
	ScriptServer::add_global_class("C", "Object", "Lua", "res://c.lua", false, false);
	ErrorCapture capture;
	// This would close the loop C to A to B to C. The native base of A is Object by now, so
	// comparing C with that alone would miss it; C has to be found on the way up from A.
	ScriptServer::add_global_class("C", "A", "Lua", "res://c2.lua", false, false);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Cyclic inheritance in script class.");
	// The refused update changes nothing: C keeps its old path, and A still resolves through B and
	// C to Object.
	EXPECT_EQ(ScriptServer::get_global_class_path("C"), "res://c.lua");
	EXPECT_EQ(ScriptServer::get_global_class_native_base("A"), StringName("Object"));
}

// Splits at whitespace. Runs of spaces count as one separator and an empty line gives no words.
std::vector<std::string> split_words(const std::string &p_line) {
	std::vector<std::string> words;
	std::istringstream stream(p_line);
	std::string word;
	while (stream >> word) {
		words.push_back(word);
	}
	return words;
}

TEST_F(ScriptServerTest, TheListSortsOnlyTheAppendedNamesByCodePoint) {
	// Insertion order and Python's sorted() order, from tools/gen_global_class_order.py.
	std::ifstream file(ZUNAR_TEST_DATA_DIR "/global_class_order.txt");
	std::string inserted, sorted;
	// The first line holds the names in insertion order, the second the same names sorted. A
	// missing file fails here; otherwise two empty lists would compare equal.
	ASSERT_TRUE(std::getline(file, inserted) && std::getline(file, sorted));
	for (const std::string &name : split_words(inserted)) {
		ScriptServer::add_global_class(StringName(String::parse_utf8(name.c_str())), "Object", "Lua", "res://x.lua", false, false);
	}
	LocalVector<StringName> list;
	// The two names are out of order on purpose. Sorting the whole list instead of only the new
	// part would put "AAA_second" first.
	list.push_back("zzz_first");
	list.push_back("AAA_second");
	ScriptServer::get_global_class_list(list);
	std::vector<std::string> expected = { "zzz_first", "AAA_second" };
	for (const std::string &name : split_words(sorted)) {
		expected.push_back(name);
	}
	ASSERT_EQ(size_t(list.size()), expected.size());
	for (uint32_t i = 0; i < list.size(); i++) {
		// Both sides are compared as UTF-8 bytes, and the index is printed to show where the order
		// first differs.
		EXPECT_EQ(std::string(String(list[i]).utf8().get_data()), expected[i]) << i;
	}
	ScriptServer::global_classes_clear();
	LocalVector<StringName> empty_list;
	ScriptServer::get_global_class_list(empty_list);
	EXPECT_EQ(empty_list.size(), 0u);
}

TEST_F(ScriptServerTest, GlobalClassesAreReadWhileOthersAreAdded) {
	std::atomic<bool> stop{ false };
	std::vector<std::thread> readers;
	for (int t = 0; t < 3; t++) {
		readers.emplace_back([&stop]() {
			while (!stop.load()) {
				LocalVector<StringName> list;
				ScriptServer::get_global_class_list(list);
				// The check and the lookup are two separate calls. That works here because classes
				// are only added while the readers run, so Class0 stays once it has been seen and
				// its base is always Node.
				if (ScriptServer::is_global_class("Class0")) {
					EXPECT_EQ(ScriptServer::get_global_class_native_base("Class0"), StringName("Node"));
				}
			}
		});
	}
	for (int i = 0; i < 300; i++) {
		const String name = "Class" + itos(i);
		// Builds one chain: Class0 is based on Node, Class1 on Class0, and so on to Class299. Each
		// base is already in the table when its child is added.
		ScriptServer::add_global_class(name, i == 0 ? StringName("Node") : StringName("Class" + itos(i - 1)), "Lua", "res://c.lua", false, false);
	}
	stop = true;
	for (std::thread &reader : readers) {
		reader.join();
	}
	// Resolving the last class walks through all 300 entries to reach Node.
	EXPECT_EQ(ScriptServer::get_global_class_native_base("Class299"), StringName("Node"));
}

// Not derived from ScriptServerTest, so that fixture's TearDown() does not run here and the test
// has to finish the languages itself.
class ScriptServerSettingsTest : public ProjectSettingsFixture {};

TEST_F(ScriptServerSettingsTest, StartUpLoadsTheClassSettingAndRemovesIt) {
	Array list;
	Dictionary full;
	full["class"] = "Player";
	full["language"] = "Lua";
	full["path"] = "res://player.lua";
	full["base"] = "Node2D";
	full["is_abstract"] = false;
	full["is_tool"] = true;
	list.push_back(full);
	// A separate copy, so erasing a key below leaves the complete entry in the list as it is.
	Dictionary partial = full.duplicate();
	partial["class"] = "Partial";
	partial.erase("is_tool");
	list.push_back(partial);
	// Not a dictionary at all. With the complete entry first and the one lacking "is_tool" second,
	// the list shows that bad entries do not stop start-up.
	list.push_back(42);
	settings->set_setting("_global_script_classes", list);

	ScriptServer::init_languages();
	EXPECT_TRUE(ScriptServer::is_global_class("Player"));
	EXPECT_EQ(ScriptServer::get_global_class_path("Player"), "res://player.lua");
	EXPECT_FALSE(ScriptServer::is_global_class("Partial"));
	EXPECT_FALSE(settings->has_setting("_global_script_classes"));
	// Finishing empties the class table, whereas registered languages stay registered.
	ScriptServer::finish_languages();
	EXPECT_FALSE(ScriptServer::is_global_class("Player"));
}

} // namespace
