// RendererViewport: viewport records and settings, the per-frame drawing order, and each
// viewport's 2D pass (lights, shadows, signed distance field, canvases in stacking order).
#include "servers/rendering/renderer_viewport.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/math/math_funcs.h"
#include "core/templates/pair.h"
#include "core/templates/sort_array.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/os.h"
#include "servers/display/display_server.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/render_scene_buffers.h"
#include "servers/rendering/rendering_method.h"
#include "servers/rendering/storage/utilities.h"
#include "servers/rendering/renderer_scene_occlusion_cull.h"
#include "servers/rendering/rendering_server_types.h"
#include "servers/rendering/storage/light_storage.h"
#include "servers/rendering/storage/texture_storage.h"

// Keeps the viewport records, passes their settings on to render targets, shadow atlases and
// occlusion buffers, and draws the active viewports. A draw call orders them with children before
// parents, stamps those that are visible with the current pass number, then draws the stamped ones
// and blits them to their screens. Each viewport's 2D part first links lights and occluders into
// lists, then hands the canvases to the canvas culler in stacking order. Those lists run through
// fields of the shared light and occluder records, so each must be consumed before the next one is
// built. The storages, the culler and the scene method may be absent, and are tested before use.
RendererViewport *RendererViewport::singleton = nullptr;

namespace {

constexpr uint32_t VIEWPORT_ELEMENT_LIMIT = 262144;
// Counts the enabled directional lights over all canvases of one viewport; those past the limit
// get neither light nor shadow in that draw.
constexpr int MAX_DIRECTIONAL_LIGHTS = 8;

// Looked up at each use instead of being kept, and null while there is no compositor, so callers
// must test the result.
RendererTextureStorage *viewport_texture_storage() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_texture_storage() : nullptr;
}

RendererLightStorage *viewport_light_storage() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_light_storage() : nullptr;
}

RendererUtilities *viewport_utilities() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_utilities() : nullptr;
}

// A named profile timestamp (p_name, then p_index in decimal when not negative), taken only while
// the frame profile is captured; the name is built only then.
void viewport_profile_timestamp(const char *p_name, int64_t p_index = -1) {
	RendererUtilities *utilities = viewport_utilities();
	if (utilities && utilities->capturing_timestamps) {
		utilities->capture_timestamp(p_index < 0 ? String(p_name) : String(p_name) + itos(p_index));
	}
}


// Serves both lights and occluders: it needs only their interpolated flag and their two
// transforms. The blend happens in the record's own space before the canvas transform is applied:
// at fraction 0.25 an origin moving from x = 0 to x = 8 stands at x = 2. Without an engine the
// fraction is 1, which gives the current transform.
template <typename T>
Transform2D viewport_record_transform(const T *p_record, const Transform2D &p_canvas_xform) {
	const RendererCanvasCull *culler = RendererCanvasCull::get_singleton();
	if (culler && culler->interpolation_enabled && p_record->interpolated) {
		const Engine *engine = Engine::get_singleton();
		const float fraction = engine ? float(engine->get_physics_interpolation_fraction()) : 1.0f;
		return p_canvas_xform * p_record->xform_prev.interpolate_with(p_record->xform_curr, fraction);
	}
	return p_canvas_xform * p_record->xform_curr;
}

// The zero rectangle is what a detached viewport holds, so this is the test for having no place on
// a screen. A rectangle without size but with a non-zero position still counts as a place.
bool viewport_rect_is_zero(const Rect2 &p_rect) {
	return p_rect.position.x == 0 && p_rect.position.y == 0 && p_rect.size.x == 0 && p_rect.size.y == 0;
}

} // namespace

RendererViewport::RendererViewport() :
		viewport_owner(65536, VIEWPORT_ELEMENT_LIMIT) {
	viewport_owner.set_description("Viewport");
	singleton = this;
	// Where the setting does not exist, the member keeps its initial value.
	if (ProjectSettings::get_singleton() && ProjectSettings::get_singleton()->has_setting("rendering/occlusion_culling/occlusion_rays_per_thread")) {
		occlusion_rays_per_thread = int(GLOBAL_GET("rendering/occlusion_culling/occlusion_rays_per_thread"));
	}
}

RendererViewport::~RendererViewport() {
	// A newer instance may have taken over the singleton; destroying an older one must not clear
	// it.
	if (singleton == this) {
		singleton = nullptr;
	}
}

// Since free() lowers motion_vector_viewports according to this answer, a change to any field read
// here has to keep that count in step.
bool RendererViewport::_needs_motion_vectors(const Viewport *p_viewport) {
	return p_viewport->use_taa || p_viewport->scaling_3d_mode == RenderingServerEnums::VIEWPORT_SCALING_3D_MODE_FSR2 ||
			p_viewport->scaling_3d_mode == RenderingServerEnums::VIEWPORT_SCALING_3D_MODE_METALFX_TEMPORAL ||
			p_viewport->debug_draw == RenderingServerEnums::VIEWPORT_DEBUG_DRAW_MOTION_VECTORS || p_viewport->force_motion_vectors;
}

// Null stands both for a viewport without a parent and for a parent RID that no longer resolves.
RendererViewport::Viewport *RendererViewport::_parent_of(const Viewport *p_viewport) const {
	return p_viewport->parent.is_valid() ? viewport_owner.get_or_null(p_viewport->parent) : nullptr;
}

// ---- Records.

RID RendererViewport::viewport_allocate_rid() {
	return viewport_owner.allocate_rid();
}

void RendererViewport::viewport_initialize_rid(RID p_rid) {
	viewport_owner.initialize_rid(p_rid);
	Viewport *viewport = viewport_owner.get_or_null(p_rid);
	CHECK_NULL(viewport);
	// The record carries its own RID because the drawing code works with pointers but needs the
	// RID for the occlusion buffer, the scene method and the timestamp names.
	viewport->self = p_rid;
	if (RendererTextureStorage *storage = viewport_texture_storage()) {
		viewport->render_target = storage->render_target_create();
	}
	if (RendererLightStorage *storage = viewport_light_storage()) {
		viewport->shadow_atlas = storage->shadow_atlas_create();
	}
	viewport->direct_to_screen = false;
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	// Not offered under OpenGL, nor when 3D is already off in the fresh record.
	viewport->upscaling_available = !(compositor && compositor->is_opengl()) && !viewport->disable_3d;
}

// Answers false quietly for a RID of another owner, so a caller can offer it RIDs of any kind. The
// record itself goes last, because each step before that still reads from it.
bool RendererViewport::free(RID p_rid) {
	Viewport *viewport = viewport_owner.owns(p_rid) ? viewport_owner.get_or_null(p_rid) : nullptr;
	if (!viewport) {
		return false;
	}
	if (RendererTextureStorage *storage = viewport_texture_storage()) {
		storage->render_target_free(viewport->render_target);
	}
	if (RendererLightStorage *storage = viewport_light_storage()) {
		storage->shadow_atlas_free(viewport->shadow_atlas);
	}
	while (!viewport->canvas_map.is_empty()) {
		// Copied, not referenced: the erase below destroys the entry that holds the key.
		const RID canvas = viewport->canvas_map.begin()->key;
		// Erased before the canvas is looked up. Were it done afterwards, a canvas that no longer
		// resolves would take the continue below with the map unchanged, and the loop would never
		// end.
		viewport->canvas_map.erase(canvas);
		RendererCanvasCull *culler = RendererCanvasCull::get_singleton();
		RendererCanvasCull::Canvas *record = culler ? culler->canvas_owner.get_or_null(canvas) : nullptr;
		CHECK_CONTINUE_MSG(!record, "Parameter \"canvas\" is null.");
		record->viewports.erase(p_rid);
	}
	// The viewport leaves its scenario's visibility masks; a scenario freed before it has none.
	if (scene_method && scene_method->is_scenario(viewport->scenario)) {
		scene_method->scenario_remove_viewport_visibility_mask(viewport->scenario, p_rid);
	}
	viewport->scenario = RID();
	if (viewport->use_occlusion_culling) {
		// Pairs with the add_buffer call made when occlusion culling was switched on.
		if (RendererSceneOcclusionCull *occlusion = RendererSceneOcclusionCull::get_singleton()) {
			occlusion->remove_buffer(p_rid);
		}
	}
	active_viewports.erase(viewport);
	// This list holds raw pointers as well, and marking it dirty rebuilds it only at the next
	// draw, so the pointer has to leave it now.
	sorted_active_viewports.erase(viewport);
	sorted_dirty = true;
	if (_needs_motion_vectors(viewport)) {
		motion_vector_viewports--;
	}
	viewport_owner.free(p_rid);
	return true;
}

// Setters whose whole effect is the stored field. They compare, forward and rebuild nothing, so a
// setting that the render target, the 3D buffers or the occlusion culler must hear about needs a
// function of its own.
#define ZN_VIEWPORT_STORE(m_name, m_type, m_field)                  \
	void RendererViewport::m_name(RID p_viewport, m_type p_value) { \
		Viewport *viewport = viewport_owner.get_or_null(p_viewport);  \
		CHECK_NULL(viewport);                                         \
		viewport->m_field = p_value;                                  \
	}
ZN_VIEWPORT_STORE(viewport_set_parent_viewport, RID, parent)
ZN_VIEWPORT_STORE(viewport_attach_camera, RID, camera)
ZN_VIEWPORT_STORE(viewport_set_update_mode, RenderingServerEnums::ViewportUpdateMode, update_mode)
ZN_VIEWPORT_STORE(viewport_set_clear_mode, RenderingServerEnums::ViewportClearMode, clear_mode)
ZN_VIEWPORT_STORE(viewport_set_disable_2d, bool, disable_2d)
ZN_VIEWPORT_STORE(viewport_set_disable_3d, bool, disable_3d)
ZN_VIEWPORT_STORE(viewport_set_environment_mode, RenderingServerEnums::ViewportEnvironmentMode, environment_mode)
ZN_VIEWPORT_STORE(viewport_set_canvas_cull_mask, uint32_t, canvas_cull_mask)
ZN_VIEWPORT_STORE(viewport_set_global_canvas_transform, const Transform2D &, global_transform)
ZN_VIEWPORT_STORE(viewport_set_measure_render_time, bool, measure_render_time)
ZN_VIEWPORT_STORE(viewport_set_mesh_lod_threshold, float, mesh_lod_threshold)
ZN_VIEWPORT_STORE(viewport_set_snap_2d_transforms_to_pixel, bool, snap_2d_transforms_to_pixel)
ZN_VIEWPORT_STORE(viewport_set_snap_2d_vertices_to_pixel, bool, snap_2d_vertices_to_pixel)
#undef ZN_VIEWPORT_STORE

void RendererViewport::viewport_set_default_canvas_item_texture_filter(RID p_viewport, RenderingServerEnums::CanvasItemTextureFilter p_filter) {
	// The stored filter is handed to the canvas culler as the viewport's default, so it has to be
	// a concrete choice. The repeat mode below follows the same rule.
	CHECK_FAIL_MSG(p_filter == RenderingServerEnums::CANVAS_ITEM_TEXTURE_FILTER_DEFAULT, "Viewport does not accept DEFAULT as texture filter (it's the topmost choice already).)");
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	viewport->texture_filter = p_filter;
}

void RendererViewport::viewport_set_default_canvas_item_texture_repeat(RID p_viewport, RenderingServerEnums::CanvasItemTextureRepeat p_repeat) {
	CHECK_FAIL_MSG(p_repeat == RenderingServerEnums::CANVAS_ITEM_TEXTURE_REPEAT_DEFAULT, "Viewport does not accept DEFAULT as texture repeat (it's the topmost choice already).)");
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	viewport->texture_repeat = p_repeat;
}

void RendererViewport::viewport_set_use_xr(RID p_viewport, bool p_use_xr) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (viewport->use_xr == p_use_xr) {
		return;
	}
	viewport->use_xr = p_use_xr;
	if (!p_use_xr) {
		// Back to a single view, which the 2D pass requires: _draw_viewport skips canvases for any
		// other count. The 3D buffers are then set up again for that one view.
		viewport->view_count = 1;
		_configure_3d_render_buffers(viewport);
	}
}

void RendererViewport::viewport_set_size(RID p_viewport, int p_width, int p_height, int p_view_count) {
	// Zero is accepted for each value and stored, but draw_all_viewports does not draw a viewport
	// with zero views or with a side of 1 or less.
	CHECK_FAIL(p_width < 0 || p_height < 0 || p_view_count < 0);
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (viewport->size.x == p_width && viewport->size.y == p_height && viewport->view_count == uint32_t(p_view_count)) {
		return;
	}
	viewport->size = Size2i(p_width, p_height);
	viewport->view_count = uint32_t(p_view_count);
	if (RendererTextureStorage *storage = viewport_texture_storage()) {
		storage->render_target_set_size(viewport->render_target, p_width, p_height, uint32_t(p_view_count));
	}
	_configure_3d_render_buffers(viewport);
	// The occlusion buffer's resolution derives from the viewport's size; it is worked out at the
	// next 3D render, so several resizes in a row cost one rebuild.
	viewport->occlusion_buffer_dirty = true;
}

void RendererViewport::viewport_set_scaling_3d_scale(RID p_viewport, float p_scaling_3d_scale) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	// A NaN or infinite scale would pass the clamp (its comparisons fail) into the size and jitter
	// arithmetic of the render buffers.
	CHECK_FAIL_MSG(!Math::is_finite(p_scaling_3d_scale), "The 3D scale must be a finite number.");
	const float scale = CLAMP(p_scaling_3d_scale, 0.1f, 2.0f);
	// Compared after clamping, so a request of 5 following one of 3 changes nothing: both are
	// stored as 2.
	if (viewport->scaling_3d_scale == scale) {
		return;
	}
	viewport->scaling_3d_scale = scale;
	_configure_3d_render_buffers(viewport);
}

void RendererViewport::viewport_set_scenario(RID p_viewport, RID p_scenario) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	// The old scenario has to drop its visibility mask for this viewport before the field is
	// overwritten, since the field is what names it.
	if (viewport->scenario.is_valid() && scene_method) {
		scene_method->scenario_remove_viewport_visibility_mask(viewport->scenario, p_viewport);
	}
	viewport->scenario = p_scenario;
	if (viewport->use_occlusion_culling) {
		if (RendererSceneOcclusionCull *occlusion = RendererSceneOcclusionCull::get_singleton()) {
			occlusion->buffer_set_scenario(p_viewport, p_scenario);
		}
	}
}

// ---- Occlusion culling: the buffer belongs to the occlusion culler; the viewport creates,
// removes and (while drawing) sizes it.

void RendererViewport::viewport_set_use_occlusion_culling(RID p_viewport, bool p_use) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	// Repeated calls with the same value stop here, which keeps add_buffer and remove_buffer
	// strictly alternating for a viewport.
	if (viewport->use_occlusion_culling == p_use) {
		return;
	}
	viewport->use_occlusion_culling = p_use;
	if (RendererSceneOcclusionCull *occlusion = RendererSceneOcclusionCull::get_singleton()) {
		if (p_use) {
			occlusion->add_buffer(p_viewport);
			// viewport_set_scenario tells the culler only while culling is on, so a new buffer
			// must be given the scenario that was set earlier.
			occlusion->buffer_set_scenario(p_viewport, viewport->scenario);
		} else {
			occlusion->remove_buffer(p_viewport);
		}
	}
	viewport->occlusion_buffer_dirty = true;
}

void RendererViewport::viewport_set_occlusion_rays_per_thread(int p_rays_per_thread) {
	if (occlusion_rays_per_thread == p_rays_per_thread) {
		return;
	}
	occlusion_rays_per_thread = p_rays_per_thread;
	// Inactive viewports are not reached here; viewport_set_active marks them when they come back.
	for (Viewport *viewport : active_viewports) {
		viewport->occlusion_buffer_dirty = true;
	}
}

void RendererViewport::viewport_set_occlusion_culling_build_quality(RenderingServerEnums::ViewportOcclusionCullingBuildQuality p_quality) {
	if (RendererSceneOcclusionCull *occlusion = RendererSceneOcclusionCull::get_singleton()) {
		occlusion->set_build_quality(p_quality);
	}
}

RID RendererViewport::viewport_get_occluder_debug_texture(RID p_viewport) const {
	const Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL_V(viewport, RID());
	RendererSceneOcclusionCull *occlusion = RendererSceneOcclusionCull::get_singleton();
	// Asks the culler only while the buffer exists and the occluder view is selected; otherwise
	// the answer is an empty RID.
	if (occlusion && viewport->use_occlusion_culling && viewport->debug_draw == RenderingServerEnums::VIEWPORT_DEBUG_DRAW_OCCLUDERS) {
		return occlusion->buffer_get_debug_texture(p_viewport);
	}
	return RID();
}

// Direct drawing under OpenGL makes the render target cover the screen rectangle itself, so the
// target is moved and resized here. In the other cases the rectangle is merely stored and later
// becomes the destination of a blit.
void RendererViewport::viewport_attach_to_screen(RID p_viewport, const Rect2 &p_rect, int p_screen) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	RendererTextureStorage *storage = viewport_texture_storage();
	const bool low_end = compositor && compositor->is_opengl();
	if (p_screen == -1) {
		// Detaching gives a directly drawn target its own origin and the viewport's size back.
		if (low_end && viewport->direct_to_screen && storage) {
			storage->render_target_set_position(viewport->render_target, 0, 0);
			storage->render_target_set_size(viewport->render_target, viewport->size.x, viewport->size.y, viewport->view_count);
		}
		viewport->screen_rect = Rect2();
		viewport->screen = -1;
		return;
	}
	if (low_end && viewport->direct_to_screen && storage) {
		// The float rectangle is cut to whole pixels by dropping the fraction: a width of 640.9
		// becomes 640.
		storage->render_target_set_size(viewport->render_target, int(p_rect.size.x), int(p_rect.size.y), viewport->view_count);
		storage->render_target_set_position(viewport->render_target, int(p_rect.position.x), int(p_rect.position.y));
	}
	viewport->screen_rect = p_rect;
	viewport->screen = p_screen;
}

void RendererViewport::viewport_set_render_direct_to_screen(RID p_viewport, bool p_enable) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (viewport->direct_to_screen == p_enable) {
		return;
	}
	RendererTextureStorage *storage = viewport_texture_storage();
	// Undoes the screen placement while the stored size still tells what the target should return
	// to.
	if (!p_enable && storage) {
		storage->render_target_set_position(viewport->render_target, 0, 0);
		storage->render_target_set_size(viewport->render_target, viewport->size.x, viewport->size.y, viewport->view_count);
	}
	if (storage) {
		storage->render_target_set_direct_to_screen(viewport->render_target, p_enable);
	}
	viewport->direct_to_screen = p_enable;
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	// Covers the case where the screen rectangle came first. If it comes later,
	// viewport_attach_to_screen does the same placement, so the two calls may come in either
	// order.
	if (p_enable && compositor && compositor->is_opengl() && !viewport_rect_is_zero(viewport->screen_rect) && storage) {
		storage->render_target_set_size(viewport->render_target, int(viewport->screen_rect.size.x), int(viewport->screen_rect.size.y), viewport->view_count);
		storage->render_target_set_position(viewport->render_target, int(viewport->screen_rect.position.x), int(viewport->screen_rect.position.y));
	}
}

void RendererViewport::viewport_set_active(RID p_viewport, bool p_active) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (p_active) {
		// Keeps each viewport in the list once; a second entry would survive the single erase made
		// on deactivation.
		CHECK_FAIL_MSG(active_viewports.has(viewport), "Can't make active a Viewport that is already active.");
		// A change of the ray count while the viewport was inactive did not reach it, so its
		// occlusion size is worked out again.
		viewport->occlusion_buffer_dirty = true;
		active_viewports.push_back(viewport);
	} else {
		active_viewports.erase(viewport);
	}
	// The draw order is rebuilt at the next draw_all_viewports, not here, so many changes in one
	// frame cost one rebuild.
	sorted_dirty = true;
}

RenderingServerEnums::ViewportUpdateMode RendererViewport::viewport_get_update_mode(RID p_viewport) const {
	const Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL_V(viewport, RenderingServerEnums::VIEWPORT_UPDATE_DISABLED);
	return viewport->update_mode;
}

RID RendererViewport::viewport_get_render_target(RID p_viewport) const {
	const Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL_V(viewport, RID());
	return viewport->render_target;
}

RID RendererViewport::viewport_get_texture(RID p_viewport) const {
	const Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL_V(viewport, RID());
	RendererTextureStorage *storage = viewport_texture_storage();
	return storage ? storage->render_target_get_texture(viewport->render_target) : RID();
}

// Climbs the parent chain while the mode is INHERIT, and takes the answer from the first viewport
// that has its own mode or no parent. With a child and its parent on INHERIT under a DISABLED
// root, the answer for the child is true.
bool RendererViewport::viewport_is_environment_disabled(Viewport *p_viewport) {
	CHECK_NULL_V(p_viewport, false);
	// Parent chains are script-made and may close into a loop: each viewport is visited once.
	HashSet<Viewport *> visited;
	Viewport *viewport = p_viewport;
	while (true) {
		if (viewport->parent.is_valid() && viewport->environment_mode == RenderingServerEnums::VIEWPORT_ENVIRONMENT_INHERIT) {
			visited.insert(viewport);
			Viewport *parent = viewport_owner.get_or_null(viewport->parent);
			CHECK_NULL_V_MSG(parent, false, "Parameter \"viewport\" is null.");
			if (visited.has(parent)) {
				// A loop made up of inheriting viewports has nobody to decide, and counts as not
				// disabled.
				return false;
			}
			viewport = parent;
			continue;
		}
		// INHERIT on a viewport without a parent ends here too, and counts as enabled.
		return viewport->environment_mode == RenderingServerEnums::VIEWPORT_ENVIRONMENT_DISABLED;
	}
}

// The nearest screen wins: the viewport's own, else that of the closest ancestor attached to one,
// else -1. The visited set ends the walk on a parent loop.
int RendererViewport::_get_viewport_screen(Viewport *p_viewport) {
	HashSet<Viewport *> visited;
	for (Viewport *viewport = p_viewport; viewport && !visited.has(viewport); viewport = _parent_of(viewport)) {
		if (viewport->screen != -1) {
			return viewport->screen;
		}
		visited.insert(viewport);
	}
	return -1;
}

void RendererViewport::viewport_attach_canvas(RID p_viewport, RID p_canvas) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	CHECK_FAIL(viewport->canvas_map.has(p_canvas));
	RendererCanvasCull *culler = RendererCanvasCull::get_singleton();
	RendererCanvasCull::Canvas *canvas = culler ? culler->canvas_owner.get_or_null(p_canvas) : nullptr;
	CHECK_NULL(canvas);
	// The link is kept on both sides. The viewport's entry holds a raw pointer to the canvas, so
	// it has to be dropped before the canvas goes; the canvas's set of viewports tells where such
	// entries are.
	canvas->viewports.insert(p_viewport);
	Viewport::CanvasData data;
	data.canvas = canvas;
	viewport->canvas_map[p_canvas] = data;
}

void RendererViewport::viewport_remove_canvas(RID p_viewport, RID p_canvas) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	RendererCanvasCull *culler = RendererCanvasCull::get_singleton();
	RendererCanvasCull::Canvas *canvas = culler ? culler->canvas_owner.get_or_null(p_canvas) : nullptr;
	CHECK_NULL(canvas);
	viewport->canvas_map.erase(p_canvas);
	canvas->viewports.erase(p_viewport);
}

void RendererViewport::viewport_set_canvas_transform(RID p_viewport, RID p_canvas, const Transform2D &p_offset) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	// Without this check the subscript below would add an entry for a canvas that was never
	// attached, and drawing would then use its canvas pointer.
	CHECK_FAIL(!viewport->canvas_map.has(p_canvas));
	viewport->canvas_map[p_canvas].transform = p_offset;
}

void RendererViewport::viewport_set_canvas_stacking(RID p_viewport, RID p_canvas, int p_layer, int p_sublayer) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	CHECK_FAIL(!viewport->canvas_map.has(p_canvas));
	// Nothing is sorted here, since each draw builds its sort keys from these two values. The
	// layer also decides which lights reach the canvas.
	viewport->canvas_map[p_canvas].layer = p_layer;
	viewport->canvas_map[p_canvas].sublayer = p_sublayer;
}

void RendererViewport::viewport_set_transparent_background(RID p_viewport, bool p_enabled) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (viewport->transparent_bg == p_enabled) {
		return;
	}
	if (RendererTextureStorage *storage = viewport_texture_storage()) {
		// The target learns of the change here, while the clear colour follows from the stored
		// flag at each draw.
		storage->render_target_set_transparent(viewport->render_target, p_enabled);
	}
	viewport->transparent_bg = p_enabled;
}

void RendererViewport::viewport_set_use_hdr_2d(RID p_viewport, bool p_use_hdr) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (viewport->use_hdr_2d == p_use_hdr) {
		return;
	}
	viewport->use_hdr_2d = p_use_hdr;
	if (RendererTextureStorage *storage = viewport_texture_storage()) {
		storage->render_target_set_use_hdr(viewport->render_target, p_use_hdr);
	}
	// Comes after the render target has switched format, so the 3D buffers are set up against the
	// new state.
	_configure_3d_render_buffers(viewport);
}

bool RendererViewport::viewport_is_using_hdr_2d(RID p_viewport) const {
	const Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL_V(viewport, false);
	return viewport->use_hdr_2d;
}

void RendererViewport::viewport_set_msaa_2d(RID p_viewport, RenderingServerEnums::ViewportMSAA p_msaa) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (viewport->msaa_2d == p_msaa) {
		return;
	}
	viewport->msaa_2d = p_msaa;
	if (RendererTextureStorage *storage = viewport_texture_storage()) {
		storage->render_target_set_msaa(viewport->render_target, p_msaa);
	}
}

// The record keeps no copy of these two values; they live in the render target, which returns the
// matching field rectangle when the 2D pass asks for it.
void RendererViewport::viewport_set_sdf_oversize_and_scale(RID p_viewport, RenderingServerEnums::ViewportSDFOversize p_size, RenderingServerEnums::ViewportSDFScale p_scale) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (RendererTextureStorage *storage = viewport_texture_storage()) {
		storage->render_target_set_sdf_size_and_scale(viewport->render_target, p_size, p_scale);
	}
}

void RendererViewport::viewport_set_positional_shadow_atlas_size(RID p_viewport, int p_size, bool p_16_bits) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	viewport->shadow_atlas_size = p_size;
	viewport->shadow_atlas_16_bits = p_16_bits;
	if (RendererLightStorage *storage = viewport_light_storage()) {
		storage->shadow_atlas_set_size(viewport->shadow_atlas, p_size, p_16_bits);
	}
}

void RendererViewport::viewport_set_positional_shadow_atlas_quadrant_subdivision(RID p_viewport, int p_quadrant, int p_subdivision) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	if (RendererLightStorage *storage = viewport_light_storage()) {
		storage->shadow_atlas_set_quadrant_subdivision(viewport->shadow_atlas, p_quadrant, p_subdivision);
	}
}

double RendererViewport::viewport_get_measured_render_time_cpu(RID p_viewport) const {
	const Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL_V(viewport, 0);
	// CPU times are divided by 1000 once and GPU times, below, twice: a CPU span of 2500 and a GPU
	// span of 2500000 both read as 2.5.
	return double(viewport->time_cpu_end - viewport->time_cpu_begin) / 1000.0;
}

double RendererViewport::viewport_get_measured_render_time_gpu(RID p_viewport) const {
	const Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL_V(viewport, 0);
	return double((viewport->time_gpu_end - viewport->time_gpu_begin) / 1000) / 1000.0;
}

int RendererViewport::viewport_get_render_info(RID p_viewport, RenderingServerEnums::ViewportRenderInfoType p_type, RenderingServerEnums::ViewportRenderInfo p_info) {
	CHECK_UNSIGNED_INDEX_V_AS(uint32_t(p_type), 3u, "p_type", "RenderingServerEnums::VIEWPORT_RENDER_INFO_TYPE_MAX", -1);
	CHECK_UNSIGNED_INDEX_V_AS(uint32_t(p_info), 3u, "p_info", "RenderingServerEnums::VIEWPORT_RENDER_INFO_MAX", -1);
	// An index out of range gives -1 with an error, an unknown viewport a plain 0. The counters
	// are those of the viewport's last draw, because each draw starts them anew.
	Viewport *viewport = viewport_owner.owns(p_viewport) ? viewport_owner.get_or_null(p_viewport) : nullptr;
	if (!viewport) {
		return 0;
	}
	return viewport->render_info.info[p_type][p_info];
}

void RendererViewport::viewport_set_debug_draw(RID p_viewport, RenderingServerEnums::ViewportDebugDraw p_draw) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	// The field is changed inside the helper because the motion vector view is one of the states
	// _needs_motion_vectors tests.
	_change_motion_vector_field(viewport, [&] { viewport->debug_draw = p_draw; });
}

// Returns the first match in the owner's list, whether that viewport is active or not. As -1 marks
// a detached viewport, passing -1 finds one of those.
RID RendererViewport::viewport_find_by_screen(int p_screen) {
	for (const RID &rid : viewport_owner.get_owned_list()) {
		const Viewport *viewport = viewport_owner.get_or_null(rid);
		if (viewport && viewport->screen == p_screen) {
			return rid;
		}
	}
	return RID();
}

void RendererViewport::viewport_set_prev_camera_data(RID p_viewport, const RendererSceneRender::CameraData *p_camera_data) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL(viewport);
	CHECK_NULL(p_camera_data);
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	const uint64_t frame = compositor ? compositor->get_frame_number() : 0;
	// The first camera handed over in a frame is the one that stays; later calls with the same
	// frame number change nothing, so a second render in the frame cannot replace it.
	if (viewport->prev_camera_data_frame != frame) {
		viewport->prev_camera_data = *p_camera_data;
		viewport->prev_camera_data_frame = frame;
	}
}

const RendererSceneRender::CameraData *RendererViewport::viewport_get_prev_camera_data(RID p_viewport) {
	Viewport *viewport = viewport_owner.get_or_null(p_viewport);
	CHECK_NULL_V(viewport, nullptr);
	// Points into the record itself: it stops being valid when the viewport is freed, and its
	// contents change with the next stored camera.
	return &viewport->prev_camera_data;
}

// Matches results to viewports by name: _draw_viewport registers a begin and an end name, each
// ending in the viewport's RID number. Other profile names are not in the map and are ignored, as
// is a viewport freed before its result arrived.
void RendererViewport::handle_captured_timestamp(const String &p_name, uint64_t p_cpu_time, uint64_t p_gpu_time) {
	const RID *rid = timestamp_viewports.getptr(p_name);
	if (!rid) {
		return;
	}
	Viewport *viewport = viewport_owner.get_or_null(*rid);
	if (!viewport) {
		return;
	}
	if (p_name.begins_with("vp_begin")) {
		viewport->time_cpu_begin = p_cpu_time;
		viewport->time_gpu_begin = p_gpu_time;
	} else if (p_name.begins_with("vp_end")) {
		viewport->time_cpu_end = p_cpu_time;
		viewport->time_gpu_end = p_gpu_time;
	}
}

// ---- Drawing.

LocalVector<RendererViewport::Viewport *> RendererViewport::_order_active_viewports() {
	// Works breadth first from the viewports without a parent and puts each one found at the front
	// of the result, so children precede their parents. For active A, B and C, with B a child of
	// A, the result is B, A, C. A viewport whose chain does not lead to such a root through active
	// viewports is left out, and so is not drawn.
	LocalVector<Viewport *> queue;
	LocalVector<Viewport *> result;
	auto push_front = [&result](Viewport *p_viewport) {
		result.insert(0, p_viewport);
	};
	// Runs backwards because push_front reverses the order again; the roots thus keep the order in
	// which they were activated.
	for (int64_t i = int64_t(active_viewports.size()) - 1; i >= 0; i--) {
		if (active_viewports[i]->parent.is_null()) {
			queue.push_back(active_viewports[i]);
			push_front(active_viewports[i]);
		}
	}
	// Each viewport enters the queue at most once, so a parent loop cannot keep it busy.
	for (uint32_t head = 0; head < queue.size(); head++) {
		const RID parent = queue[head]->self;
		for (int64_t i = int64_t(active_viewports.size()) - 1; i >= 0; i--) {
			Viewport *viewport = active_viewports[i];
			if (viewport->parent == parent && !queue.has(viewport)) {
				queue.push_back(viewport);
				push_front(viewport);
			}
		}
	}
	return result;
}

// Places a canvas in the viewport: global transform, then the parent canvas if it is attached here
// too, then the canvas's own transform, and finally the parent's scale about the viewport's
// centre. Lights, occluders and canvas drawing all get their transform from here, which keeps them
// aligned.
Transform2D RendererViewport::_compose_canvas_transform(Viewport *p_viewport, RendererCanvasCull::Canvas *p_canvas, Viewport::CanvasData *p_canvas_data, const Vector2 &p_vp_size) const {
	Transform2D xf = p_viewport->global_transform;
	Vector2 offset;
	if (p_viewport->snap_2d_transforms_to_pixel) {
		// Shifts what the ceil calls below do. With an even width, 10.3 becomes 9.8 and rounds up
		// to 10, the nearest pixel; with an odd width there is no shift and 10.3 goes to 11.
		offset.x = (p_viewport->size.x % 2) ? 0.0f : -0.5f;
		offset.y = (p_viewport->size.y % 2) ? 0.0f : -0.5f;
	}
	float scale = 1.0f;
	if (p_canvas->parent.is_valid() && p_viewport->canvas_map.has(p_canvas->parent)) {
		Transform2D c_xform = p_viewport->canvas_map[p_canvas->parent].transform;
		if (p_viewport->snap_2d_transforms_to_pixel) {
			// Rounded in scaled units and divided back, so that the origin is whole again once the
			// scale is applied at the end: 10.3 at scale 0.5 and an even size gives 4.65, rounded
			// to 5, stored as 10. The division needs a parent scale other than zero.
			const Vector2 origin = c_xform.get_origin() * p_canvas->parent_scale + offset;
			c_xform.set_origin(Vector2(Math::ceil(origin.x), Math::ceil(origin.y)) / p_canvas->parent_scale);
		}
		xf = xf * c_xform;
		scale = p_canvas->parent_scale;
	}
	Transform2D c_xform = p_canvas_data->transform;
	if (p_viewport->snap_2d_transforms_to_pixel) {
		const Vector2 origin = c_xform.get_origin() + offset;
		c_xform.set_origin(Vector2(Math::ceil(origin.x), Math::ceil(origin.y)));
	}
	xf = xf * c_xform;
	const RendererCanvasCull *culler = RendererCanvasCull::get_singleton();
	if (scale != 1.0f && culler && !culler->disable_scale) {
		// Each point moves towards or away from the centre: in a viewport 800 wide, x = 600 at
		// scale 0.5 lands on 400 + 0.5 * 200 = 500.
		const Vector2 pivot = p_vp_size * 0.5f;
		Transform2D xfpivot;
		xfpivot.set_origin(pivot);
		Transform2D xfscale;
		xfscale.scale(Vector2(scale, scale));
		xf = xfpivot.affine_inverse() * xf;
		xf = xfscale * xf;
		xf = xfpivot * xf;
	}
	return xf;
}

// Writes the outline of the clip rectangle swept along p_direction by p_reach, the area in which
// an occluder can matter to a directional light, and returns its point count. That is 6 for any
// direction outside the dead zone and 4 for a zero one. A 100 x 50 rectangle swept by (10, 0)
// gives (100, 50), (110, 50), (110, 0), (100, 0), (0, 0), (0, 50).
int RendererViewport::directional_shadow_polygon(const Rect2 &p_clip_rect, const Vector2 &p_direction, float p_reach, Vector2 r_polygon[8]) {
	const Vector2 reach = p_direction * p_reach;
	// A component this close to zero counts as none. It then matches no corner, so a nearly
	// axis-aligned sweep splits the two corners on its leading side.
	const Vector2 sign(Math::abs(p_direction.x) < 1e-5f ? 0.0f : SIGN(p_direction.x), Math::abs(p_direction.y) < 1e-5f ? 0.0f : SIGN(p_direction.y));
	const Vector2 corners[4] = { p_clip_rect.position + p_clip_rect.size, p_clip_rect.position + Vector2(p_clip_rect.size.x, 0), p_clip_rect.position, p_clip_rect.position + Vector2(0, p_clip_rect.size.y) };
	// Each entry is the outward direction of the corner with the same index, so the two arrays
	// must stay in the same order.
	const Vector2 diagonals[4] = { Vector2(1, 1), Vector2(1, -1), Vector2(-1, -1), Vector2(-1, 1) };
	int point_count = 0;
	for (int i = 0; i < 4; i++) {
		const Vector2 &p = corners[i];
		const bool x_match = diagonals[i].x == sign.x;
		const bool y_match = diagonals[i].y == sign.y;
		if (x_match && y_match) {
			// A corner facing the sweep on both axes moves; one facing away on both stays; a mixed
			// corner lies on the border between them and gives two points.
			r_polygon[point_count++] = p + reach;
		} else if (!x_match && !y_match) {
			r_polygon[point_count++] = p;
		} else {
			// C0 and C2 run the corner's two points one way, C1 and C3 the other.
			const bool forward = (i % 2 == 0) == x_match;
			r_polygon[point_count++] = forward ? p : p + reach;
			r_polygon[point_count++] = forward ? p + reach : p;
		}
	}
	return point_count;
}

// Tests a convex polygon against a rectangle in the rectangle's own space, where its sides are
// axis-aligned. An edge that meets the rectangle settles it; otherwise the side of each edge on
// which the rectangle's centre lies decides between inside and outside.
bool RendererViewport::polygon_touches_local_rect(const Vector2 *p_polygon, int p_point_count, const Transform2D &p_to_local, const Rect2 &p_rect) {
	const Vector2 center = p_rect.get_center();
	int side_positive = 0;
	int side_negative = 0;
	for (int j = 0; j < p_point_count; j++) {
		// Edges run from the previous point to this one; for j = 0 the modulo picks the last
		// point, which closes the polygon.
		const Vector2 start = p_to_local.xform(p_polygon[(j + p_point_count - 1) % p_point_count]);
		const Vector2 end = p_to_local.xform(p_polygon[j]);
		const Vector2 v = end - start;
		const real_t length = v.length();
		// Repeated points make an edge without direction, and dividing by its length would fail;
		// it says nothing about sides either.
		if (length == 0) {
			continue;
		}
		const Vector2 normal(v.y, -v.x);
		// Both signs are counted because the winding is not fixed: a mirroring transform flips it,
		// and being inside then shows as all negative.
		if (normal.dot(center) - normal.dot(start) >= 0) {
			side_positive++;
		} else {
			side_negative++;
		}
		// The edge as a ray against the rectangle (slab test), within the edge's length.
		const Vector2 dir_unit = v / length;
		// An edge parallel to an axis gives an infinite factor here. Starting strictly between the
		// two bounds, it gets a slab from minus to plus infinity, which restricts nothing;
		// starting outside them, it gets two equal infinities, which fail the test below.
		const Vector2 inv(1.0f / dir_unit.x, 1.0f / dir_unit.y);
		const real_t t1 = (p_rect.position.x - start.x) * inv.x;
		const real_t t2 = (p_rect.position.x + p_rect.size.x - start.x) * inv.x;
		const real_t t3 = (p_rect.position.y - start.y) * inv.y;
		const real_t t4 = (p_rect.position.y + p_rect.size.y - start.y) * inv.y;
		const real_t near = MAX(MIN(t1, t2), MIN(t3, t4));
		const real_t far = MIN(MAX(t1, t2), MAX(t3, t4));
		// The rectangle must not lie behind the start, both slabs must overlap, and the hit must
		// come before the edge ends. For the edge from (-5, 5) to (5, 5) and the rectangle from
		// (0, 0) to (10, 10), near is 5, far is 15 and the length is 10, so they touch.
		if (far >= 0 && near <= far && near < length) {
			return true;
		}
	}
	// No edge crosses it: the rectangle lies wholly inside (its centre on one side of every edge)
	// or wholly outside.
	return side_positive == 0 || side_negative == 0;
}

// Runs ahead of the canvases: distance field, light culling, positional shadows, directional
// shadows, then the sort. Both light heads must be null on entry, as lights are put in front of
// them. Occluders have a single next field, so each occluder list is handed to the renderer before
// the next is begun.
void RendererViewport::_prepare_2d_lights(Viewport *p_viewport, const Rect2 &p_clip_rect, RendererCanvasRender::Light *&r_lights, RendererCanvasRender::Light *&r_directional_lights, LocalVector<Pair<Viewport::CanvasKey, Viewport::CanvasData *>> &r_canvas_order) {
	RendererTextureStorage *storage = viewport_texture_storage();
	RendererCanvasRender *canvas_render = RendererCanvasRender::singleton;
	const Vector2 vp_size(p_viewport->size);

	// Signed distance field from the occluders, when the last draw used it.
	if (!p_viewport->sdf_active) {
		if (storage) {
			storage->render_target_mark_sdf_enabled(p_viewport->render_target, false);
		}
	} else {
		const Rect2 sdf_rect = storage ? Rect2(storage->render_target_get_sdf_rect(p_viewport->render_target)) : Rect2();
		RendererCanvasRender::LightOccluderInstance *occluders = nullptr;
		for (KeyValue<RID, Viewport::CanvasData> &E : p_viewport->canvas_map) {
			RendererCanvasCull::Canvas *canvas = E.value.canvas;
			const Transform2D xf = _compose_canvas_transform(p_viewport, canvas, &E.value, vp_size);
			for (RendererCanvasRender::LightOccluderInstance *occluder : canvas->occluders) {
				if (!occluder->enabled) {
					continue;
				}
				occluder->cached_transform = viewport_record_transform(occluder, xf);
				// An occluder outside the field's rectangle is left out of the list.
				if (RendererCanvasRender::transform_rect(occluder->cached_transform, occluder->bounds).intersects(sdf_rect)) {
					occluder->next = occluders;
					occluders = occluder;
				}
			}
		}
		if (canvas_render) {
			canvas_render->render_sdf(p_viewport->render_target, occluders);
		}
		if (storage) {
			storage->render_target_mark_sdf_enabled(p_viewport->render_target, true);
		}
		// Lowered here and raised again by _draw_viewport if a canvas still uses the field, so the
		// field follows its use one draw later and stops when the use stops.
		p_viewport->sdf_active = false;
	}

	// Light culling and the canvas order.
	RendererCanvasRender::Light *lights_with_shadow = nullptr;
	RendererCanvasRender::Light *directional_lights_with_shadow = nullptr;
	Rect2 shadow_rect;
	int directional_count = 0;
	for (KeyValue<RID, Viewport::CanvasData> &E : p_viewport->canvas_map) {
		RendererCanvasCull::Canvas *canvas = E.value.canvas;
		const Transform2D xf = _compose_canvas_transform(p_viewport, canvas, &E.value, vp_size);
		for (RendererCanvasRender::Light *cl : canvas->lights) {
			if (!cl->enabled || cl->texture.is_null()) {
				continue;
			}
			const Size2 tsize = (storage ? storage->texture_size_with_proxy(cl->texture) : Size2()) * cl->texture_scale;
			// Centres the texture on its offset: a 32 x 32 texture at scale 2 with offset (10, 0)
			// covers 64 x 64 from (-22, -32).
			const Rect2 light_rect(cl->texture_offset - tsize / 2.0f, tsize);
			cl->cached_transform = viewport_record_transform(cl, xf);
			cl->cached_rect = RendererCanvasRender::transform_rect(cl->cached_transform, light_rect);
			if (!p_clip_rect.intersects(cl->cached_rect)) {
				continue;
			}
			// Links only lights that touch the viewport. visible_next belongs to this list;
			// shadow_next and layer_next are separate fields, so one light can be in three lists
			// at once.
			cl->visible_next = r_lights;
			r_lights = cl;
			// Maps the unit square onto the light's rectangle and on into the viewport: (0, 0)
			// goes to the rectangle's position and (1, 1) to its far corner.
			Transform2D scale;
			scale.scale(light_rect.size);
			scale.columns[2] = light_rect.position;
			cl->shader_transform = cl->cached_transform * scale;
			if (cl->shadow_enabled) {
				// The first light sets the rectangle instead of merging, since a merge with the
				// empty one would stretch it to the viewport's origin.
				if (!lights_with_shadow) {
					shadow_rect = cl->cached_rect;
				} else {
					shadow_rect = shadow_rect.merge(cl->cached_rect);
				}
				cl->shadow_next = lights_with_shadow;
				lights_with_shadow = cl;
				// The full diagonal of the rectangle before the light's transform, 50 for a 30 x
				// 40 light. The shadow ranges below come from it.
				cl->cached_radius = light_rect.size.length();
			}
		}
		for (RendererCanvasRender::Light *cl : canvas->directional_lights) {
			// Leaves this canvas's loop only, but the counter runs on across canvases, so later
			// ones stop here at once.
			if (directional_count >= MAX_DIRECTIONAL_LIGHTS) {
				break;
			}
			if (!cl->enabled) {
				continue;
			}
			cl->visible_next = r_directional_lights;
			r_directional_lights = cl;
			cl->cached_transform = viewport_record_transform(cl, xf);
			// A directional light has no place, just a direction, so the translation is dropped.
			cl->cached_transform.set_origin(Vector2());
			if (cl->shadow_enabled) {
				cl->shadow_next = directional_lights_with_shadow;
				directional_lights_with_shadow = cl;
			}
			directional_count++;
		}
		// Stores a pointer into canvas_map, so the map must not gain or lose entries until the
		// viewport's canvases are drawn.
		r_canvas_order.push_back(Pair<Viewport::CanvasKey, Viewport::CanvasData *>(Viewport::CanvasKey(E.key, E.value.layer, E.value.sublayer), &E.value));
	}

	// Runs through the positional lights and on through the directional ones, so each light with a
	// shadow has an index of its own within the viewport.
	int shadow_index = 0;
	if (lights_with_shadow) {
		// One list serves all positional lights: occluders are tested once against the union of
		// the lights' rectangles, not against each light.
		RendererCanvasRender::LightOccluderInstance *occluders = nullptr;
		for (KeyValue<RID, Viewport::CanvasData> &E : p_viewport->canvas_map) {
			RendererCanvasCull::Canvas *canvas = E.value.canvas;
			const Transform2D xf = _compose_canvas_transform(p_viewport, canvas, &E.value, vp_size);
			for (RendererCanvasRender::LightOccluderInstance *occluder : canvas->occluders) {
				if (!occluder->enabled) {
					continue;
				}
				occluder->cached_transform = viewport_record_transform(occluder, xf);
				if (shadow_rect.intersects(RendererCanvasRender::transform_rect(occluder->cached_transform, occluder->bounds))) {
					occluder->next = occluders;
					occluders = occluder;
				}
			}
		}
		for (RendererCanvasRender::Light *light = lights_with_shadow; light; light = light->shadow_next) {
			if (canvas_render) {
				// The inverse transform leads from the viewport into the light's space. For a
				// radius of 50 the two range values are 0.05 and 55.
				canvas_render->light_update_shadow(light->renderer_light, shadow_index, light->cached_transform.affine_inverse(), light->item_shadow_cull_mask, float(double(light->cached_radius) / 1000.0), float(double(light->cached_radius) * 1.1), occluders, light->cached_rect);
			}
			shadow_index++;
		}
	}

	for (RendererCanvasRender::Light *light = directional_lights_with_shadow; light; light = light->shadow_next) {
		Vector2 polygon[8];
		// The sweep runs against the light's y axis, so an occluder off screen on that side is
		// included if it lies within the light's distance.
		const int point_count = directional_shadow_polygon(p_clip_rect, -light->cached_transform.columns[1].normalized(), light->directional_distance, polygon);
		// Begun anew for each light, as each direction has its own polygon; relinking the
		// occluders ends the previous light's list, which has been used by then.
		RendererCanvasRender::LightOccluderInstance *occluders = nullptr;
		for (KeyValue<RID, Viewport::CanvasData> &E : p_viewport->canvas_map) {
			RendererCanvasCull::Canvas *canvas = E.value.canvas;
			const Transform2D xf = _compose_canvas_transform(p_viewport, canvas, &E.value, vp_size);
			for (RendererCanvasRender::LightOccluderInstance *occluder : canvas->occluders) {
				if (!occluder->enabled) {
					continue;
				}
				occluder->cached_transform = viewport_record_transform(occluder, xf);
				if (polygon_touches_local_rect(polygon, point_count, occluder->cached_transform.affine_inverse(), occluder->bounds)) {
					occluder->next = occluders;
					occluders = occluder;
				}
			}
		}
		if (canvas_render) {
			canvas_render->light_update_directional_shadow(light->renderer_light, shadow_index, light->cached_transform, light->item_shadow_cull_mask, light->directional_distance, p_clip_rect, occluders);
		}
		shadow_index++;
	}

	struct CanvasOrder {
		bool operator()(const Pair<Viewport::CanvasKey, Viewport::CanvasData *> &a, const Pair<Viewport::CanvasKey, Viewport::CanvasData *> &b) const { return a.first < b.first; }
	};
	SortArray<Pair<Viewport::CanvasKey, Viewport::CanvasData *>, CanvasOrder> sorter;
	// After this the first entry has the lowest layer, which _draw_viewport relies on when it
	// decides whether the 3D scene goes before the canvases.
	sorter.sort(r_canvas_order.ptr(), r_canvas_order.size());
}

void RendererViewport::_render_3d_view(Viewport *p_viewport) {
	viewport_profile_timestamp("> Render 3D Scene");
	// Both sides must be above zero, since the aspect divides by the height and the result by the
	// aspect.
	if (p_viewport->use_occlusion_culling && p_viewport->occlusion_buffer_dirty && p_viewport->size.x > 0 && p_viewport->size.y > 0) {
		// As many occlusion pixels as rays the workers cast, kept between 1/1024 and 1/4 of the
		// viewport's pixels, in the viewport's aspect.
		WorkerThreadPool *pool = WorkerThreadPool::get_singleton();
		const int64_t threads = pool ? pool->get_thread_count() : 1;
		const int64_t rays = threads * int64_t(occlusion_rays_per_thread);
		const int64_t pixels = int64_t(p_viewport->size.x) * int64_t(p_viewport->size.y);
		// For 1920 x 1080 the bounds are 2025 and 518400. With 8 threads of 512 rays, 4096 lies
		// between them, the height is sqrt(4096 / 1.778) = 48 and the width 85 after the fraction
		// is dropped.
		const int64_t target = MAX(pixels / 1024, MIN(rays, pixels / 4));
		const float aspect = float(p_viewport->size.x) / float(p_viewport->size.y);
		const float height = Math::sqrt(float(target) / aspect);
		if (RendererSceneOcclusionCull *occlusion = RendererSceneOcclusionCull::get_singleton()) {
			occlusion->buffer_set_size(p_viewport->self, Vector2i(int32_t(height * aspect), int32_t(height)));
		}
		// Stays down until the size, the ray count, the culling switch or an activation raises it
		// again.
		p_viewport->occlusion_buffer_dirty = false;
	}
	if (scene_method) {
		// The LOD threshold is passed relative to the viewport's width, so the width must not be
		// zero here; draw_all_viewports lets through only sizes above 1.
		scene_method->render_camera(p_viewport->render_buffers, p_viewport->camera, p_viewport->scenario, p_viewport->self, Size2(p_viewport->internal_size), p_viewport->jitter_phase_count, p_viewport->mesh_lod_threshold / float(p_viewport->size.x), p_viewport->shadow_atlas, p_viewport->output_max_linear_value, &p_viewport->render_info);
	}
	viewport_profile_timestamp("< Render 3D Scene");
}

// Draws the 3D scene between canvases for an environment with a canvas background. A clear still
// pending is carried out first, so it cannot come after the scene. Without a usable camera the
// scene method still gets the scenario, to render an empty scene.
void RendererViewport::_draw_background_scene(Viewport *p_viewport, bool p_can_draw_3d) {
	if (RendererTextureStorage *storage = viewport_texture_storage()) {
		storage->render_target_do_clear_request(p_viewport->render_target);
	}
	if (p_can_draw_3d) {
		_render_3d_view(p_viewport);
	} else if (scene_method) {
		scene_method->render_empty_scene(p_viewport->render_buffers, p_viewport->scenario, p_viewport->shadow_atlas, p_viewport->output_max_linear_value);
	}
}

void RendererViewport::_draw_viewport(Viewport *p_viewport) {
	RendererUtilities *utilities = viewport_utilities();
	if (p_viewport->measure_render_time) {
		// The number in the name is the viewport's RID id, and handle_captured_timestamp uses the
		// whole name to find the viewport again.
		const String name = "vp_begin_" + itos(int64_t(p_viewport->self.get_id()));
		if (utilities) {
			utilities->capture_timestamp(name);
		}
		timestamp_viewports[name] = p_viewport->self;
	}
	// OpenGL commands go to whichever context is current, so the viewport's window has to be
	// selected before anything below draws.
	if (OS::get_singleton() && OS::get_singleton()->get_current_rendering_method() == "gl_compatibility" && DisplayServer::get_singleton()) {
		DisplayServer::get_singleton()->gl_window_make_current(p_viewport->screen);
	}
	RendererTextureStorage *storage = viewport_texture_storage();
	const bool can_draw_2d = !p_viewport->disable_2d && p_viewport->view_count == 1;
	// Starts the counters at zero; the 3D render and each canvas are given this same record to
	// count into.
	p_viewport->render_info = RendererCanvasRender::RenderInfo();

	// Where the scenario's environment draws the canvas as background, the 3D scene goes among
	// the canvases at the environment's canvas layer instead of beneath them all.
	bool draw_canvas_bg = false;
	int32_t canvas_max_layer = 0;
	bool force_clear = false;
	if (scene_method && scene_method->is_scenario(p_viewport->scenario)) {
		const RID environment = scene_method->scenario_get_environment(p_viewport->scenario);
		if (scene_method->is_environment(environment)) {
			const bool canvas_bg = scene_method->environment_get_background(environment) == RenderingServerEnums::ENV_BG_CANVAS;
			if (can_draw_2d && !viewport_is_environment_disabled(p_viewport)) {
				draw_canvas_bg = canvas_bg;
				canvas_max_layer = scene_method->environment_get_canvas_max_layer(environment);
			} else {
				// The environment wants the canvas behind the scene, but no canvas will be put
				// there, so the target is cleared explicitly before the 3D render.
				force_clear = canvas_bg;
			}
		}
		// Without a rendering device no window reports HDR output.
		p_viewport->output_max_linear_value = 1.0f;
	}
	const bool can_draw_3d = scene_method && scene_method->is_camera(p_viewport->camera) && !p_viewport->disable_3d;

	if ((draw_canvas_bg || can_draw_3d) && p_viewport->render_buffers.is_null() && scene_method) {
		// Created at the first draw that needs them, and configured at once because fresh buffers
		// know nothing of the size and scale set before.
		p_viewport->render_buffers = scene_method->render_buffers_create();
		_configure_3d_render_buffers(p_viewport);
	}

	const Color clear_color = p_viewport->transparent_bg ? Color(0, 0, 0, 0) : (storage ? storage->default_clear_color : Color(0, 0, 0, 1));
	if (p_viewport->clear_mode != RenderingServerEnums::VIEWPORT_CLEAR_NEVER) {
		if (storage) {
			storage->render_target_request_clear(p_viewport->render_target, clear_color);
		}
		// Turns itself into NEVER once used, so the clear happens for a single draw.
		if (p_viewport->clear_mode == RenderingServerEnums::VIEWPORT_CLEAR_ONLY_NEXT_FRAME) {
			p_viewport->clear_mode = RenderingServerEnums::VIEWPORT_CLEAR_NEVER;
		}
	}

	// The usual case: the 3D scene goes down first and the canvases are drawn over it.
	if (!draw_canvas_bg && can_draw_3d) {
		if (force_clear && storage) {
			storage->render_target_do_clear_request(p_viewport->render_target);
		}
		_render_3d_view(p_viewport);
	}

	RendererCanvasCull *culler = RendererCanvasCull::get_singleton();
	if (can_draw_2d && culler) {
		const Rect2 clip_rect(0, 0, p_viewport->size.x, p_viewport->size.y);
		RendererCanvasRender::Light *lights = nullptr;
		RendererCanvasRender::Light *directional_lights = nullptr;
		LocalVector<Pair<Viewport::CanvasKey, Viewport::CanvasData *>> canvas_order;
		_prepare_2d_lights(p_viewport, clip_rect, lights, directional_lights, canvas_order);

		// Taken when even the lowest canvas is above the limit: with a limit of 0 and canvases on
		// layers 1 and 2, the scene belongs under both. Clearing the flag keeps it from being
		// drawn twice.
		if (draw_canvas_bg && !canvas_order.is_empty() && canvas_max_layer < canvas_order[0].first.get_layer()) {
			_draw_background_scene(p_viewport, can_draw_3d);
			draw_canvas_bg = false;
		}
		for (uint32_t k = 0; k < canvas_order.size(); k++) {
			Viewport::CanvasData *data = canvas_order[k].second;
			RendererCanvasCull::Canvas *canvas = data->canvas;
			const Transform2D xf = _compose_canvas_transform(p_viewport, canvas, data, Vector2(p_viewport->size));
			RendererCanvasRender::Light *canvas_lights = nullptr;
			// Picks the lights whose layer range includes this canvas, both ends counted. The
			// links in layer_next are rewritten for each canvas, so a list is valid just until the
			// next one is prepared, while visible_next stays intact.
			for (RendererCanvasRender::Light *light = lights; light; light = light->visible_next) {
				if (light->layer_min <= data->layer && light->layer_max >= data->layer) {
					light->layer_next = canvas_lights;
					canvas_lights = light;
				}
			}
			RendererCanvasRender::Light *canvas_directional_lights = nullptr;
			for (RendererCanvasRender::Light *light = directional_lights; light; light = light->visible_next) {
				if (light->layer_min <= data->layer && light->layer_max >= data->layer) {
					light->layer_next = canvas_directional_lights;
					canvas_directional_lights = light;
				}
			}
			viewport_profile_timestamp("> Render Canvas ", k);
			culler->draw_canvas(p_viewport->render_target, canvas, xf, canvas_lights, canvas_directional_lights, clip_rect, p_viewport->texture_filter, p_viewport->texture_repeat, p_viewport->snap_2d_transforms_to_pixel, p_viewport->snap_2d_vertices_to_pixel, p_viewport->canvas_cull_mask, &p_viewport->render_info);
			viewport_profile_timestamp("< Render Canvas ", k);
			if (culler->is_sdf_used()) {
				p_viewport->sdf_active = true;
			}
			// The scene follows the first canvas that has reached the limit: with a limit of 1 and
			// layers 0, 1 and 2, it is drawn between layers 1 and 2.
			if (draw_canvas_bg && canvas_max_layer <= canvas_order[k].first.get_layer()) {
				_draw_background_scene(p_viewport, can_draw_3d);
				draw_canvas_bg = false;
			}
		}
		// Reached when there were no canvases or each lies below the limit; the scene then comes
		// last.
		if (draw_canvas_bg) {
			_draw_background_scene(p_viewport, can_draw_3d);
		}
	}

	// If nothing drawn above has carried out the clear, it is done here; otherwise a viewport
	// without content would keep its old picture.
	if (storage && storage->render_target_is_clear_requested(p_viewport->render_target)) {
		storage->render_target_do_clear_request(p_viewport->render_target);
	}
	if (storage && storage->render_target_get_msaa_needs_resolve(p_viewport->render_target)) {
		WARN_ONCE_MSG("2D MSAA is enabled while there is no 2D content. Disable 2D MSAA for better performance.");
		storage->render_target_do_msaa_resolve(p_viewport->render_target);
	}
	if (p_viewport->measure_render_time) {
		const String name = "vp_end_" + itos(int64_t(p_viewport->self.get_id()));
		if (utilities) {
			utilities->capture_timestamp(name);
		}
		timestamp_viewports[name] = p_viewport->self;
	}
}

// Works in two passes over the sorted list. The first, from parents to children, stamps the
// viewports to draw; the second, from children to parents, draws them, so a parent can show a
// child's picture of the same frame.
void RendererViewport::draw_all_viewports(bool p_swap_buffers) {
	timestamp_viewports.clear();
	if (sorted_dirty) {
		sorted_active_viewports = _order_active_viewports();
		sorted_dirty = false;
	}
	viewport_profile_timestamp("> Render Viewports");
	// A new number makes all earlier stamps stale at once, so no flag has to be reset per
	// viewport.
	draw_pass++;
	RendererTextureStorage *storage = viewport_texture_storage();
	RendererCompositor *compositor = RendererCompositor::get_singleton();

	// The list has children first, so going backwards settles a parent before its children ask
	// about it below.
	for (int64_t i = int64_t(sorted_active_viewports.size()) - 1; i >= 0; i--) {
		Viewport *vp = sorted_active_viewports[i];
		if (vp->update_mode == RenderingServerEnums::VIEWPORT_UPDATE_DISABLED || vp->render_target.is_null()) {
			continue;
		}
		bool visible = !viewport_rect_is_zero(vp->screen_rect) || vp->update_mode == RenderingServerEnums::VIEWPORT_UPDATE_ALWAYS ||
				vp->update_mode == RenderingServerEnums::VIEWPORT_UPDATE_ONCE ||
				(vp->update_mode == RenderingServerEnums::VIEWPORT_UPDATE_WHEN_VISIBLE && storage && storage->render_target_was_used(vp->render_target));
		// The parent's stamp is the test, so a parent that is disabled or too small to be drawn
		// does not make its child visible.
		if (!visible && vp->update_mode == RenderingServerEnums::VIEWPORT_UPDATE_WHEN_PARENT_VISIBLE) {
			const Viewport *parent = _parent_of(vp);
			visible = parent && parent->last_pass == draw_pass;
		}
		if (vp->use_xr) {
			// Without an XR interface of our own an XR viewport is never drawn.
			visible = false;
		}
		if (visible && vp->size.x > 1 && vp->size.y > 1 && vp->view_count != 0) {
			vp->last_pass = draw_pass;
		}
	}

	int objects = 0;
	int primitives = 0;
	int draw_calls = 0;
	HashMap<int, LocalVector<RenderingServerTypes::BlitToScreen>> blit_to_screen_list;
	for (uint32_t i = 0; i < sorted_active_viewports.size(); i++) {
		Viewport *vp = sorted_active_viewports[i];
		if (vp->last_pass != draw_pass) {
			continue;
		}
		viewport_profile_timestamp("> Render Viewport ", int64_t(i));
		if (storage) {
			// Reset just before drawing, so that a use noted from here on is what the WHEN_VISIBLE
			// test finds in the next pass.
			storage->render_target_set_as_unused(vp->render_target);
		}
		if (scene_method) {
			scene_method->set_debug_draw_mode(vp->debug_draw);
		}
		_draw_viewport(vp);
		const bool low_end = compositor && compositor->is_opengl();
		// A target that draws directly to the screen under OpenGL is already in place and needs no
		// blit.
		if (vp->screen != -1 && !(vp->direct_to_screen && low_end)) {
			RenderingServerTypes::BlitToScreen blit;
			blit.render_target = vp->render_target;
			if (!viewport_rect_is_zero(vp->screen_rect)) {
				blit.dst_rect = Rect2i(vp->screen_rect);
			} else {
				blit.dst_rect = Rect2i(0, 0, vp->size.x, vp->size.y);
			}
			// OpenGL copies each viewport to its window and ends the frame at once; elsewhere the
			// blits are collected by screen and sent together after the loop.
			if (low_end && compositor) {
				compositor->blit_render_targets_to_screen(vp->screen, &blit, 1);
				compositor->gl_end_frame(p_swap_buffers);
			} else {
				blit_to_screen_list[vp->screen].push_back(blit);
			}
		}
		// Done only after an actual draw: an ONCE viewport that was skipped, for instance for its
		// size, keeps its request for a later pass.
		if (vp->update_mode == RenderingServerEnums::VIEWPORT_UPDATE_ONCE) {
			vp->update_mode = RenderingServerEnums::VIEWPORT_UPDATE_DISABLED;
		}
		viewport_profile_timestamp("< Render Viewport ", int64_t(i));
		for (int t = 0; t < 3; t++) {
			objects += vp->render_info.info[t][RenderingServerEnums::VIEWPORT_RENDER_INFO_OBJECTS_IN_FRAME];
			primitives += vp->render_info.info[t][RenderingServerEnums::VIEWPORT_RENDER_INFO_PRIMITIVES_IN_FRAME];
			draw_calls += vp->render_info.info[t][RenderingServerEnums::VIEWPORT_RENDER_INFO_DRAW_CALLS_IN_FRAME];
		}
	}
	if (scene_method) {
		// The debug mode is set on the shared scene method for each viewport, so the last one's
		// choice must not outlive the loop.
		scene_method->set_debug_draw_mode(RenderingServerEnums::VIEWPORT_DEBUG_DRAW_DISABLED);
	}
	// Published after the loop, so the totals change in one step from one finished pass to the
	// next.
	total_objects = objects;
	total_primitives = primitives;
	total_draw_calls = draw_calls;
	viewport_profile_timestamp("< Render Viewports");

	if (p_swap_buffers && compositor) {
		for (KeyValue<int, LocalVector<RenderingServerTypes::BlitToScreen>> &E : blit_to_screen_list) {
			// One call per screen with all its rectangles, in the order in which the viewports
			// were drawn.
			compositor->blit_render_targets_to_screen(E.key, E.value.ptr(), int(E.value.size()));
		}
	}
}
