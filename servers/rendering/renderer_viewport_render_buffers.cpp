// RendererViewport: the settings that shape a viewport's 3D render buffers and the set-up that
// turns them into an effective configuration. The stored settings always keep what was asked
// for; only the configuration handed to the buffers carries the fallbacks.
#include "servers/rendering/renderer_viewport.h"

#include "core/math/math_funcs.h"
#include "core/os/os.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/storage/texture_storage.h"

#include <atomic>
#include <cmath>

namespace RSE = RenderingServerEnums;

namespace {

// The kind of a scaling mode; a temporal method also anti-aliases and needs jitter.
enum class ScalingType {
	// Also what a mode outside the switch below yields, SCALING_OFF included, so such a value gets
	// neither the temporal jitter count nor the TAA exclusion.
	NONE = 0,
	TEMPORAL = 1,
	// Works within a single frame, so it can be combined with TAA and adds no jitter phases of its
	// own.
	SPATIAL = 2,
};

// A mode value outside the named ones that asks for no scaling at all.
constexpr RSE::ViewportScaling3DMode SCALING_OFF = RSE::ViewportScaling3DMode(255);

// Classifies a mode by family. The fallback steps in _configure_3d_render_buffers must keep the
// family in step with the mode they settle on, because the TAA and jitter decisions read the
// family and not the mode.
ScalingType scaling_3d_mode_type(RSE::ViewportScaling3DMode p_mode) {
	switch (p_mode) {
		case RSE::VIEWPORT_SCALING_3D_MODE_BILINEAR:
		case RSE::VIEWPORT_SCALING_3D_MODE_FSR:
		case RSE::VIEWPORT_SCALING_3D_MODE_METALFX_SPATIAL:
		case RSE::VIEWPORT_SCALING_3D_MODE_NEAREST:
			return ScalingType::SPATIAL;
		case RSE::VIEWPORT_SCALING_3D_MODE_FSR2:
		case RSE::VIEWPORT_SCALING_3D_MODE_METALFX_TEMPORAL:
			return ScalingType::TEMPORAL;
		default:
			return ScalingType::NONE;
	}
}

// Null while no compositor exists, so callers test the result and skip the render target update.
RendererTextureStorage *buffers_texture_storage() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_texture_storage() : nullptr;
}

// Yields a default String when there is no OS singleton, so callers can compare the result without
// a null check of their own.
String buffers_rendering_method() {
	const OS *os = OS::get_singleton();
	return os ? os->get_current_rendering_method() : String();
}

} // namespace

// A refused setting is reported once per run, to the editor as well.
#define ZN_VIEWPORT_REFUSE_ONCE(m_msg)                                     \
	do {                                                                   \
		static std::atomic<bool> zn_refused_once_(false);                  \
		if (!zn_refused_once_.exchange(true, std::memory_order_relaxed)) { \
			WARN_NOTIFY_MSG(m_msg);                                        \
		}                                                                  \
	} while (false)

// Works in stages on local copies: settle the scaling mode, drop TAA where it clashes, derive the
// internal size and jitter count, then fill a configuration. Each stage reads what the one before
// left, so their order matters. The viewport itself gets back only internal_size,
// jitter_phase_count and, for a zero size, a cleared buffer reference.
void RendererViewport::_configure_3d_render_buffers(Viewport *p_viewport) {
	// Before the first 3D use there is nothing to configure. The setters have stored their value
	// by then, and a later call with buffers present reads all the fields afresh.
	if (p_viewport->render_buffers.is_null()) {
		return;
	}
	const int width = p_viewport->size.x;
	const int height = p_viewport->size.y;
	// A viewport without area gives up its reference to the buffers. Later setter calls then end
	// at the null check above until new buffers are assigned; internal_size and the jitter count
	// keep their last values.
	if (width == 0 || height == 0) {
		p_viewport->render_buffers.unref();
		return;
	}

	// Local copies, because the steps below overwrite them; writing to the viewport instead would
	// lose the request and make a fallback permanent.
	RSE::ViewportScaling3DMode mode = p_viewport->scaling_3d_mode;
	float scale = p_viewport->scaling_3d_scale;
	// The scale setter refuses non-finite values; a NaN that reached here all the same would slip
	// through every comparison below into the sizes, so it counts as no scaling.
	if (!Math::is_finite(scale)) {
		// A spatial mode then takes the near-native exit below and is switched off.
		scale = 1.0f;
	}
	// Derived once here, so a step that moves the mode to another family has to update it as well.
	ScalingType type = scaling_3d_mode_type(mode);
	RSE::ViewportMSAA msaa = p_viewport->msaa_3d;
	const String method = buffers_rendering_method();
	const bool is_bilinear_or_nearest = mode == RSE::VIEWPORT_SCALING_3D_MODE_BILINEAR || mode == RSE::VIEWPORT_SCALING_3D_MODE_NEAREST;

	// Each step may settle the mode; the sizes below then use what it left.
	[&] {
		// Near-native: spatial methods switch off, a temporal one stays as anti-aliasing.
		if (scale >= 0.9999f && scale <= 1.0001f && (type == ScalingType::SPATIAL || !p_viewport->upscaling_available)) {
			// The scale is snapped to exactly 1, so that 1.00005, for example, adds nothing to the
			// mipmap bias, whose logarithm is then 0.
			mode = SCALING_OFF;
			scale = 1.0f;
			return;
		}
		// The scale survives this fallback: a request for 0.5 still renders at half size, only
		// stretched bilinearly. The check does not rely on the mode setter having refused these
		// modes, since the field can also be written directly.
		if (!is_bilinear_or_nearest && method == "gl_compatibility") {
			WARN_ONCE_MSG("MetalFX and FSR upscaling are not supported in the Compatibility renderer. Falling back to bilinear scaling.");
			mode = RSE::VIEWPORT_SCALING_3D_MODE_BILINEAR;
			type = ScalingType::SPATIAL;
			return;
		}
		// MetalFX spatial is left out of this list on purpose of the rule: on Mobile it goes on to
		// the device check below.
		if ((mode == RSE::VIEWPORT_SCALING_3D_MODE_FSR || mode == RSE::VIEWPORT_SCALING_3D_MODE_FSR2 || mode == RSE::VIEWPORT_SCALING_3D_MODE_METALFX_TEMPORAL) && method == "mobile") {
			WARN_ONCE_MSG("MetalFX temporal and FSR upscaling are not supported in the Mobile renderer. Falling back to bilinear scaling.");
			mode = RSE::VIEWPORT_SCALING_3D_MODE_BILINEAR;
			type = ScalingType::SPATIAL;
			return;
		}
		// The base implementation reports no support, so unless a subclass overrides it, MetalFX
		// temporal ends up as FSR 2 and MetalFX spatial as FSR.
		const ScalingDeviceSupport device = _get_scaling_device_support();
		// Runs before the spatial check, and picks MetalFX spatial only when the device has it, so
		// a request demoted here is not demoted a second time below.
		if (mode == RSE::VIEWPORT_SCALING_3D_MODE_METALFX_TEMPORAL && !device.metalfx_temporal) {
			if (device.metalfx_spatial) {
				WARN_ONCE_MSG("MetalFX temporal upscaling is not supported by the current renderer or hardware. Falling back to MetalFX Spatial scaling.");
				mode = RSE::VIEWPORT_SCALING_3D_MODE_METALFX_SPATIAL;
			} else {
				WARN_ONCE_MSG("MetalFX upscaling is not supported by the current renderer or hardware. Falling back to FSR 2 scaling.");
				mode = RSE::VIEWPORT_SCALING_3D_MODE_FSR2;
			}
			// The two outcomes differ in family: MetalFX spatial is SPATIAL, FSR 2 stays TEMPORAL.
			// With a stale TEMPORAL here, TAA would be switched off for a spatial method.
			type = scaling_3d_mode_type(mode);
		}
		// The family needs no update, as FSR is spatial too.
		if (mode == RSE::VIEWPORT_SCALING_3D_MODE_METALFX_SPATIAL && !device.metalfx_spatial) {
			WARN_ONCE_MSG("MetalFX spatial upscaling is not supported by the current renderer or hardware. Falling back to FSR scaling.");
			mode = RSE::VIEWPORT_SCALING_3D_MODE_FSR;
		}
		if (mode == RSE::VIEWPORT_SCALING_3D_MODE_METALFX_TEMPORAL) {
			const double min_scale = device.metalfx_temporal_min_scale;
			const double max_scale = device.metalfx_temporal_max_scale;
			// The limits are inclusive. With limits of 0.5 and 1.0, say, a scale of 0.4 moves to
			// FSR 2 and keeps its MSAA; a scale of 0.5 stays with MetalFX and loses MSAA in the
			// next branch. Both modes are temporal, so the family holds.
			if (double(scale) < min_scale || double(scale) > max_scale) {
				WARN_ONCE_MSG(vformat("MetalFX temporal upscaling scale is outside limits; scale must be between %f and %f. Falling back to FSR 2 3D resolution scaling.", min_scale, max_scale));
				mode = RSE::VIEWPORT_SCALING_3D_MODE_FSR2;
			} else if (msaa != RSE::VIEWPORT_MSAA_DISABLED) {
				WARN_ONCE_MSG("MetalFX temporal upscaling does not support 3D MSAA. Disabling 3D MSAA internally.");
				msaa = RSE::VIEWPORT_MSAA_DISABLED;
			}
		}
		// Bilinear scaling works in both directions and needs no upscaler, so the remaining checks
		// do not concern it.
		if (mode == RSE::VIEWPORT_SCALING_3D_MODE_BILINEAR) {
			return;
		}
		// A scale of 1.5 with nearest becomes bilinear supersampling at 1.5. A temporal mode at
		// 1.0 stays below the threshold and carries on as pure anti-aliasing.
		if (scale >= 1.0001f) {
			WARN_ONCE_MSG("FSR, MetalFX, and nearest-neighbor 3D resolution scaling are not designed for downsampling. Falling back to bilinear 3D resolution scaling.");
			mode = RSE::VIEWPORT_SCALING_3D_MODE_BILINEAR;
			type = ScalingType::SPATIAL;
		} else if (mode == RSE::VIEWPORT_SCALING_3D_MODE_NEAREST) {
			return;
		}
		// Nearest and requested bilinear have returned by now, so neither depends on the upscalers
		// being available.
		if (!p_viewport->upscaling_available) {
			WARN_ONCE_MSG("FSR 3D resolution scaling is not available. Falling back to bilinear 3D resolution scaling.");
			mode = RSE::VIEWPORT_SCALING_3D_MODE_BILINEAR;
			type = ScalingType::SPATIAL;
		}
	}();

	bool use_taa = p_viewport->use_taa;
	// Tests the settled family, so TAA survives when a temporal request has fallen back to
	// bilinear. Temporal upscalers accumulate frames themselves, and a second accumulation on top
	// is avoided here.
	if (use_taa && type == ScalingType::TEMPORAL) {
		WARN_ONCE_MSG("FSR 2 or MetalFX Temporal is not compatible with TAA. Disabling TAA internally.");
		use_taa = false;
	}

	Size2i internal_size;
	// Switches on the integer value because SCALING_OFF and unknown modes lie outside the named
	// enumerators.
	switch (int(mode)) {
		case RSE::VIEWPORT_SCALING_3D_MODE_BILINEAR:
		case RSE::VIEWPORT_SCALING_3D_MODE_NEAREST:
			// Bilinear is the mode that may enlarge, hence the upper limit. 1920x1080 at 2.0 gives
			// 3840x2160; at 10.0 the width stops at 16384 while the height reaches 10800, as each
			// axis is clamped alone. The lower limit keeps a tiny scale from giving an empty
			// buffer.
			internal_size = Size2i(int(CLAMP(float(width) * scale, 1.0f, 16384.0f)), int(CLAMP(float(height) * scale, 1.0f, 16384.0f)));
			break;
		case RSE::VIEWPORT_SCALING_3D_MODE_FSR:
		case RSE::VIEWPORT_SCALING_3D_MODE_FSR2:
		case RSE::VIEWPORT_SCALING_3D_MODE_METALFX_SPATIAL:
		case RSE::VIEWPORT_SCALING_3D_MODE_METALFX_TEMPORAL:
			// Upscalers only shrink (the downsampling fallback above), so the size stays within
			// the target's.
			internal_size = Size2i(int(MAX(float(width) * scale, 1.0f)), int(MAX(float(height) * scale, 1.0f)));
			break;
		case SCALING_OFF:
			internal_size = Size2i(width, height);
			break;
		// Replacing the mode as well as the size keeps the unknown value out of the configuration,
		// and the scale of 1 leaves the mipmap bias at the viewport's own setting.
		default:
			WARN_ONCE_MSG(vformat("Unknown scaling mode: %d. Disabling 3D resolution scaling.", int(mode)));
			mode = SCALING_OFF;
			scale = 1.0f;
			internal_size = Size2i(width, height);
			break;
	}

	// The phase count grows with the number of target pixels per rendered pixel. A width of 1920
	// rendered at 960 gives a ratio of 2 and 8 * 2 * 2 = 32 phases; native size gives 8. The width
	// alone serves, since both axes share one scale. TAA without a temporal upscaler uses a fixed
	// 16.
	if (type == ScalingType::TEMPORAL) {
		const float ratio = float(width) / float(internal_size.x);
		p_viewport->jitter_phase_count = uint32_t(8.0f * ratio * ratio);
	} else {
		p_viewport->jitter_phase_count = use_taa ? 16 : 0;
	}
	p_viewport->internal_size = internal_size;

	// Each halving of the scale samples textures one mip level lower.
	const float mipmap_bias = float(std::log2(double(MIN(scale, 1.0f))) + double(p_viewport->texture_mipmap_bias));

	// Built in full on each call and not as a change to the last one, so any setter can trigger it
	// whichever field it touched.
	Ref<RenderSceneBuffersConfiguration> config;
	config.instantiate();
	config->set_render_target(p_viewport->render_target);
	config->set_internal_size(internal_size);
	config->set_target_size(Size2i(width, height));
	config->set_view_count(p_viewport->view_count);
	// Mode, MSAA and TAA come from the settled locals; passing the viewport's fields here would
	// undo the fallbacks.
	config->set_scaling_3d_mode(mode);
	config->set_msaa_3d(msaa);
	config->set_screen_space_aa(p_viewport->screen_space_aa);
	config->set_anisotropic_filtering_level(p_viewport->anisotropic_filtering_level);
	config->set_fsr_sharpness(p_viewport->fsr_sharpness);
	// At a scale of 0.5 and a viewport bias of 0.25 this is -1 + 0.25 = -0.75. Scales above 1
	// count as 1, so supersampling does not add a positive bias.
	config->set_texture_mipmap_bias(mipmap_bias);
	config->set_use_taa(use_taa);
	config->set_use_debanding(p_viewport->use_debanding);
	p_viewport->render_buffers->configure(config.ptr());
}

// ---- Settings that reconfigure the render buffers.

#define ZN_VIEWPORT_RECONFIGURING_STORE(m_name, m_type, m_field)      \
	void RendererViewport::m_name(RID p_viewport, m_type p_value) { \
		Viewport *viewport = viewport_owner.get_or_null(p_viewport);  \
		CHECK_NULL(viewport);                                         \
		viewport->m_field = p_value;                                  \
		_configure_3d_render_buffers(viewport);                       \
	}
// These setters store without comparing, so even an unchanged value reconfigures the buffers.
ZN_VIEWPORT_RECONFIGURING_STORE(viewport_set_fsr_sharpness, float, fsr_sharpness)
ZN_VIEWPORT_RECONFIGURING_STORE(viewport_set_texture_mipmap_bias, float, texture_mipmap_bias)
ZN_VIEWPORT_RECONFIGURING_STORE(viewport_set_anisotropic_filtering_level, RSE::ViewportAnisotropicFiltering, anisotropic_filtering_level)
#undef ZN_VIEWPORT_RECONFIGURING_STORE

void RendererViewport::viewport_set_msaa_3d(RID p_viewport, RSE::ViewportMSAA p_msaa) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	// An unchanged value returns early and spares the buffers a needless reconfiguration.
	if (viewport->msaa_3d == p_msaa) {
		return;
	}
	viewport->msaa_3d = p_msaa;
	_configure_3d_render_buffers(viewport);
}

// The flag has two receivers: the render target, which is told even when the viewport has no 3D
// buffers, and the buffer configuration.
void RendererViewport::viewport_set_use_debanding(RID p_viewport, bool p_use_debanding) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (viewport->use_debanding == p_use_debanding) {
		return;
	}
	viewport->use_debanding = p_use_debanding;
	if (RendererTextureStorage *storage = buffers_texture_storage()) {
		storage->render_target_set_use_debanding(viewport->render_target, p_use_debanding);
	}
	_configure_3d_render_buffers(viewport);
}

// The viewport keeps no copy of the mode; it lives with the render target, and is dropped when
// there is no texture storage. The configuration carries no VRS value either, only the render
// target that holds it.
void RendererViewport::viewport_set_vrs_mode(RID p_viewport, RSE::ViewportVRSMode p_mode) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (RendererTextureStorage *storage = buffers_texture_storage()) {
		storage->render_target_set_vrs_mode(viewport->render_target, p_mode);
	}
	_configure_3d_render_buffers(viewport);
}

void RendererViewport::viewport_set_vrs_texture(RID p_viewport, RID p_texture) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (RendererTextureStorage *storage = buffers_texture_storage()) {
		storage->render_target_set_vrs_texture(viewport->render_target, p_texture);
	}
	_configure_3d_render_buffers(viewport);
}

// Unlike the VRS mode and texture, this goes to the render target alone and leaves the buffers as
// configured.
void RendererViewport::viewport_set_vrs_update_mode(RID p_viewport, RSE::ViewportVRSUpdateMode p_mode) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (RendererTextureStorage *storage = buffers_texture_storage()) {
		storage->render_target_set_vrs_update_mode(viewport->render_target, p_mode);
	}
}

// Refuses what the current renderer cannot do, leaving the stored mode untouched. What depends on
// the device or the scale is accepted here and settled when the buffers are configured. Each
// refusal message has its own flag, shared by all viewports, so each can appear once.
void RendererViewport::viewport_set_scaling_3d_mode(RID p_viewport, RSE::ViewportScaling3DMode p_mode) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	const String method = buffers_rendering_method();
	if (method != "forward_plus") {
		if (p_mode == RSE::VIEWPORT_SCALING_3D_MODE_FSR) {
			ZN_VIEWPORT_REFUSE_ONCE("FSR1 3D scaling is only available when using the Forward+ renderer.");
			return;
		}
		if (p_mode == RSE::VIEWPORT_SCALING_3D_MODE_FSR2) {
			ZN_VIEWPORT_REFUSE_ONCE("FSR2 3D scaling is only available when using the Forward+ renderer.");
			return;
		}
		if (p_mode == RSE::VIEWPORT_SCALING_3D_MODE_METALFX_TEMPORAL) {
			ZN_VIEWPORT_REFUSE_ONCE("MetalFX Temporal 3D scaling is only available when using the Forward+ renderer.");
			return;
		}
	}
	if (method == "gl_compatibility" && p_mode == RSE::VIEWPORT_SCALING_3D_MODE_METALFX_SPATIAL) {
		ZN_VIEWPORT_REFUSE_ONCE("MetalFX Spatial 3D scaling is only available when using the Forward+ or Mobile renderer.");
		return;
	}
	if (viewport->scaling_3d_mode == p_mode) {
		return;
	}
	// The write has to happen inside the callback, between the two evaluations of the
	// motion-vector rule; a direct assignment would let motion_vector_viewports drift. If another
	// field already calls for motion vectors, both evaluations are true and the count stays. It
	// follows the requested mode, not the fallback.
	_change_motion_vector_field(viewport, [&] { viewport->scaling_3d_mode = p_mode; });
	_configure_3d_render_buffers(viewport);
}

void RendererViewport::viewport_set_use_taa(RID p_viewport, bool p_use_taa) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (buffers_rendering_method() != "forward_plus") {
		ZN_VIEWPORT_REFUSE_ONCE("TAA is only available when using the Forward+ renderer.");
		return;
	}
	if (viewport->use_taa == p_use_taa) {
		return;
	}
	// Counted from the request, so the viewport's entry does not change when a temporal upscaler
	// later suppresses TAA in the configuration.
	_change_motion_vector_field(viewport, [&] { viewport->use_taa = p_use_taa; });
	_configure_3d_render_buffers(viewport);
}

void RendererViewport::viewport_set_screen_space_aa(RID p_viewport, RSE::ViewportScreenSpaceAA p_mode) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	// Turning the effect off is accepted on every renderer; only enabling it is refused in
	// Compatibility.
	if (buffers_rendering_method() == "gl_compatibility" && p_mode != RSE::VIEWPORT_SCREEN_SPACE_AA_DISABLED) {
		ZN_VIEWPORT_REFUSE_ONCE("Screen-space AA is only available when using the Forward+ or Mobile renderer.");
		return;
	}
	if (viewport->screen_space_aa == p_mode) {
		return;
	}
	viewport->screen_space_aa = p_mode;
	_configure_3d_render_buffers(viewport);
}

void RendererViewport::viewport_set_force_motion_vectors(RID p_viewport, bool p_force) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (viewport->force_motion_vectors == p_force) {
		return;
	}
	// The flag is not part of the buffer configuration; its effect in this function is on the
	// count.
	_change_motion_vector_field(viewport, [&] { viewport->force_motion_vectors = p_force; });
	_configure_3d_render_buffers(viewport);
}

#undef ZN_VIEWPORT_REFUSE_ONCE
