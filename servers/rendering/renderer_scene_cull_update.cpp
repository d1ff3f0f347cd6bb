// RendererSceneCull: instance placement and visibility, the update queue (bounds, dependencies,
// the index and the flat cull arrays), pairing, visibility ranges and parents, and the queries.
#include "servers/rendering/renderer_scene_cull.h"

#include "core/errors/error_macros.h"
#include "core/math/geometry_3d.h"

#include <utility>
#include "servers/rendering/renderer_geometry_instance.h"
#include "servers/rendering/renderer_scene_cull_storages.h"
#include "servers/rendering/renderer_scene_render.h"

namespace RSE = RenderingServerEnums;

namespace {

// Turns changes to instances into entries of a scenario's two bounding volume trees, its flat cull
// arrays and its pair records. Most setters store a value and queue the instance;
// update_queued_instances later runs _update_dirty_instance, which refreshes bounds and materials,
// then lets _update_instance place it and _rebuild_pairs match it with its neighbours.
// _unpair_instance undoes the placement and must run while the instance still has its scenario and
// old layers. The indices kept in instances have to match the scenario's arrays throughout.
// Queries empty the queue first, so they see pending changes.
constexpr uint32_t PAIR_BIT_GEOMETRY = (1 << RSE::INSTANCE_MESH) | (1 << RSE::INSTANCE_MULTIMESH) | (1 << RSE::INSTANCE_PARTICLES);
// The bit position is the instance type itself, so _rebuild_pairs can test a neighbour by shifting
// 1 by its base_type and comparing the result with a mask combined from these constants.
constexpr uint32_t PAIR_BIT_LIGHT = 1 << RSE::INSTANCE_LIGHT;
constexpr uint32_t PAIR_BIT_REFLECTION_PROBE = 1 << RSE::INSTANCE_REFLECTION_PROBE;
constexpr uint32_t PAIR_BIT_DECAL = 1 << RSE::INSTANCE_DECAL;
constexpr uint32_t PAIR_BIT_VOXEL_GI = 1 << RSE::INSTANCE_VOXEL_GI;
constexpr uint32_t PAIR_BIT_LIGHTMAP = 1 << RSE::INSTANCE_LIGHTMAP;
constexpr uint32_t PAIR_BIT_PARTICLES = 1 << RSE::INSTANCE_PARTICLES;
constexpr uint32_t PAIR_BIT_PARTICLES_COLLISION = 1 << RSE::INSTANCE_PARTICLES_COLLISION;

// Strict overlap on all three axes: boxes that only touch do not pair.
bool scene_cull_boxes_overlap(const AABB &p_a, const AABB &p_b) {
	for (int axis = 0; axis < 3; axis++) {
		if (p_a.position[axis] >= p_b.position[axis] + p_b.size[axis] || p_b.position[axis] >= p_a.position[axis] + p_a.size[axis]) {
			return false;
		}
	}
	return true;
}

// The box that holds p_box transformed: per output axis, the origin plus the sum over the input
// axes of the smaller and the larger of the two products of a basis entry with the box's ends.
AABB scene_cull_transform_box(const Transform3D &p_transform, const AABB &p_box) {
	const Vector3 start = p_box.position;
	const Vector3 end = p_box.position + p_box.size;
	Vector3 min = p_transform.origin;
	Vector3 max = p_transform.origin;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			const real_t e = p_transform.basis[i][j] * start[j];
			const real_t f = p_transform.basis[i][j] * end[j];
			// A negative basis entry swaps the two ends, so the products are compared first. With
			// an entry of -2 and a box from 1 to 3 on that axis, e is -2 and f is -6: the minimum
			// takes -6 and the maximum -2.
			if (e < f) {
				min[i] += e;
				max[i] += f;
			} else {
				min[i] += f;
				max[i] += e;
			}
		}
	}
	return AABB(min, max - min);
}

// One positive extent is enough, so a flat box such as 1 by 0 by 1 passes. A box with all extents
// zero or negative fails, and _update_instance then does not place the instance.
bool scene_cull_box_has_surface(const AABB &p_box) {
	return p_box.size.x > 0 || p_box.size.y > 0 || p_box.size.z > 0;
}

} // namespace

// Changes a flag in the flat cull entry, which exists only while the instance is indexed. Without
// an entry the call does nothing; the flags that follow from the instance's settings are built
// again by _append_instance_data when it enters the index.
void RendererSceneCull::_set_flag(Instance *p_instance, uint32_t p_flag, bool p_set) const {
	InstanceData *data = p_instance->data();
	if (!data) {
		return;
	}
	if (p_set) {
		data->flags |= p_flag;
	} else {
		data->flags &= ~p_flag;
	}
}

// ---- Pairing rules.

void RendererSceneCull::pair(Instance *p_a, Instance *p_b) {
	RendererSceneCull *culler = singleton;
	Instance *a = p_a;
	Instance *b = p_b;
	// The rules below are written for one order only: geometry as a, and a light before a voxel
	// GI. Sorting by the numeric type gives that order whichever way the caller passes the two, so
	// the type values must keep geometry lowest.
	if (a->base_type > b->base_type) {
		std::swap(a, b);
	}
	if (a->is_geometry() && b->base_type == RSE::INSTANCE_LIGHT) {
		InstanceLightData *light = static_cast<InstanceLightData *>(b->base_data);
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(a->base_data);
		// No overlap between layers and cull mask means that no state is linked, although
		// _rebuild_pairs still keeps a pair record. unpair repeats this test and has to reach the
		// same answer, or the sets and counters would drift apart.
		if ((a->layer_mask & light->cull_mask) == 0) {
			return;
		}
		geometry->lights.insert(b);
		light->geometries.insert(a);
		if (geometry->casts_shadows) {
			light->mark_shadows_dirty();
		}
		// The counter goes up for each projector light, but the flag is raised only on the step
		// from 0 to 1, since a second such light does not change whether the geometry is touched
		// by one at all.
		if (light->uses_projector && geometry->projector_light_count++ == 0) {
			culler->_set_flag(a, FLAG_GEOM_PROJECTOR_SOFTSHADOW_DIRTY);
		}
		if (light->uses_softshadow && geometry->soft_shadow_light_count++ == 0) {
			culler->_set_flag(a, FLAG_GEOM_PROJECTOR_SOFTSHADOW_DIRTY);
		}
		culler->_set_flag(a, FLAG_GEOM_LIGHTING_DIRTY);
	} else if (a->is_geometry() && b->base_type == RSE::INSTANCE_REFLECTION_PROBE) {
		if (!(culler->geometry_pair_mask & PAIR_BIT_REFLECTION_PROBE)) {
			return;
		}
		static_cast<InstanceGeometryData *>(a->base_data)->reflection_probes.insert(b);
		static_cast<InstanceReflectionProbeData *>(b->base_data)->geometries.insert(a);
		culler->_set_flag(a, FLAG_GEOM_REFLECTION_DIRTY);
	} else if (a->is_geometry() && b->base_type == RSE::INSTANCE_DECAL) {
		InstanceDecalData *decal = static_cast<InstanceDecalData *>(b->base_data);
		if (!(culler->geometry_pair_mask & PAIR_BIT_DECAL) || (a->layer_mask & decal->cull_mask) == 0) {
			return;
		}
		static_cast<InstanceGeometryData *>(a->base_data)->decals.insert(b);
		decal->geometries.insert(a);
		culler->_set_flag(a, FLAG_GEOM_DECAL_DIRTY);
	} else if (a->is_geometry() && b->base_type == RSE::INSTANCE_LIGHTMAP) {
		if (!a->uses_dynamic_gi) {
			return;
		}
		static_cast<InstanceGeometryData *>(a->base_data)->lightmap_captures.insert(b);
		static_cast<InstanceLightmapData *>(b->base_data)->geometries.insert(a);
		// The geometry is queued without asking for new bounds or dependencies. This may be the
		// very instance being updated, which works because _update_dirty_instance takes it out of
		// the queue before pairing starts.
		culler->queue_instance_update(a, false, false);
		culler->_set_flag(a, FLAG_LIGHTMAP_CAPTURE);
	} else if (a->is_geometry() && b->base_type == RSE::INSTANCE_VOXEL_GI) {
		if (!(culler->geometry_pair_mask & PAIR_BIT_VOXEL_GI)) {
			return;
		}
		// The geometry goes into one of two sets, chosen by uses_dynamic_gi. unpair picks the set
		// by the same field, so the field must not change while the pair exists, or the erase
		// would look in the wrong set.
		InstanceVoxelGIData *gi = static_cast<InstanceVoxelGIData *>(b->base_data);
		static_cast<InstanceGeometryData *>(a->base_data)->voxel_gi_instances.insert(b);
		(a->uses_dynamic_gi ? gi->dynamic_geometries : gi->geometries).insert(a);
		culler->_set_flag(a, FLAG_GEOM_VOXEL_GI_DIRTY);
	} else if (a->base_type == RSE::INSTANCE_LIGHT && b->base_type == RSE::INSTANCE_VOXEL_GI) {
		static_cast<InstanceVoxelGIData *>(b->base_data)->lights.insert(a);
	}
	// A particle collider and the particles it meets: the collision is kept by a particles storage
	// that simulates, which the renderers of this build do not.
}

// Undoes pair branch by branch, with the same ordering and the same early returns. A change to a
// condition or a set in one of the two methods has to be made in the other as well. It touches
// only the links between the two instances; the caller removes and frees the InstancePair record.
void RendererSceneCull::unpair(Instance *p_a, Instance *p_b) {
	RendererSceneCull *culler = singleton;
	Instance *a = p_a;
	Instance *b = p_b;
	if (a->base_type > b->base_type) {
		std::swap(a, b);
	}
	if (a->is_geometry() && b->base_type == RSE::INSTANCE_LIGHT) {
		InstanceLightData *light = static_cast<InstanceLightData *>(b->base_data);
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(a->base_data);
		if ((a->layer_mask & light->cull_mask) == 0) {
			return;
		}
		geometry->lights.erase(b);
		light->geometries.erase(a);
		if (geometry->casts_shadows) {
			light->mark_shadows_dirty();
		}
		// The test for a positive count comes before the decrement, so the counter cannot pass
		// below zero. The flag is raised only when the last projector light leaves, the mirror of
		// the 0 to 1 step in pair.
		if (light->uses_projector && geometry->projector_light_count > 0 && --geometry->projector_light_count == 0) {
			culler->_set_flag(a, FLAG_GEOM_PROJECTOR_SOFTSHADOW_DIRTY);
		}
		if (light->uses_softshadow && geometry->soft_shadow_light_count > 0 && --geometry->soft_shadow_light_count == 0) {
			culler->_set_flag(a, FLAG_GEOM_PROJECTOR_SOFTSHADOW_DIRTY);
		}
		culler->_set_flag(a, FLAG_GEOM_LIGHTING_DIRTY);
	} else if (a->is_geometry() && b->base_type == RSE::INSTANCE_REFLECTION_PROBE) {
		if (!(culler->geometry_pair_mask & PAIR_BIT_REFLECTION_PROBE)) {
			return;
		}
		static_cast<InstanceGeometryData *>(a->base_data)->reflection_probes.erase(b);
		static_cast<InstanceReflectionProbeData *>(b->base_data)->geometries.erase(a);
		culler->_set_flag(a, FLAG_GEOM_REFLECTION_DIRTY);
	} else if (a->is_geometry() && b->base_type == RSE::INSTANCE_DECAL) {
		InstanceDecalData *decal = static_cast<InstanceDecalData *>(b->base_data);
		if (!(culler->geometry_pair_mask & PAIR_BIT_DECAL) || (a->layer_mask & decal->cull_mask) == 0) {
			return;
		}
		static_cast<InstanceGeometryData *>(a->base_data)->decals.erase(b);
		decal->geometries.erase(a);
		culler->_set_flag(a, FLAG_GEOM_DECAL_DIRTY);
	} else if (a->is_geometry() && b->base_type == RSE::INSTANCE_LIGHTMAP) {
		if (!a->uses_dynamic_gi) {
			return;
		}
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(a->base_data);
		geometry->lightmap_captures.erase(b);
		// The capture flag stands for the whole set of lightmaps: with two lightmaps paired,
		// losing one keeps it, and losing the second clears it.
		if (geometry->lightmap_captures.is_empty()) {
			culler->_set_flag(a, FLAG_LIGHTMAP_CAPTURE, false);
		}
		static_cast<InstanceLightmapData *>(b->base_data)->geometries.erase(a);
		// The queued update lets _update_instance see the now smaller capture set and drop the
		// stored lightmap_sh once no lightmap is left.
		culler->queue_instance_update(a, false, false);
	} else if (a->is_geometry() && b->base_type == RSE::INSTANCE_VOXEL_GI) {
		if (!(culler->geometry_pair_mask & PAIR_BIT_VOXEL_GI)) {
			return;
		}
		InstanceVoxelGIData *gi = static_cast<InstanceVoxelGIData *>(b->base_data);
		static_cast<InstanceGeometryData *>(a->base_data)->voxel_gi_instances.erase(b);
		(a->uses_dynamic_gi ? gi->dynamic_geometries : gi->geometries).erase(a);
		culler->_set_flag(a, FLAG_GEOM_VOXEL_GI_DIRTY);
	} else if (a->base_type == RSE::INSTANCE_LIGHT && b->base_type == RSE::INSTANCE_VOXEL_GI) {
		static_cast<InstanceVoxelGIData *>(b->base_data)->lights.erase(a);
	}
}

// Makes the existence of a mesh instance match what the mesh storage asks for, given the base and
// whether a skeleton is set. It is created or freed only when need and presence differ, so
// repeated calls keep the same one. Other base types, and a missing storage, are left alone.
void RendererSceneCull::refresh_mesh_instance(Instance *p_instance) {
	RendererMeshStorage *meshes = scene_cull_mesh_storage();
	if (!meshes || p_instance->base_type != RSE::INSTANCE_MESH || !p_instance->base_data) {
		return;
	}
	const bool needed = meshes->mesh_needs_instance(p_instance->base, p_instance->skeleton.is_valid());
	if (needed != p_instance->mesh_instance.is_valid()) {
		if (needed) {
			p_instance->mesh_instance = meshes->mesh_instance_create(p_instance->base);
		} else {
			meshes->mesh_instance_free(p_instance->mesh_instance);
			p_instance->mesh_instance = RID();
		}
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(p_instance->base_data);
		// The geometry instance holds the handle too, so it is given the new one, or the null one
		// after a free; otherwise it would keep a handle that no longer names anything.
		if (geometry->geometry_instance) {
			geometry->geometry_instance->set_mesh_instance(p_instance->mesh_instance);
		}
		_set_flag(p_instance, FLAG_USES_MESH_INSTANCE, p_instance->mesh_instance.is_valid());
	}
	// Runs on every call, not just after a creation, because the skeleton can change while the
	// mesh instance stays the same.
	if (p_instance->mesh_instance.is_valid()) {
		meshes->mesh_instance_set_skeleton(p_instance->mesh_instance, p_instance->skeleton);
	}
}

// ---- Placement and visibility.

void RendererSceneCull::instance_set_scenario(RID p_instance, RID p_scenario) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	// Leaving the old scenario comes first, and instance->scenario stays set until the end of this
	// block: _unpair_instance finds the trees, the flat arrays and the visibility entries through
	// that pointer.
	if (Scenario *old = instance->scenario) {
		old->instances.remove(&instance->scenario_link);
		if (instance->is_indexed()) {
			_unpair_instance(instance);
		}
		switch (instance->base_type) {
			case RSE::INSTANCE_PARTICLES_COLLISION:
				heightfield_collider_update_set.erase(instance);
				break;
			case RSE::INSTANCE_LIGHT: {
				InstanceLightData *light = static_cast<InstanceLightData *>(instance->base_data);
				if (instance->visible && light->bake_mode == RSE::LIGHT_BAKE_DYNAMIC) {
					old->dynamic_lights.erase(light->instance);
				}
				// directional_entry is the light's own element in the scenario's list, so it can
				// be erased without a search. It is cleared along with the erase so that no
				// pointer to a removed element stays behind.
				if (light->directional_entry) {
					old->directional_lights.erase(light->directional_entry);
					light->directional_entry = nullptr;
				}
			} break;
			case RSE::INSTANCE_VOXEL_GI:
				static_cast<InstanceVoxelGIData *>(instance->base_data)->voxel_gi_update_link.remove_from_list();
				break;
			default:
				break;
		}
		instance->scenario = nullptr;
	}
	// A null scenario means plain removal. The instance is not queued then; a later call with a
	// real scenario queues it.
	if (p_scenario.is_null()) {
		return;
	}
	Scenario *scenario = scenario_owner.get_or_null(p_scenario);
	CHECK_NULL(scenario);
	instance->scenario = scenario;
	scenario->instances.add(&instance->scenario_link);
	if (instance->base_type == RSE::INSTANCE_LIGHT) {
		RendererLightStorage *lights = scene_cull_light_storage();
		if (lights && lights->light_get_type(instance->base) == RSE::LIGHT_DIRECTIONAL) {
			static_cast<InstanceLightData *>(instance->base_data)->directional_entry = scenario->directional_lights.push_back(instance);
		}
	} else if (instance->base_type == RSE::INSTANCE_VOXEL_GI) {
		InstanceVoxelGIData *gi = static_cast<InstanceVoxelGIData *>(instance->base_data);
		// The link can sit in one list only, so it is added just when it is free. The branch above
		// takes it out when the voxel GI leaves a scenario.
		if (!gi->voxel_gi_update_link.in_list()) {
			voxel_gi_update_list.add(&gi->voxel_gi_update_link);
		}
	}
	// Both requests are set, as bounds and dependencies may be out of date after a time outside
	// any scenario. The instance enters the index only when the queue is processed.
	queue_instance_update(instance, true, true);
}

void RendererSceneCull::instance_set_layer_mask(RID p_instance, uint32_t p_mask) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	if (instance->layer_mask == p_mask) {
		return;
	}
	// Pairs with lights and decals test the layers: they are built again with the new mask.
	if (instance->base_type == RSE::INSTANCE_PARTICLES || (instance->is_geometry() && (geometry_pair_mask & (PAIR_BIT_LIGHT | PAIR_BIT_DECAL)))) {
		// Has to run before the new mask is stored, because unpair tests the layers again. With
		// layers 1 changing to 2 and a light whose cull mask is 1, a later unpair would compute 2
		// & 1 = 0, return at once and leave the light in the geometry's set.
		_unpair_instance(instance);
		queue_instance_update(instance, false, false);
	}
	instance->layer_mask = p_mask;
	// Reached with an entry only if the instance was not taken out of the index above. In the
	// other case _append_instance_data copies the new mask when the queued update inserts it
	// again.
	if (InstanceData *data = instance->data()) {
		data->layer_mask = p_mask;
	}
	if (instance->is_geometry() && instance->base_data) {
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(instance->base_data);
		CHECK_NULL(geometry->geometry_instance);
		geometry->geometry_instance->set_layer_mask(p_mask);
		if (geometry->casts_shadows) {
			for (Instance *light : geometry->lights) {
				static_cast<InstanceLightData *>(light->base_data)->mark_shadows_dirty();
			}
		}
	}
}

void RendererSceneCull::instance_set_pivot_data(RID p_instance, float p_sorting_offset, bool p_use_aabb_center) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	instance->sorting_offset = p_sorting_offset;
	instance->use_aabb_center = p_use_aabb_center;
	if (instance->is_geometry() && instance->base_data) {
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(instance->base_data);
		CHECK_NULL(geometry->geometry_instance);
		geometry->geometry_instance->set_pivot_data(p_sorting_offset, p_use_aabb_center);
	}
}

void RendererSceneCull::instance_set_transform(RID p_instance, const Transform3D &p_transform) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	if (instance->transform == p_transform) {
		return;
	}
	instance->transform = p_transform;
	queue_instance_update(instance, true, false);
}

void RendererSceneCull::instance_set_blend_shape_weight(RID p_instance, int p_shape, float p_weight) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	// A mesh instance may first be created by the pending update, in refresh_mesh_instance, so
	// that update runs now and the weight has something to go to. An instance that was not queued
	// takes the weight first and is queued afterwards.
	const bool queued = instance->update_link.in_list();
	if (queued) {
		_update_dirty_instance(instance);
	}
	if (instance->mesh_instance.is_valid() && scene_cull_mesh_storage()) {
		scene_cull_mesh_storage()->mesh_instance_set_blend_shape_weight(instance->mesh_instance, p_shape, p_weight);
	}
	if (!queued) {
		queue_instance_update(instance, false, false);
	}
}

void RendererSceneCull::instance_set_surface_override_material(RID p_instance, int p_surface, RID p_material) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	// A script may pass any index: beyond the most surfaces a mesh has it names none, and growing
	// the list to it would take unbounded memory (and overflow at the top of the range).
	CHECK_INDEX(p_surface, MAX_MESH_SURFACES);
	if (instance->base_type == RSE::INSTANCE_MESH && scene_cull_mesh_storage()) {
		const int surfaces = scene_cull_mesh_storage()->mesh_get_surface_count(instance->base);
		// The list is made large enough for the index before the write. For a mesh with 2 surfaces
		// and index 4 it grows to 5 slots, but the update queued below resizes it to the mesh's 2
		// surfaces again, so the override in slot 4 does not last.
		instance->materials.resize(MAX(surfaces, p_surface + 1));
	}
	// For types other than a mesh the list is not resized here, so an index past its present size
	// is refused by this check.
	CHECK_INDEX(p_surface, instance->materials.size());
	instance->materials.write[p_surface] = p_material;
	queue_instance_update(instance, false, true);
}

void RendererSceneCull::instance_set_visible(RID p_instance, bool p_visible) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	if (instance->visible == p_visible) {
		return;
	}
	instance->visible = p_visible;
	// Showing only queues the instance, as its bounds may have changed while it was hidden. Hiding
	// takes effect at once: the instance leaves the tree, the flat arrays and its pairs.
	if (p_visible) {
		if (instance->scenario) {
			queue_instance_update(instance, true, false);
		}
	} else if (instance->is_indexed()) {
		_unpair_instance(instance);
	}
	if (instance->base_type == RSE::INSTANCE_LIGHT && instance->scenario) {
		InstanceLightData *light = static_cast<InstanceLightData *>(instance->base_data);
		if (light->bake_mode == RSE::LIGHT_BAKE_DYNAMIC) {
			if (p_visible) {
				instance->scenario->dynamic_lights.push_back(light->instance);
			} else {
				instance->scenario->dynamic_lights.erase(light->instance);
			}
		}
	}
}

// Sets a mark that lasts until the next processed update, where _update_instance resets the motion
// vectors after passing on the transform. The call does not queue the instance itself, so it works
// together with a change that does.
void RendererSceneCull::instance_teleport(RID p_instance) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	instance->teleported = true;
}

void RendererSceneCull::instance_set_custom_aabb(RID p_instance, AABB p_aabb) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	// The default box is the request to drop the custom bounds, so it cannot itself be used as
	// custom bounds. The box is owned by the instance: allocated below on first use, overwritten
	// on later calls and deleted here.
	if (p_aabb == AABB()) {
		if (instance->custom_aabb) {
			memdelete(instance->custom_aabb);
			instance->custom_aabb = nullptr;
		}
	} else if (instance->custom_aabb) {
		*instance->custom_aabb = p_aabb;
	} else {
		instance->custom_aabb = memnew(AABB(p_aabb));
	}
	if (instance->scenario) {
		queue_instance_update(instance, true, false);
	}
}

void RendererSceneCull::instance_set_extra_visibility_margin(RID p_instance, float p_margin) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	instance->extra_visibility_margin = p_margin;
	queue_instance_update(instance, true, false);
}

void RendererSceneCull::instance_set_ignore_culling(RID p_instance, bool p_enabled) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	// The value is kept in the instance as well as in the flags, since the flat entry disappears
	// whenever the instance leaves the index and is rebuilt from these fields.
	instance->ignore_all_culling = p_enabled;
	_set_flag(instance, FLAG_IGNORE_ALL_CULLING, p_enabled);
}

void RendererSceneCull::instance_set_visibility_parent(RID p_instance, RID p_parent_instance) {
	Instance *instance = instance_owner.get_or_null(p_instance);
	CHECK_NULL(instance);
	Instance *previous = instance->visibility_parent;
	// The old link is removed in both directions and the old parent's depth is recomputed before
	// the new parent is looked at. Otherwise the old ancestors would keep a depth that still
	// counts this instance.
	if (previous) {
		previous->visibility_dependencies.erase(instance);
		instance->visibility_parent = nullptr;
		_refresh_visibility_depth(previous);
	}
	Instance *parent = p_parent_instance.is_valid() ? instance_owner.get_or_null(p_parent_instance) : nullptr;
	CHECK_FAIL(p_parent_instance.is_valid() && !parent);
	if (parent) {
		parent->visibility_dependencies.insert(instance);
		instance->visibility_parent = parent;
		// The link is made first and tested afterwards: the walk up from the parent comes back to
		// a node it has seen if the instance is an ancestor of its new parent, or is the parent
		// itself.
		if (_refresh_visibility_depth(parent)) {
			ERROR_MSG("Cycle detected in the visibility dependencies tree. The latest change to visibility_parent will have no effect.");
			parent->visibility_dependencies.erase(instance);
			instance->visibility_parent = nullptr;
			// The failed walk has raised depths along the loop. With the link gone, a second walk
			// from the same parent passes those nodes again and brings their depths back from
			// their remaining dependents.
			_refresh_visibility_depth(parent);
			if (previous) {
				previous->visibility_dependencies.insert(instance);
				instance->visibility_parent = previous;
				_refresh_visibility_depth(previous);
			}
		}
	}
	_refresh_visibility_entry(instance);
}

// ---- Visibility entries.

int RendererSceneCull::visibility_range_check(InstanceVisibilityData &r_entry, const Vector3 &p_camera_position, uint64_t p_viewport_mask) {
	// Returns -1 beyond the end of the range, 1 before its start and 0 inside it. The outcome is
	// also stored in the viewport's bits of the entry, so that the next call for that viewport
	// knows whether the instance was visible.
	const float distance = float(r_entry.position.distance_to(p_camera_position));
	float begin_offset = -r_entry.range_begin_margin;
	float end_offset = r_entry.range_end_margin;
	// Without fading, the margins act as hysteresis. With range_end 100 and a margin of 5, a
	// visible instance stays until the distance exceeds 105, and a hidden one comes back only at
	// 95 or nearer, which prevents flicker at the border. The other fade modes keep the wide
	// limits in both states.
	if (r_entry.fade_mode == RSE::VISIBILITY_RANGE_FADE_DISABLED && !(r_entry.viewport_state_bits & p_viewport_mask)) {
		begin_offset = -begin_offset;
		end_offset = -end_offset;
	}
	// A limit of zero or less is switched off, so a range_end of 0 means no far limit, and a
	// range_begin of 0 no near one.
	if (r_entry.range_end > 0 && distance > r_entry.range_end + end_offset) {
		r_entry.viewport_state_bits &= ~p_viewport_mask;
		return -1;
	}
	if (r_entry.range_begin > 0 && distance < r_entry.range_begin + begin_offset) {
		r_entry.viewport_state_bits &= ~p_viewport_mask;
		return 1;
	}
	r_entry.viewport_state_bits |= p_viewport_mask;
	return 0;
}

// Keeps the entries sorted by rising dependency depth by moving a single entry to its place. It
// expects the other entries to be in order already. Since a parent is at least one deeper than its
// dependents, an entry ends up behind those of its dependents.
void RendererSceneCull::_place_visibility_entry(Scenario *p_scenario, uint32_t p_index) {
	LocalVector<InstanceVisibilityData> &entries = p_scenario->instance_visibility;
	auto depth = [&](uint32_t p_at) { return entries[p_at].instance->visibility_dependencies_depth; };
	auto store = [&](uint32_t p_at) {
		Instance *owner = entries[p_at].instance;
		// The position is stored twice, in the instance and in its flat entry, and both must
		// follow each move.
		owner->visibility_index = int32_t(p_at);
		if (InstanceData *data = owner->data()) {
			data->visibility_index = int32_t(p_at);
		}
	};
	uint32_t at = p_index;
	while (at > 0 && depth(at - 1) > depth(at)) {
		std::swap(entries[at - 1], entries[at]);
		// After the swap this slot holds the neighbour that was pushed aside, so its index is
		// corrected at once. The moving entry gets its own index only at the end, when its final
		// slot is known.
		store(at);
		at--;
	}
	while (at + 1 < entries.size() && depth(at + 1) < depth(at)) {
		std::swap(entries[at + 1], entries[at]);
		store(at);
		at++;
	}
	store(at);
}

void RendererSceneCull::_remove_visibility_entry(Scenario *p_scenario, int32_t p_index) {
	LocalVector<InstanceVisibilityData> &entries = p_scenario->instance_visibility;
	// The tail is shifted down rather than the last entry moved into the gap, since that would
	// break the depth order. Removing index 1 of 4 turns indices 2 and 3 into 1 and 2, which the
	// loop writes back. The removed instance's own index is left for the caller to reset.
	entries.remove_at(uint32_t(p_index));
	for (uint32_t i = uint32_t(p_index); i < entries.size(); i++) {
		Instance *owner = entries[i].instance;
		owner->visibility_index = int32_t(i);
		if (InstanceData *data = owner->data()) {
			data->visibility_index = int32_t(i);
		}
	}
}

void RendererSceneCull::_refresh_visibility_entry(Instance *p_instance) {
	const bool is_geometry = p_instance->is_geometry() && p_instance->base_data;
	const bool has_range = p_instance->visibility_range_begin > 0 || p_instance->visibility_range_end > 0;
	// Needs a range, geometry data and a place in the flat arrays, as the entry stores
	// array_index. _unpair_instance relies on the last condition: it sets array_index to -1 and
	// then calls this method to have the entry removed.
	const bool needs_entry = has_range && is_geometry && p_instance->array_index != -1;
	Scenario *scenario = p_instance->scenario;
	if (needs_entry && p_instance->visibility_index == -1 && scenario) {
		InstanceVisibilityData entry;
		entry.array_index = p_instance->array_index;
		entry.fade_mode = p_instance->visibility_range_fade_mode;
		entry.position = p_instance->transformed_aabb.get_center();
		entry.instance = p_instance;
		entry.range_begin = p_instance->visibility_range_begin;
		entry.range_end = p_instance->visibility_range_end;
		entry.range_begin_margin = p_instance->visibility_range_begin_margin;
		entry.range_end_margin = p_instance->visibility_range_end_margin;
		scenario->instance_visibility.push_back(entry);
		// The entry is appended and then moved to its place by depth, which also writes its
		// visibility_index into the instance.
		_place_visibility_entry(scenario, scenario->instance_visibility.size() - 1);
	} else if (!needs_entry && p_instance->visibility_index != -1 && scenario) {
		_remove_visibility_entry(scenario, p_instance->visibility_index);
		p_instance->visibility_index = -1;
	}
	InstanceData *data = p_instance->data();
	if (!data) {
		return;
	}
	data->visibility_index = p_instance->visibility_index;
	if (is_geometry) {
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(p_instance->base_data);
		if (geometry->geometry_instance) {
			const float begin = p_instance->visibility_range_begin;
			const float end = p_instance->visibility_range_end;
			const float begin_margin = p_instance->visibility_range_begin_margin;
			const float end_margin = p_instance->visibility_range_end_margin;
			if (has_range && p_instance->visibility_range_fade_mode == RSE::VISIBILITY_RANGE_FADE_SELF) {
				// The margin spreads to both sides of each limit: a begin of 10 with a margin of 2
				// fades between 8 and 12. A limit of zero or less is passed as disabled.
				geometry->geometry_instance->set_fade_range(begin > 0, begin - begin_margin, begin + begin_margin, end > 0, end - end_margin, end + end_margin);
			} else {
				geometry->geometry_instance->set_fade_range(false, 0, 0, false, 0, 0);
			}
		}
	}
	// The flag is given to an instance that has a range or a parent, but not to one that has both
	// an entry of its own and dependents below it, which is what a depth above 0 means.
	const bool needs_check = (has_range || p_instance->visibility_parent) && (p_instance->visibility_index == -1 || p_instance->visibility_dependencies_depth == 0);
	if (needs_check) {
		data->flags |= FLAG_VISIBILITY_DEPENDENCY_NEEDS_CHECK;
	} else {
		data->flags &= ~uint32_t(FLAG_VISIBILITY_DEPENDENCY_NEEDS_CHECK);
	}
	if (p_instance->visibility_parent) {
		data->parent_array_index = p_instance->visibility_parent->array_index;
	} else {
		// Without a parent, -1 stands for no parent entry. The alpha goes back to 1, as a value
		// left over from a former parent would keep the geometry partly faded.
		data->parent_array_index = -1;
		if (is_geometry) {
			InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(p_instance->base_data);
			if (geometry->geometry_instance) {
				geometry->geometry_instance->set_parent_fade_alpha(1.0f);
			}
		}
	}
}

// Recomputes the depth of an instance and of its ancestors, where depth is the longest chain of
// dependents below a node. For A as parent of B and B as parent of C, C has 0, B has 1 and A has
// 2. Only the way up is walked, so the dependents' depths must be right before the call. Returns
// true when the parents form a loop.
bool RendererSceneCull::_refresh_visibility_depth(Instance *p_instance) {
	HashSet<Instance *> visited;
	Instance *node = p_instance;
	while (node) {
		uint32_t depth = 0;
		for (Instance *dependent : node->visibility_dependencies) {
			depth = MAX(depth, dependent->visibility_dependencies_depth + 1);
		}
		node->visibility_dependencies_depth = depth;
		// The entry is moved as soon as its depth changes, before the next ancestor is handled, so
		// that one entry at most is out of order while _place_visibility_entry runs.
		if (node->scenario && node->visibility_index != -1) {
			_place_visibility_entry(node->scenario, uint32_t(node->visibility_index));
		}
		visited.insert(node);
		node = node->visibility_parent;
		// Without the visited set a loop of parents would keep this walk running for good.
		if (node && visited.has(node)) {
			return true;
		}
	}
	return false;
}

// ---- The update queue.

void RendererSceneCull::queue_instance_update(Instance *p_instance, bool p_update_aabb, bool p_update_dependencies) {
	// Requests add up: a call that asks for nothing cannot cancel an earlier request, and an
	// instance changed several times between two passes is in the list once and updated once.
	p_instance->update_aabb |= p_update_aabb;
	p_instance->update_dependencies |= p_update_dependencies;
	if (!p_instance->update_link.in_list()) {
		instance_update_list.add(&p_instance->update_link);
	}
}

void RendererSceneCull::update_queued_instances() {
	// Takes the first element each time rather than walking the list, because an update may remove
	// its own link and queue further instances, such as the geometries of a lightmap. These are
	// handled in the same pass. Each path through _update_dirty_instance therefore has to unlink
	// its instance, or this loop would not end.
	while (SelfList<Instance> *first = instance_update_list.first()) {
		_update_dirty_instance(first->self());
	}
	if (RendererUtilities *utilities = scene_cull_utilities()) {
		utilities->update_dirty_resources();
	}
}

void RendererSceneCull::_update_instance_aabb(Instance *p_instance) {
	CHECK_FAIL(p_instance->base_type != RSE::INSTANCE_NONE && !p_instance->base.is_valid());
	const RID base = p_instance->base;
	const RID skeleton = p_instance->skeleton;
	// The bounds from the storage that keeps the base; the empty box without that storage.
	auto from = [](auto *p_storage, auto p_get) { return p_storage ? p_get(p_storage) : AABB(); };
	AABB box;
	if (p_instance->is_geometry() && p_instance->custom_aabb) {
		// Honoured for the geometry kinds only.
		box = *p_instance->custom_aabb;
	} else {
		switch (p_instance->base_type) {
			case RSE::INSTANCE_MESH:
				box = from(scene_cull_mesh_storage(), [&](RendererMeshStorage *p_meshes) { return p_meshes->mesh_get_aabb(base, skeleton); });
				break;
			case RSE::INSTANCE_MULTIMESH:
				box = from(scene_cull_mesh_storage(), [&](RendererMeshStorage *p_meshes) { return p_meshes->multimesh_get_aabb(base); });
				break;
			case RSE::INSTANCE_PARTICLES:
				box = from(scene_cull_particles_storage(), [&](RendererParticlesStorage *p_particles) { return p_particles->particles_get_aabb(base); });
				break;
			case RSE::INSTANCE_LIGHT:
				box = from(scene_cull_light_storage(), [&](RendererLightStorage *p_lights) { return p_lights->light_get_aabb(base); });
				break;
			case RSE::INSTANCE_REFLECTION_PROBE:
				box = from(scene_cull_light_storage(), [&](RendererLightStorage *p_lights) { return p_lights->reflection_probe_get_aabb(base); });
				break;
			case RSE::INSTANCE_VOXEL_GI:
				box = from(scene_cull_gi(), [&](RendererGI *p_gi) { return p_gi->voxel_gi_get_bounds(base); });
				break;
			case RSE::INSTANCE_LIGHTMAP:
				box = from(scene_cull_light_storage(), [&](RendererLightStorage *p_lights) { return p_lights->lightmap_get_aabb(base); });
				break;
			case RSE::INSTANCE_VISIBLITY_NOTIFIER:
				box = from(scene_cull_utilities(), [&](RendererUtilities *p_utilities) { return p_utilities->visibility_notifier_get_aabb(base); });
				break;
			case RSE::INSTANCE_FOG_VOLUME:
				box = from(scene_cull_fog(), [&](RendererFog *p_fog) { return p_fog->fog_volume_get_aabb(base); });
				break;
			default:
				break;
		}
	}
	const float margin = p_instance->extra_visibility_margin;
	if (margin != 0.0f || margin != margin) {
		// The box grows on both sides, so the size takes twice the margin: a box from 0 to 1 with
		// a margin of 0.5 becomes -0.5 to 1.5. This is applied to custom bounds too.
		box.position -= Vector3(margin, margin, margin);
		box.size += Vector3(margin, margin, margin) * 2.0f;
	}
	p_instance->aabb = box;
}

void RendererSceneCull::_update_dirty_instance(Instance *p_instance) {
	if (p_instance->update_aabb) {
		_update_instance_aabb(p_instance);
	}
	if (p_instance->update_dependencies) {
		RendererUtilities *utilities = scene_cull_utilities();
		RendererMaterialStorage *materials = scene_cull_material_storage();
		RendererMeshStorage *meshes = scene_cull_mesh_storage();
		// The registrations for the base, the override, the overlay and the surface materials all
		// have to fall between update_begin and update_end.
		p_instance->dependency_tracker.update_begin();
		if (p_instance->base.is_valid() && utilities) {
			utilities->base_update_dependency(p_instance->base, &p_instance->dependency_tracker);
		}
		if (materials) {
			if (p_instance->material_override.is_valid()) {
				materials->material_update_dependency(p_instance->material_override, &p_instance->dependency_tracker);
			}
			if (p_instance->material_overlay.is_valid()) {
				materials->material_update_dependency(p_instance->material_overlay, &p_instance->dependency_tracker);
			}
		}
		if (p_instance->base_type == RSE::INSTANCE_MESH && meshes) {
			// The override list follows the mesh's present surface count: new slots are empty, and
			// overrides for surfaces that no longer exist are dropped.
			p_instance->materials.resize(meshes->mesh_get_surface_count(p_instance->base));
			refresh_mesh_instance(p_instance);
		}
		if (p_instance->is_geometry() && p_instance->base_data) {
			InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(p_instance->base_data);
			const bool setting_casts = p_instance->cast_shadows != RSE::SHADOW_CASTING_SETTING_OFF;
			bool cast = setting_casts;
			bool animated = false;
			p_instance->instance_uniforms.materials_begin();
			// An override replaces the materials of all surfaces, so these are not looked at here.
			// Its dependency was registered above, whereas the surface materials register theirs
			// inside the loop.
			if (p_instance->material_override.is_valid() && materials) {
				cast = materials->material_casts_shadows(p_instance->material_override) && setting_casts;
				animated = materials->material_is_animated(p_instance->material_override);
				p_instance->instance_uniforms.materials_append(p_instance->material_override);
			} else if (p_instance->base_type == RSE::INSTANCE_MESH && p_instance->base.is_valid() && meshes && materials) {
				// One casting surface is enough for the whole mesh to cast. The instance's own
				// material for a surface goes before the one in the mesh, and a surface with
				// neither counts as a caster.
				bool any_caster = false;
				for (int i = 0; i < p_instance->materials.size(); i++) {
					const RID material = p_instance->materials[i].is_valid() ? p_instance->materials[i] : meshes->mesh_surface_get_material(p_instance->base, i);
					if (material.is_valid()) {
						any_caster |= materials->material_casts_shadows(material);
						animated |= materials->material_is_animated(material);
						p_instance->instance_uniforms.materials_append(material);
						materials->material_update_dependency(material, &p_instance->dependency_tracker);
					} else {
						any_caster = true;
					}
				}
				cast = any_caster && setting_casts;
			}
			if (p_instance->material_overlay.is_valid() && materials) {
				// The overlay can only take shadows away: if its material does not cast, the
				// instance does not either, whatever its surfaces say. For animation it is the
				// other way round, and the overlay can only add it.
				cast = cast && materials->material_casts_shadows(p_instance->material_overlay);
				animated |= materials->material_is_animated(p_instance->material_overlay);
				p_instance->instance_uniforms.materials_append(p_instance->material_overlay);
			}
			// Lights are marked only when casting really changes, in either direction: when it
			// ends, the shadow drawn earlier has to go; when it begins, a new one has to appear.
			if (cast != geometry->casts_shadows) {
				for (Instance *light : geometry->lights) {
					static_cast<InstanceLightData *>(light->base_data)->mark_shadows_dirty();
				}
				geometry->casts_shadows = cast;
			}
			geometry->has_animated_material = animated;
			if (p_instance->instance_uniforms.materials_finish(p_instance->self) && geometry->geometry_instance) {
				geometry->geometry_instance->set_instance_shader_uniforms_offset(p_instance->instance_uniforms.location());
			}
		}
		p_instance->dependency_tracker.update_end();
		if (p_instance->is_geometry() && p_instance->base_data) {
			InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(p_instance->base_data);
			if (!geometry->geometry_instance) {
				// This path leaves the method early, so the link is taken out first. Otherwise the
				// instance would stay at the front of the queue and update_queued_instances would
				// return to it again and again.
				p_instance->update_link.remove_from_list();
				CHECK_NULL(geometry->geometry_instance);
			}
			geometry->geometry_instance->set_surface_materials(p_instance->materials);
		}
	}
	// Unlinked before the placement, because a pairing rule may queue this same instance again for
	// a lightmap. Removing the link afterwards would throw that request away.
	p_instance->update_link.remove_from_list();
	_update_instance(p_instance);
	// Cleared last, as _update_instance still reads the teleport mark. Update flags set for this
	// instance during the call are lost here, but the pairing rules queue it with both set to
	// false, so its place in the queue is all they need.
	p_instance->teleported = false;
	p_instance->update_aabb = false;
	p_instance->update_dependencies = false;
}

void RendererSceneCull::_update_instance(Instance *p_instance) {
	p_instance->version++;
	RendererLightStorage *lights = scene_cull_light_storage();
	switch (p_instance->base_type) {
		case RSE::INSTANCE_NONE:
			return;
		case RSE::INSTANCE_LIGHT: {
			InstanceLightData *light = static_cast<InstanceLightData *>(p_instance->base_data);
			light->mark_shadows_dirty();
			if (lights) {
				// The mask and the soft shadow state are copied from the light storage, so the
				// pairing rules can read them without asking the storage for each pair. An area
				// light counts as soft at any size, other lights only above a tiny one.
				light->cull_mask = lights->light_get_cull_mask(p_instance->base);
				const RSE::LightType type = lights->light_get_type(p_instance->base);
				light->uses_softshadow = type == RSE::LIGHT_AREA || lights->light_get_param(p_instance->base, RSE::LIGHT_PARAM_SIZE) > 0.00001f;
			}
		} break;
		case RSE::INSTANCE_REFLECTION_PROBE:
			_set_flag(p_instance, FLAG_REFLECTION_PROBE_DIRTY);
			break;
		case RSE::INSTANCE_LIGHTMAP:
			if (lights) {
				InstanceLightmapData *lightmap = static_cast<InstanceLightmapData *>(p_instance->base_data);
				if (lightmap->instance.is_valid()) {
					lights->lightmap_instance_set_transform(lightmap->instance, p_instance->transform);
				}
			}
			break;
		case RSE::INSTANCE_PARTICLES_COLLISION:
			heightfield_collider_update_set.erase(p_instance);
			break;
		default:
			break;
	}
	// Stops before placement when the local box has no extent, as for a base whose storage is
	// missing or gives an empty box.
	if (!scene_cull_box_has_surface(p_instance->aabb)) {
		return;
	}
	if (p_instance->base_type == RSE::INSTANCE_LIGHTMAP) {
		// A lightmap that changes affects the geometries paired with it, so they are queued as
		// well and handled later in the same pass.
		for (Instance *geometry : static_cast<InstanceLightmapData *>(p_instance->base_data)->geometries) {
			queue_instance_update(geometry, true, false);
		}
	}
	p_instance->transformed_aabb = scene_cull_transform_box(p_instance->transform, p_instance->aabb);

	if (p_instance->is_geometry() && p_instance->base_data) {
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(p_instance->base_data);
		if (geometry->casts_shadows) {
			for (Instance *light : geometry->lights) {
				static_cast<InstanceLightData *>(light->base_data)->mark_shadows_dirty();
			}
		}
		// The capture of light from lightmaps is blended by a drawing renderer's probes.
		if (!p_instance->lightmap_sh.is_empty() && geometry->lightmap_captures.is_empty()) {
			// With no lightmap paired any more, both stored coefficient lists are emptied, and the
			// geometry instance gets null so that it stops using the old capture.
			p_instance->lightmap_sh.clear();
			p_instance->lightmap_target_sh.clear();
			if (geometry->geometry_instance) {
				geometry->geometry_instance->set_lightmap_capture(nullptr);
			}
		}
		CHECK_NULL(geometry->geometry_instance);
		geometry->geometry_instance->set_transform(p_instance->transform, p_instance->aabb, p_instance->transformed_aabb);
		if (p_instance->teleported) {
			geometry->geometry_instance->reset_motion_vectors();
		}
	}

	// The bounds above are refreshed even without a scenario or while hidden; only indexing is
	// skipped. A determinant of 0 means that the basis squashes space flat. The previous box is
	// still stored, so that a later move is measured from here.
	if (!p_instance->scenario || !p_instance->visible || p_instance->transform.basis.determinant() == 0) {
		p_instance->previous_transformed_aabb = p_instance->transformed_aabb;
		return;
	}
	// A box with an infinite or undefined end (from a script's transform or custom bounds) has no
	// place in the index: it would break the tree's ordering. It leaves the index until it is finite.
	if (!p_instance->transformed_aabb.is_finite()) {
		if (p_instance->is_indexed()) {
			_unpair_instance(p_instance);
		}
		p_instance->previous_transformed_aabb = p_instance->transformed_aabb;
		return;
	}

	// While it moves less than its own size, the index box snaps to a power-of-two grid, so that
	// small motions leave the index alone.
	AABB index_box = p_instance->transformed_aabb;
	if (p_instance->is_indexed() && p_instance->transformed_aabb != p_instance->previous_transformed_aabb) {
		const AABB merged = p_instance->transformed_aabb.merge(p_instance->previous_transformed_aabb);
		const real_t longest = merged.get_longest_axis_size();
		// Compares the new box with the union of the old and the new. A box 2 long that moves by 1
		// gives a union of 3, and 4 > 3 passes; moved by 2 the union is 4, the test fails, and the
		// exact box is used.
		if (p_instance->transformed_aabb.get_longest_axis_size() * 2.0f > longest && longest > 0 && merged.is_finite()) {
			// Half the next power of two of the union's length. For a length of 3 that is 4 * 0.5
			// = 2, so a box from 1 to 3 becomes 0 to 4. If it moves on to 1.5 to 3.5, the length
			// is 2.5, q is again 2 and the box is still 0 to 4. The snapped box always holds the
			// exact one.
			const real_t q = real_t(Math::pow(2.0, Math::ceil(Math::log(double(longest)) / Math::log(2.0))) * 0.5);
			Vector3 start = index_box.position;
			Vector3 end = index_box.position + index_box.size;
			for (int axis = 0; axis < 3; axis++) {
				start[axis] -= Math::fposmod(start[axis], q);
				end[axis] -= Math::fposmod(end[axis], q);
				end[axis] += q;
			}
			index_box = AABB(start, end - start);
		}
	}

	const int indexer = p_instance->is_geometry() ? INDEXER_GEOMETRY : INDEXER_VOLUMES;
	Scenario *scenario = p_instance->scenario;
	if (p_instance->is_indexed()) {
		scenario->indexers[indexer].update(p_instance->bvh_leaf, index_box);
		// The flat array gets the exact bounds, and only the tree gets the snapped box.
		scenario->instance_aabbs[p_instance->array_index] = InstanceBounds(p_instance->transformed_aabb);
	} else {
		p_instance->bvh_leaf = scenario->indexers[indexer].insert(index_box, p_instance);
		_append_instance_data(p_instance);
		// Dependents that were indexed earlier hold -1 or an old position for their parent, so the
		// new array_index is handed to them.
		for (Instance *dependent : p_instance->visibility_dependencies) {
			if (InstanceData *data = dependent->data()) {
				data->parent_array_index = p_instance->array_index;
			}
		}
		_refresh_visibility_entry(p_instance);
	}
	if (p_instance->visibility_index != -1) {
		scenario->instance_visibility[p_instance->visibility_index].position = p_instance->transformed_aabb.get_center();
	}
	// Comes after the flat entry has been appended, since the pairing rules set their dirty flags
	// in that entry and would have nowhere to put them before.
	_rebuild_pairs(p_instance);
	p_instance->previous_transformed_aabb = p_instance->transformed_aabb;
}

// Builds the flat entry from the instance's fields, so each setting that must survive leaving and
// entering the index has to be read here. instance_data and instance_aabbs are parallel arrays:
// they grow together here and shrink together in _unpair_instance.
void RendererSceneCull::_append_instance_data(Instance *p_instance) {
	Scenario *scenario = p_instance->scenario;
	InstanceData data;
	// The low bits of flags hold the type number itself, and the named flags are combined on top,
	// so this assignment has to come first.
	data.flags = uint32_t(p_instance->base_type);
	if (p_instance->base_type == RSE::INSTANCE_REFLECTION_PROBE) {
		data.flags |= FLAG_REFLECTION_PROBE_DIRTY;
	}
	if (p_instance->cast_shadows != RSE::SHADOW_CASTING_SETTING_OFF) {
		data.flags |= FLAG_CASTS_SHADOWS;
	}
	if (p_instance->cast_shadows == RSE::SHADOW_CASTING_SETTING_SHADOWS_ONLY) {
		data.flags |= FLAG_CASTS_SHADOWS_ONLY;
	}
	if (p_instance->redraw_if_visible) {
		data.flags |= FLAG_REDRAW_IF_VISIBLE;
	}
	if (p_instance->uses_baked_light) {
		data.flags |= FLAG_USES_BAKED_LIGHT;
	}
	if (p_instance->mesh_instance.is_valid()) {
		data.flags |= FLAG_USES_MESH_INSTANCE;
	}
	if (p_instance->ignore_occlusion_culling) {
		data.flags |= FLAG_IGNORE_OCCLUSION_CULLING;
	}
	if (p_instance->ignore_all_culling) {
		data.flags |= FLAG_IGNORE_ALL_CULLING;
	}
	data.layer_mask = p_instance->layer_mask;
	data.base_rid = p_instance->base;
	switch (p_instance->base_type) {
		case RSE::INSTANCE_MESH:
		case RSE::INSTANCE_MULTIMESH:
		case RSE::INSTANCE_PARTICLES:
			// The meaning of type_payload depends on the type: a pointer to the geometry instance,
			// the id of a light or lightmap instance, or a pointer to the notifier's data. Code
			// that reads it has to check the type in flags first.
			data.type_payload = uint64_t(uintptr_t(static_cast<InstanceGeometryData *>(p_instance->base_data)->geometry_instance));
			break;
		case RSE::INSTANCE_LIGHT:
			data.type_payload = static_cast<InstanceLightData *>(p_instance->base_data)->instance.get_id();
			break;
		case RSE::INSTANCE_LIGHTMAP:
			data.type_payload = static_cast<InstanceLightmapData *>(p_instance->base_data)->instance.get_id();
			break;
		case RSE::INSTANCE_VISIBLITY_NOTIFIER:
			data.type_payload = uint64_t(uintptr_t(p_instance->base_data));
			break;
		default:
			break;
	}
	data.instance = p_instance;
	data.parent_array_index = p_instance->visibility_parent ? p_instance->visibility_parent->array_index : -1;
	data.visibility_index = p_instance->visibility_index;
	// The index is taken before the append, when the size is still that of the new slot: with 3
	// entries present, the instance gets index 3.
	p_instance->array_index = int32_t(scenario->instance_data.size());
	scenario->instance_data.push_back(data);
	scenario->instance_aabbs.push_back(InstanceBounds(p_instance->transformed_aabb));
}

// ---- Pairing pass.

void RendererSceneCull::_rebuild_pairs(Instance *p_instance) {
	// Finds the present neighbours and compares them with the stored pairs, using the pass number
	// as a mark instead of a lookup. If an instance was paired with A and B and now meets B and C,
	// A is unpaired, B keeps its state and C is paired. The number is raised on each run, so marks
	// from earlier runs do not match.
	pair_pass++;
	uint32_t pair_mask = 0;
	int first_index = -1;
	int second_index = -1;
	// Selects the types to meet and the trees to search. Geometry searches only the volumes tree,
	// as two geometries do not pair; most volumes search only the geometry tree. Lights with a
	// bake mode and voxel GI also search the volumes tree, to find each other.
	switch (p_instance->base_type) {
		case RSE::INSTANCE_MESH:
		case RSE::INSTANCE_MULTIMESH:
			pair_mask = PAIR_BIT_LIGHT | PAIR_BIT_VOXEL_GI | PAIR_BIT_LIGHTMAP | geometry_pair_mask;
			second_index = INDEXER_VOLUMES;
			break;
		case RSE::INSTANCE_PARTICLES:
			pair_mask = PAIR_BIT_LIGHT | PAIR_BIT_VOXEL_GI | PAIR_BIT_LIGHTMAP | PAIR_BIT_PARTICLES_COLLISION | geometry_pair_mask;
			second_index = INDEXER_VOLUMES;
			break;
		case RSE::INSTANCE_LIGHT: {
			const RSE::LightBakeMode mode = static_cast<InstanceLightData *>(p_instance->base_data)->bake_mode;
			const bool baked = mode == RSE::LIGHT_BAKE_STATIC || mode == RSE::LIGHT_BAKE_DYNAMIC;
			pair_mask = PAIR_BIT_GEOMETRY | (baked ? PAIR_BIT_VOXEL_GI : 0);
			first_index = INDEXER_GEOMETRY;
			second_index = baked ? INDEXER_VOLUMES : -1;
		} break;
		case RSE::INSTANCE_LIGHTMAP:
			pair_mask = PAIR_BIT_GEOMETRY;
			first_index = INDEXER_GEOMETRY;
			break;
		case RSE::INSTANCE_REFLECTION_PROBE:
			if (geometry_pair_mask & PAIR_BIT_REFLECTION_PROBE) {
				pair_mask = PAIR_BIT_GEOMETRY;
				first_index = INDEXER_GEOMETRY;
			}
			break;
		case RSE::INSTANCE_DECAL:
			if (geometry_pair_mask & PAIR_BIT_DECAL) {
				pair_mask = PAIR_BIT_GEOMETRY;
				first_index = INDEXER_GEOMETRY;
			}
			break;
		case RSE::INSTANCE_PARTICLES_COLLISION:
			pair_mask = PAIR_BIT_PARTICLES;
			first_index = INDEXER_GEOMETRY;
			break;
		case RSE::INSTANCE_VOXEL_GI:
			pair_mask = PAIR_BIT_GEOMETRY | PAIR_BIT_LIGHT;
			first_index = INDEXER_GEOMETRY;
			second_index = INDEXER_VOLUMES;
			break;
		default:
			break;
	}

	SelfList<InstancePair>::List pairs_found;
	const uint64_t pass = pair_pass;
	auto collect = [&](void *p_data) {
		Instance *other = static_cast<Instance *>(p_data);
		// The trees may hold snapped boxes larger than the instances, so the exact bounds are
		// compared again. The instance finds itself in a search of its own tree, which the first
		// test rules out.
		if (other == p_instance || !scene_cull_boxes_overlap(other->transformed_aabb, p_instance->transformed_aabb) || !((1u << uint32_t(other->base_type)) & pair_mask)) {
			return false;
		}
		other->last_pair_pass = pass;
		InstancePair *record = pair_allocator.alloc();
		record->a = p_instance;
		record->b = other;
		pairs_found.add(&record->list_a);
		return false;
	};
	Scenario *scenario = p_instance->scenario;
	if (first_index != -1) {
		scenario->indexers[first_index].aabb_query(p_instance->transformed_aabb, collect);
	}
	if (second_index != -1) {
		scenario->indexers[second_index].aabb_query(p_instance->transformed_aabb, collect);
	}

	// Pairs found again are rebuilt as fresh records without running either rule.
	while (SelfList<InstancePair> *link = p_instance->pairs.first()) {
		InstancePair *record = link->self();
		// The link in this list may be either end of the record, since the other instance may have
		// made the pair. The partner is whichever end is not this instance.
		Instance *other = record->a == p_instance ? record->b : record->a;
		if (other->last_pair_pass == pass) {
			// Clearing the mark tells the loop below that the pair already exists, so pair is not
			// run a second time and the light counters are not raised twice.
			other->last_pair_pass = 0;
		} else {
			unpair(p_instance, other);
		}
		// Both links have to leave their lists before the record goes back to the allocator, or
		// the partner's list would point into freed memory.
		record->list_a.remove_from_list();
		record->list_b.remove_from_list();
		pair_allocator.free(record);
	}
	while (SelfList<InstancePair> *link = pairs_found.first()) {
		InstancePair *record = link->self();
		// A link can be in one list at a time, so list_a leaves pairs_found before it is added to
		// the instance's own pairs.
		pairs_found.remove(link);
		if (record->b->last_pair_pass == pass) {
			pair(record->a, record->b);
		}
		record->a->pairs.add(&record->list_a);
		record->b->pairs.add(&record->list_b);
	}
}

// Takes an instance out of its pairs, tree, flat arrays and visibility entries. It can be called
// on an instance that is not indexed, where it returns at once. The pairs go first, because unpair
// still writes flags to the flat entry and asks the two instances for their data.
void RendererSceneCull::_unpair_instance(Instance *p_instance) {
	if (!p_instance->is_indexed()) {
		return;
	}
	while (SelfList<InstancePair> *link = p_instance->pairs.first()) {
		InstancePair *record = link->self();
		Instance *other = record->a == p_instance ? record->b : record->a;
		unpair(p_instance, other);
		record->list_a.remove_from_list();
		record->list_b.remove_from_list();
		pair_allocator.free(record);
	}
	Scenario *scenario = p_instance->scenario;
	const int indexer = p_instance->is_geometry() ? INDEXER_GEOMETRY : INDEXER_VOLUMES;
	scenario->indexers[indexer].remove(p_instance->bvh_leaf);
	p_instance->bvh_leaf = DynamicBVH::ID();

	// Swap-remove from the flat arrays, so that they stay dense.
	const int32_t last = int32_t(scenario->instance_data.size()) - 1;
	// The last entry fills the gap. Removing index 1 of 5 copies entry 4 to slot 1, gives its
	// owner array_index 1 and cuts both arrays to 4. Nothing needs moving when the last entry
	// itself is removed.
	if (last >= 0 && last != p_instance->array_index) {
		Instance *moved = scenario->instance_data[last].instance;
		moved->array_index = p_instance->array_index;
		scenario->instance_data[p_instance->array_index] = scenario->instance_data[last];
		scenario->instance_aabbs[p_instance->array_index] = scenario->instance_aabbs[last];
		if (moved->visibility_index != -1) {
			// Other places hold the moved entry's old index too: its visibility entry, and the
			// flat entries of its dependents, which name their parent by index. All have to follow
			// the move.
			scenario->instance_visibility[moved->visibility_index].array_index = moved->array_index;
		}
		for (Instance *dependent : moved->visibility_dependencies) {
			// The removed instance is skipped because its array_index still names the slot that
			// the moved entry has just taken. Writing through it would make the moved entry its
			// own parent.
			if (dependent != p_instance && dependent->array_index != -1) {
				scenario->instance_data[dependent->array_index].parent_array_index = moved->array_index;
			}
		}
	}
	if (last >= 0) {
		scenario->instance_data.resize(last);
		scenario->instance_aabbs.resize(last);
	}
	p_instance->array_index = -1;

	if (p_instance->is_geometry() && p_instance->base_data) {
		InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(p_instance->base_data);
		CHECK_NULL(geometry->geometry_instance);
		// The geometry instance keeps its own lists of paired lights, probes, decals and voxel
		// GIs, so these are emptied too.
		geometry->geometry_instance->clear_light_instances();
		geometry->geometry_instance->pair_reflection_probe_instances(nullptr, 0);
		geometry->geometry_instance->pair_decal_instances(nullptr, 0);
		geometry->geometry_instance->pair_voxel_gi_instances(nullptr, 0);
	}
	for (Instance *dependent : p_instance->visibility_dependencies) {
		if (InstanceData *data = dependent->data()) {
			// The parent has no flat entry any more, so its dependents must not keep the index,
			// which may by now belong to another instance. Their fade from the parent is reset as
			// well.
			data->parent_array_index = -1;
			if (dependent->is_geometry() && dependent->base_data) {
				InstanceGeometryData *geometry = static_cast<InstanceGeometryData *>(dependent->base_data);
				if (geometry->geometry_instance) {
					geometry->geometry_instance->set_parent_fade_alpha(1.0f);
				}
			}
		}
	}
	// Runs after array_index has become -1, which makes the method drop the instance's visibility
	// entry. It still needs the scenario pointer to find the list.
	_refresh_visibility_entry(p_instance);
}

// ---- Queries.

template <typename F>
void RendererSceneCull::_query_scenario(Scenario *p_scenario, F &&p_query) const {
	// An indexed instance is in exactly one of the two trees, so a query over both meets it once.
	// Geometry is reported before volumes.
	p_query(p_scenario->indexers[INDEXER_GEOMETRY]);
	p_query(p_scenario->indexers[INDEXER_VOLUMES]);
}

Vector<ObjectID> RendererSceneCull::instances_cull_aabb(const AABB &p_aabb, RID p_scenario) {
	Scenario *scenario = scenario_owner.get_or_null(p_scenario);
	CHECK_NULL_V(scenario, Vector<ObjectID>());
	// Pending transforms, bounds and visibility changes are applied first, as the trees would
	// otherwise answer with the state from the last update. A query therefore can do real work and
	// changes the culler's state.
	update_queued_instances();
	Vector<ObjectID> found;
	auto collect = [&found](void *p_data) {
		const ObjectID id = static_cast<Instance *>(p_data)->object_id;
		if (id.is_valid()) {
			found.push_back(id);
		}
		// Returning false lets the search go on to the next hit. Instances without an object id
		// are passed over, so the result can be shorter than the number of boxes met.
		return false;
	};
	_query_scenario(scenario, [&](const DynamicBVH &p_index) { p_index.aabb_query(p_aabb, collect); });
	return found;
}

Vector<ObjectID> RendererSceneCull::instances_cull_ray(const Vector3 &p_from, const Vector3 &p_to, RID p_scenario) {
	Scenario *scenario = scenario_owner.get_or_null(p_scenario);
	CHECK_NULL_V(scenario, Vector<ObjectID>());
	update_queued_instances();
	Vector<ObjectID> found;
	auto collect = [&found](void *p_data) {
		const ObjectID id = static_cast<Instance *>(p_data)->object_id;
		if (id.is_valid()) {
			found.push_back(id);
		}
		return false;
	};
	_query_scenario(scenario, [&](const DynamicBVH &p_index) { p_index.ray_query(p_from, p_to, collect); });
	return found;
}

Vector<ObjectID> RendererSceneCull::instances_cull_convex(const Vector<Plane> &p_convex, RID p_scenario) {
	Scenario *scenario = scenario_owner.get_or_null(p_scenario);
	CHECK_NULL_V(scenario, Vector<ObjectID>());
	// An empty plane list describes no volume, so the method answers with an empty result before
	// it flushes the queue.
	if (p_convex.is_empty()) {
		return Vector<ObjectID>();
	}
	update_queued_instances();
	// The corner points of the volume are worked out once from the planes and handed to both tree
	// searches along with the planes.
	const Vector<Vector3> points = Geometry3D::compute_convex_mesh_points(p_convex.ptr(), p_convex.size());
	Vector<ObjectID> found;
	auto collect = [&found](void *p_data) {
		const ObjectID id = static_cast<Instance *>(p_data)->object_id;
		if (id.is_valid()) {
			found.push_back(id);
		}
		return false;
	};
	_query_scenario(scenario, [&](const DynamicBVH &p_index) { p_index.convex_query(p_convex.ptr(), p_convex.size(), points.ptr(), points.size(), collect); });
	return found;
}
