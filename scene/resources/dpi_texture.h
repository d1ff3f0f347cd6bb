// DPITexture: the texture that rasterises a scalable picture at the oversampling levels in use.
// Here is the level bookkeeping canvas items drive while they redraw: each level counts its users,
// quantised to steps of 1/64; the rasterising itself comes with the texture work.
#pragma once

#include "core/templates/hash_map.h"
#include "scene/resources/texture.h"

#include <mutex>

class DPITexture : public Texture2D {
	ZCLASS(DPITexture, Texture2D);

	static std::mutex levels_lock;
	static HashMap<uint32_t, uint32_t> level_users;

public:
	// The level in 64ths: below 0.1 counts as 6/64, above 100 as 100.
	static uint32_t quantize_oversampling_level(double p_scale);
	// One user more (less) of a level; the level 1.0 is the texture's own size and is not counted.
	static void reference_oversampling_level(double p_scale);
	static void unreference_oversampling_level(double p_scale);
	// Users of a level right now (0 when none).
	static uint32_t get_oversampling_level_users(double p_scale);
};
