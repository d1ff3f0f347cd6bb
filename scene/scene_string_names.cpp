// Creation and release of the scene name table.
#include "scene/scene_string_names.h"

#include "core/os/memory.h"

#include <new>

SceneStringNames *SceneStringNames::singleton = nullptr;

void SceneStringNames::create() {
	if (singleton) {
		return;
	}
	void *memory = Memory::alloc_static(sizeof(SceneStringNames));
	FATAL_IF_MSG(memory == nullptr, "Could not allocate the scene name table.");
	singleton = new (memory) SceneStringNames;
}

void SceneStringNames::destroy() {
	if (singleton == nullptr) {
		return;
	}
	// Members are destroyed in reverse order of declaration.
	singleton->~SceneStringNames();
	Memory::free_static(singleton);
	singleton = nullptr;
}
