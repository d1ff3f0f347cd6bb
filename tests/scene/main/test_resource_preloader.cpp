// ResourcePreloader: unique names, renaming, the saved form (names sorted by code point) and
// reading it back, with the errors of absent names and bad saved values.

#include "core/io/resource.h"
#include "core/object/class_db.h"
#include "scene/main/resource_preloader.h"
#include "tests/scene/main/scene_main_test_environment.h"

namespace {

// Standard strings compare directly with literal lists and print readably when a check fails. The
// UTF-8 buffer is temporary, but push_back copies the text before it goes away.
std::vector<std::string> preloader_names(const Vector<String> &p_names) {
	std::vector<std::string> names;
	for (const String &name : p_names) {
		names.push_back(name.utf8().get_data());
	}
	return names;
}

class ResourcePreloaderTest : public testing::Test {
protected:
	// The node is never put in a tree, so TearDown has to delete it. The resources are reference
	// counted and need no cleanup.
	ResourcePreloader *preloader = nullptr;
	Ref<Resource> one;
	Ref<Resource> two;
	Ref<Resource> three;

	void SetUp() override {
		preloader = memnew(ResourcePreloader);
		// Three separate objects, so comparing references shows which resource sits under which
		// name.
		one.instantiate();
		two.instantiate();
		three.instantiate();
	}
	void TearDown() override { memdelete(preloader); }
};

TEST_F(ResourcePreloaderTest, UniqueNamesAndInsertionOrder) {
	preloader->add_resource("a", one);
	preloader->add_resource("a", two);
	// Numbering starts at 2, and taken names are passed over: "a" and "a 2" exist by now, so this
	// one becomes "a 3".
	preloader->add_resource("a", three);
	EXPECT_EQ(preloader_names(preloader->get_resource_list()), (std::vector<std::string>{ "a", "a 2", "a 3" }));
	EXPECT_EQ(preloader->get_resource("a 3"), three);
	// The passed name is not split into base and number. "a 2" is taken, so " 2" is added to it,
	// giving "a 2 2" and not "a 4".
	preloader->add_resource("a 2", one);
	EXPECT_TRUE(preloader->has_resource("a 2 2")) << "the suffix goes on the name passed in";

	ErrorCapture capture;
	preloader->add_resource("free", Ref<Resource>());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_resource.is_null()\" is true.");
	EXPECT_FALSE(preloader->has_resource("free"));
}

TEST_F(ResourcePreloaderTest, RenamingAndRemoving) {
	preloader->add_resource("a", one);
	preloader->add_resource("b", two);
	preloader->add_resource("c", three);
	// The entry leaves its place and is added at the end under a free name. "b" is in use, so a,
	// b, c becomes b, c, "b 2".
	preloader->rename_resource("a", "b");
	EXPECT_EQ(preloader_names(preloader->get_resource_list()), (std::vector<std::string>{ "b", "c", "b 2" }));
	EXPECT_EQ(preloader->get_resource("b 2"), one);
	// The old entry has to go before a free name is sought. Otherwise "b" would collide with
	// itself and, with "b 2" also taken, end up as "b 3".
	preloader->rename_resource("b", "b");
	EXPECT_EQ(preloader_names(preloader->get_resource_list()), (std::vector<std::string>{ "c", "b 2", "b" })) << "moved to the end, name kept";

	ErrorCapture capture;
	// The absent name is used in three reporting calls, in the order of the messages checked
	// below. The fourth, has_resource, adds no error, which the count of 3 proves.
	preloader->rename_resource("x", "y");
	preloader->remove_resource("x");
	EXPECT_EQ(preloader->get_resource("x"), Ref<Resource>());
	EXPECT_FALSE(preloader->has_resource("x"));
	ASSERT_EQ(capture.errors.size(), 3u) << "has_resource is silent";
	EXPECT_EQ(capture.errors[0].error, "Condition \"!resources.has(p_from_name)\" is true.");
	EXPECT_EQ(capture.errors[1].error, "Condition \"!resources.has(p_name)\" is true.");
	EXPECT_EQ(capture.errors[2].error, "Condition \"!resources.has(p_name)\" is true. Returning: Ref<Resource>()");
	preloader->remove_resource("c");
	EXPECT_EQ(preloader->get_resource_list().size(), 2);
}

TEST_F(ResourcePreloaderTest, SavedFormIsSortedByCodePoint) {
	EXPECT_EQ(Array(preloader->get("resources")).size(), 2);
	EXPECT_EQ(Vector<String>(Array(preloader->get("resources"))[0]).size(), 0) << "two empty arrays";

	preloader->add_resource("b", one);
	preloader->add_resource("a", two);
	preloader->add_resource("C", three);
	EXPECT_EQ(preloader_names(preloader->get_resource_list()), (std::vector<std::string>{ "b", "a", "C" }));
	const Array saved = preloader->get("resources");
	ASSERT_EQ(saved.size(), 2);
	// Capitals come before small letters by code point: C is 67, a is 97, b is 98. The live list
	// keeps its insertion order b, a, C; only the saved form is sorted.
	EXPECT_EQ(preloader_names(saved[0]), (std::vector<std::string>{ "C", "a", "b" }));
	const Array resources = saved[1];
	// The second array runs parallel to the names, so it is reordered with them: C holds three at
	// index 0, a holds two at 1, b holds one at 2.
	EXPECT_EQ(Ref<Resource>(resources[0]), three);
	EXPECT_EQ(Ref<Resource>(resources[2]), one);

	PropertyInfo info;
	ASSERT_TRUE(ClassDB::get_property_info("ResourcePreloader", "resources", &info));
	// The flags are compared for equality, so an added flag, such as one showing the property in
	// the editor, fails as well as a lost one.
	EXPECT_EQ(info.usage, uint32_t(PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_INTERNAL));

	// Written back into a fresh node (as loading a scene does): entries in name order.
	ResourcePreloader *loaded = memnew(ResourcePreloader);
	loaded->set("resources", saved);
	// The original order b, a, C does not survive saving and loading.
	EXPECT_EQ(preloader_names(loaded->get_resource_list()), (std::vector<std::string>{ "C", "a", "b" }));
	EXPECT_EQ(loaded->get_resource("b"), one);
	memdelete(loaded);
}

TEST_F(ResourcePreloaderTest, BadSavedValues) {
	preloader->add_resource("kept", one);
	ErrorCapture capture;
	Array single;
	single.push_back(Vector<String>());
	preloader->_set_resources(single);
	EXPECT_EQ(preloader->get_resource_list().size(), 0) << "emptied before the check";
	EXPECT_EQ(capture.errors.back().error, "Condition \"p_data.size() != 2\" is true.");

	Vector<String> names;
	names.push_back("x");
	Array mismatched;
	mismatched.push_back(names);
	mismatched.push_back(Array());
	// One name against no resources: the outer size of 2 passes the first check and the inner
	// sizes, 1 and 0, fail the second.
	preloader->_set_resources(mismatched);
	EXPECT_EQ(capture.errors.back().error, "Condition \"names.size() != resdata.size()\" is true.");

	// Two equal names: the later resource wins without an error. A null: skipped with a report.
	names.push_back("x");
	names.push_back("y");
	names.push_back("z");
	Array resources;
	resources.push_back(one);
	resources.push_back(two);
	resources.push_back(Variant());
	// The number is not a resource and converts to a null reference, so it is skipped like the
	// null before it. These two entries account for the two errors expected below.
	resources.push_back(3);
	Array data;
	data.push_back(names);
	data.push_back(resources);
	capture.errors.clear();
	preloader->_set_resources(data);
	EXPECT_EQ(preloader_names(preloader->get_resource_list()), (std::vector<std::string>{ "x" }));
	// Loading does not make names unique as add_resource does: the second "x" replaces the first
	// instead of becoming "x 2".
	EXPECT_EQ(preloader->get_resource("x"), two);
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"resource.is_null()\" is true. Continuing.");
}

} // namespace
