// The theme database singleton.
#include "scene/theme/theme_db.h"

#include "core/errors/error_macros.h"

// Tracks the one live instance: the constructor claims the pointer only while it is free, and the
// destructor clears it only for the instance that claimed it.
ThemeDB *ThemeDB::singleton = nullptr;

void ThemeDB::initialize_theme() {
	theme_initialized = true;
}

ThemeDB::ThemeDB() {
	CHECK_FAIL_MSG(singleton != nullptr, "ThemeDB exists already.");
	singleton = this;
}

ThemeDB::~ThemeDB() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
