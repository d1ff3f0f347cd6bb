// Classes defined by native extensions in the class database: registration and its refusals,
// the creation function borrowed from the nearest concrete ancestor, exposure of hidden
// ancestors, the three creation callbacks, tying objects to their class, removal, and the
// table of native structures. The extension records are small in-test ones.

#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/qztype.h"
#include "core/object/ref_counted.h"

#include "tests/error_capture.h"
#include "tests/class_db_test_support.h"
#include "tests/deadlock_watchdog.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// The concrete native base of most extension classes here. The tests also bind get_value again
// under other classes or names, because each make_method_bind call gives a separate bind and
// comparing pointers then tells which one a look-up found.
class CdxNative : public Object {
	ZCLASS(CdxNative, Object);

public:
	int value = 7;
	int get_value() const { return value; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method("get_value", &CdxNative::get_value);
	}
};

// Registered as abstract, so its record has no creation function to lend. A concrete extension
// class directly below it is refused for that reason, while an abstract one is accepted.
class CdxAbstractNative : public Object {
	ZCLASS(CdxAbstractNative, Object);
};

// Registered as internal and therefore hidden at first. The exposure test makes it visible and
// nothing hides it again, so no other test may count on it still being hidden.
class CdxHiddenNative : public Object {
	ZCLASS(CdxHiddenNative, Object);
};

// What the three creation callbacks make. It has to be reference counted, because the cases differ
// in whether an object comes back with its first reference already taken.
class CdxCounter : public RefCounted {
	ZCLASS(CdxCounter, RefCounted);
};

void ensure_cdx_classes_registered() {
	// SetUp calls this before every test, but the class database is shared by the whole process,
	// so the registrations may run only once.
	static bool done = false;
	if (done) {
		return;
	}
	done = true;
	free_class_db_at_exit();
	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<CdxNative>();
	ClassDB::register_abstract_class<CdxAbstractNative>();
	ClassDB::register_internal_class<CdxHiddenNative>();
	ClassDB::register_class<CdxCounter>();
}

// What the creation callbacks saw; handed to them as the class user data.
struct CallbackLog {
	int create1 = 0;
	int create2 = 0;
	int create3 = 0;
	// Written by the two newer callbacks only. The oldest one receives no such flag, so for it
	// this stays false and the tests do not check it.
	bool last_notify = false;
};

// The oldest callback form cannot be told to hold back the notification, so it passes true every
// time. It also leaves the object unreferenced, whichever creation call led here.
Object *create_first(void *p_userdata) {
	static_cast<CallbackLog *>(p_userdata)->create1++;
	return ClassDB::creator<CdxCounter>(true);
}

// Hands the notify flag on and returns a fresh object, leaving the first reference to be taken by
// whoever receives it.
Object *create_fresh(void *p_userdata, bool p_notify) {
	CallbackLog *log = static_cast<CallbackLog *>(p_userdata);
	log->create2++;
	log->last_notify = p_notify;
	return ClassDB::creator<CdxCounter>(p_notify);
}

Object *create_referenced(void *p_userdata, bool p_notify) {
	CallbackLog *log = static_cast<CallbackLog *>(p_userdata);
	log->create3++;
	log->last_notify = p_notify;
	Object *object = ClassDB::creator<CdxCounter>(p_notify);
	// Takes the first reference on the caller's behalf. The initial count is then no longer 1,
	// which is how release() and the callback test recognise an object that is already referenced.
	static_cast<RefCounted *>(object)->init_ref();
	return object;
}

// An extension record as a loader would build it; the type record is made when the parent is
// registered.
ObjectQZExtension *make_extension(const char *p_name, const char *p_parent, bool p_make_type = true) {
	// The caller owns the record. Removing the class does not free it, so each test unregisters
	// the class first and then deletes the record.
	ObjectQZExtension *extension = memnew(ObjectQZExtension);
	extension->class_name = p_name;
	extension->parent_class_name = p_parent;
	// Callers pass false for records that registration should turn down because of their own name
	// or their parent's name.
	if (p_make_type) {
		extension->create_qztype();
	}
	return extension;
}

// Releases a reference-counted object however it came back: fresh (its first handle adopts
// it) or already referenced.
void release(Object *p_object) {
	// A failed ASSERT leaves only this helper, not the test that called it, and it compiles only
	// because the helper returns void.
	ASSERT_NE(p_object, nullptr);
	ASSERT_TRUE(p_object->is_ref_counted());
	RefCounted *rc = static_cast<RefCounted *>(p_object);
	// An initial count of 1 means no handle has taken the object yet. The reference count cannot
	// tell the two states apart, since it reads 1 in both.
	if (rc->get_init_count() == 1) {
		Ref<RefCounted> handle(rc);
	} else if (rc->unreference()) {
		// unreference() returns true when the last reference is gone, and deleting the object is
		// then up to the caller. Without this branch an object that came back referenced would
		// leak.
		memdelete(rc);
	}
}

class ClassDBExtensionTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		// Done ahead of the base fixture's set-up, so that the base starts with the classes
		// already in place.
		ensure_cdx_classes_registered();
		ObjectLeakCheckTest::SetUp();
	}
};

TEST_F(ClassDBExtensionTest, RegistrationRefusalsLeaveTheDatabaseUnchanged) {
	// Wrong in two ways, a name in use and an unknown parent. Only the name is reported, which
	// fixes the order of the checks.
	ObjectQZExtension *taken = make_extension("CdxNative", "CdxMissingParent", false);
	ObjectQZExtension *orphan = make_extension("CdxOrphan", "CdxMissingParent", false);
	// Passes the name and parent checks and fails on the last one: the nearest concrete ancestor
	// has no creation function, and this class is not marked abstract.
	ObjectQZExtension *over_abstract = make_extension("CdxOverAbstract", "CdxAbstractNative");
	const uint32_t before = ClassDB::classes.size();

	ErrorCapture capture;
	ClassDB::register_extension_class(taken);
	ClassDB::register_extension_class(orphan);
	ClassDB::register_extension_class(over_abstract);
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].function, "ClassDB::register_extension_class");
	EXPECT_EQ(capture.errors[0].error, "Condition \"classes.has(p_extension->class_name)\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Class already registered: 'CdxNative'.");
	EXPECT_EQ(capture.errors[1].error, "Condition \"!classes.has(p_extension->parent_class_name)\" is true.");
	EXPECT_EQ(capture.errors[1].message, "Parent class name for extension class not found: 'CdxMissingParent'.");
	EXPECT_EQ(capture.errors[2].error, "Parameter \"concrete_ancestor->creation_func\" is null.");
	EXPECT_EQ(capture.errors[2].message, "Extension class 'CdxOverAbstract' cannot extend native abstract class 'CdxAbstractNative'.");
	EXPECT_EQ(ClassDB::classes.size(), before);
	// The refused record carried the name of a native class, so this makes sure it was not
	// attached to that class's entry.
	EXPECT_EQ(ClassDB::classes.getptr("CdxNative")->qzextension, nullptr);

	// None of the three entered the database, so they can be deleted without being unregistered.
	memdelete(taken);
	memdelete(orphan);
	memdelete(over_abstract);
}

TEST_F(ClassDBExtensionTest, AbstractExtensionClassesMayExtendAbstractNatives) {
	ObjectQZExtension *extension = make_extension("CdxAbstractExt", "CdxAbstractNative");
	// An abstract class needs no creation function, so the check that refuses a concrete class
	// over the same parent does not apply.
	extension->is_abstract = true;
	// Selects the editor variant of the API type. The leaf class in the next test leaves this
	// unset and gets API_EXTENSION.
	extension->editor_class = true;
	ClassDB::register_extension_class(extension);

	ASSERT_TRUE(ClassDB::class_exists("CdxAbstractExt"));
	EXPECT_TRUE(ClassDB::is_abstract("CdxAbstractExt"));
	EXPECT_FALSE(ClassDB::can_instantiate("CdxAbstractExt"));
	EXPECT_EQ(ClassDB::get_api_type("CdxAbstractExt"), ClassDB::API_EDITOR_EXTENSION);
	EXPECT_TRUE(ClassDB::is_parent_class("CdxAbstractExt", "CdxAbstractNative"));
	EXPECT_EQ(ClassDB::get_qztype("CdxAbstractExt"), extension->qztype);

	ClassDB::unregister_extension_class("CdxAbstractExt");
	EXPECT_FALSE(ClassDB::class_exists("CdxAbstractExt"));
	memdelete(extension);
}

TEST_F(ClassDBExtensionTest, ConcreteClassesBorrowTheNearestCreationFunction) {
	ObjectQZExtension *middle = make_extension("CdxMiddle", "CdxNative");
	// Being abstract, the middle class stores no creation function. The search made for the leaf
	// has to pass over it and go on to CdxNative.
	middle->is_abstract = true;
	ClassDB::register_extension_class(middle);
	ObjectQZExtension *leaf = make_extension("CdxLeaf", "CdxMiddle");
	leaf->reloadable = true;
	ClassDB::register_extension_class(leaf);

	const ClassDB::ClassInfo *native = ClassDB::classes.getptr("CdxNative");
	const ClassDB::ClassInfo *record = ClassDB::classes.getptr("CdxLeaf");
	ASSERT_NE(record, nullptr);
	EXPECT_EQ(ClassDB::classes.getptr("CdxMiddle")->creation_func, nullptr);
	EXPECT_EQ(record->creation_func, native->creation_func);
	// The tag is the class's own (the extension record), not the native ancestor's.
	EXPECT_EQ(record->class_identity, leaf);
	EXPECT_NE(record->class_identity, native->class_identity);
	EXPECT_EQ(record->parent_record, ClassDB::classes.getptr("CdxMiddle"));
	EXPECT_EQ(record->api_type, ClassDB::API_EXTENSION);
	EXPECT_TRUE(ClassDB::is_class_reloadable("CdxLeaf"));

	// Without any creation callback an object of the concrete native ancestor is made.
	Object *made = ClassDB::instantiate("CdxLeaf");
	ASSERT_NE(made, nullptr);
	// The object reports the native class because nothing tied it to the extension. That step is
	// set_object_extension_instance, which a creation callback or its caller would have to
	// perform.
	EXPECT_EQ(std_string(made->get_class()), "CdxNative");
	memdelete(made);

	// Look-ups walk on into the native classes.
	MethodBind *get_value = ClassDB::get_method("CdxNative", "get_value");
	ASSERT_NE(get_value, nullptr);
	bool exists = false;
	// The hash comes from the native bind itself, so the walk from the leaf over the middle class
	// to CdxNative must end at that very bind.
	EXPECT_EQ(ClassDB::find_method_by_hash("CdxLeaf", "get_value", get_value->get_hash(), &exists), get_value);
	EXPECT_TRUE(exists);

	// Removing the middle class leaves the leaf without a dangling parent link.
	ClassDB::unregister_extension_class("CdxMiddle");
	EXPECT_EQ(ClassDB::classes.getptr("CdxLeaf")->parent_record, nullptr);
	// The leaf can still be removed after its parent has gone, and both records are deleted only
	// once neither class is registered.
	ClassDB::unregister_extension_class("CdxLeaf");
	memdelete(leaf);
	memdelete(middle);
}

TEST_F(ClassDBExtensionTest, ExposedClassesExposeTheirHiddenAncestors) {
	EXPECT_FALSE(ClassDB::is_class_exposed("CdxHiddenNative"));
	ObjectQZExtension *hidden_child = make_extension("CdxHiddenChild", "CdxHiddenNative");
	// A hidden class must not expose its parent. Only the exposed class registered below it sets
	// the change off, and that change then runs up through both hidden ancestors.
	hidden_child->is_exposed = false;
	ClassDB::register_extension_class(hidden_child);
	EXPECT_FALSE(ClassDB::is_class_exposed("CdxHiddenNative"));
	EXPECT_FALSE(ClassDB::is_class_exposed("CdxHiddenChild"));

	ObjectQZExtension *shown = make_extension("CdxShown", "CdxHiddenChild");
	ClassDB::register_extension_class(shown);
	EXPECT_TRUE(ClassDB::is_class_exposed("CdxShown"));
	EXPECT_TRUE(ClassDB::is_class_exposed("CdxHiddenChild"));
	EXPECT_TRUE(ClassDB::is_class_exposed("CdxHiddenNative"));

	ClassDB::unregister_extension_class("CdxShown");
	ClassDB::unregister_extension_class("CdxHiddenChild");
	// Not undone by the removal.
	EXPECT_TRUE(ClassDB::is_class_exposed("CdxHiddenNative"));
	memdelete(shown);
	memdelete(hidden_child);
}

TEST_F(ClassDBExtensionTest, CreationCallbacksAreChosenByTheReferenceFlag) {
	struct Case {
		// Names the row in failure output, through SCOPED_TRACE.
		const char *what;
		bool first;
		bool fresh;
		bool referenced;
		// Expected callback counts after instantiate, then after the referenced creation.
		int plain_calls[3];
		// The counts run on from plain_calls and are not reset. With both callbacks, { 0, 1, 0 }
		// becomes { 0, 1, 1 }: the plain creation used create_fresh and the referenced one added a
		// call to create_referenced.
		int referenced_calls[3];
		// The object counts as not yet referenced after instantiate / after the referenced form.
		bool plain_is_fresh;
		// True only for the oldest callback, whose object is handed back as it was made. With
		// create_fresh alone the reference is taken after the callback returns, so the object
		// arrives referenced.
		bool referenced_is_fresh;
	};
	const Case cases[] = {
		{ "fresh only", false, true, false, { 0, 1, 0 }, { 0, 2, 0 }, true, false },
		{ "referenced only", false, false, true, { 0, 0, 1 }, { 0, 0, 2 }, true, false },
		{ "both", false, true, true, { 0, 1, 0 }, { 0, 1, 1 }, true, false },
		{ "oldest only", true, false, false, { 1, 0, 0 }, { 2, 0, 0 }, true, true },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// The extension holds a pointer to this log, so the log has to outlive the registration. A
		// new one for each case starts the counts at zero.
		CallbackLog log;
		// The same class name serves all four cases, which works because each round unregisters it
		// before the next begins.
		ObjectQZExtension *extension = make_extension("CdxMade", "CdxCounter");
		extension->class_userdata = &log;
		extension->create_instance = c.first ? &create_first : nullptr;
		extension->create_instance2 = c.fresh ? &create_fresh : nullptr;
		extension->create_instance3 = c.referenced ? &create_referenced : nullptr;
		ClassDB::register_extension_class(extension);
		EXPECT_TRUE(ClassDB::can_instantiate("CdxMade"));
		EXPECT_FALSE(ClassDB::is_abstract("CdxMade"));

		Object *plain = ClassDB::instantiate("CdxMade");
		ASSERT_NE(plain, nullptr);
		EXPECT_EQ(log.create1, c.plain_calls[0]);
		EXPECT_EQ(log.create2, c.plain_calls[1]);
		EXPECT_EQ(log.create3, c.plain_calls[2]);
		if (!c.first) {
			EXPECT_TRUE(log.last_notify);
		}
		// Fresh in every row, even when only create_referenced exists. That callback has already
		// taken the first reference, so instantiate must put the object back into its unreferenced
		// state, and a Ref can then adopt it as usual.
		EXPECT_EQ(static_cast<RefCounted *>(plain)->get_init_count() == 1, c.plain_is_fresh);
		EXPECT_EQ(static_cast<RefCounted *>(plain)->get_reference_count(), 1);
		release(plain);

		// This form asks for no notification, so the newer callbacks must see false here where
		// instantiate gave them true.
		Object *referenced = ClassDB::instantiate_without_notification_referenced("CdxMade");
		ASSERT_NE(referenced, nullptr);
		EXPECT_EQ(log.create1, c.referenced_calls[0]);
		EXPECT_EQ(log.create2, c.referenced_calls[1]);
		EXPECT_EQ(log.create3, c.referenced_calls[2]);
		if (!c.first) {
			EXPECT_FALSE(log.last_notify);
		}
		EXPECT_EQ(static_cast<RefCounted *>(referenced)->get_init_count() == 1, c.referenced_is_fresh);
		release(referenced);

		ClassDB::unregister_extension_class("CdxMade");
		memdelete(extension);
	}
}

TEST_F(ClassDBExtensionTest, CreationWithoutTheNewerCallbacksIsAnInternalError) {
	ObjectQZExtension *extension = make_extension("CdxNoCallbacks", "CdxNative");
	ErrorCapture capture;
	// Called directly with a record that was never registered. Going through instantiate would not
	// get here, since a class without callbacks is made by the borrowed native creation function.
	EXPECT_EQ(ClassDB::_instantiate_from_qzextension(extension, true, false), nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: nullptr");
	EXPECT_EQ(capture.errors[0].message, "Internal error; ObjectQZExtension of CdxNoCallbacks has neither create_instance2 nor create_instance3.");
	memdelete(extension);
}

TEST_F(ClassDBExtensionTest, ObjectsAreTiedToTheirExtensionClass) {
	ObjectQZExtension *extension = make_extension("CdxTied", "CdxNative");
	ClassDB::register_extension_class(extension);
	ClassDB::add_class_alias("CdxTiedAlias", "CdxTied");

	int instance_data = 0;
	CdxNative *object = memnew(CdxNative);
	// The alias is resolved before the object is tied, so the object reports the real class name,
	// CdxTied, and not the alias.
	ClassDB::set_object_extension_instance(object, "CdxTiedAlias", &instance_data);
	EXPECT_EQ(object->_get_extension(), extension);
	EXPECT_EQ(object->_get_extension_instance(), &instance_data);
	EXPECT_EQ(std_string(String(object->get_type_name())), "CdxTied");

	ErrorCapture capture;
	ClassDB::set_object_extension_instance(nullptr, "CdxTied", &instance_data);
	ClassDB::set_object_extension_instance(object, "CdxNowhere", &instance_data);
	// This class exists but is native, so it fails one check later than the unknown name before
	// it.
	ClassDB::set_object_extension_instance(object, "CdxNative", &instance_data);
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"p_object\" is null.");
	EXPECT_EQ(capture.errors[1].error, "Parameter \"ti\" is null.");
	EXPECT_EQ(capture.errors[1].message, "Cannot get class 'CdxNowhere'.");
	EXPECT_EQ(capture.errors[2].error, "Parameter \"ti->qzextension\" is null.");
	EXPECT_EQ(capture.errors[2].message, "Class 'CdxNative' has no native extension.");
	EXPECT_EQ(object->_get_extension(), extension);

	// Set directly in the record, so the class is still found and still has its extension, and
	// only the disabled check can refuse the call.
	ClassDB::classes.getptr("CdxTied")->disabled = true;
	// Passes a null instance on purpose: if the refused call changed the object after all, the
	// comparison with instance_data below would show it.
	ClassDB::set_object_extension_instance(object, "CdxTied", nullptr);
	ASSERT_EQ(capture.errors.size(), 4u);
	EXPECT_EQ(capture.errors[3].error, "Condition \"ti->disabled\" is true.");
	EXPECT_EQ(capture.errors[3].message, "Class 'CdxTied' is disabled.");
	EXPECT_EQ(object->_get_extension_instance(), &instance_data);

	// The object still points to the extension record, so it goes first, then the class, then the
	// record.
	memdelete(object);
	ClassDB::unregister_extension_class("CdxTied");
	memdelete(extension);
}

// Method look-ups are remembered per thread; every change of the database must show in the next
// look-up: a method bound below the one found before, a class removed, the name registered again.
TEST_F(ClassDBExtensionTest, MethodLookupsFollowChangesToTheDatabase) {
	MethodBind *native = ClassDB::get_method("CdxNative", "get_value");
	ASSERT_NE(native, nullptr);
	ObjectQZExtension *extension = make_extension("CdxLookedUp", "CdxNative");
	ClassDB::register_extension_class(extension);
	// The second round and the doubled look-up repeat questions already answered, so remembered
	// answers are tested too, including the remembered miss for get_double.
	for (int round = 0; round < 2; round++) {
		EXPECT_EQ(ClassDB::get_method("CdxLookedUp", "get_value"), native);
		EXPECT_EQ(ClassDB::get_method("CdxLookedUp", "get_value"), native);
		EXPECT_EQ(ClassDB::get_method("CdxLookedUp", "get_double"), nullptr);
	}

	// Binds the same function under the same name one level lower. It must hide the native bind
	// for the extension class and leave the look-up on CdxNative alone.
	MethodBind *own = make_method_bind(&CdxNative::get_value);
	own->set_name("get_value");
	ClassDB::bind_method_custom("CdxLookedUp", own);
	EXPECT_EQ(ClassDB::get_method("CdxLookedUp", "get_value"), own);
	EXPECT_EQ(ClassDB::get_method("CdxNative", "get_value"), native);
	MethodBind *seen_elsewhere = nullptr;
	// A new thread has nothing remembered and must find the same bind. The join comes before the
	// result is read, so the plain pointer needs no synchronisation.
	std::thread([&] { seen_elsewhere = ClassDB::get_method("CdxLookedUp", "get_value"); }).join();
	EXPECT_EQ(seen_elsewhere, own);

	// Passing true frees the class's binds with it, so own must not be used after this line. A
	// remembered answer that survived would return the freed bind in the next look-up.
	ClassDB::unregister_extension_class("CdxLookedUp", true);
	EXPECT_EQ(ClassDB::get_method("CdxLookedUp", "get_value"), nullptr);
	// The same name again, without the freed bind.
	ClassDB::register_extension_class(extension);
	EXPECT_EQ(ClassDB::get_method("CdxLookedUp", "get_value"), native);
	ClassDB::unregister_extension_class("CdxLookedUp");
	memdelete(extension);
}

TEST_F(ClassDBExtensionTest, RemovalFreesBindsAndDefaults) {
	ObjectQZExtension *extension = make_extension("CdxRemoved", "CdxNative");
	ClassDB::register_extension_class(extension);

	MethodBind *bind = make_method_bind(&CdxNative::get_value);
	bind->set_name("get_double");
	ClassDB::bind_method_custom("CdxRemoved", bind);
	MethodBind *old_bind = make_method_bind(&CdxNative::get_value);
	old_bind->set_name("get_double");
	// Compatibility binds are kept apart from current ones, so the same name can be bound twice on
	// one class and removal has two places to free.
	ClassDB::_bind_compatibility("CdxRemoved", old_bind);
	// The final true limits the question to the class itself, leaving inherited methods out.
	EXPECT_TRUE(ClassDB::has_method("CdxRemoved", "get_double", true));

	ClassDB::set_default_value("CdxRemoved", "value", 3);
	bool valid = false;
	EXPECT_EQ(int(ClassDB::get_property_default_value("CdxRemoved", "value", &valid)), 3);
	EXPECT_TRUE(ClassDB::default_values_filled.has("CdxRemoved"));

	// Both binds are freed with the record (the sanitizer build checks that nothing leaks).
	ClassDB::unregister_extension_class("CdxRemoved", true);
	EXPECT_FALSE(ClassDB::class_exists("CdxRemoved"));
	// Default values live in tables of their own, outside the class record. If removal left them
	// there, a class registered later under this name would still answer 3.
	EXPECT_FALSE(ClassDB::default_values_filled.has("CdxRemoved"));
	EXPECT_FALSE(ClassDB::class_default_values.has("CdxRemoved"));

	ErrorCapture capture;
	ClassDB::unregister_extension_class("CdxRemoved");
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"c\" is null.");
	EXPECT_EQ(capture.errors[0].message, "Class 'CdxRemoved' does not exist.");
	memdelete(extension);
}

// ---- Reports and the class-database lock. Extension registration holds the engine-wide mutex
// while it takes the class-database lock, and reporting takes that mutex: a report made under
// the class-database lock could deadlock against a registration on another thread.

// Records every report with the class-database lock state its thread was in when it was made.
class LockStateCapture {
	ErrorHandlerRecord record;
	// The previous value of the global flag, put back by the destructor.
	bool was_ready;

	// Runs on the thread that makes the report, so the lock state it reads belongs to that thread.
	static void handler(void *p_userdata, const char *, const char *, int, const char *p_error, const char *p_message, bool, ErrorType) {
		LockStateCapture *self = static_cast<LockStateCapture *>(p_userdata);
		// Both texts are copied into strings, since the pointers may not outlive the call. The
		// vector has no lock of its own and relies on reports being made one at a time under the
		// engine-wide mutex.
		self->reports.push_back({ p_error, p_message, ClassDB::Locker::get_thread_state() });
	}

public:
	struct Report {
		std::string error;
		std::string message;
		ClassDB::LockState state;
	};
	std::vector<Report> reports;

	LockStateCapture() {
		was_ready = printing_ready.exchange(true);
		record.callback = handler;
		record.userdata = this;
		// Registers the address of a member, so the capture has to stay where it is until the
		// destructor removes the handler.
		add_error_handler(&record);
	}
	~LockStateCapture() {
		remove_error_handler(&record);
		printing_ready = was_ready;
	}
};

TEST_F(ClassDBExtensionTest, ReportsAreMadeAfterTheLockIsReleased) {
	// Uses a name that is taken, so the registration is refused while it holds both the
	// engine-wide mutex and the write lock.
	ObjectQZExtension *duplicate = make_extension("CdxNative", "CdxNative", false);
	CdxNative *object = memnew(CdxNative);
	MethodBind *orphan_bind = make_method_bind(&CdxNative::get_value);
	orphan_bind->set_name("get_nothing");
	List<MethodInfo> signals;

	LockStateCapture capture;
	// Keeps the expected reports out of the test output. The capture's handler receives them all
	// the same.
	testing::internal::CaptureStderr();
	ClassDB::set_object_extension_instance(object, "CdxNowhere", nullptr); // Read lock.
	ClassDB::set_object_extension_instance(object, "CdxNative", nullptr);
	EXPECT_EQ(ClassDB::get_api_type("CdxNowhere"), ClassDB::API_NONE);
	ClassDB::get_signal_list("CdxNowhere", &signals);
	ClassDB::unregister_extension_class("CdxNowhere"); // Write lock.
	ClassDB::bind_method_custom("CdxNowhere", orphan_bind);
	ClassDB::add_property("CdxNowhere", PropertyInfo(Variant::INT, "size"), "set_size", "get_size");
	ClassDB::register_extension_class(duplicate); // Engine-wide mutex, then the write lock.
	{
		// Under an outer hold, a failing call's report waits for the outer hold to end.
		ClassDB::Locker::Lock outer(ClassDB::STATE_WRITE);
		EXPECT_FALSE(ClassDB::is_class_exposed("CdxNowhere"));
		// The eight calls above made one report each. The ninth, from the line before, is still
		// held back because this thread has the write lock.
		EXPECT_EQ(capture.reports.size(), 8u);
	}
	testing::internal::GetCapturedStderr();

	// In the order of the calls. The last entry is the held report, delivered when the outer lock
	// ended.
	const std::vector<std::string> messages = {
		"Cannot get class 'CdxNowhere'.",
		"Class 'CdxNative' has no native extension.",
		"Cannot get class 'CdxNowhere'.",
		"Cannot get class \"CdxNowhere\".",
		"Class 'CdxNowhere' does not exist.",
		"Couldn't bind custom method 'get_nothing' for instance 'CdxNowhere'.",
		"Cannot get class \"CdxNowhere\".",
		"Class already registered: 'CdxNative'.",
		"Cannot get class 'CdxNowhere'.",
	};
	ASSERT_EQ(capture.reports.size(), messages.size());
	for (size_t i = 0; i < messages.size(); i++) {
		EXPECT_EQ(capture.reports[i].message, messages[i]) << i;
		// Holds for the ninth report too: ending the outer hold must release the lock first and
		// deliver the report afterwards.
		EXPECT_EQ(capture.reports[i].state, ClassDB::STATE_UNLOCKED) << "made under the lock: " << messages[i];
	}
	EXPECT_EQ(capture.reports[0].error, "Parameter \"ti\" is null.");
	EXPECT_EQ(object->_get_extension(), nullptr);

	memdelete(object);
	memdelete(duplicate);
}

TEST_F(ClassDBExtensionTest, RegisteringWhileAnotherThreadReportsDoesNotDeadlock) {
	// One thread registers and removes an extension class over and over (engine-wide mutex, then
	// the write lock); the other ties an object to classes that refuse it (read lock, then a
	// report, which takes the engine-wide mutex). Reports made under the read lock would let
	// each thread wait for the lock the other holds.
	ObjectQZExtension *extension = make_extension("CdxRacing", "CdxNative");
	CdxNative *object = memnew(CdxNative);
	constexpr int ROUNDS = 2000;
	std::atomic<int> registrations{ 0 };
	LockStateCapture capture;
	testing::internal::CaptureStderr();
	{
		// The scope takes in both the loop and the join, so a hang on either thread falls within
		// the 30 seconds.
		DeadlockWatchdog watchdog(std::chrono::seconds(30), "a registration and a report on two threads");
		std::thread registering([&]() {
			for (int i = 0; i < ROUNDS; i++) {
				ClassDB::register_extension_class(extension);
				// Counted only if the class can be found, so the total checked at the end also
				// shows that no registration was refused.
				if (ClassDB::class_exists("CdxRacing")) {
					registrations++;
				}
				ClassDB::unregister_extension_class("CdxRacing", false);
			}
		});
		for (int i = 0; i < ROUNDS; i++) {
			// Even rounds name a class without an extension and odd rounds a class that does not
			// exist, so each round is refused with exactly one report.
			ClassDB::set_object_extension_instance(object, (i % 2) ? "CdxNowhere" : "CdxNative", nullptr);
		}
		registering.join();
	}
	testing::internal::GetCapturedStderr();

	EXPECT_EQ(registrations, ROUNDS);
	// Only the main thread's calls are refused, so the reports keep that thread's order and the
	// loop below can tell each message from its index.
	ASSERT_EQ(capture.reports.size(), size_t(ROUNDS)) << "every refusal is reported, none twice";
	for (int i = 0; i < ROUNDS; i++) {
		EXPECT_EQ(capture.reports[size_t(i)].message, (i % 2) ? "Cannot get class 'CdxNowhere'." : "Class 'CdxNative' has no native extension.");
	}
	EXPECT_FALSE(ClassDB::class_exists("CdxRacing"));
	memdelete(object);
	memdelete(extension);
}

TEST_F(ClassDBExtensionTest, NativeStructuresByName) {
	ClassDB::register_native_struct("CdxPoint", "float x;float y", 8);
	EXPECT_EQ(ClassDB::get_native_struct_size("CdxPoint"), 8u);
	// Registering a name again replaces the entry instead of being refused as a class would be.
	// Size and code must change together, here from 8 to 16 bytes.
	ClassDB::register_native_struct("CdxPoint", "double x;double y", 16);
	EXPECT_EQ(ClassDB::get_native_struct_size("CdxPoint"), 16u);
	EXPECT_EQ(std_string(ClassDB::get_native_struct_code("CdxPoint")), "double x;double y");

	ErrorCapture capture;
	// An unknown name gives 0 along with an error, so a size of 0 means that no such structure is
	// registered.
	EXPECT_EQ(ClassDB::get_native_struct_size("CdxUnknown"), 0u);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "ClassDB::get_native_struct_size");
	EXPECT_EQ(capture.errors[0].error, "Condition \"!native_structs.has(p_name)\" is true. Returning: 0");
}

} // namespace
