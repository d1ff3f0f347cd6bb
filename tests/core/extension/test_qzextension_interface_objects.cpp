// The interface functions on objects, method binds, references and the class database, called as a
// library calls them: looked up by name in the interface table and cast to their C types.

#include "core/config/engine.h"
#include "core/extension/qzextension.h"
#include "core/extension/qzextension_interface_functions.h"
#include "core/extension/qzextension_interface_objects.h"
#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"

#include "tests/class_db_test_support.h"
#include "tests/core/extension/qzextension_interface_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"

#if __has_include("core/extension/qzextension_special_compat_hashes.h")
#include "core/extension/qzextension_special_compat_hashes.h"
#include "core/math/a_star.h"
// The test of legacy hashes below needs the compatibility table's header. Deciding with
// __has_include lets this source compile in a tree without it, where that test simply does not
// exist.
#define XO_HAVE_COMPAT_HASHES 1
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class XoThing : public Object {
	ZCLASS(XoThing, Object);

public:
	bool got_postinitialize = false;
	// Makes the next deletion fail once. The notification handler clears it again, so a second
	// attempt goes through.
	bool refuse_deletion_once = false;

	int64_t add(int64_t p_a, int64_t p_b) const { return p_a + p_b; }
	// One parameter fewer than add gives this method another signature and so another hash, which
	// lets lookups tell the two binds apart.
	int64_t add_one(int64_t p_a) const { return p_a + 1; }

protected:
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_POSTINITIALIZE) {
			got_postinitialize = true;
		}
		// The flag is cleared before the deletion is cancelled. If it stayed set, every later
		// attempt would be refused and a test could not get rid of the object.
		if (p_what == NOTIFICATION_PREDELETE && refuse_deletion_once) {
			refuse_deletion_once = false;
			cancel_free();
		}
	}
	static void _bind_methods() {
		ClassDB::bind_method("add", &XoThing::add);
	}
	static void _bind_compatibility_methods() {
		// The older one-argument form, kept for libraries that ask with its hash.
		ClassDB::bind_compatibility_method("add", &XoThing::add_one);
	}
};

// Registered as an internal class, so it is known to the class database but not exposed. It serves
// the construction refusal and the search for an exposed ancestor.
class XoHidden : public XoThing {
	ZCLASS(XoHidden, XoThing);
};

class XoUnrelated : public Object {
	ZCLASS(XoUnrelated, Object);
};

class XoCounter : public RefCounted {
	ZCLASS(XoCounter, RefCounted);

public:
	// Static because the tests read it after the instances are gone. It runs on across tests, so
	// each test that checks it first sets it to 0.
	static int destroyed;
	bool got_postinitialize = false;
	~XoCounter() override { destroyed++; }

protected:
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_POSTINITIALIZE) {
			got_postinitialize = true;
		}
	}
};
int XoCounter::destroyed = 0;

void ensure_registered() {
	// Class registration lasts for the whole process while SetUp runs for each test, so later
	// calls return at once.
	static bool done = false;
	if (done) {
		return;
	}
	done = true;
	free_class_db_at_exit();
	// Parents are registered before the classes derived from them: Object, then RefCounted and
	// XoThing, then XoHidden and XoCounter.
	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<XoThing>();
	ClassDB::register_internal_class<XoHidden>();
	ClassDB::register_class<XoUnrelated>();
	ClassDB::register_class<XoCounter>();
}

// Storage a function constructs into, filled with a pattern first: the function must not read it.
template <typename T>
struct Uninitialized {
	// Raw bytes with the alignment of T: no T exists until the called function constructs one
	// here.
	alignas(T) unsigned char bytes[sizeof(T)];
	Uninitialized() { std::memset(bytes, 0xA5, sizeof(bytes)); }
	T &value() { return *reinterpret_cast<T *>(bytes); }
	// Leaves the contents alone because it cannot know whether a T was ever constructed. A test
	// whose call did construct one must run that destructor itself, as in
	// result.value().~Variant().
	~Uninitialized() {}
};

// The order counts: the test of the refused second registration expects the first report to name
// the first entry and the last report the last entry.
const char *const object_family_names[] = {
	"object_method_bind_call",
	"object_method_bind_ptrcall",
	"object_destroy",
	"global_get_singleton",
	"object_get_instance_binding",
	"object_set_instance_binding",
	"object_free_instance_binding",
	"object_set_instance",
	"object_get_class_name",
	"object_cast_to",
	"object_get_instance_from_id",
	"object_get_instance_id",
	"object_has_script_method",
	"object_call_script_method",
	"ref_get_object",
	"ref_set_object",
	"script_instance_create",
	"script_instance_create2",
	"script_instance_create3",
	"placeholder_script_instance_create",
	"placeholder_script_instance_update",
	"object_get_script_instance",
	"object_set_script_instance",
	"callable_custom_create",
	"callable_custom_create2",
	"callable_custom_get_userdata",
	"classdb_construct_object",
	"classdb_construct_object2",
	"classdb_construct_object3",
	"classdb_get_method_bind",
	"classdb_get_class_tag",
};

class ExtensionObjectFunctions : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		// The classes have to exist before a test constructs objects or looks up binds by class
		// name.
		ensure_registered();
		ObjectLeakCheckTest::SetUp();
		// Clearing first makes the object block the only content of the table, whatever ran
		// before. Names already present would be refused with a report.
		QZExtension::clear_interface_functions();
		qzextension_register_object_interface();
	}
	void TearDown() override {
		// Undoes the set-up in reverse: the table is emptied before the base class finishes its
		// own checks.
		QZExtension::clear_interface_functions();
		ObjectLeakCheckTest::TearDown();
	}
};

TEST_F(ExtensionObjectFunctions, RegistersTheFamilyNamesOnceEach) {
	// The count and the lookups belong together: equal counts with every listed name found leave
	// no room for an unlisted extra name.
	EXPECT_EQ(QZExtension::get_interface_function_count(), int64_t(std::size(object_family_names)));
	for (const char *name : object_family_names) {
		EXPECT_NE(QZExtension::get_interface_function(StringName(name)), nullptr) << name;
	}

	// A second registration is refused name by name; the first functions stay.
	const QZExtensionInterfaceFunctionPtr first = QZExtension::get_interface_function(StringName("object_destroy"));
	ErrorCapture capture;
	qzextension_register_object_interface();
	// One report per name shows that a refusal does not stop the registration: the remaining
	// entries are still tried, down to the last.
	ASSERT_EQ(capture.errors.size(), std::size(object_family_names));
	EXPECT_EQ(capture.errors[0].message, "Attempt to register interface function 'object_method_bind_call', which appears to be already registered.");
	EXPECT_EQ(capture.errors.back().message, "Attempt to register interface function 'classdb_get_class_tag', which appears to be already registered.");
	EXPECT_EQ(QZExtension::get_interface_function(StringName("object_destroy")), first);
	EXPECT_EQ(QZExtension::get_interface_function_count(), int64_t(std::size(object_family_names)));
}

// ---- Class database: construction.

TEST_F(ExtensionObjectFunctions, TheThreeConstructorsDifferInPostInitialisationAndInitialReference) {
	auto construct = lookup<QZExtensionInterfaceClassdbConstructObject>("classdb_construct_object");
	auto construct2 = lookup<QZExtensionInterfaceClassdbConstructObject2>("classdb_construct_object2");
	auto construct3 = lookup<QZExtensionInterfaceClassdbConstructObject3>("classdb_construct_object3");
	// Names cross the interface as pointers to StringName, so they are held in locals that outlive
	// the calls.
	const StringName thing("XoThing");
	const StringName counter("XoCounter");

	XoThing *notified = static_cast<XoThing *>(construct(&thing));
	// The second constructor skips the post-initialise notification, which leaves it to the caller
	// to send it once its own part of the object is ready.
	XoThing *quiet = static_cast<XoThing *>(construct2(&thing));
	ASSERT_NE(notified, nullptr);
	ASSERT_NE(quiet, nullptr);
	EXPECT_TRUE(notified->got_postinitialize);
	EXPECT_FALSE(quiet->got_postinitialize);
	memdelete(notified);
	memdelete(quiet);

	// The third constructor hands the caller one reference it owns; the second leaves the initial
	// reference pending, to be consumed by the first handle.
	XoCounter::destroyed = 0;
	XoCounter *owned = static_cast<XoCounter *>(construct3(&counter));
	XoCounter *pending = static_cast<XoCounter *>(construct2(&counter));
	ASSERT_NE(owned, nullptr);
	ASSERT_NE(pending, nullptr);
	EXPECT_FALSE(owned->got_postinitialize);
	// An initial count of 0 means the first reference has already been taken, here on the caller's
	// behalf; 1 means it is still waiting, as for the pending object below.
	EXPECT_EQ(owned->get_init_count(), 0u);
	EXPECT_EQ(owned->get_reference_count(), 1);
	EXPECT_EQ(pending->get_init_count(), 1u);
	{
		// The handle takes over the pending initial reference, so the count reads 1 and not 2.
		// Leaving the scope drops that reference and destroys the object.
		Ref<XoCounter> handle(pending);
		EXPECT_EQ(pending->get_reference_count(), 1);
	}
	EXPECT_EQ(XoCounter::destroyed, 1);
	// No handle holds this object, so the reference is given back by hand. True means it was the
	// last one, which makes deleting the object the caller's duty.
	ASSERT_TRUE(owned->unreference());
	memdelete(static_cast<Object *>(owned));
	EXPECT_EQ(XoCounter::destroyed, 2);
}

TEST_F(ExtensionObjectFunctions, ConstructionRefusalsAnswerNullWithTheirMessages) {
	auto construct = lookup<QZExtensionInterfaceClassdbConstructObject>("classdb_construct_object");
	const StringName missing("XoMissing");
	const StringName hidden("XoHidden");
	ErrorCapture capture;
	EXPECT_EQ(construct(&missing), nullptr);
	// This class exists, yet it is refused like the missing one; the separate messages let a
	// library author tell a typing error from an internal class.
	EXPECT_EQ(construct(&hidden), nullptr);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].message, "Cannot get class 'XoMissing'.");
	EXPECT_EQ(capture.errors[1].message, "Class 'XoHidden' isn't exposed.");
}

// ---- Class database: method binds.

TEST_F(ExtensionObjectFunctions, MethodBindLookupByHashWithCompatibilityFallback) {
	auto get_bind = lookup<QZExtensionInterfaceClassdbGetMethodBind>("classdb_get_method_bind");
	const StringName thing("XoThing");
	const StringName hidden("XoHidden");
	const StringName add("add");
	const StringName missing("subtract");
	// The expected bind and its hash come straight from the class database, so no hash has to be
	// written into the test.
	MethodBind *current = ClassDB::get_method(thing, add);
	ASSERT_NE(current, nullptr);
	const uint32_t current_hash = current->get_hash();

	EXPECT_EQ(get_bind(&thing, &add, QZExtensionInt(current_hash)), current);
	// The search walks the bases.
	EXPECT_EQ(get_bind(&hidden, &add, QZExtensionInt(current_hash)), current);

	// The older signature's bind answers under its own hash.
	const ClassDB::ClassInfo *record = ClassDB::classes.getptr(thing);
	ASSERT_NE(record, nullptr);
	const LocalVector<MethodBind *> *compatibility = record->compatibility_methods.getptr(add);
	ASSERT_NE(compatibility, nullptr);
	// Exactly one older form was bound for this name, which makes index 0 below the one-argument
	// bind.
	ASSERT_EQ(compatibility->size(), 1u);
	MethodBind *old_bind = (*compatibility)[0];
	// With equal hashes the next lookup would find the current bind, and the fallback would not be
	// tested at all.
	ASSERT_NE(old_bind->get_hash(), current_hash);
	EXPECT_EQ(get_bind(&thing, &add, QZExtensionInt(old_bind->get_hash())), old_bind);

	ErrorCapture capture;
	// Known name, unknown hash (also one that does not fit in 32 bits).
	EXPECT_EQ(get_bind(&thing, &add, QZExtensionInt(current_hash ^ 0x5A5A5A5Au)), nullptr);
	// The low 32 bits are the correct hash and bit 40 is set as well. Code that cut the value to
	// 32 bits would wrongly find the current bind.
	EXPECT_EQ(get_bind(&thing, &add, QZExtensionInt(current_hash) | (QZExtensionInt(1) << 40)), nullptr);
	// Unknown name.
	EXPECT_EQ(get_bind(&thing, &missing, QZExtensionInt(current_hash)), nullptr);
	ASSERT_EQ(capture.errors.size(), 3u);
	// Both hash mismatches give the same message naming class and method; the unknown method name,
	// at index 2, gives a bare null report instead.
	for (int i = 0; i < 2; i++) {
		EXPECT_EQ(capture.errors[i].function, "qzextension_classdb_get_method_bind");
		EXPECT_EQ(capture.errors[i].message, "Method 'XoThing.add' has changed and no compatibility fallback has been provided. Please open an issue.");
	}
	EXPECT_EQ(capture.errors[2].function, "qzextension_classdb_get_method_bind");
	EXPECT_EQ(capture.errors[2].error, "Parameter \"mb\" is null.");
	EXPECT_EQ(capture.errors[2].message, "");
}

#ifdef XO_HAVE_COMPAT_HASHES
// A legacy hash the fixed compatibility table lists leads to the method's current bind.
TEST_F(ExtensionObjectFunctions, LegacyHashesFromTheCompatibilityTableFindTheCurrentBind) {
	auto get_bind = lookup<QZExtensionInterfaceClassdbGetMethodBind>("classdb_get_method_bind");
	// This class is not among those set up for the whole file, so it is registered here, before
	// its binds are looked up.
	ClassDB::register_class<AStar2D>();
	// The table has to be filled before the first legacy lookup, and is emptied again at the end
	// so that other tests run without it.
	QZExtensionSpecialCompatHashes::initialize();
	const StringName astar("AStar2D");
	const StringName connect("connect_points");
	const StringName disconnect("disconnect_points");
	MethodBind *connect_bind = ClassDB::get_method(astar, connect);
	ASSERT_NE(connect_bind, nullptr);
	// Pins the current hash, which differs from the legacy one used below. The lookup can
	// therefore succeed only by way of the table.
	EXPECT_EQ(connect_bind->get_hash(), 0xdd29a610u);
	EXPECT_EQ(get_bind(&astar, &connect, QZExtensionInt(0xe1a02be7u)), connect_bind);
	// The same legacy hash is used for both methods and must lead to two different binds, so the
	// method name takes part in the search as well as the hash.
	EXPECT_EQ(get_bind(&astar, &disconnect, QZExtensionInt(0xe1a02be7u)), ClassDB::get_method(astar, disconnect));
	QZExtensionSpecialCompatHashes::finalize();
}
#endif

TEST_F(ExtensionObjectFunctions, BoundMethodsAreCalledWithVariantsAndNativeValues) {
	auto get_bind = lookup<QZExtensionInterfaceClassdbGetMethodBind>("classdb_get_method_bind");
	auto call = lookup<QZExtensionInterfaceObjectMethodBindCall>("object_method_bind_call");
	auto ptrcall = lookup<QZExtensionInterfaceObjectMethodBindPtrcall>("object_method_bind_ptrcall");
	const StringName thing("XoThing");
	const StringName add("add");
	QZExtensionMethodBindPtr bind = get_bind(&thing, &add, QZExtensionInt(ClassDB::get_method(thing, add)->get_hash()));
	ASSERT_NE(bind, nullptr);
	XoThing *object = memnew(XoThing);

	const Variant a(int64_t(40));
	const Variant b(int64_t(2));
	// The call takes an array of pointers to Variants, not an array of Variants, so both values
	// must stay alive until it returns.
	const QZExtensionConstVariantPtr args[] = { &a, &b };
	Uninitialized<Variant> result;
	// Starting every field at -1 shows that a successful call writes the whole record: error,
	// argument and expected all have to read 0 or OK afterwards.
	QZExtensionCallError error = { -1, -1, -1 };
	call(bind, object, args, 2, result.bytes, &error);
	EXPECT_EQ(result.value(), Variant(int64_t(42)));
	EXPECT_EQ(error.error, QZEXTENSION_CALL_OK);
	EXPECT_EQ(error.argument, 0);
	EXPECT_EQ(error.expected, 0);
	// The call constructed a Variant in raw storage, so the test ends its life by hand.
	result.value().~Variant();

	// A failed call leaves nil in the result and its reason in the record; a null record is fine.
	Uninitialized<Variant> failed;
	// One argument is passed to a method that needs two, so the record must say too few and expect
	// 2. The result is still constructed, as nil, and has to be destroyed like any other.
	call(bind, object, args, 1, failed.bytes, &error);
	EXPECT_EQ(failed.value().get_type(), Variant::NIL);
	EXPECT_EQ(error.error, QZEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(error.expected, 2);
	failed.value().~Variant();
	Uninitialized<Variant> unreported;
	// A caller that does not care about errors may pass null; the result must still arrive.
	call(bind, object, args, 2, unreported.bytes, nullptr);
	EXPECT_EQ(unreported.value(), Variant(int64_t(42)));
	unreported.value().~Variant();

	const int64_t x = 5;
	const int64_t y = 7;
	const QZExtensionConstTypePtr native_args[] = { &x, &y };
	int64_t native_result = 0;
	// The native form passes the addresses of plain int64_t values and writes into one, 5 + 7 =
	// 12, with no Variants and no error record. The caller must match the method's types exactly.
	ptrcall(bind, object, native_args, &native_result);
	EXPECT_EQ(native_result, 12);

	memdelete(object);
}

TEST_F(ExtensionObjectFunctions, ClassTagsIdentifyClassesForCasts) {
	auto get_tag = lookup<QZExtensionInterfaceClassdbGetClassTag>("classdb_get_class_tag");
	auto cast_to = lookup<QZExtensionInterfaceObjectCastTo>("object_cast_to");
	const StringName object_name("Object");
	const StringName thing_name("XoThing");
	const StringName unrelated_name("XoUnrelated");
	const StringName missing_name("XoMissing");
	void *object_tag = get_tag(&object_name);
	void *thing_tag = get_tag(&thing_name);
	void *unrelated_tag = get_tag(&unrelated_name);
	ASSERT_NE(object_tag, nullptr);
	ASSERT_NE(thing_tag, nullptr);
	EXPECT_NE(object_tag, thing_tag);
	EXPECT_EQ(get_tag(&missing_name), nullptr);

	XoHidden *hidden = memnew(XoHidden);
	// The object's class is two levels below Object. The cast accepts the tag of a class above it
	// and returns the same address, while an unrelated class gives null.
	EXPECT_EQ(cast_to(hidden, object_tag), hidden);
	EXPECT_EQ(cast_to(hidden, thing_tag), hidden);
	EXPECT_EQ(cast_to(hidden, unrelated_tag), nullptr);
	// A null object gives null instead of a crash, so a library need not test before casting.
	EXPECT_EQ(cast_to(nullptr, object_tag), nullptr);
	memdelete(hidden);
}

// Each extension class has a tag of its own: a cast with it matches objects of that class and of
// extension classes below it, never a plain object of the native parent or of a sibling class.
TEST_F(ExtensionObjectFunctions, ExtensionClassesHaveTagsOfTheirOwn) {
	auto get_tag = lookup<QZExtensionInterfaceClassdbGetClassTag>("classdb_get_class_tag");
	auto cast_to = lookup<QZExtensionInterfaceObjectCastTo>("object_cast_to");
	// Its address alone stands for the library; the value is never read.
	int library_token = 0;
	ObjectQZExtension *records[3] = {};
	const char *names[3] = { "XoTagBase", "XoTagDerived", "XoTagSibling" };
	// Parents are given by name: the derived class names the first extension class, and the other
	// two name the native XoThing.
	const char *parents[3] = { "XoThing", "XoTagBase", "XoThing" };
	for (int i = 0; i < 3; i++) {
		records[i] = memnew(ObjectQZExtension);
		records[i]->library = &library_token;
		records[i]->class_name = names[i];
		records[i]->parent_class_name = parents[i];
		// This pointer links extension classes with each other. A class directly below a native
		// one has null here; its native parent is known by name alone.
		records[i]->parent = i == 1 ? records[0] : nullptr;
		// The type is created after the names and the parent are set and before registration, so
		// that the class database receives a complete record.
		records[i]->create_qztype();
		ClassDB::register_extension_class(records[i]);
	}
	const StringName thing_name("XoThing");
	const StringName base_name(names[0]);
	const StringName derived_name(names[1]);
	const StringName sibling_name(names[2]);
	void *thing_tag = get_tag(&thing_name);
	void *base_tag = get_tag(&base_name);
	void *derived_tag = get_tag(&derived_name);
	void *sibling_tag = get_tag(&sibling_name);
	ASSERT_NE(base_tag, nullptr);
	ASSERT_NE(derived_tag, nullptr);
	ASSERT_NE(sibling_tag, nullptr);
	EXPECT_NE(base_tag, thing_tag);
	EXPECT_NE(base_tag, derived_tag);
	EXPECT_NE(base_tag, sibling_tag);
	EXPECT_NE(derived_tag, sibling_tag);

	int instance_data = 0;
	// All three start as the same native class. What separates them for a cast is the extension
	// attached to two of them below.
	XoThing *plain = memnew(XoThing);
	XoThing *base = memnew(XoThing);
	XoThing *derived = memnew(XoThing);
	ClassDB::set_object_extension_instance(base, base_name, &instance_data);
	ClassDB::set_object_extension_instance(derived, derived_name, &instance_data);

	// Rows: object; columns: the tags of XoThing, base, derived, sibling.
	const struct {
		XoThing *object;
		bool matches[4];
	} cases[] = {
		{ plain, { true, false, false, false } },
		{ base, { true, true, false, false } },
		{ derived, { true, true, true, false } },
	};
	void *const tags[4] = { thing_tag, base_tag, derived_tag, sibling_tag };
	for (int row = 0; row < 3; row++) {
		for (int column = 0; column < 4; column++) {
			// A match must return the object's own address and a mismatch null, so one comparison
			// covers all twelve combinations.
			EXPECT_EQ(cast_to(cases[row].object, tags[column]), cases[row].matches[column] ? cases[row].object : nullptr) << "row " << row << ", column " << column;
		}
	}

	memdelete(plain);
	memdelete(base);
	memdelete(derived);
	// The objects are already gone, since they refer to the records. Counting down then removes
	// the derived class before the base it points to.
	for (int i = 2; i >= 0; i--) {
		ClassDB::unregister_extension_class(StringName(names[i]));
		memdelete(records[i]);
	}
}

// ---- Objects.

TEST_F(ExtensionObjectFunctions, DestroyRespectsARefusingPreDeleteStep) {
	auto destroy = lookup<QZExtensionInterfaceObjectDestroy>("object_destroy");
	auto from_id = lookup<QZExtensionInterfaceObjectGetInstanceFromId>("object_get_instance_from_id");
	auto get_id = lookup<QZExtensionInterfaceObjectGetInstanceId>("object_get_instance_id");
	XoThing *object = memnew(XoThing);
	// The number is kept apart from the pointer because it may still be looked up after the object
	// is freed, when touching the pointer would be an error.
	const QZExtensionObjectID id = get_id(object);
	EXPECT_EQ(id, uint64_t(object->get_instance_id()));
	EXPECT_EQ(from_id(id), object);

	object->refuse_deletion_once = true;
	// The pre-delete step cancels this first attempt, so the function must leave both the memory
	// and the id in place. The second call meets no refusal and frees the object.
	destroy(object);
	EXPECT_EQ(from_id(id), object); // Still alive and registered.
	destroy(object);
	EXPECT_EQ(from_id(id), nullptr); // The freed slot's validator no longer matches.
}

TEST_F(ExtensionObjectFunctions, IdLookupOfASlotBeyondTheTableReports) {
	auto from_id = lookup<QZExtensionInterfaceObjectGetInstanceFromId>("object_get_instance_from_id");
	ErrorCapture capture;
	// All slot bits set name the highest slot there can be, far beyond what the table holds. This
	// is reported, unlike the stale id in the previous test, which merely gives null.
	EXPECT_EQ(from_id(QZExtensionObjectID(ObjectID::SLOT_MASK)), nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"slot >= slot_max\" is true. Returning: nullptr");
}

TEST_F(ExtensionObjectFunctions, SingletonsAreFoundByName) {
	auto get_singleton = lookup<QZExtensionInterfaceGlobalGetSingleton>("global_get_singleton");
	Engine engine;
	XoThing *object = memnew(XoThing);
	// The engine is handed a pointer and does not take the object over; the test deletes it itself
	// at the end.
	engine.add_singleton(Engine::Singleton(StringName("XoSingleton"), object));
	const StringName present("XoSingleton");
	const StringName absent("XoNoSuchSingleton");
	EXPECT_EQ(get_singleton(&present), object);

	ErrorCapture capture;
	EXPECT_EQ(get_singleton(&absent), nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!E\" is true. Returning: nullptr");
	EXPECT_EQ(capture.errors[0].message, "Failed to retrieve non-existent singleton 'XoNoSuchSingleton'.");
	// The entry is removed before the object is deleted, so the list never holds a dangling
	// pointer.
	engine.remove_singleton(present);
	memdelete(object);
}

// Instance-binding callbacks that count what the object asks of them.
struct BindingLog {
	int created = 0;
	int freed = 0;
	int references = 0;
	int unreferences = 0;
	void *last_freed = nullptr;
	bool keep_alive = false;
};
// Shared by the plain callback functions, which have no object of their own. Each test resets it
// first, and its address doubles as the library's token.
BindingLog binding_log;
// Used for distinct addresses only. The create callback returns the first two; a test uses index 2
// as a foreign token and index 3 as a binding set by hand.
int binding_storage[4];

void *binding_create(void *p_token, void *p_instance) {
	(void)p_instance;
	binding_log.created++;
	// The result depends on the token, so a callback given the wrong token would return another
	// address and the comparison would fail.
	return &binding_storage[p_token == &binding_log ? 0 : 1];
}
void binding_free(void *p_token, void *p_instance, void *p_binding) {
	(void)p_token;
	(void)p_instance;
	binding_log.freed++;
	binding_log.last_freed = p_binding;
}
// The last argument tells a reference taken from one released, and the two are counted apart so
// that a test can see the direction of each change.
QZExtensionBool binding_reference(void *p_token, void *p_binding, QZExtensionBool p_reference) {
	(void)p_token;
	(void)p_binding;
	if (p_reference) {
		binding_log.references++;
		return 1;
	}
	binding_log.unreferences++;
	return binding_log.keep_alive ? 0 : 1;
}

TEST_F(ExtensionObjectFunctions, InstanceBindingsAreMadeOncePerTokenAndFreedThroughTheLibrary) {
	auto get_binding = lookup<QZExtensionInterfaceObjectGetInstanceBinding>("object_get_instance_binding");
	auto set_binding = lookup<QZExtensionInterfaceObjectSetInstanceBinding>("object_set_instance_binding");
	auto free_binding = lookup<QZExtensionInterfaceObjectFreeInstanceBinding>("object_free_instance_binding");
	binding_log = BindingLog();
	const QZExtensionInstanceBindingCallbacks callbacks = { &binding_create, &binding_free, &binding_reference };
	void *token = &binding_log;

	XoThing *object = memnew(XoThing);
	// Null callbacks turn the request into a mere question: with no binding present the answer is
	// null and nothing is created.
	EXPECT_EQ(get_binding(object, token, nullptr), nullptr);
	void *binding = get_binding(object, token, &callbacks);
	EXPECT_EQ(binding, &binding_storage[0]);
	// The second request has callbacks at hand but finds the existing binding; the created count
	// of 1 below confirms that no new one was made.
	EXPECT_EQ(get_binding(object, token, &callbacks), binding);
	EXPECT_EQ(get_binding(object, token, nullptr), binding);
	EXPECT_EQ(binding_log.created, 1);

	// Setting is for an object that holds no binding yet.
	ErrorCapture capture;
	// The object already holds a binding, so this one is refused even though its token is
	// different. The lookup that follows shows that nothing was stored for that token.
	set_binding(object, &binding_storage[2], &binding_storage[3], &callbacks);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"_instance_bindings != nullptr && _instance_bindings[0].binding != nullptr\" is true.");
	EXPECT_EQ(get_binding(object, &binding_storage[2], nullptr), nullptr);

	// Freeing calls the library's own callback with the binding, then forgets it: a later question
	// under the same token gets null.
	free_binding(object, token);
	EXPECT_EQ(binding_log.freed, 1);
	EXPECT_EQ(binding_log.last_freed, binding);
	EXPECT_EQ(get_binding(object, token, nullptr), nullptr);
	memdelete(object);

	// A binding set on a fresh object is freed with the object.
	XoThing *fresh = memnew(XoThing);
	set_binding(fresh, token, &binding_storage[3], &callbacks);
	EXPECT_EQ(get_binding(fresh, token, nullptr), &binding_storage[3]);
	// No explicit free is made here. Deleting the object runs the callback, which raises the count
	// from 1 to 2.
	memdelete(fresh);
	EXPECT_EQ(binding_log.freed, 2);
	EXPECT_EQ(binding_log.last_freed, &binding_storage[3]);
}

TEST_F(ExtensionObjectFunctions, BindingReferenceCallbacksSeeReferenceChanges) {
	auto get_binding = lookup<QZExtensionInterfaceObjectGetInstanceBinding>("object_get_instance_binding");
	binding_log = BindingLog();
	const QZExtensionInstanceBindingCallbacks callbacks = { &binding_create, &binding_free, &binding_reference };
	XoCounter::destroyed = 0;
	{
		// This handle takes its reference before any binding exists, so the callback never hears
		// of it.
		Ref<XoCounter> first(memnew(XoCounter));
		ASSERT_NE(get_binding(first.ptr(), &binding_log, &callbacks), nullptr);
		// The copy is the first change after the binding is made and so the first one counted.
		Ref<XoCounter> second = first;
		EXPECT_EQ(binding_log.references, 1);
		second.unref();
		EXPECT_EQ(binding_log.unreferences, 1);
	}
	// Leaving the scope released the first handle, which makes two releases against one counted
	// reference. The object was then destroyed and its binding freed once.
	EXPECT_EQ(binding_log.unreferences, 2);
	EXPECT_EQ(XoCounter::destroyed, 1);
	EXPECT_EQ(binding_log.freed, 1);
}

TEST_F(ExtensionObjectFunctions, ClassNamesAsALibrarySeesThem) {
	auto get_class_name = lookup<QZExtensionInterfaceObjectGetClassName>("object_get_class_name");
	int library_token = 0;

	Uninitialized<StringName> untouched;
	EXPECT_EQ(get_class_name(nullptr, &library_token, untouched.bytes), 0);
	// With no object the function answers 0 and constructs nothing. The fill byte is still there,
	// and no destructor may be run on this storage.
	EXPECT_EQ(untouched.bytes[0], 0xA5); // Left as it was.

	XoThing *thing = memnew(XoThing);
	XoHidden *hidden = memnew(XoHidden);
	Uninitialized<StringName> thing_name;
	Uninitialized<StringName> hidden_name;
	EXPECT_EQ(get_class_name(thing, &library_token, thing_name.bytes), 1);
	EXPECT_EQ(get_class_name(hidden, &library_token, hidden_name.bytes), 1);
	EXPECT_EQ(thing_name.value(), StringName("XoThing"));
	// Not exposed: the nearest exposed ancestor.
	EXPECT_EQ(hidden_name.value(), StringName("XoThing"));
	thing_name.value().~StringName();
	hidden_name.value().~StringName();
	memdelete(thing);
	memdelete(hidden);
}

TEST_F(ExtensionObjectFunctions, ExtensionInstancesAttachToObjectsOfExtensionClasses) {
	auto set_instance = lookup<QZExtensionInterfaceObjectSetInstance>("object_set_instance");
	auto get_class_name = lookup<QZExtensionInterfaceObjectGetClassName>("object_get_class_name");
	int library_token = 0;
	int other_library = 0;
	int instance_data = 0;

	ObjectQZExtension *extension = memnew(ObjectQZExtension);
	extension->library = &library_token;
	extension->class_name = "XoExtended";
	extension->parent_class_name = "XoThing";
	// Hides the class from other libraries, which is what makes the two class name answers at the
	// end differ.
	extension->is_exposed = false;
	extension->create_qztype();
	ClassDB::register_extension_class(extension);

	const StringName extended("XoExtended");
	const StringName plain("XoThing");
	const StringName missing("XoMissing");
	XoThing *object = memnew(XoThing);
	{
		ErrorCapture capture;
		// The three refusals have separate causes: no object, an unknown class, and a native class
		// without an extension. Each must leave the object untouched, which the null extension
		// below confirms.
		set_instance(nullptr, &extended, &instance_data);
		set_instance(object, &missing, &instance_data);
		set_instance(object, &plain, &instance_data);
		ASSERT_EQ(capture.errors.size(), 3u);
		EXPECT_EQ(capture.errors[0].error, "Parameter \"p_object\" is null.");
		EXPECT_EQ(capture.errors[1].message, "Cannot get class 'XoMissing'.");
		EXPECT_EQ(capture.errors[2].message, "Class 'XoThing' has no native extension.");
		EXPECT_EQ(object->_get_extension(), nullptr);
	}

	// Attaching stores the extension record and the library's own data pointer; both are read back
	// by address.
	set_instance(object, &extended, &instance_data);
	EXPECT_EQ(object->_get_extension(), extension);
	EXPECT_EQ(object->_get_extension_instance(), &instance_data);

	// The defining library sees its own (unexposed) class; another sees the nearest exposed one.
	Uninitialized<StringName> own;
	Uninitialized<StringName> foreign;
	EXPECT_EQ(get_class_name(object, &library_token, own.bytes), 1);
	// Same object, another library token: the unexposed class is skipped and the answer is its
	// nearest exposed ancestor.
	EXPECT_EQ(get_class_name(object, &other_library, foreign.bytes), 1);
	EXPECT_EQ(own.value(), extended);
	EXPECT_EQ(foreign.value(), StringName("XoThing"));
	own.value().~StringName();
	foreign.value().~StringName();

	// The object goes first because it points to the record, then the class entry, and the record
	// itself last.
	memdelete(object);
	ClassDB::unregister_extension_class(extended);
	memdelete(extension);
}

TEST_F(ExtensionObjectFunctions, ScriptMethodsGoThroughTheScriptInstanceFirst) {
	auto has_script_method = lookup<QZExtensionInterfaceObjectHasScriptMethod>("object_has_script_method");
	auto call_script_method = lookup<QZExtensionInterfaceObjectCallScriptMethod>("object_call_script_method");
	const StringName twice("twice");
	const StringName add("add");
	const StringName missing("nothing_here");

	XoThing *object = memnew(XoThing);
	// Without a script instance there are no script methods, so the answer is 0 and not an error.
	EXPECT_EQ(has_script_method(object, &twice), 0);

	ScriptedInstance *instance = memnew(ScriptedInstance);
	// Defines a script method with one argument that doubles it. The name exists in the script
	// alone, so a correct result proves that the script instance was called.
	instance->define("twice", 1, [](const Variant **p_args) { return Variant(int64_t(*p_args[0]) * 2); });
	object->set_script_instance(instance);
	EXPECT_EQ(has_script_method(object, &twice), 1);
	EXPECT_EQ(has_script_method(object, &add), 0); // A class method is not a script method.

	const Variant twenty_one(int64_t(21));
	// Holds the same value twice so that one array serves both calls: the script method reads one
	// entry, the class method two.
	const QZExtensionConstVariantPtr args[] = { &twenty_one, &twenty_one };
	Uninitialized<Variant> result;
	QZExtensionCallError error = { -1, -1, -1 };
	// The script method doubles 21 to 42. Both outputs start as patterns, so the result and the OK
	// code must have been written by the call.
	call_script_method(object, &twice, args, 1, result.bytes, &error);
	EXPECT_EQ(result.value(), Variant(int64_t(42)));
	EXPECT_EQ(error.error, QZEXTENSION_CALL_OK);
	result.value().~Variant();

	// The object's general call: a class method when the script has none.
	Uninitialized<Variant> from_class;
	// The class method adds 21 + 21 and also gives 42. It is reached although the query above said
	// it is no script method, so the call looks further than the query does.
	call_script_method(object, &add, args, 2, from_class.bytes, &error);
	EXPECT_EQ(from_class.value(), Variant(int64_t(42)));
	from_class.value().~Variant();

	Uninitialized<Variant> failed;
	// Neither the script nor the class knows this name. The result is still constructed as nil, so
	// it needs its destructor like the others.
	call_script_method(object, &missing, args, 0, failed.bytes, &error);
	EXPECT_EQ(failed.value().get_type(), Variant::NIL);
	EXPECT_EQ(error.error, QZEXTENSION_CALL_ERROR_INVALID_METHOD);
	failed.value().~Variant();

	memdelete(object);
}

// ---- References.

TEST_F(ExtensionObjectFunctions, ReferenceHandlesTakeAndReleaseObjects) {
	auto get_object = lookup<QZExtensionInterfaceRefGetObject>("ref_get_object");
	auto set_object = lookup<QZExtensionInterfaceRefSetObject>("ref_set_object");
	auto construct2 = lookup<QZExtensionInterfaceClassdbConstructObject2>("classdb_construct_object2");
	const StringName counter("XoCounter");
	XoCounter::destroyed = 0;

	EXPECT_EQ(get_object(nullptr), nullptr);
	{
		ErrorCapture capture;
		// Writing through a null handle is reported, whereas reading one, just above, quietly
		// gives null.
		set_object(nullptr, nullptr);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "qzextension_ref_set_object");
		EXPECT_EQ(capture.errors[0].error, "Parameter \"ref\" is null.");
	}

	// The handle's address is what crosses the interface, and the functions treat it as a
	// Ref<RefCounted>.
	Ref<RefCounted> handle;
	// A fresh object's initial reference is consumed by the handle.
	XoCounter *first = static_cast<XoCounter *>(construct2(&counter));
	set_object(&handle, first);
	EXPECT_EQ(get_object(&handle), first);
	EXPECT_EQ(first->get_reference_count(), 1);
	// Setting the held object again must not release it first: its count is 1, so that would
	// destroy the object being set.
	set_object(&handle, first); // The same object again: nothing changes.
	EXPECT_EQ(first->get_reference_count(), 1);

	// Another already-held object takes an ordinary reference; the first loses its last one.
	Ref<XoCounter> other_holder(memnew(XoCounter));
	XoCounter *second = other_holder.ptr();
	// The old object loses its only reference and is destroyed, while the new one goes from 1 to 2
	// because other_holder keeps its own.
	set_object(&handle, second);
	EXPECT_EQ(XoCounter::destroyed, 1);
	EXPECT_EQ(second->get_reference_count(), 2);
	// The count falls back to 1, which shows that the reference taken by the handle stands on its
	// own.
	other_holder.unref();
	EXPECT_EQ(second->get_reference_count(), 1);

	// An object that is not reference-counted clears the handle.
	XoThing *plain = memnew(XoThing);
	// The second counter loses its last reference here and is destroyed. The plain object is not
	// taken over, so the test still has to delete it.
	set_object(&handle, plain);
	EXPECT_EQ(get_object(&handle), nullptr);
	EXPECT_EQ(XoCounter::destroyed, 2);
	memdelete(plain);

	set_object(&handle, nullptr); // Null on a null handle: nothing happens.
	EXPECT_TRUE(handle.is_null());
}

} // namespace
