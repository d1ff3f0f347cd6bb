// Thread: ids and the main-thread mark, starting and joining, misuse reports, the platform and
// script hooks around a thread's body, and the per-thread node access flag.

#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/os/mutex.h"
#include "core/os/thread.h"
#include "core/os/thread_safe_for_nodes.h"
#include "core/string/ustring.h"

#include "tests/error_capture.h"
#include "tests/script_language_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each process-wide id and main-mark scenario runs in a fresh process (re-executed, not forked),
// so it starts from the counter's initial state whatever other tests did.
class ThreadIdsTest : public ::testing::Test {
protected:
	void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs a body on a new thread and joins it.
template <typename F>
void run_on_thread(F p_body) {
	struct Box {
		F *body;
	} box{ &p_body };
	Thread thread;
	thread.start([](void *p_userdata) { (*static_cast<Box *>(p_userdata)->body)(); }, &box);
	thread.wait_to_finish();
}

// In a dying child process: echo each report's function, condition and message to standard error
// on one line, so the death test can match all three.
void echo_reports_to_stderr() {
	static ErrorHandlerRecord record;
	record.callback = [](void *, const char *p_function, const char *, int, const char *p_error, const char *p_message, bool, ErrorType) {
		fprintf(stderr, "REPORT %s | %s | %s\n", p_function, p_error, p_message);
	};
	printing_ready = true;
	add_error_handler(&record);
}

} // namespace

TEST_F(ThreadIdsTest, FirstIdIsTwoThenMainBecomesOne) {
	EXPECT_EXIT(
			{
				bool ok = Thread::get_caller_id() == 2 && !Thread::is_main_thread();
				Thread::make_main_thread();
				ok = ok && Thread::get_caller_id() == Thread::MAIN_ID && Thread::is_main_thread();
				// A second call on the main thread changes nothing.
				Thread::make_main_thread();
				ok = ok && Thread::get_caller_id() == 1 && Thread::get_main_id() == 1;
				std::exit(ok ? 0 : 1);
			},
			::testing::ExitedWithCode(0), "");
}

TEST_F(ThreadIdsTest, ReleasedMarkCanBeTakenByAnotherThread) {
	EXPECT_EXIT(
			{
				Thread::make_main_thread();
				bool ok = true;
				run_on_thread([&]() { ok = ok && !Thread::is_main_thread() && Thread::get_caller_id() > 1; });
				Thread::release_main_thread();
				const Thread::ID fresh = Thread::get_caller_id();
				ok = ok && !Thread::is_main_thread() && fresh > 1;
				run_on_thread([&]() {
					Thread::make_main_thread();
					ok = ok && Thread::is_main_thread();
					Thread::release_main_thread();
				});
				ok = ok && !Thread::is_main_thread() && Thread::get_caller_id() == fresh;
				std::exit(ok ? 0 : 1);
			},
			::testing::ExitedWithCode(0), "");
}

TEST_F(ThreadIdsTest, SecondMainThreadIsFatal) {
	EXPECT_DEATH(
			{
				echo_reports_to_stderr();
				Thread::make_main_thread();
				run_on_thread([]() { Thread::make_main_thread(); });
			},
			"REPORT Thread::make_main_thread \\| FATAL: Condition \"!is_main_thread_assigned.set_if_clear\\(\\)\" is true\\. \\| "
			"A second thread attempted to become the main thread\\.");
}

TEST_F(ThreadIdsTest, ReleaseFromAnotherThreadIsFatal) {
	EXPECT_DEATH(
			{
				echo_reports_to_stderr();
				Thread::make_main_thread();
				run_on_thread([]() { Thread::release_main_thread(); });
			},
			"REPORT Thread::release_main_thread \\| FATAL: Condition \"caller_id != MAIN_ID\" is true\\. \\| "
			"Trying to release main thread from a thread that isn't main\\.");
}

TEST(Thread, BodySeesTheIdThatStartReturned) {
	struct Shared {
		std::atomic<Thread::ID> seen{ 0 };
		void *userdata = nullptr;
	} shared;
	Thread thread;
	EXPECT_FALSE(thread.is_started());
	EXPECT_EQ(thread.get_id(), Thread::UNASSIGNED_ID);
	const Thread::ID id = thread.start([](void *p_userdata) {
		Shared *s = static_cast<Shared *>(p_userdata);
		s->userdata = p_userdata;
		s->seen = Thread::get_caller_id();
	},
			&shared);
	EXPECT_NE(id, Thread::UNASSIGNED_ID);
	EXPECT_NE(id, Thread::get_caller_id());
	EXPECT_TRUE(thread.is_started());
	EXPECT_EQ(thread.get_id(), id);
	thread.wait_to_finish();
	EXPECT_EQ(shared.seen.load(), id);
	EXPECT_EQ(shared.userdata, &shared);
	EXPECT_FALSE(thread.is_started());
	EXPECT_EQ(thread.get_id(), Thread::UNASSIGNED_ID);
}

TEST(Thread, RestartWhileRunningIsRefusedAndAfterJoinGetsNewerId) {
	std::atomic<bool> release{ false };
	std::atomic<int> runs{ 0 };
	struct Shared {
		std::atomic<bool> *release;
		std::atomic<int> *runs;
	} shared{ &release, &runs };
	auto body = [](void *p_userdata) {
		Shared *s = static_cast<Shared *>(p_userdata);
		while (!s->release->load()) {
			std::this_thread::yield();
		}
		s->runs->fetch_add(1);
	};

	Thread thread;
	const Thread::ID first = thread.start(body, &shared);
	{
		ErrorCapture capture;
		EXPECT_EQ(thread.start(body, &shared), Thread::UNASSIGNED_ID);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Thread::start");
		EXPECT_EQ(capture.errors[0].error, "Condition \"id != UNASSIGNED_ID\" is true. Returning: UNASSIGNED_ID");
		EXPECT_EQ(capture.errors[0].message, "A Thread object has been re-started without wait_to_finish() having been called on it.");
	}
	// The first thread is untouched and still ours to join.
	EXPECT_EQ(thread.get_id(), first);
	release = true;
	thread.wait_to_finish();
	EXPECT_EQ(runs.load(), 1);

	const Thread::ID second = thread.start(body, &shared);
	EXPECT_GT(second, first);
	thread.wait_to_finish();
	EXPECT_EQ(runs.load(), 2);
}

TEST(Thread, WaitingOnAnIdleObjectReports) {
	Thread thread;
	ErrorCapture capture;
	thread.wait_to_finish();
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "Thread::wait_to_finish");
	EXPECT_EQ(capture.errors[0].error, "Condition \"id == UNASSIGNED_ID\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Attempt of waiting to finish on a thread that was never started.");
}

TEST(Thread, WaitingOnItselfReportsWithoutJoining) {
	Thread thread;
	ErrorCapture capture;
	std::atomic<bool> still_started{ false };
	struct Shared {
		Thread *thread;
		std::atomic<bool> *still_started;
	} shared{ &thread, &still_started };
	thread.start([](void *p_userdata) {
		Shared *s = static_cast<Shared *>(p_userdata);
		s->thread->wait_to_finish();
		*s->still_started = s->thread->is_started();
	},
			&shared);
	thread.wait_to_finish();
	EXPECT_TRUE(still_started.load());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "Thread::wait_to_finish");
	EXPECT_EQ(capture.errors[0].error, "Condition \"id == get_caller_id()\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Threads can't wait to finish on themselves, another thread must wait.");
}

TEST(Thread, StartWithoutBodyIsRefused) {
	Thread thread;
	ErrorCapture capture;
	EXPECT_EQ(thread.start(nullptr, nullptr), Thread::UNASSIGNED_ID);
	EXPECT_FALSE(thread.is_started());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"p_callback\" is null.");
}

// The hooks are process-wide: each test installs its own and puts the empty set back.
namespace {
std::vector<std::string> hook_log;
BinaryMutex hook_log_mutex;
void log_hook(const std::string &p_entry) {
	MutexLock lock(hook_log_mutex);
	hook_log.push_back(p_entry);
}
} // namespace

namespace {
// The script-hook test brings up interned names and class records; they are released once, at the
// end of the run (this program does not mark a main thread, so it does not use the shared object
// test environment, which would).
bool string_names_set_up_here = false;
class ClassRecordsCleanup : public ::testing::Environment {
public:
	void TearDown() override {
		ClassDB::cleanup();
		if (string_names_set_up_here) {
			StringName::cleanup();
		}
	}
};
testing::Environment *const class_records_cleanup = testing::AddGlobalTestEnvironment(new ClassRecordsCleanup);

// A script language that only logs the per-thread calls it receives.
class LoggingLanguage : public StubScriptLanguage {
	ZCLASS(LoggingLanguage, StubScriptLanguage);

public:
	String get_name() const override { return "Logging"; }
	void thread_enter() override { log_hook("script enter"); }
	void thread_exit() override { log_hook("script exit"); }
};
} // namespace

TEST(Thread, PlatformAndScriptHooksRunAroundTheBodyInOrder) {
	hook_log.clear();
	// Objects need the interned-name table; this program brings it up only here.
	if (!StringName::is_configured()) {
		StringName::setup();
		string_names_set_up_here = true;
	}
	const uint32_t objects_at_start = ObjectDB::get_object_count();
	LoggingLanguage *language = memnew(LoggingLanguage);
	ASSERT_EQ(ScriptServer::register_language(language), OK);
	ScriptServer::init_languages(); // Threads enter only initialised languages.
	Thread::PlatformFunctions functions;
	functions.set_priority = [](Thread::Priority p_priority) { log_hook("priority " + std::to_string(int(p_priority))); };
	functions.init = []() { log_hook("init"); };
	functions.wrapper = [](Thread::Callback p_callback, void *p_userdata) {
		log_hook("wrapper in");
		p_callback(p_userdata);
		log_hook("wrapper out");
	};
	functions.term = []() -> Error {
		log_hook("term");
		return OK;
	};
	Thread::set_platform_functions(functions);

	Thread::Settings settings;
	EXPECT_EQ(settings.priority, Thread::PRIORITY_NORMAL);
	settings.priority = Thread::PRIORITY_HIGH;
	Thread thread;
	thread.start([](void *) { log_hook("body"); }, nullptr, settings);
	thread.wait_to_finish();

	Thread::set_platform_functions(Thread::PlatformFunctions());
	ScriptServer::finish_languages();
	EXPECT_EQ(ScriptServer::unregister_language(language), OK);
	memdelete(language);
	EXPECT_EQ(ObjectDB::get_object_count(), objects_at_start);

	const std::vector<std::string> expected = { "priority 2", "init", "script enter", "wrapper in", "body", "wrapper out", "script exit", "term" };
	EXPECT_EQ(hook_log, expected);

	// Without hooks the body runs directly.
	hook_log.clear();
	thread.start([](void *) { log_hook("body"); }, nullptr);
	thread.wait_to_finish();
	EXPECT_EQ(hook_log, std::vector<std::string>{ "body" });
}

TEST(Thread, SetNameGoesThroughTheHook) {
	EXPECT_EQ(Thread::set_name("worker"), ERR_UNAVAILABLE);

	static std::string named;
	Thread::PlatformFunctions functions;
	functions.set_name = [](const String &p_name) -> Error {
		named = p_name.utf8().get_data();
		return ERR_BUSY;
	};
	Thread::set_platform_functions(functions);
	const Error result = Thread::set_name("audio mixer");
	Thread::set_platform_functions(Thread::PlatformFunctions());
	EXPECT_EQ(result, ERR_BUSY);
	EXPECT_EQ(named, "audio mixer");
	EXPECT_EQ(Thread::set_name("worker"), ERR_UNAVAILABLE);
}

TEST(ThreadSafeForNodes, IsPerThreadAndStartsFalse) {
	const bool main_before = is_thread_safe_for_nodes();
	set_thread_safe_for_nodes(true);
	EXPECT_TRUE(is_thread_safe_for_nodes());

	bool seen_at_start = true;
	bool seen_after_set = false;
	run_on_thread([&]() {
		seen_at_start = is_thread_safe_for_nodes();
		set_thread_safe_for_nodes(true);
		seen_after_set = is_thread_safe_for_nodes();
	});
	EXPECT_FALSE(seen_at_start);
	EXPECT_TRUE(seen_after_set);

	// A value stored on another thread is never seen here.
	set_thread_safe_for_nodes(false);
	run_on_thread([]() { set_thread_safe_for_nodes(true); });
	EXPECT_FALSE(is_thread_safe_for_nodes());
	set_thread_safe_for_nodes(main_before);
}

// Kept last: the detached thread may still be finishing (reading the platform hooks) after
// the test ends, so no later test may change the hooks.
TEST(Thread, DestroyingAnUnjoinedObjectDetachesTheThread) {
	static std::atomic<bool> release{ false };
	static std::atomic<bool> finished{ false };
	{
		Thread thread;
		thread.start([](void *) {
			while (!release.load()) {
				std::this_thread::yield();
			}
			finished = true;
		},
				nullptr);
	}
	// The object is gone; the thread runs on and ends by itself.
	release = true;
	while (!finished.load()) {
		std::this_thread::yield();
	}
	EXPECT_TRUE(finished.load());
}
