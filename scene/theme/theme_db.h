// ThemeDB: the theme database, of which start-up creates the one instance. It holds what controls
// fall back to when nothing sets a theme; the default theme is built once scripts and modules are
// ready. Controls do not read themes yet, so there is nothing to build today.
#pragma once

#include "core/object/object.h"

class ThemeDB : public Object {
	ZCLASS(ThemeDB, Object);

	static ThemeDB *singleton;
	bool theme_initialized = false;

public:
	static ThemeDB *get_singleton() { return singleton; }

	// Builds the default theme (called once, at the end of start-up).
	void initialize_theme();
	bool is_theme_initialized() const { return theme_initialized; }

	ThemeDB();
	~ThemeDB() override;
};
