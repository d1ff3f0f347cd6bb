// DPITexture: the counted oversampling levels.

#include "scene/resources/dpi_texture.h"

#include <cmath>

// Keeps one table, shared by the whole process, from quantised scale to user count. Both counting
// calls quantise first, so scales that round to the same 64th share an entry, and each reference
// needs a matching unreference.
std::mutex DPITexture::levels_lock;
HashMap<uint32_t, uint32_t> DPITexture::level_users;

uint32_t DPITexture::quantize_oversampling_level(double p_scale) {
	// Written as a negation so that NaN, which fails the comparison, also lands on the lowest
	// level.
	if (!(p_scale >= 0.1)) {
		return 6;
	}
	if (p_scale > 100.0) {
		return 6400;
	}
	return uint32_t(std::lround(p_scale * 64.0));
}

void DPITexture::reference_oversampling_level(double p_scale) {
	const uint32_t level = quantize_oversampling_level(p_scale);
	if (level == 64) {
		return;
	}
	std::lock_guard<std::mutex> lock(levels_lock);
	level_users[level] += 1;
}

void DPITexture::unreference_oversampling_level(double p_scale) {
	const uint32_t level = quantize_oversampling_level(p_scale);
	if (level == 64) {
		return;
	}
	std::lock_guard<std::mutex> lock(levels_lock);
	uint32_t *users = level_users.getptr(level);
	if (!users) {
		return;
	}
	// The entry goes with its last user, so the count never wraps below zero.
	if (--(*users) == 0) {
		level_users.erase(level);
	}
}

uint32_t DPITexture::get_oversampling_level_users(double p_scale) {
	const uint32_t level = quantize_oversampling_level(p_scale);
	std::lock_guard<std::mutex> lock(levels_lock);
	const uint32_t *users = level_users.getptr(level);
	return users ? *users : 0;
}
