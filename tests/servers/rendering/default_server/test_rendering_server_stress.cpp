// Eight threads create, change, read and free canvas items, viewports, meshes and scene instances
// through the default rendering server while the main thread runs a thousand frames, in both
// thread models; afterwards nothing is left and nothing was reported. (Run under ThreadSanitizer
// as well as in the ordinary build.)
#include "servers/rendering/renderer_canvas_cull.h"
#include "servers/rendering/renderer_scene_cull.h"

#include "tests/servers/rendering/default_server/default_server_test_environment.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

ZN_DEFAULT_SERVER_FIXTURES(RenderingServerStress)

void stress_worker(RenderingServerDefault *p_server, RID p_canvas, RID p_scenario, int p_index, std::atomic<int> &r_failures) {
	for (int round = 0; round < 60; round++) {
		const RID item = p_server->canvas_item_create();
		p_server->canvas_item_set_parent(item, p_canvas);
		p_server->canvas_item_set_transform(item, Transform2D(0.0f, Vector2(float(round), float(p_index))));
		p_server->canvas_item_add_rect(item, Rect2(0, 0, 4, 4), Color(1, 1, 1), false);
		if (p_server->canvas_item_get_instance_shader_parameter(item, "none") != Variant()) {
			r_failures++;
		}

		const RID viewport = p_server->viewport_create();
		p_server->viewport_set_size(viewport, 32 + round, 32, 1);
		p_server->viewport_set_active(viewport, true);
		p_server->viewport_attach_canvas(viewport, p_canvas);
		if (p_server->viewport_get_update_mode(viewport) != RenderingServerEnums::VIEWPORT_UPDATE_WHEN_VISIBLE) {
			r_failures++;
		}

		const RID mesh = p_server->mesh_create();
		const RID instance = p_server->instance_create();
		p_server->instance_set_base(instance, mesh);
		p_server->instance_set_scenario(instance, p_scenario);
		p_server->instance_set_custom_aabb(instance, AABB(Vector3(), Vector3(1, 1, 1)));
		const Vector3 place(float(p_index * 1000), float(round), 0);
		p_server->instance_set_transform(instance, Transform3D(Basis(), place));
		p_server->instance_attach_object_instance_id(instance, ObjectID(uint64_t(1 + p_index * 1000 + round)));
		// Only this thread places instances near its own x: the query sees exactly this one.
		const Vector<ObjectID> found = p_server->instances_cull_aabb(AABB(place + Vector3(0.25f, 0.25f, 0.25f), Vector3(0.5f, 0.5f, 0.5f)), p_scenario);
		if (found.size() != 1 || uint64_t(found[0]) != uint64_t(1 + p_index * 1000 + round)) {
			r_failures++;
		}
		if (p_server->mesh_get_surface_count(mesh) != 0) {
			r_failures++;
		}
		p_server->free_rid(instance);
		p_server->free_rid(mesh);
		p_server->free_rid(viewport);
		p_server->free_rid(item);
	}
}

void stress_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	ErrorCapture capture;
	f.start();
	const RID canvas = server->canvas_create();
	const RID scenario = server->scenario_create();
	std::atomic<int> failures{ 0 };
	std::atomic<int> finished{ 0 };
	std::vector<std::thread> workers;
	for (int i = 0; i < 8; i++) {
		workers.emplace_back([&, i]() {
			stress_worker(server, canvas, scenario, i, failures);
			finished++;
		});
	}
	int frames = 0;
	// At least a thousand frames, and on until every worker is done (without a render thread the
	// workers' waiting calls run at the main thread's frames).
	while (frames < 1000 || finished.load() < 8) {
		f.run_frames(1);
		frames++;
	}
	for (std::thread &worker : workers) {
		worker.join();
	}
	EXPECT_EQ(failures.load(), 0);
	server->free_rid(scenario);
	server->free_rid(canvas);
	server->force_sync();
	EXPECT_EQ(RendererComponents::canvas_cull->canvas_item_owner.get_rid_count(), 0u);
	EXPECT_EQ(RendererComponents::scene_cull->instance_owner.get_rid_count(), 0u);
	f.stop();
	for (const CapturedError &error : capture.errors) {
		ADD_FAILURE() << error.error << " " << error.message;
	}
}

} // namespace

TEST_F(RenderingServerStressMainThread, EightThreadsAndAThousandFrames) { stress_test(*this); }
TEST_F(RenderingServerStressRenderThread, EightThreadsAndAThousandFrames) { stress_test(*this); }
