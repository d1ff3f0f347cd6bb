// Test helper for the native-extension interface functions: a fixture that fills the interface table
// as start-up does and empties it afterwards, and a typed lookup that casts the address the way a
// library does.
#pragma once

#include "core/extension/qzextension.h"
#include "core/extension/qzextension_interface_functions.h"
#include "core/variant/variant.h"

#include "tests/object_test_support.h"

#include <gtest/gtest.h>

class ExtensionInterfaceTest : public ObjectLeakCheckTest {
protected:
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
	static void TearDownTestSuite() { Variant::unregister_builtin_tables(); }

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		QZExtension::clear_interface_functions();
		qzextension_register_core_interface();
	}
	void TearDown() override {
		QZExtension::clear_interface_functions();
		ObjectLeakCheckTest::TearDown();
	}

	// The function registered under p_name, cast to the library's function type.
	template <typename F>
	static F fn(const char *p_name) {
		QZExtensionInterfaceFunctionPtr function = qzextension_lookup_interface_function(p_name);
		EXPECT_NE(function, nullptr) << p_name;
		return reinterpret_cast<F>(function);
	}
};

// The interface function registered under p_name, looked up as a library does once its table is
// filled, cast to the library's function type.
template <typename F>
inline F lookup(const char *p_name) {
	QZExtensionInterfaceFunctionPtr function = QZExtension::get_interface_function(StringName(p_name));
	EXPECT_NE(function, nullptr) << p_name;
	return reinterpret_cast<F>(function);
}

// Storage for a value a function constructs (the "uninitialized" result of the interface).
template <typename T>
struct ExtensionSlot {
	alignas(T) unsigned char bytes[sizeof(T)];
	void *ptr() { return bytes; }
	T &get() { return *reinterpret_cast<T *>(bytes); }
	void destroy() { get().~T(); }
};
