// The engine-wide globals that need code before the program entry. One start-up initialiser
// builds them in a fixed order, so exit tears them down in exactly the reverse order; owners reach
// their global only through the accessor here, and the first access from anywhere builds them all.
#pragma once

#include "core/string/string_name.h"
#include "core/templates/paged_allocator.h"
#include "core/variant/variant_pools.h"

struct UtilityFunctionRegistry;
struct CoreConstantRegistry;

class StaticGlobals {
public:
	// Entries of the interned-name table. Not locked: the table's own lock guards every use.
	typedef PagedAllocator<StringName::_Data, false, 4096> StringNameEntryAllocator;
	// The Variant payload pools, each with its own spin lock.
	typedef PagedAllocator<VariantPools::BucketSmall, true, VariantPools::PAGE_SIZE> SmallBlockPool;
	typedef PagedAllocator<VariantPools::BucketMedium, true, VariantPools::PAGE_SIZE> MediumBlockPool;
	typedef PagedAllocator<VariantPools::BucketLarge, true, VariantPools::PAGE_SIZE> LargeBlockPool;

	static StringNameEntryAllocator &string_name_entries();
	static SmallBlockPool &variant_small_blocks();
	static MediumBlockPool &variant_medium_blocks();
	static LargeBlockPool &variant_large_blocks();
	// The global utility functions and the global constants: they hold names, so they are built
	// after the name entries and torn down before them.
	static UtilityFunctionRegistry &utility_functions();
	static CoreConstantRegistry &core_constants();

	// Builds every global above, in order, exactly once; later calls return at once. The start-up
	// initialiser calls it before the program entry, then takes the starting thread's id.
	static void build();
};
