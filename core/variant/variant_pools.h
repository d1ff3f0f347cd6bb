// VariantPools: the three fixed-size block pools that hold the Variant payloads too large for
// the 16 inline bytes (Transform2D, AABB, Basis, Transform3D, Projection). Each block belongs to
// exactly one Variant; the pools are thread-safe and report blocks still out at exit.
#pragma once

#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/projection.h"
#include "core/math/transform_2d.h"
#include "core/math/transform_3d.h"

#include <cstdint>

class VariantPools {
public:
	// The blocks are overlays of the value types that share a size. Their contents are not
	// initialised or destroyed by the pool: the owner writes the full value after taking one.
	union BucketSmall {
		BucketSmall() {}
		~BucketSmall() {}
		Transform2D _transform2d;
		::AABB _aabb;
	};
	union BucketMedium {
		BucketMedium() {}
		~BucketMedium() {}
		Basis _basis;
		Transform3D _transform3d;
	};
	union BucketLarge {
		BucketLarge() {}
		~BucketLarge() {}
		Projection _projection;
	};

	static constexpr uint32_t PAGE_SIZE = 4096;

	// A free block of the pool; its bytes are whatever they were.
	static BucketSmall *alloc_small();
	static BucketMedium *alloc_medium();
	static BucketLarge *alloc_large();

	// Gives a block back to the pool it came from; the caller clears its own pointer.
	static void free_small(BucketSmall *p_block);
	static void free_medium(BucketMedium *p_block);
	static void free_large(BucketLarge *p_block);

	// Blocks currently handed out (for leak checks and tests).
	static uint32_t get_small_used_count();
	static uint32_t get_medium_used_count();
	static uint32_t get_large_used_count();
};

static_assert(sizeof(VariantPools::BucketSmall) == 24, "Small blocks hold six floats.");
static_assert(sizeof(VariantPools::BucketMedium) == 48, "Medium blocks hold twelve floats.");
static_assert(sizeof(VariantPools::BucketLarge) == 64, "Large blocks hold sixteen floats.");
