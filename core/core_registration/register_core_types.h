// Start-up and shut-down of the core: the class registration in its fixed order and kinds, the
// core project settings, the core singletons published by name, and the core extension level.
// Start-up calls the steps in the order they are declared here; shut-down the last two.
#pragma once

// Right after the Engine object exists: names, constants, every core class, the core formats,
// services and script-facing wrappers, the native structs and the worker pool.
void register_core_types();
// Right after ProjectSettings exists, before the project file is read: the core settings.
void register_core_settings();
// After the project settings are loaded: "Engine", "ProjectSettings", "OS", "Time", "ClassDB".
void register_startup_singletons();
// The same step under the name the start-up sequence of the extension layer uses.
void register_first_core_singletons();
// After the modules' core-level start-up: the project's native extensions at the core level.
void register_core_extensions();
// In the second start-up phase, once input and translation exist: the other thirteen singletons.
void register_core_singletons();
// At shut-down (and when start-up fails after the registration): undoes the extension level.
void unregister_core_extensions();
// The last core shut-down step: deletes what register_core_types made, frees the class database.
void unregister_core_types();

