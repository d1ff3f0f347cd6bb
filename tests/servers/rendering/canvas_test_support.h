// Test support for the canvas culler and the viewports: a canvas renderer that records what it is
// given (polygons, draw lists, shadow and SDF calls), and a callable that runs a function.
#pragma once

#include "core/variant/callable.h"
#include "servers/rendering/renderer_canvas_cull.h"
#include "servers/rendering/renderer_canvas_render.h"
#include "servers/rendering/renderer_viewport.h"
#include "tests/error_capture.h"

#include <functional>
#include <string>
#include <vector>

// Stands in for the canvas renderer, so that tests can see what the culler hands over without
// drawing anything. CanvasCullFixtureState holds the culler beside the recorder: a test makes
// canvases and items, calls draw, and reads the item list that arrived through
// canvas_render_items. Linked lists are flattened into vectors of pointers on arrival, so a
// recording keeps its order when the culler relinks its records, but is usable only while those
// records live. The callable and the viewport helper serve tests that need a callback or a
// viewport.
class RecordingCanvasRender : public RendererCanvasRender {
public:
	struct PolygonRequest {
		Vector<int> indices;
		Vector<Point2> points;
		Vector<Color> colors;
		int count = 0;
	};
	struct DrawList {
		RID target;
		std::vector<Item *> items;
		Color modulate;
		std::vector<Light *> lights;
		std::vector<Light *> directional_lights;
		Transform2D transform;
	};
	// Serves both kinds of shadow call; a directional one leaves both planes at 0.
	struct ShadowCall {
		RID light;
		int index = 0;
		bool directional = false;
		std::vector<LightOccluderInstance *> occluders;
		float near_plane = 0;
		float far_plane = 0;
	};

	std::vector<PolygonRequest> polygons;
	std::vector<PolygonID> freed_polygons;
	std::vector<DrawList> draws;
	std::vector<ShadowCall> shadows;
	std::vector<std::vector<LightOccluderInstance *>> sdf_calls;
	std::vector<RID> freed;
	// Set by a test to make canvas_render_items report that the SDF was used.
	bool report_sdf = false;
	// One counter for polygons, lights and occluder polygons. It starts at 1, so no polygon gets
	// the id 0.
	uint64_t next_id = 1;

	// Keeps the index, point and colour arrays and the count; the unnamed arrays are dropped.
	PolygonID request_polygon(const Vector<int> &p_indices, const Vector<Point2> &p_points, const Vector<Color> &p_colors, const Vector<Point2> &, const Vector<int> &, const Vector<float> &, int p_count) override {
		polygons.push_back({ p_indices, p_points, p_colors, p_count });
		return next_id++;
	}
	void free_polygon(PolygonID p_polygon) override { freed_polygons.push_back(p_polygon); }
	void canvas_render_items(RID p_to_render_target, Item *p_item_list, const Color &p_modulate, Light *p_light_list, Light *p_directional_list, const Transform2D &p_canvas_transform, RenderingServerEnums::CanvasItemTextureFilter, RenderingServerEnums::CanvasItemTextureRepeat, bool, bool &r_sdf_used, RenderInfo *) override {
		DrawList list;
		list.target = p_to_render_target;
		// Items are chained through next, while both light lists below are chained through
		// layer_next.
		for (Item *it = p_item_list; it; it = it->next) {
			list.items.push_back(it);
		}
		list.modulate = p_modulate;
		for (Light *l = p_light_list; l; l = l->layer_next) {
			list.lights.push_back(l);
		}
		for (Light *l = p_directional_list; l; l = l->layer_next) {
			list.directional_lights.push_back(l);
		}
		list.transform = p_canvas_transform;
		draws.push_back(list);
		r_sdf_used = report_sdf;
	}
	// The offset keeps lights apart from occluder polygons, which start from 0x200000000: with the
	// counter at 1 a light becomes 0x100000001. A test can thus tell the kinds apart in the list
	// of freed handles.
	RID light_create() override { return RID::from_uint64(0x100000000ull + next_id++); }
	void light_set_texture(RID, RID) override {}
	void light_set_use_shadow(RID, bool) override {}
	void light_update_shadow(RID p_rid, int p_shadow_index, const Transform2D &, int, float p_near, float p_far, LightOccluderInstance *p_occluders, Rect2 &) override {
		// The values follow the field order of ShadowCall, so reordering its fields would change
		// what is stored here.
		ShadowCall call{ p_rid, p_shadow_index, false, {}, p_near, p_far };
		for (LightOccluderInstance *o = p_occluders; o; o = o->next) {
			call.occluders.push_back(o);
		}
		shadows.push_back(call);
	}
	void light_update_directional_shadow(RID p_rid, int p_shadow_index, const Transform2D &, int, float, const Rect2 &, LightOccluderInstance *p_occluders) override {
		ShadowCall call{ p_rid, p_shadow_index, true, {}, 0, 0 };
		for (LightOccluderInstance *o = p_occluders; o; o = o->next) {
			call.occluders.push_back(o);
		}
		shadows.push_back(call);
	}
	void render_sdf(RID, LightOccluderInstance *p_occluders) override {
		std::vector<LightOccluderInstance *> list;
		for (LightOccluderInstance *o = p_occluders; o; o = o->next) {
			list.push_back(o);
		}
		// An empty occluder list is recorded too, so the length of sdf_calls is the number of
		// calls.
		sdf_calls.push_back(list);
	}
	RID occluder_polygon_create() override { return RID::from_uint64(0x200000000ull + next_id++); }
	void occluder_polygon_set_shape(RID, const Vector<Vector2> &, bool) override {}
	void occluder_polygon_set_cull_mode(RID, RenderingServerEnums::CanvasOccluderPolygonCullMode) override {}
	void set_shadow_texture_size(int) override {}
	// Accepts whatever handle it is given, without checking that it was made here or is still
	// alive.
	bool free(RID p_rid) override {
		freed.push_back(p_rid);
		return true;
	}
	void update() override {}
	void set_debug_redraw(bool, double, const Color &) override {}
	uint32_t get_pipeline_compilations(RenderingServerEnums::PipelineSource) override { return 0; }
};

// A callable that runs a function; for visibility-notifier callbacks.
class CanvasTestFunctionCallable : public CallableCustom {
	std::function<void()> function;
	// Identity, not content: two callables are equal only when they are the same object.
	static bool same(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a == p_b; }
	static bool less(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a < p_b; }

public:
	explicit CanvasTestFunctionCallable(std::function<void()> p_function) :
			function(std::move(p_function)) {}
	// Taken from the address, in line with same: equal callables are one object and so have one
	// hash. Cutting it to 32 bits may make different objects collide, which a hash allows.
	uint32_t hash() const override { return uint32_t(uintptr_t(this)); }
	String get_text() const override { return "canvas_test_callable"; }
	CompareEqualFunc get_equal_function() const override { return same; }
	CompareLessFunc get_less_function() const override { return less; }
	bool is_valid() const override { return true; }
	// An empty id, since the function belongs to no engine object.
	ObjectID get_object_id() const override { return ObjectID(); }
	// Ignores the arguments and reports success with an empty result. The function must not be
	// empty, because calling an empty std::function throws.
	void call(const Variant **, int, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		function();
		r_return_value = Variant();
		r_call_error.error = Callable::CallError::CALL_OK;
	}
	// Each call makes a new object, so two Callables made from the same function compare as
	// different.
	static Callable make(std::function<void()> p_function) { return Callable(memnew(CanvasTestFunctionCallable(std::move(p_function)))); }
};

// A culler and a recording renderer, torn down in order; helpers that make records.
struct CanvasCullFixtureState {
	// Declared before the culler, so it is built first and destroyed last.
	RecordingCanvasRender render;
	RendererCanvasCull cull;

	RID make_canvas() {
		const RID rid = cull.canvas_allocate();
		cull.canvas_initialize(rid);
		return rid;
	}
	// An invalid parent leaves the new item unattached, so that a test can place it later.
	RID make_item(RID p_parent) {
		const RID rid = cull.canvas_item_allocate();
		cull.canvas_item_initialize(rid);
		if (p_parent.is_valid()) {
			cull.canvas_item_set_parent(rid, p_parent);
		}
		return rid;
	}
	// Returns null for a handle the culler does not hold, for example after it was freed.
	RendererCanvasCull::Item *item(RID p_rid) { return cull.canvas_item_owner.get_or_null(p_rid); }
	RendererCanvasCull::Canvas *canvas(RID p_rid) { return cull.canvas_owner.get_or_null(p_rid); }

	// Culls a canvas at the identity with a 1000 × 1000 clip and returns the drawn items in order.
	std::vector<RendererCanvasRender::Item *> draw(RID p_canvas, uint32_t p_mask = 0xFFFFFFFF) {
		// Drops earlier recordings, so the result below comes from this pass alone.
		render.draws.clear();
		cull.draw_canvas(RID(), canvas(p_canvas), Transform2D(), nullptr, nullptr, Rect2(0, 0, 1000, 1000), RenderingServerEnums::CANVAS_ITEM_TEXTURE_FILTER_LINEAR, RenderingServerEnums::CANVAS_ITEM_TEXTURE_REPEAT_DISABLED, false, false, p_mask);
		// Nothing drawn gives an empty vector; otherwise the last draw list is returned, and
		// earlier ones of the same pass stay in render.draws.
		return render.draws.empty() ? std::vector<RendererCanvasRender::Item *>() : render.draws.back().items;
	}
	~CanvasCullFixtureState() {
		// Records a test leaves behind are released quietly.
		ErrorCapture quiet;
		// The destructor body runs before the members are destroyed, so the renderer is still
		// there for whatever the culler releases.
		cull.finalize();
	}
};

// A new viewport of the given size in p_viewports.
inline RID make_test_viewport(RendererViewport &p_viewports, int p_width, int p_height) {
	// The handle is allocated, then initialised, and only then given its size. The caller keeps
	// it; nothing here frees it.
	const RID rid = p_viewports.viewport_allocate_rid();
	p_viewports.viewport_initialize_rid(rid);
	p_viewports.viewport_set_size(rid, p_width, p_height);
	return rid;
}
