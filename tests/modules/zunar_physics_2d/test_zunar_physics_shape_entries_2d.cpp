// Shape entries of 2D bodies and areas against the space's broad phase: whatever removes, replaces
// or frees the shapes of an object, no pairing pass may see an element whose index names an entry
// that is gone or that holds another shape than the one the element was made for.

#include "modules/zunar_physics_2d/zunar_broad_phase_2d_bvh.h"
#include "modules/zunar_physics_2d/zunar_collision_object_2d.h"
#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"

#include "servers/physics_2d/physics_direct_space_state_2d.h"

#include "tests/servers/physics_2d/physics_servers_test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// A broad phase that hands everything to the real one and checks, at every pair report, that each
// side still names the entry its element was made for: an index inside the object's shape list
// whose entry holds the shape the element was registered with.
class ShapeEntriesCheckingBroadPhase : public ZunarBroadPhase2D {
	ZunarBroadPhase2D *inner = ZunarBroadPhase2DBVH::create_broad_phase_bvh();
	PairCallback space_pair = nullptr;
	void *space_pair_userdata = nullptr;
	// The shape of each live element, by (object, index).
	std::map<std::pair<const ZunarCollisionObject2D *, int>, const void *> element_shapes;

	void _check_side(const ZunarCollisionObject2D *p_object, int p_index) {
		const auto found = element_shapes.find({ p_object, p_index });
		if (found == element_shapes.end()) {
			faults.push_back("a pair names index " + std::to_string(p_index) + ", which has no element");
		} else if (p_index >= p_object->get_shape_count()) {
			faults.push_back("a pair names index " + std::to_string(p_index) + " of an object with " + std::to_string(p_object->get_shape_count()) + " shapes");
		} else if (static_cast<const void *>(p_object->get_shape_entry(p_index)->shape) != found->second) {
			faults.push_back("a pair names index " + std::to_string(p_index) + ", whose entry now holds another shape");
		}
	}

	static void *_pair(ZunarCollisionObject2D *p_A, int p_shape_A, ZunarCollisionObject2D *p_B, int p_shape_B, void *p_self) {
		ShapeEntriesCheckingBroadPhase *self = static_cast<ShapeEntriesCheckingBroadPhase *>(p_self);
		self->pair_reports++;
		self->_check_side(p_A, p_shape_A);
		self->_check_side(p_B, p_shape_B);
		// The real pair callback still runs: its own defence keeps a stale side from crashing.
		return self->space_pair(p_A, p_shape_A, p_B, p_shape_B, self->space_pair_userdata);
	}

public:
	static inline ShapeEntriesCheckingBroadPhase *last_made = nullptr;
	std::vector<std::string> faults;
	int pair_reports = 0;

	static ZunarBroadPhase2D *make() {
		last_made = memnew(ShapeEntriesCheckingBroadPhase);
		return last_made;
	}
	~ShapeEntriesCheckingBroadPhase() override {
		memdelete(inner);
		if (last_made == this) {
			last_made = nullptr;
		}
	}

	ID create(ZunarCollisionObject2D *p_object, int p_subindex, const Rect2 &p_aabb, bool p_static) override {
		// Recorded before the element exists: creating it runs a pairing pass.
		const ZunarCollisionObject2D::Shape *entry = p_object->get_shape_entry(p_subindex);
		element_shapes[{ p_object, p_subindex }] = entry ? static_cast<const void *>(entry->shape) : nullptr;
		return inner->create(p_object, p_subindex, p_aabb, p_static);
	}
	void move(ID p_id, const Rect2 &p_aabb) override { inner->move(p_id, p_aabb); }
	void set_static(ID p_id, bool p_static) override { inner->set_static(p_id, p_static); }
	void remove(ID p_id) override {
		const std::pair<const ZunarCollisionObject2D *, int> key(inner->get_object(p_id), inner->get_subindex(p_id));
		inner->remove(p_id);
		element_shapes.erase(key);
	}
	ZunarCollisionObject2D *get_object(ID p_id) const override { return inner->get_object(p_id); }
	bool is_static(ID p_id) const override { return inner->is_static(p_id); }
	int get_subindex(ID p_id) const override { return inner->get_subindex(p_id); }
	int cull_segment(const Vector2 &p_from, const Vector2 &p_to, ZunarCollisionObject2D **p_results, int p_max_results, int *p_result_indices) override {
		return inner->cull_segment(p_from, p_to, p_results, p_max_results, p_result_indices);
	}
	int cull_aabb(const Rect2 &p_aabb, ZunarCollisionObject2D **p_results, int p_max_results, int *p_result_indices) override {
		return inner->cull_aabb(p_aabb, p_results, p_max_results, p_result_indices);
	}
	void set_pair_callback(PairCallback p_pair_callback, void *p_userdata) override {
		space_pair = p_pair_callback;
		space_pair_userdata = p_userdata;
		inner->set_pair_callback(&ShapeEntriesCheckingBroadPhase::_pair, this);
	}
	void set_unpair_callback(UnpairCallback p_unpair_callback, void *p_userdata) override {
		inner->set_unpair_callback(p_unpair_callback, p_userdata);
	}
	void update() override { inner->update(); }
};

// How the test takes an entry away from (or changes one of) the object that has three.
enum class ShapeEntriesChange {
	REMOVE_FIRST,
	CLEAR,
	FREE_FIRST_SHAPE,
	SET_LAST_TO_CIRCLE,
	AREA_REMOVE_FIRST,
};

struct ShapeEntriesCase {
	const char *name;
	ShapeEntriesChange change;
};

// One server per case, torn down with everything it made.
class ShapeEntriesScene {
public:
	ZunarPhysicsServer2D *server = nullptr;
	RID space;
	std::vector<RID> owned;

	ShapeEntriesScene() {
		server = memnew(ZunarPhysicsServer2D(false));
		server->init();
		// Spaces made from here on check their pair reports.
		ZunarBroadPhase2D::factory = &ShapeEntriesCheckingBroadPhase::make;
		space = server->space_create();
		server->space_set_active(space, true);
	}
	~ShapeEntriesScene() {
		for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
			server->free_rid(*it);
		}
		server->free_rid(space);
		server->finish();
		memdelete(server);
	}
	ShapeEntriesScene(const ShapeEntriesScene &) = delete;
	ShapeEntriesScene &operator=(const ShapeEntriesScene &) = delete;

	RID box_shape(const Vector2 &p_half_extents) {
		const RID shape = server->rectangle_shape_create();
		server->shape_set_data(shape, p_half_extents);
		owned.push_back(shape);
		return shape;
	}
};

} // namespace

// The object under test has three box entries side by side, each with a shape of its own; a
// kinematic body sits where the object is then moved by hand. A query between the move and the
// change refreshes the elements without pairing them, so the removal of the object's first
// element runs a pairing pass over its other elements, which now overlap the kinematic body.
TEST(ZunarShapeEntries, NoPairNamesAnEntryThatMovedOrWentAway) {
	const ShapeEntriesCase cases[] = {
		{ "body_remove_shape(0)", ShapeEntriesChange::REMOVE_FIRST },
		{ "body_clear_shapes", ShapeEntriesChange::CLEAR },
		{ "free_rid of the first shape", ShapeEntriesChange::FREE_FIRST_SHAPE },
		{ "body_set_shape(2, circle)", ShapeEntriesChange::SET_LAST_TO_CIRCLE },
		{ "area_remove_shape(0)", ShapeEntriesChange::AREA_REMOVE_FIRST },
	};
	for (const ShapeEntriesCase &c : cases) {
		SCOPED_TRACE(c.name);
		ShapeEntriesScene scene;
		ZunarPhysicsServer2D *server = scene.server;
		ShapeEntriesCheckingBroadPhase *checker = ShapeEntriesCheckingBroadPhase::last_made;
		ASSERT_NE(checker, nullptr);
		const bool is_area = c.change == ShapeEntriesChange::AREA_REMOVE_FIRST;
		const RID shapes[3] = { scene.box_shape(Vector2(8, 8)), scene.box_shape(Vector2(8, 8)), scene.box_shape(Vector2(8, 8)) };

		const RID object = is_area ? server->area_create() : server->body_create();
		scene.owned.push_back(object);
		for (int i = 0; i < 3; i++) {
			const Transform2D place(0, Vector2(20 * i, 0));
			if (is_area) {
				server->area_add_shape(object, shapes[i], place, false);
			} else {
				server->body_add_shape(object, shapes[i], place, false);
			}
		}
		if (is_area) {
			server->area_set_monitorable(object, true);
			server->area_set_transform(object, Transform2D(0, Vector2(0, -500)));
			server->area_set_space(object, scene.space);
		} else {
			// Static, so that a transform given by hand applies at once.
			server->body_set_mode(object, PhysicsServer2D::BODY_MODE_STATIC);
			server->body_set_state(object, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(0, -500)));
			server->body_set_space(object, scene.space);
		}

		const RID other = server->body_create();
		scene.owned.push_back(other);
		server->body_set_mode(other, PhysicsServer2D::BODY_MODE_KINEMATIC);
		server->body_add_shape(other, scene.box_shape(Vector2(100, 8)), Transform2D(), false);
		server->body_set_space(other, scene.space);
		server->step(1.0f / 60.0f);

		if (is_area) {
			server->area_set_transform(object, Transform2D());
		} else {
			server->body_set_state(object, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D());
		}
		PhysicsDirectSpaceState2D::PointParameters point;
		point.position = Vector2(1000, 1000);
		PhysicsDirectSpaceState2D::ShapeResult hits[4];
		EXPECT_EQ(server->space_get_direct_state(scene.space)->intersect_point(point, hits, 4), 0);

		int expected_count = 2;
		switch (c.change) {
			case ShapeEntriesChange::REMOVE_FIRST:
				server->body_remove_shape(object, 0);
				break;
			case ShapeEntriesChange::CLEAR:
				server->body_clear_shapes(object);
				expected_count = 0;
				break;
			case ShapeEntriesChange::FREE_FIRST_SHAPE:
				server->free_rid(shapes[0]);
				scene.owned.erase(std::find(scene.owned.begin(), scene.owned.end(), shapes[0]));
				break;
			case ShapeEntriesChange::SET_LAST_TO_CIRCLE: {
				const RID circle = server->circle_shape_create();
				server->shape_set_data(circle, 4.0f);
				scene.owned.insert(scene.owned.begin(), circle);
				server->body_set_shape(object, 2, circle);
				expected_count = 3;
			} break;
			case ShapeEntriesChange::AREA_REMOVE_FIRST:
				server->area_remove_shape(object, 0);
				break;
		}
		EXPECT_EQ(is_area ? server->area_get_shape_count(object) : server->body_get_shape_count(object), expected_count);

		// The entries left are registered again under their own indices and pair with the other body.
		const int reports_before_step = checker->pair_reports;
		server->step(1.0f / 60.0f);
		if (expected_count > 0) {
			EXPECT_GT(checker->pair_reports, reports_before_step);
		}
		EXPECT_EQ(checker->faults, std::vector<std::string>());
	}
}
