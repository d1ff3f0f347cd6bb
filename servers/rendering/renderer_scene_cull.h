// RendererSceneCull: the scene culler, the rendering server's manager of the 3D world. It keeps
// cameras, scenarios (one 3D world each) and instances (a placed base resource), indexes every
// instance of a scenario by its bounds in two trees (geometry, and every other kind), pairs
// instances that affect each other (lights, probes, decals, GI and lightmaps with geometry), and
// answers the bounds queries. Changes to instances wait in one update queue that the frame and
// every query drain, so several changes to one instance cost one update.
#pragma once

#include "core/math/aabb.h"
#include "core/math/dynamic_bvh.h"
#include "core/math/transform_3d.h"
#include "core/math/rect2.h"
#include "core/math/vector2.h"
#include "core/variant/typed_array.h"
#include "core/object/object_id.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/templates/paged_allocator.h"
#include "core/templates/rid_owner.h"
#include "core/templates/self_list.h"
#include "servers/rendering/instance_uniforms.h"
#include "servers/rendering/renderer_scene_render.h"
#include "servers/rendering/rendering_method.h"
#include "servers/rendering/rendering_server_enums.h"
#include "servers/rendering/storage/environment_storage.h"
#include "servers/rendering/storage/utilities.h"

// The header uses these types just through pointers or in declarations, so their full definitions
// are needed in the source file and not here.
class Image;
class RenderGeometryInstance;
class RendererSceneOcclusionCull;

// Folds the 64-bit RID id into the 32-bit hash that HashMap works with. Two RIDs may fold to the
// same value, so equality is still decided by comparing the keys.
struct RendererSceneCullRIDHasher {
	static uint32_t hash(const RID &p_rid) { return hash_uint64_to_32(p_rid.get_id()); }
};
struct PropertyInfo;

class RendererSceneCull : public RenderingMethod {
public:
	// The most surfaces a mesh has: an override material index from here on names no surface.
	static constexpr int MAX_MESH_SURFACES = 256;
	// One bit per viewport has to fit the uint64_t masks below (used_viewport_bits,
	// viewport_state_bits), so raising this number means widening those types too.
	static constexpr int MAX_VIEWPORT_BITS = 64;

	enum CameraType {
		CAMERA_PERSPECTIVE,
		CAMERA_ORTHOGONAL,
		CAMERA_FRUSTUM,
	};

	// One struct serves the three projection types. The perspective setter takes a field of view,
	// the orthogonal and frustum setters take a size, and the frustum setter alone takes an
	// offset, so a field outside the current type's set can hold an old value.
	struct Camera {
		CameraType type = CAMERA_PERSPECTIVE;
		float fov = 75.0f;
		float z_near = 0.05f;
		float z_far = 4000.0f;
		float size = 1.0f;
		Vector2 offset;
		uint32_t cull_mask = 0xFFFFFFFF;
		bool vertical_aspect = false;
		RID environment;
		RID attributes;
		RID compositor;
		Transform3D transform;
	};

	// The values are positions in Scenario::indexers and INDEXER_MAX is that array's length, so
	// they must stay consecutive from zero.
	enum {
		INDEXER_GEOMETRY,
		INDEXER_VOLUMES,
		INDEXER_MAX,
	};

	// Declared ahead because the records below point at instances, while Instance itself is
	// defined after them.
	struct Instance;

	// Flags of InstanceData: the base type in the low byte, then what the cull pass reads.
	enum InstanceDataFlags : uint32_t {
		// The first flag is bit 8, which leaves 0 to 255 for the base type. With type 2 and
		// FLAG_CASTS_SHADOWS the word is 0x102, and masking with 0xFF gives 2 back. Writing the
		// type must keep the upper bits, and setting a flag must keep the low byte.
		FLAG_BASE_TYPE_MASK = 0xFF,
		FLAG_CASTS_SHADOWS = 1 << 8,
		FLAG_CASTS_SHADOWS_ONLY = 1 << 9,
		FLAG_REDRAW_IF_VISIBLE = 1 << 10,
		FLAG_GEOM_LIGHTING_DIRTY = 1 << 11,
		FLAG_GEOM_REFLECTION_DIRTY = 1 << 12,
		FLAG_GEOM_DECAL_DIRTY = 1 << 13,
		FLAG_GEOM_VOXEL_GI_DIRTY = 1 << 14,
		FLAG_LIGHTMAP_CAPTURE = 1 << 15,
		FLAG_USES_BAKED_LIGHT = 1 << 16,
		FLAG_USES_MESH_INSTANCE = 1 << 17,
		FLAG_REFLECTION_PROBE_DIRTY = 1 << 18,
		FLAG_IGNORE_OCCLUSION_CULLING = 1 << 19,
		FLAG_VISIBILITY_DEPENDENCY_HIDDEN_CLOSE_RANGE = 1 << 20,
		FLAG_VISIBILITY_DEPENDENCY_HIDDEN = 1 << 21,
		// Not a bit of its own but bits 20 and 21 together (0x300000). A non-zero AND means that
		// at least one of the two hidden states is set, and clearing this mask clears both.
		FLAG_VISIBILITY_DEPENDENCY_NEEDS_CHECK = (1 << 20) | (1 << 21),
		FLAG_VISIBILITY_DEPENDENCY_FADE_CHILDREN = 1 << 22,
		FLAG_GEOM_PROJECTOR_SOFTSHADOW_DIRTY = 1 << 23,
		FLAG_IGNORE_ALL_CULLING = 1 << 24,
	};

	// What the cull pass reads of one indexed, visible instance; parallel to InstanceBounds.
	struct InstanceData {
		uint32_t flags = 0;
		uint32_t layer_mask = 0;
		RID base_rid;
		uint64_t type_payload = 0;
		// Leads from the compact record back to the full instance, whose array_index is this
		// record's position.
		Instance *instance = nullptr;
		// An index and not a pointer, because the records live in a LocalVector that moves them
		// when it grows. It is -1 while there is no parent record, so test it before indexing.
		int32_t parent_array_index = -1;
		int32_t visibility_index = -1;
		uint64_t occlusion_hold_until = 0;
	};

	// The world box of one indexed instance: minimum x, y, z, then maximum x, y, z.
	struct InstanceBounds {
		float bounds[6] = {};
		InstanceBounds() = default;
		// Stores the far corner and not the size: position (1, 2, 3) with size (4, 5, 6) becomes
		// 1, 2, 3, 5, 7, 9. A negative size would put the maximum below the minimum. The casts
		// narrow the values where the engine is built with double precision.
		explicit InstanceBounds(const AABB &p_aabb) {
			bounds[0] = float(p_aabb.position.x);
			bounds[1] = float(p_aabb.position.y);
			bounds[2] = float(p_aabb.position.z);
			bounds[3] = float(p_aabb.position.x + p_aabb.size.x);
			bounds[4] = float(p_aabb.position.y + p_aabb.size.y);
			bounds[5] = float(p_aabb.position.z + p_aabb.size.z);
		}
	};

	// One instance with a visibility range, kept in its scenario's list while it needs the test.
	struct InstanceVisibilityData {
		// The shown or hidden state from earlier range tests, one bit per viewport. It starts at
		// 0, so a new entry counts as hidden everywhere and its first test uses the margins for a
		// hidden instance.
		uint64_t viewport_state_bits = 0;
		int32_t array_index = -1;
		RenderingServerEnums::VisibilityRangeFadeMode fade_mode = RenderingServerEnums::VISIBILITY_RANGE_FADE_DISABLED;
		Vector3 position;
		Instance *instance = nullptr;
		float range_begin = 0.0f;
		float range_end = 0.0f;
		// The margins keep an instance near a limit from flickering. With range_end 100 and
		// range_end_margin 5 and no fading, a shown instance hides beyond 105 and a hidden one
		// returns below 95; between the two it keeps its state.
		float range_begin_margin = 0.0f;
		float range_end_margin = 0.0f;
		float child_fade_alpha = 1.0f;
	};

	struct Scenario {
		DynamicBVH indexers[INDEXER_MAX];
		RID self;
		// Each light keeps its own list element in InstanceLightData::directional_entry, so it can
		// be taken out without a search.
		List<Instance *> directional_lights;
		RID environment;
		RID fallback_environment;
		RID camera_attributes;
		RID compositor;
		RID reflection_probe_shadow_atlas;
		RID reflection_atlas;
		// The viewport bits already given out. A viewport needs a bit no other one holds, or two
		// viewports would overwrite each other's state in the visibility entries.
		uint64_t used_viewport_bits = 0;
		HashMap<RID, uint64_t, RendererSceneCullRIDHasher> viewport_visibility_masks;
		// An intrusive list threaded through Instance::scenario_link. An instance has one such
		// link, which fits its single scenario pointer.
		SelfList<Instance>::List instances;
		LocalVector<RID> dynamic_lights;
		// Element i here and element i of instance_data describe the same instance. Every append,
		// move or removal must be done to both arrays, and an instance whose record moves needs
		// its array_index rewritten.
		LocalVector<InstanceBounds> instance_aabbs;
		LocalVector<InstanceData> instance_data;
		// Sorted by the dependency depth of their instance (deepest parents last).
		LocalVector<InstanceVisibilityData> instance_visibility;

		// Array elements are default-constructed and cannot know their position, so each tree is
		// told its number here. Another indexer value needs its own line.
		Scenario() {
			indexers[INDEXER_GEOMETRY].set_index(INDEXER_GEOMETRY);
			indexers[INDEXER_VOLUMES].set_index(INDEXER_VOLUMES);
		}
	};

	// One object records one pairing and hangs in two lists at once, the pairs list of a and that
	// of b, so it can be reached and undone from either side. That is why it carries two links.
	struct InstancePair {
		Instance *a = nullptr;
		Instance *b = nullptr;
		SelfList<InstancePair> list_a;
		SelfList<InstancePair> list_b;
		// Each link stores the address of this pair, so a pair must never be copied or moved in
		// memory.
		InstancePair() :
				list_a(this), list_b(this) {}
	};

	// The virtual destructor lets an instance delete its data through base_data and still run the
	// destructor of the real type, which frees the sets it holds.
	struct InstanceBaseData {
		virtual ~InstanceBaseData() = default;
	};

	// The sets hold raw pointers to the instances paired with this geometry, and the light, decal,
	// probe and voxel GI data hold the matching set of geometries. Both ends must change together,
	// or one side keeps a pointer to an instance that has gone.
	struct InstanceGeometryData : public InstanceBaseData {
		RenderGeometryInstance *geometry_instance = nullptr;
		HashSet<Instance *> lights;
		bool casts_shadows = true;
		bool has_animated_material = true;
		// A count and not a flag, so that one light leaving does not hide that another one still
		// applies. Each increase needs exactly one matching decrease.
		uint32_t projector_light_count = 0;
		uint32_t soft_shadow_light_count = 0;
		HashSet<Instance *> decals;
		HashSet<Instance *> reflection_probes;
		HashSet<Instance *> voxel_gi_instances;
		HashSet<Instance *> lightmap_captures;
	};

	struct InstanceLightData : public InstanceBaseData {
		RID instance;
		uint64_t last_light_version = 0;
		// The light's place in Scenario::directional_lights, null while it is not in that list. It
		// belongs to that one list and must be reset when the light is removed from it.
		List<Instance *>::Element *directional_entry = nullptr;
		bool uses_projector = false;
		bool uses_softshadow = false;
		HashSet<Instance *> geometries;
		Instance *baked_light = nullptr;
		RenderingServerEnums::LightBakeMode bake_mode = RenderingServerEnums::LIGHT_BAKE_DISABLED;
		uint32_t max_sdfgi_cascade = 2;
		uint32_t cull_mask = 0xFFFFFFFF;
		// Starts at 1, so a new light has a shadow pass due. mark_shadows_dirty assigns and does
		// not add: two calls in a row without multi_view still leave 2, and a call with multi_view
		// set brings a 2 down to 1.
		int32_t shadow_dirty_frames = 1;
		int32_t last_seen_frame = -1;
		bool multi_view = false;
		int32_t multi_view_until = -1;
		// Its shadows must be drawn again: for one pass when seen by two views, else two.
		void mark_shadows_dirty() { shadow_dirty_frames = multi_view ? 1 : 2; }
	};

	// The update list links these data objects and not the instances, so owner is the way back
	// from a queued probe to its instance.
	struct InstanceReflectionProbeData : public InstanceBaseData {
		Instance *owner = nullptr;
		HashSet<Instance *> geometries;
		RID instance;
		// Membership of probe_update_list is kept in the link itself, so a probe cannot be queued
		// twice and needs no separate flag.
		SelfList<InstanceReflectionProbeData> probe_update_link;
		int32_t render_step = -1;
		InstanceReflectionProbeData() :
				probe_update_link(this) {}
	};

	struct InstanceDecalData : public InstanceBaseData {
		Instance *owner = nullptr;
		RID instance;
		uint32_t cull_mask = 0xFFFFFFFF;
		HashSet<Instance *> geometries;
	};

	struct InstanceParticlesCollisionData : public InstanceBaseData {
		RID instance;
		uint32_t cull_mask = 0xFFFFFFFF;
	};

	struct InstanceFogVolumeData : public InstanceBaseData {
		RID instance;
	};

	struct InstanceVisibilityNotifierData : public InstanceBaseData {
		bool became_visible = false;
		uint64_t visible_frame = 0;
		RID base;
		// The hook for visible_notifier_list. There is no owner pointer here, so a pass over that
		// list has just this data and its base RID to work with.
		SelfList<InstanceVisibilityNotifierData> notifier_link;
		InstanceVisibilityNotifierData() :
				notifier_link(this) {}
	};

	struct InstanceVoxelGIData : public InstanceBaseData {
		Instance *owner = nullptr;
		HashSet<Instance *> geometries;
		HashSet<Instance *> dynamic_geometries;
		HashSet<Instance *> lights;
		RID probe_instance;
		// Starts true, so the first pass cannot take an unfilled cache for a current one.
		bool light_cache_invalid = true;
		uint32_t last_base_version = 0;
		SelfList<InstanceVoxelGIData> voxel_gi_update_link;
		InstanceVoxelGIData() :
				voxel_gi_update_link(this) {}
	};

	struct InstanceLightmapData : public InstanceBaseData {
		RID instance;
		HashSet<Instance *> geometries;
		// Kept apart from geometries: these are the instances that name this lightmap in
		// Instance::lightmap. That pointer is raw, so it has to be cleared in each user before the
		// lightmap instance is freed.
		HashSet<Instance *> users;
	};

	struct Instance {
		RenderingServerEnums::InstanceType base_type = RenderingServerEnums::INSTANCE_NONE;
		RID base;
		RID skeleton;
		RID material_override;
		RID material_overlay;
		RID mesh_instance;
		Transform3D transform;
		bool teleported = false;
		float lod_bias = 1.0f;
		bool ignore_occlusion_culling = false;
		bool ignore_all_culling = false;
		Vector<RID> materials;
		RenderingServerEnums::ShadowCastingSetting cast_shadows = RenderingServerEnums::SHADOW_CASTING_SETTING_ON;
		// Starts with the lowest bit alone, while Camera::cull_mask starts with all 32 bits, so a
		// new instance and a new camera share a layer.
		uint32_t layer_mask = 1;
		bool visible = true;
		bool uses_baked_light = true;
		bool uses_dynamic_gi = false;
		bool redraw_if_visible = false;
		Instance *lightmap = nullptr;
		Rect2 lightmap_uv_scale;
		int32_t lightmap_slice_index = 0;
		Vector<Color> lightmap_sh;
		AABB aabb;
		AABB transformed_aabb;
		AABB previous_transformed_aabb;
		InstanceUniforms instance_uniforms;
		RID self;
		// A handle that means something just to the tree that issued it. That tree depends on
		// whether the base is geometry, so the leaf has to be removed before base_type or scenario
		// changes.
		DynamicBVH::ID bvh_leaf;
		// The position in the scenario's two parallel arrays, or -1 while there is no record. Keep
		// this index and not the pointer from data(), which goes stale as soon as instance_data
		// grows.
		int32_t array_index = -1;
		// The position in Scenario::instance_visibility, or -1. That array is sorted, so placing
		// or removing one entry can shift others, and each shifted instance needs its new index.
		int32_t visibility_index = -1;
		float visibility_range_begin = 0.0f;
		float visibility_range_end = 0.0f;
		float visibility_range_begin_margin = 0.0f;
		float visibility_range_end_margin = 0.0f;
		RenderingServerEnums::VisibilityRangeFadeMode visibility_range_fade_mode = RenderingServerEnums::VISIBILITY_RANGE_FADE_DISABLED;
		// Parent and child refer to each other: this pointer leads up, and the parent's
		// visibility_dependencies leads down. The chain must not form a loop, since the depth that
		// sorts the visibility entries would then have no value.
		Instance *visibility_parent = nullptr;
		HashSet<Instance *> visibility_dependencies;
		uint32_t visibility_dependencies_depth = 0;
		float transparency = 0.0f;
		Scenario *scenario = nullptr;
		SelfList<Instance> scenario_link;
		// The two kinds of work are remembered separately, so that an instance already waiting in
		// the queue can gain the second kind without being queued again.
		bool update_aabb = false;
		bool update_dependencies = false;
		// A second link beside scenario_link, because an instance can wait for an update while it
		// stays in its scenario's list.
		SelfList<Instance> update_link;
		// A pointer so that null can mean "no custom box", which an empty AABB could not tell
		// apart from a box of zero size.
		AABB *custom_aabb = nullptr;
		float extra_visibility_margin = 0.0f;
		ObjectID object_id;
		float sorting_offset = 0.0f;
		bool use_aabb_center = true;
		Vector<Color> lightmap_target_sh;
		uint64_t last_render_pass = 0;
		uint64_t version = 1;
		// The real type follows base_type, so check that before casting. It is null while the
		// instance has no base, and has to be replaced together with base_type.
		InstanceBaseData *base_data = nullptr;
		SelfList<InstancePair>::List pairs;
		// Starts at 0 while the culler's pair_pass starts at 1, so a new instance is not mistaken
		// for one already handled in the current pass.
		uint64_t last_pair_pass = 0;
		DependencyTracker dependency_tracker;

		// A range test that relies on the enum's order: the geometry types must stay together from
		// INSTANCE_MESH to INSTANCE_PARTICLES, with the other types outside.
		bool is_geometry() const { return base_type >= RenderingServerEnums::INSTANCE_MESH && base_type <= RenderingServerEnums::INSTANCE_PARTICLES; }
		bool is_indexed() const { return bvh_leaf.is_valid(); }
		// The cull record, when indexed in a scenario.
		InstanceData *data() const { return scenario && array_index >= 0 ? &scenario->instance_data[array_index] : nullptr; }

		// The two SelfList links have no default initializer and need this instance's address, so
		// the constructor must set them up.
		Instance();
		~Instance();
	};

private:
	static RendererSceneCull *singleton;

	RendererSceneRender *scene_render = nullptr;
	uint64_t pair_pass = 1;
	uint32_t geometry_pair_mask = 0;
	int update_iterations_per_frame = 10;
	int threaded_cull_minimum_instances = 200;
	bool occlusion_jitter_active = true;
	RenderingServerEnums::ViewportDebugDraw debug_draw_mode = RenderingServerEnums::VIEWPORT_DEBUG_DRAW_DISABLED;
	LocalVector<Vector2> camera_jitter_array;
	RendererSceneRender::CameraData last_camera_data;
	// Made by the constructor so that the viewports always have an occlusion culler to talk to.
	RendererSceneOcclusionCull *default_occlusion_cull = nullptr;

	// Plain pointers to objects that live in scenario_owner. A scenario has to leave this list
	// before its RID is freed.
	LocalVector<Scenario *> scenarios;
	// Intrusive, so queueing allocates nothing and an instance can be in the queue just once. An
	// instance must be off the list before it is freed.
	SelfList<Instance>::List instance_update_list;
	SelfList<InstanceReflectionProbeData>::List probe_update_list;
	SelfList<InstanceVoxelGIData>::List voxel_gi_update_list;
	SelfList<InstanceVisibilityNotifierData>::List visible_notifier_list;
	HashSet<Instance *> heightfield_collider_update_set;
	// Pairs come and go often as things move, and this allocator reuses their memory. It also
	// never moves a live pair, which the addresses held in the pair's links depend on.
	PagedAllocator<InstancePair> pair_allocator;

	// Set while a probe, voxel GI or collider pass meets work that only a drawing renderer does.
	bool reported_render_work = false;

	void _report_render_work(const char *p_pass);

	// ---- Pairing (what two instances do to each other).
	static void pair(Instance *p_a, Instance *p_b);
	// Has to undo exactly what pair did for the same two kinds, counts included. Being static, it
	// works from the two instances and their base data, not from the culler's members.
	static void unpair(Instance *p_a, Instance *p_b);
	// The flags live in the scenario's cull record, which an unindexed instance lacks: data() is
	// null then.
	void _set_flag(Instance *p_instance, uint32_t p_flag, bool p_set = true) const;
	void refresh_mesh_instance(Instance *p_instance);

	// ---- The update queue.
	void _update_dirty_instance(Instance *p_instance);
	void _update_instance(Instance *p_instance);
	void _update_instance_aabb(Instance *p_instance);
	void _rebuild_pairs(Instance *p_instance);
	void _unpair_instance(Instance *p_instance);
	void _append_instance_data(Instance *p_instance);

	// ---- Visibility ranges and parents.
	void _refresh_visibility_entry(Instance *p_instance);
	bool _refresh_visibility_depth(Instance *p_instance);
	// Restores the sort order after an entry was added or its depth changed. Entries that trade
	// places need their visibility_index brought up to date.
	void _place_visibility_entry(Scenario *p_scenario, uint32_t p_index);
	// The remaining entries must stay sorted, so simply filling the gap with the last entry would
	// not do.
	void _remove_visibility_entry(Scenario *p_scenario, int32_t p_index);

	// ---- Base assignment.
	void _release_base(Instance *p_instance);
	// Static because the dependency tracker stores plain function pointers. The instance concerned
	// has to be found through the tracker that is passed in.
	static void _instance_dependency_changed(Dependency::DependencyChangedNotification p_notification, DependencyTracker *p_tracker);
	static void _instance_dependency_deleted(const RID &p_dependency, DependencyTracker *p_tracker);

	void _free_scenario(RID p_rid);
	// Other objects hold raw pointers to an instance: paired sets, visibility parents and
	// children, lightmap users, the collider set and the queues. All of them must let go before
	// the memory does.
	void _free_instance(RID p_rid);

	// A template, so that queries of different shapes can share the same steps around them. Its
	// body is not in the header, so it can be used just where the source file defines it.
	template <typename F>
	void _query_scenario(Scenario *p_scenario, F &&p_query) const;

public:
	// The second argument makes the owner thread-safe, so a RID can be allocated on one thread and
	// initialized on another. The owners are mutable so that const methods can look up a RID.
	mutable RID_Owner<Camera, true> camera_owner;
	mutable RID_Owner<Scenario, true> scenario_owner;
	mutable RID_Owner<Instance, true> instance_owner;

	static RendererSceneCull *get_singleton() { return singleton; }

	RendererSceneRender *get_scene_render() const { return scene_render; }
	uint64_t get_pair_pass() const { return pair_pass; }
	uint32_t get_geometry_pair_mask() const { return geometry_pair_mask; }
	// For tests: the pair mask that the scene renderer would give.
	void set_geometry_pair_mask(uint32_t p_mask) { geometry_pair_mask = p_mask; }
	int get_update_iterations_per_frame() const { return update_iterations_per_frame; }
	int get_threaded_cull_minimum_instances() const { return threaded_cull_minimum_instances; }
	bool is_instance_queued(RID p_instance) const;

	// The distance test of one visibility entry for one viewport bit: -1 too far, 1 too near, 0 in
	// range (and the bit set). An instance shown in that viewport hides only a margin beyond its
	// range, a hidden one shows again only a margin inside it (unless it fades).
	static int visibility_range_check(InstanceVisibilityData &r_entry, const Vector3 &p_camera_position, uint64_t p_viewport_mask);

	// ---- Cameras.
	RID camera_allocate();
	// Allocating just reserves the RID. The object exists after this call, so it must come before
	// any setter for the same RID. Scenarios and instances follow the same two steps.
	void camera_initialize(RID p_rid);
	void camera_set_perspective(RID p_camera, float p_fovy_degrees, float p_z_near, float p_z_far);
	void camera_set_orthogonal(RID p_camera, float p_size, float p_z_near, float p_z_far);
	void camera_set_frustum(RID p_camera, float p_size, Vector2 p_offset, float p_z_near, float p_z_far);
	void camera_set_transform(RID p_camera, const Transform3D &p_transform);
	void camera_set_cull_mask(RID p_camera, uint32_t p_layers);
	void camera_set_environment(RID p_camera, RID p_env);
	void camera_set_camera_attributes(RID p_camera, RID p_attributes);
	void camera_set_compositor(RID p_camera, RID p_compositor);
	void camera_set_use_vertical_aspect(RID p_camera, bool p_enable);
	bool is_camera(RID p_camera) const override;

	// ---- Scenarios.
	RID scenario_allocate();
	void scenario_initialize(RID p_rid);
	void scenario_set_environment(RID p_scenario, RID p_environment);
	void scenario_set_camera_attributes(RID p_scenario, RID p_camera_attributes);
	void scenario_set_fallback_environment(RID p_scenario, RID p_environment);
	void scenario_set_compositor(RID p_scenario, RID p_compositor);
	bool is_scenario(RID p_scenario) const override;
	RID scenario_get_environment(RID p_scenario) override;
	void scenario_add_viewport_visibility_mask(RID p_scenario, RID p_viewport);
	void scenario_remove_viewport_visibility_mask(RID p_scenario, RID p_viewport) override;

	// ---- Instances.
	RID instance_allocate();
	void instance_initialize(RID p_rid);
	void instance_set_base(RID p_instance, RID p_base);
	// The tree leaf, array_index and visibility_index all belong to one scenario, so an instance
	// must leave the old one completely before it enters the next.
	void instance_set_scenario(RID p_instance, RID p_scenario);
	void instance_set_layer_mask(RID p_instance, uint32_t p_mask);
	void instance_set_pivot_data(RID p_instance, float p_sorting_offset, bool p_use_aabb_center);
	void instance_set_transform(RID p_instance, const Transform3D &p_transform);
	void instance_attach_object_instance_id(RID p_instance, ObjectID p_id);
	void instance_set_blend_shape_weight(RID p_instance, int p_shape, float p_weight);
	void instance_set_surface_override_material(RID p_instance, int p_surface, RID p_material);
	void instance_set_visible(RID p_instance, bool p_visible);
	void instance_geometry_set_transparency(RID p_instance, float p_transparency);
	void instance_teleport(RID p_instance);
	void instance_set_custom_aabb(RID p_instance, AABB p_aabb);
	void instance_attach_skeleton(RID p_instance, RID p_skeleton);
	void instance_set_extra_visibility_margin(RID p_instance, float p_margin);
	void instance_set_visibility_parent(RID p_instance, RID p_parent_instance);
	void instance_set_ignore_culling(RID p_instance, bool p_enabled);

	// Returns the object ids set by instance_attach_object_instance_id, not instance RIDs. The
	// test is against bounds, so a result can include an object whose actual surface lies outside
	// the shape.
	Vector<ObjectID> instances_cull_aabb(const AABB &p_aabb, RID p_scenario = RID());
	Vector<ObjectID> instances_cull_ray(const Vector3 &p_from, const Vector3 &p_to, RID p_scenario = RID());
	Vector<ObjectID> instances_cull_convex(const Vector<Plane> &p_convex, RID p_scenario = RID());

	void instance_geometry_set_flag(RID p_instance, RenderingServerEnums::InstanceFlags p_flags, bool p_enabled);
	void instance_geometry_set_cast_shadows_setting(RID p_instance, RenderingServerEnums::ShadowCastingSetting p_shadow_casting_setting);
	void instance_geometry_set_material_override(RID p_instance, RID p_material);
	void instance_geometry_set_material_overlay(RID p_instance, RID p_material);
	void instance_geometry_set_visibility_range(RID p_instance, float p_min, float p_max, float p_min_margin, float p_max_margin, RenderingServerEnums::VisibilityRangeFadeMode p_fade_mode);
	void instance_geometry_set_lightmap(RID p_instance, RID p_lightmap, const Rect2 &p_lightmap_uv_scale, int p_slice_index);
	void instance_geometry_set_lod_bias(RID p_instance, float p_lod_bias);
	void instance_geometry_set_shader_parameter(RID p_instance, const StringName &p_parameter, const Variant &p_value);
	void instance_geometry_get_shader_parameter_list(RID p_instance, List<PropertyInfo> *p_parameters) const;
	Variant instance_geometry_get_shader_parameter(RID p_instance, const StringName &p_parameter) const;
	Variant instance_geometry_get_shader_parameter_default_value(RID p_instance, const StringName &p_parameter) const;

	// ---- Settings kept by the scene renderer (environments and compositors), forwarded.
	RID environment_allocate();
	void environment_initialize(RID p_rid);
	RID compositor_allocate();
	void compositor_initialize(RID p_rid);
	RID compositor_effect_allocate();
	void compositor_effect_initialize(RID p_rid);
	void compositor_effect_set_enabled(RID p_effect, bool p_enabled);
	void compositor_effect_set_callback(RID p_effect, RenderingServerEnums::CompositorEffectCallbackType p_callback_type, const Callable &p_callback);
	void compositor_effect_set_flag(RID p_effect, RenderingServerEnums::CompositorEffectFlags p_flag, bool p_set);
	void compositor_set_compositor_effects(RID p_compositor, const TypedArray<RID> &p_effects);
// The setter list is a macro that applies another macro to each entry. An entry foo with (RID
// p_env) becomes "void foo(RID p_env);" here. A declaration has no use for m_args, which a
// forwarding definition needs for its call. A setter added to the list is declared here without
// further edits.
#define ZN_SCENE_CULL_DECLARE_SETTER(m_name, m_params, m_args) void m_name m_params;
	ZN_ENVIRONMENT_SETTERS(ZN_SCENE_CULL_DECLARE_SETTER)
#undef ZN_SCENE_CULL_DECLARE_SETTER

	// Handed to the scene renderer, which draws the base's second UV set into images.
	TypedArray<Image> bake_render_uv2(RID p_base, const TypedArray<RID> &p_material_overrides, const Size2i &p_image_size);

	// ---- A viewport's 3D pass.
	bool is_environment(RID p_environment) const override;
	RenderingServerEnums::EnvironmentBG environment_get_background(RID p_environment) const override;
	int32_t environment_get_canvas_max_layer(RID p_environment) const override;
	Ref<RenderSceneBuffers> render_buffers_create() override;
	void set_debug_draw_mode(RenderingServerEnums::ViewportDebugDraw p_debug_draw) override { debug_draw_mode = p_debug_draw; }
	RenderingServerEnums::ViewportDebugDraw get_debug_draw_mode() const { return debug_draw_mode; }
	void render_camera(const Ref<RenderSceneBuffers> &p_render_buffers, RID p_camera, RID p_scenario, RID p_viewport, Size2 p_internal_size, uint32_t p_jitter_phase_count, float p_screen_mesh_lod_threshold, RID p_shadow_atlas, float p_output_max_linear_value, RenderInfo *r_render_info) override;
	void render_empty_scene(const Ref<RenderSceneBuffers> &p_render_buffers, RID p_scenario, RID p_shadow_atlas, float p_output_max_linear_value) override;
	// The jitter offsets cycled through by temporal anti-aliasing, in units of half a pixel.
	const LocalVector<Vector2> &get_camera_jitter_array() const { return camera_jitter_array; }
	// The camera of the last render_camera call, as the scene pass receives it.
	const RendererSceneRender::CameraData &get_last_camera_data() const { return last_camera_data; }

	// ---- The queue and the frame.
	void queue_instance_update(Instance *p_instance, bool p_update_aabb, bool p_update_dependencies);
	void update_queued_instances();
	void update() override;
	void render_probes() override;
	void update_visibility_notifiers() override;
	bool free(RID p_rid) override;
	void set_scene_render(RendererSceneRender *p_scene_render) override;

	RendererSceneCull();
	// Copying would leave the intrusive lists and raw pointers of the copy tied to the original's
	// objects, and there is one static singleton pointer.
	RendererSceneCull(const RendererSceneCull &) = delete;
	RendererSceneCull &operator=(const RendererSceneCull &) = delete;
	~RendererSceneCull() override;
};
