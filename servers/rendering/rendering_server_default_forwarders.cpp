// RenderingServerDefault: the forwarding operations, generated from the operation list and the
// routing table, and the forwarding shapes they share. A forwarder whose manager has no routine of
// that name (a storage that does not keep that setting yet) reports once and returns the default.
#include "servers/rendering/rendering_server_default.h"

#include "core/errors/error_macros.h"
#include "servers/rendering/environment/renderer_fog.h"
#include "servers/rendering/environment/renderer_gi.h"
#include "servers/rendering/renderer_canvas_cull.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/renderer_components.h"
#include "servers/rendering/renderer_scene_cull.h"
#include "servers/rendering/renderer_viewport.h"
#include "servers/rendering/storage/camera_attributes_storage.h"
#include "servers/rendering/storage/light_storage.h"
#include "servers/rendering/storage/material_storage.h"
#include "servers/rendering/storage/mesh_storage.h"
#include "servers/rendering/storage/particles_storage.h"
#include "servers/rendering/storage/texture_storage.h"
#include "servers/rendering/storage/utilities.h"

#include <type_traits>

// Reached from a forwarder on whatever thread called it, which is why the set of reported names
// has its own lock. The forwarder then returns a default-constructed result, so a creating
// operation gives back a null RID.
void RenderingServerDefault::_report_no_managers(const char *p_operation) const {
	{
		// The test and the insert share one lock, so two threads failing on the same operation at
		// once print a single message. The scope ends before the print, so the non-recursive mutex
		// is not held while the message is handled.
		MutexLock lock(no_manager_reports_mutex);
		if (no_manager_reports.has(p_operation)) {
			return;
		}
		no_manager_reports.insert(p_operation);
	}
	ERROR_MSG(vformat("RenderingServer.%s was called while the server has no renderer objects (before init or after finish); it does nothing.", p_operation));
}

namespace {
// Whether the renderer builds resources on any thread (the initialisation of shape CA).
bool rsd_async_creation_allowed() {
	// Evaluated at each call of a CA operation. With no renderer the answer is false, which sends
	// the initialisation through the queue unless the caller is on the server thread.
	return RendererComponents::renderer && RendererComponents::renderer->can_create_resources_async();
}
} // namespace

// The manager pointers; the scene operations reach the culler class the server made.
#define ZN_RSD_POINTER_scene RendererComponents::scene_cull
// The manager column of the operation list is pasted onto this prefix, so a new manager needs a
// line here and a matching ZN_RSD_MANAGER_TYPE_ line below. The macro expands inside the
// forwarder, so the pointer is read afresh at each call.
#define ZN_RSD_POINTER_canvas_cull RendererComponents::canvas_cull
#define ZN_RSD_POINTER_viewport RendererComponents::viewport
#define ZN_RSD_POINTER_camera_attributes RendererComponents::camera_attributes
#define ZN_RSD_POINTER_renderer RendererComponents::renderer
#define ZN_RSD_POINTER_utilities RendererComponents::utilities
#define ZN_RSD_POINTER_light_storage RendererComponents::light_storage
#define ZN_RSD_POINTER_material_storage RendererComponents::material_storage
#define ZN_RSD_POINTER_mesh_storage RendererComponents::mesh_storage
#define ZN_RSD_POINTER_particles_storage RendererComponents::particles_storage
#define ZN_RSD_POINTER_texture_storage RendererComponents::texture_storage
#define ZN_RSD_POINTER_gi RendererComponents::gi
#define ZN_RSD_POINTER_fog RendererComponents::fog

// One forwarder: finds the manager, checks that it exists and has the routine, then runs the shape.
#define ZN_RSD_FORWARDER(m_manager, m_result, m_member, m_constness, m_params, m_has, m_call) \
	m_result RenderingServerDefault::m_member(ZN_RS_NAMED_PARAMS m_params) ZN_RS_QUALIFIER(m_constness) { \
		auto *zn_manager = ZN_RS_CAT(ZN_RSD_POINTER_, m_manager); \
		return [&](auto *p_manager) -> m_result { \
			using Manager [[maybe_unused]] = std::remove_pointer_t<decltype(p_manager)>; \
			if constexpr (requires { m_has; }) { \
				if (p_manager == nullptr) { \
					_report_no_managers(#m_member); \
					return m_result(); \
				} \
				m_call; \
			} else { \
				WARN_ONCE_MSG(vformat("RenderingServer.%s is not supported by the current renderer.", #m_member)); \
				return m_result(); \
			} \
		}(zn_manager); \
	}

// Serves both as the "has the routine" test and as the direct call of shape D. p_manager is the
// parameter of a generic lambda, so a missing routine makes the requires test false instead of
// stopping the compile.
#define ZN_RSD_CALLS(m_target, m_params) p_manager->m_target(ZN_RS_PARAM_NAMES m_params)
// Having no captures, the function object can be stored in a queued command after the forwarder
// has returned. Arguments arrive as const references, so the routine must take its parameters by
// value or by const reference.
#define ZN_RSD_METHOD(m_target) [](Manager *p_target, const auto &...p_args) { return p_target->m_target(p_args...); }

// The change is counted on the calling thread, before the call is queued, so it shows even while
// the command still waits. The trailing names bring their own comma: two parameters expand to ",
// p0, p1", none to nothing.
#define ZN_RSD_DEFINE_Q(m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params) \
	ZN_RSD_FORWARDER(m_manager, m_result, m_member, m_constness, m_params, ZN_RSD_CALLS(m_target, m_params), \
			RendererComponents::count_change(); _forward_queued(p_manager, ZN_RSD_METHOD(m_target) ZN_RS_TRAILING_PARAM_NAMES m_params))
// Off the server thread the caller blocks until the queue has run the call, because the result is
// written into its own stack frame. Calls it queued earlier have run by then.
#define ZN_RSD_DEFINE_R(m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params) \
	ZN_RSD_FORWARDER(m_manager, m_result, m_member, m_constness, m_params, ZN_RSD_CALLS(m_target, m_params), \
			return _forward_result<m_result>(p_manager, ZN_RSD_METHOD(m_target) ZN_RS_TRAILING_PARAM_NAMES m_params))
#define ZN_RSD_DEFINE_RC(m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params) \
	ZN_RSD_FORWARDER(m_manager, m_result, m_member, m_constness, m_params, ZN_RSD_CALLS(m_target, m_params), \
			RendererComponents::count_change(); return _forward_result<m_result>(p_manager, ZN_RSD_METHOD(m_target) ZN_RS_TRAILING_PARAM_NAMES m_params))
// Blocks like R but has no result to carry back, and leaves the change counter alone.
#define ZN_RSD_DEFINE_W(m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params) \
	ZN_RSD_FORWARDER(m_manager, m_result, m_member, m_constness, m_params, ZN_RSD_CALLS(m_target, m_params), \
			_forward_wait(p_manager, ZN_RSD_METHOD(m_target) ZN_RS_TRAILING_PARAM_NAMES m_params))
#define ZN_RSD_DEFINE_WC(m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params) \
	ZN_RSD_FORWARDER(m_manager, m_result, m_member, m_constness, m_params, ZN_RSD_CALLS(m_target, m_params), \
			RendererComponents::count_change(); _forward_wait(p_manager, ZN_RSD_METHOD(m_target) ZN_RS_TRAILING_PARAM_NAMES m_params))
// Runs at once on the calling thread and bypasses the queue, so it may overtake calls queued
// earlier. A routine routed this way must tolerate being called from any thread.
#define ZN_RSD_DEFINE_D(m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params) \
	ZN_RSD_FORWARDER(m_manager, m_result, m_member, m_constness, m_params, ZN_RSD_CALLS(m_target, m_params), \
			return ZN_RSD_CALLS(m_target, m_params))
// Creation in two steps: the RID is allocated on the calling thread and returned without waiting,
// while the initialisation may be queued. Later queued calls that use the RID land behind that
// initialisation. The allocating routine must therefore work from any thread, and both routines
// must exist for the forwarder to be generated.
#define ZN_RSD_DEFINE_CREATE(m_async, m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params) \
	ZN_RSD_FORWARDER(m_manager, m_result, m_member, m_constness, m_params, \
			p_manager->m_target(); p_manager->m_initialize(RID() ZN_RS_TRAILING_PARAM_NAMES m_params), \
			const RID rid = p_manager->m_target(); \
			_forward_init(m_async, p_manager, ZN_RSD_METHOD(m_initialize), rid ZN_RS_TRAILING_PARAM_NAMES m_params); \
			return rid)
#define ZN_RSD_DEFINE_C(m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params) \
	ZN_RSD_DEFINE_CREATE(false, m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params)
// When the renderer allows it, the initialisation runs on the calling thread and is complete
// before the RID is returned.
#define ZN_RSD_DEFINE_CA(m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params) \
	ZN_RSD_DEFINE_CREATE(rsd_async_creation_allowed(), m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params)
// Expands to nothing here, as in the header, so an X row only appears in the routing table.
#define ZN_RSD_DEFINE_X(m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params)
#define ZN_RSD_DEFINE_SERVER(m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params)

// The shape column selects the macro by pasting, so an unknown shape fails to compile. The header
// expands the same list for the declarations, which keeps the two in step.
#define ZN_RSD_OPERATION(m_manager, m_shape, m_target, m_initialize, m_result, m_member, m_constness, m_params) \
	ZN_RSD_DEFINE_##m_shape(m_manager, m_target, m_initialize, m_result, m_member, m_constness, m_params)
#include "servers/rendering/rendering_server_default_operations.inc"

// ---- The routing table as data.

#define ZN_RSD_HAS_Q(m_target, m_initialize, m_params) ZN_RSD_CALLS(m_target, m_params)
// These tests must stay equal to the ones the ZN_RSD_DEFINE_ macros pass to the forwarder;
// otherwise a row could claim a routine that its forwarder reports as unsupported.
#define ZN_RSD_HAS_R ZN_RSD_HAS_Q
#define ZN_RSD_HAS_RC ZN_RSD_HAS_Q
#define ZN_RSD_HAS_W ZN_RSD_HAS_Q
#define ZN_RSD_HAS_WC ZN_RSD_HAS_Q
#define ZN_RSD_HAS_D ZN_RSD_HAS_Q
#define ZN_RSD_HAS_C(m_target, m_initialize, m_params) p_manager->m_target(); p_manager->m_initialize(RID() ZN_RS_TRAILING_PARAM_NAMES m_params)
#define ZN_RSD_HAS_CA ZN_RSD_HAS_C
#define ZN_RSD_HAS_X ZN_RSD_HAS_SERVER
// A requires expression checks that its content compiles, not its value, so X and SERVER rows read
// reaches_manager = true without any manager being examined.
#define ZN_RSD_HAS_SERVER(m_target, m_initialize, m_params) true
#define ZN_RSD_MANAGER_TYPE_server RenderingServerDefault
#define ZN_RSD_MANAGER_TYPE(m_manager) ZN_RS_CAT(ZN_RSD_MANAGER_TYPE_, m_manager)
// Each class must match the static type of its RendererComponents pointer, since the forwarder
// tests the pointer's type and the table tests this one.
#define ZN_RSD_MANAGER_TYPE_scene RendererSceneCull
#define ZN_RSD_MANAGER_TYPE_canvas_cull RendererCanvasCull
#define ZN_RSD_MANAGER_TYPE_viewport RendererViewport
#define ZN_RSD_MANAGER_TYPE_camera_attributes RendererCameraAttributes
#define ZN_RSD_MANAGER_TYPE_renderer RendererCompositor
#define ZN_RSD_MANAGER_TYPE_utilities RendererUtilities
#define ZN_RSD_MANAGER_TYPE_light_storage RendererLightStorage
#define ZN_RSD_MANAGER_TYPE_material_storage RendererMaterialStorage
#define ZN_RSD_MANAGER_TYPE_mesh_storage RendererMeshStorage
#define ZN_RSD_MANAGER_TYPE_particles_storage RendererParticlesStorage
#define ZN_RSD_MANAGER_TYPE_texture_storage RendererTextureStorage
#define ZN_RSD_MANAGER_TYPE_gi RendererGI
#define ZN_RSD_MANAGER_TYPE_fog RendererFog

// (A, B) gives ", A p0, B p1"; () gives nothing.
#define ZN_RSD_TRAILING_NAMED(...) __VA_OPT__(, ZN_RS_NAMED_PARAMS(__VA_ARGS__))

// The manager type is a template parameter, so a missing routine yields false rather than an
// error. Nothing is called, and no manager has to exist. A Q row on scene whose routine exists
// becomes { member, "scene", "Q", true }.
#define ZN_RSD_OPERATION(m_manager, m_shape, m_target, m_initialize, m_result, m_member, m_constness, m_params) \
	{ #m_member, #m_manager, #m_shape, []<typename Manager>() { \
		 return requires(Manager *p_manager ZN_RSD_TRAILING_NAMED m_params) { ZN_RSD_HAS_##m_shape(m_target, m_initialize, m_params); }; \
	 }.template operator()<ZN_RSD_MANAGER_TYPE(m_manager)>() },
static const RenderingServerDefault::OperationRoute rsd_operation_routes[] = {
#include "servers/rendering/rendering_server_default_operations.inc"
};

// The rows are in static storage, in list order: the caller must not free them, and they can be
// read before init.
const RenderingServerDefault::OperationRoute *RenderingServerDefault::get_operation_routes(int &r_count) {
	// Counts every row of the list, including X and SERVER rows, which have no generated
	// forwarder.
	r_count = int(std::size(rsd_operation_routes));
	return rsd_operation_routes;
}
