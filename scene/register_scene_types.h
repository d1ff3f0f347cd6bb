// Start-up and shut-down of the scene-side classes: called after the core's registration, and
// before its shut-down. The class table is published so that tests and tools can read the order
// and the kind in which the scene classes were entered.
#pragma once

#include <cstdint>

// How a scene class enters the class database: creatable, creatable but marked virtual, or not
// creatable by name.
enum class SceneClassKind : uint8_t {
	CLASS,
	VIRTUAL,
	ABSTRACT,
};

// One row of the ordered registration table: a class, or a step that runs between two classes
// (step true; name says what the step does).
struct SceneRegistrationEntry {
	const char *name;
	SceneClassKind kind;
	bool step;
	void (*run)();
};

void register_scene_types();
// Publishes the scene-level singletons; runs after register_scene_types.
void register_scene_singletons();
void unregister_scene_types();

// The registration table, in the order register_scene_types runs it.
const SceneRegistrationEntry *get_scene_registration_table(int &r_count);
// The old class names that scenes and scripts may still use, as (old name, current name) pairs, in
// the order they are entered.
const char *const (*get_scene_class_aliases(int &r_count))[2];
