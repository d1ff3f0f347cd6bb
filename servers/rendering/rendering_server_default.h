// RenderingServerDefault: the system's rendering server. It holds no rendering logic: it creates
// the renderer objects (culling managers, the registered renderer and its storages), forwards
// every operation to one of them, directly on the server thread or through its command queue from
// any other thread, and draws each frame. The thread model is fixed at construction: without a
// render thread the main thread is the server thread; with one, a worker-pool pump task is.
//
// Start-up: `memnew(RenderingServerDefault(use_render_thread))`, then `init()` on the main thread;
// each main-loop iteration `force_sync()` then `draw()`; shutdown `force_sync()`, `finish()`, then
// `memdelete`.
#pragma once

#include "core/os/mutex.h"
#include "core/os/thread.h"
#include "core/templates/command_queue_mt.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "servers/rendering/rendering_server.h"

#include <atomic>
#include <functional>
#include <type_traits>

// Runs one queued forwarding call: p_call (a member-function pointer, or a captureless function
// object taking the manager first) on p_target with the held arguments.
struct RenderingServerCallRunner {
	template <typename F, typename T, typename... H>
	auto run(F p_call, T *p_target, const H &...p_args) -> decltype(std::invoke(p_call, p_target, p_args...)) {
		return std::invoke(p_call, p_target, p_args...);
	}
};

class RenderingServerDefault : public RenderingServer {
	ZCLASS(RenderingServerDefault, RenderingServer);

	RID test_cube;

	// Frame-drawn callables: appended from any thread, run on the main thread after the next
	// frame. The lock covers the list only, never a call.
	BinaryMutex frame_drawn_mutex;
	List<Callable> frame_drawn_callbacks;

	// The last frame's profile, written on the server thread and read from any thread.
	mutable BinaryMutex profile_mutex;
	uint64_t frame_profile_frame_number = 0;
	Vector<RenderingServerTypes::FrameProfileArea> frame_profile_areas;
	double frame_setup_time_ms = 0.0;

	// Server-thread state of the profile: the capture switch, the print switch and the print's
	// one-second window. Changed through queued calls only.
	bool capturing_timestamps = false;
	bool print_gpu_profile = false;
	// What callers last asked for the print (under profile_mutex) and the clear colour they last set.
	bool print_requested = false;
	Color default_clear_color = Color(0, 0, 0, 1);
	HashMap<String, float> gpu_profile_time_by_area;
	uint64_t gpu_profile_window_start_usec = 0;
	uint32_t gpu_profile_frame_count = 0;

	mutable CommandQueueMT command_queue;
	std::atomic<Thread::ID> server_thread_id{ Thread::MAIN_ID };
	std::atomic<int64_t> render_task_id{ -1 };
	// Written and read on the server thread only.
	bool exit_requested = false;
	const bool use_render_thread;
	// Life cycle, written on the main thread: init ran, finish ran.
	bool started = false;
	bool stopped = false;
	// Raised by the canvas culler for items redrawn every frame; folded into the change counter
	// by the frame, on the server thread.
	int32_t canvas_redraw_changes = 0;
	// The physics-interpolation switch, server-thread state: handed to the canvas culler, and
	// kept here for the multimesh steps that run while it is on. Applied to renderer objects
	// made later.
	bool physics_interpolation_enabled = false;

	// ---- Routines that run on the server thread.
	void init_renderers();
	void finish_renderers();
	void bind_render_thread(int64_t p_task_id);
	void render_thread_loop();
	void request_thread_exit();
	void draw_frame(bool p_swap_buffers, double p_frame_step);
	void free_on_render_thread(RID p_rid);
	void run_callable(const Callable &p_callable);
	void _set_capture(bool p_capture, bool p_print);
	void _set_default_clear_color(const Color &p_color);
	void _apply_physics_interpolation(bool p_enable);
	void _run_interpolation_tick();
	void _run_interpolation_pre_draw(bool p_process);
	// Step 16 to 19 of the frame: the frame profile, the viewports' measured times and the print.
	void _collect_frame_profile();
	void _print_gpu_profile();
	// Main thread: the frame-drawn callables registered before this call, then "frame_post_draw".
	void _run_post_draw_steps();

	// ---- The forwarding shapes (used by the generated forwarders).
	bool _on_server_thread() const { return Thread::get_caller_id() == server_thread_id.load(std::memory_order_acquire); }
	// A forwarder reached with no renderer objects (before init or after finish).
	// Reported once per operation and server.
	void _report_no_managers(const char *p_operation) const;
	mutable BinaryMutex no_manager_reports_mutex;
	mutable HashSet<const char *> no_manager_reports;

	mutable RenderingServerCallRunner call_runner;

public:
	template <typename F, typename T, typename... A>
	void _forward_queued(T *p_target, F p_call, A &&...p_args) const;
	template <typename R, typename F, typename T, typename... A>
	R _forward_result(T *p_target, F p_call, A &&...p_args) const;
	template <typename F, typename T, typename... A>
	void _forward_wait(T *p_target, F p_call, A &&...p_args) const;
	template <typename F, typename T, typename... A>
	void _forward_init(bool p_async_allowed, T *p_target, F p_call, A &&...p_args) const;

	// The operations, generated from the operation list and the routing table (the server's own
	// operations are declared below).
#define ZN_RSD_DECLARE(m_result, m_member, m_constness, m_params) m_result m_member(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) override;
#define ZN_RSD_DECLARE_Q ZN_RSD_DECLARE
#define ZN_RSD_DECLARE_R ZN_RSD_DECLARE
#define ZN_RSD_DECLARE_RC ZN_RSD_DECLARE
#define ZN_RSD_DECLARE_W ZN_RSD_DECLARE
#define ZN_RSD_DECLARE_WC ZN_RSD_DECLARE
#define ZN_RSD_DECLARE_C ZN_RSD_DECLARE
#define ZN_RSD_DECLARE_CA ZN_RSD_DECLARE
#define ZN_RSD_DECLARE_D ZN_RSD_DECLARE
#define ZN_RSD_DECLARE_X(m_result, m_member, m_constness, m_params)
#define ZN_RSD_DECLARE_SERVER(m_result, m_member, m_constness, m_params)
#define ZN_RSD_OPERATION(m_manager, m_shape, m_target, m_initialize, m_result, m_member, m_constness, m_params) ZN_RSD_DECLARE_##m_shape(m_result, m_member, m_constness, m_params)
#include "servers/rendering/rendering_server_default_operations.inc"
#undef ZN_RSD_DECLARE
#undef ZN_RSD_DECLARE_Q
#undef ZN_RSD_DECLARE_R
#undef ZN_RSD_DECLARE_RC
#undef ZN_RSD_DECLARE_W
#undef ZN_RSD_DECLARE_WC
#undef ZN_RSD_DECLARE_C
#undef ZN_RSD_DECLARE_CA
#undef ZN_RSD_DECLARE_D
#undef ZN_RSD_DECLARE_X
#undef ZN_RSD_DECLARE_SERVER

	// ---- The server's own operations.
	RID mesh_create_from_surfaces(const Vector<RenderingServerTypes::SurfaceData> &p_surfaces, int p_blend_shape_count) override;
	void free_rid(RID p_rid) override;
	void request_frame_drawn_callback(const Callable &p_callable) override;
	bool has_changed() const override;
	uint64_t get_rendering_info(RSE::RenderingInfo p_info) override;
	RID get_test_cube() override;
	Color get_default_clear_color() override;
	void set_default_clear_color(const Color &p_color) override;
	bool has_os_feature(const String &p_feature) const override;
	double get_frame_setup_time_cpu() const override;
	void set_timestamp_capture_enabled(bool p_enable) override;
	void set_print_gpu_profile(bool p_enable);
	Vector<RenderingServerTypes::FrameProfileArea> get_frame_profile_areas() override;
	uint64_t get_frame_profile_frame() override;
	void init() override;
	// Starts the server, as init does (the settings were defined by the constructor).
	void initialize() override;
	void finish() override;
	void sync() override;
	void force_sync() { sync(); }
	void draw(bool p_swap_buffers = true, double p_frame_step = 0.0) override;
	bool is_on_render_thread() override;
	void call_on_render_thread(const Callable &p_callable) override;
	bool has_feature(RSE::Features p_feature) const override;
	// Physics interpolation, driven by the scene tree: the switch, the step at each physics tick
	// and the step before each drawn frame. On the server thread they run at once; elsewhere they
	// are queued behind the transforms sent before them, so a tick never overtakes them.
	void set_physics_interpolation_enabled(bool p_enable) override;
	void interpolation_tick() override;
	void interpolation_pre_draw(bool p_process) override;

	// One line of the routing table: the operation, its manager, its forwarding shape, and whether
	// the manager has the routine (false: the forwarder reports that the renderer lacks it).
	struct OperationRoute {
		const char *operation;
		const char *manager;
		const char *shape;
		bool reaches_manager;
	};
	static const OperationRoute *get_operation_routes(int &r_count);

	bool uses_render_thread() const { return use_render_thread; }
	// The queue of calls for the server thread (tests read its state).
	CommandQueueMT &get_command_queue() const { return command_queue; }
	Thread::ID get_server_thread_id() const { return server_thread_id.load(std::memory_order_acquire); }

	explicit RenderingServerDefault(bool p_use_render_thread = false);
	~RenderingServerDefault() override;
};

// ---- The forwarding shapes. A call reaches its manager through p_call, a captureless function
// object that calls one manager routine with the arguments (so a routine with defaulted or
// overloaded parameters is called as written); queued, the command holds p_call, the manager
// and copies of the arguments.

template <typename F, typename T, typename... A>
inline void RenderingServerDefault::_forward_queued(T *p_target, F p_call, A &&...p_args) const {
	if (_on_server_thread()) {
		command_queue.execute_if_pending();
		std::invoke(p_call, p_target, p_args...);
	} else {
		command_queue.enqueue_command(&call_runner, &RenderingServerCallRunner::run<F, T, std::remove_cvref_t<A>...>, p_call, p_target, std::forward<A>(p_args)...);
	}
}

template <typename R, typename F, typename T, typename... A>
inline R RenderingServerDefault::_forward_result(T *p_target, F p_call, A &&...p_args) const {
	if (_on_server_thread()) {
		command_queue.execute_if_pending();
		return std::invoke(p_call, p_target, p_args...);
	}
	R result{};
	command_queue.enqueue_command_with_result(&call_runner, &RenderingServerCallRunner::run<F, T, std::remove_cvref_t<A>...>, &result, p_call, p_target, std::forward<A>(p_args)...);
	return result;
}

template <typename F, typename T, typename... A>
inline void RenderingServerDefault::_forward_wait(T *p_target, F p_call, A &&...p_args) const {
	if (_on_server_thread()) {
		command_queue.execute_if_pending();
		std::invoke(p_call, p_target, p_args...);
	} else {
		command_queue.enqueue_command_and_wait(&call_runner, &RenderingServerCallRunner::run<F, T, std::remove_cvref_t<A>...>, p_call, p_target, std::forward<A>(p_args)...);
	}
}

template <typename F, typename T, typename... A>
inline void RenderingServerDefault::_forward_init(bool p_async_allowed, T *p_target, F p_call, A &&...p_args) const {
	// On the server thread the pending calls are not run first.
	if (p_async_allowed || _on_server_thread()) {
		std::invoke(p_call, p_target, p_args...);
	} else {
		command_queue.enqueue_command(&call_runner, &RenderingServerCallRunner::run<F, T, std::remove_cvref_t<A>...>, p_call, p_target, std::forward<A>(p_args)...);
	}
}
