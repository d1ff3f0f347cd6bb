// The three global block pools behind VariantPools. Each is built on first use (so a Variant
// made by another file's start-up code finds its pool ready) and destroyed at process exit after
// everything built before it, reporting any block that was never given back.
#include "core/variant/variant_pools.h"

#include "core/templates/paged_allocator.h"

namespace {

template <typename T>
using VariantBlockPool = PagedAllocator<T, true, VariantPools::PAGE_SIZE>;

VariantBlockPool<VariantPools::BucketSmall> &small_pool() {
	static VariantBlockPool<VariantPools::BucketSmall> pool;
	return pool;
}

VariantBlockPool<VariantPools::BucketMedium> &medium_pool() {
	static VariantBlockPool<VariantPools::BucketMedium> pool;
	return pool;
}

VariantBlockPool<VariantPools::BucketLarge> &large_pool() {
	static VariantBlockPool<VariantPools::BucketLarge> pool;
	return pool;
}

// Built in static initialisation in the order small, medium, large, so that they are torn down
// in the reverse order at exit.
[[maybe_unused]] const bool pools_built = (small_pool(), medium_pool(), large_pool(), true);

} // namespace

VariantPools::BucketSmall *VariantPools::alloc_small() {
	return small_pool().alloc();
}

VariantPools::BucketMedium *VariantPools::alloc_medium() {
	return medium_pool().alloc();
}

VariantPools::BucketLarge *VariantPools::alloc_large() {
	return large_pool().alloc();
}

void VariantPools::free_small(BucketSmall *p_block) {
	small_pool().free(p_block);
}

void VariantPools::free_medium(BucketMedium *p_block) {
	medium_pool().free(p_block);
}

void VariantPools::free_large(BucketLarge *p_block) {
	large_pool().free(p_block);
}

uint32_t VariantPools::get_small_used_count() {
	return small_pool().get_used_count();
}

uint32_t VariantPools::get_medium_used_count() {
	return medium_pool().get_used_count();
}

uint32_t VariantPools::get_large_used_count() {
	return large_pool().get_used_count();
}
