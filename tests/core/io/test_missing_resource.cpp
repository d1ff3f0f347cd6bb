// MissingResource: recording properties, changing only recorded ones afterwards, the property list
// (recorded entries stored, the two own properties never stored) and the class name for saving.

#include "tests/core/io/resource_test_support.h"

#include "core/io/missing_resource.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Exercises a resource that takes any property while recording is on, and afterwards only changes
// the ones it already holds. The fixture registers the class with ClassDB after the base set-up,
// because the second test creates its object by name. The first test walks one instance through
// the whole order: record, stop recording, read and write, then list the properties and ask for
// both class names. The second starts from an untouched instance, which must have recording off
// and nothing recorded.
class MissingResourceTest : public ResourceTestBase {
protected:
	void SetUp() override {
		ResourceTestBase::SetUp();
		// SetUp runs before each test but the registration outlasts a test, so the static flag
		// lets only the first run register.
		static bool registered = false;
		if (!registered) {
			registered = true;
			ClassDB::register_class<MissingResource>();
		}
	}
};

TEST_F(MissingResourceTest, RecordsWhileRecordingThenOnlyChangesRecorded) {
	Ref<MissingResource> m;
	m.instantiate();
	m->set_original_class("LostClass");
	m->set_recording_properties(true);
	m->set("a", 1);
	m->set("b", "text");
	m->set("a", 2); // keeps its place, takes the new value
	m->set_recording_properties(false);

	bool valid = false;
	EXPECT_EQ(int(m->get("a", &valid)), 2);
	EXPECT_TRUE(valid);

	m->set("b", "changed", &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(String(m->get("b")), "changed");
	m->set("never_recorded", 5, &valid);
	EXPECT_FALSE(valid);
	m->get("never_recorded", &valid);
	EXPECT_FALSE(valid);

	List<PropertyInfo> props;
	m->get_property_list(&props);
	std::vector<std::string> stored;
	// Turns true when the loop passes the category entry; meeting "a" while it is still false
	// means that the list order is wrong.
	bool category_seen = false;
	for (const PropertyInfo &p : props) {
		if (p.usage == PROPERTY_USAGE_CATEGORY && p.name == StringName("MissingResource")) {
			category_seen = true;
		}
		if (p.name == StringName("a")) {
			EXPECT_TRUE(category_seen) << "recorded entries follow the class category";
		}
		if (p.usage & PROPERTY_USAGE_STORAGE) {
			stored.push_back(String(p.name).utf8().get_data());
		}
		if (p.name == StringName("a")) {
			EXPECT_EQ(p.type, Variant::INT);
			EXPECT_EQ(p.usage, uint32_t(PROPERTY_USAGE_DEFAULT));
		}
	}
	// Recorded entries come in recording order; the placeholder's own two are never stored.
	const auto a = std::find(stored.begin(), stored.end(), "a");
	const auto b = std::find(stored.begin(), stored.end(), "b");
	// Both must be found before they are compared: a missing "b" would be end(), and the order
	// check would then pass for nothing.
	ASSERT_NE(a, stored.end());
	ASSERT_NE(b, stored.end());
	EXPECT_LT(a, b);
	EXPECT_EQ(std::find(stored.begin(), stored.end(), "original_class"), stored.end());
	EXPECT_EQ(std::find(stored.begin(), stored.end(), "recording_properties"), stored.end());

	EXPECT_EQ(m->get_class_for_saving(), "LostClass");
	EXPECT_EQ(m->get_class(), "MissingResource");
	Ref<Resource> plain;
	plain.instantiate();
	EXPECT_EQ(plain->get_class_for_saving(), "Resource");
}

TEST_F(MissingResourceTest, CreatableByClassName) {
	Object *obj = ClassDB::instantiate("MissingResource");
	ASSERT_NE(obj, nullptr);
	// The cast gives null for an object of another type, so the validity check below covers the
	// type as well.
	Ref<MissingResource> m(Object::down_cast<MissingResource>(obj));
	ASSERT_TRUE(m.is_valid());
	EXPECT_TRUE(m->is_class("Resource"));
	EXPECT_FALSE(m->is_recording_properties());
	List<PropertyInfo> props;
	m->get_property_list(&props);
	for (const PropertyInfo &p : props) {
		EXPECT_NE(p.name, StringName("a"));
	}
}

} // namespace
