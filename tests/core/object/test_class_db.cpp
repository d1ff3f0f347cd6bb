// The class database: registration kinds and class-level queries, the lock and its per-thread
// state, creation by name (aliases, factories, reference-counted objects), method binding and
// look-up, properties read and written by name, signals, constants, enumerations, class default
// values and resource file extensions.

#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/qztype.h"
#include "core/object/ref_counted.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"

#include "tests/error_capture.h"
#include "tests/class_db_test_support.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Registers a small family of classes with ClassDB once per process, then checks what the database
// answers about them by name. The class bodies mainly record what happened to them, such as
// constructor runs, notifications and factory flags, and their _bind_methods supply the members
// the tests look up. ClassDBTest calls ensure_registered before each test, so one set of records
// serves the whole run. Changes to those records persist, so several tests restore what they alter
// and others work under names of their own. Expected failures are read from an ErrorCapture and
// compared in call order.
std::string std_string(const StringName &p_name) {
	return std_string(String(p_name));
}

// The main specimen: it declares one or more of each kind of member the database stores. Several
// tests compare exact lists in declaration order, so adding or moving a member here means updating
// those lists.
class CdbShape : public Object {
	ZCLASS(CdbShape, Object);

public:
	// Also rises when a CdbPolygon is made, since the base constructor runs for it. The
	// default-value test uses this to count temporary instances.
	static inline int constructed = 0;

	int sides = 3;
	int slots[4] = {};
	String label = "shape";
	// Keeps the notification codes in arrival order, which lets the creation tests see whether
	// post-initialisation ran and that it ran once.
	std::vector<int> notifications;

	void set_sides(int p_sides) { sides = p_sides; }
	int get_sides() const { return sides; }
	void set_slot(int p_index, int p_value) {
		// Indices outside 0 to 3 are ignored on writing, and the getter answers -1 for them.
		if (p_index >= 0 && p_index < 4) {
			slots[p_index] = p_value;
		}
	}
	int get_slot(int p_index) const { return (p_index >= 0 && p_index < 4) ? slots[p_index] : -1; }
	void set_label(const String &p_label) { label = p_label; }
	// Gives each argument its own decimal digit, so the result shows which value landed in which
	// position: 1, 2, 7, 8, 9 yields 12789. This works for values from 0 to 9.
	int combine(int p_a, int p_b, int p_c, int p_d, int p_e) const { return p_a * 10000 + p_b * 1000 + p_c * 100 + p_d * 10 + p_e; }
	// A shorter signature that is later bound as a compatibility version of "combine", giving that
	// name two binds with different hashes.
	int combine_two(int p_a, int p_b) const { return p_a * 10 + p_b; }
	static int twice(int p_value) { return p_value * 2; }
	// Takes any number of arguments through an array of pointers; with none it returns 0.
	Variant sum_all(const Variant **p_args, int p_count, Callable::CallError &r_error) {
		int64_t sum = 0;
		for (int i = 0; i < p_count; i++) {
			sum += int64_t(*p_args[i]);
		}
		r_error.error = Callable::CallError::CALL_OK;
		return sum;
	}

	CdbShape() { constructed++; }

protected:
	void _notification(int p_what) { notifications.push_back(p_what); }
	// Runs for listings that are given an object. It changes "label" alone, so a test can compare
	// a validated property with untouched ones.
	void _validate_property(PropertyInfo &r_property) const {
		if (r_property.name == "label") {
			r_property.usage = PROPERTY_USAGE_NONE;
		}
	}
	static void _bind_methods() {
		const StringName cls = get_class_static();
		ClassDB::bind_method("set_sides", &CdbShape::set_sides);
		ClassDB::bind_method("get_sides", &CdbShape::get_sides);
		ClassDB::bind_method("set_slot", &CdbShape::set_slot);
		ClassDB::bind_method("get_slot", &CdbShape::get_slot);
		ClassDB::bind_method("set_label", &CdbShape::set_label);
		// The values belong to the last three of the five parameters, so a caller must give the
		// first two.
		ClassDB::bind_method("combine", &CdbShape::combine, 7, 8, 9);

		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "sides"), "set_sides", "get_sides");
		// Group and subgroup markers enter the property list as entries of their own at the point
		// where they are declared, so their place among the add_property calls matters.
		ClassDB::add_property_group(cls, "Slots", "slot_");
		// The trailing 2 is the index handed to both accessors, so writing 42 to this property
		// calls set_slot(2, 42).
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "slot_2"), "set_slot", "get_slot", 2);
		ClassDB::add_property_subgroup(cls, "Deep", "slot_deep_", 2);
		// No getter makes this one write-only, while "read_only" below has a getter and no setter.
		// The property tests need both cases.
		ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "label"), "set_label", StringName());
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "read_only"), StringName(), "get_sides");

		ClassDB::add_signal(cls, MethodInfo("changed"));
		ClassDB::bind_integer_constant(cls, "Kind", "KIND_FLAT", 1);
		ClassDB::bind_integer_constant(cls, "Kind", "KIND_SOLID", 2);
		// The final true marks the enumeration as a bit field; "Kind" above is left an ordinary
		// one.
		ClassDB::bind_integer_constant(cls, "Flags", "FLAG_A", 1, true);
		// With no enumeration name the constant belongs to the class alone, so it appears among
		// the constants but adds no enumeration.
		ClassDB::bind_integer_constant(cls, StringName(), "MAX_SIDES", 12);
	}
};

// The second level of the chain. Tests look up CdbShape's members through it to check inheritance,
// and repeat the look-up with the restriction to own members to see them disappear.
class CdbPolygon : public CdbShape {
	ZCLASS(CdbPolygon, CdbShape);

public:
	int corners = 4;
	void set_corners(int p_corners) { corners = p_corners; }
	int get_corners() const { return corners; }

protected:
	static void _bind_methods() {
		const StringName cls = get_class_static();
		ClassDB::bind_method("get_corners", &CdbPolygon::get_corners);
		ClassDB::bind_method("set_corners", &CdbPolygon::set_corners);
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "corners"), "set_corners", "get_corners");
		ClassDB::add_signal(cls, MethodInfo("reshaped"));
		// Declares the same name as CdbShape with another value, so a look-up from here must give
		// 64 while one from CdbShape gives 12.
		ClassDB::bind_integer_constant(cls, StringName(), "MAX_SIDES", 64);
		ClassDB::bind_integer_constant(cls, StringName(), "CORNER_LIMIT", 8);
	}
};

// Plain C++ could construct this class. Its abstract status in the database comes from the
// registration call, as the hidden and virtual status of the next two classes does.
class CdbAbstractBase : public Object {
	ZCLASS(CdbAbstractBase, Object);
};

class CdbHidden : public Object {
	ZCLASS(CdbHidden, Object);
};

class CdbVirtualBase : public Object {
	ZCLASS(CdbVirtualBase, Object);
};

// Kept separate so that switching its disabled flag does not disturb the classes other tests
// create.
class CdbDisabledProbe : public Object {
	ZCLASS(CdbDisabledProbe, Object);
};

// Left out of ensure_registered on purpose of order: the API test registers it while the editor
// API is current, and the record keeps that kind.
class CdbEditorTool : public Object {
	ZCLASS(CdbEditorTool, Object);
};

class CdbMade : public Object {
	ZCLASS(CdbMade, Object);

public:
	static inline int create_calls = 0;
	static inline bool last_flag = false;
	// The factory the database calls in place of its usual creator. It notes the call and the flag
	// it was given, then passes the flag on so that the object is built in the normal way.
	static Object *create(bool p_notify_postinitialize) {
		create_calls++;
		last_flag = p_notify_postinitialize;
		return ClassDB::creator<CdbMade>(p_notify_postinitialize);
	}
};

class CdbCounter : public RefCounted {
	ZCLASS(CdbCounter, RefCounted);
};

// Must stay out of ensure_registered, because a test first asserts that it is unknown and then
// expects the constructor of CdbReentrant to register it.
class CdbLate : public Object {
	ZCLASS(CdbLate, Object);
};

// Its constructor uses the class database, even to register: creation by name must have let go
// of the lock by then.
class CdbReentrant : public Object {
	ZCLASS(CdbReentrant, Object);

public:
	bool saw_shape = false;
	CdbReentrant() {
		saw_shape = ClassDB::class_exists("CdbShape");
		ClassDB::register_class<CdbLate>();
	}
};

class CdbListHolder : public Object {
	ZCLASS(CdbListHolder, Object);

protected:
	static void _bind_methods() {
		const StringName cls = get_class_static();
		ClassDB::add_property_array(cls, "items", "item_");
		ClassDB::add_property_array_count(cls, "Items", "item_count", "set_item_count", "get_item_count", "item_", PROPERTY_USAGE_DEFAULT);
	}
};

// A function that belongs to no class, used to make binds whose class name the tests then set
// freely or leave out.
int free_function_value() {
	return 5;
}

// The guard is static, so the work is done once for the process and later tests reuse the same
// records, including whatever earlier tests added to them.
void ensure_registered() {
	static bool done = false;
	if (done) {
		return;
	}
	done = true;
	free_class_db_at_exit();
	// Parents come before their children. A class added before its parent has a record gets no
	// link upward, and look-ups from it would stop at the class itself.
	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<CdbShape>();
	ClassDB::register_class<CdbPolygon>();
	ClassDB::register_abstract_class<CdbAbstractBase>();
	ClassDB::register_internal_class<CdbHidden>();
	// The argument marks the class virtual in its record. It can still be instantiated, unlike the
	// abstract one above.
	ClassDB::register_class<CdbVirtualBase>(true);
	ClassDB::register_class<CdbDisabledProbe>();
	ClassDB::register_custom_instance_class<CdbMade>();
	ClassDB::register_class<CdbCounter>();
	ClassDB::register_class<CdbReentrant>();
	ClassDB::register_class<CdbListHolder>();
	ClassDB::add_class_alias("CdbOldShape", "CdbShape");
	// Points at a class that is not registered, so creation through this alias must fail, and the
	// report must carry the alias as it was asked for.
	ClassDB::add_class_alias("CdbGoneAlias", "CdbGone");
}

class ClassDBTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ensure_registered();
		ObjectLeakCheckTest::SetUp();
	}
};

// Keeps list order and includes group markers, so comparing its result checks order as well as
// content.
std::vector<std::string> names_of(const List<PropertyInfo> &p_list) {
	std::vector<std::string> names;
	for (const PropertyInfo &pi : p_list) {
		names.push_back(std_string(pi.name));
	}
	return names;
}

// ---- Registration and class-level queries.

TEST_F(ClassDBTest, RegisteredClassesFormTheirChain) {
	EXPECT_TRUE(ClassDB::class_exists("CdbPolygon"));
	EXPECT_FALSE(ClassDB::class_exists("CdbNowhere"));
	EXPECT_EQ(std_string(ClassDB::get_parent_class("CdbPolygon")), "CdbShape");
	EXPECT_EQ(std_string(ClassDB::get_parent_class("Object")), "");

	// A class counts as its own parent here, whereas the list of inheriters below leaves the class
	// itself out.
	EXPECT_TRUE(ClassDB::is_parent_class("CdbPolygon", "CdbPolygon"));
	EXPECT_TRUE(ClassDB::is_parent_class("CdbPolygon", "Object"));
	EXPECT_FALSE(ClassDB::is_parent_class("CdbShape", "CdbPolygon"));

	Vector<StringName> hierarchy;
	ASSERT_TRUE(ClassDB::get_class_name_hierarchy("CdbPolygon", hierarchy));
	ASSERT_EQ(hierarchy.size(), 3);
	EXPECT_EQ(std_string(hierarchy[0]), "CdbPolygon");
	EXPECT_EQ(std_string(hierarchy[1]), "CdbShape");
	EXPECT_EQ(std_string(hierarchy[2]), "Object");

	LocalVector<StringName> inheriters;
	ClassDB::get_inheriters_from_class("CdbShape", inheriters);
	ASSERT_EQ(inheriters.size(), 1u);
	EXPECT_EQ(std_string(inheriters[0]), "CdbPolygon");

	EXPECT_EQ(ClassDB::get_qztype("CdbShape"), CdbShape::get_qztype_static());
	// The link is the address of the parent's record, so it has to stay right while later
	// registrations make the table grow.
	EXPECT_EQ(ClassDB::classes.getptr("CdbPolygon")->parent_record, ClassDB::classes.getptr("CdbShape"));
	EXPECT_EQ(ClassDB::classes.getptr("CdbShape")->class_identity, CdbShape::get_class_ptr_static());
}

TEST_F(ClassDBTest, UnregisteredClassesAnswerQuietlyOrWithTheirReport) {
	ErrorCapture capture;
	Vector<StringName> hierarchy;
	// A value placed beforehand shows that the failed query leaves the caller's list as it was.
	hierarchy.push_back("kept");
	EXPECT_FALSE(ClassDB::is_parent_class("CdbNowhere", "Object"));
	EXPECT_FALSE(ClassDB::get_class_name_hierarchy("CdbNowhere", hierarchy));
	EXPECT_EQ(hierarchy.size(), 1);
	EXPECT_TRUE(ClassDB::get_parent_class_quiet("CdbNowhere").is_empty());
	LocalVector<StringName> inheriters;
	ClassDB::get_inheriters_from_class("CdbNowhere", inheriters);
	EXPECT_EQ(inheriters.size(), 0u);
	// The first half must be silent. The checks below also count from the first captured error, so
	// a stray report here would shift each comparison.
	EXPECT_TRUE(capture.errors.empty());

	struct Case {
		const char *function;
		const char *error;
		const char *message;
	};
	const Case cases[] = {
		{ "ClassDB::_get_parent_class", "Parameter \"ti\" is null.", "Cannot get class 'CdbNowhere'." },
		{ "ClassDB::get_api_type", "Parameter \"ti\" is null.", "Cannot get class 'CdbNowhere'." },
		{ "ClassDB::is_class_exposed", "Parameter \"ti\" is null.", "Cannot get class 'CdbNowhere'." },
		{ "ClassDB::get_qztype", "Parameter \"type\" is null.", "" },
		{ "ClassDB::is_class_enabled", "Parameter \"ti\" is null.", "Cannot get class 'CdbNowhere'." },
		{ "ClassDB::can_instantiate", "Method/function failed. Returning: false", "Cannot get class 'CdbNowhere'." },
	};
	// The calls from here on follow the order of the table, since each captured error is compared
	// with the row of the same index.
	EXPECT_TRUE(ClassDB::_get_parent_class("CdbNowhere").is_empty());
	EXPECT_EQ(ClassDB::get_api_type("CdbNowhere"), ClassDB::API_NONE);
	EXPECT_FALSE(ClassDB::is_class_exposed("CdbNowhere"));
	EXPECT_EQ(ClassDB::get_qztype("CdbNowhere"), nullptr);
	EXPECT_FALSE(ClassDB::is_class_enabled("CdbNowhere"));
	EXPECT_FALSE(ClassDB::can_instantiate("CdbNowhere"));
	ASSERT_EQ(capture.errors.size(), std::size(cases));
	for (size_t i = 0; i < std::size(cases); i++) {
		EXPECT_EQ(capture.errors[i].function, cases[i].function);
		EXPECT_EQ(capture.errors[i].error, cases[i].error);
		EXPECT_EQ(capture.errors[i].message, cases[i].message);
	}
}

TEST_F(ClassDBTest, RegistrationKindsSetTheRecordFlags) {
	struct Case {
		const char *name;
		bool can_instantiate;
		bool abstract;
		bool is_virtual;
		bool exposed;
	};
	const Case cases[] = {
		{ "CdbShape", true, false, false, true },
		{ "CdbAbstractBase", false, true, false, true },
		{ "CdbHidden", false, false, false, false },
		{ "CdbVirtualBase", true, false, true, true },
		{ "CdbMade", true, false, false, true },
	};
	ErrorCapture capture;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The flags are independent of each other: the hidden class is neither abstract nor
		// creatable, and the virtual one is creatable.
		EXPECT_EQ(ClassDB::can_instantiate(c.name), c.can_instantiate);
		EXPECT_EQ(ClassDB::is_abstract(c.name), c.abstract);
		EXPECT_EQ(ClassDB::is_virtual(c.name), c.is_virtual);
		EXPECT_EQ(ClassDB::is_class_exposed(c.name), c.exposed);
		EXPECT_TRUE(ClassDB::is_class_enabled(c.name));
		EXPECT_EQ(ClassDB::get_api_type(c.name), ClassDB::API_CORE);
	}
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(ClassDBTest, ApiKindFollowsTheCurrentApi) {
	// This setting is global and each registration copies it into the new record. It goes back to
	// the core API straight after, or later registrations would be counted as editor classes.
	ClassDB::set_current_api(ClassDB::API_EDITOR);
	ClassDB::register_class<CdbEditorTool>();
	ClassDB::set_current_api(ClassDB::API_CORE);
	EXPECT_EQ(ClassDB::get_api_type("CdbEditorTool"), ClassDB::API_EDITOR);
	EXPECT_EQ(ClassDB::get_api_type("CdbShape"), ClassDB::API_CORE);
}

TEST_F(ClassDBTest, AddingAClassTwiceKeepsTheFirstRecord) {
	ClassDB::ClassInfo *before = ClassDB::classes.getptr("CdbShape");
	// The method count is taken along with the address, to show that the refused call neither
	// replaced the record nor added to it.
	const int methods = int(before->method_map.size());
	ErrorCapture capture;
	ClassDB::_add_class(CdbShape::get_qztype_static(), Object::get_qztype_static());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "ClassDB::_add_class");
	EXPECT_EQ(capture.errors[0].error, "Condition \"classes.has(name)\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Class 'CdbShape' already exists.");
	EXPECT_EQ(ClassDB::classes.getptr("CdbShape"), before);
	EXPECT_EQ(int(before->method_map.size()), methods);
}

TEST_F(ClassDBTest, AClassWhoseParentHasNoRecordStandsAlone) {
	// Records that live as long as the program, as engine type records do.
	static QZType *ghost_parent = memnew(QZType(nullptr, StringName("CdbGhostParent")));
	// The parent exists as a type record but is unknown to the database. Adding the child reports
	// that, yet the child is still stored, with a null link to its parent.
	static QZType *ghost_child = memnew(QZType(ghost_parent, StringName("CdbGhostChild")));
	ErrorCapture capture;
	ClassDB::_add_class(ghost_child, ghost_parent);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!classes.has(ti.qztype->get_super_type_name())\" is true.");
	ASSERT_TRUE(ClassDB::class_exists("CdbGhostChild"));
	EXPECT_EQ(ClassDB::classes.getptr("CdbGhostChild")->parent_record, nullptr);
	// Walks up the chain stop at it.
	EXPECT_EQ(ClassDB::get_method("CdbGhostChild", "get_sides"), nullptr);
	// With no link upward the search cannot reach Object.
	EXPECT_FALSE(ClassDB::has_method("CdbGhostChild", "free"));
}

TEST_F(ClassDBTest, ClassListSortsOnlyTheAppendedNames) {
	LocalVector<StringName> list;
	// This name would sort behind the class names, so finding it still in front proves that
	// entries already in the list are left out of the sorting.
	list.push_back("zzz_kept_first");
	ClassDB::get_class_list(list);
	ASSERT_GT(list.size(), 5u);
	EXPECT_EQ(std_string(list[0]), "zzz_kept_first");
	EXPECT_EQ(list.size() - 1, ClassDB::classes.size());
	// Starts at 2 because the pair of entries 0 and 1 would compare the placed name with the first
	// class name.
	for (uint32_t i = 2; i < list.size(); i++) {
		EXPECT_TRUE(String(list[i - 1]) < String(list[i])) << std_string(list[i - 1]) << " before " << std_string(list[i]);
	}
}

// ---- The lock.

TEST_F(ClassDBTest, NestedHoldsOnOneThreadTakeNothing) {
	EXPECT_EQ(ClassDB::Locker::get_thread_state(), ClassDB::STATE_UNLOCKED);
	{
		ClassDB::Locker::Lock write(ClassDB::STATE_WRITE);
		EXPECT_EQ(ClassDB::Locker::get_thread_state(), ClassDB::STATE_WRITE);
		// Read-locked and write-locked operations pass under the write hold.
		EXPECT_TRUE(ClassDB::class_exists("CdbShape"));
		// Adding an alias changes the database and so needs the write lock. It passes here because
		// this thread already holds it.
		ClassDB::add_class_alias("CdbNestedAlias", "CdbShape");
		{
			ClassDB::Locker::Lock inner(ClassDB::STATE_WRITE);
			EXPECT_EQ(ClassDB::Locker::get_thread_state(), ClassDB::STATE_WRITE);
		}
		// The end of the inner hold must not release the outer one; the state stays at write until
		// the outer block closes.
		EXPECT_EQ(ClassDB::Locker::get_thread_state(), ClassDB::STATE_WRITE);
	}
	EXPECT_EQ(ClassDB::Locker::get_thread_state(), ClassDB::STATE_UNLOCKED);
	{
		ClassDB::Locker::Lock read(ClassDB::STATE_READ);
		EXPECT_EQ(ClassDB::Locker::get_thread_state(), ClassDB::STATE_READ);
		// A look-up under a read hold reuses that hold and leaves it in place when it returns.
		EXPECT_NE(ClassDB::get_method("CdbShape", "get_sides"), nullptr);
		EXPECT_EQ(ClassDB::Locker::get_thread_state(), ClassDB::STATE_READ);
	}
	EXPECT_EQ(ClassDB::Locker::get_thread_state(), ClassDB::STATE_UNLOCKED);
	EXPECT_EQ(std_string(ClassDB::resolve_class_alias("CdbNestedAlias")), "CdbShape");
}

TEST(ClassDBDeathTest, UpgradingAReadHoldStopsTheProgram) {
	// In this style the child process starts the test program afresh and runs just this test, so
	// it does not inherit locks or threads from the parent.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
			{
				ClassDB::Locker::Lock read(ClassDB::STATE_READ);
				ClassDB::Locker::Lock write(ClassDB::STATE_WRITE);
			},
			"Lock can't be upgraded from read to write.");
}

// ---- Creation by name.

TEST_F(ClassDBTest, InstantiateRunsPostInitialisationOnlyWhenAsked) {
	Object *made = ClassDB::instantiate("CdbShape");
	ASSERT_NE(made, nullptr);
	CdbShape *shape = Object::down_cast<CdbShape>(made);
	ASSERT_NE(shape, nullptr);
	// Compares the whole list, so a repeated or additional notification would fail as well as a
	// missing one.
	EXPECT_EQ(shape->notifications, std::vector<int>({ Object::NOTIFICATION_POSTINITIALIZE }));
	EXPECT_EQ(std_string(made->get_class()), "CdbShape");
	memdelete(made);

	Object *quiet = ClassDB::instantiate_without_notification("CdbPolygon");
	ASSERT_NE(quiet, nullptr);
	CdbPolygon *polygon = Object::down_cast<CdbPolygon>(quiet);
	ASSERT_NE(polygon, nullptr);
	// The subclass inherits the recording from CdbShape, so an empty list means that no
	// notification arrived, not that none was recorded.
	EXPECT_TRUE(polygon->notifications.empty());
	EXPECT_EQ(std_string(String(quiet->get_type_name())), "CdbPolygon");
	memdelete(quiet);
}

TEST_F(ClassDBTest, InstantiateRefusesWhatCannotBeMade) {
	struct Case {
		const char *name;
		const char *error;
		const char *message;
	};
	const Case cases[] = {
		{ "CdbNothing", "Parameter \"ti\" is null.", "Cannot get class 'CdbNothing'." },
		{ "CdbGoneAlias", "Parameter \"ti\" is null.", "Cannot get class 'CdbGoneAlias'." },
		{ "CdbHidden", "Condition \"!ti->exposed\" is true. Returning: nullptr", "Class 'CdbHidden' isn't exposed." },
		{ "CdbAbstractBase", "Parameter \"ti->creation_func\" is null.", "Class 'CdbAbstractBase' or its base class cannot be instantiated." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A new capture for each case keeps the expected count at one and the index at zero.
		ErrorCapture capture;
		EXPECT_EQ(ClassDB::instantiate(c.name), nullptr);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "ClassDB::_instantiate_internal");
		EXPECT_EQ(capture.errors[0].error, c.error);
		EXPECT_EQ(capture.errors[0].message, c.message);
	}

	ClassDB::ClassInfo *probe = ClassDB::classes.getptr("CdbDisabledProbe");
	// Written straight into the record shared by the whole run, and set back at the end of the
	// test so that the class is usable again.
	probe->disabled = true;
	{
		ErrorCapture capture;
		EXPECT_EQ(ClassDB::instantiate("CdbDisabledProbe"), nullptr);
		EXPECT_FALSE(ClassDB::is_class_enabled("CdbDisabledProbe"));
		EXPECT_FALSE(ClassDB::can_instantiate("CdbDisabledProbe"));
		// The two queries before this count report nothing for a disabled class; the single error
		// belongs to instantiate.
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"ti->disabled\" is true. Returning: nullptr");
		EXPECT_EQ(capture.errors[0].message, "Class 'CdbDisabledProbe' is disabled.");
	}
	probe->disabled = false;
}

TEST_F(ClassDBTest, AliasesCreateTheReplacementClass) {
	EXPECT_EQ(std_string(ClassDB::resolve_class_alias("CdbOldShape")), "CdbShape");
	EXPECT_EQ(std_string(ClassDB::resolve_class_alias("CdbShape")), "CdbShape");
	// A name that is neither an alias nor a class comes back unchanged, so a resolved name is no
	// proof that the class exists.
	EXPECT_EQ(std_string(ClassDB::resolve_class_alias("CdbUnknownName")), "CdbUnknownName");
	EXPECT_TRUE(ClassDB::is_class_enabled("CdbOldShape"));

	Object *made = ClassDB::instantiate("CdbOldShape");
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(std_string(made->get_class()), "CdbShape");
	memdelete(made);

	// A later alias entry replaces the earlier one.
	ClassDB::add_class_alias("CdbMovingAlias", "CdbShape");
	ClassDB::add_class_alias("CdbMovingAlias", "CdbPolygon");
	Object *moved = ClassDB::instantiate("CdbMovingAlias");
	ASSERT_NE(moved, nullptr);
	EXPECT_EQ(std_string(moved->get_class()), "CdbPolygon");
	memdelete(moved);
}

TEST_F(ClassDBTest, CustomInstanceClassesUseTheirFactory) {
	// The counter is static and survives between tests, so it is set to zero before the exact
	// counts below.
	CdbMade::create_calls = 0;
	Object *made = ClassDB::instantiate("CdbMade");
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(CdbMade::create_calls, 1);
	// The flag given to the factory is true for instantiate and false for the variant without
	// notification, so a factory can tell the two apart.
	EXPECT_TRUE(CdbMade::last_flag);
	memdelete(made);

	Object *quiet = ClassDB::instantiate_without_notification("CdbMade");
	ASSERT_NE(quiet, nullptr);
	EXPECT_EQ(CdbMade::create_calls, 2);
	EXPECT_FALSE(CdbMade::last_flag);
	memdelete(quiet);
}

TEST_F(ClassDBTest, ReferencedCreationTakesTheFirstReference) {
	Object *referenced = ClassDB::instantiate_without_notification_referenced("CdbCounter");
	ASSERT_NE(referenced, nullptr);
	RefCounted *rc = static_cast<RefCounted *>(referenced);
	EXPECT_EQ(rc->get_reference_count(), 1);
	EXPECT_EQ(rc->get_init_count(), 0u);
	// The object came with one reference owned by this test. Giving it up returns true because it
	// was the last, and the object then has to be deleted by hand.
	ASSERT_TRUE(rc->unreference());
	memdelete(rc);

	// Without the flag the object comes back fresh: the first handle adopts it.
	Object *fresh = ClassDB::instantiate("CdbCounter");
	ASSERT_NE(fresh, nullptr);
	// An initial count of 1 marks an object that no handle has adopted yet; the referenced variant
	// above returned it at 0 with the first reference already taken.
	EXPECT_EQ(static_cast<RefCounted *>(fresh)->get_init_count(), 1u);
	{
		Ref<CdbCounter> handle(Object::down_cast<CdbCounter>(fresh));
		EXPECT_EQ(handle->get_reference_count(), 1);
	}
	// The handle's drop freed it; the leak check of the fixture confirms.
}

TEST_F(ClassDBTest, ConstructorsMayUseTheDatabase) {
	// The test depends on the constructor below being the first thing to register this class.
	ASSERT_FALSE(ClassDB::class_exists("CdbLate"));
	Object *made = ClassDB::instantiate("CdbReentrant");
	ASSERT_NE(made, nullptr);
	EXPECT_TRUE(Object::down_cast<CdbReentrant>(made)->saw_shape);
	EXPECT_TRUE(ClassDB::class_exists("CdbLate"));
	// The nested registration inside the constructor must leave no hold behind on this thread.
	EXPECT_EQ(ClassDB::Locker::get_thread_state(), ClassDB::STATE_UNLOCKED);
	memdelete(made);
}

// ---- Methods.

TEST_F(ClassDBTest, MethodsAreFoundAlongTheChain) {
	MethodBind *get_sides = ClassDB::get_method("CdbShape", "get_sides");
	ASSERT_NE(get_sides, nullptr);
	// The subclass finds the very same bind object, so inherited methods are shared and not
	// copied. The search goes upward: CdbShape does not see get_corners.
	EXPECT_EQ(ClassDB::get_method("CdbPolygon", "get_sides"), get_sides);
	EXPECT_EQ(ClassDB::get_method("CdbShape", "get_corners"), nullptr);
	EXPECT_EQ(ClassDB::get_method("CdbNowhere", "get_sides"), nullptr);

	EXPECT_TRUE(ClassDB::has_method("CdbPolygon", "get_sides"));
	EXPECT_FALSE(ClassDB::has_method("CdbPolygon", "get_sides", true));
	EXPECT_TRUE(ClassDB::has_method("CdbPolygon", "get_corners", true));
	EXPECT_FALSE(ClassDB::has_method("CdbNowhere", "get_sides"));

	bool valid = false;
	EXPECT_EQ(ClassDB::get_method_argument_count("CdbPolygon", "combine", &valid), 5);
	EXPECT_TRUE(valid);
	// With the search limited to the class itself the count is 0, the same as for a method without
	// arguments, so callers have to look at the flag.
	EXPECT_EQ(ClassDB::get_method_argument_count("CdbPolygon", "combine", &valid, true), 0);
	EXPECT_FALSE(valid);

	List<MethodInfo> own;
	ClassDB::get_method_list("CdbPolygon", &own, true);
	std::vector<std::string> own_names;
	for (const MethodInfo &mi : own) {
		own_names.push_back(std_string(mi.name));
	}
	EXPECT_EQ(own_names, std::vector<std::string>({ "get_corners", "set_corners" }));

	List<MethodInfo> all;
	ClassDB::get_method_list("CdbPolygon", &all);
	std::vector<std::string> all_names;
	for (const MethodInfo &mi : all) {
		all_names.push_back(std_string(mi.name));
	}
	ASSERT_GE(all_names.size(), 8u);
	const std::vector<std::string> expected_start = { "get_corners", "set_corners", "set_sides", "get_sides", "set_slot", "get_slot", "set_label", "combine" };
	// Compares just the first eight names: the subclass's own in binding order, then those of
	// CdbShape. What follows is left open, because other tests bind further methods to CdbShape
	// and Object adds its own.
	EXPECT_EQ(std::vector<std::string>(all_names.begin(), all_names.begin() + 8), expected_start);
}

TEST_F(ClassDBTest, MethodDescriptionsCarryFlagsDefaultsAndId) {
	MethodBind *combine = ClassDB::get_method("CdbShape", "combine");
	ASSERT_NE(combine, nullptr);
	MethodInfo info;
	ASSERT_TRUE(ClassDB::get_method_info("CdbPolygon", "combine", &info));
	EXPECT_EQ(std_string(info.name), "combine");
	EXPECT_EQ(info.id, combine->get_method_id());
	EXPECT_EQ(info.arguments.size(), 5);
	EXPECT_EQ(info.return_val.type, Variant::INT);
	// The const flag comes from the C++ signature of combine; nothing in its binding call asks for
	// it.
	EXPECT_EQ(info.flags, uint32_t(METHOD_FLAG_NORMAL | METHOD_FLAG_CONST));
	ASSERT_EQ(info.default_arguments.size(), 3);
	EXPECT_EQ(int(info.default_arguments[0]), 7);
	EXPECT_EQ(int(info.default_arguments[1]), 8);
	EXPECT_EQ(int(info.default_arguments[2]), 9);
	// Argument positions count from zero. Five parameters with three defaults means that positions
	// 2, 3 and 4 have one and position 1 does not.
	EXPECT_FALSE(combine->has_default_argument(1));
	EXPECT_TRUE(combine->has_default_argument(2));
	EXPECT_FALSE(ClassDB::get_method_info("CdbPolygon", "combine", nullptr, true));

	// The two given arguments come first; the last three come from the defaults.
	CdbShape *shape = memnew(CdbShape);
	const Variant a = 1, b = 2;
	const Variant *args[2] = { &a, &b };
	Callable::CallError ce;
	// Worked through: 1 * 10000 + 2 * 1000 + 7 * 100 + 8 * 10 + 9 = 12789.
	const Variant result = combine->call(shape, args, 2, ce);
	EXPECT_EQ(ce.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(int(result), 12789);
	memdelete(shape);

	MethodInfo setter = ClassDB::method_info_from_bind(ClassDB::get_method("CdbShape", "set_sides"));
	EXPECT_EQ(setter.flags, uint32_t(METHOD_FLAG_NORMAL));
	EXPECT_EQ(setter.return_val.type, Variant::NIL);
	EXPECT_TRUE(setter.default_arguments.is_empty());
}

TEST_F(ClassDBTest, BindingRefusalsDeleteTheBind) {
	struct Case {
		const char *what;
		const char *function;
		const char *error;
		const char *message;
	};
	// Grows by one row after each refused call, so its order matches the captured errors. The
	// successful calls in between must report nothing, or the two lists drift apart.
	std::vector<Case> expected;
	ErrorCapture capture;

	// Refused because _bind_methods has already bound this name for the class.
	EXPECT_EQ(ClassDB::bind_method("get_sides", &CdbShape::get_sides), nullptr);
	expected.push_back({ "duplicate", "ClassDB::bind_methodfi", "Method/function failed. Returning: nullptr", "Method already bound 'CdbShape::get_sides'." });

	MethodBind *orphan = make_static_method_bind(&free_function_value);
	// Names a class without a record, so the bind is well formed and fails just for lack of a
	// place to store it.
	orphan->set_instance_class("CdbNowhere");
	EXPECT_EQ(ClassDB::bind_methodfi(METHOD_FLAGS_DEFAULT, orphan, false, "value", nullptr, 0), nullptr);
	expected.push_back({ "no record", "ClassDB::bind_methodfi", "Method/function failed. Returning: nullptr", "Couldn't bind method 'value' for instance 'CdbNowhere'." });

	EXPECT_EQ(ClassDB::bind_methodfi(METHOD_FLAGS_DEFAULT, nullptr, false, "value", nullptr, 0), nullptr);
	expected.push_back({ "null", "ClassDB::bind_methodfi", "Parameter \"p_bind\" is null.", "" });

	// The first call succeeds and the bind stays in the shared record for the rest of the run; the
	// second is the duplicate being tested.
	ASSERT_NE(ClassDB::bind_vararg_method<CdbShape>("sum_all", &CdbShape::sum_all, MethodInfo("sum_all")), nullptr);
	EXPECT_EQ(ClassDB::bind_vararg_method<CdbShape>("sum_all", &CdbShape::sum_all, MethodInfo("sum_all")), nullptr);
	expected.push_back({ "vararg duplicate", "ClassDB::_bind_vararg_method", "Method/function failed. Returning: nullptr", "Method already bound: 'CdbShape::sum_all'." });

	MethodBind *custom_orphan = make_static_method_bind(&free_function_value);
	custom_orphan->set_name("custom_value");
	ClassDB::bind_method_custom("CdbNowhere", custom_orphan);
	expected.push_back({ "custom no record", "ClassDB::_bind_method_custom", "Method/function failed.", "Couldn't bind custom method 'custom_value' for instance 'CdbNowhere'." });

	MethodBind *custom_dup = make_method_bind(&CdbShape::get_sides);
	custom_dup->set_name("get_sides");
	ClassDB::bind_method_custom("CdbShape", custom_dup);
	expected.push_back({ "custom duplicate", "ClassDB::_bind_method_custom", "Method/function failed.", "Method already bound 'CdbShape::get_sides'." });

	ASSERT_EQ(capture.errors.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		SCOPED_TRACE(expected[i].what);
		EXPECT_EQ(capture.errors[i].function, expected[i].function);
		EXPECT_EQ(capture.errors[i].error, expected[i].error);
		EXPECT_EQ(capture.errors[i].message, expected[i].message);
	}

	// The vararg bind that was stored answers calls and is flagged.
	MethodInfo info;
	ASSERT_TRUE(ClassDB::get_method_info("CdbShape", "sum_all", &info));
	EXPECT_TRUE(info.flags & METHOD_FLAG_VARARG);
}

TEST_F(ClassDBTest, StaticMethodsAreBoundUnderTheirClass) {
	ASSERT_NE(ClassDB::bind_static_method("CdbShape", "twice", &CdbShape::twice), nullptr);
	MethodInfo info;
	ASSERT_TRUE(ClassDB::get_method_info("CdbPolygon", "twice", &info));
	EXPECT_TRUE(info.flags & METHOD_FLAG_STATIC);
	const Variant v = 21;
	const Variant *args[1] = { &v };
	Callable::CallError ce;
	// A static method needs no object, so the call passes null for it.
	EXPECT_EQ(int(ClassDB::get_method("CdbShape", "twice")->call(nullptr, args, 1, ce)), 42);
}

TEST_F(ClassDBTest, CompatibilityBindsAreFoundByHash) {
	// The older version is stored beside the current one: looking up "combine" by name still gives
	// the five-argument bind.
	MethodBind *old_bind = ClassDB::bind_compatibility_method("combine", &CdbShape::combine_two);
	ASSERT_NE(old_bind, nullptr);
	MethodBind *current = ClassDB::get_method("CdbShape", "combine");
	ASSERT_NE(current, nullptr);
	EXPECT_NE(current, old_bind);
	// The table below would prove nothing if both signatures had the same hash, so this stops the
	// test early.
	ASSERT_NE(current->get_hash(), old_bind->get_hash());

	struct Case {
		const char *name;
		uint64_t hash;
		MethodBind *found;
		bool exists;
		bool deprecated;
	};
	// The third row matches the old hash in its low 32 bits but has bit 32 set, so it must be
	// compared as a full 64-bit value and not cut down. In the rows with an unknown hash the name
	// still counts as existing, which separates a changed signature from a missing method.
	const Case cases[] = {
		{ "combine", current->get_hash(), current, true, false },
		{ "combine", old_bind->get_hash(), old_bind, true, true },
		{ "combine", uint64_t(old_bind->get_hash()) | (uint64_t(1) << 32), nullptr, true, false },
		{ "combine", uint64_t(current->get_hash() ^ old_bind->get_hash() ^ 1u), nullptr, true, false },
		{ "no_such_method", old_bind->get_hash(), nullptr, false, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.hash);
		bool exists = false;
		bool deprecated = false;
		EXPECT_EQ(ClassDB::find_method_by_hash("CdbPolygon", c.name, c.hash, &exists, &deprecated), c.found);
		EXPECT_EQ(exists, c.exists);
		EXPECT_EQ(deprecated, c.deprecated);
	}
	// The flags are optional.
	EXPECT_EQ(ClassDB::find_method_by_hash("CdbShape", "combine", old_bind->get_hash()), old_bind);
}

TEST_F(ClassDBTest, MethodFlagsChangeOnlyForTheClassesOwnBind) {
	ErrorCapture capture;
	// CdbPolygon inherits set_slot but does not own it, so the change is refused. Accepting it
	// would alter the bind that CdbShape and its other users share.
	ClassDB::set_method_flags("CdbPolygon", "set_slot", METHOD_FLAG_EDITOR);
	ClassDB::set_method_flags("CdbNowhere", "set_slot", METHOD_FLAG_EDITOR);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!check->method_map.has(p_method)\" is true.");
	EXPECT_EQ(capture.errors[1].error, "Parameter \"check\" is null.");
	EXPECT_EQ(ClassDB::get_method("CdbShape", "set_slot")->get_hint_flags(), uint32_t(METHOD_FLAGS_DEFAULT));

	ClassDB::set_method_flags("CdbShape", "set_slot", METHOD_FLAG_NORMAL | METHOD_FLAG_EDITOR);
	EXPECT_EQ(ClassDB::get_method("CdbShape", "set_slot")->get_hint_flags(), uint32_t(METHOD_FLAG_NORMAL | METHOD_FLAG_EDITOR));
	// Puts the flags back, since the bind is shared with the other tests.
	ClassDB::set_method_flags("CdbShape", "set_slot", METHOD_FLAGS_DEFAULT);
}

TEST_F(ClassDBTest, VirtualCompatibilityHashesAreKeptPerClass) {
	MethodInfo one_int("_cdb_hook", PropertyInfo(Variant::INT, "amount"));
	MethodInfo one_float("_cdb_hook", PropertyInfo(Variant::FLOAT, "amount"));
	ClassDB::add_virtual_compatibility_method("CdbShape", one_int);
	ClassDB::add_virtual_compatibility_method("CdbShape", one_float);
	ClassDB::add_virtual_compatibility_method("CdbShape", one_int);

	// Asked through the subclass, so the search climbs to CdbShape. Hashes come back in the order
	// they were added, and the repeated one is kept, which makes three.
	const Vector<uint32_t> hashes = ClassDB::get_virtual_compatibility_hashes("CdbPolygon", "_cdb_hook");
	ASSERT_EQ(hashes.size(), 3);
	EXPECT_EQ(hashes[0], one_int.get_compatibility_hash());
	EXPECT_EQ(hashes[1], one_float.get_compatibility_hash());
	EXPECT_EQ(hashes[2], one_int.get_compatibility_hash());
	EXPECT_TRUE(ClassDB::get_virtual_compatibility_hashes("CdbPolygon", "_other_hook").is_empty());

	// Declaring a virtual records nothing.
	ClassDB::add_virtual_method("CdbShape", MethodInfo("_declared_only"));
	ClassDB::add_extension_class_virtual_method("CdbShape", MethodInfo("_declared_only"));
	EXPECT_TRUE(ClassDB::get_virtual_compatibility_hashes("CdbShape", "_declared_only").is_empty());

	ErrorCapture capture;
	ClassDB::add_virtual_compatibility_method("CdbNowhere", one_int);
	ClassDB::add_virtual_method("CdbNowhere", one_int);
	ClassDB::add_extension_class_virtual_method("CdbNowhere", one_int);
	ASSERT_EQ(capture.errors.size(), 3u);
	for (const CapturedError &e : capture.errors) {
		EXPECT_EQ(e.error, "Condition \"!classes.has(p_class)\" is true.");
		EXPECT_EQ(e.message, "Request for nonexistent class 'CdbNowhere'.");
	}
}

TEST_F(ClassDBTest, DefaultArrayValueIsKnownByIdentity) {
	const Array &shared = ClassDB::get_default_array_value();
	EXPECT_TRUE(ClassDB::is_default_array_value(shared));
	// A copied Array handle refers to the same storage, so the copy is still recognised, while a
	// new empty Array has equal content and is not.
	const Array copy = shared;
	EXPECT_TRUE(ClassDB::is_default_array_value(copy));
	EXPECT_FALSE(ClassDB::is_default_array_value(Array()));
	// One array serves as the default for everyone, so a write to it would change the default
	// everywhere.
	EXPECT_TRUE(shared.is_read_only());
	EXPECT_EQ(shared.size(), 0);
}

// ---- Properties.

TEST_F(ClassDBTest, PropertiesAreReadAndWrittenThroughTheirAccessors) {
	CdbPolygon *polygon = memnew(CdbPolygon);
	bool valid = false;

	EXPECT_TRUE(ClassDB::set_property(polygon, "sides", 5, &valid));
	EXPECT_TRUE(valid);
	EXPECT_EQ(polygon->sides, 5);
	Variant value;
	EXPECT_TRUE(ClassDB::get_property(polygon, "sides", value));
	EXPECT_EQ(int(value), 5);

	// An indexed property passes its index first.
	EXPECT_TRUE(ClassDB::set_property(polygon, "slot_2", 42, &valid));
	EXPECT_TRUE(valid);
	// The value arrives in element 2, which confirms that the index and the value were not
	// swapped.
	EXPECT_EQ(polygon->slots[2], 42);
	EXPECT_TRUE(ClassDB::get_property(polygon, "slot_2", value));
	EXPECT_EQ(int(value), 42);

	// Write-only: reading is handled and leaves the output alone.
	value = "untouched";
	EXPECT_TRUE(ClassDB::get_property(polygon, "label", value));
	EXPECT_EQ(std_string(String(value)), "untouched");
	EXPECT_TRUE(ClassDB::set_property(polygon, "label", "written", &valid));
	EXPECT_TRUE(valid);
	EXPECT_EQ(std_string(polygon->label), "written");

	// Read-only: writing is handled but not valid.
	valid = true;
	EXPECT_TRUE(ClassDB::set_property(polygon, "read_only", 1, &valid));
	// The return value says the name was found, and the flag says whether the write took place;
	// here they differ. The flag was set to true beforehand so that a false must come from the
	// call.
	EXPECT_FALSE(valid);

	// Unknown names are not handled; the flag is not touched.
	valid = true;
	EXPECT_FALSE(ClassDB::set_property(polygon, "no_such_property", 1, &valid));
	EXPECT_TRUE(valid);
	EXPECT_FALSE(ClassDB::get_property(polygon, "no_such_property", value));
	memdelete(polygon);
}

TEST_F(ClassDBTest, ConstantsMethodsSignalsAndFreeReadAsProperties) {
	CdbPolygon *polygon = memnew(CdbPolygon);
	CdbShape *shape = memnew(CdbShape);
	struct Case {
		Object *object;
		const char *name;
		Variant::Type type;
	};
	const Case cases[] = {
		{ polygon, "MAX_SIDES", Variant::INT },
		{ polygon, "KIND_FLAT", Variant::INT },
		{ polygon, "get_corners", Variant::CALLABLE },
		{ polygon, "get_slot", Variant::CALLABLE },
		{ polygon, "reshaped", Variant::SIGNAL },
		{ polygon, "changed", Variant::SIGNAL },
		{ polygon, "free", Variant::CALLABLE },
	};
	// Names are matched against more than properties: a constant reads as its number, a method as
	// a Callable and a signal as a Signal. The cases cover members of the class itself and
	// inherited ones.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Variant value;
		ASSERT_TRUE(ClassDB::get_property(c.object, c.name, value));
		EXPECT_EQ(value.get_type(), c.type);
	}
	// The nearest class's own constant wins.
	Variant value;
	ASSERT_TRUE(ClassDB::get_property(polygon, "MAX_SIDES", value));
	EXPECT_EQ(int(value), 64);
	ASSERT_TRUE(ClassDB::get_property(shape, "MAX_SIDES", value));
	EXPECT_EQ(int(value), 12);
	ASSERT_TRUE(ClassDB::get_property(polygon, "get_corners", value));
	const Callable callable = value;
	// The Callable is tied to the object that was read, so it can be called later without naming
	// the object again.
	EXPECT_EQ(callable.get_object(), polygon);
	EXPECT_EQ(std_string(callable.get_method()), "get_corners");

	ErrorCapture capture;
	EXPECT_FALSE(ClassDB::get_property(nullptr, "sides", value));
	EXPECT_FALSE(ClassDB::set_property(nullptr, "sides", 1));
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"p_object\" is null.");
	EXPECT_EQ(capture.errors[1].error, "Parameter \"p_object\" is null.");
	memdelete(shape);
	memdelete(polygon);
}

TEST_F(ClassDBTest, PropertyListsGoFromTheClassUpward) {
	List<PropertyInfo> all;
	ClassDB::get_property_list("CdbPolygon", &all);
	// The class's own properties come first, then the parent's in the order they were declared,
	// with group markers in their places.
	EXPECT_EQ(names_of(all), std::vector<std::string>({ "corners", "sides", "Slots", "slot_2", "Deep", "label", "read_only" }));

	List<PropertyInfo> own;
	ClassDB::get_property_list("CdbPolygon", &own, true);
	EXPECT_EQ(names_of(own), std::vector<std::string>({ "corners" }));

	// Positions 2 and 4 refer to the full list checked above, so a new property ahead of them
	// shifts these indices.
	const PropertyInfo &group = all.get(2);
	EXPECT_EQ(group.type, Variant::NIL);
	EXPECT_EQ(std_string(group.hint_string), "slot_");
	EXPECT_EQ(group.usage, uint32_t(PROPERTY_USAGE_GROUP));
	const PropertyInfo &subgroup = all.get(4);
	// The prefix and the trailing 2 from the declaration are joined by a comma in one hint string;
	// a group stores the prefix alone.
	EXPECT_EQ(std_string(subgroup.hint_string), "slot_deep_,2");
	EXPECT_EQ(subgroup.usage, uint32_t(PROPERTY_USAGE_SUBGROUP));

	List<PropertyInfo> array_entries;
	ClassDB::get_property_list("CdbListHolder", &array_entries);
	ASSERT_EQ(array_entries.size(), 2);
	const PropertyInfo &marker = array_entries.get(0);
	EXPECT_EQ(std_string(marker.name), "items");
	EXPECT_EQ(std_string(marker.class_name), "item_");
	EXPECT_EQ(marker.usage, 262148u);
	const PropertyInfo &count = array_entries.get(1);
	EXPECT_EQ(std_string(count.name), "item_count");
	EXPECT_EQ(count.type, Variant::INT);
	// The visible label and the element prefix share this field, separated by a comma. The plain
	// array entry above stores just its prefix there.
	EXPECT_EQ(std_string(count.class_name), "Items,item_");
	EXPECT_TRUE(count.usage & PROPERTY_USAGE_ARRAY);
	EXPECT_TRUE(ClassDB::has_property("CdbListHolder", "item_count"));
	// The array marker appears in the list but has no accessor record, so it is not a property
	// that can be looked up.
	EXPECT_FALSE(ClassDB::has_property("CdbListHolder", "items"));
}

TEST_F(ClassDBTest, ValidatorAdjustsListedProperties) {
	CdbShape *shape = memnew(CdbShape);
	List<PropertyInfo> list;
	// Passing an object is what brings its _validate_property into play. The property stays in the
	// list even with its usage cleared.
	ClassDB::get_property_list("CdbShape", &list, true, shape);
	bool seen = false;
	for (const PropertyInfo &pi : list) {
		if (pi.name == "label") {
			seen = true;
			EXPECT_EQ(pi.usage, uint32_t(PROPERTY_USAGE_NONE));
		} else if (pi.name == "sides") {
			EXPECT_EQ(pi.usage, uint32_t(PROPERTY_USAGE_DEFAULT));
		}
	}
	EXPECT_TRUE(seen);

	PropertyInfo info;
	ASSERT_TRUE(ClassDB::get_property_info("CdbPolygon", "label", &info, false, shape));
	EXPECT_EQ(info.usage, uint32_t(PROPERTY_USAGE_NONE));
	// The same question without an object gives the declared usage, so the validator worked on a
	// copy and left the stored description alone.
	ASSERT_TRUE(ClassDB::get_property_info("CdbPolygon", "label", &info));
	EXPECT_EQ(info.usage, uint32_t(PROPERTY_USAGE_DEFAULT));
	EXPECT_FALSE(ClassDB::get_property_info("CdbPolygon", "label", &info, true));
	memdelete(shape);
}

TEST_F(ClassDBTest, PropertyAccessorNamesAndPresence) {
	EXPECT_TRUE(ClassDB::has_property("CdbPolygon", "sides"));
	EXPECT_FALSE(ClassDB::has_property("CdbPolygon", "sides", true));
	EXPECT_FALSE(ClassDB::has_property("CdbPolygon", "Slots"));
	EXPECT_EQ(std_string(ClassDB::get_property_setter("CdbPolygon", "sides")), "set_sides");
	EXPECT_EQ(std_string(ClassDB::get_property_getter("CdbPolygon", "sides")), "get_sides");
	EXPECT_TRUE(ClassDB::get_property_getter("CdbPolygon", "label").is_empty());
	// A missing property and a property without that accessor both give an empty name; use
	// has_property to tell them apart.
	EXPECT_TRUE(ClassDB::get_property_setter("CdbPolygon", "nothing").is_empty());
	const ClassDB::PropertyAccessor *slot = ClassDB::classes.getptr("CdbShape")->property_accessors.getptr("slot_2");
	ASSERT_NE(slot, nullptr);
	EXPECT_EQ(slot->index, 2);
	EXPECT_EQ(slot->type, Variant::INT);
	// The accessor keeps a pointer to the getter's bind beside its name, and it must be the same
	// bind a look-up by name finds.
	EXPECT_EQ(slot->getter_bind, ClassDB::get_method("CdbShape", "get_slot"));
}

TEST_F(ClassDBTest, DeclaringOnAnUnknownClassChangesNothing) {
	ErrorCapture capture;
	ClassDB::add_property("CdbNowhere", PropertyInfo(Variant::INT, "x"), "set_x", "get_x");
	ClassDB::add_property_group("CdbNowhere", "G", "g_");
	ClassDB::add_property_subgroup("CdbNowhere", "S", "s_");
	ClassDB::add_property_array("CdbNowhere", "arr", "a_");
	ClassDB::add_signal("CdbNowhere", MethodInfo("sig"));
	ClassDB::bind_integer_constant("CdbNowhere", StringName(), "C", 1);
	ASSERT_EQ(capture.errors.size(), 6u);
	for (const CapturedError &e : capture.errors) {
		EXPECT_EQ(e.error, "Parameter \"type\" is null.");
		EXPECT_EQ(e.message, "Cannot get class \"CdbNowhere\".");
	}
	// None of the refused declarations may create a record for the unknown class as a side effect.
	EXPECT_FALSE(ClassDB::class_exists("CdbNowhere"));
}

// ---- Signals, constants and enumerations.

TEST_F(ClassDBTest, SignalsComeFromTheTypeRecord) {
	EXPECT_TRUE(ClassDB::has_signal("CdbPolygon", "changed"));
	EXPECT_FALSE(ClassDB::has_signal("CdbPolygon", "changed", true));
	EXPECT_TRUE(ClassDB::has_signal("CdbPolygon", "reshaped", true));
	EXPECT_FALSE(ClassDB::has_signal("CdbNowhere", "changed"));

	List<MethodInfo> own;
	ClassDB::get_signal_list("CdbPolygon", &own, true);
	ASSERT_EQ(own.size(), 1);
	EXPECT_EQ(std_string(own.front()->get().name), "reshaped");
	// The whole chain adds the parent's signal and whatever Object itself declares.
	List<MethodInfo> object_signals;
	ClassDB::get_signal_list("Object", &object_signals);
	List<MethodInfo> all;
	ClassDB::get_signal_list("CdbPolygon", &all);
	// The 2 stands for "changed" and "reshaped". Asking Object for its own count keeps the test
	// right when signals are added there.
	EXPECT_EQ(all.size(), 2 + object_signals.size());

	MethodInfo signal;
	EXPECT_TRUE(ClassDB::get_signal("CdbPolygon", "changed", &signal));
	EXPECT_EQ(std_string(signal.name), "changed");
	EXPECT_FALSE(ClassDB::get_signal("CdbPolygon", "missing", &signal));

	ErrorCapture capture;
	List<MethodInfo> none;
	ClassDB::get_signal_list("CdbNowhere", &none);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"type\" is null.");
	EXPECT_EQ(capture.errors[0].message, "Cannot get class \"CdbNowhere\".");
	EXPECT_TRUE(none.is_empty());
}

TEST_F(ClassDBTest, ConstantsAndEnumerations) {
	bool success = false;
	EXPECT_EQ(ClassDB::get_integer_constant("CdbPolygon", "KIND_SOLID", &success), 2);
	EXPECT_TRUE(success);
	// The result is 0 for an unknown name, which is also a possible constant, so the success flag
	// is the real answer.
	EXPECT_EQ(ClassDB::get_integer_constant("CdbPolygon", "NOPE", &success), 0);
	EXPECT_FALSE(success);
	EXPECT_EQ(ClassDB::get_integer_constant("CdbNowhere", "KIND_SOLID", &success), 0);
	EXPECT_FALSE(success);

	EXPECT_TRUE(ClassDB::has_integer_constant("CdbPolygon", "KIND_FLAT"));
	EXPECT_FALSE(ClassDB::has_integer_constant("CdbPolygon", "KIND_FLAT", true));
	EXPECT_TRUE(ClassDB::has_integer_constant("CdbPolygon", "CORNER_LIMIT", true));

	List<String> own_constants;
	ClassDB::get_integer_constant_list("CdbShape", &own_constants, true);
	std::vector<std::string> names;
	for (const String &name : own_constants) {
		names.push_back(std_string(name));
	}
	// Constants are listed in the order they were bound, across enumerations, with the one that
	// has no enumeration included.
	EXPECT_EQ(names, std::vector<std::string>({ "KIND_FLAT", "KIND_SOLID", "FLAG_A", "MAX_SIDES" }));

	EXPECT_EQ(std_string(ClassDB::get_integer_constant_enum("CdbPolygon", "KIND_SOLID")), "Kind");
	EXPECT_TRUE(ClassDB::get_integer_constant_enum("CdbPolygon", "KIND_SOLID", true).is_empty());
	EXPECT_TRUE(ClassDB::get_integer_constant_enum("CdbShape", "MAX_SIDES").is_empty());
	EXPECT_TRUE(ClassDB::has_enum("CdbPolygon", "Kind"));
	EXPECT_FALSE(ClassDB::has_enum("CdbPolygon", "Kind", true));
	EXPECT_TRUE(ClassDB::is_enum_bitfield("CdbShape", "Flags"));
	EXPECT_FALSE(ClassDB::is_enum_bitfield("CdbShape", "Kind"));
	EXPECT_FALSE(ClassDB::is_enum_bitfield("CdbShape", "Missing"));

	List<StringName> enums;
	ClassDB::get_enum_list("CdbShape", &enums, true);
	// Four constants give two enumerations: two share "Kind", one is in "Flags", and MAX_SIDES has
	// none.
	ASSERT_EQ(enums.size(), 2);
	EXPECT_EQ(std_string(enums.front()->get()), "Kind");
	EXPECT_EQ(std_string(enums.back()->get()), "Flags");
	// Without the restriction the list also holds Object's own enumerations.
	List<StringName> object_enums;
	ClassDB::get_enum_list("Object", &object_enums);
	List<StringName> inherited;
	ClassDB::get_enum_list("CdbShape", &inherited);
	EXPECT_EQ(inherited.size(), 2 + object_enums.size());
	List<StringName> none;
	ClassDB::get_enum_list("CdbNowhere", &none);
	EXPECT_TRUE(none.is_empty());

	List<StringName> kind;
	ClassDB::get_enum_constants("CdbPolygon", "Kind", &kind);
	ASSERT_EQ(kind.size(), 2);
	EXPECT_EQ(std_string(kind.front()->get()), "KIND_FLAT");
	EXPECT_EQ(std_string(kind.back()->get()), "KIND_SOLID");

	ErrorCapture capture;
	// The class is known and the enumeration is not, so this reports a different missing parameter
	// than the unknown class on the next line.
	ClassDB::get_enum_constants("CdbPolygon", "Missing", &kind);
	ClassDB::get_enum_constants("CdbNowhere", "Kind", &kind);
	EXPECT_FALSE(ClassDB::has_integer_constant("CdbNowhere", "KIND_FLAT"));
	EXPECT_FALSE(ClassDB::has_enum("CdbNowhere", "Kind"));
	EXPECT_FALSE(ClassDB::is_enum_bitfield("CdbNowhere", "Kind"));
	EXPECT_TRUE(ClassDB::get_integer_constant_enum("CdbNowhere", "KIND_FLAT").is_empty());
	ASSERT_EQ(capture.errors.size(), 6u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"enum_info\" is null.");
	EXPECT_EQ(capture.errors[1].error, "Parameter \"type\" is null.");
	EXPECT_EQ(capture.errors[1].message, "Cannot get class \"CdbNowhere\".");
	// The remaining four queries report the missing type without a message, unlike the request for
	// an enumeration's constants above.
	for (size_t i = 2; i < 6; i++) {
		EXPECT_EQ(capture.errors[i].error, "Parameter \"type\" is null.");
		EXPECT_EQ(capture.errors[i].message, "");
	}
	// Still the two names from the earlier successful call, so the failed requests added nothing
	// to the list.
	EXPECT_EQ(kind.size(), 2);
}

// ---- Class default values.

TEST_F(ClassDBTest, DefaultValuesAreGatheredOnceFromATemporaryInstance) {
	// Starts from an empty cache, because an earlier gathering for this class would hide the
	// instance counted below.
	ClassDB::clear_default_values();
	// Stored before anything is gathered, and unlike the real default of 4, so that an overwrite
	// by the gathering would show.
	ClassDB::set_default_value("CdbPolygon", "corners", 99);

	const int before = CdbShape::constructed;
	bool valid = false;
	EXPECT_EQ(int(ClassDB::get_property_default_value("CdbPolygon", "sides", &valid)), 3);
	EXPECT_TRUE(valid);
	// One temporary object supplies the defaults of the whole class. The requests that follow,
	// even the one for an unknown property, must not build another.
	EXPECT_EQ(CdbShape::constructed, before + 1);
	// A value stored before the gathering stays.
	EXPECT_EQ(int(ClassDB::get_property_default_value("CdbPolygon", "corners", &valid)), 99);
	EXPECT_TRUE(valid);
	EXPECT_EQ(ClassDB::get_property_default_value("CdbPolygon", "missing", &valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
	EXPECT_EQ(CdbShape::constructed, before + 1);

	// A class that cannot be made gives nil and is not tried again.
	EXPECT_EQ(ClassDB::get_property_default_value("CdbAbstractBase", "anything", &valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
	// The class is marked as filled although nothing was gathered, which is what prevents a new
	// attempt on the next request.
	EXPECT_TRUE(ClassDB::default_values_filled.has("CdbAbstractBase"));

	ClassDB::clear_default_values();
	EXPECT_TRUE(ClassDB::class_default_values.is_empty());
	EXPECT_TRUE(ClassDB::default_values_filled.is_empty());
	// Clearing drops the stored 99 as well as the filled mark, so a second instance is built and
	// the real default comes back.
	EXPECT_EQ(int(ClassDB::get_property_default_value("CdbPolygon", "corners", &valid)), 4);
	EXPECT_EQ(CdbShape::constructed, before + 2);
	ClassDB::clear_default_values();
}

// ---- Resource file extensions.

TEST_F(ClassDBTest, ResourceExtensionsKeepTheirFirstClass) {
	ClassDB::add_resource_base_extension("cdbres", "CdbShape");
	// The extension is already taken by CdbShape, so this second claim changes nothing.
	ClassDB::add_resource_base_extension("cdbres", "CdbHidden");
	ClassDB::add_resource_base_extension("cdbpoly", "CdbPolygon");
	ClassDB::add_resource_base_extension("cdbhide", "CdbHidden");
	EXPECT_TRUE(ClassDB::has_resource_extension("cdbres"));
	EXPECT_FALSE(ClassDB::has_resource_extension("cdbnone"));
	EXPECT_EQ(std_string(ClassDB::resource_extension_classes["cdbres"]), "CdbShape");

	List<String> all;
	ClassDB::get_resource_extension_list(&all);
	std::vector<std::string> all_names;
	for (const String &e : all) {
		all_names.push_back(std_string(e));
	}
	const std::vector<std::string> tail = { "cdbres", "cdbpoly", "cdbhide" };
	ASSERT_GE(all_names.size(), 3u);
	// Looks at the end of the list because other code may have registered extensions earlier. New
	// ones are appended in order, and the refused claim leaves no second entry.
	EXPECT_EQ(std::vector<std::string>(all_names.end() - 3, all_names.end()), tail);

	struct Case {
		const char *cls;
		std::vector<std::string> extensions;
	};
	// Related classes match in both directions: CdbShape gets "cdbpoly" because its subclass
	// handles that extension, and CdbPolygon gets "cdbres" through its parent. Unrelated classes
	// such as CdbMade get neither.
	const Case cases[] = {
		{ "CdbShape", { "cdbres", "cdbpoly" } },
		{ "CdbPolygon", { "cdbres", "cdbpoly" } },
		{ "CdbHidden", { "cdbhide" } },
		{ "CdbMade", {} },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.cls);
		List<String> found;
		ClassDB::get_resource_extensions_for_class(c.cls, &found);
		std::vector<std::string> names;
		for (const String &e : found) {
			// Skips extensions that do not belong to this test, so the exact comparison holds
			// whatever else is registered.
			if (e.begins_with("cdb")) {
				names.push_back(std_string(e));
			}
		}
		EXPECT_EQ(names, c.extensions);
	}
}

} // namespace
