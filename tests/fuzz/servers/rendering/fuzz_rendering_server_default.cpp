// Drives the default rendering server over the dummy renderer with input-chosen calls: creating,
// changing, querying and freeing canvases, canvas items, viewports, meshes, scenarios, cameras and
// instances with input-chosen values (non-finite numbers, stale and foreign handles, extreme
// indices included), from the main thread and a worker, with frames between. Nothing may crash,
// and once every handle is freed no canvas item, viewport, scenario or instance is left.
#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/object/message_queue.h"
#include "core/object/worker_thread_pool.h"
#include "platform/linux/os_linux.h"
#include "servers/display/display_server_headless.h"
#include "servers/register_server_types.h"
#include "servers/rendering/renderer_canvas_cull.h"
#include "servers/rendering/renderer_components.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/renderer_scene_cull.h"
#include "servers/rendering/renderer_viewport.h"
#include "servers/rendering/rendering_server_default.h"
#include "tests/fuzz/fuzz_support.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

namespace RSE = RenderingServerEnums;

// Objects shared by all inputs, created at the first one and released at exit. Each must be
// released the way it was made: the queue and OS with delete, the others with memdelete.
struct RenderingFuzzEngine {
	Engine *engine = nullptr;
	ProjectSettings *settings = nullptr;
	MessageQueue *queue = nullptr;
	OS_Linux *os = nullptr;
	DisplayServer *display = nullptr;
};
RenderingFuzzEngine *fuzz_engine = nullptr;

// Takes the engine down largely in the reverse of its creation order. Does nothing if no input
// ever ran.
void rendering_fuzz_teardown() {
	if (!fuzz_engine) {
		return;
	}
	memdelete(fuzz_engine->display);
	RendererCompositor::set_create_function(nullptr);
	unregister_server_types();
	// Pool threads are stopped before the OS and message queue are deleted, so none can still be
	// using them.
	WorkerThreadPool::get_singleton()->finish();
	delete fuzz_engine->os;
	delete fuzz_engine->queue;
	memdelete(fuzz_engine->settings);
	memdelete(fuzz_engine->engine);
	unregister_core_types();
	delete fuzz_engine;
	fuzz_engine = nullptr;
}

// Like a cursor on a slice: size is the end of the slice and at may be given a start, which is how
// the worker and the main thread read separate parts of one input. Past the end it yields zeros.
struct RenderingFuzzReader {
	const uint8_t *data;
	size_t size;
	size_t at = 0;
	uint8_t byte() { return at < size ? data[at++] : 0; }
	bool done() const { return at >= size; }
	// Four ranges: a signed byte, multiples of 37 up to 9435, a single set bit, and -1 to -256.
	// Bytes 2 and 31 set the top bit and give the lowest 32-bit integer.
	int32_t integer() {
		switch (byte() % 4) {
			case 0:
				return int32_t(int8_t(byte()));
			case 1:
				return int32_t(byte()) * 37;
			case 2:
				return int32_t(uint32_t(1) << (byte() % 32));
			default:
				return -int32_t(byte()) - 1;
		}
	}
	// Three of eight selectors give NaN, infinity or a huge negative number. The others give steps
	// of 1/64 from -512 to just under 512.
	float number() {
		switch (byte() % 8) {
			case 0:
				return NAN;
			case 1:
				return INFINITY;
			case 2:
				return -1e30f;
			default:
				return float(int16_t(uint16_t(byte()) | uint16_t(byte()) << 8)) / 64.0f;
		}
	}
	Vector3 vector3() { return Vector3(number(), number(), number()); }
	Vector2 vector2() { return Vector2(number(), number()); }
	// One selector in four builds an arbitrary basis, which may be singular or non-finite.
	// Otherwise the basis is the identity, though the origin can still hold NaN or infinity.
	Transform3D transform3d() {
		if (byte() % 4 == 0) {
			return Transform3D(Basis(Vector3(number(), number(), number()), Vector3(number(), number(), number()), Vector3(number(), number(), number())), vector3());
		}
		return Transform3D(Basis(), vector3());
	}
	AABB aabb() { return AABB(vector3(), vector3()); }
	Color color() { return Color(number(), number(), number(), number()); }
};

// The handles made so far (freed ones stay listed: using them again is part of the input).
struct RenderingFuzzHandles {
	std::vector<RID> canvases, items, viewports, meshes, scenarios, cameras, instances;
	// A choice of 255 makes up a handle from further input, and an empty list gives the null
	// handle. Otherwise the choice wraps: 7 in a list of three picks entry 1. Entries after the
	// first 255 are never picked.
	RID pick(RenderingFuzzReader &r, const std::vector<RID> &p_list) {
		const uint8_t choice = r.byte();
		if (p_list.empty() || choice == 255) {
			return choice == 255 ? RID::from_uint64(uint64_t(r.integer())) : RID();
		}
		return p_list[choice % p_list.size()];
	}
};

// Performs one operation and records what it creates in h. The main thread and the worker both run
// it, each with its own reader and handles, so the server is the only argument they share.
void rendering_fuzz_call(RenderingServerDefault *p_server, RenderingFuzzReader &r, RenderingFuzzHandles &h) {
	switch (r.byte() % 34) {
		case 0:
			h.canvases.push_back(p_server->canvas_create());
			break;
		case 1:
			h.items.push_back(p_server->canvas_item_create());
			break;
		case 2:
			p_server->canvas_item_set_parent(h.pick(r, h.items), r.byte() & 1 ? h.pick(r, h.items) : h.pick(r, h.canvases));
			break;
		case 3:
			p_server->canvas_item_add_rect(h.pick(r, h.items), Rect2(r.vector2(), r.vector2()), r.color(), r.byte() & 1);
			break;
		case 4:
			p_server->canvas_item_set_transform(h.pick(r, h.items), Transform2D(r.number(), r.vector2()));
			break;
		case 5:
			p_server->canvas_item_set_z_index(h.pick(r, h.items), r.integer());
			break;
		case 6:
			p_server->canvas_item_set_draw_index(h.pick(r, h.items), r.integer());
			break;
		case 7:
			p_server->canvas_item_add_line(h.pick(r, h.items), r.vector2(), r.vector2(), r.color(), r.number(), r.byte() & 1);
			break;
		case 8:
			h.viewports.push_back(p_server->viewport_create());
			break;
		case 9:
			p_server->viewport_set_size(h.pick(r, h.viewports), r.integer(), r.integer(), r.integer());
			break;
		case 10:
			p_server->viewport_set_active(h.pick(r, h.viewports), r.byte() & 1);
			break;
		case 11:
			p_server->viewport_attach_canvas(h.pick(r, h.viewports), h.pick(r, h.canvases));
			break;
		case 12:
			// The same viewport may be picked twice, so self-parenting and loops are possible.
			p_server->viewport_set_parent_viewport(h.pick(r, h.viewports), h.pick(r, h.viewports));
			break;
		case 13:
			p_server->viewport_set_scenario(h.pick(r, h.viewports), h.pick(r, h.scenarios));
			break;
		case 14:
			h.meshes.push_back(p_server->mesh_create());
			break;
		case 15:
			h.scenarios.push_back(p_server->scenario_create());
			break;
		case 16:
			h.cameras.push_back(p_server->camera_create());
			break;
		case 17:
			p_server->camera_set_perspective(h.pick(r, h.cameras), r.number(), r.number(), r.number());
			break;
		case 18:
			p_server->camera_set_transform(h.pick(r, h.cameras), r.transform3d());
			break;
		case 19:
			h.instances.push_back(p_server->instance_create());
			break;
		case 20:
			p_server->instance_set_base(h.pick(r, h.instances), h.pick(r, h.meshes));
			break;
		case 21:
			p_server->instance_set_scenario(h.pick(r, h.instances), h.pick(r, h.scenarios));
			break;
		case 22:
			p_server->instance_set_transform(h.pick(r, h.instances), r.transform3d());
			break;
		case 23:
			p_server->instance_set_custom_aabb(h.pick(r, h.instances), r.aabb());
			break;
		case 24:
			p_server->instance_set_visible(h.pick(r, h.instances), r.byte() & 1);
			break;
		case 25:
			// An instance may be named as its own visibility parent, or several may form a ring.
			p_server->instance_set_visibility_parent(h.pick(r, h.instances), h.pick(r, h.instances));
			break;
		case 26:
			// No operation here adds a surface to a mesh, so the index, whether negative, small or
			// huge, has no surface made here to match.
			p_server->instance_set_surface_override_material(h.pick(r, h.instances), r.integer(), RID());
			break;
		case 27:
			p_server->instance_geometry_set_lightmap(h.pick(r, h.instances), h.pick(r, h.instances), Rect2(), r.integer());
			break;
		case 28:
			p_server->instance_set_layer_mask(h.pick(r, h.instances), uint32_t(r.integer()));
			break;
		case 29:
			p_server->instance_geometry_set_visibility_range(h.pick(r, h.instances), r.number(), r.number(), r.number(), r.number(), RSE::VisibilityRangeFadeMode(r.byte() % 3));
			break;
		case 30:
			// Query results are dropped: these calls only have to return, even for boxes with NaN
			// or negative sizes and for unknown scenarios.
			p_server->instances_cull_aabb(r.aabb(), h.pick(r, h.scenarios));
			break;
		case 31:
			p_server->instances_cull_ray(r.vector3(), r.vector3(), h.pick(r, h.scenarios));
			break;
		case 32: {
			Vector<Plane> planes;
			// 0 to 7 planes, so the empty set and shapes that do not close are included.
			const int count = r.byte() % 8;
			for (int i = 0; i < count; i++) {
				planes.push_back(Plane(r.vector3(), r.number()));
			}
			p_server->instances_cull_convex(planes, h.pick(r, h.scenarios));
		} break;
		default: {
			std::vector<RID> *lists[] = { &h.canvases, &h.items, &h.viewports, &h.meshes, &h.scenarios, &h.cameras, &h.instances };
			// The handle keeps its place in the list, so later calls can use or free it a second
			// time.
			p_server->free_rid(h.pick(r, *lists[r.byte() % 7]));
		} break;
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	// The engine is built once, by the first input, and kept. The core types are registered before
	// the objects that need them, and the display server comes last.
	if (!fuzz_engine) {
		fuzz_engine = new RenderingFuzzEngine;
		Thread::make_main_thread();
		register_core_types();
		fuzz_engine->engine = memnew(Engine);
		fuzz_engine->settings = memnew(ProjectSettings);
		register_core_settings();
		fuzz_engine->queue = new MessageQueue(4);
		fuzz_engine->os = new OS_Linux;
		WorkerThreadPool::get_singleton()->init(2);
		register_server_types();
		Error error = FAILED;
		fuzz_engine->display = DisplayServerHeadless::create_func("", DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED, 0, nullptr, Vector2i(), 0, 0, 0, error);
		std::atexit(rendering_fuzz_teardown);
	}
	RenderingFuzzReader r{ data, size };
	// The first byte decides whether the server gets its own render thread, so both modes are
	// covered.
	const bool render_thread = r.byte() & 1;
	// A new server for each input, so the counts checked at the end start from nothing.
	RenderingServerDefault *server = memnew(RenderingServerDefault(render_thread));
	server->init();

	// The first part of the input runs on a worker, the rest on the main thread, with frames.
	const size_t split = size / 3;
	RenderingFuzzHandles worker_handles;
	std::atomic<bool> worker_done{ false };
	// Captures by reference, so the server, handles and flag must outlive the thread. The main
	// thread touches worker_handles only after the join.
	std::thread worker([&]() {
		RenderingFuzzReader wr{ data, split, 1 };
		while (!wr.done()) {
			rendering_fuzz_call(server, wr, worker_handles);
		}
		worker_done.store(true);
	});
	RenderingFuzzHandles handles;
	r.at = split;
	while (!r.done()) {
		rendering_fuzz_call(server, r, handles);
		// About one call in eight is followed by a frame, so calls from both threads pile up in
		// varying amounts before being run.
		if (r.byte() % 8 == 0) {
			server->force_sync();
			server->draw(true, 0.0);
			MessageQueue::get_singleton()->flush();
		}
	}
	// The worker's waiting calls run at the main thread's frames.
	while (!worker_done.load()) {
		server->force_sync();
		server->draw(true, 0.0);
	}
	worker.join();

	for (RenderingFuzzHandles *set : { &handles, &worker_handles }) {
		// Instances go before the scenarios and meshes they use, and items before their canvases.
		for (std::vector<RID> *list : { &set->instances, &set->cameras, &set->scenarios, &set->meshes, &set->viewports, &set->items, &set->canvases }) {
			for (const RID &rid : *list) {
				// The input may already have freed this handle, so a repeated free must be
				// harmless.
				server->free_rid(rid);
			}
		}
	}
	// Frees may still be queued. The checks below read the owners directly, past the queue, so
	// everything has to be carried out first.
	server->force_sync();
	FUZZ_ASSERT(RendererComponents::canvas_cull->canvas_item_owner.get_rid_count() == 0);
	FUZZ_ASSERT(RendererComponents::canvas_cull->canvas_owner.get_rid_count() == 0);
	FUZZ_ASSERT(RendererComponents::viewport->viewport_owner.get_rid_count() == 0);
	FUZZ_ASSERT(RendererComponents::scene_cull->instance_owner.get_rid_count() == 0);
	FUZZ_ASSERT(RendererComponents::scene_cull->scenario_owner.get_rid_count() == 0);
	FUZZ_ASSERT(RendererComponents::scene_cull->camera_owner.get_rid_count() == 0);
	server->finish();
	// The message queue outlives this input. Flushing it now delivers what is left while the
	// server still exists, instead of during a later input.
	MessageQueue::get_singleton()->flush();
	memdelete(server);
	return 0;
}
