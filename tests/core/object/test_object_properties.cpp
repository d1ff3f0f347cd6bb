// Object properties and metadata: the order of the property sources, property paths, the property
// list with its "script" and metadata entries, validation and revert, keyed access, and the
// metadata operations with their naming rule and error texts.

#include "tests/core/object/object_member_test_classes.h"
#include "core/extension/qzextension_interface.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace objprops_test;

namespace {

// The base set-up runs first, then the Variant tables are registered, so the tests can reach parts
// of a value such as the x of a Vector2 by name.
class ObjectPropertiesTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_builtin_tables();
	}
};

// The property list as (name, type, hint, hint string, usage) rows, for whole-list comparisons.
struct ListedProperty {
	// The fields are plain standard types, so whole rows can be compared with == and printed when
	// a comparison fails.
	std::string name;
	Variant::Type type;
	int hint;
	std::string hint_string;
	uint32_t usage;
	std::string class_name;
	bool operator==(const ListedProperty &p_other) const {
		return name == p_other.name && type == p_other.type && hint == p_other.hint && hint_string == p_other.hint_string && usage == p_other.usage && class_name == p_other.class_name;
	}
};

// GoogleTest finds this operator through the type's namespace and uses it to print a row in
// readable form instead of raw bytes.
std::ostream &operator<<(std::ostream &p_stream, const ListedProperty &p_property) {
	return p_stream << "{" << p_property.name << ", type " << int(p_property.type) << ", hint " << p_property.hint << ", \"" << p_property.hint_string << "\", usage " << p_property.usage << ", class \"" << p_property.class_name << "\"}";
}

// Rows keep the order in which get_property_list() delivers them, since several tests check that
// order. p_reversed is handed straight on.
std::vector<ListedProperty> list_of(const Object *p_object, bool p_reversed = false) {
	List<PropertyInfo> list;
	p_object->get_property_list(&list, p_reversed);
	std::vector<ListedProperty> rows;
	for (const PropertyInfo &info : list) {
		rows.push_back({ std_string(info.name), info.type, int(info.hint), std_string(info.hint_string), info.usage, std_string(String(info.class_name)) });
	}
	return rows;
}

// Returns the first row with that name, or nullptr. The pointer leads into the caller's vector, so
// that vector must outlive it and must not change in the meantime.
const ListedProperty *find_row(const std::vector<ListedProperty> &p_rows, const std::string &p_name) {
	for (const ListedProperty &row : p_rows) {
		if (row.name == p_name) {
			return &row;
		}
	}
	return nullptr;
}

// ---- Reads and writes by name.

TEST_F(ObjectPropertiesTest, ClassPropertiesGoThroughTheirSetterAndGetter) {
	Gadget *gadget = memnew(Gadget);
	bool valid = false;

	// The flag starts out false, so a true result can only come from the call. Reading the field
	// directly then shows that the setter really ran.
	gadget->set("speed", 5, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(gadget->speed, 5);
	EXPECT_EQ(int(gadget->get("speed", &valid)), 5);
	EXPECT_TRUE(valid);

	gadget->set("position", Vector2(1, 2), &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(Vector2(gadget->get("position")), Vector2(1, 2));

	// Without the out flag the write still happens.
	gadget->set("speed", 8);
	EXPECT_EQ(gadget->speed, 8);
	memdelete(gadget);
}

TEST_F(ObjectPropertiesTest, ReadOnlyClassPropertyRefusesWritesWithoutFallingThrough) {
	Gadget *gadget = memnew(Gadget);
	bool valid = true;
	// "label" can be read but not written. The class knows the name, so it ends the search with a
	// failure and the write doesn't go on to the hooks. The flag starts as true to prove that the
	// call clears it.
	gadget->set("label", "other", &valid);
	EXPECT_FALSE(valid);
	EXPECT_EQ(String(gadget->get("label", &valid)), String("gadget"));
	EXPECT_TRUE(valid);
	memdelete(gadget);
}

TEST_F(ObjectPropertiesTest, ClassHooksAnswerWhatNoEarlierSourceKnows) {
	Gadget *gadget = memnew(Gadget);
	bool valid = false;
	// "hooked" is not a registered property. The write gets past the class's registered ones and
	// is taken by the class's own set hook, and the read below returns the same way.
	gadget->set("hooked", "value", &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(String(gadget->hooked), String("value"));
	EXPECT_EQ(String(gadget->get("hooked", &valid)), String("value"));
	EXPECT_TRUE(valid);
	memdelete(gadget);
}

TEST_F(ObjectPropertiesTest, UnknownNamesAreNotValidAndPrintNothing) {
	ErrorCapture errors;
	Gadget *gadget = memnew(Gadget);
	bool valid = true;
	gadget->set("missing", 1, &valid);
	EXPECT_FALSE(valid);
	// The flag is set back to true so that the next false must come from get() and not from the
	// set() before it.
	valid = true;
	EXPECT_EQ(gadget->get("missing", &valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
	EXPECT_TRUE(errors.errors.empty());
	memdelete(gadget);
}

TEST_F(ObjectPropertiesTest, ScriptInstanceIsAskedBeforeTheClass) {
	Ref<TestScript> script;
	script.instantiate();
	script->behaviour.handles_speed = true;
	Gadget *gadget = memnew(Gadget);
	gadget->set_script(script);
	ASSERT_NE(gadget->get_script_instance(), nullptr);

	bool valid = false;
	gadget->set("speed", 42, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(gadget->speed, 0) << "the class setter must not run when the script took the write";
	// The read also stops at the script, giving 42 while the class field still holds 0.
	EXPECT_EQ(int(gadget->get("speed")), 42);

	// A name only the script knows.
	EXPECT_EQ(int(gadget->get("health", &valid)), 100);
	EXPECT_TRUE(valid);
	memdelete(gadget);
}

TEST_F(ObjectPropertiesTest, ScriptPropertyReadsAndWritesTheAttachedScript) {
	Ref<TestScript> script;
	script.instantiate();
	Gadget *gadget = memnew(Gadget);
	bool valid = false;

	// With no script attached the value is nil, yet the read counts as valid because the name
	// itself is known.
	EXPECT_EQ(gadget->get("script", &valid).get_type(), Variant::NIL);
	EXPECT_TRUE(valid);

	gadget->set("script", script, &valid);
	EXPECT_TRUE(valid);
	EXPECT_NE(gadget->get_script_instance(), nullptr);
	EXPECT_EQ(static_cast<Object *>(gadget->get("script")), script.ptr());

	// Writing nil detaches the script and drops its instance. It is a valid write, not an error.
	gadget->set("script", Variant(), &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(gadget->get_script_instance(), nullptr);
	memdelete(gadget);
}

// ---- Extension classes.

struct ExtensionProbe {
	// The callbacks are static functions that ignore their instance argument, so what they store
	// and count lives in static members. These keep their values between uses, and a test that
	// counts must reset them first.
	static inline Variant stored;
	static inline int set_calls = 0;
	static bool set(void *, const StringName *p_name, const Variant *p_value) {
		set_calls++;
		// The write side also claims "speed", a name the class owns, to show who is asked first.
		// The read side answers only "ext_value". Returning false passes a name on to the next
		// source.
		if (*p_name == "ext_value" || *p_name == "speed") {
			stored = *p_value;
			return true;
		}
		return false;
	}
	static bool get(void *, const StringName *p_name, Variant *r_value) {
		if (*p_name == "ext_value") {
			*r_value = stored;
			return true;
		}
		return false;
	}
	// The extension's own records: names as interned names, the hint string as a String.
	static inline StringName listed_name;
	static inline StringName listed_class;
	static inline String listed_hint;
	static inline QZExtensionPropertyInfo listed[1];
	static inline int released = 0;
	static const QZExtensionPropertyInfo *list(void *, uint32_t *r_count) {
		listed_name = StringName("ext_value");
		// The record holds the addresses of the name, class and hint string, not their contents.
		// All three are static so that they outlive this call, and the hint text can still be
		// filled in after its address is stored.
		listed[0] = { QZExtensionVariantType(Variant::FLOAT), &listed_name, &listed_class, uint32_t(PROPERTY_HINT_RANGE), &listed_hint, uint32_t(PROPERTY_USAGE_DEFAULT) };
		listed_hint = "0,10";
		*r_count = 1;
		return listed;
	}
	static void release(void *, const QZExtensionPropertyInfo *p_list) {
		// Only the very array handed out by list() counts, so the counter also shows that the
		// caller gives back the same pointer.
		if (p_list == listed) {
			released++;
		}
	}
	// Edits the property in place, through the pointers in the record. It returns 1 when something
	// changed and 0 when the property was left alone.
	static uint8_t validate(void *, QZExtensionPropertyInfo *r_property) {
		if (*static_cast<const StringName *>(r_property->name) == StringName("speed")) {
			*static_cast<String *>(r_property->hint_string) += ", then by extension";
			r_property->usage |= PROPERTY_USAGE_READ_ONLY;
			return 1;
		}
		return 0;
	}
};

TEST_F(ObjectPropertiesTest, ExtensionCallbacksComeAfterTheScriptAndBeforeTheClass) {
	// The record lives on the stack and the gadget refers to it once attached, which is why
	// detach() comes before the gadget is deleted.
	ObjectQZExtension record;
	record.class_name = "ExtGadget";
	record.set_callback = ExtensionProbe::set;
	record.get_callback = ExtensionProbe::get;
	record.property_list_callback = ExtensionProbe::list;
	record.property_list_release_alt = ExtensionProbe::release;
	record.validate_callback = ExtensionProbe::validate;
	ExtensionProbe::released = 0;

	ExtendedGadget *gadget = memnew(ExtendedGadget);
	gadget->attach(&record);

	bool valid = false;
	gadget->set("speed", 3, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(gadget->speed, 0) << "the extension took the write before the class database";
	EXPECT_EQ(int(ExtensionProbe::stored), 3);

	gadget->set("ext_value", 2.5, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(double(gadget->get("ext_value", &valid)), 2.5);
	EXPECT_TRUE(valid);

	// The extension's category, then its listed property; the release goes through the
	// alternative entry because the first one is absent.
	const std::vector<ListedProperty> rows = list_of(gadget);
	// The first two rows are indexed below, so a shorter list must stop the test here.
	ASSERT_GE(rows.size(), 2u);
	EXPECT_EQ(rows[0], (ListedProperty{ "ExtGadget", Variant::NIL, 0, "ExtGadget", PROPERTY_USAGE_CATEGORY, "" }));
	EXPECT_EQ(rows[1], (ListedProperty{ "ext_value", Variant::FLOAT, PROPERTY_HINT_RANGE, "0,10", PROPERTY_USAGE_DEFAULT, "" }));
	// One listing must lead to exactly one release.
	EXPECT_EQ(ExtensionProbe::released, 1);

	// Validation runs the other way round from writing: the class goes first and the extension
	// adds to its result. The order can be read off the hint text.
	PropertyInfo speed(Variant::INT, "speed");
	gadget->validate_property(speed);
	EXPECT_EQ(std_string(speed.hint_string), "validated by class, then by extension");
	EXPECT_TRUE(speed.usage & PROPERTY_USAGE_READ_ONLY);
	// The static member would otherwise hold on to the interned name until the program exits.
	ExtensionProbe::listed_name = StringName();

	gadget->detach();
	memdelete(gadget);
}

// ---- Property paths.

TEST_F(ObjectPropertiesTest, IndexedReadsWalkSubProperties) {
	Gadget *gadget = memnew(Gadget);
	gadget->position = Vector2(3, 4);
	bool valid = true;

	// An empty path names no property, so it gives nil and clears the flag.
	EXPECT_EQ(gadget->get_indexed(Vector<StringName>(), &valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);

	// The first name fetches the property and each later one takes a part of the value so far:
	// "position" gives (3, 4), then "x" gives 3.
	EXPECT_EQ(double(gadget->get_indexed({ "position", "x" }, &valid)), 3.0);
	EXPECT_TRUE(valid);
	EXPECT_EQ(double(gadget->_get_indexed_bind(NodePath("position:y"))), 4.0);
	// A leading colon makes no difference to the steps that are walked.
	EXPECT_EQ(double(gadget->_get_indexed_bind(NodePath(":position:y"))), 4.0);

	// The failing step is the second here and the first in the next call. Both must clear the
	// flag.
	gadget->get_indexed({ "position", "z" }, &valid);
	EXPECT_FALSE(valid);
	gadget->get_indexed({ "missing", "x" }, &valid);
	EXPECT_FALSE(valid);
	memdelete(gadget);
}

TEST_F(ObjectPropertiesTest, IndexedWritesReadModifyAndWriteBackTheWholeValue) {
	Gadget *gadget = memnew(Gadget);
	gadget->position = Vector2(3, 4);
	bool valid = false;

	// The value is read, changed and written back as a whole: (3, 4) is fetched, x becomes 5, and
	// (5, 4) goes back to the property.
	gadget->set_indexed({ "position", "x" }, 5, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(gadget->position, Vector2(5, 4));

	// The bound form takes a NodePath and no flag, so only the stored value can show that it
	// worked.
	gadget->_set_indexed_bind(NodePath("position:y"), 6.5);
	EXPECT_EQ(gadget->position, Vector2(5, 6.5));

	// One name is a plain write.
	gadget->set_indexed({ "speed" }, 9, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(gadget->speed, 9);

	gadget->set_indexed(Vector<StringName>(), 1, &valid);
	EXPECT_FALSE(valid);
	memdelete(gadget);
}

TEST_F(ObjectPropertiesTest, IndexedWriteThroughAMissingStepWritesNothing) {
	ErrorCapture errors;
	Gadget *gadget = memnew(Gadget);
	gadget->position = Vector2(3, 4);
	bool valid = true;

	// Reading "position" works, but the copy has no "q" to change. The write-back is left out and
	// the property keeps (3, 4).
	gadget->set_indexed({ "position", "q" }, 5, &valid);
	EXPECT_FALSE(valid);
	EXPECT_EQ(gadget->position, Vector2(3, 4));

	valid = true;
	gadget->set_indexed({ "missing", "x" }, 5, &valid);
	EXPECT_FALSE(valid);

	// An intermediate step that does not exist: nothing read is written back.
	valid = true;
	gadget->set_indexed({ "position", "x", "y" }, 5, &valid);
	EXPECT_FALSE(valid);
	EXPECT_EQ(gadget->position, Vector2(3, 4));
	// All three failures are told through the flag alone, with nothing printed.
	EXPECT_TRUE(errors.errors.empty());
	memdelete(gadget);
}

TEST_F(ObjectPropertiesTest, IndexedPathsReachIntoDictionariesAndObjects) {
	Gadget *outer = memnew(Gadget);
	Gadget *inner = memnew(Gadget);
	Dictionary settings;
	settings["inner"] = inner;
	settings["level"] = 1;
	outer->hooked = settings;

	bool valid = false;
	EXPECT_EQ(int(outer->get_indexed({ "hooked", "level" }, &valid)), 1);
	EXPECT_TRUE(valid);

	// The walk goes from the dictionary in "hooked" to the object stored under "inner" and sets
	// speed on it. The change shows on `inner` itself because the dictionary refers to the object
	// and holds no copy.
	outer->set_indexed({ "hooked", "inner", "speed" }, 12, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(inner->speed, 12);
	EXPECT_EQ(int(outer->get_indexed({ "hooked", "inner", "speed" })), 12);

	outer->set_indexed({ "hooked", "level" }, 2, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(int(Dictionary(outer->hooked)["level"]), 2);

	// The dictionary keeps its entry for the object after this, so the next read meets a reference
	// to something already freed.
	memdelete(inner);
	// A freed object on the path: not found, nothing touched.
	outer->get_indexed({ "hooked", "inner", "speed" }, &valid);
	EXPECT_FALSE(valid);
	memdelete(outer);
}

// ---- Property list.

TEST_F(ObjectPropertiesTest, PlainObjectListsScriptThenMetadata) {
	Object *object = memnew(Object);
	object->set_meta("x", 1);
	const std::vector<ListedProperty> rows = list_of(object);
	const std::vector<ListedProperty> expected = {
		{ "script", Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "Script", 1048590, "Script" },
		{ "metadata/x", Variant::INT, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT, "" },
	};
	EXPECT_EQ(rows, expected);
	memdelete(object);
}

TEST_F(ObjectPropertiesTest, ClassPropertiesAndHooksComeBeforeScriptEntry) {
	Ref<TestScript> script;
	script.instantiate();
	Gadget *gadget = memnew(Gadget);
	gadget->set_script(script);
	gadget->set_meta("note", "n");

	const std::vector<ListedProperty> rows = list_of(gadget);
	std::vector<std::string> names;
	for (const ListedProperty &row : rows) {
		names.push_back(row.name);
	}
	// The expected order is the category row named after the class, its registered properties, the
	// hook's own entry, "script", the script's properties, and metadata last.
	const std::vector<std::string> expected = { "Gadget", "speed", "position", "label", "hooked", "script", "health", "metadata/note" };
	EXPECT_EQ(names, expected);

	// Reversed: the script's properties first.
	const std::vector<ListedProperty> reversed = list_of(gadget, true);
	ASSERT_FALSE(reversed.empty());
	EXPECT_EQ(reversed.front().name, "health");
	memdelete(gadget);
}

TEST_F(ObjectPropertiesTest, ScriptObjectsListTheirScriptEntryWithoutEditorUsage) {
	Ref<TestScript> script;
	script.instantiate();
	const std::vector<ListedProperty> rows = list_of(script.ptr());
	const ListedProperty *entry = find_row(rows, "script");
	ASSERT_NE(entry, nullptr);
	// 1048586 is the 1048590 expected for a plain object less 4, the editor usage bit.
	EXPECT_EQ(entry->usage, 1048586u);
}

TEST_F(ObjectPropertiesTest, ObjectMetadataIsListedAsResourceOrScript) {
	Ref<TestScript> script;
	script.instantiate();
	Ref<Shared> shared;
	shared.instantiate();
	Object *object = memnew(Object);
	Object *doomed = memnew(Object);
	object->set_meta("a_script", script);
	object->set_meta("a_resource", shared);
	object->set_meta("gone", doomed);
	// Deleting the object leaves its metadata entry in place, so the listing below has to cope
	// with a value whose object is gone.
	memdelete(doomed);

	const std::vector<ListedProperty> rows = list_of(object);
	const ListedProperty *script_row = find_row(rows, "metadata/a_script");
	const ListedProperty *resource_row = find_row(rows, "metadata/a_resource");
	const ListedProperty *gone_row = find_row(rows, "metadata/gone");
	ASSERT_NE(script_row, nullptr);
	ASSERT_NE(resource_row, nullptr);
	ASSERT_NE(gone_row, nullptr);
	// 1048582 is 1048576 + 6: a script has the same 6 as the resource row below, with one more bit
	// set.
	EXPECT_EQ(*script_row, (ListedProperty{ "metadata/a_script", Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "Script", 1048582, "" }));
	EXPECT_EQ(*resource_row, (ListedProperty{ "metadata/a_resource", Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "Resource", 6, "" }));
	// A freed object is not asked anything; it is listed as a plain resource slot.
	EXPECT_EQ(*gone_row, (ListedProperty{ "metadata/gone", Variant::OBJECT, PROPERTY_HINT_RESOURCE_TYPE, "Resource", 6, "" }));
	memdelete(object);
}

TEST_F(ObjectPropertiesTest, ValidationRunsClassThenScript) {
	Ref<TestScript> script;
	script.instantiate();
	Gadget *gadget = memnew(Gadget);
	PropertyInfo speed(Variant::INT, "speed");
	gadget->validate_property(speed);
	EXPECT_EQ(std_string(speed.hint_string), "validated by class");

	gadget->set_script(script);
	// A fresh PropertyInfo is needed because the first call already changed the hint text in
	// `speed`.
	PropertyInfo again(Variant::INT, "speed");
	gadget->validate_property(again);
	EXPECT_EQ(std_string(again.hint_string), "validated by class, then by script");
	memdelete(gadget);
}

TEST_F(ObjectPropertiesTest, RevertAsksScriptThenClass) {
	Ref<TestScript> script;
	script.instantiate();
	Gadget *gadget = memnew(Gadget);

	EXPECT_TRUE(gadget->property_can_revert("speed"));
	EXPECT_EQ(int(gadget->property_get_revert("speed")), 10);
	// The class offers no revert value for "position", so the question is answered with false and
	// the value is nil.
	EXPECT_FALSE(gadget->property_can_revert("position"));
	EXPECT_EQ(gadget->property_get_revert("position").get_type(), Variant::NIL);

	script->behaviour.can_revert_speed = true;
	gadget->set_script(script);
	EXPECT_TRUE(gadget->property_can_revert("speed"));
	// Both sources have an answer for "speed". The script's 99 wins over the class's 10.
	EXPECT_EQ(int(gadget->property_get_revert("speed")), 99);
	memdelete(gadget);
}

TEST_F(ObjectPropertiesTest, KeyedAccessTakesOnlyTextKeys) {
	Gadget *gadget = memnew(Gadget);
	bool valid = true;
	// A number can't name a property, so the read gives nil and clears the flag. String and
	// StringName keys both work, as the calls further down show.
	EXPECT_EQ(gadget->get_keyed(5, &valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);

	gadget->set_keyed(5, 1, &valid);
	EXPECT_FALSE(valid);

	gadget->set_keyed(String("speed"), 4, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(int(gadget->get_keyed(StringName("speed"), &valid)), 4);
	EXPECT_TRUE(valid);
	memdelete(gadget);
}

// ---- Metadata.

TEST_F(ObjectPropertiesTest, MetadataAddReadListAndRemove) {
	Object *object = memnew(Object);
	object->set_meta("b", 2);
	object->set_meta("a", "one");
	object->set_meta("_hidden", 3.5);

	EXPECT_TRUE(object->has_meta("a"));
	EXPECT_EQ(int(object->get_meta("b")), 2);

	List<StringName> names;
	object->get_meta_list(&names);
	std::vector<std::string> listed;
	for (const StringName &name : names) {
		listed.push_back(std_string(name));
	}
	// Names come back in the order they were added, not sorted, and a leading underscore doesn't
	// hide an entry.
	EXPECT_EQ(listed, (std::vector<std::string>{ "b", "a", "_hidden" }));

	const Array bound = object->_get_meta_list_bind();
	ASSERT_EQ(bound.size(), 3);
	EXPECT_EQ(bound[0].get_type(), Variant::STRING_NAME);
	EXPECT_EQ(StringName(bound[1]), StringName("a"));

	// Changing a value keeps its place.
	object->set_meta("b", 20);
	object->remove_meta("a");
	EXPECT_FALSE(object->has_meta("a"));
	// Cleared first, so that the size check counts only the names from the second call.
	names.clear();
	object->get_meta_list(&names);
	ASSERT_EQ(names.size(), 2);
	EXPECT_EQ(names.front()->get(), StringName("b"));
	EXPECT_EQ(int(object->get_meta("b")), 20);

	// Storing nil removes; removing an absent name changes nothing.
	object->set_meta("b", Variant());
	object->remove_meta("never");
	EXPECT_FALSE(object->has_meta("b"));
	EXPECT_TRUE(object->has_meta("_hidden"));
	memdelete(object);
}

TEST_F(ObjectPropertiesTest, MetadataIsReachableAsProperties) {
	Object *object = memnew(Object);
	object->set_meta("x", 1);
	bool valid = false;
	EXPECT_EQ(int(object->get("metadata/x", &valid)), 1);
	EXPECT_TRUE(valid);

	// The part after "metadata/" is the entry's name. Property and metadata calls share one stored
	// value, so get_meta() sees the 2 written here.
	object->set("metadata/x", 2, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(int(object->get_meta("x")), 2);

	// A name that does not exist yet: not readable, and a write creates it.
	valid = true;
	EXPECT_EQ(object->get("metadata/y", &valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
	object->set("metadata/y", 3, &valid);
	EXPECT_TRUE(valid);
	EXPECT_TRUE(object->has_meta("y"));
	EXPECT_EQ(int(object->get("metadata/y")), 3);

	// Removing the entry removes its property too.
	object->remove_meta("y");
	object->get("metadata/y", &valid);
	EXPECT_FALSE(valid);
	memdelete(object);
}

TEST_F(ObjectPropertiesTest, MetadataValuesStayReachableWhileTheMapGrows) {
	Object *object = memnew(Object);
	object->set_meta("first", 1);
	// The property "metadata/first" exists before these 200 additions make the map grow. If it
	// held on to an old address of its value, the write after the loop would miss the entry that
	// get_meta() reads.
	for (int i = 0; i < 200; i++) {
		object->set_meta(StringName("entry_" + itos(i)), i);
	}
	object->set("metadata/first", 5);
	EXPECT_EQ(int(object->get_meta("first")), 5);
	EXPECT_EQ(int(object->get("metadata/entry_150")), 150);
	memdelete(object);
}

TEST_F(ObjectPropertiesTest, InvalidMetadataNamesAreRefused) {
	Object *object = memnew(Object);
	// The list includes a leading digit, a space, a slash and a byte outside ASCII, each of which
	// breaks the rule for identifiers.
	const char *const bad_names[] = { "", "1abc", "with space", "a/b", "caf\xe9" };
	for (const char *name : bad_names) {
		SCOPED_TRACE(name);
		// A new capture on every pass makes the count of one apply to this name alone.
		ErrorCapture errors;
		object->set_meta(StringName(name), 1);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].function, "Object::set_meta");
		EXPECT_EQ(errors.errors[0].error, "Condition \"!p_name.operator String().is_valid_ascii_identifier()\" is true.");
		EXPECT_EQ(errors.errors[0].message, std::string("Invalid metadata identifier: '") + std_string(String(name)) + "'.");
		EXPECT_FALSE(object->has_meta(StringName(name)));
	}

	// Through the property path the write reports the same error, and the flag still says valid.
	ErrorCapture errors;
	bool valid = false;
	object->set("metadata/bad name", 1, &valid);
	EXPECT_TRUE(valid);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].message, "Invalid metadata identifier: 'bad name'.");
	List<StringName> names;
	object->get_meta_list(&names);
	// A refused name must leave no entry behind, whichever way the write came in.
	EXPECT_EQ(names.size(), 0);
	memdelete(object);
}

TEST_F(ObjectPropertiesTest, MissingMetadataGivesTheDefaultOrAnError) {
	Object *object = memnew(Object);
	{
		ErrorCapture errors;
		// With a default given, a missing entry is an expected case: the default comes back and
		// nothing is reported.
		EXPECT_EQ(int(object->get_meta("missing", 5)), 5);
		EXPECT_TRUE(errors.errors.empty());
	}
	ErrorCapture errors;
	// Without a default the same miss is reported as an error and gives nil.
	EXPECT_EQ(object->get_meta("missing").get_type(), Variant::NIL);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].function, "Object::get_meta");
	EXPECT_EQ(errors.errors[0].error, "Method/function failed. Returning: Variant()");
	EXPECT_EQ(errors.errors[0].message, "The object does not have any 'meta' values with the key 'missing'.");
	memdelete(object);
}

TEST_F(ObjectPropertiesTest, MergeMetadataCopiesAndOverwritesButKeepsOwnEntries) {
	Object *target = memnew(Object);
	Object *source = memnew(Object);
	target->set_meta("own", 1);
	target->set_meta("shared", 2);
	source->set_meta("shared", 20);
	source->set_meta("extra", 30);

	target->merge_metadata_from(source);
	EXPECT_EQ(int(target->get_meta("own")), 1);
	// Both objects have "shared", and the source's 20 replaces the target's 2.
	EXPECT_EQ(int(target->get_meta("shared")), 20);
	EXPECT_EQ(int(target->get_meta("extra")), 30);
	// A merged entry must also be reachable as a property, just like one added with set_meta().
	EXPECT_EQ(int(target->get("metadata/extra")), 30);

	// Merging an object into itself changes nothing.
	target->merge_metadata_from(target);
	List<StringName> names;
	target->get_meta_list(&names);
	// The count is still own, shared and extra, with nothing lost or doubled by merging the map
	// into itself.
	EXPECT_EQ(names.size(), 3);
	memdelete(source);
	memdelete(target);
}

TEST_F(ObjectPropertiesTest, ScriptFacingPropertyListIsDictionaries) {
	Object *object = memnew(Object);
	object->set_meta("x", 1);
	const Array list = object->_get_property_list_bind();
	// The two entries are "script" and "metadata/x", so index 1 below is the metadata one.
	ASSERT_EQ(list.size(), 2);
	const Dictionary last = list[1];
	EXPECT_EQ(String(last["name"]), String("metadata/x"));
	EXPECT_EQ(int(last["type"]), int(Variant::INT));
	EXPECT_EQ(int(last["usage"]), int(PROPERTY_USAGE_DEFAULT));
	memdelete(object);
}

} // namespace
