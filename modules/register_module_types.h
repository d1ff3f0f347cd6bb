// The start-up levels at which optional modules switch themselves on and off. Each module's
// register_types unit has an initialiser and an uninitialiser that act only at their own levels.
#pragma once

enum ModuleInitializationLevel {
	MODULE_INITIALIZATION_LEVEL_CORE = 0,
	MODULE_INITIALIZATION_LEVEL_SERVERS = 1,
	MODULE_INITIALIZATION_LEVEL_SCENE = 2,
	// Never passed by the run-time; kept so the numbering matches what modules expect.
	MODULE_INITIALIZATION_LEVEL_EDITOR = 3,
};
