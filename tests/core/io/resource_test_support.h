// Test helpers for resource code: a resource class with stored properties of every shape the
// duplication and loading code looks at, registered with the class database, and a fixture that
// registers the resource classes and checks that no object and no cache entry outlives a test.
#pragma once

#include "core/io/resource.h"
#include "core/object/class_db.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include <atomic>

#include "tests/class_db_test_support.h"
#include "tests/object_test_support.h"

// value (int), sub and other (resources), always and never (resources with the always- and
// never-duplicate flags), list (array) and dict (dictionary).
class TestDataResource : public Resource {
	ZCLASS(TestDataResource, Resource);

public:
	int value = 0;
	Ref<Resource> sub;
	Ref<Resource> other;
	Ref<Resource> always;
	Ref<Resource> never;
	Array list;
	Dictionary dict;
	int reset_calls = 0;
	std::atomic<int> sub_changed_hits{ 0 };
	void on_sub_changed() { sub_changed_hits++; }

	void set_value(int p_value) { value = p_value; }
	int get_value() const { return value; }
	void set_sub(const Ref<Resource> &p_res) { sub = p_res; }
	Ref<Resource> get_sub() const { return sub; }
	void set_other(const Ref<Resource> &p_res) { other = p_res; }
	Ref<Resource> get_other() const { return other; }
	void set_always(const Ref<Resource> &p_res) { always = p_res; }
	Ref<Resource> get_always() const { return always; }
	void set_never(const Ref<Resource> &p_res) { never = p_res; }
	Ref<Resource> get_never() const { return never; }
	void set_list(const Array &p_list) { list = p_list; }
	Array get_list() const { return list; }
	void set_dict(const Dictionary &p_dict) { dict = p_dict; }
	Dictionary get_dict() const { return dict; }

	void reset_state() override { reset_calls++; }

	// Drops the references this resource holds, so cycles built by a test can be freed.
	void break_links() {
		sub.unref();
		other.unref();
		always.unref();
		never.unref();
		list = Array();
		dict = Dictionary();
	}

protected:
	static void _bind_methods() {
		ClassDB::bind_method("set_value", &TestDataResource::set_value);
		ClassDB::bind_method("get_value", &TestDataResource::get_value);
		ClassDB::bind_method("set_sub", &TestDataResource::set_sub);
		ClassDB::bind_method("get_sub", &TestDataResource::get_sub);
		ClassDB::bind_method("set_other", &TestDataResource::set_other);
		ClassDB::bind_method("get_other", &TestDataResource::get_other);
		ClassDB::bind_method("set_always", &TestDataResource::set_always);
		ClassDB::bind_method("get_always", &TestDataResource::get_always);
		ClassDB::bind_method("set_never", &TestDataResource::set_never);
		ClassDB::bind_method("get_never", &TestDataResource::get_never);
		ClassDB::bind_method("set_list", &TestDataResource::set_list);
		ClassDB::bind_method("get_list", &TestDataResource::get_list);
		ClassDB::bind_method("set_dict", &TestDataResource::set_dict);
		ClassDB::bind_method("get_dict", &TestDataResource::get_dict);
		const StringName cls = get_class_static();
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
		ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "sub", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), "set_sub", "get_sub");
		ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "other", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), "set_other", "get_other");
		ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "always", PROPERTY_HINT_RESOURCE_TYPE, "Resource", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_ALWAYS_DUPLICATE), "set_always", "get_always");
		ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "never", PROPERTY_HINT_RESOURCE_TYPE, "Resource", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NEVER_DUPLICATE), "set_never", "get_never");
		ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "list"), "set_list", "get_list");
		ClassDB::add_property(cls, PropertyInfo(Variant::DICTIONARY, "dict"), "set_dict", "get_dict");
	}
};

inline void register_resource_test_classes() {
	static bool done = false;
	if (!done) {
		done = true;
		free_class_db_at_exit();
		ClassDB::register_class<Resource>();
		ClassDB::register_class<TestDataResource>();
	}
}

class ResourceTestBase : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_resource_test_classes();
	}
	void TearDown() override {
		EXPECT_EQ(ResourceCache::size(), 0u) << "A cache entry outlived its test.";
		ObjectLeakCheckTest::TearDown();
	}
};
