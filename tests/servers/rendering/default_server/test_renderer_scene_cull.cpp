// The scene culler over the dummy renderer, with lights from a recording light storage: cameras,
// instance defaults, the queries and the light pairing over ten thousand random instances against
// brute force, the index box snapping, visibility-parent cycles, the 64 viewport bits, freeing,
// and the refused lightmap and surface-override arguments.
#include "servers/rendering/dummy/rasterizer_dummy.h"
#include "servers/rendering/dummy/storage/light_storage.h"
#include "servers/rendering/dummy/storage/mesh_storage.h"
#include "servers/rendering/dummy/storage/utilities.h"
#include "servers/rendering/renderer_scene_cull.h"

#include "tests/servers/rendering/default_server/default_server_test_environment.h"

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <vector>

namespace {

namespace RSE = RenderingServerEnums;
using Instance = RendererSceneCull::Instance;
using Scenario = RendererSceneCull::Scenario;

// Lights that exist only as the bounds and cull mask the test gives them.
class SceneCullLights : public RendererDummy::LightStorage {
public:
	// The defaults describe an omni light that reaches all 32 layers.
	struct Light {
		AABB aabb;
		uint32_t cull_mask = 0xFFFFFFFF;
		RSE::LightType type = RSE::LIGHT_OMNI;
	};
	HashMap<uint64_t, Light> lights;
	// owns_light goes by the id alone, so these ids must not coincide with those of other
	// storages. Counting from 2^62 keeps them far from small numbers.
	uint64_t next = (uint64_t(1) << 62);

	RID make(const AABB &p_aabb, uint32_t p_cull_mask, RSE::LightType p_type = RSE::LIGHT_OMNI) {
		const RID rid = RID::from_uint64(next++);
		lights[rid.get_id()] = { p_aabb, p_cull_mask, p_type };
		return rid;
	}
	bool owns_light(RID p_rid) const { return lights.has(p_rid.get_id()); }
	AABB light_get_aabb(RID p_rid) const override { return lights.has(p_rid.get_id()) ? lights[p_rid.get_id()].aabb : AABB(); }
	// An unknown light gets the mask 0, which shares no bit with any layer, so it can pair with
	// nothing.
	uint32_t light_get_cull_mask(RID p_rid) const override { return lights.has(p_rid.get_id()) ? lights[p_rid.get_id()].cull_mask : 0; }
	RSE::LightType light_get_type(RID p_rid) const override { return lights.has(p_rid.get_id()) ? lights[p_rid.get_id()].type : RSE::LIGHT_OMNI; }
};

// Lets the culler recognise the test's lights: a handle found in SceneCullLights is reported as a
// light base, and the rest are left to the dummy renderer's own lookup.
class SceneCullUtilities : public RendererDummy::Utilities {
public:
	// Null until the rasterizer's constructor sets it; until then get_base_type falls through to
	// the base class.
	SceneCullLights *lights = nullptr;
	RSE::InstanceType get_base_type(RID p_rid) const override {
		return lights && lights->owns_light(p_rid) ? RSE::INSTANCE_LIGHT : RendererDummy::Utilities::get_base_type(p_rid);
	}
};

// The dummy renderer with two storages replaced. Both are members, so they live exactly as long as
// the rasterizer, and the pointer between them stays valid.
class SceneCullRasterizer : public RasterizerDummy {
public:
	SceneCullLights scene_lights;
	SceneCullUtilities scene_utilities;

	SceneCullRasterizer() { scene_utilities.lights = &scene_lights; }
	static RendererCompositor *create() { return memnew(SceneCullRasterizer); }
	RendererLightStorage *get_light_storage() override { return &scene_lights; }
	RendererUtilities *get_utilities() override { return &scene_utilities; }
};

// Gives each test a culler with one empty scenario. Instances and meshes made through the helpers
// are remembered and released in TearDown.
class RendererSceneCullTest : public testing::Test {
protected:
	SceneCullRasterizer *rasterizer = nullptr;
	RendererSceneCull *culler = nullptr;
	RID scenario;
	// Instances to free in TearDown. A test that frees one itself must erase it here, or it would
	// be freed twice.
	std::vector<RID> made;

	void SetUp() override {
		rasterizer = static_cast<SceneCullRasterizer *>(SceneCullRasterizer::create());
		culler = memnew(RendererSceneCull);
		culler->set_scene_render(rasterizer->get_scene());
		scenario = culler->scenario_allocate();
		culler->scenario_initialize(scenario);
	}
	// Releases things in order of dependence: instances before the scenario they stand in, both
	// before the culler, then the meshes, and last the rasterizer whose storage holds those
	// meshes.
	void TearDown() override {
		for (const RID &rid : made) {
			culler->free(rid);
		}
		culler->free(scenario);
		memdelete(culler);
		for (const RID &mesh : meshes) {
			rasterizer->get_mesh_storage()->mesh_free(mesh);
		}
		memdelete(rasterizer);
	}

	std::vector<RID> meshes;
	// Makes a mesh without surfaces. It has no geometry of its own to give bounds, which is why
	// geometry() sets a custom box.
	RID mesh() {
		RendererMeshStorage *storage = rasterizer->get_mesh_storage();
		const RID rid = storage->mesh_allocate();
		storage->mesh_initialize(rid);
		meshes.push_back(rid);
		return rid;
	}
	// Adds an instance with the given base and scenario. Both setters may only queue work, so
	// tests that read derived state call update_queued_instances first.
	RID instance(RID p_base, RID p_scenario) {
		const RID rid = culler->instance_allocate();
		culler->instance_initialize(rid);
		culler->instance_set_base(rid, p_base);
		culler->instance_set_scenario(rid, p_scenario);
		made.push_back(rid);
		return rid;
	}
	// A mesh instance whose bounds are p_box around the origin, placed at p_origin.
	RID geometry(const AABB &p_box, const Vector3 &p_origin, uint64_t p_object) {
		const RID rid = instance(mesh(), scenario);
		culler->instance_set_custom_aabb(rid, p_box);
		culler->instance_set_transform(rid, Transform3D(Basis(), p_origin));
		culler->instance_attach_object_instance_id(rid, ObjectID(p_object));
		return rid;
	}
	// Looks up the culler's own record, or null once the instance is freed. The pointer must not
	// be kept past that point.
	Instance *record(RID p_rid) { return culler->instance_owner.get_or_null(p_rid); }
};

// A set ignores order, which the queries need not keep, but it also hides duplicates; a test that
// cares compares the sizes as well.
std::set<uint64_t> scene_cull_ids(const Vector<ObjectID> &p_ids) {
	std::set<uint64_t> ids;
	for (const ObjectID &id : p_ids) {
		ids.insert(uint64_t(id));
	}
	return ids;
}

// Overlap with borders, the queries' box test.
bool scene_cull_touches(const AABB &p_a, const AABB &p_b) {
	for (int axis = 0; axis < 3; axis++) {
		// Separate only when there is a real gap. On one axis, [0, 1] and [1, 2] give 0 > 2 and 1
		// > 1, both false, so boxes that share a border count as touching.
		if (p_a.position[axis] > p_b.position[axis] + p_b.size[axis] || p_b.position[axis] > p_a.position[axis] + p_a.size[axis]) {
			return false;
		}
	}
	return true;
}

// Strict overlap on all three axes, the pairing test.
bool scene_cull_overlaps(const AABB &p_a, const AABB &p_b) {
	for (int axis = 0; axis < 3; axis++) {
		// With >= a shared border separates: for [0, 1] and [1, 2], 1 >= 1 is true and the boxes
		// do not overlap. This is the difference from scene_cull_touches.
		if (p_a.position[axis] >= p_b.position[axis] + p_b.size[axis] || p_b.position[axis] >= p_a.position[axis] + p_a.size[axis]) {
			return false;
		}
	}
	return true;
}

// The segment from p_from to p_to meets the box (slab test in double precision).
bool scene_cull_segment_hits(const Vector3 &p_from, const Vector3 &p_to, const AABB &p_box) {
	// The part of the segment still inside all the slabs seen so far, from 0 at p_from to 1 at
	// p_to. Each axis can only narrow it.
	double t0 = 0.0;
	double t1 = 1.0;
	for (int axis = 0; axis < 3; axis++) {
		const double start = p_from[axis];
		// Widened to double before subtracting, so the difference is not rounded to float first.
		const double delta = double(p_to[axis]) - start;
		const double low = p_box.position[axis];
		const double high = double(p_box.position[axis]) + p_box.size[axis];
		// Parallel to this pair of faces: dividing by delta is impossible, and the segment lies
		// either wholly within the slab or wholly outside it.
		if (delta == 0.0) {
			if (start < low || start > high) {
				return false;
			}
			continue;
		}
		// Where the line crosses the two faces. Going from 0 to 10 through the slab [2, 4] gives
		// 0.2 and 0.4.
		double a = (low - start) / delta;
		double b = (high - start) / delta;
		// A segment that runs backwards meets the high face first. From 10 to 0 through [2, 4]
		// gives a = 0.8 and b = 0.6, so they are swapped.
		if (a > b) {
			std::swap(a, b);
		}
		t0 = std::max(t0, a);
		t1 = std::min(t1, b);
		// An interval shrunk to a single point still counts as a hit, so grazing an edge agrees
		// with the touching rule of the box queries.
		if (t0 > t1) {
			return false;
		}
	}
	return true;
}

} // namespace

TEST_F(RendererSceneCullTest, NewCamerasAndInstancesHoldTheirDefaults) {
	const RID camera = culler->camera_allocate();
	culler->camera_initialize(camera);
	const RendererSceneCull::Camera *record_camera = culler->camera_owner.get_or_null(camera);
	ASSERT_NE(record_camera, nullptr);
	EXPECT_EQ(record_camera->type, RendererSceneCull::CAMERA_PERSPECTIVE);
	EXPECT_FLOAT_EQ(record_camera->fov, 75.0f);
	EXPECT_FLOAT_EQ(record_camera->z_near, 0.05f);
	EXPECT_FLOAT_EQ(record_camera->z_far, 4000.0f);
	EXPECT_FLOAT_EQ(record_camera->size, 1.0f);
	EXPECT_EQ(record_camera->cull_mask, 0xFFFFFFFFu);
	culler->camera_set_orthogonal(camera, 3.0f, 0.5f, 50.0f);
	culler->camera_set_frustum(camera, 2.0f, Vector2(1, 2), 0.1f, 10.0f);
	EXPECT_EQ(record_camera->type, RendererSceneCull::CAMERA_FRUSTUM);
	// Neither the orthogonal nor the frustum setter takes a field of view.
	EXPECT_FLOAT_EQ(record_camera->fov, 75.0f); // Kept through the other projections.
	EXPECT_EQ(record_camera->offset, Vector2(1, 2));
	culler->camera_set_transform(camera, Transform3D(Basis().scaled(Vector3(2, 3, 4)), Vector3(5, 6, 7)));
	// The scale of (2, 3, 4) is removed and leaves the identity basis, while the origin is kept as
	// given.
	EXPECT_TRUE(record_camera->transform.basis.is_equal_approx(Basis()));
	EXPECT_EQ(record_camera->transform.origin, Vector3(5, 6, 7));
	EXPECT_TRUE(culler->is_camera(camera));
	EXPECT_TRUE(culler->free(camera));
	EXPECT_FALSE(culler->is_camera(camera));

	const RID rid = culler->instance_allocate();
	culler->instance_initialize(rid);
	made.push_back(rid);
	const Instance *fresh = record(rid);
	EXPECT_EQ(fresh->base_type, RSE::INSTANCE_NONE);
	EXPECT_EQ(fresh->layer_mask, 1u);
	EXPECT_EQ(fresh->cast_shadows, RSE::SHADOW_CASTING_SETTING_ON);
	EXPECT_TRUE(fresh->visible);
	EXPECT_TRUE(fresh->uses_baked_light);
	EXPECT_FLOAT_EQ(fresh->lod_bias, 1.0f);
	// -1 means that the instance has no slot in the scenario's arrays; the visibility index below
	// follows the same convention.
	EXPECT_EQ(fresh->array_index, -1);
	EXPECT_EQ(fresh->visibility_index, -1);
	EXPECT_EQ(fresh->version, 1u);
	// Without a base an update changes the version only.
	culler->instance_set_scenario(rid, scenario);
	culler->update_queued_instances();
	EXPECT_EQ(fresh->version, 2u);
	// Having a scenario is not enough: without a base there is nothing to put in the index.
	EXPECT_FALSE(fresh->is_indexed());
}

// Compares each query with a plain loop over all the boxes, first with freshly placed instances,
// then after moves, and last after hiding a third of them.
TEST_F(RendererSceneCullTest, QueriesOverTenThousandInstancesMatchBruteForce) {
	// The fixed seed repeats the same scene on each run, so a reported query number can be looked
	// at again.
	std::mt19937 random(12345);
	std::uniform_real_distribution<float> position(-500.0f, 500.0f);
	std::uniform_real_distribution<float> extent(0.1f, 20.0f);
	struct Placed {
		RID rid;
		AABB box;
		uint64_t id;
	};
	std::vector<Placed> placed;
	for (int i = 0; i < 10000; i++) {
		// The low corner is at -1 on each axis and the sides run from 0.1 to 20, so the boxes are
		// mostly not centred on their instance's origin.
		const AABB local(Vector3(-1, -1, -1), Vector3(extent(random), extent(random), extent(random)));
		const Vector3 origin(position(random), position(random), position(random));
		const uint64_t id = 1000 + uint64_t(i);
		// The expected world box is worked out here from the origin and the local box, not read
		// back from the culler, so a wrong bound there would show.
		placed.push_back({ geometry(local, origin, id), AABB(local.position + origin, local.size), id });
	}
	// Demands exact equality, so it fits only instances that have not moved since they were
	// inserted. After moves the looser check further down is needed.
	auto check_boxes = [&](int p_queries) {
		for (int q = 0; q < p_queries; q++) {
			const Vector3 corner(position(random), position(random), position(random));
			const AABB box(corner, Vector3(extent(random), extent(random), extent(random)) * 5.0f);
			std::set<uint64_t> expected;
			for (const Placed &entry : placed) {
				if (scene_cull_touches(entry.box, box)) {
					expected.insert(entry.id);
				}
			}
			const Vector<ObjectID> found = culler->instances_cull_aabb(box, scenario);
			// The set comparison below cannot see an instance returned twice; this count can.
			EXPECT_EQ(found.size(), int64_t(expected.size()));
			EXPECT_EQ(scene_cull_ids(found), expected) << "query " << q;
		}
	};
	check_boxes(50);

	for (int q = 0; q < 30; q++) {
		const Vector3 from(position(random), position(random), position(random));
		const Vector3 to(position(random), position(random), position(random));
		std::set<uint64_t> expected;
		for (const Placed &entry : placed) {
			if (scene_cull_segment_hits(from, to, entry.box)) {
				expected.insert(entry.id);
			}
		}
		EXPECT_EQ(scene_cull_ids(culler->instances_cull_ray(from, to, scenario)), expected) << "ray " << q;
	}

	for (int q = 0; q < 20; q++) {
		// A box given as six outward planes.
		const Vector3 low(position(random), position(random), position(random));
		const Vector3 high = low + Vector3(extent(random), extent(random), extent(random)) * 5.0f;
		Vector<Plane> planes;
		planes.push_back(Plane(Vector3(1, 0, 0), high.x));
		// The normal points out of the box, so the limit changes sign: x >= low.x becomes -x <=
		// -low.x. With low.x = 3 the plane's distance is -3.
		planes.push_back(Plane(Vector3(-1, 0, 0), -low.x));
		planes.push_back(Plane(Vector3(0, 1, 0), high.y));
		planes.push_back(Plane(Vector3(0, -1, 0), -low.y));
		planes.push_back(Plane(Vector3(0, 0, 1), high.z));
		planes.push_back(Plane(Vector3(0, 0, -1), -low.z));
		std::set<uint64_t> expected;
		for (const Placed &entry : placed) {
			// Six axis-aligned planes enclose exactly this box, so the box test can serve as the
			// reference.
			if (scene_cull_touches(entry.box, AABB(low, high - low))) {
				expected.insert(entry.id);
			}
		}
		EXPECT_EQ(scene_cull_ids(culler->instances_cull_convex(planes, scenario)), expected) << "convex " << q;
	}

	// Move a fifth of them by less than their size: the index snaps its boxes outward, so every
	// exact match is still found and nothing found lies far from the box.
	for (size_t i = 0; i < placed.size(); i += 5) {
		const Vector3 step(0.3f, -0.2f, 0.1f);
		culler->instance_set_transform(placed[i].rid, Transform3D(Basis(), record(placed[i].rid)->transform.origin + step));
		// The test's own copy moves along, or the expected sets would describe the old places.
		placed[i].box.position += step;
	}
	for (int q = 0; q < 30; q++) {
		const Vector3 corner(position(random), position(random), position(random));
		const AABB box(corner, Vector3(extent(random), extent(random), extent(random)) * 5.0f);
		std::set<uint64_t> exact;
		// The outer limit of what the index may return. exact holds what it must return, and the
		// answer has to lie between the two.
		std::set<uint64_t> near;
		for (const Placed &entry : placed) {
			if (scene_cull_touches(entry.box, box)) {
				exact.insert(entry.id);
			}
			// Grows each side by twice the longest side: a box 10 long at its longest gains 20 in
			// every direction.
			if (scene_cull_touches(entry.box.grow(entry.box.get_longest_axis_size() * 2.0f), box)) {
				near.insert(entry.id);
			}
		}
		const std::set<uint64_t> found = scene_cull_ids(culler->instances_cull_aabb(box, scenario));
		// std::includes needs sorted ranges, which std::set provides. This line checks that
		// nothing is missing, and the next that nothing far away was returned.
		EXPECT_TRUE(std::includes(found.begin(), found.end(), exact.begin(), exact.end())) << "moved query " << q;
		EXPECT_TRUE(std::includes(near.begin(), near.end(), found.begin(), found.end())) << "moved query " << q;
	}

	// Hidden instances leave the index at once.
	for (size_t i = 0; i < placed.size(); i += 3) {
		culler->instance_set_visible(placed[i].rid, false);
	}
	// Encloses the whole scene, since origins stay within 500 and sides within 20, so that the
	// count depends on visibility alone.
	const AABB everything(Vector3(-1000, -1000, -1000), Vector3(2000, 2000, 2000));
	// The loop hides indices 0, 3, 6 and so on, which is the count divided by three and rounded
	// up: (10000 + 2) / 3 = 3334 hidden, 6666 left.
	EXPECT_EQ(culler->instances_cull_aabb(everything, scenario).size(), int64_t(placed.size() - (placed.size() + 2) / 3));
	Scenario *state = culler->scenario_owner.get_or_null(scenario);
	EXPECT_EQ(state->instance_data.size(), state->instance_aabbs.size());
	for (uint32_t i = 0; i < state->instance_data.size(); i++) {
		// Taking instances out must leave no holes and must correct the index of a record that
		// changed its slot, because array_index is how an instance finds its entry in both arrays.
		EXPECT_EQ(state->instance_data[i].instance->array_index, int32_t(i));
	}
}

// After each kind of change, rebuilds the expected geometry and light pairs by testing every
// combination, and compares them with the light set kept by each geometry.
TEST_F(RendererSceneCullTest, LightPairsMatchBruteForceThroughMovesMasksAndHiding) {
	std::mt19937 random(777);
	std::uniform_real_distribution<float> position(-60.0f, 60.0f);
	std::uniform_real_distribution<float> extent(0.5f, 12.0f);
	std::uniform_int_distribution<uint32_t> mask(0, 15);
	// A renderer that draws lights asks for light pairs, so that layer changes rebuild them.
	culler->set_geometry_pair_mask(1 << RSE::INSTANCE_LIGHT);
	std::vector<RID> geometries;
	std::vector<RID> lights;
	for (int i = 0; i < 2000; i++) {
		const RID rid = geometry(AABB(Vector3(), Vector3(extent(random), extent(random), extent(random))), Vector3(position(random), position(random), position(random)), uint64_t(i + 1));
		// The shift binds tighter than the or, so one of bits 0 to 2 is set whatever the random
		// mask is. For i = 5 that is 1 << 2 = 4, and no geometry starts without a layer.
		culler->instance_set_layer_mask(rid, mask(random) | 1u << (i % 3));
		geometries.push_back(rid);
	}
	for (int i = 0; i < 200; i++) {
		const AABB light_box(Vector3(-5, -5, -5), Vector3(extent(random), extent(random), extent(random)) * 2.0f);
		// The random mask may be 0; such a light must stay without pairs.
		const RID base = rasterizer->scene_lights.make(light_box, mask(random));
		const RID rid = instance(base, scenario);
		culler->instance_set_transform(rid, Transform3D(Basis(), Vector3(position(random), position(random), position(random))));
		lights.push_back(rid);
	}
	auto check = [&](const char *p_stage) {
		// Moves and mask changes may still be queued, so the pairs are brought up to date before
		// they are read.
		culler->update_queued_instances();
		int pairs = 0;
		for (const RID &g : geometries) {
			Instance *geometry_record = record(g);
			// The cast is valid because these instances have a mesh as their base, so their base
			// data is geometry data.
			const auto *data = static_cast<RendererSceneCull::InstanceGeometryData *>(geometry_record->base_data);
			std::set<Instance *> expected;
			for (const RID &l : lights) {
				Instance *light = record(l);
				const uint32_t cull_mask = rasterizer->scene_lights.light_get_cull_mask(light->base);
				// Four conditions: both are in the index, their boxes overlap strictly, and the
				// layers share a bit with the light's mask. Layers 5 and mask 2 share none, for
				// example. The boxes come from the records, so this checks the pairing and not the
				// bounds.
				if (geometry_record->is_indexed() && light->is_indexed() && scene_cull_overlaps(geometry_record->transformed_aabb, light->transformed_aabb) && (geometry_record->layer_mask & cull_mask)) {
					expected.insert(light);
				}
			}
			std::set<Instance *> actual;
			for (Instance *light : data->lights) {
				actual.insert(light);
			}
			EXPECT_EQ(actual, expected) << p_stage;
			pairs += int(actual.size());
		}
		// Returned so that a caller can make sure there was something to compare; empty sets on
		// both sides would also be equal.
		return pairs;
	};
	EXPECT_GT(check("placed"), 100);
	for (size_t i = 0; i < geometries.size(); i += 4) {
		culler->instance_set_transform(geometries[i], Transform3D(Basis(), Vector3(position(random), position(random), position(random))));
	}
	for (size_t i = 0; i < lights.size(); i += 3) {
		culler->instance_set_transform(lights[i], Transform3D(Basis(), Vector3(position(random), position(random), position(random))));
	}
	check("moved");
	for (size_t i = 1; i < geometries.size(); i += 7) {
		// No extra bit is added this time, so a geometry may lose all its layers and with them all
		// its pairs.
		culler->instance_set_layer_mask(geometries[i], mask(random));
	}
	for (size_t i = 0; i < lights.size(); i += 5) {
		// A hidden light leaves the index, so the expected sets drop it while its handle stays in
		// the list for showing it again.
		culler->instance_set_visible(lights[i], false);
	}
	for (size_t i = 2; i < geometries.size(); i += 9) {
		culler->instance_set_visible(geometries[i], false);
	}
	check("masks and hiding");
	for (size_t i = 0; i < lights.size(); i += 5) {
		culler->instance_set_visible(lights[i], true);
	}
	check("shown again");
	// Freeing a light drops its pairs from every geometry.
	for (size_t i = 0; i < lights.size(); i += 2) {
		culler->free(lights[i]);
		// Already freed, so TearDown must not see it again.
		made.erase(std::find(made.begin(), made.end(), lights[i]));
	}
	std::vector<RID> remaining;
	for (size_t i = 1; i < lights.size(); i += 2) {
		remaining.push_back(lights[i]);
	}
	// check captures the list by reference and uses the new one from here on. A freed handle left
	// in it would give a null record.
	lights = remaining;
	// Compares pointers only, so a geometry that still held a freed light would differ from its
	// expected set.
	check("freed");
}

TEST_F(RendererSceneCullTest, AMovingBoxSnapsToThePowerOfTwoGrid) {
	const RID rid = geometry(AABB(Vector3(), Vector3(1, 1, 1)), Vector3(0.3f, 0, 0), 1);
	culler->update_queued_instances();
	const Scenario *state = culler->scenario_owner.get_or_null(scenario);
	// With a single geometry in the scenario, the root of the tree is its leaf.
	const DynamicBVH::Node *leaf = state->indexers[RendererSceneCull::INDEXER_GEOMETRY].get_root();
	ASSERT_NE(leaf, nullptr);
	EXPECT_TRUE(leaf->volume.min.is_equal_approx(Vector3(0.3f, 0, 0))); // The first insertion is exact.
	culler->instance_set_transform(rid, Transform3D(Basis(), Vector3(0.4f, 0, 0)));
	culler->update_queued_instances();
	leaf = state->indexers[RendererSceneCull::INDEXER_GEOMETRY].get_root();
	EXPECT_TRUE(leaf->volume.min.is_equal_approx(Vector3(0, 0, 0)));
	// The exact box now ends at (1.4, 1, 1), yet the stored one reaches 2 on all axes, including y
	// and z where the limit was a whole number already.
	EXPECT_TRUE(leaf->volume.max.is_equal_approx(Vector3(2, 2, 2)));
	// The array beside the tree keeps the exact box, untouched by the snapping. It holds the three
	// low limits and then the three high ones: 0.4 at index 0, and 0.4 + 1 = 1.4 at index 3.
	const RendererSceneCull::InstanceBounds &bounds = state->instance_aabbs[record(rid)->array_index];
	EXPECT_FLOAT_EQ(bounds.bounds[0], 0.4f);
	EXPECT_FLOAT_EQ(bounds.bounds[3], 1.4f);
	EXPECT_FLOAT_EQ(bounds.bounds[4], 1.0f);
}

TEST_F(RendererSceneCullTest, AVisibilityParentCycleIsRefused) {
	const RID a = geometry(AABB(Vector3(), Vector3(1, 1, 1)), Vector3(), 1);
	const RID b = geometry(AABB(Vector3(), Vector3(1, 1, 1)), Vector3(), 2);
	const RID c = geometry(AABB(Vector3(), Vector3(1, 1, 1)), Vector3(), 3);
	const RID d = geometry(AABB(Vector3(), Vector3(1, 1, 1)), Vector3(), 4);
	// The second argument is the parent, so these three calls build the chain a, b, c, d with d at
	// the top.
	culler->instance_set_visibility_parent(a, b);
	culler->instance_set_visibility_parent(b, c);
	culler->instance_set_visibility_parent(c, d);
	// The depth counts the levels below an instance: c, b and a under d make 3.
	EXPECT_EQ(record(d)->visibility_dependencies_depth, 3u);
	ErrorCapture capture;
	// Would close the loop, since d is already an ancestor of a.
	culler->instance_set_visibility_parent(d, a);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Cycle detected in the visibility dependencies tree. The latest change to visibility_parent will have no effect.");
	EXPECT_EQ(record(d)->visibility_parent, nullptr);
	// The link has two ends, the child's parent pointer and the parent's set of dependants. A
	// refused change must leave both as they were, and the depth too.
	EXPECT_FALSE(record(a)->visibility_dependencies.has(record(d)));
	EXPECT_EQ(record(d)->visibility_dependencies_depth, 3u);
	// Making c its own grandparent keeps the parent it had.
	culler->instance_set_visibility_parent(c, a);
	// The refusal must come before the old parent is let go, or c would end up with none.
	EXPECT_EQ(record(c)->visibility_parent, record(d));
	EXPECT_TRUE(record(d)->visibility_dependencies.has(record(c)));
	// An instance with dependants may be freed: they are left without a parent.
	culler->free(d);
	made.erase(std::find(made.begin(), made.end(), d));
	// The record of d is gone, so a pointer kept here would dangle.
	EXPECT_EQ(record(c)->visibility_parent, nullptr);
}

TEST_F(RendererSceneCullTest, SixtyFiveViewportsShareTheLastBit) {
	const Scenario *state = culler->scenario_owner.get_or_null(scenario);
	for (int i = 0; i < 64; i++) {
		culler->scenario_add_viewport_visibility_mask(scenario, RID::from_uint64(100 + uint64_t(i)));
		// Each viewport takes the lowest free bit, in the order of adding: i = 0 gets 1, i = 5
		// gets 32.
		EXPECT_EQ(state->viewport_visibility_masks[RID::from_uint64(100 + uint64_t(i))], uint64_t(1) << i);
	}
	ErrorCapture capture;
	culler->scenario_add_viewport_visibility_mask(scenario, RID::from_uint64(500));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Only 64 viewports per scenario allowed when using visibility ranges.");
	// With all the bits taken the viewport is still registered, on bit 63, which the viewport 163
	// already holds.
	EXPECT_EQ(state->viewport_visibility_masks[RID::from_uint64(500)], uint64_t(1) << 63);
	culler->scenario_remove_viewport_visibility_mask(scenario, RID::from_uint64(500));
	// The removal clears bit 63 in the used set, which leaves bits 0 to 62.
	EXPECT_EQ(state->used_viewport_bits, ~(uint64_t(1) << 63));
	// Handle 102 was added at i = 2 and so held bit 2.
	culler->scenario_remove_viewport_visibility_mask(scenario, RID::from_uint64(102));
	culler->scenario_remove_viewport_visibility_mask(scenario, RID::from_uint64(999)); // Never added.
	culler->scenario_add_viewport_visibility_mask(scenario, RID::from_uint64(600));
	// Bits 2 and 63 are both free now, and the lower one is handed out: 1 << 2 = 4.
	EXPECT_EQ(state->viewport_visibility_masks[RID::from_uint64(600)], uint64_t(1) << 2);
	// Still the one error from above, so removing an unknown viewport is silent.
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST_F(RendererSceneCullTest, BadLightmapsAndSurfaceIndicesAreRefused) {
	const RID a = geometry(AABB(Vector3(), Vector3(1, 1, 1)), Vector3(), 1);
	const RID not_a_lightmap = geometry(AABB(Vector3(), Vector3(1, 1, 1)), Vector3(), 2);
	ErrorCapture capture;
	// A geometry instance named as a lightmap would be read as lightmap data.
	culler->instance_geometry_set_lightmap(a, not_a_lightmap, Rect2(0, 0, 1, 1), 0);
	EXPECT_EQ(capture.errors.size(), 1u);
	// The refused call must not leave a pointer of the wrong kind behind.
	EXPECT_EQ(record(a)->lightmap, nullptr);
	// Indices a script may pass: beyond the most surfaces a mesh has, or negative.
	culler->instance_set_surface_override_material(a, 2147483647, RID());
	culler->instance_set_surface_override_material(a, 256, RID());
	culler->instance_set_surface_override_material(a, -1, RID());
	// One error from the lightmap and one from each of the three indices.
	EXPECT_EQ(capture.errors.size(), 4u);
	// The check comes before any resizing; growing first would try to make room for 2147483647
	// entries.
	EXPECT_EQ(record(a)->materials.size(), 0);
	// Surface 3 of a mesh without surfaces grows the list to four.
	culler->instance_set_surface_override_material(a, 3, RID());
	EXPECT_EQ(record(a)->materials.size(), 4);
}

TEST_F(RendererSceneCullTest, FreeingAScenarioLeavesItsInstancesOutside) {
	const RID other = culler->scenario_allocate();
	culler->scenario_initialize(other);
	const RID a = geometry(AABB(Vector3(), Vector3(1, 1, 1)), Vector3(), 1);
	// Moves the instance out of the fixture's scenario, where geometry() had placed it.
	culler->instance_set_scenario(a, other);
	culler->update_queued_instances();
	EXPECT_TRUE(record(a)->is_indexed());
	// Frees the scenario but not the instance, which is detached and stays in made for TearDown.
	EXPECT_TRUE(culler->free(other));
	EXPECT_EQ(record(a)->scenario, nullptr);
	EXPECT_FALSE(record(a)->is_indexed());
	ErrorCapture capture;
	// A query on a freed scenario reports one error and finds nothing.
	EXPECT_TRUE(culler->instances_cull_aabb(AABB(Vector3(), Vector3(1, 1, 1)), other).is_empty());
	EXPECT_EQ(capture.errors.size(), 1u);
	// An unknown handle is refused, while the null handle below is accepted as nothing to do.
	EXPECT_FALSE(culler->free(RID::from_uint64(99999)));
	EXPECT_TRUE(culler->free(RID()));
}

// A setter given the value already held should cause no work. Each case starts from an empty queue
// and tells whether its one call put the instance in it.
TEST_F(RendererSceneCullTest, SettersQueueOnlyWhatTheirValuesChange) {
	const RID rid = geometry(AABB(Vector3(), Vector3(1, 1, 1)), Vector3(1, 2, 3), 1);
	culler->update_queued_instances();
	Instance *placed = record(rid);
	ASSERT_TRUE(placed->is_indexed());
	struct QueueCase {
		const char *setter;
		std::function<void()> call;
		bool queued;
	};
	// The cases run in this order and build on each other: the unchanged flag has to be tried
	// before the case that turns it on, and the unchanged transform before the new origin.
	const std::vector<QueueCase> cases = {
		{ "the same transform", [&]() { culler->instance_set_transform(rid, Transform3D(Basis(), Vector3(1, 2, 3))); }, false },
		{ "a new origin", [&]() { culler->instance_set_transform(rid, Transform3D(Basis(), Vector3(1, 2, 4))); }, true },
		{ "a teleport", [&]() { culler->instance_teleport(rid); }, false },
		{ "the same dynamic GI flag", [&]() { culler->instance_geometry_set_flag(rid, RSE::INSTANCE_FLAG_USE_DYNAMIC_GI, false); }, false },
		{ "a new dynamic GI flag", [&]() { culler->instance_geometry_set_flag(rid, RSE::INSTANCE_FLAG_USE_DYNAMIC_GI, true); }, true },
		{ "the same skeleton", [&]() { culler->instance_attach_skeleton(rid, RID()); }, false },
		{ "a cast-shadows setting", [&]() { culler->instance_geometry_set_cast_shadows_setting(rid, RSE::SHADOW_CASTING_SETTING_SHADOWS_ONLY); }, true },
		{ "a lod bias", [&]() { culler->instance_geometry_set_lod_bias(rid, 2.0f); }, false },
		{ "an extra margin", [&]() { culler->instance_set_extra_visibility_margin(rid, 0.5f); }, true },
	};
	for (const QueueCase &entry : cases) {
		// Empties the queue, so that a case does not see the instance queued by the one before it.
		culler->update_queued_instances();
		entry.call();
		EXPECT_EQ(culler->is_instance_queued(rid), entry.queued) << entry.setter;
	}
	culler->update_queued_instances();
	// Shadows only sets both cast bits in the cull record; the margin grew the local box.
	const RendererSceneCull::InstanceData *data = placed->data();
	ASSERT_NE(data, nullptr);
	EXPECT_NE(data->flags & RendererSceneCull::FLAG_CASTS_SHADOWS, 0u);
	EXPECT_NE(data->flags & RendererSceneCull::FLAG_CASTS_SHADOWS_ONLY, 0u);
	// The margin of 0.5 is added on both sides: a box from 0 to 1 becomes one that starts at -0.5
	// with a size of 2.
	EXPECT_TRUE(placed->aabb.is_equal_approx(AABB(Vector3(-0.5f, -0.5f, -0.5f), Vector3(2, 2, 2))));

	// An all-zero custom box removes it; outside any scenario a custom box queues nothing.
	culler->instance_set_custom_aabb(rid, AABB());
	EXPECT_EQ(placed->custom_aabb, nullptr);
	const RID outside = culler->instance_allocate();
	culler->instance_initialize(outside);
	made.push_back(outside);
	culler->instance_set_custom_aabb(outside, AABB(Vector3(5, 5, 5), Vector3()));
	EXPECT_FALSE(culler->is_instance_queued(outside));
	// The size is zero but the position is not, so this box is not the all-zero one that means
	// removal, and it is stored as given.
	ASSERT_NE(record(outside)->custom_aabb, nullptr);
	EXPECT_EQ(*record(outside)->custom_aabb, AABB(Vector3(5, 5, 5), Vector3()));

	// Hiding drops the instance from the index at once.
	culler->update_queued_instances();
	culler->instance_set_visible(rid, false);
	// Read without running the queue, so the removal must have happened inside the setter.
	EXPECT_FALSE(placed->is_indexed());
	EXPECT_TRUE(culler->instances_cull_aabb(AABB(Vector3(-10, -10, -10), Vector3(20, 20, 20)), scenario).is_empty());
}

// Runs the range check on hand-made entries, with no culler or scenario. The check both returns a
// verdict and stores it in the viewport's bit, where the next check finds it.
TEST(RendererSceneCullRanges, TheDistanceTestKeepsItsHysteresisPerViewport) {
	using Entry = RendererSceneCull::InstanceVisibilityData;
	// The result is 0 when shown, -1 when beyond the end and 1 when nearer than the beginning.
	struct RangeCase {
		float distance;
		bool shown_before;
		int result;
	};
	// End 10 with an end margin of 2, fade disabled: a shown instance hides beyond 12, a hidden one
	// shows again within 8.
	const RangeCase far_cases[] = {
		{ 11.0f, true, 0 },
		{ 12.5f, true, -1 },
		{ 9.0f, false, -1 },
		{ 7.5f, false, 0 },
	};
	for (const RangeCase &entry_case : far_cases) {
		Entry entry;
		entry.range_end = 10.0f;
		entry.range_end_margin = 2.0f;
		// The bit 0x4 stands for the viewport being checked; set, it says that the instance was
		// shown last time.
		entry.viewport_state_bits = entry_case.shown_before ? 0x4 : 0x0;
		// The margin moves the limit away from the present state. At 11 a shown instance is within
		// 10 + 2 = 12 and stays; at 9 a hidden one is beyond 10 - 2 = 8 and stays hidden. Without
		// it an instance near 10 would flicker.
		EXPECT_EQ(RendererSceneCull::visibility_range_check(entry, Vector3(entry_case.distance, 0, 0), 0x4), entry_case.result) << entry_case.distance;
		// The bit must follow the verdict, since the next check picks its limit by it.
		EXPECT_EQ((entry.viewport_state_bits & 0x4) != 0, entry_case.result == 0) << entry_case.distance;
	}
	// A begin limit only: too near below it; a range with no end never hides for distance.
	Entry near;
	near.range_begin = 5.0f;
	// 4 is below the beginning at 5, which gives 1 and not the -1 of being too far.
	EXPECT_EQ(RendererSceneCull::visibility_range_check(near, Vector3(4, 0, 0), 1), 1);
	EXPECT_EQ(RendererSceneCull::visibility_range_check(near, Vector3(1000, 0, 0), 1), 0);
	// Other viewports' bits are left alone.
	Entry shared;
	shared.range_end = 10.0f;
	shared.viewport_state_bits = 0x3;
	EXPECT_EQ(RendererSceneCull::visibility_range_check(shared, Vector3(20, 0, 0), 0x1), -1);
	// Both viewports had it shown (0x3). At 20, beyond the end of 10, only the checked bit 0x1 is
	// cleared, and 0x2 remains.
	EXPECT_EQ(shared.viewport_state_bits, 0x2u);
}
