// Drives the canvas culler and the viewport manager directly with input-chosen operations:
// canvases, items (parent cycles, long chains), recorded shapes with input-chosen point, colour
// and index arrays, z and y-sort settings, clear and free, lights and occluders, viewports with
// parent loops and 3D settings, then draws every viewport through a recording canvas renderer.
// Nothing may crash, and once everything is freed and the culler finalised no record is left.
#include "servers/rendering/renderer_viewport.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/servers/rendering/canvas_test_support.h"

#include <cmath>
#include <vector>

namespace {

namespace RSE = RenderingServerEnums;

// Kinds 0 to 15 take a raw float. The rest are scaled by 4, so 16 to 127 give 64 to 508 and 128 to
// 255 give -512 to -4: kind 200 is -56 as a signed byte and becomes -224. Zero can therefore come
// only from the raw path.
float canvas_fuzz_float(FuzzReader &p_reader) {
	// Mostly small values; some raw bit patterns for NaN, infinities and huge numbers.
	const uint8_t kind = p_reader.take<uint8_t>();
	if (kind < 16) {
		return p_reader.take<float>();
	}
	return float(int8_t(kind)) * 4.0f;
}

// Picks a live handle by index modulo the pool size. With an empty pool the index itself becomes
// the handle, and 0xFFFF does so even when the pool has entries, so each caller also meets handles
// it never created.
RID canvas_fuzz_pick(FuzzReader &p_reader, const std::vector<RID> &p_pool) {
	const uint16_t index = p_reader.take<uint16_t>();
	if (p_pool.empty() || index == 0xFFFF) {
		return RID::from_uint64(index); // A foreign handle.
	}
	return p_pool[index % p_pool.size()];
}

// Returns 0 to 39 points; callers pass the empty and one-point lists on as they are.
Vector<Point2> canvas_fuzz_points(FuzzReader &p_reader) {
	Vector<Point2> points;
	const uint8_t count = p_reader.take<uint8_t>() % 40;
	for (uint8_t i = 0; i < count; i++) {
		points.push_back(Point2(canvas_fuzz_float(p_reader), canvas_fuzz_float(p_reader)));
	}
	return points;
}

// Runs one input on a culler and viewport manager of its own, so the counts checked at the end
// concern this input alone. Each created handle goes into its pool and stays there until it is
// freed.
void canvas_fuzz_run(FuzzReader &p_reader) {
	CanvasCullFixtureState state;
	RendererViewport viewports;
	std::vector<RID> canvases, items, lights, occluders, polygons, vps;
	ErrorCapture quiet;
	RendererCanvasCull &cull = state.cull;

	// The step limit bounds the time of one input, as a single step can create 100000 items or
	// draw every canvas.
	for (int step = 0; step < 400 && !p_reader.done(); step++) {
		// Errors raised by bad handles collect here, so clearing them at each step keeps the list
		// short.
		quiet.errors.clear();
		switch (p_reader.take<uint8_t>() % 20) {
			case 0:
				canvases.push_back(state.make_canvas());
				break;
			case 1: {
				const bool under_canvas = p_reader.take<uint8_t>() & 1;
				// The parent comes from either the canvases or the existing items, so an item can
				// start out at the top of a canvas or below another item.
				items.push_back(state.make_item(canvas_fuzz_pick(p_reader, under_canvas ? canvases : items)));
			} break;
			case 2: {
				// A chain, each item the child of the last; now and then a very long one.
				const uint8_t length = p_reader.take<uint8_t>();
				// A length byte of 255 stands for 100000 links. A walk that recursed once per
				// child would need a stack frame for each of them.
				const int count = length == 255 ? 100000 : length;
				RID parent = canvas_fuzz_pick(p_reader, canvases);
				for (int i = 0; i < count; i++) {
					parent = state.make_item(parent);
					items.push_back(parent);
				}
			} break;
			case 3:
				// The two picks are independent, so an item may be given itself or one of its own
				// descendants as parent.
				cull.canvas_item_set_parent(canvas_fuzz_pick(p_reader, items), canvas_fuzz_pick(p_reader, items));
				break;
			case 4:
				cull.canvas_item_add_rect(canvas_fuzz_pick(p_reader, items), Rect2(canvas_fuzz_float(p_reader), canvas_fuzz_float(p_reader), canvas_fuzz_float(p_reader), canvas_fuzz_float(p_reader)), Color(1, 1, 1, 1), p_reader.take<uint8_t>() & 1);
				break;
			case 5: {
				const RID item = canvas_fuzz_pick(p_reader, items);
				const Vector<Point2> points = canvas_fuzz_points(p_reader);
				Vector<Color> colors;
				// Either one colour per point or a single colour for all. With no points this
				// covers both an empty colour list and one colour with nothing to apply it to.
				colors.resize(p_reader.take<uint8_t>() % 3 == 0 ? points.size() : 1);
				colors.fill(Color(1, 0, 0, 1));
				cull.canvas_item_add_polyline(item, points, colors, canvas_fuzz_float(p_reader), p_reader.take<uint8_t>() & 1);
			} break;
			case 6: {
				const RID item = canvas_fuzz_pick(p_reader, items);
				const Vector<Point2> points = canvas_fuzz_points(p_reader);
				Vector<int> indices;
				const uint8_t count = p_reader.take<uint8_t>() % 30;
				for (uint8_t i = 0; i < count; i++) {
					// Signed bytes run from -128 to 127 while there are at most 39 points, so
					// negative and too large indices are common.
					indices.push_back(p_reader.take<int8_t>());
				}
				// The last argument is any 32-bit value and need not agree with the number of
				// indices.
				cull.canvas_item_add_triangle_array(item, indices, points, Vector<Color>(), Vector<Point2>(), Vector<int>(), Vector<float>(), RID(), p_reader.take<int32_t>());
			} break;
			case 7: {
				const RID item = canvas_fuzz_pick(p_reader, items);
				// One byte serves twice: the remainder by 7 picks the setting and bit 3 is its new
				// value. Both 1 and 8 pick case 1, but 1 passes false and 8 passes true.
				const uint8_t what = p_reader.take<uint8_t>();
				switch (what % 7) {
					case 0:
						cull.canvas_item_set_z_index(item, p_reader.take<int16_t>());
						break;
					case 1:
						cull.canvas_item_set_z_as_relative_to_parent(item, what & 8);
						break;
					case 2:
						cull.canvas_item_set_sort_children_by_y(item, what & 8);
						break;
					case 3:
						cull.canvas_item_set_clip(item, what & 8);
						break;
					case 4:
						cull.canvas_item_set_draw_behind_parent(item, what & 8);
						break;
					case 5:
						cull.canvas_item_set_visible(item, what & 8);
						break;
					default:
						cull.canvas_item_set_transform(item, Transform2D(canvas_fuzz_float(p_reader), Vector2(canvas_fuzz_float(p_reader), canvas_fuzz_float(p_reader))));
						break;
				}
			} break;
			case 8:
				cull.canvas_item_clear(canvas_fuzz_pick(p_reader, items));
				break;
			case 9: {
				// Free any kind of handle; the manager that does not own it says so.
				const uint8_t pool = p_reader.take<uint8_t>() % 6;
				std::vector<RID> *pools[] = { &canvases, &items, &lights, &occluders, &polygons, &vps };
				std::vector<RID> &chosen = *pools[pool];
				if (chosen.empty()) {
					break;
				}
				const size_t index = p_reader.take<uint16_t>() % chosen.size();
				const RID rid = chosen[index];
				// The culler is asked first, and a false result means the handle is not its own,
				// so it goes to the viewport manager.
				if (!cull.free(rid)) {
					viewports.free(rid);
				}
				// Leaves the pool so the final sweep does not free it again. Items, lights or
				// viewports that referred to it stay and are drawn in later steps.
				chosen.erase(chosen.begin() + index);
			} break;
			case 10: {
				// Creation takes two calls: allocating reserves the handle, and the record is set
				// up by the initialise call before anything else uses it.
				const RID light = cull.canvas_light_allocate();
				cull.canvas_light_initialize(light);
				lights.push_back(light);
				cull.canvas_light_set_mode(light, RSE::CanvasLightMode(p_reader.take<uint8_t>() % 3));
				cull.canvas_light_attach_to_canvas(light, canvas_fuzz_pick(p_reader, canvases));
				cull.canvas_light_set_shadow_enabled(light, p_reader.take<uint8_t>() & 1);
			} break;
			case 11: {
				const RID polygon = cull.canvas_occluder_polygon_allocate();
				cull.canvas_occluder_polygon_initialize(polygon);
				polygons.push_back(polygon);
				cull.canvas_occluder_polygon_set_shape(polygon, canvas_fuzz_points(p_reader), p_reader.take<uint8_t>() & 1);
				const RID occluder = cull.canvas_light_occluder_allocate();
				cull.canvas_light_occluder_initialize(occluder);
				occluders.push_back(occluder);
				cull.canvas_light_occluder_attach_to_canvas(occluder, canvas_fuzz_pick(p_reader, canvases));
				// Picks from the whole pool, not just the new polygon, so several occluders can
				// share one and a later free can take it from all of them.
				cull.canvas_light_occluder_set_polygon(occluder, canvas_fuzz_pick(p_reader, polygons));
			} break;
			case 12: {
				const RID vp = viewports.viewport_allocate_rid();
				viewports.viewport_initialize_rid(vp);
				vps.push_back(vp);
				viewports.viewport_set_size(vp, p_reader.take<uint8_t>(), p_reader.take<uint8_t>());
				viewports.viewport_set_active(vp, true);
			} break;
			case 13:
				viewports.viewport_attach_canvas(canvas_fuzz_pick(p_reader, vps), canvas_fuzz_pick(p_reader, canvases));
				break;
			case 14:
				viewports.viewport_set_canvas_stacking(canvas_fuzz_pick(p_reader, vps), canvas_fuzz_pick(p_reader, canvases), p_reader.take<int32_t>(), p_reader.take<int32_t>());
				break;
			case 15:
				// Both picks can give the same viewport, making it its own parent, or close a
				// longer loop.
				viewports.viewport_set_parent_viewport(canvas_fuzz_pick(p_reader, vps), canvas_fuzz_pick(p_reader, vps));
				break;
			case 16: {
				const RID vp = canvas_fuzz_pick(p_reader, vps);
				viewports.viewport_set_scaling_3d_scale(vp, canvas_fuzz_float(p_reader));
				viewports.viewport_set_scaling_3d_mode(vp, RSE::ViewportScaling3DMode(p_reader.take<uint8_t>() % 8));
				viewports.viewport_set_msaa_3d(vp, RSE::ViewportMSAA(p_reader.take<uint8_t>() % 4));
				viewports.viewport_set_environment_mode(vp, RSE::ViewportEnvironmentMode(p_reader.take<uint8_t>() % 3));
				// A handle with no record gives null here, so the query is exercised with a null
				// viewport too.
				viewports.viewport_is_environment_disabled(viewports.viewport_owner.get_or_null(vp) ? viewports.viewport_owner.get_or_null(vp) : nullptr);
			} break;
			case 17:
				for (const RID &canvas : canvases) {
					state.draw(canvas, p_reader.take<uint32_t>());
				}
				break;
			case 18:
				// Every viewport's 2D pass: lights, shadows and the cull of each attached canvas.
				for (const RID &vp : vps) {
					if (RendererViewport::Viewport *record = viewports.viewport_owner.get_or_null(vp)) {
						viewports._draw_viewport(record);
					}
				}
				break;
			default:
				viewports.draw_all_viewports(p_reader.take<uint8_t>() & 1);
				break;
		}
	}

	// Everything freed: no record may stay behind.
	for (const RID &rid : vps) {
		viewports.free(rid);
	}
	for (std::vector<RID> *pool : { &occluders, &lights, &polygons, &items, &canvases }) {
		for (const RID &rid : *pool) {
			cull.free(rid);
		}
	}
	// Zero is the exact count expected, because creation puts each handle in a pool and case 9
	// drops only those it has just freed.
	FUZZ_ASSERT(viewports.viewport_owner.get_rid_count() == 0);
	FUZZ_ASSERT(cull.canvas_item_owner.get_rid_count() == 0);
	FUZZ_ASSERT(cull.canvas_owner.get_rid_count() == 0);
	FUZZ_ASSERT(cull.canvas_light_owner.get_rid_count() == 0);
	FUZZ_ASSERT(cull.canvas_light_occluder_owner.get_rid_count() == 0);
	FUZZ_ASSERT(cull.canvas_light_occluder_polygon_owner.get_rid_count() == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

// Calls fuzz_setup_engine() again although the initialiser already did, so that function has to
// tolerate repeated calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_setup_engine();
	FuzzReader reader{ data, size };
	canvas_fuzz_run(reader);
	return 0;
}
