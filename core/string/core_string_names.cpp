// Creation and release of the core name table.
#include "core/string/core_string_names.h"

#include "core/os/memory.h"

#include <new>

CoreStringNames *CoreStringNames::singleton = nullptr;

void CoreStringNames::create() {
	if (singleton) {
		return;
	}
	void *memory = Memory::alloc_static(sizeof(CoreStringNames));
	FATAL_IF_MSG(memory == nullptr, "Could not allocate the core name table.");
	singleton = new (memory) CoreStringNames;
}

void CoreStringNames::destroy() {
	if (singleton == nullptr) {
		return;
	}
	// Members are destroyed in reverse order of declaration.
	singleton->~CoreStringNames();
	Memory::free_static(singleton);
	singleton = nullptr;
}
