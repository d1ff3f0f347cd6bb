// Test fixture for a script-facing core wrapper: registers the class, makes one instance and calls
// its methods by name, as a script does.
#pragma once

#include "core/object/class_db.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

template <typename T>
class CoreBindWrapperTest : public ObjectLeakCheckTest {
protected:
	T *wrapper = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		ClassDB::register_class<T>();
		wrapper = memnew(T);
	}
	void TearDown() override {
		memdelete(wrapper);
		ObjectLeakCheckTest::TearDown();
	}

	// A plain call by name; without r_error the call must succeed.
	Variant call(const char *p_method, std::initializer_list<Variant> p_args, Callable::CallError *r_error = nullptr) {
		std::vector<const Variant *> pointers;
		for (const Variant &v : p_args) {
			pointers.push_back(&v);
		}
		Callable::CallError error;
		const Variant result = wrapper->callp(StringName(p_method), pointers.data(), int(pointers.size()), error);
		if (r_error) {
			*r_error = error;
		} else {
			EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
		}
		return result;
	}
};
