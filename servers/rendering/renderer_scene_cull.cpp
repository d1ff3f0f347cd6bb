// RendererSceneCull: construction, cameras, scenarios, instance records and their bases, the
// settings forwarded to the scene renderer, freeing, and the frame hooks. Placement, the update
// queue, pairing and the queries are in renderer_scene_cull_update.cpp.
#include "servers/rendering/renderer_scene_cull.h"

#include "core/config/project_settings.h"
#include "core/errors/error_macros.h"
#include "core/object/worker_thread_pool.h"
#include "core/io/image.h"
#include "core/variant/typed_array.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/renderer_geometry_instance.h"
#include "servers/rendering/renderer_scene_occlusion_cull.h"
#include "servers/rendering/renderer_scene_render.h"
#include "servers/rendering/renderer_scene_cull_storages.h"

// Keeps cameras, scenarios and instances behind RIDs and carries each change from the caller to
// the scene renderer. An instance setter stores its value on the Instance first, then passes it to
// the geometry record if there is one, so instance_set_base can replay everything onto a record
// made later. Changes that affect bounds or dependencies also queue the instance, and
// update_queued_instances works the queue off once per frame or before a step that needs current
// state. The static dependency callbacks have no object of their own and reach the culler through
// this pointer.
RendererSceneCull *RendererSceneCull::singleton = nullptr;

namespace RSE = RenderingServerEnums;

// ---- Records.

RendererSceneCull::Instance::Instance() :
		scenario_link(this), update_link(this) {
	// The callbacks are static and receive only the tracker, so the instance travels in userdata
	// and is cast back there.
	dependency_tracker.userdata = this;
	dependency_tracker.changed_callback = &RendererSceneCull::_instance_dependency_changed;
	dependency_tracker.deleted_callback = &RendererSceneCull::_instance_dependency_deleted;
}

RendererSceneCull::Instance::~Instance() {
	// The instance owns both its base data and its custom box, and either may be absent.
	if (base_data) {
		memdelete(base_data);
	}
	if (custom_aabb) {
		memdelete(custom_aabb);
	}
	// The tracker and both list links refer to memory inside this object. They are detached here
	// so that no later notification or list walk reaches a destroyed instance.
	dependency_tracker.clear();
	update_link.remove_from_list();
	scenario_link.remove_from_list();
}

void RendererSceneCull::_report_render_work(const char *p_pass) {
	// One flag serves all passes: after the first report, whichever pass made it, the others stay
	// silent.
	if (!reported_render_work) {
		reported_render_work = true;
		WARN_MSG(vformat("The scene culler's %s pass has work that only a drawing renderer does; it is skipped.", p_pass));
	}
}

// ---- Cameras.

RID RendererSceneCull::camera_allocate() {
	// Only the handle is made here; camera_initialize builds the record. Between the two calls a
	// caller may already hold the RID, for instance on another thread. Scenarios and instances are
	// split in the same way.
	return camera_owner.allocate_rid();
}

void RendererSceneCull::camera_initialize(RID p_rid) {
	camera_owner.initialize_rid(p_rid);
}

// Writes only the fields this projection uses. Size and offset keep what an earlier orthogonal or
// frustum call left in them, and `type` tells which fields count.
void RendererSceneCull::camera_set_perspective(RID p_camera, float p_fovy_degrees, float p_z_near, float p_z_far) {
	Camera *camera = camera_owner.get_or_null(p_camera);
	CHECK_NULL(camera);
	camera->type = CAMERA_PERSPECTIVE;
	camera->fov = p_fovy_degrees;
	camera->z_near = p_z_near;
	camera->z_far = p_z_far;
}

void RendererSceneCull::camera_set_orthogonal(RID p_camera, float p_size, float p_z_near, float p_z_far) {
	Camera *camera = camera_owner.get_or_null(p_camera);
	CHECK_NULL(camera);
	camera->type = CAMERA_ORTHOGONAL;
	camera->size = p_size;
	camera->z_near = p_z_near;
	camera->z_far = p_z_far;
}

void RendererSceneCull::camera_set_frustum(RID p_camera, float p_size, Vector2 p_offset, float p_z_near, float p_z_far) {
	Camera *camera = camera_owner.get_or_null(p_camera);
	CHECK_NULL(camera);
	camera->type = CAMERA_FRUSTUM;
	camera->size = p_size;
	camera->offset = p_offset;
	camera->z_near = p_z_near;
	camera->z_far = p_z_far;
}

void RendererSceneCull::camera_set_transform(RID p_camera, const Transform3D &p_transform) {
	Camera *camera = camera_owner.get_or_null(p_camera);
	CHECK_NULL(camera);
	// Scale and shear are dropped, so the view depends on position and rotation only: a camera
	// under a node scaled by 2 still gets axes of length 1.
	camera->transform = p_transform.orthonormalized();
}

void RendererSceneCull::camera_set_cull_mask(RID p_camera, uint32_t p_layers) {
	Camera *camera = camera_owner.get_or_null(p_camera);
	CHECK_NULL(camera);
	camera->cull_mask = p_layers;
}

void RendererSceneCull::camera_set_environment(RID p_camera, RID p_env) {
	Camera *camera = camera_owner.get_or_null(p_camera);
	CHECK_NULL(camera);
	camera->environment = p_env;
}

void RendererSceneCull::camera_set_camera_attributes(RID p_camera, RID p_attributes) {
	Camera *camera = camera_owner.get_or_null(p_camera);
	CHECK_NULL(camera);
	camera->attributes = p_attributes;
}

void RendererSceneCull::camera_set_compositor(RID p_camera, RID p_compositor) {
	Camera *camera = camera_owner.get_or_null(p_camera);
	CHECK_NULL(camera);
	camera->compositor = p_compositor;
}

void RendererSceneCull::camera_set_use_vertical_aspect(RID p_camera, bool p_enable) {
	Camera *camera = camera_owner.get_or_null(p_camera);
	CHECK_NULL(camera);
	camera->vertical_aspect = p_enable;
}

bool RendererSceneCull::is_camera(RID p_camera) const {
	return camera_owner.owns(p_camera);
}

// ---- Scenarios.

RID RendererSceneCull::scenario_allocate() {
	return scenario_owner.allocate_rid();
}

void RendererSceneCull::scenario_initialize(RID p_rid) {
	scenario_owner.initialize_rid(p_rid);
	Scenario *scenario = scenario_owner.get_or_null(p_rid);
	CHECK_NULL(scenario);
	scenario->self = p_rid;
	// The frame update walks this list and not the RID owner, so a scenario joins it only once its
	// record is built.
	scenarios.push_back(scenario);
	// Without a light storage the atlas RID stays null, and _free_scenario tests for that before
	// it frees the atlas.
	if (RendererLightStorage *lights = scene_cull_light_storage()) {
		scenario->reflection_probe_shadow_atlas = lights->shadow_atlas_create();
		// The storage may hand back a null RID, and then there is nothing to size.
		if (scenario->reflection_probe_shadow_atlas.is_valid()) {
			lights->shadow_atlas_set_size(scenario->reflection_probe_shadow_atlas, 1024, true);
		}
	}
}

void RendererSceneCull::scenario_set_environment(RID p_scenario, RID p_environment) {
	Scenario *scenario = scenario_owner.get_or_null(p_scenario);
	CHECK_NULL(scenario);
	scenario->environment = p_environment;
}

void RendererSceneCull::scenario_set_camera_attributes(RID p_scenario, RID p_camera_attributes) {
	Scenario *scenario = scenario_owner.get_or_null(p_scenario);
	CHECK_NULL(scenario);
	scenario->camera_attributes = p_camera_attributes;
}

void RendererSceneCull::scenario_set_fallback_environment(RID p_scenario, RID p_environment) {
	Scenario *scenario = scenario_owner.get_or_null(p_scenario);
	CHECK_NULL(scenario);
	scenario->fallback_environment = p_environment;
}

void RendererSceneCull::scenario_set_compositor(RID p_scenario, RID p_compositor) {
	Scenario *scenario = scenario_owner.get_or_null(p_scenario);
	CHECK_NULL(scenario);
	scenario->compositor = p_compositor;
}

bool RendererSceneCull::is_scenario(RID p_scenario) const {
	return scenario_owner.owns(p_scenario);
}

RID RendererSceneCull::scenario_get_environment(RID p_scenario) {
	Scenario *scenario = scenario_owner.get_or_null(p_scenario);
	CHECK_NULL_V(scenario, RID());
	return scenario->environment;
}

void RendererSceneCull::scenario_add_viewport_visibility_mask(RID p_scenario, RID p_viewport) {
	Scenario *scenario = scenario_owner.get_or_null(p_scenario);
	CHECK_NULL(scenario);
	// A viewport may hold only one bit per scenario, so adding it twice is refused before a second
	// bit is taken.
	CHECK_FAIL(scenario->viewport_visibility_masks.has(p_viewport));
	uint64_t bit = 1;
	// Finds the lowest free bit. With used bits 1011 in binary it tries 1 and 2, both taken, then
	// stops at 4. When all 64 are taken the shift pushes the bit out and leaves 0, which ends the
	// loop.
	while (bit != 0 && (scenario->used_viewport_bits & bit) != 0) {
		bit <<= 1;
	}
	if (bit == 0) {
		WARN_MSG("Only 64 viewports per scenario allowed when using visibility ranges.");
		// With no bit free, the new viewport shares the highest bit with the viewport that already
		// has it.
		bit = uint64_t(1) << 63;
	}
	scenario->viewport_visibility_masks[p_viewport] = bit;
	scenario->used_viewport_bits |= bit;
}

void RendererSceneCull::scenario_remove_viewport_visibility_mask(RID p_scenario, RID p_viewport) {
	Scenario *scenario = scenario_owner.get_or_null(p_scenario);
	CHECK_NULL(scenario);
	const uint64_t *bit = scenario->viewport_visibility_masks.getptr(p_viewport);
	// Removing a viewport that was never added is accepted silently, unlike adding one twice.
	if (!bit) {
		return;
	}
	// The bit becomes available to the next add: with 1, 2 and 4 in use, removing the holder of 2
	// leaves 101 in binary, and the next viewport gets 2. The mask is read through the pointer
	// before erase, which would invalidate it.
	scenario->used_viewport_bits &= ~*bit;
	scenario->viewport_visibility_masks.erase(p_viewport);
}

// ---- Instances: records and bases.

RID RendererSceneCull::instance_allocate() {
	return instance_owner.allocate_rid();
}

void RendererSceneCull::instance_initialize(RID p_rid) {
	instance_owner.initialize_rid(p_rid);
	Instance *instance = instance_owner.get_or_null(p_rid);
	CHECK_NULL(instance);
	// The record carries its own RID because much internal code holds an Instance pointer but has
	// to call setters that take a RID.
	instance->self = p_rid;
}

bool RendererSceneCull::is_instance_queued(RID p_instance) const {
	const Instance *instance = instance_owner.get_or_null(p_instance);
	// An unknown RID counts as not queued and reports nothing from this function itself.
	return instance && instance->update_link.in_list();
}

// Undoes what instance_set_base and later pairing attached for the current base type. It leaves
// `base` and `base_type` as they are; the caller resets them afterwards, because the switch below
// still needs the type to cast base_data.
void RendererSceneCull::_release_base(Instance *p_instance) {
	// Unpairing comes first, while the data of this base type still exists.
	if (p_instance->scenario && p_instance->is_indexed()) {
		_unpair_instance(p_instance);
	}
	RendererMeshStorage *meshes = scene_cull_mesh_storage();
	if (p_instance->mesh_instance.is_valid()) {
		if (meshes) {
			meshes->mesh_instance_free(p_instance->mesh_instance);
		}
		// The handle is cleared even when the mesh storage is already gone, so that no later step
		// uses it.
		p_instance->mesh_instance = RID();
	}
	Scenario *scenario = p_instance->scenario;
	switch (p_instance->base_type) {
		case RSE::INSTANCE_LIGHT: {
			InstanceLightData *light = static_cast<InstanceLightData *>(p_instance->base_data);
			// The erase is tried only for a visible light with dynamic bake mode in a scenario,
			// the state in which its instance belongs in dynamic_lights.
			if (scenario && p_instance->visible && light->bake_mode == RSE::LIGHT_BAKE_DYNAMIC) {
				scenario->dynamic_lights.erase(light->instance);
			}
			// The stored list element makes the removal direct, with no search. Clearing it
			// afterwards prevents a second erase through a dead element.
			if (light->directional_entry && scenario) {
				scenario->directional_lights.erase(light->directional_entry);
				light->directional_entry = nullptr;
			}
		} break;
		case RSE::INSTANCE_REFLECTION_PROBE: {
			InstanceReflectionProbeData *probe = static_cast<InstanceReflectionProbeData *>(p_instance->base_data);
			// The link lives inside the data deleted below, so it has to leave the update list
			// first. The voxel GI and notifier links are handled the same way for the same reason.
			probe->probe_update_link.remove_from_list();
		} break;
		case RSE::INSTANCE_VOXEL_GI: {
			InstanceVoxelGIData *gi = static_cast<InstanceVoxelGIData *>(p_instance->base_data);
			gi->voxel_gi_update_link.remove_from_list();
		} break;
		case RSE::INSTANCE_LIGHTMAP: {
			InstanceLightmapData *lightmap = static_cast<InstanceLightmapData *>(p_instance->base_data);
			// Every geometry that takes its light from this lightmap lets go of it first.
			while (!lightmap->users.is_empty()) {
				// Each call removes that user from the set, so the loop takes the first one again
				// until the set is empty. The calls go through the normal setter so that each
				// user's geometry record drops the lightmap too.
				instance_geometry_set_lightmap((*lightmap->users.begin())->self, RID(), Rect2(), 0);
			}
			if (lightmap->instance.is_valid() && scene_cull_light_storage()) {
				scene_cull_light_storage()->lightmap_instance_free(lightmap->instance);
			}
		} break;
		case RSE::INSTANCE_VISIBLITY_NOTIFIER: {
			InstanceVisibilityNotifierData *notifier = static_cast<InstanceVisibilityNotifierData *>(p_instance->base_data);
			notifier->notifier_link.remove_from_list();
		} break;
		case RSE::INSTANCE_PARTICLES_COLLISION: {
			// This set holds instance pointers, so the instance is taken out when it stops being a
			// collider.
			heightfield_collider_update_set.erase(p_instance);
		} break;
		case RSE::INSTANCE_MESH:
		case RSE::INSTANCE_MULTIMESH:
		case RSE::INSTANCE_PARTICLES: {
			InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(p_instance->base_data);
			// The scene renderer made the record and has to free it; deleting base_data below does
			// not do so here.
			if (geometry->geometry_instance && scene_render) {
				scene_render->geometry_instance_free(geometry->geometry_instance);
			}
		} break;
		default:
			break;
	}
	if (p_instance->base_data) {
		memdelete(p_instance->base_data);
		p_instance->base_data = nullptr;
	}
	// Surface materials belong to the surfaces of the old base, so they are not carried over to
	// the next one.
	p_instance->materials.clear();
}

// Replaces the base in a fixed order: release the old one, find the type of the new one, build its
// data, then subscribe to its changes. The old base is gone before the new one is looked at, so a
// failed lookup leaves the instance without a base. Passing the current base again rebuilds
// everything.
void RendererSceneCull::instance_set_base(RID p_instance, RID p_base) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	if (instance->base_type != RSE::INSTANCE_NONE) {
		_release_base(instance);
	}
	instance->base_type = RSE::INSTANCE_NONE;
	instance->base = RID();

	if (p_base.is_valid()) {
		RendererUtilities *utilities = scene_cull_utilities();
		// Without a utilities storage no type can be found, so the base is treated like one of an
		// unknown type.
		const RSE::InstanceType type = utilities ? utilities->get_base_type(p_base) : RSE::INSTANCE_NONE;
		if (type == RSE::INSTANCE_NONE) {
			WARN_ONCE_MSG("unimplemented base type encountered in renderer scene cull");
			return;
		}
		instance->base_type = type;
		switch (type) {
			case RSE::INSTANCE_MESH:
			case RSE::INSTANCE_MULTIMESH:
			case RSE::INSTANCE_PARTICLES: {
				InstanceGeometryData *geometry = memnew(InstanceGeometryData);
				instance->base_data = geometry;
				geometry->geometry_instance = scene_render ? scene_render->geometry_instance_create(p_base) : nullptr;
				CHECK_NULL(geometry->geometry_instance);
				// Settings made while the instance had no base, or had another one, are replayed
				// here. A new setting that the record has to know needs a line in this block as
				// well as its own setter.
				RenderGeometryInstance *record = geometry->geometry_instance;
				record->set_skeleton(instance->skeleton);
				record->set_material_override(instance->material_override);
				record->set_material_overlay(instance->material_overlay);
				record->set_surface_materials(instance->materials);
				record->set_transform(instance->transform, instance->aabb, instance->transformed_aabb);
				record->set_layer_mask(instance->layer_mask);
				record->set_pivot_data(instance->sorting_offset, instance->use_aabb_center);
				record->set_lod_bias(instance->lod_bias);
				record->set_transparency(instance->transparency);
				record->set_use_baked_light(instance->uses_baked_light);
				record->set_use_dynamic_gi(instance->uses_dynamic_gi);
				record->set_use_lightmap(RID(), instance->lightmap_uv_scale, instance->lightmap_slice_index);
				record->set_instance_shader_uniforms_offset(instance->instance_uniforms.location());
				// The record needs only the double-sided choice; whether shadows are cast at all
				// is kept in the culler's own flags.
				record->set_cast_double_sided_shadows(instance->cast_shadows == RSE::SHADOW_CASTING_SETTING_DOUBLE_SIDED);
				// A capture is exactly nine values. With any other count, such as an empty array,
				// the new record gets none.
				if (instance->lightmap_sh.size() == 9) {
					record->set_lightmap_capture(instance->lightmap_sh.ptr());
				}
				// Instances that use this one as visibility parent refer to it by array index.
				// Those that have culling data and no parent index yet receive this instance's
				// index; the others are left as they are.
				for (Instance *dependent : instance->visibility_dependencies) {
					InstanceData *data = dependent->data();
					CHECK_CONTINUE(data == nullptr);
					CHECK_CONTINUE(data->parent_array_index != -1);
					data->parent_array_index = instance->array_index;
				}
			} break;
			case RSE::INSTANCE_LIGHT: {
				InstanceLightData *light = memnew(InstanceLightData);
				instance->base_data = light;
				RendererLightStorage *lights = scene_cull_light_storage();
				// The scenario keeps directional lights in a list of their own. Being in it
				// requires a scenario, so a light without one starts with a null
				// directional_entry.
				if (instance->scenario && lights && lights->light_get_type(p_base) == RSE::LIGHT_DIRECTIONAL) {
					light->directional_entry = instance->scenario->directional_lights.push_back(instance);
				}
			} break;
			case RSE::INSTANCE_REFLECTION_PROBE: {
				InstanceReflectionProbeData *probe = memnew(InstanceReflectionProbeData);
				// The data is reached from the update list without its instance, and this pointer
				// leads back to it.
				probe->owner = instance;
				instance->base_data = probe;
			} break;
			case RSE::INSTANCE_DECAL: {
				InstanceDecalData *decal = memnew(InstanceDecalData);
				decal->owner = instance;
				instance->base_data = decal;
			} break;
			case RSE::INSTANCE_VOXEL_GI: {
				InstanceVoxelGIData *gi = memnew(InstanceVoxelGIData);
				gi->owner = instance;
				instance->base_data = gi;
				if (instance->scenario && !gi->voxel_gi_update_link.in_list()) {
					voxel_gi_update_list.add(&gi->voxel_gi_update_link);
				}
			} break;
			case RSE::INSTANCE_LIGHTMAP: {
				InstanceLightmapData *lightmap = memnew(InstanceLightmapData);
				instance->base_data = lightmap;
				// Without a light storage the lightmap's instance RID stays null, which the
				// release step checks for.
				if (RendererLightStorage *lights = scene_cull_light_storage()) {
					lightmap->instance = lights->lightmap_instance_create(p_base);
				}
			} break;
			case RSE::INSTANCE_VISIBLITY_NOTIFIER: {
				InstanceVisibilityNotifierData *notifier = memnew(InstanceVisibilityNotifierData);
				// The notifier pass walks the data alone and needs the base RID to make its calls.
				notifier->base = p_base;
				instance->base_data = notifier;
			} break;
			case RSE::INSTANCE_PARTICLES_COLLISION: {
				instance->base_data = memnew(InstanceParticlesCollisionData);
			} break;
			case RSE::INSTANCE_FOG_VOLUME: {
				instance->base_data = memnew(InstanceFogVolumeData);
			} break;
			default:
				break;
		}
		instance->base = p_base;
		if (type == RSE::INSTANCE_MESH) {
			refresh_mesh_instance(instance);
		}
		if (utilities) {
			// Subscribes the instance's tracker to the base, so that later changes or the deletion
			// of the base reach the two callbacks below.
			utilities->base_update_dependency(p_base, &instance->dependency_tracker);
		}
	}
	// Also reached when the base was only removed, since bounds and dependencies change then as
	// well.
	queue_instance_update(instance, true, true);
}

// Turns a notification from a resource into the least work that covers it: new bounds, new
// dependencies, both or nothing. It only queues the instance, so several notifications before the
// next update are worked off together.
void RendererSceneCull::_instance_dependency_changed(Dependency::DependencyChangedNotification p_notification, DependencyTracker *p_tracker) {
	Instance *instance = static_cast<Instance *>(p_tracker->userdata);
	RendererSceneCull *culler = singleton;
	bool update_aabb = false;
	bool update_dependencies = false;
	switch (p_notification) {
		case Dependency::DEPENDENCY_CHANGED_AABB:
		case Dependency::DEPENDENCY_CHANGED_SKELETON_DATA:
		case Dependency::DEPENDENCY_CHANGED_SKELETON_BONES:
			update_aabb = true;
			break;
		case Dependency::DEPENDENCY_CHANGED_MATERIAL:
		case Dependency::DEPENDENCY_CHANGED_MULTIMESH_VISIBLE_INSTANCES:
			update_dependencies = true;
			break;
		case Dependency::DEPENDENCY_CHANGED_PARTICLES_INSTANCES:
			// A change of this kind calls for neither new bounds nor new dependencies.
			return;
		case Dependency::DEPENDENCY_CHANGED_LIGHT_SOFT_SHADOW_AND_PROJECTOR:
		case Dependency::DEPENDENCY_CHANGED_REFLECTION_PROBE:
		case Dependency::DEPENDENCY_CHANGED_CULL_MASK:
			// An instance that is not indexed has no pairs that the change could make wrong.
			if (!instance->is_indexed()) {
				return;
			}
			// These changes affect what the instance may be paired with, so the present pairs are
			// dropped before the queued update.
			culler->_unpair_instance(instance);
			update_aabb = true;
			update_dependencies = true;
			break;
		default:
			// Kinds up to DEPENDENCY_CHANGED_CULL_MASK without a case of their own get the full
			// update, and values above it are ignored. A new kind placed after that enumerator
			// would therefore do nothing here until it has its own case.
			if (uint32_t(p_notification) > uint32_t(Dependency::DEPENDENCY_CHANGED_CULL_MASK)) {
				return;
			}
			update_aabb = true;
			update_dependencies = true;
			break;
	}
	culler->queue_instance_update(instance, update_aabb, update_dependencies);
}

// Lets go of a resource that is being deleted by passing a null RID to the setter that took it, so
// that the instance and its geometry record drop it together.
void RendererSceneCull::_instance_dependency_deleted(const RID &p_dependency, DependencyTracker *p_tracker) {
	Instance *instance = static_cast<Instance *>(p_tracker->userdata);
	RendererSceneCull *culler = singleton;
	const RID self = instance->self;
	// Removing the base already releases its data and queues a full update, so no other use is
	// looked for.
	if (p_dependency == instance->base) {
		culler->instance_set_base(self, RID());
		return;
	}
	if (p_dependency == instance->skeleton) {
		culler->instance_attach_skeleton(self, RID());
		return;
	}
	// One material can be override, overlay and surface material at once, so the checks from here
	// on do not return after a match.
	if (p_dependency == instance->material_override) {
		culler->instance_geometry_set_material_override(self, RID());
	}
	if (p_dependency == instance->material_overlay) {
		culler->instance_geometry_set_material_overlay(self, RID());
	}
	for (int i = 0; i < instance->materials.size(); i++) {
		if (instance->materials[i] == p_dependency) {
			culler->instance_set_surface_override_material(self, i, RID());
		}
	}
	// Only the dependencies are stale here; the bounds do not depend on a material.
	culler->queue_instance_update(instance, false, true);
}

// ---- Instance geometry settings.

void RendererSceneCull::instance_attach_object_instance_id(RID p_instance, ObjectID p_id) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	instance->object_id = p_id;
}

void RendererSceneCull::instance_attach_skeleton(RID p_instance, RID p_skeleton) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	// Attaching the skeleton already in use would only queue a needless update.
	if (instance->skeleton == p_skeleton) {
		return;
	}
	instance->skeleton = p_skeleton;
	queue_instance_update(instance, true, true);
	// Without base data the skeleton is just remembered, and instance_set_base hands it to the
	// record later.
	if (instance->is_geometry() && instance->base_data) {
		refresh_mesh_instance(instance);
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(instance->base_data);
		CHECK_NULL(geometry->geometry_instance);
		geometry->geometry_instance->set_skeleton(p_skeleton);
	}
}

void RendererSceneCull::instance_geometry_set_flag(RID p_instance, RSE::InstanceFlags p_flags, bool p_enabled) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	// Stays null for other base types and for an instance without a base; the flag is then only
	// stored on the instance.
	InstanceGeometryData *geometry = instance->is_geometry() ? static_cast<InstanceGeometryData *>(instance->base_data) : nullptr;
	switch (p_flags) {
		case RSE::INSTANCE_FLAG_USE_BAKED_LIGHT: {
			instance->uses_baked_light = p_enabled;
			_set_flag(instance, FLAG_USES_BAKED_LIGHT, p_enabled);
			if (geometry) {
				CHECK_NULL(geometry->geometry_instance);
				geometry->geometry_instance->set_use_baked_light(p_enabled);
			}
		} break;
		case RSE::INSTANCE_FLAG_USE_DYNAMIC_GI: {
			// Changing this flag can cost an unpairing and a full update, so a call that changes
			// nothing ends here.
			if (p_enabled == instance->uses_dynamic_gi) {
				return;
			}
			// Unpairing has to run before the flag changes, so that it sees the same value the
			// pairs were made with. The queued update then works with the new value.
			if (instance->is_indexed()) {
				_unpair_instance(instance);
				queue_instance_update(instance, true, true);
			}
			instance->uses_dynamic_gi = p_enabled;
			if (geometry) {
				CHECK_NULL(geometry->geometry_instance);
				geometry->geometry_instance->set_use_dynamic_gi(p_enabled);
			}
		} break;
		case RSE::INSTANCE_FLAG_DRAW_NEXT_FRAME_IF_VISIBLE: {
			instance->redraw_if_visible = p_enabled;
			_set_flag(instance, FLAG_REDRAW_IF_VISIBLE, p_enabled);
		} break;
		case RSE::INSTANCE_FLAG_IGNORE_OCCLUSION_CULLING: {
			instance->ignore_occlusion_culling = p_enabled;
			_set_flag(instance, FLAG_IGNORE_OCCLUSION_CULLING, p_enabled);
		} break;
		default:
			break;
	}
}

void RendererSceneCull::instance_geometry_set_cast_shadows_setting(RID p_instance, RSE::ShadowCastingSetting p_shadow_casting_setting) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	instance->cast_shadows = p_shadow_casting_setting;
	// Off clears both flags, shadows-only sets both, and the on and double-sided settings set only
	// the first. Double-sided differs from on only in what the geometry record is told below.
	_set_flag(instance, FLAG_CASTS_SHADOWS, p_shadow_casting_setting != RSE::SHADOW_CASTING_SETTING_OFF);
	_set_flag(instance, FLAG_CASTS_SHADOWS_ONLY, p_shadow_casting_setting == RSE::SHADOW_CASTING_SETTING_SHADOWS_ONLY);
	if (instance->is_geometry() && instance->base_data) {
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(instance->base_data);
		CHECK_NULL(geometry->geometry_instance);
		geometry->geometry_instance->set_cast_double_sided_shadows(p_shadow_casting_setting == RSE::SHADOW_CASTING_SETTING_DOUBLE_SIDED);
	}
	queue_instance_update(instance, false, true);
}

void RendererSceneCull::instance_geometry_set_material_override(RID p_instance, RID p_material) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	instance->material_override = p_material;
	// The update redeclares the dependencies, so the instance hears about the new material and no
	// longer about the old one.
	queue_instance_update(instance, false, true);
	if (instance->is_geometry() && instance->base_data) {
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(instance->base_data);
		CHECK_NULL(geometry->geometry_instance);
		geometry->geometry_instance->set_material_override(p_material);
	}
}

void RendererSceneCull::instance_geometry_set_material_overlay(RID p_instance, RID p_material) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	instance->material_overlay = p_material;
	queue_instance_update(instance, false, true);
	if (instance->is_geometry() && instance->base_data) {
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(instance->base_data);
		CHECK_NULL(geometry->geometry_instance);
		geometry->geometry_instance->set_material_overlay(p_material);
	}
}

void RendererSceneCull::instance_geometry_set_visibility_range(RID p_instance, float p_min, float p_max, float p_min_margin, float p_max_margin, RSE::VisibilityRangeFadeMode p_fade_mode) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	instance->visibility_range_begin = p_min;
	instance->visibility_range_end = p_max;
	instance->visibility_range_begin_margin = p_min_margin;
	instance->visibility_range_end_margin = p_max_margin;
	instance->visibility_range_fade_mode = p_fade_mode;
	// Runs before the index is tested, because the refresh can change whether the instance has a
	// visibility entry.
	_refresh_visibility_entry(instance);
	// The scenario keeps its own copy of the ranges, which would go stale without this. An index
	// of -1 means there is no entry to update.
	if (instance->scenario && instance->visibility_index != -1) {
		InstanceVisibilityData &entry = instance->scenario->instance_visibility[instance->visibility_index];
		entry.range_begin = p_min;
		entry.range_end = p_max;
		entry.range_begin_margin = p_min_margin;
		entry.range_end_margin = p_max_margin;
		entry.fade_mode = p_fade_mode;
	}
}

// Links a geometry instance and a lightmap instance in both directions: the geometry points at the
// lightmap, and the lightmap's `users` holds the geometry. _release_base relies on that set to
// detach every user before the lightmap data goes.
void RendererSceneCull::instance_geometry_set_lightmap(RID p_instance, RID p_lightmap, const Rect2 &p_lightmap_uv_scale, int p_slice_index) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	// The RID names an instance of a lightmap, not the lightmap resource. A null RID, or one that
	// names no instance, gives null and so only removes the present lightmap.
	Instance *lightmap = p_lightmap.is_valid() ? instance_owner.get_or_null(p_lightmap) : nullptr;
	// Only a lightmap instance carries lightmap data; any other would be read as if it did.
	CHECK_FAIL_MSG(lightmap && (lightmap->base_type != RSE::INSTANCE_LIGHTMAP || lightmap->base_data == nullptr),
			"The lightmap given to instance_geometry_set_lightmap is not an instance of a lightmap.");
	// Leaving the old set first keeps an instance in at most one lightmap's users, and setting the
	// same lightmap again simply takes it out and puts it back.
	if (instance->lightmap) {
		static_cast<InstanceLightmapData *>(instance->lightmap->base_data)->users.erase(instance);
		instance->lightmap = nullptr;
	}
	instance->lightmap = lightmap;
	instance->lightmap_uv_scale = p_lightmap_uv_scale;
	instance->lightmap_slice_index = p_slice_index;
	RID lightmap_instance;
	if (lightmap) {
		InstanceLightmapData *data = static_cast<InstanceLightmapData *>(lightmap->base_data);
		data->users.insert(instance);
		// The geometry record receives the light storage's own handle and not the culler's
		// instance RID, which the renderer could not resolve there.
		lightmap_instance = data->instance;
	}
	if (instance->is_geometry() && instance->base_data) {
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(instance->base_data);
		CHECK_NULL(geometry->geometry_instance);
		geometry->geometry_instance->set_use_lightmap(lightmap_instance, p_lightmap_uv_scale, p_slice_index);
	}
}

void RendererSceneCull::instance_geometry_set_lod_bias(RID p_instance, float p_lod_bias) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	// Neither bounds nor dependencies depend on this value, so nothing is queued; the record takes
	// it at once. Transparency below works alike.
	instance->lod_bias = p_lod_bias;
	if (instance->is_geometry() && instance->base_data) {
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(instance->base_data);
		CHECK_NULL(geometry->geometry_instance);
		geometry->geometry_instance->set_lod_bias(p_lod_bias);
	}
}

void RendererSceneCull::instance_geometry_set_transparency(RID p_instance, float p_transparency) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	instance->transparency = p_transparency;
	if (instance->is_geometry() && instance->base_data) {
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(instance->base_data);
		CHECK_NULL(geometry->geometry_instance);
		geometry->geometry_instance->set_transparency(p_transparency);
	}
}

void RendererSceneCull::instance_geometry_set_shader_parameter(RID p_instance, const StringName &p_parameter, const Variant &p_value) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	instance->instance_uniforms.set(instance->self, p_parameter, p_value);
}

void RendererSceneCull::instance_geometry_get_shader_parameter_list(RID p_instance, List<PropertyInfo> *p_parameters) const {
	CHECK_NULL(p_parameters);
	const Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	// Updates still in the queue may change which parameters exist, so they are worked off before
	// listing. That changes the culler, hence the cast in a const method.
	const_cast<RendererSceneCull *>(this)->update_queued_instances();
	instance->instance_uniforms.list_properties(p_parameters);
}

Variant RendererSceneCull::instance_geometry_get_shader_parameter(RID p_instance, const StringName &p_parameter) const {
	const Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL_V(instance, Variant());
	return instance->instance_uniforms.get_value(p_parameter);
}

Variant RendererSceneCull::instance_geometry_get_shader_parameter_default_value(RID p_instance, const StringName &p_parameter) const {
	const Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL_V(instance, Variant());
	return instance->instance_uniforms.get_default_value(p_parameter);
}

// ---- Settings kept by the scene renderer.

RID RendererSceneCull::environment_allocate() {
	// Environments live in the scene renderer, so without one the caller gets a null RID. The
	// compositor and compositor effect calls below depend on it in the same way.
	CHECK_NULL_V(scene_render, RID());
	return scene_render->environment_allocate();
}

void RendererSceneCull::environment_initialize(RID p_rid) {
	CHECK_NULL(scene_render);
	scene_render->environment_initialize(p_rid);
}

// Writes one forwarding method per entry of ZN_ENVIRONMENT_SETTERS. The parameter and argument
// lists arrive with their own parentheses, so they are pasted directly after the names. A new
// entry needs a method with the same name on the scene renderer.
#define ZN_SCENE_CULL_DEFINE_SETTER(m_name, m_params, m_args) \
	void RendererSceneCull::m_name m_params { \
		CHECK_NULL(scene_render); \
		scene_render->m_name m_args; \
	}
ZN_ENVIRONMENT_SETTERS(ZN_SCENE_CULL_DEFINE_SETTER)
#undef ZN_SCENE_CULL_DEFINE_SETTER

RID RendererSceneCull::compositor_allocate() {
	CHECK_NULL_V(scene_render, RID());
	return scene_render->compositor_allocate();
}

void RendererSceneCull::compositor_initialize(RID p_rid) {
	CHECK_NULL(scene_render);
	scene_render->compositor_initialize(p_rid);
}

RID RendererSceneCull::compositor_effect_allocate() {
	CHECK_NULL_V(scene_render, RID());
	return scene_render->compositor_effect_allocate();
}

void RendererSceneCull::compositor_effect_initialize(RID p_rid) {
	CHECK_NULL(scene_render);
	scene_render->compositor_effect_initialize(p_rid);
}

void RendererSceneCull::compositor_effect_set_enabled(RID p_effect, bool p_enabled) {
	CHECK_NULL(scene_render);
	scene_render->compositor_effect_set_enabled(p_effect, p_enabled);
}

void RendererSceneCull::compositor_effect_set_callback(RID p_effect, RSE::CompositorEffectCallbackType p_callback_type, const Callable &p_callback) {
	CHECK_NULL(scene_render);
	scene_render->compositor_effect_set_callback(p_effect, p_callback_type, p_callback);
}

void RendererSceneCull::compositor_effect_set_flag(RID p_effect, RSE::CompositorEffectFlags p_flag, bool p_set) {
	CHECK_NULL(scene_render);
	scene_render->compositor_effect_set_flag(p_effect, p_flag, p_set);
}

void RendererSceneCull::compositor_set_compositor_effects(RID p_compositor, const TypedArray<RID> &p_effects) {
	CHECK_NULL(scene_render);
	scene_render->compositor_set_compositor_effects(p_compositor, p_effects);
}

TypedArray<Image> RendererSceneCull::bake_render_uv2(RID p_base, const TypedArray<RID> &p_material_overrides, const Size2i &p_image_size) {
	CHECK_NULL_V(scene_render, TypedArray<Image>());
	return scene_render->bake_render_uv2(p_base, p_material_overrides, p_image_size);
}

// ---- Freeing.

void RendererSceneCull::_free_scenario(RID p_rid) {
	Scenario *scenario = scenario_owner.get_or_null(p_rid);
	CHECK_NULL(scenario);
	// Taken out first so that the frame update no longer finds a scenario that is being torn down.
	scenarios.erase(scenario);
	// Every instance leaves the scenario and lives on outside any.
	while (scenario->instances.first()) {
		// The loop ends only because leaving the scenario also unlinks the instance from this
		// list.
		instance_set_scenario(scenario->instances.first()->self()->self, RID());
	}
	if (scenario->reflection_probe_shadow_atlas.is_valid() && scene_cull_light_storage()) {
		scene_cull_light_storage()->shadow_atlas_free(scenario->reflection_probe_shadow_atlas);
	}
	// Comes last, since every step above still reads the record.
	scenario_owner.free(p_rid);
}

// Takes an instance apart through its public setters, so that each link is undone on both sides.
// The order matters: the record must stay valid throughout, and it is given back only when nothing
// refers to it any more.
void RendererSceneCull::_free_instance(RID p_rid) {
	CHECK_NULL(instance_owner.get_or_null(p_rid));
	// Pending work is finished while the instance is still complete.
	update_queued_instances();
	instance_geometry_set_lightmap(p_rid, RID(), Rect2(), 0);
	// The scenario is left before the base is released, so _release_base then finds no scenario
	// and skips the steps that need one.
	instance_set_scenario(p_rid, RID());
	instance_set_base(p_rid, RID());
	instance_geometry_set_material_override(p_rid, RID());
	instance_geometry_set_material_overlay(p_rid, RID());
	instance_attach_skeleton(p_rid, RID());
	// A lightmap's users and a parent's dependants let go of it.
	Instance *instance = instance_owner.get_or_null(p_rid);
	instance_set_visibility_parent(p_rid, RID());
	while (!instance->visibility_dependencies.is_empty()) {
		// The loop relies on the setter taking the child out of this set, so the first element is
		// a new one each time.
		instance_set_visibility_parent((*instance->visibility_dependencies.begin())->self, RID());
	}
	instance->instance_uniforms.free(p_rid);
	// The setters above have queued the instance again; the queue is emptied while the record
	// still exists.
	update_queued_instances();
	instance_owner.free(p_rid);
}

bool RendererSceneCull::free(RID p_rid) {
	if (p_rid.is_null()) {
		// Freeing a null RID counts as success, so callers need not test for it.
		return true;
	}
	// The scene renderer is asked first because environments, compositors and effects are its own.
	// Only a RID that it does not claim is looked up among the culler's three owners, and false
	// means that nobody knew it.
	if (scene_render && scene_render->free(p_rid)) {
		return true;
	}
	if (camera_owner.owns(p_rid)) {
		camera_owner.free(p_rid);
		return true;
	}
	if (scenario_owner.owns(p_rid)) {
		_free_scenario(p_rid);
		return true;
	}
	if (instance_owner.owns(p_rid)) {
		_free_instance(p_rid);
		return true;
	}
	FAIL_V_MSG(false, "Invalid ID.");
}

// ---- The frame.

void RendererSceneCull::update() {
	// The scenarios built so far (another thread may hold the RID of one not built yet).
	for (Scenario *scenario : scenarios) {
		// Each index is improved by a limited number of steps per frame, which spreads the cost of
		// tidying it over many frames.
		scenario->indexers[INDEXER_GEOMETRY].optimize_incremental(update_iterations_per_frame);
		scenario->indexers[INDEXER_VOLUMES].optimize_incremental(update_iterations_per_frame);
	}
	if (scene_render) {
		scene_render->update();
	}
	update_queued_instances();
	// Height-field colliders are drawn by a drawing renderer only.
	if (!heightfield_collider_update_set.is_empty()) {
		_report_render_work("particle collider");
		// Emptied even though nothing was drawn, so that the set does not grow from frame to
		// frame.
		heightfield_collider_update_set.clear();
	}
}

void RendererSceneCull::render_probes() {
	// The lists are only looked at: entries stay linked, and _release_base unlinks one when its
	// base goes away.
	if (probe_update_list.first() || voxel_gi_update_list.first()) {
		_report_render_work("probe");
	}
}

// Reports notifiers that came into view or left it. For one seen in frames 10 and 11 but not in
// 12, the pass in frame 10 makes the entering call, frame 11 makes none, and frame 12 finds
// visible_frame 11 and makes the leaving call.
void RendererSceneCull::update_visibility_notifiers() {
	RendererUtilities *utilities = scene_cull_utilities();
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	// Without a compositor the frame number is taken as 0.
	const uint64_t frame = compositor ? compositor->get_frame_number() : 0;
	SelfList<InstanceVisibilityNotifierData> *element = visible_notifier_list.first();
	while (element) {
		// Fetched in advance because the element may be removed below, and its link to the next
		// one is lost with that.
		SelfList<InstanceVisibilityNotifierData> *next = element->next();
		InstanceVisibilityNotifierData *notifier = element->self();
		if (notifier->became_visible) {
			// Lowered so that the entering call is made once. This branch does not look at
			// visible_frame, so a notifier that has just entered gets its leaving call in a later
			// pass at the earliest.
			notifier->became_visible = false;
			if (utilities) {
				utilities->visibility_notifier_call(notifier->base, true, scene_cull_threaded());
			}
		} else if (notifier->visible_frame != frame) {
			// Off the list, it gets no second leaving call.
			visible_notifier_list.remove(element);
			if (utilities) {
				utilities->visibility_notifier_call(notifier->base, false, scene_cull_threaded());
			}
		}
		element = next;
	}
}

void RendererSceneCull::set_scene_render(RendererSceneRender *p_scene_render) {
	// The pointer is borrowed: the destructor does not delete it. Until it is set, forwarded calls
	// report an error and geometry bases get no record.
	scene_render = p_scene_render;
}

// ---- Construction.

RendererSceneCull::RendererSceneCull() :
		camera_owner(65536, 1 << 20), scenario_owner(65536, 1 << 20), instance_owner(65536, 1 << 24) {
	camera_owner.set_description("Camera");
	scenario_owner.set_description("Scenario");
	instance_owner.set_description("Instance");
	singleton = this;
	const int threads = WorkerThreadPool::get_singleton() ? WorkerThreadPool::get_singleton()->get_thread_count() : 1;
	if (ProjectSettings::get_singleton()) {
		update_iterations_per_frame = int(ProjectSettings::define_global("rendering/limits/spatial_indexer/update_iterations_per_frame", 10, false, false, false, false));
		threaded_cull_minimum_instances = int(ProjectSettings::define_global("rendering/limits/spatial_indexer/threaded_cull_minimum_instances", 1000, false, false, false, false));
		occlusion_jitter_active = bool(ProjectSettings::define_global("rendering/occlusion_culling/jitter_projection", true, false, false, false, false));
	} else {
		// Without project settings only this value is assigned here; the other two keep the values
		// they were declared with.
		threaded_cull_minimum_instances = 1000;
	}
	// The threshold is never below the number of threads, which leaves at least one instance for
	// each: a setting of 4 with 16 threads becomes 16, while 1000 stays 1000.
	threaded_cull_minimum_instances = MAX(threaded_cull_minimum_instances, threads);
	default_occlusion_cull = memnew(RendererSceneOcclusionCull);
}

RendererSceneCull::~RendererSceneCull() {
	// Records still alive are reported by their owners; instances first let go of their pairs.
	for (const RID &rid : instance_owner.get_owned_list()) {
		Instance *instance = instance_owner.get_or_null(rid);
		// The owner may list a RID that yields no record, for instance one allocated but never
		// initialized.
		if (!instance) {
			continue;
		}
		// A pair record is linked into the lists of both its instances. Both links are removed
		// before it is freed, so the other instance does not meet it again when its turn comes,
		// and the loop advances because the first element is gone.
		while (SelfList<InstancePair> *pair = instance->pairs.first()) {
			InstancePair *record = pair->self();
			record->list_a.remove_from_list();
			record->list_b.remove_from_list();
			pair_allocator.free(record);
		}
	}
	// Its destructor gives up the occlusion-cull singleton when it still holds it.
	if (default_occlusion_cull) {
		memdelete(default_occlusion_cull);
		default_occlusion_cull = nullptr;
	}
	// Cleared only if it still names this object, so that a culler made later keeps its place.
	if (singleton == this) {
		singleton = nullptr;
	}
}
