// Test helpers for code that creates objects: an environment that brings up what objects need
// (the StringName table, the main-thread mark) for the whole run, and a fixture that fails a test
// which leaves live objects behind (ObjectDB's count must be back to its start value).
#pragma once

#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/script_language.h"
#include "core/os/thread.h"
#include "core/string/string_name.h"

#include <gtest/gtest.h>

// Registered once per test program (see below). Checks at the end of the run that every object
// made during it was freed, so tests that do not use the fixture are covered too.
// A script instance with no properties and no methods: tests derive from it and override only
// what they observe.
class InertScriptInstance : public ScriptInstance {
public:
	bool set(const StringName &, const Variant &) override { return false; }
	bool get(const StringName &, Variant &) const override { return false; }
	void get_property_list(List<PropertyInfo> *) const override {}
	Variant::Type get_property_type(const StringName &, bool *r_is_valid) const override {
		if (r_is_valid) {
			*r_is_valid = false;
		}
		return Variant::NIL;
	}
	void validate_property(PropertyInfo &) const override {}
	bool property_can_revert(const StringName &) const override { return false; }
	bool property_get_revert(const StringName &, Variant &) const override { return false; }
	void get_method_list(List<MethodInfo> *) const override {}
	bool has_method(const StringName &) const override { return false; }
	Variant callp(const StringName &, const Variant **, int, Callable::CallError &r_error) override {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
	void notification(int, bool) override {}
};

class ObjectTestEnvironment : public testing::Environment {
	uint32_t start_count = 0;
	bool own_string_names = false;

public:
	void SetUp() override {
		if (!StringName::is_configured()) {
			StringName::setup();
			own_string_names = true;
		}
		Thread::make_main_thread();
		start_count = ObjectDB::get_object_count();
	}
	void TearDown() override {
		EXPECT_EQ(ObjectDB::get_object_count(), start_count) << "Objects are still alive at the end of the test run.";
		// As at engine shutdown: the value tables that tests registered (their constants hold
		// pooled payloads and names) go before the pools and the names, then the class database
		// and the static type records.
		Variant::unregister_builtin_tables();
		ClassDB::cleanup();
		if (own_string_names) {
			StringName::cleanup();
		}
	}
};

namespace object_test_support_detail {
inline testing::Environment *const registered_environment = testing::AddGlobalTestEnvironment(new ObjectTestEnvironment);
} // namespace object_test_support_detail

// Base fixture for tests that create objects: every test must end with as many live objects as it
// started with. Use with TEST_F, or derive a fixture from it (call its SetUp/TearDown when
// overriding them).
class ObjectLeakCheckTest : public testing::Test {
	uint32_t start_count = 0;

protected:
	void SetUp() override {
		start_count = ObjectDB::get_object_count();
	}
	void TearDown() override {
		EXPECT_EQ(ObjectDB::get_object_count(), start_count) << "The test left live objects behind.";
	}
};
