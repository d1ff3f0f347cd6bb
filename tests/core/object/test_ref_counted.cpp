// RefCounted counters and observer calls, Ref<T> handle operations (copy, move, class-tested
// assignment, Variant conversions) and WeakRef look-ups. Every test ends with no live objects.

#include "core/object/ref_counted.h"

#include "core/object/class_db.h"
#include "core/object/method_bind.h"
#include "core/object/script_language.h"

#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Counted : public RefCounted {
	ZCLASS(Counted, RefCounted);

public:
	static inline int destroyed = 0;
	int value = 0;
	Counted() = default;
	explicit Counted(int p_value) :
			value(p_value) {}
	~Counted() override { destroyed++; }
};

class DerivedCounted : public Counted {
	ZCLASS(DerivedCounted, Counted);
};

class OtherCounted : public RefCounted {
	ZCLASS(OtherCounted, RefCounted);
};

class PlainObject : public Object {
	ZCLASS(PlainObject, Object);
};

// Refuses its own deletion while `cancel` is set, as a receiver of the predelete notice may.
class Cancelling : public RefCounted {
	ZCLASS(Cancelling, RefCounted);

public:
	bool cancel = true;

protected:
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_PREDELETE && cancel) {
			cancel_free();
		}
	}
};

// An instance binding whose reference callback logs each call and answers as told.
struct BindingProbe {
	std::vector<bool> calls;
	bool allow_release = true;

	static void *create(void *p_token, void *) { return p_token; }
	static bool reference(void *, void *p_binding, bool p_reference) {
		BindingProbe *probe = static_cast<BindingProbe *>(p_binding);
		probe->calls.push_back(p_reference);
		return p_reference || probe->allow_release;
	}
	void attach(Object *p_object) {
		Object::BindingCallbacks callbacks;
		callbacks.create_callback = create;
		callbacks.reference_callback = reference;
		ASSERT_EQ(p_object->get_instance_binding(this, &callbacks), this);
	}
};

// The script instance and the extension of an object log what they are told, in one list.
struct ObserverLog {
	std::vector<std::string> calls;
	bool script_allows_release = true;
};

class LoggingInstance : public InertScriptInstance {
	ObserverLog *log;

public:
	explicit LoggingInstance(ObserverLog *p_log) :
			log(p_log) {}
	void refcount_incremented() override { log->calls.push_back("script+"); }
	bool refcount_decremented() override {
		log->calls.push_back("script-");
		return log->script_allows_release;
	}
	Ref<Script> get_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() override { return nullptr; }
};

class Observed : public RefCounted {
	ZCLASS(Observed, RefCounted);

public:
	void attach_extension(ObjectQZExtension *p_extension, void *p_instance) { _set_extension(p_extension, p_instance); }
};

class RefCountedTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Counted::destroyed = 0;
	}
};

} // namespace

TEST_F(RefCountedTest, FreshObjectAndFirstReference) {
	Counted *obj = memnew(Counted);
	EXPECT_TRUE(obj->is_ref_counted());
	EXPECT_TRUE(obj->get_instance_id().is_ref_counted());
	EXPECT_EQ(obj->get_reference_count(), 1);
	EXPECT_EQ(obj->get_init_count(), 1u);

	EXPECT_TRUE(obj->init_ref());
	EXPECT_EQ(obj->get_reference_count(), 1);
	EXPECT_EQ(obj->get_init_count(), 0u);
	// The first reference is taken only once: a second init_ref is a plain reference.
	EXPECT_TRUE(obj->init_ref());
	EXPECT_EQ(obj->get_reference_count(), 2);

	EXPECT_FALSE(obj->unreference());
	EXPECT_TRUE(obj->unreference());
	memdelete(obj);
	EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(RefCountedTest, BumpInitCount) {
	Counted *obj = memnew(Counted);
	obj->bump_init_count();
	EXPECT_EQ(obj->get_init_count(), 2u);
	memdelete(obj);

	Ref<Counted> held(memnew(Counted));
	EXPECT_EQ(held->get_init_count(), 0u);
	held->bump_init_count();
	EXPECT_EQ(held->get_init_count(), 1u);
	// The next init_ref adopts the constructor's count again: no net change.
	EXPECT_TRUE(held->init_ref());
	EXPECT_EQ(held->get_reference_count(), 1);
	EXPECT_EQ(held->get_init_count(), 0u);
}

TEST_F(RefCountedTest, ObserversHearOnlyCrossingsAndMayKeepTheObject) {
	BindingProbe probe;
	Counted *obj = memnew(Counted);
	probe.attach(obj);

	// On a fresh object the first reference goes 1 -> 2 -> 1.
	EXPECT_TRUE(obj->init_ref());
	EXPECT_EQ(probe.calls, (std::vector<bool>{ true, false }));
	probe.calls.clear();

	EXPECT_TRUE(obj->reference()); // 1 -> 2
	EXPECT_TRUE(obj->reference()); // 2 -> 3: nobody is told
	EXPECT_EQ(probe.calls, (std::vector<bool>{ true }));
	probe.calls.clear();
	EXPECT_FALSE(obj->unreference()); // 3 -> 2
	EXPECT_TRUE(probe.calls.empty());
	EXPECT_FALSE(obj->unreference()); // 2 -> 1
	EXPECT_EQ(probe.calls, (std::vector<bool>{ false }));
	probe.calls.clear();

	// The binding refuses at zero: the object stays allocated with a count of 0.
	probe.allow_release = false;
	EXPECT_FALSE(obj->unreference());
	EXPECT_EQ(probe.calls, (std::vector<bool>{ false }));
	EXPECT_EQ(obj->get_reference_count(), 0);
	EXPECT_EQ(ObjectDB::get_instance(obj->get_instance_id()), obj);

	// A count that reached zero is never raised again.
	EXPECT_FALSE(obj->reference());
	EXPECT_FALSE(obj->init_ref());
	EXPECT_EQ(obj->get_reference_count(), 0);
	Ref<Counted> refused(obj);
	EXPECT_TRUE(refused.is_null());

	// Whoever refused owns the object now.
	memdelete(obj);
	EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(RefCountedTest, CancelledPredeleteKeepsTheObjectUntilAllowed) {
	Ref<Cancelling> ref;
	ref.instantiate();
	Cancelling *raw = ref.ptr();
	const ObjectID id = raw->get_instance_id();
	ref.unref();
	EXPECT_EQ(ObjectDB::get_instance(id), raw);
	EXPECT_EQ(raw->get_reference_count(), 0);
	raw->cancel = false;
	memdelete(raw);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
}

TEST_F(RefCountedTest, RefCopyMoveAndRelease) {
	Ref<Counted> a;
	EXPECT_TRUE(a.is_null());
	a.instantiate(7);
	ASSERT_TRUE(a.is_valid());
	EXPECT_EQ(a->value, 7);
	EXPECT_EQ(a->get_reference_count(), 1);

	Ref<Counted> b = a;
	EXPECT_EQ(a->get_reference_count(), 2);
	EXPECT_TRUE(a == b);

	// Moving hands the reference over without touching the count.
	Ref<Counted> c = std::move(b);
	EXPECT_TRUE(b.is_null());
	EXPECT_EQ(a->get_reference_count(), 2);
	Ref<Counted> d;
	d = std::move(c);
	EXPECT_TRUE(c.is_null());
	EXPECT_EQ(a->get_reference_count(), 2);

	// Assigning the object a handle already holds changes nothing.
	d = a;
	EXPECT_EQ(a->get_reference_count(), 2);
	d = std::move(a);
	EXPECT_TRUE(a.is_valid());
	EXPECT_EQ(d->get_reference_count(), 2);

	// Handing a handle's own pointer back in is the same object: no change.
	d.reference_ptr(d.ptr());
	EXPECT_EQ(d->get_reference_count(), 2);

	// A pointer to an object already referenced is referenced once more.
	Ref<Counted> e(a.ptr());
	EXPECT_EQ(a->get_reference_count(), 3);

	e.unref();
	d.unref();
	EXPECT_EQ(Counted::destroyed, 0);
	EXPECT_EQ(a->get_reference_count(), 1);
	a = Ref<Counted>();
	EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(RefCountedTest, ReassigningReleasesTheOldObject) {
	Ref<Counted> a;
	a.instantiate(1);
	Ref<Counted> b;
	b.instantiate(2);
	a = b;
	EXPECT_EQ(Counted::destroyed, 1);
	EXPECT_EQ(a->value, 2);
	EXPECT_EQ(b->get_reference_count(), 2);
	a.reference_ptr(memnew(Counted(3)));
	EXPECT_EQ(a->value, 3);
	EXPECT_EQ(a->get_reference_count(), 1);
	EXPECT_EQ(b->get_reference_count(), 1);
}

TEST_F(RefCountedTest, AssignmentAcrossClassesIsClassTested) {
	Ref<DerivedCounted> derived;
	derived.instantiate();
	Ref<RefCounted> base = derived;
	EXPECT_EQ(derived->get_reference_count(), 2);

	Ref<Counted> up = base;
	EXPECT_TRUE(up.is_valid());
	EXPECT_EQ(derived->get_reference_count(), 3);

	Ref<OtherCounted> other = base;
	EXPECT_TRUE(other.is_null());
	EXPECT_EQ(derived->get_reference_count(), 3);

	Ref<Counted> plain;
	plain.instantiate();
	Ref<RefCounted> plain_base = plain;
	Ref<DerivedCounted> down;
	down = plain_base;
	EXPECT_TRUE(down.is_null());
	EXPECT_EQ(plain->get_reference_count(), 2);
	down = base;
	EXPECT_TRUE(down == derived);
	EXPECT_EQ(derived->get_reference_count(), 4);
}

TEST_F(RefCountedTest, VariantConversions) {
	Ref<Counted> a;
	a.instantiate();
	{
		Variant v = a;
		EXPECT_EQ(v.get_type(), Variant::OBJECT);
		EXPECT_EQ(v.get_validated_object(), a.ptr());
		EXPECT_EQ(a->get_reference_count(), 2);

		Ref<Counted> back = v;
		EXPECT_TRUE(back == a);
		EXPECT_EQ(a->get_reference_count(), 3);

		// A value holding another class gives a null handle and leaves the count alone.
		Ref<OtherCounted> wrong = v;
		EXPECT_TRUE(wrong.is_null());
		EXPECT_EQ(a->get_reference_count(), 3);

		back = Variant(42);
		EXPECT_TRUE(back.is_null());
		EXPECT_EQ(a->get_reference_count(), 2);
		back = v;
		EXPECT_EQ(a->get_reference_count(), 3);
	}
	EXPECT_EQ(a->get_reference_count(), 1);

	Variant null_value = Ref<Counted>();
	EXPECT_EQ(null_value.get_type(), Variant::OBJECT);
	EXPECT_EQ(null_value.get_validated_object(), nullptr);

	// A value that holds the only reference keeps the object alive after the handle goes.
	Variant only;
	{
		Ref<Counted> temp;
		temp.instantiate(5);
		only = temp;
	}
	EXPECT_EQ(Counted::destroyed, 0);
	Ref<Counted> from_only = only;
	EXPECT_EQ(from_only->value, 5);
	only = Variant();
	from_only.unref();
	EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(RefCountedTest, WeakRefOfReferenceCountedObject) {
	Ref<Counted> a;
	a.instantiate();
	Ref<WeakRef> weak;
	weak.instantiate();
	weak->set_target_reference(a);
	EXPECT_EQ(weak->get_target_id(), a->get_instance_id());
	{
		Variant got = weak->get_ref();
		EXPECT_EQ(got.get_validated_object(), a.ptr());
		EXPECT_EQ(a->get_reference_count(), 2);
	}
	EXPECT_EQ(a->get_reference_count(), 1);

	a.unref();
	EXPECT_EQ(Counted::destroyed, 1);
	EXPECT_EQ(weak->get_ref().get_type(), Variant::NIL);
}

TEST_F(RefCountedTest, WeakRefAdoptsTheFirstReferenceOfAFreshObject) {
	Counted *fresh = memnew(Counted);
	Ref<WeakRef> weak;
	weak.instantiate();
	weak->set_target_object(fresh);
	{
		Variant got = weak->get_ref();
		EXPECT_EQ(got.get_validated_object(), fresh);
		EXPECT_EQ(fresh->get_reference_count(), 1);
		EXPECT_EQ(fresh->get_init_count(), 0u);
	}
	// The value held the only reference: the object went with it.
	EXPECT_EQ(Counted::destroyed, 1);
	EXPECT_EQ(weak->get_ref().get_type(), Variant::NIL);
}

TEST_F(RefCountedTest, WeakRefOfNothingAndOfPlainObjects) {
	Ref<WeakRef> weak;
	weak.instantiate();
	EXPECT_EQ(weak->get_ref().get_type(), Variant::NIL);
	weak->set_target_object(nullptr);
	EXPECT_EQ(weak->get_ref().get_type(), Variant::NIL);
	weak->set_target_reference(Ref<RefCounted>());
	EXPECT_EQ(weak->get_ref().get_type(), Variant::NIL);

	PlainObject *plain = memnew(PlainObject);
	weak->set_target_object(plain);
	Variant got = weak->get_ref();
	EXPECT_EQ(got.get_type(), Variant::OBJECT);
	EXPECT_EQ(got.get_validated_object(), plain);
	got = Variant();
	memdelete(plain);
	EXPECT_EQ(weak->get_ref().get_type(), Variant::NIL);
}

TEST_F(RefCountedTest, WeakRefOfADyingObjectHoldsNoObject) {
	BindingProbe probe;
	probe.allow_release = false;
	Counted *obj = memnew(Counted);
	probe.attach(obj);
	EXPECT_TRUE(obj->init_ref());
	Ref<WeakRef> weak;
	weak.instantiate();
	weak->set_target_object(obj);
	EXPECT_FALSE(obj->unreference()); // Refused at zero: registered, but its count is 0.

	const Variant got = weak->get_ref();
	EXPECT_EQ(got.get_type(), Variant::OBJECT);
	EXPECT_EQ(got.get_validated_object(), nullptr);
	EXPECT_EQ(obj->get_reference_count(), 0);
	memdelete(obj);
}

TEST_F(RefCountedTest, ScriptVisibleMethods) {
	Ref<Counted> a;
	a.instantiate();
	Ref<WeakRef> weak;
	weak.instantiate(); // Sets both classes up, binding their methods.
	weak->set_target_reference(a);

	struct Row {
		const char *class_name;
		const char *method;
		bool is_const;
		Variant::Type result;
		uint32_t result_usage;
	};
	const Row rows[] = {
		{ "RefCounted", "init_ref", false, Variant::BOOL, PROPERTY_USAGE_DEFAULT },
		{ "RefCounted", "reference", false, Variant::BOOL, PROPERTY_USAGE_DEFAULT },
		{ "RefCounted", "unreference", false, Variant::BOOL, PROPERTY_USAGE_DEFAULT },
		{ "RefCounted", "get_reference_count", true, Variant::INT, PROPERTY_USAGE_DEFAULT },
		{ "WeakRef", "get_ref", true, Variant::NIL, 131078 },
	};
	for (const Row &row : rows) {
		MethodBind *bind = ClassDB::get_method(StringName(row.class_name), StringName(row.method));
		ASSERT_NE(bind, nullptr) << row.method;
		EXPECT_EQ(bind->is_const(), row.is_const) << row.method;
		EXPECT_EQ(bind->get_argument_count(), 0) << row.method;
		EXPECT_EQ(bind->get_return_info().type, row.result) << row.method;
		EXPECT_EQ(bind->get_return_info().usage, row.result_usage) << row.method;
	}

	// Called by name, they act on the real counters.
	Callable::CallError error;
	MethodBind *count = ClassDB::get_method(StringName("RefCounted"), StringName("get_reference_count"));
	EXPECT_EQ(int64_t(count->call(a.ptr(), nullptr, 0, error)), 1);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_TRUE(bool(ClassDB::get_method(StringName("RefCounted"), StringName("reference"))->call(a.ptr(), nullptr, 0, error)));
	EXPECT_EQ(a->get_reference_count(), 2);
	EXPECT_FALSE(bool(ClassDB::get_method(StringName("RefCounted"), StringName("unreference"))->call(a.ptr(), nullptr, 0, error)));
	EXPECT_EQ(a->get_reference_count(), 1);
	const Variant got = ClassDB::get_method(StringName("WeakRef"), StringName("get_ref"))->call(weak.ptr(), nullptr, 0, error);
	EXPECT_EQ(got.get_validated_object(), a.ptr());
	EXPECT_EQ(a->get_reference_count(), 2);
}

TEST_F(RefCountedTest, ScriptInstanceAndExtensionHearCrossingsInOrder) {
	ObserverLog log;
	ObjectQZExtension extension;
	extension.reference_hook = [](void *p_instance) { static_cast<ObserverLog *>(p_instance)->calls.push_back("ext+"); };
	extension.unreference_hook = [](void *p_instance) { static_cast<ObserverLog *>(p_instance)->calls.push_back("ext-"); };

	Observed *obj = memnew(Observed);
	obj->set_script_instance(memnew(LoggingInstance(&log)));
	obj->attach_extension(&extension, &log);

	EXPECT_TRUE(obj->init_ref());
	EXPECT_EQ(log.calls, (std::vector<std::string>{ "script+", "ext+", "script-", "ext-" }));
	log.calls.clear();
	EXPECT_TRUE(obj->reference());
	EXPECT_TRUE(obj->reference());
	EXPECT_FALSE(obj->unreference());
	EXPECT_EQ(log.calls, (std::vector<std::string>{ "script+", "ext+" }));
	log.calls.clear();
	EXPECT_FALSE(obj->unreference());
	EXPECT_EQ(log.calls, (std::vector<std::string>{ "script-", "ext-" }));
	log.calls.clear();

	// The script instance keeps the object at zero; the extension is told but has no say.
	log.script_allows_release = false;
	EXPECT_FALSE(obj->unreference());
	EXPECT_EQ(log.calls, (std::vector<std::string>{ "script-", "ext-" }));
	EXPECT_EQ(obj->get_reference_count(), 0);

	obj->attach_extension(nullptr, nullptr);
	memdelete(obj);
}

namespace {
// A script instance that keeps the default reference hooks and says so: its owner must not call
// them (they would log here).
class QuietInstance : public LoggingInstance {
public:
	explicit QuietInstance(ObserverLog *p_log) :
			LoggingInstance(p_log) { reference_listener = false; }
};
} // namespace

TEST_F(RefCountedTest, ScriptInstanceWithDefaultHooksIsNotAskedButBindingsStillAre) {
	ObserverLog log;
	BindingProbe probe;
	Counted *obj = memnew(Counted);
	obj->set_script_instance(memnew(QuietInstance(&log)));
	EXPECT_FALSE(obj->get_script_instance()->listens_to_references());

	EXPECT_TRUE(obj->init_ref());
	EXPECT_EQ(obj->get_reference_count(), 1);
	EXPECT_TRUE(obj->reference()); // 1 -> 2
	EXPECT_TRUE(obj->init_ref()); // The first reference was taken: an ordinary one, 2 -> 3.
	EXPECT_EQ(obj->get_reference_count(), 3);
	EXPECT_FALSE(obj->unreference());
	EXPECT_FALSE(obj->unreference());
	EXPECT_EQ(obj->get_reference_count(), 1);

	// A binding attached later is heard at every crossing; the instance still is not.
	probe.attach(obj);
	EXPECT_TRUE(obj->reference());
	EXPECT_FALSE(obj->unreference());
	EXPECT_EQ(probe.calls, (std::vector<bool>{ true, false }));
	EXPECT_TRUE(log.calls.empty());

	// The last reference goes: the object may be deleted.
	EXPECT_TRUE(obj->unreference());
	EXPECT_EQ(obj->get_reference_count(), 0);
	EXPECT_TRUE(log.calls.empty());
	memdelete(obj);
	EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(RefCountedTest, CrossingsGoToTheScriptInstanceAttachedNow) {
	// The instance that hears crossings is the one attached at the time: a quiet one, then a
	// listening one that replaces it, then none.
	ObserverLog quiet_log;
	ObserverLog loud_log;
	Counted *obj = memnew(Counted);
	EXPECT_TRUE(obj->init_ref());
	struct Step {
		const char *label;
		ScriptInstance *attach;
		std::vector<std::string> heard_by_loud;
	};
	const Step steps[] = {
		{ "quiet instance", memnew(QuietInstance(&quiet_log)), {} },
		{ "listening instance", memnew(LoggingInstance(&loud_log)), { "script+", "script-" } },
		{ "no instance", nullptr, {} },
	};
	for (const Step &step : steps) {
		obj->set_script_instance(step.attach);
		loud_log.calls.clear();
		EXPECT_TRUE(obj->reference()) << step.label; // 1 -> 2
		EXPECT_FALSE(obj->unreference()) << step.label; // 2 -> 1
		EXPECT_EQ(loud_log.calls, step.heard_by_loud) << step.label;
		EXPECT_TRUE(quiet_log.calls.empty()) << step.label;
	}
	EXPECT_TRUE(obj->unreference());
	memdelete(obj);
	EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(RefCountedTest, ValuesOfAnObjectWithAQuietInstanceReleaseItOnce) {
	ObserverLog log;
	{
		Ref<Counted> held(memnew(Counted));
		held->set_script_instance(memnew(QuietInstance(&log)));
		Variant first = held;
		Variant second = first;
		EXPECT_EQ(held->get_reference_count(), 3);
		held = Ref<Counted>();
		first = Variant();
		EXPECT_EQ(Counted::destroyed, 0);
		EXPECT_EQ(Object::down_cast<Counted>(second.get_validated_object())->get_reference_count(), 1);
	}
	EXPECT_EQ(Counted::destroyed, 1);
	EXPECT_TRUE(log.calls.empty());
}
