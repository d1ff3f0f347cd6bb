// CoreBind::Thread, Mutex and Semaphore: the thread body that drops its own reference before it
// runs the target, the holder bookkeeping of Mutex, the checked post of Semaphore, and the
// method and constant registrations.

#include "core/core_bind/core_bind_thread.h"

#include "core/object/class_db.h"
#include "core/os/thread_safe_for_nodes.h"
#include "core/string/ustring.h"

namespace CoreBind {

// ---- Thread.

void Thread::_start_func(void *ud) {
	Ref<Thread> *tud = static_cast<Ref<Thread> *>(ud);
	Ref<Thread> t = *tud;
	memdelete(tud);

	if (!t->target.is_valid()) {
		t->running.store(false, std::memory_order_release);
		FAIL_MSG(vformat("Could not call function '%s' on previously freed instance to start thread %s.", String(t->target.get_method()), t->get_id()));
	}

	// A custom callable's text may come from a node: this thread may read it for the moment.
	set_thread_safe_for_nodes(true);
	const String func_name = t->target.is_custom() ? t->target.get_custom()->get_text() : String(t->target.get_method());
	set_thread_safe_for_nodes(false);
	::Thread::set_name(func_name);

	// Keep what is needed after the call, then let go of the Thread object: the running thread
	// must not keep alive its own Thread, nor a script object that owns it.
	const ObjectID th_instance_id = t->get_instance_id();
	const Callable target_callable = t->target;
	const String id = t->get_id();
	t = Ref<Thread>();

	Callable::CallError ce;
	Variant ret;
	target_callable.callp(nullptr, 0, ret, ce);

	// Stored only when the Thread object still exists (a reference is then taken first).
	Ref<Thread> back(ObjectDB::get_instance<Thread>(th_instance_id));
	if (back.is_valid()) {
		back->ret = ret;
		back->running.store(false, std::memory_order_release);
	}

	if (ce.error != Callable::CallError::CALL_OK) {
		FAIL_MSG(vformat("Could not call function '%s' to start thread %s: %s.", func_name, id, Variant::get_callable_error_text(target_callable, nullptr, 0, ce)));
	}
}

Error Thread::start(const Callable &p_callable, Priority p_priority) {
	CHECK_FAIL_V_MSG(is_started(), ERR_ALREADY_IN_USE, "Thread already started.");
	CHECK_FAIL_V(!p_callable.is_valid(), ERR_INVALID_PARAMETER);
	CHECK_INDEX_V(p_priority, PRIORITY_MAX, ERR_INVALID_PARAMETER);

	ret = Variant();
	target = p_callable;
	running.store(true, std::memory_order_release);

	Ref<Thread> *ud = memnew(Ref<Thread>(this));
	::Thread::Settings s;
	s.priority = ::Thread::Priority(p_priority);
	if (thread.try_start(&Thread::_start_func, ud, s) == ::Thread::UNASSIGNED_ID) {
		// No thread was made: undo everything start set up, the body's reference included, and
		// say so instead of answering OK.
		memdelete(ud);
		running.store(false, std::memory_order_release);
		target = Callable();
		return ERR_CANT_CREATE;
	}
	return OK;
}

String Thread::get_id() const {
	return itos(int64_t(thread.get_id()));
}

bool Thread::is_started() const {
	return thread.is_started();
}

bool Thread::is_alive() const {
	return running.load(std::memory_order_acquire);
}

Variant Thread::wait_to_finish() {
	CHECK_FAIL_V_MSG(!is_started(), Variant(), "Thread must have been started to wait for its completion.");
	thread.wait_to_finish();
	Variant r = ret;
	target = Callable();
	return r;
}

void Thread::set_thread_safety_checks_enabled(bool p_enabled) {
	CHECK_FAIL_MSG(::Thread::is_main_thread(), "This call is forbidden on the main thread.");
	set_thread_safe_for_nodes(!p_enabled);
}

bool Thread::is_main_thread() {
	return ::Thread::is_main_thread();
}

void Thread::_bind_methods() {
	::ClassDB::bind_method("start", &Thread::start, PRIORITY_NORMAL);
	::ClassDB::bind_method("get_id", &Thread::get_id);
	::ClassDB::bind_method("is_started", &Thread::is_started);
	::ClassDB::bind_method("is_alive", &Thread::is_alive);
	::ClassDB::bind_method("wait_to_finish", &Thread::wait_to_finish);
	::ClassDB::bind_static_method(get_class_static(), "set_thread_safety_checks_enabled", &Thread::set_thread_safety_checks_enabled);
	::ClassDB::bind_static_method(get_class_static(), "is_main_thread", &Thread::is_main_thread);

	const StringName cls = get_class_static();
	::ClassDB::bind_integer_constant(cls, "Priority", "PRIORITY_LOW", PRIORITY_LOW);
	::ClassDB::bind_integer_constant(cls, "Priority", "PRIORITY_NORMAL", PRIORITY_NORMAL);
	::ClassDB::bind_integer_constant(cls, "Priority", "PRIORITY_HIGH", PRIORITY_HIGH);
}

// ---- Mutex.

void Mutex::_acquired() {
	// Runs with the lock held: only the holder writes `owner` and `depth`.
	const ::Thread::ID me = ::Thread::get_caller_id();
	if (owner.load(std::memory_order_relaxed) == me) {
		depth++;
	} else {
		owner.store(me, std::memory_order_relaxed);
		depth = 1;
	}
}

void Mutex::lock() {
	mutex.lock();
	_acquired();
}

bool Mutex::try_lock() {
	if (!mutex.try_lock()) {
		return false;
	}
	_acquired();
	return true;
}

void Mutex::unlock() {
	// Only the holder can find its own id here: no other thread ever writes it.
	CHECK_FAIL_MSG(owner.load(std::memory_order_relaxed) != ::Thread::get_caller_id(), "Attempt to unlock a Mutex that the calling thread does not hold.");
	if (--depth == 0) {
		owner.store(::Thread::UNASSIGNED_ID, std::memory_order_relaxed);
	}
	mutex.unlock();
}

Mutex::~Mutex() {
	if (owner.load(std::memory_order_relaxed) == ::Thread::get_caller_id()) {
		while (depth > 0) {
			depth--;
			mutex.unlock();
		}
	}
}

void Mutex::_bind_methods() {
	::ClassDB::bind_method("lock", &Mutex::lock);
	::ClassDB::bind_method("try_lock", &Mutex::try_lock);
	::ClassDB::bind_method("unlock", &Mutex::unlock);
}

// ---- Semaphore.

void Semaphore::wait() {
	semaphore.wait();
}

bool Semaphore::try_wait() {
	return semaphore.try_wait();
}

void Semaphore::post(int p_count) {
	CHECK_FAIL(p_count <= 0);
	CHECK_FAIL_MSG(!semaphore.try_post(uint32_t(p_count)), "Semaphore count would pass its largest value; the post was refused.");
}

void Semaphore::_post_bind_compat() {
	post(1);
}

void Semaphore::_bind_methods() {
	::ClassDB::bind_method("wait", &Semaphore::wait);
	::ClassDB::bind_method("try_wait", &Semaphore::try_wait);
	::ClassDB::bind_method("post", &Semaphore::post, 1);
	::ClassDB::bind_compatibility_method("post", &Semaphore::_post_bind_compat);
}

} // namespace CoreBind
