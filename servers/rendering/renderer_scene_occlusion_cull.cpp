// The occlusion-culling interface's process-wide state and warning, and the depth pyramid's
// sizing and release, which every occlusion culler shares.
#include "servers/rendering/renderer_scene_occlusion_cull.h"

#include "core/io/image.h"
#include "servers/rendering/rendering_server.h"

#include <atomic>
#include <limits>

RendererSceneOcclusionCull *RendererSceneOcclusionCull::singleton = nullptr;

void RendererSceneOcclusionCull::_print_warning() {
	static std::atomic<bool> warned(false);
	if (!warned.exchange(true, std::memory_order_relaxed)) {
		WARN_MSG("Occlusion culling is disabled at build-time.");
	}
}

void RendererSceneOcclusionCull::HZBuffer::clear() {
	if (mip_sizes.is_empty()) {
		return;
	}
	depth.clear();
	mip_sizes.clear();
	mip_levels.clear();
	debug_pixels.clear();
	debug_image.unref();
	RenderingServer *server = RenderingServer::get_singleton();
	CHECK_NULL(RenderingServer::get_singleton());
	server->free_rid(debug_texture);
	debug_texture = RID();
}

void RendererSceneOcclusionCull::HZBuffer::set_size(const Size2i &p_size) {
	CHECK_FAIL_MSG(p_size.x < 0 || p_size.y < 0, "The size of an occlusion buffer can't be negative.");
	requested_size = p_size;
	if (p_size == Size2i()) {
		clear();
		return;
	}
	if (!mip_sizes.is_empty() && mip_sizes[0] == p_size) {
		return;
	}
	// Level 0 has the requested size, each next one half of it; the chain ends at the first
	// 1 x 1 level after level 0, so even a 1 x 1 buffer has two levels.
	LocalVector<Size2i> sizes;
	Size2i size = p_size;
	uint64_t total = 0;
	while (true) {
		sizes.push_back(size);
		total += uint64_t(size.x) * uint64_t(size.y);
		if (sizes.size() > 1 && size == Size2i(1, 1)) {
			break;
		}
		size = Size2i(MAX(1, size.x >> 1), MAX(1, size.y >> 1));
	}
	depth.resize(uint32_t(total));
	mip_sizes = sizes;
	mip_levels.resize(sizes.size());
	uint64_t offset = 0;
	for (uint32_t i = 0; i < sizes.size(); i++) {
		mip_levels[i] = depth.ptr() + offset;
		offset += uint64_t(sizes[i].x) * uint64_t(sizes[i].y);
	}
	for (float &value : depth) {
		value = std::numeric_limits<float>::max();
	}
	debug_pixels.resize(int64_t(p_size.x) * int64_t(p_size.y));
	if (debug_texture.is_valid()) {
		RenderingServer *server = RenderingServer::get_singleton();
		CHECK_NULL(RenderingServer::get_singleton());
		server->free_rid(debug_texture);
		debug_texture = RID();
	}
}

RendererSceneOcclusionCull::HZBuffer::~HZBuffer() = default;
