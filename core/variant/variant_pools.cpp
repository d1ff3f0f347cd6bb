// The three global block pools behind VariantPools. They live in StaticGlobals, which builds
// them before the program entry in the order small, medium, large (so a Variant made by another
// file's start-up code finds its pool ready) and tears them down at exit in the reverse order,
// reporting any block that was never given back.
#include "core/variant/variant_pools.h"

#include "core/os/static_globals.h"

namespace {

ZN_INLINE StaticGlobals::SmallBlockPool &small_pool() {
	return StaticGlobals::variant_small_blocks();
}

ZN_INLINE StaticGlobals::MediumBlockPool &medium_pool() {
	return StaticGlobals::variant_medium_blocks();
}

ZN_INLINE StaticGlobals::LargeBlockPool &large_pool() {
	return StaticGlobals::variant_large_blocks();
}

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
