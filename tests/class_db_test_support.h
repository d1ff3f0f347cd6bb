// Test helper for programs that register classes: frees the class database (binds, records,
// type records) at the end of the run, so the leak checker sees only real leaks. Call it from the
// program's first registration; it runs before the object environment tears down the names.
#pragma once

#include "core/object/class_db.h"

#include <gtest/gtest.h>

class ClassDBCleanupEnvironment : public testing::Environment {
public:
	void TearDown() override {
		ClassDB::clear_default_values();
		ClassDB::cleanup();
	}
};

// Registers the clean-up once per program.
inline void free_class_db_at_exit() {
	static bool registered = false;
	if (!registered) {
		registered = true;
		testing::AddGlobalTestEnvironment(new ClassDBCleanupEnvironment);
	}
}
