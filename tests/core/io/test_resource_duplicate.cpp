// Resource duplication: shallow and deep copies, the three deep modes, the always- and
// never-duplicate flags, shared sub-resources copied once, cycles, typed arrays, per-scene copies,
// adopting a scene (also through a cycle) and the value duplication's container pass.

#include "tests/core/io/resource_test_support.h"
#include "tests/error_capture.h"

#include "core/object/script_language.h"

namespace {

using ResourceDuplicateTest = ResourceTestBase;

Ref<TestDataResource> make(int p_value, const String &p_path = String()) {
	Ref<TestDataResource> r;
	r.instantiate();
	r->set_value(p_value);
	if (!p_path.is_empty()) {
		r->set_path(p_path);
	}
	return r;
}

Ref<TestDataResource> as_data(const Variant &p_value) {
	return Ref<TestDataResource>(p_value);
}

TEST_F(ResourceDuplicateTest, ShallowCopySharesEverythingButAlwaysDuplicate) {
	Ref<TestDataResource> src = make(1);
	src->set_name("n");
	src->set_scene_unique_id("id1");
	src->set_path("res://src.res");
	src->sub = make(2);
	src->always = make(3);
	Array list;
	list.push_back(5);
	src->list = list;

	Ref<TestDataResource> copy = src->duplicate(false);
	ASSERT_TRUE(copy.is_valid());
	EXPECT_NE(copy, src);
	EXPECT_EQ(copy->value, 1);
	EXPECT_EQ(copy->get_name(), "n");
	EXPECT_EQ(copy->get_path(), "");
	EXPECT_EQ(copy->get_scene_unique_id(), "");
	EXPECT_EQ(copy->sub, src->sub);
	EXPECT_NE(copy->always, src->always);
	EXPECT_EQ(as_data(Variant(copy->always))->value, 3);
	// The same array: a change through the copy shows in the source.
	copy->list[0] = 6;
	EXPECT_EQ(int(src->list[0]), 6);
}

TEST_F(ResourceDuplicateTest, DeepModesChooseWhichSubResourcesAreCopied) {
	Ref<TestDataResource> src = make(1);
	src->sub = make(2); // built in
	src->other = make(3, "res://own_file.res"); // file of its own
	src->never = make(4);
	Array list;
	list.push_back(src->sub);
	src->list = list;

	struct Case {
		int mode; // -1: duplicate(true)
		bool sub_copied;
		bool other_copied;
	};
	const Case cases[] = {
		{ -1, true, false },
		{ Resource::DEEP_DUPLICATE_INTERNAL, true, false },
		{ Resource::DEEP_DUPLICATE_ALL, true, true },
		{ Resource::DEEP_DUPLICATE_NONE, false, false },
	};
	for (const Case &c : cases) {
		Ref<TestDataResource> copy = c.mode < 0 ? src->duplicate(true) : src->duplicate_deep(Resource::DeepDuplicateMode(c.mode));
		ASSERT_TRUE(copy.is_valid()) << c.mode;
		EXPECT_EQ(copy->sub != src->sub, c.sub_copied) << c.mode;
		EXPECT_EQ(copy->other != src->other, c.other_copied) << c.mode;
		EXPECT_EQ(copy->never, src->never) << c.mode;
		// Containers are new in every deep mode; the array's element is the same copy as "sub".
		EXPECT_EQ(Ref<Resource>(copy->list[0]), copy->sub) << c.mode;
		copy->list.push_back(0);
		EXPECT_EQ(src->list.size(), 1) << c.mode;
	}
}

TEST_F(ResourceDuplicateTest, ModeOutOfRangeIsRefused) {
	Ref<TestDataResource> src = make(1);
	ErrorCapture errors;
	EXPECT_TRUE(src->duplicate_deep(Resource::DeepDuplicateMode(3)).is_null());
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Index p_deep_subresources_mode = 3 is out of bounds (RESOURCE_DEEP_DUPLICATE_MAX = 3).");
}

TEST_F(ResourceDuplicateTest, CyclesAreReproducedAmongCopies) {
	Ref<TestDataResource> a = make(1);
	Ref<TestDataResource> b = make(2);
	a->sub = b;
	b->sub = a;
	Ref<TestDataResource> a2 = a->duplicate(true);
	Ref<TestDataResource> b2 = a2->sub;
	ASSERT_TRUE(b2.is_valid());
	EXPECT_NE(b2, b);
	EXPECT_EQ(b2->sub, a2);
	// A with a file of its own: the copy of B refers back to A itself.
	a->set_path("res://a.res");
	Ref<TestDataResource> a3 = a->duplicate(true);
	Ref<TestDataResource> b3 = a3->sub;
	EXPECT_EQ(b3->sub, a);
	a2->break_links();
	b2->break_links();
	b3->break_links();
	a->break_links();
	b->break_links();
}

TEST_F(ResourceDuplicateTest, TypedArrayStaysTyped) {
	Ref<TestDataResource> src = make(1);
	Array typed;
	typed.set_typed(Variant::OBJECT, StringName("Resource"), Variant());
	typed.push_back(make(9));
	src->list = typed;
	Ref<TestDataResource> copy = src->duplicate(true);
	EXPECT_TRUE(copy->list.is_typed());
	EXPECT_EQ(copy->list.get_typed_builtin(), uint32_t(Variant::OBJECT));
	EXPECT_EQ(copy->list.get_typed_class_name(), StringName("Resource"));
	EXPECT_NE(Ref<Resource>(copy->list[0]), Ref<Resource>(src->list[0]));
}

TEST_F(ResourceDuplicateTest, LocalToSceneCopiesOnlyLocalSubResources) {
	Ref<TestDataResource> src = make(1);
	src->sub = make(2);
	src->sub->set_local_to_scene(true);
	src->other = make(3);
	Node *scene = reinterpret_cast<Node *>(uintptr_t(0x1000)); // Only compared, never used.
	Resource::DuplicateRemap remap;
	Ref<TestDataResource> copy = src->duplicate_local_to_scene(scene, remap);
	ASSERT_TRUE(copy.is_valid());
	EXPECT_EQ(copy->get_local_scene(), scene);
	EXPECT_NE(copy->sub, src->sub);
	EXPECT_EQ(copy->sub->get_local_scene(), scene);
	EXPECT_EQ(copy->other, src->other);
	// One table per instantiation: the same source gives the same copy.
	EXPECT_EQ(remap[src->sub], copy->sub);
}

TEST_F(ResourceDuplicateTest, AdoptLocalSceneStopsOnCycles) {
	Ref<TestDataResource> a = make(1);
	Ref<TestDataResource> b = make(2);
	a->set_local_to_scene(true);
	b->set_local_to_scene(true);
	a->sub = b;
	b->sub = a;
	Node *scene = reinterpret_cast<Node *>(uintptr_t(0x2000));
	Resource::DuplicateRemap remap;
	a->adopt_local_scene(scene, remap);
	EXPECT_EQ(a->get_local_scene(), scene);
	EXPECT_EQ(b->get_local_scene(), scene);
	EXPECT_TRUE(remap.has(b));
	remap.clear();
	a->break_links();
	b->break_links();
}

TEST_F(ResourceDuplicateTest, ContainerDuplicationSharesOneTable) {
	Ref<TestDataResource> shared = make(5);
	Array outer;
	outer.push_back(shared);
	Array inner;
	inner.push_back(shared);
	outer.push_back(inner);

	// Mode NONE: arrays are new, resources inside stay.
	Array none = outer.duplicate_deep(Resource::DEEP_DUPLICATE_NONE);
	EXPECT_EQ(Ref<Resource>(none[0]), shared);

	Array all = outer.duplicate_deep(Resource::DEEP_DUPLICATE_ALL);
	Ref<Resource> first = all[0];
	Ref<Resource> nested = Array(all[1])[0];
	EXPECT_NE(first, Ref<Resource>(shared));
	EXPECT_EQ(first, nested);

	// A resource at the top of a value is duplicated by the value duplication itself.
	Variant top = Variant(shared).duplicate(false);
	EXPECT_NE(Ref<Resource>(top), Ref<Resource>(shared));
	EXPECT_EQ(as_data(top)->value, 5);

	Dictionary d;
	d["a"] = shared;
	d["b"] = shared;
	Dictionary dd = d.duplicate_deep(Resource::DEEP_DUPLICATE_ALL);
	EXPECT_EQ(Ref<Resource>(dd["a"]), Ref<Resource>(dd["b"]));
	EXPECT_NE(Ref<Resource>(dd["a"]), Ref<Resource>(shared));
}

} // namespace
