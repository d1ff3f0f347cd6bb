// Construction order of the engine-wide globals that need code at start. They are the members of
// one function-local static, built in declaration order and destroyed in the reverse order at exit
// (the language's guarantee), whatever the link order of the files that use them. Globals that are
// constant data (empty containers, null handles, the thread id counter that starts at 1) need no
// entry: they hold their value from load.
#include "core/os/static_globals.h"

#include "core/core_constants.h"
#include "core/os/thread.h"
#include "core/variant/variant_utility.h"

namespace {

// First member built first. Exit runs the list backwards: the Variant pools go first (large,
// medium, small, each reporting blocks still out), the name entries after them, once every name
// global built later is gone. New globals are added at the place their owner takes in this list.
struct CoreGlobals {
	// Page size 4096 entries: mask 4095 and page shift 12, computed by the allocator.
	StaticGlobals::StringNameEntryAllocator string_name_entries{ 4096 };
	// Configured under their own locks; one block per Variant payload of their size.
	StaticGlobals::SmallBlockPool small_blocks{ VariantPools::PAGE_SIZE };
	StaticGlobals::MediumBlockPool medium_blocks{ VariantPools::PAGE_SIZE };
	StaticGlobals::LargeBlockPool large_blocks{ VariantPools::PAGE_SIZE };
	// Name-keyed registries: emptied at shutdown, their storage released here at exit, before the
	// name entries they pointed into.
	UtilityFunctionRegistry utility_functions;
	CoreConstantRegistry core_constants;
};

// Thread-safe once-only: a global first reached from another thread waits for the whole list.
CoreGlobals &core_globals() {
	static CoreGlobals globals;
	return globals;
}

// The start-up initialiser: the process-wide globals first, then the starting thread's per-thread
// state. The thread counter holds 1 here, so the starting thread takes id 2; start-up later makes
// it the main thread with id 1.
struct StartupInitialiser {
	StartupInitialiser() {
		StaticGlobals::build();
		Thread::get_caller_id();
	}
};
const StartupInitialiser startup_initialiser;

} // namespace

void StaticGlobals::build() {
	core_globals();
}

StaticGlobals::StringNameEntryAllocator &StaticGlobals::string_name_entries() {
	return core_globals().string_name_entries;
}

StaticGlobals::SmallBlockPool &StaticGlobals::variant_small_blocks() {
	return core_globals().small_blocks;
}

StaticGlobals::MediumBlockPool &StaticGlobals::variant_medium_blocks() {
	return core_globals().medium_blocks;
}

StaticGlobals::LargeBlockPool &StaticGlobals::variant_large_blocks() {
	return core_globals().large_blocks;
}

UtilityFunctionRegistry &StaticGlobals::utility_functions() {
	return core_globals().utility_functions;
}

CoreConstantRegistry &StaticGlobals::core_constants() {
	return core_globals().core_constants;
}
