// Shared by the typed-container tests: a small class tree registered in the class database, a
// script type whose instances report their script (so objects can carry one), and a helper that
// compares captured error reports with the expected (function, condition, message) triples.
#pragma once

#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/object/script_language.h"

#include "tests/class_db_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace typed_container_test {

// The function and the condition text a refused element is reported with.
inline const char *const VALIDATE = "ContainerTypeValidate::_internal_validate";
inline const char *const VALIDATE_OBJECT = "ContainerTypeValidate::_internal_validate_object";
inline const char *const REFUSED = "Method/function failed. Returning: false";

class TcBase : public Object {
	ZCLASS(TcBase, Object);
};

class TcDerived : public TcBase {
	ZCLASS(TcDerived, TcBase);
};

class TcOther : public Object {
	ZCLASS(TcOther, Object);
};

// A script with an optional base script; objects given it report it through their instance.
class TcScript : public Script {
	ZCLASS(TcScript, Script);

public:
	Ref<Script> base;

	bool can_instantiate() const override { return true; }
	ScriptInstance *instance_create(Object *p_this) override;
	Ref<Script> get_base_script() const override { return base; }
	ScriptLanguage *get_language() const override { return nullptr; }
};

class TcInstance : public InertScriptInstance {
public:
	Ref<Script> script;
	Object *owner = nullptr;

	Object *get_owner() override { return owner; }
	Ref<Script> get_script() const override { return script; }
	ScriptLanguage *get_language() override { return nullptr; }
};

inline ScriptInstance *TcScript::instance_create(Object *p_this) {
	TcInstance *instance = memnew(TcInstance);
	instance->script = Ref<Script>(this);
	instance->owner = p_this;
	return instance;
}

// Registers the test classes once per program (and the class database's clean-up at exit).
inline void register_test_classes() {
	static bool done = false;
	if (done) {
		return;
	}
	done = true;
	free_class_db_at_exit();
	// Conversions into typed containers go through the constructor registry.
	Variant::register_constructors();
	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<TcBase>();
	ClassDB::register_class<TcDerived>();
	ClassDB::register_class<TcOther>();
}

// Same type and same value; nil, bool and object values are compared directly, so the check does
// not depend on the operator tables.
inline bool same_value(const Variant &p_a, const Variant &p_b) {
	if (p_a.get_type() != p_b.get_type()) {
		return false;
	}
	switch (p_a.get_type()) {
		case Variant::NIL:
			return true;
		case Variant::BOOL:
			return p_a.operator bool() == p_b.operator bool();
		case Variant::OBJECT:
			return p_a.operator Object *() == p_b.operator Object *();
		default:
			return p_a.hash_compare(p_b);
	}
}

struct ExpectedReport {
	std::string function;
	std::string error;
	std::string message;
};

// Every captured report must match the expected list, in order.
inline void expect_reports(const ErrorCapture &p_capture, const std::vector<ExpectedReport> &p_expected) {
	ASSERT_EQ(p_capture.errors.size(), p_expected.size());
	for (size_t i = 0; i < p_expected.size(); i++) {
		EXPECT_EQ(p_capture.errors[i].function, p_expected[i].function) << "report " << i;
		EXPECT_EQ(p_capture.errors[i].error, p_expected[i].error) << "report " << i;
		EXPECT_EQ(p_capture.errors[i].message, p_expected[i].message) << "report " << i;
	}
}

// Fixture: registers the classes and checks that no object outlives the test.
class TypedContainerTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		register_test_classes();
		ObjectLeakCheckTest::SetUp();
	}
};

} // namespace typed_container_test
