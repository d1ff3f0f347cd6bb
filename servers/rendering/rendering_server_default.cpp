// RenderingServerDefault: the thread models (start, stop, render-thread loop), the frame, the
// post-draw step, the frame profile, freeing by RID and the server-level operations.
#include "servers/rendering/rendering_server_default.h"

#include "core/config/engine.h"
#include "core/errors/error_macros.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/os.h"
#include "core/string/print_string.h"
#include "servers/display/display_server.h"
#include "servers/rendering/renderer_canvas_cull.h"
#include "servers/rendering/renderer_canvas_render.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/renderer_components.h"
#include "servers/rendering/renderer_scene_cull.h"
#include "servers/rendering/renderer_viewport.h"
#include "servers/rendering/storage/camera_attributes_storage.h"
#include "servers/rendering/storage/mesh_storage.h"
#include "servers/rendering/storage/particles_storage.h"
#include "servers/rendering/storage/texture_storage.h"
#include "servers/rendering/storage/utilities.h"
#include "servers/xr/xr_server.h"


// ---- Thread models.

void RenderingServerDefault::init() {
	// These macros fail when their condition is true. Both checks come before any state changes,
	// so a refused call leaves the server as it was.
	CHECK_FAIL_MSG(!Thread::is_main_thread(), "The rendering server can only be started on the main thread.");
	CHECK_FAIL_MSG(started, "The rendering server was already started; it cannot be started twice.");
	started = true;
	if (!use_render_thread) {
		// Without a render thread the main thread is the server thread. This is recorded before
		// the renderers are built, so calls made during their construction already see the right
		// owner.
		server_thread_id.store(Thread::MAIN_ID, std::memory_order_release);
		init_renderers();
		return;
	}
	print_verbose("RenderingServerWrapMT: Starting render thread");
	// The main thread gives up rendering before another thread starts on it, since a graphics
	// context such as OpenGL's can be current on one thread at a time.
	if (DisplayServer::get_singleton()) {
		DisplayServer::get_singleton()->release_rendering_thread();
	}
	WorkerThreadPool *pool = WorkerThreadPool::get_singleton();
	CHECK_NULL_MSG(pool, "A render thread needs the worker thread pool.");
	const int64_t task = pool->add_task(callable_mp(this, &RenderingServerDefault::render_thread_loop), true, "Rendering Server pump task", true);
	// The queue learns which task serves it before the first command goes in.
	command_queue.attach_pump_task(task);
	// Queued rather than called, because it records the id of the thread it runs on. It must come
	// before init_renderers, so that the renderers are built with the render thread already known
	// as the server thread.
	command_queue.enqueue_command(this, &RenderingServerDefault::bind_render_thread, task);
	// Waiting here means that when init returns, the managers have been set up and the main thread
	// can use them.
	command_queue.enqueue_command_and_wait(this, &RenderingServerDefault::init_renderers);
}

void RenderingServerDefault::finish() {
	CHECK_FAIL_MSG(!Thread::is_main_thread(), "The rendering server can only be stopped on the main thread.");
	CHECK_FAIL_MSG(!started, "The rendering server was never started.");
	CHECK_FAIL_MSG(stopped, "The rendering server was already stopped.");
	stopped = true;
	if (!use_render_thread) {
		finish_renderers();
		return;
	}
	// The renderers are torn down on the thread that built them. The exit request has to follow:
	// the other way round, the loop could end with the teardown still in the queue.
	command_queue.enqueue_command(this, &RenderingServerDefault::finish_renderers);
	command_queue.enqueue_command(this, &RenderingServerDefault::request_thread_exit);
	const int64_t task = render_task_id.load(std::memory_order_acquire);
	// -1 means that no render task was ever bound, so there is nothing to wait for.
	if (task != -1) {
		WorkerThreadPool::get_singleton()->wait_for_task_completion(task);
		// Cleared once the task has ended, so that a later sync() from another thread returns at
		// once instead of waiting for a queue that no task serves.
		render_task_id.store(-1, std::memory_order_release);
	}
	// With the render thread gone, the main thread becomes the server thread again, so a sync()
	// there runs leftover commands itself.
	server_thread_id.store(Thread::MAIN_ID, std::memory_order_release);
}

void RenderingServerDefault::sync() {
	if (use_render_thread) {
		// The render thread itself (a queued callable) would wait for its own queue.
		if (_on_server_thread()) {
			command_queue.execute_pending();
		} else if (render_task_id.load(std::memory_order_acquire) != -1) {
			// Reached only while a render task is bound. Before the start and after the stop
			// nobody drains the queue, and waiting would never end.
			command_queue.wait_for_queued();
		}
		return;
	}
	// Off the server thread, running the queue here would race the main thread's direct calls:
	// wait for the main thread to run it instead.
	if (_on_server_thread()) {
		command_queue.execute_pending();
	} else if (started && !stopped) {
		// Outside the span between init and finish this call does nothing, because the main thread
		// cannot be relied on to run the queue.
		command_queue.wait_for_queued();
	}
}

// Runs on the render thread as its first queued command. The release stores make both ids visible
// to threads that read them with acquire.
void RenderingServerDefault::bind_render_thread(int64_t p_task_id) {
	server_thread_id.store(Thread::get_caller_id(), std::memory_order_release);
	render_task_id.store(p_task_id, std::memory_order_release);
}

void RenderingServerDefault::render_thread_loop() {
	WorkerThreadPool *pool = WorkerThreadPool::get_singleton();
	// The flag is set by request_thread_exit, a command that execute_pending runs on this same
	// thread. It is therefore seen right after the batch that contains it, without any
	// synchronisation between threads.
	while (!exit_requested) {
		// Yielding hands the worker back to the pool between batches, so the loop does not occupy
		// it while there is no work.
		pool->yield();
		command_queue.execute_pending();
	}
	// The counterpart of the release in init: this thread gives up rendering before it ends.
	if (DisplayServer::get_singleton()) {
		DisplayServer::get_singleton()->release_rendering_thread();
	}
}

void RenderingServerDefault::request_thread_exit() {
	exit_requested = true;
}

void RenderingServerDefault::init_renderers() {
	// Set before any manager is constructed, so that constructors can already read which thread
	// model is in use.
	RendererComponents::threaded = use_render_thread;
	RendererCanvasCull *canvas_cull = memnew(RendererCanvasCull);
	RendererViewport *viewport = memnew(RendererViewport);
	RendererSceneCull *scene_cull = memnew(RendererSceneCull);
	RendererComponents::canvas_cull = canvas_cull;
	RendererComponents::viewport = viewport;
	RendererComponents::camera_attributes = memnew(RendererCameraAttributes);
	RendererComponents::scene = scene_cull;
	// Both pointers name one object, so it must be deleted through just one of them;
	// finish_renderers uses scene.
	RendererComponents::scene_cull = scene_cull;
	viewport->scene_method = scene_cull;
	// The canvas manager counts its redraws directly in this server's member, which draw_frame
	// adds to the shared change count. The server must therefore outlive the manager.
	canvas_cull->change_count = &canvas_redraw_changes;
	// With a render thread, visibility callbacks are deferred instead of being called from the
	// render thread.
	canvas_cull->call_notifiers_deferred = use_render_thread;
	// Interpolation may have been switched before this manager existed;
	// _apply_physics_interpolation keeps the setting in the server for that case.
	canvas_cull->interpolation_enabled = physics_interpolation_enabled;

	RendererCompositor *renderer = RendererCompositor::create();
	// A failure here leaves the managers above in place but the renderer null. draw_frame then
	// warns once and draws nothing, and finish_renderers skips the null pointers.
	CHECK_NULL_MSG(renderer, "No renderer could be created: the rendering server draws nothing.");
	RendererComponents::renderer = renderer;
	// Utilities are published before initialize, so the renderer can use them while starting. The
	// storages are fetched after it, and so may be created by it.
	RendererComponents::utilities = renderer->get_utilities();
	renderer->initialize();
	RendererComponents::light_storage = renderer->get_light_storage();
	RendererComponents::material_storage = renderer->get_material_storage();
	RendererComponents::mesh_storage = renderer->get_mesh_storage();
	RendererComponents::particles_storage = renderer->get_particles_storage();
	RendererComponents::texture_storage = renderer->get_texture_storage();
	RendererComponents::gi = renderer->get_gi();
	RendererComponents::fog = renderer->get_fog();
	RendererComponents::canvas_render = renderer->get_canvas();
	scene_cull->set_scene_render(renderer->get_scene());
}

void RenderingServerDefault::finish_renderers() {
	// The cube is an ordinary mesh RID, so it must be freed while the managers still exist.
	// Resetting the handle keeps get_test_cube from returning a freed mesh.
	if (test_cube.is_valid()) {
		free_on_render_thread(test_cube);
		test_cube = RID();
	}
	if (RendererComponents::canvas_cull) {
		RendererComponents::canvas_cull->finalize();
		memdelete(RendererComponents::canvas_cull);
	}
	// Teardown is in two stages: the renderer is finalized first but deleted after the viewport
	// manager, whose destructor thus still finds the renderer object in memory.
	if (RendererComponents::renderer) {
		RendererComponents::renderer->finalize();
	}
	if (RendererComponents::viewport) {
		memdelete(RendererComponents::viewport);
	}
	if (RendererComponents::renderer) {
		memdelete(RendererComponents::renderer);
	}
	// This also ends scene_cull, which points to the same object; deleting that pointer too would
	// free it twice.
	if (RendererComponents::scene) {
		memdelete(RendererComponents::scene);
	}
	if (RendererComponents::camera_attributes) {
		memdelete(RendererComponents::camera_attributes);
	}
	// Later calls must find no managers rather than freed ones.
	RendererComponents::clear();
}

// ---- The frame.

void RenderingServerDefault::draw(bool p_swap_buffers, double p_frame_step) {
	CHECK_FAIL_MSG(!Thread::is_main_thread(), "Manually triggering the draw function from the RenderingServer can only be done on the main thread. Call this function from the main thread or use call_deferred().");
	// Listeners run before the counter is reset and the frame is issued, so changes they make
	// belong to this frame and do not count towards the next.
	emit_signal(StringName("frame_pre_draw"));
	RendererComponents::change_count.store(0, std::memory_order_relaxed);
	if (use_render_thread) {
		// The call returns without waiting for the frame; a caller that needs it finished has to
		// use sync().
		command_queue.enqueue_command(this, &RenderingServerDefault::draw_frame, p_swap_buffers, p_frame_step);
	} else {
		draw_frame(p_swap_buffers, p_frame_step);
	}
}

void RenderingServerDefault::draw_frame(bool p_swap_buffers, double p_frame_step) {
	RendererCompositor *renderer = RendererComponents::renderer;
	RendererUtilities *utilities = RendererComponents::utilities;
	if (renderer == nullptr || utilities == nullptr) {
		WARN_ONCE_MSG("A frame was asked for while the rendering server has no renderer; nothing is drawn.");
		return;
	}
	renderer->begin_frame(p_frame_step);
	// A plain flag is enough here, because _set_capture changes it through the command queue, on
	// the thread that draws.
	if (capturing_timestamps) {
		utilities->capture_timestamps_begin();
	}
	const uint64_t t0 = OS::get_singleton()->get_ticks_usec();
	if (capturing_timestamps) {
		utilities->capture_timestamp("Prepare Render Frame");
	}
	XRServer *xr = XRServer::get_singleton();
	if (xr) {
		xr->pre_render();
	}
	// Pending scene and canvas changes are applied before particles, probes and viewports are
	// processed, so the frame is drawn from up-to-date state.
	RendererComponents::scene->update();
	RendererComponents::canvas_cull->flush_dirty_items();
	{
		MutexLock lock(profile_mutex);
		// Covers the XR preparation, the scene update and the canvas flush, converted from
		// microseconds: 2500 becomes 2.5 ms. The lock is needed because get_frame_setup_time_cpu
		// may read from another thread.
		frame_setup_time_ms = double(OS::get_singleton()->get_ticks_usec() - t0) / 1000.0;
	}
	RendererComponents::particles_storage->update_particles();
	RendererComponents::scene->render_probes();
	RendererComponents::viewport->draw_all_viewports(p_swap_buffers);
	RendererComponents::canvas_render->update();
	renderer->end_frame(p_swap_buffers);
	if (xr) {
		xr->end_frame();
	}
	// Notifiers follow the drawing, since what was visible is known only once the viewports have
	// been drawn.
	RendererComponents::canvas_cull->dispatch_visibility_notifiers();
	RendererComponents::scene->update_visibility_notifiers();
	if (canvas_redraw_changes != 0) {
		// Added rather than stored, because other changes may have been counted since draw reset
		// the total. Three canvas redraws raise the count by 3, which makes has_changed() true
		// until the next draw.
		RendererComponents::change_count.fetch_add(canvas_redraw_changes, std::memory_order_relaxed);
		canvas_redraw_changes = 0;
	}

	if (use_render_thread) {
		// Deferring moves the frame-drawn callables and the signal off the render thread and into
		// the message queue.
		callable_mp(this, &RenderingServerDefault::_run_post_draw_steps).call_deferred();
	} else {
		_run_post_draw_steps();
	}
	_collect_frame_profile();
	utilities->update_memory_info();
}

void RenderingServerDefault::_collect_frame_profile() {
	RendererUtilities *utilities = RendererComponents::utilities;
	// Without captured timestamps the previously published areas stay, while the frame number
	// below is still updated.
	if (utilities->get_captured_timestamps_count() != 0) {
		Vector<RenderingServerTypes::FrameProfileArea> areas;
		// With capturing off the list stays empty, and publishing it clears the areas of an
		// earlier capture.
		if (capturing_timestamps) {
			areas.resize(utilities->get_captured_timestamps_count());
		}
		// The first timestamp is the zero point, so each area holds the time since the start of
		// the capture, not its own duration.
		const uint64_t cpu0 = utilities->get_captured_timestamp_cpu_time(0);
		const uint64_t gpu0 = utilities->get_captured_timestamp_gpu_time(0);
		for (uint32_t i = 0; i < utilities->get_captured_timestamps_count(); i++) {
			const uint64_t cpu = utilities->get_captured_timestamp_cpu_time(i);
			const uint64_t gpu = utilities->get_captured_timestamp_gpu_time(i);
			const String name = utilities->get_captured_timestamp_name(i);
			// Viewport timings are handed on even when capturing is off, so the viewport
			// measurements do not depend on the profiler.
			if (name.begins_with("vp_")) {
				RendererComponents::viewport->handle_captured_timestamp(name, cpu, gpu);
			}
			if (capturing_timestamps && int64_t(i) < areas.size()) {
				RenderingServerTypes::FrameProfileArea &area = areas.write[i];
				// GPU times are in nanoseconds and are cut to whole microseconds first: 2345678
				// gives 2345, then 2.345 ms. CPU times are already in microseconds, so 1500 gives
				// 1.5 ms with one division.
				area.gpu_msec = double((gpu - gpu0) / 1000) / 1000.0;
				area.cpu_msec = double(cpu - cpu0) / 1000.0;
				area.name = utilities->get_captured_timestamp_name(i);
			}
		}
		// The list is built without the lock and just handed over under it, so readers are held up
		// briefly and never see a half-filled list.
		MutexLock lock(profile_mutex);
		frame_profile_areas = areas;
	}
	{
		MutexLock lock(profile_mutex);
		frame_profile_frame_number = utilities->get_captured_timestamps_frame();
	}
	if (print_gpu_profile) {
		_print_gpu_profile();
	}
}

void RenderingServerDefault::_print_gpu_profile() {
	Vector<RenderingServerTypes::FrameProfileArea> areas;
	{
		MutexLock lock(profile_mutex);
		// Works on a copy, so the slow printing below does not hold the lock.
		areas = frame_profile_areas;
	}
	OS *os = OS::get_singleton();
	// Zero means that no measuring window has been opened yet; the first call opens it.
	if (gpu_profile_window_start_usec == 0) {
		gpu_profile_window_start_usec = os->get_ticks_usec();
	}
	// An area lasts until the next timestamp, so the last one has no duration and merely closes
	// the one before. Stamps at 0.0, 1.5 and 4.0 ms give areas of 1.5 and 2.5 ms, and a total of
	// 4.0.
	for (int i = 0; i + 1 < areas.size(); i++) {
		const String &name = areas[i].name;
		// Names with these prefixes are not summed, but their timestamps still end the preceding
		// area.
		if (name.begins_with("<") || name.begins_with(">")) {
			continue;
		}
		if (!gpu_profile_time_by_area.has(name)) {
			gpu_profile_time_by_area.insert(name, 0.0f);
		}
		// Areas that share a name are added together, within a frame as well as across the frames
		// of the window.
		float &sum = gpu_profile_time_by_area[name];
		sum = float(double(sum) + (areas[i + 1].gpu_msec - areas[i].gpu_msec));
	}
	const double total = areas.is_empty() ? 0.0 : areas[areas.size() - 1].gpu_msec;
	gpu_profile_frame_count++;
	// Reports about once a second. The total is that of the latest frame, while the areas are
	// averages: 30 ms summed over 60 frames prints as 0.5 ms. An area missing from some frames is
	// still divided by all of them.
	if (os->get_ticks_usec() - gpu_profile_window_start_usec > 1000000) {
		print_line("GPU PROFILE (total " + rtos(total) + "ms): ");
		for (const KeyValue<String, float> &entry : gpu_profile_time_by_area) {
			const double average = double(entry.value) / double(gpu_profile_frame_count);
			if (average > double(0.01f)) {
				print_line("\t-" + entry.key + ": " + rtos(average) + "ms");
			}
		}
		gpu_profile_time_by_area.clear();
		gpu_profile_window_start_usec = os->get_ticks_usec();
		gpu_profile_frame_count = 0;
	}
}

void RenderingServerDefault::_run_post_draw_steps() {
	// Only the callables registered before this step run now: one that registers again (itself
	// or another) runs after the next frame, so a re-registering callable cannot hold the frame.
	List<Callable> callables;
	{
		MutexLock lock(frame_drawn_mutex);
		callables = frame_drawn_callbacks;
		frame_drawn_callbacks.clear();
	}
	// The calls run outside the lock, so other threads can go on registering callables meanwhile.
	// A failing callable is reported and the rest still run.
	for (const Callable &callable : callables) {
		Variant result;
		Callable::CallError error;
		callable.callp(nullptr, 0, result, error);
		if (error.error != Callable::CallError::CALL_OK) {
			ERROR_MSG("Error calling frame drawn function: " + Variant::get_callable_error_text(callable, nullptr, 0, error));
		}
	}
	emit_signal(StringName("frame_post_draw"));
}

// Each registration lasts for one frame, since the post-draw step empties the list; registering
// the same callable twice runs it twice.
void RenderingServerDefault::request_frame_drawn_callback(const Callable &p_callable) {
	MutexLock lock(frame_drawn_mutex);
	frame_drawn_callbacks.push_back(p_callable);
}

// ---- Freeing and server-thread calls.

void RenderingServerDefault::free_rid(RID p_rid) {
	if (p_rid.is_null()) {
		return;
	}
	if (_on_server_thread()) {
		// Commands queued earlier may still use this RID, so they run before it is freed.
		command_queue.execute_if_pending();
		free_on_render_thread(p_rid);
	} else {
		// Queued behind the caller's earlier commands, so those that use the RID run first.
		command_queue.enqueue_command(this, &RenderingServerDefault::free_on_render_thread, p_rid);
	}
}

void RenderingServerDefault::free_on_render_thread(RID p_rid) {
	if (p_rid.is_null()) {
		return;
	}
	// A null scene stands for the managers as a whole: it is set in init_renderers and cleared at
	// the end of finish_renderers.
	if (RendererComponents::scene == nullptr) {
		_report_no_managers("free_rid");
		return;
	}
	// An RID does not say which manager owns it, so each is asked in turn and the first that
	// returns true ends the search. The scene comes last and its answer is not examined.
	if (RendererComponents::utilities && RendererComponents::utilities->free(p_rid)) {
		return;
	}
	if (RendererComponents::canvas_cull->free(p_rid)) {
		return;
	}
	if (RendererComponents::viewport->free(p_rid)) {
		return;
	}
	RendererComponents::scene->free(p_rid);
}

void RenderingServerDefault::run_callable(const Callable &p_callable) {
	Variant result;
	Callable::CallError error;
	p_callable.callp(nullptr, 0, result, error);
	if (error.error != Callable::CallError::CALL_OK) {
		ERROR_MSG("Error calling function on the render thread: " + Variant::get_callable_error_text(p_callable, nullptr, 0, error));
	}
}

void RenderingServerDefault::call_on_render_thread(const Callable &p_callable) {
	if (_on_server_thread()) {
		// Earlier queued calls run first, so a direct call keeps its place in the order of
		// requests.
		command_queue.execute_if_pending();
		run_callable(p_callable);
	} else {
		command_queue.enqueue_command(this, &RenderingServerDefault::run_callable, p_callable);
	}
}

bool RenderingServerDefault::is_on_render_thread() {
	return _on_server_thread();
}

// ---- The compound create.

RID RenderingServerDefault::mesh_create_from_surfaces(const Vector<RenderingServerTypes::SurfaceData> &p_surfaces, int p_blend_shape_count) {
	RendererMeshStorage *meshes = RendererComponents::mesh_storage;
	if (meshes == nullptr) {
		_report_no_managers("mesh_create_from_surfaces");
		return RID();
	}
	// The handle is reserved on the calling thread, so it can be returned at once even when its
	// initialization is still queued.
	const RID mesh = meshes->mesh_allocate();
	// Off the server thread each step is its own command, unless the renderer builds resources
	// on any thread; on the server thread the pending calls run first.
	const bool direct = _on_server_thread() || (RendererComponents::renderer && RendererComponents::renderer->can_create_resources_async());
	if (direct) {
		// The direct path is also taken by other threads when the renderer allows it, and these
		// must not run the server's queue.
		if (_on_server_thread()) {
			command_queue.execute_if_pending();
		}
		meshes->mesh_initialize(mesh);
		meshes->mesh_set_blend_shape_count(mesh, p_blend_shape_count);
		for (const RenderingServerTypes::SurfaceData &surface : p_surfaces) {
			meshes->mesh_add_surface(mesh, surface);
		}
		return mesh;
	}
	// The same steps as the direct path, in the same order: the mesh is initialized and its blend
	// shape count set before any surface arrives.
	command_queue.enqueue_command(meshes, &RendererMeshStorage::mesh_initialize, mesh);
	command_queue.enqueue_command(meshes, &RendererMeshStorage::mesh_set_blend_shape_count, mesh, p_blend_shape_count);
	for (const RenderingServerTypes::SurfaceData &surface : p_surfaces) {
		command_queue.enqueue_command(meshes, &RendererMeshStorage::mesh_add_surface, mesh, surface);
	}
	return mesh;
}

// ---- Server-level operations.

bool RenderingServerDefault::has_changed() const {
	// Compares against the reset in draw, so it reports whether anything has been counted since
	// the last frame was requested.
	return RendererComponents::change_count.load(std::memory_order_relaxed) > 0;
}

uint64_t RenderingServerDefault::get_rendering_info(RSE::RenderingInfo p_info) {
	// The totals are written by the frame on the server thread: read them there.
	struct InfoReader {
		uint64_t read(RSE::RenderingInfo p_code) {
			RendererViewport *viewport = RendererComponents::viewport;
			switch (p_code) {
				case RSE::RENDERING_INFO_TOTAL_OBJECTS_IN_FRAME:
					return uint64_t(int64_t(viewport->get_total_objects_drawn()));
				case RSE::RENDERING_INFO_TOTAL_PRIMITIVES_IN_FRAME:
					return uint64_t(int64_t(viewport->get_total_primitives_drawn()));
				case RSE::RENDERING_INFO_TOTAL_DRAW_CALLS_IN_FRAME:
					return uint64_t(int64_t(viewport->get_total_draw_calls_used()));
				default:
					return RendererComponents::utilities ? RendererComponents::utilities->get_rendering_info(p_code) : 0;
			}
		}
	};
	// Checked before forwarding, because the reader uses the viewport manager without testing it.
	if (RendererComponents::viewport == nullptr) {
		_report_no_managers("get_rendering_info");
		return 0;
	}
	// The reader holds no data, so one shared instance serves every call and stays valid while a
	// request waits in the queue.
	static InfoReader reader;
	return _forward_result<uint64_t>(&reader, &InfoReader::read, p_info);
}

RID RenderingServerDefault::get_test_cube() {
	// Built on the first request and reused after that; finish_renderers frees it.
	if (test_cube.is_null()) {
		test_cube = build_test_cube();
	}
	return test_cube;
}

Color RenderingServerDefault::get_default_clear_color() {
	// Reads the server's own copy, so the caller does not wait for the render thread.
	MutexLock lock(profile_mutex);
	return default_clear_color;
}

void RenderingServerDefault::set_default_clear_color(const Color &p_color) {
	{
		MutexLock lock(profile_mutex);
		default_clear_color = p_color;
	}
	if (RendererComponents::texture_storage) {
		_forward_queued(this, &RenderingServerDefault::_set_default_clear_color, p_color);
	}
}

void RenderingServerDefault::_set_default_clear_color(const Color &p_color) {
	// Tested again because this may run later from the queue, when the storage is already gone.
	if (RendererComponents::texture_storage) {
		RendererComponents::texture_storage->default_clear_color = p_color;
	}
}

bool RenderingServerDefault::has_os_feature(const String &p_feature) const {
	return RendererComponents::utilities && RendererComponents::utilities->has_os_feature(p_feature);
}

double RenderingServerDefault::get_frame_setup_time_cpu() const {
	MutexLock lock(profile_mutex);
	return frame_setup_time_ms;
}

// Runs on the server thread, so the two flags change between frames and not in the middle of one.
void RenderingServerDefault::_set_capture(bool p_capture, bool p_print) {
	capturing_timestamps = p_capture;
	print_gpu_profile = p_print;
}

void RenderingServerDefault::set_timestamp_capture_enabled(bool p_enable) {
	bool print;
	{
		MutexLock lock(profile_mutex);
		// Carries the last print request along, so that switching capture does not cancel it.
		print = print_requested;
	}
	_forward_queued(this, &RenderingServerDefault::_set_capture, p_enable, print);
}

// ---- Physics interpolation.

void RenderingServerDefault::_apply_physics_interpolation(bool p_enable) {
	physics_interpolation_enabled = p_enable;
	if (RendererComponents::canvas_cull) {
		RendererComponents::canvas_cull->interpolation_enabled = p_enable;
	}
}

void RenderingServerDefault::_run_interpolation_tick() {
	// The canvas manager is ticked whether or not interpolation is enabled and has its own copy of
	// the flag; multimeshes are ticked only while it is on.
	if (RendererComponents::canvas_cull) {
		RendererComponents::canvas_cull->interpolation_tick();
	}
	if (physics_interpolation_enabled && RendererComponents::mesh_storage) {
		RendererComponents::mesh_storage->multimesh_interpolation_tick(true);
	}
}

void RenderingServerDefault::_run_interpolation_pre_draw(bool p_process) {
	if (physics_interpolation_enabled && RendererComponents::mesh_storage) {
		RendererComponents::mesh_storage->multimesh_interpolation_frame(p_process);
	}
}

void RenderingServerDefault::set_physics_interpolation_enabled(bool p_enable) {
	// The switch, the ticks and the pre-draw step go through the same forwarding, so they take
	// effect in the order they were requested.
	_forward_queued(this, &RenderingServerDefault::_apply_physics_interpolation, p_enable);
}

void RenderingServerDefault::interpolation_tick() {
	_forward_queued(this, &RenderingServerDefault::_run_interpolation_tick);
}

void RenderingServerDefault::interpolation_pre_draw(bool p_process) {
	_forward_queued(this, &RenderingServerDefault::_run_interpolation_pre_draw, p_process);
}

void RenderingServerDefault::set_print_gpu_profile(bool p_enable) {
	{
		MutexLock lock(profile_mutex);
		print_requested = p_enable;
	}
	// Printing needs captured areas, so both flags follow p_enable; switching printing off
	// therefore also ends a capture that was enabled separately.
	_forward_queued(this, &RenderingServerDefault::_set_capture, p_enable, p_enable);
}

Vector<RenderingServerTypes::FrameProfileArea> RenderingServerDefault::get_frame_profile_areas() {
	MutexLock lock(profile_mutex);
	return frame_profile_areas;
}

uint64_t RenderingServerDefault::get_frame_profile_frame() {
	MutexLock lock(profile_mutex);
	return frame_profile_frame_number;
}

// Answers false for every feature, whatever the renderer.
bool RenderingServerDefault::has_feature(RSE::Features) const {
	return false;
}

// ---- Construction.

RenderingServerDefault::RenderingServerDefault(bool p_use_render_thread) :
		use_render_thread(p_use_render_thread) {
	// The rendering project settings (the base form: this server's override starts it).
	RenderingServer::initialize();
	// The counter is static and outlives any one server, so a new server clears what an earlier
	// one left.
	RendererComponents::change_count.store(0, std::memory_order_relaxed);
}

void RenderingServerDefault::initialize() {
	init();
}

RenderingServerDefault::~RenderingServerDefault() {
	// Only reports the omission: finish has to be called first, on the main thread, because it is
	// what stops the render thread and deletes the managers.
	if (started && !stopped) {
		ERROR_MSG("The rendering server was destroyed without finish: its renderer objects are left behind.");
	}
}
