// The script-facing Thread, Mutex and Semaphore, called by name: the start checks, the alive and
// started states, results and call errors of the body, a Thread freed while its body runs, a
// refused native thread (reported, not answered OK), holder-only unlocks, checked posts, and a
// short stress run of all three (also meant for the ThreadSanitizer build).

#include "core/core_bind/core_bind_thread.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "core/os/semaphore.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <thread>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Thread targets: methods of an engine object, reached through method-pointer callables.
class ThreadTarget : public Object {
	ZCLASS(ThreadTarget, Object);

public:
	::Semaphore go; // Posted by the test to let a blocked target return.
	::Semaphore entered; // Posted by a target when it starts running.
	std::atomic<bool> saw_main_thread{ true };
	Ref<CoreBind::Mutex> mutex;
	Ref<CoreBind::Semaphore> done;
	int counter = 0; // Guarded by `mutex`.

	Variant answer() { return 42; }
	Variant needs_argument(int p_value) { return p_value; }
	Variant blocked() {
		entered.post();
		saw_main_thread = CoreBind::Thread::is_main_thread();
		go.wait();
		return "unblocked";
	}
	Variant hammer() {
		for (int i = 0; i < 500; i++) {
			Variant m = mutex;
			m.call("lock");
			m.call("lock"); // recursive
			counter++;
			m.call("unlock");
			m.call("unlock");
			Variant(done).call("post");
		}
		return Variant();
	}
};

class CoreBindThreadTest : public ObjectLeakCheckTest {
public:
	// Value comparisons in the checks need the operator tables.
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
	static void TearDownTestSuite() {
		Variant::unregister_builtin_tables();
	}

protected:
	ThreadTarget *target = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		ClassDB::register_class<CoreBind::Thread>();
		ClassDB::register_class<CoreBind::Mutex>();
		ClassDB::register_class<CoreBind::Semaphore>();
		target = memnew(ThreadTarget);
	}
	void TearDown() override {
		memdelete(target);
		ObjectLeakCheckTest::TearDown();
	}
	// A new object of the script class, held by the value as scripts hold it.
	static Variant make(const char *p_class) {
		return Variant(ClassDB::instantiate(p_class));
	}
};

TEST_F(CoreBindThreadTest, StartChecksItsArguments) {
	Variant thread = make("Thread");
	const Callable answer = callable_mp(target, &ThreadTarget::answer);
	ErrorCapture errors;
	EXPECT_EQ(thread.call("start", Callable()), Variant(int64_t(ERR_INVALID_PARAMETER)));
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"!p_callable.is_valid()\" is true. Returning: ERR_INVALID_PARAMETER");
	for (int priority : { 3, -1 }) {
		EXPECT_EQ(thread.call("start", answer, priority), Variant(int64_t(ERR_INVALID_PARAMETER)));
		EXPECT_NE(errors.errors.back().error.find("p_priority"), std::string::npos);
		EXPECT_NE(errors.errors.back().error.find("PRIORITY_MAX"), std::string::npos);
	}
	EXPECT_EQ(thread.call("is_started"), Variant(false));
	EXPECT_EQ(thread.call("is_alive"), Variant(false));
	EXPECT_EQ(thread.call("get_id"), Variant("0"));

	EXPECT_EQ(thread.call("wait_to_finish"), Variant());
	EXPECT_EQ(errors.errors.back().error, "Condition \"!is_started()\" is true. Returning: Variant()");
	EXPECT_EQ(errors.errors.back().message, "Thread must have been started to wait for its completion.");
}

TEST_F(CoreBindThreadTest, StatesAndResult) {
	Variant thread = make("Thread");
	ASSERT_EQ(thread.call("start", callable_mp(target, &ThreadTarget::blocked), 2), Variant(int64_t(OK)));
	EXPECT_EQ(thread.call("is_alive"), Variant(true)) << "Alive from start on, before the body runs.";
	EXPECT_EQ(thread.call("is_started"), Variant(true));
	const String id = thread.call("get_id");
	EXPECT_GE(id.to_int(), 2);
	{
		ErrorCapture errors;
		EXPECT_EQ(thread.call("start", callable_mp(target, &ThreadTarget::answer)), Variant(int64_t(ERR_ALREADY_IN_USE)));
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].message, "Thread already started.");
	}
	target->entered.wait();
	target->go.post();
	while (thread.call("is_alive").booleanize()) {
		std::this_thread::yield();
	}
	EXPECT_EQ(thread.call("is_started"), Variant(true)) << "Started until waited on.";
	EXPECT_EQ(thread.call("wait_to_finish"), Variant("unblocked"));
	EXPECT_FALSE(target->saw_main_thread) << "The body does not run on the main thread.";
	EXPECT_EQ(thread.call("get_id"), Variant("0"));
	EXPECT_EQ(thread.call("is_started"), Variant(false));
	{
		ErrorCapture errors;
		EXPECT_EQ(thread.call("wait_to_finish"), Variant());
		EXPECT_EQ(errors.errors.size(), 1u);
	}
	// Started anew after the wait.
	ASSERT_EQ(thread.call("start", callable_mp(target, &ThreadTarget::answer)), Variant(int64_t(OK)));
	EXPECT_EQ(thread.call("wait_to_finish"), Variant(42));
}

TEST_F(CoreBindThreadTest, ATargetThatCannotBeCalledReportsAndGivesNil) {
	Variant thread = make("Thread");
	ErrorCapture errors;
	ASSERT_EQ(thread.call("start", callable_mp(target, &ThreadTarget::needs_argument)), Variant(int64_t(OK)));
	const String id = thread.call("get_id");
	EXPECT_EQ(thread.call("wait_to_finish"), Variant());
	ASSERT_FALSE(errors.errors.empty());
	EXPECT_EQ(errors.errors.back().error, "Method/function failed.");
	EXPECT_EQ(errors.errors.back().function, "CoreBind::Thread::_start_func");
	const std::string message = errors.errors.back().message;
	EXPECT_NE(message.find("Could not call function"), std::string::npos) << message;
	EXPECT_NE(message.find("to start thread " + std::string(id.utf8().get_data()) + ": "), std::string::npos) << message;
}

TEST_F(CoreBindThreadTest, MainThreadAnswers) {
	EXPECT_EQ(ClassDB::get_method("Thread", "is_main_thread")->is_static(), true);
	Callable::CallError ce;
	const MethodBind *is_main = ClassDB::get_method("Thread", "is_main_thread");
	EXPECT_EQ(is_main->call(nullptr, nullptr, 0, ce), Variant(true));
	ErrorCapture errors;
	const Variant off = false;
	const Variant *args[1] = { &off };
	ClassDB::get_method("Thread", "set_thread_safety_checks_enabled")->call(nullptr, args, 1, ce);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"::Thread::is_main_thread()\" is true.");
	EXPECT_EQ(errors.errors[0].message, "This call is forbidden on the main thread.");
}

// The running thread holds no reference to its Thread: dropping the last one frees the object
// while the body runs, and the body then stores nothing.
TEST_F(CoreBindThreadTest, AThreadFreedWhileItsBodyRuns) {
	ObjectID thread_id;
	{
		Variant thread = make("Thread");
		thread_id = thread.get_validated_object()->get_instance_id();
		ASSERT_EQ(thread.call("start", callable_mp(target, &ThreadTarget::blocked)), Variant(int64_t(OK)));
		target->entered.wait();
	}
	EXPECT_EQ(ObjectDB::get_instance(thread_id), nullptr);
	target->go.post();
	// The detached body has only its last few steps left; give it a moment to end.
	std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

// A system that refuses the native thread: start reports it instead of answering OK, and leaves
// the Thread unstarted, not alive and without the reference meant for the body. Run in a child
// process whose thread creation a seccomp filter refuses.
TEST_F(CoreBindThreadTest, ARefusedNativeThreadIsReportedAndUndone) {
	const pid_t probe = fork();
	ASSERT_GE(probe, 0);
	if (probe == 0) {
		_exit(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 ? 0 : 1);
	}
	int status = 0;
	waitpid(probe, &status, 0);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		GTEST_SKIP() << "No seccomp filters here.";
	}

	Variant thread = make("Thread");
	const Callable answer = callable_mp(target, &ThreadTarget::answer);
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		struct sock_filter filter[] = {
			BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
			BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
			BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
			BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 1),
			BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
			BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
		};
		struct sock_fprog program = { (unsigned short)(sizeof(filter) / sizeof(filter[0])), filter };
		if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
			_exit(10);
		}
		ErrorCapture errors;
		const Variant result = thread.call("start", answer);
		if (result != Variant(int64_t(ERR_CANT_CREATE))) {
			_exit(11);
		}
		if (thread.call("is_alive").booleanize() || thread.call("is_started").booleanize()) {
			_exit(12);
		}
		if (Object::down_cast<RefCounted>(thread.get_validated_object())->get_reference_count() != 1) {
			_exit(13);
		}
		if (errors.errors.empty() || errors.errors.back().message != "Could not create a native thread.") {
			_exit(14);
		}
		_exit(0);
	}
	waitpid(child, &status, 0);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(CoreBindThreadTest, MutexIsRecursiveAndOnlyItsHolderUnlocksIt) {
	Variant mutex = make("Mutex");
	mutex.call("lock");
	EXPECT_EQ(mutex.call("try_lock"), Variant(true)) << "The holder locks again.";
	bool other_got_it = true;
	std::thread([&] { other_got_it = Variant(mutex).call("try_lock").booleanize(); }).join();
	EXPECT_FALSE(other_got_it);
	{
		// A stray unlock from another thread is refused and leaves the hold in place.
		ErrorCapture errors;
		std::thread([&] { Variant(mutex).call("unlock"); }).join();
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].message, "Attempt to unlock a Mutex that the calling thread does not hold.");
	}
	std::thread([&] { other_got_it = Variant(mutex).call("try_lock").booleanize(); }).join();
	EXPECT_FALSE(other_got_it);
	mutex.call("unlock");
	mutex.call("unlock");
	{
		ErrorCapture errors;
		mutex.call("unlock");
		EXPECT_EQ(errors.errors.size(), 1u) << "One unlock more than locks is refused too.";
	}
	std::thread([&] {
		Variant m = mutex;
		other_got_it = m.call("try_lock").booleanize();
		m.call("unlock");
	}).join();
	EXPECT_TRUE(other_got_it);
	// Dropped while held by its holder: released, not destroyed locked.
	mutex.call("lock");
	mutex.call("lock");
}

TEST_F(CoreBindThreadTest, SemaphorePostsAreChecked) {
	Variant semaphore = make("Semaphore");
	semaphore.call("post", 3);
	for (bool expected : { true, true, true, false }) {
		EXPECT_EQ(semaphore.call("try_wait"), Variant(expected));
	}
	ErrorCapture errors;
	semaphore.call("post", 0);
	semaphore.call("post", -4);
	ASSERT_EQ(errors.errors.size(), 2u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"p_count <= 0\" is true.");
	EXPECT_EQ(semaphore.call("try_wait"), Variant(false));

	semaphore.call("post"); // the default count, 1
	EXPECT_EQ(semaphore.call("try_wait"), Variant(true));

	// The older argument-less form stays bound beside it, as a compatibility method.
	const LocalVector<MethodBind *> *compat = ClassDB::classes["Semaphore"].compatibility_methods.getptr("post");
	ASSERT_NE(compat, nullptr);
	ASSERT_EQ(compat->size(), 1u);
	EXPECT_EQ((*compat)[0]->get_argument_count(), 0);
	Callable::CallError ce;
	(*compat)[0]->call(semaphore.get_validated_object(), nullptr, 0, ce);
	EXPECT_EQ(ce.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(semaphore.call("try_wait"), Variant(true));
	EXPECT_EQ(semaphore.call("try_wait"), Variant(false));

	// The count stays within 32 bits: a post that would carry it over is refused whole.
	semaphore.call("post", INT_MAX);
	semaphore.call("post", INT_MAX);
	EXPECT_EQ(errors.errors.size(), 2u);
	semaphore.call("post", 2);
	ASSERT_EQ(errors.errors.size(), 3u);
	EXPECT_EQ(errors.errors[2].message, "Semaphore count would pass its largest value; the post was refused.");
	semaphore.call("post", 1); // exactly the largest count
	EXPECT_EQ(errors.errors.size(), 3u);
}

// The resource loader's use: a plain Semaphore on the stack, posted through a method-pointer
// callable with one integer argument while another thread waits on it.
TEST_F(CoreBindThreadTest, StackSemaphorePostedThroughACallable) {
	CoreBind::Semaphore semaphore;
	const Callable post = callable_mp(&semaphore, &CoreBind::Semaphore::post);
	std::thread poster([&] {
		const Variant one = 1;
		const Variant *args[1] = { &one };
		Variant ret;
		Callable::CallError ce;
		post.callp(args, 1, ret, ce);
	});
	semaphore.wait();
	poster.join();
	EXPECT_FALSE(semaphore.try_wait());
}

TEST_F(CoreBindThreadTest, StressThreadsMutexAndSemaphore) {
	target->mutex = Ref<CoreBind::Mutex>(make("Mutex"));
	target->done = Ref<CoreBind::Semaphore>(make("Semaphore"));
	constexpr int THREADS = 4;
	Variant threads[THREADS];
	for (Variant &t : threads) {
		t = make("Thread");
		ASSERT_EQ(t.call("start", callable_mp(target, &ThreadTarget::hammer)), Variant(int64_t(OK)));
	}
	Variant done = target->done;
	for (int i = 0; i < THREADS * 500; i++) {
		done.call("wait");
	}
	for (Variant &t : threads) {
		t.call("wait_to_finish");
		EXPECT_EQ(t.call("is_alive"), Variant(false));
	}
	EXPECT_EQ(target->counter, THREADS * 500);
	EXPECT_EQ(done.call("try_wait"), Variant(false));
	target->mutex.unref();
	target->done.unref();
}

TEST_F(CoreBindThreadTest, BindingsAndConstants) {
	EXPECT_EQ(ClassDB::get_integer_constant("Thread", "PRIORITY_HIGH"), 2);
	EXPECT_FALSE(ClassDB::has_integer_constant("Thread", "PRIORITY_MAX"));
	EXPECT_EQ(ClassDB::get_integer_constant_enum("Thread", "PRIORITY_LOW"), StringName("Priority"));
	MethodInfo info;
	ASSERT_TRUE(ClassDB::get_method_info("Thread", "start", &info, true));
	ASSERT_EQ(info.arguments.size(), 2);
	EXPECT_EQ(info.arguments[1].class_name, StringName("Thread.Priority"));
	EXPECT_EQ(info.default_arguments, Vector<Variant>({ 1 }));
	ASSERT_TRUE(ClassDB::get_method_info("Thread", "get_id", &info, true));
	EXPECT_EQ(info.flags, uint32_t(METHOD_FLAG_NORMAL | METHOD_FLAG_CONST));
	ASSERT_TRUE(ClassDB::get_method_info("Semaphore", "post", &info, true));
	EXPECT_EQ(info.default_arguments, Vector<Variant>({ 1 }));
}

} // namespace
