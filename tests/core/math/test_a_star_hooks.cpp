// Overrides of the path finders' hooks by native extensions: small extension classes derived
// from AStar3D, AStar2D and AStarGrid2D are registered through the class database's extension
// API and answer _compute_cost, _estimate_cost and _filter_neighbor with raw pointer calls. The
// tests check the signature-hash look-up, both call forms, the once-per-object cache and that a
// script still answers before the extension.

#include "core/math/a_star.h"
#include "core/math/a_star_grid_2d.h"
#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/property_info.h"

#include "tests/class_db_test_support.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// What one extension object answers and what it saw.
struct HookState {
	// Point graphs: steps into these ids cost 1, every other step 10. Grid: entering a cell of
	// row 0 other than the start costs 100, every other step 1.
	std::vector<int64_t> cheap_points;
	// Point graphs: the filter skips this neighbour id (-1: none).
	int64_t skipped_neighbor = -1;
	int compute_calls = 0;
	int estimate_calls = 0;
	int filter_calls = 0;
	std::vector<Vector2i> grid_arguments; // Each grid compute call's two ids.
};

// The hooks one extension class implements, and how its look-ups and calls were made.
struct HookClass {
	std::string name;
	bool point_ids = true; // Hooks take int ids (point graphs) or Vector2i ids (grid).
	bool implements_filter = true;
	bool with_data = false; // Answers through the call-with-data entry.
	std::map<std::string, int> look_ups; // Per hook name.
	int data_calls = 0;

	explicit HookClass(const std::string &p_name) :
			name(p_name) {}
};

typedef void (*RawHook)(void *p_instance, const void **p_args, void *r_ret);

// ---- The implementations, in the raw calling form of extension virtuals.

void point_compute(void *p_instance, const void **p_args, void *r_ret) {
	HookState *state = static_cast<HookState *>(p_instance);
	state->compute_calls++;
	const int64_t to = *static_cast<const int64_t *>(p_args[1]);
	bool cheap = false;
	for (int64_t id : state->cheap_points) {
		cheap = cheap || id == to;
	}
	// More than a float holds exactly: the answer is narrowed to 10.
	*static_cast<double *>(r_ret) = cheap ? 1.0 : 10.000000001;
}

void point_estimate(void *p_instance, const void **, void *r_ret) {
	static_cast<HookState *>(p_instance)->estimate_calls++;
	*static_cast<double *>(r_ret) = 0.0;
}

void point_filter(void *p_instance, const void **p_args, void *r_ret) {
	HookState *state = static_cast<HookState *>(p_instance);
	state->filter_calls++;
	*static_cast<uint8_t *>(r_ret) = *static_cast<const int64_t *>(p_args[1]) == state->skipped_neighbor ? 1 : 0;
}

void grid_compute(void *p_instance, const void **p_args, void *r_ret) {
	HookState *state = static_cast<HookState *>(p_instance);
	state->compute_calls++;
	const Vector2i from = *static_cast<const Vector2i *>(p_args[0]);
	const Vector2i to = *static_cast<const Vector2i *>(p_args[1]);
	state->grid_arguments.push_back(from);
	state->grid_arguments.push_back(to);
	*static_cast<double *>(r_ret) = to.y == 0 ? 100.0 : 1.0;
}

void grid_estimate(void *p_instance, const void **, void *r_ret) {
	static_cast<HookState *>(p_instance)->estimate_calls++;
	*static_cast<double *>(r_ret) = 0.0;
}

// The signature hash an implementation is filed under: a constant virtual of two ids.
uint32_t declared_hash(const char *p_name, Variant::Type p_result, Variant::Type p_ids) {
	MethodInfo info(p_result, String(p_name), PropertyInfo(p_ids, "a"), PropertyInfo(p_ids, "b"));
	info.flags = METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST;
	return info.get_compatibility_hash();
}

// Finds the implementation of a hook for the class; null for unknown names or another hash.
void *find_hook(HookClass *p_class, const StringName *p_name, uint32_t p_hash, bool p_check_hash) {
	const std::string name(String(*p_name).utf8().get_data());
	p_class->look_ups[name]++;
	const Variant::Type ids = p_class->point_ids ? Variant::INT : Variant::VECTOR2I;
	RawHook found = nullptr;
	Variant::Type result = Variant::FLOAT;
	if (name == "_compute_cost") {
		found = p_class->point_ids ? point_compute : grid_compute;
	} else if (name == "_estimate_cost") {
		found = p_class->point_ids ? point_estimate : grid_estimate;
	} else if (name == "_filter_neighbor" && p_class->point_ids && p_class->implements_filter) {
		found = point_filter;
		result = Variant::BOOL;
	}
	if (found == nullptr || (p_check_hash && p_hash != declared_hash(name.c_str(), result, ids))) {
		return nullptr;
	}
	return reinterpret_cast<void *>(found);
}

void *hook_by_hash(void *p_userdata, const StringName *p_name, uint32_t p_hash) {
	return find_hook(static_cast<HookClass *>(p_userdata), p_name, p_hash, true);
}

void *hook_by_name(void *p_userdata, const StringName *p_name) {
	return find_hook(static_cast<HookClass *>(p_userdata), p_name, 0, false);
}

// The call-with-data entry: the data is the implementation itself. Counted on the class found
// through the instance.
HookClass *data_call_target = nullptr;
void call_with_data(void *p_instance, const StringName *, void *p_data, const void **p_args, void *r_ret) {
	data_call_target->data_calls++;
	reinterpret_cast<RawHook>(p_data)(p_instance, p_args, r_ret);
}

void free_state(void *, void *p_instance) {
	memdelete(static_cast<HookState *>(p_instance));
}

// Registers an extension class named p_class->name over the native p_parent.
template <typename Parent>
ObjectQZExtension *register_hook_class(HookClass *p_class, bool p_look_up_by_name = false) {
	ObjectQZExtension *extension = memnew(ObjectQZExtension);
	extension->class_name = StringName(p_class->name.c_str());
	extension->parent_class_name = Parent::get_class_static();
	extension->class_userdata = p_class;
	extension->free_instance_callback = free_state;
	extension->create_instance2 = [](void *p_userdata, bool p_notify) -> Object * {
		Object *object = ClassDB::creator<Parent>(p_notify);
		ClassDB::set_object_extension_instance(object, StringName(static_cast<HookClass *>(p_userdata)->name.c_str()), memnew(HookState));
		return object;
	};
	if (p_look_up_by_name) {
		extension->virtual_by_name = hook_by_name;
	} else if (p_class->with_data) {
		extension->virtual_data_by_hash = hook_by_hash;
		extension->call_virtual_with_data_callback = call_with_data;
	} else {
		extension->virtual_by_hash = hook_by_hash;
	}
	extension->create_qztype();
	ClassDB::register_extension_class(extension);
	return extension;
}

// An extension class registered for the life of a scope; objects of it must go first.
template <typename Parent>
class RegisteredHookClass {
	ObjectQZExtension *extension;

public:
	explicit RegisteredHookClass(HookClass &p_class, bool p_look_up_by_name = false) :
			extension(register_hook_class<Parent>(&p_class, p_look_up_by_name)) {}
	~RegisteredHookClass() {
		ClassDB::unregister_extension_class(extension->class_name);
		memdelete(extension);
	}
	RegisteredHookClass(const RegisteredHookClass &) = delete;
	RegisteredHookClass &operator=(const RegisteredHookClass &) = delete;
};

template <typename T>
Ref<T> make(const HookClass &p_class) {
	Object *object = ClassDB::instantiate(StringName(p_class.name.c_str()));
	T *typed = Object::down_cast<T>(object);
	EXPECT_NE(typed, nullptr);
	return Ref<T>(typed);
}

HookState &state_of(const Object *p_object) {
	return *static_cast<HookState *>(p_object->_get_extension_instance());
}

std::vector<int64_t> path_ids(const Vector<int64_t> &p_v) {
	return std::vector<int64_t>(p_v.ptr(), p_v.ptr() + p_v.size());
}

// The line 0 - 1 - 2 - 3 - 4 (one unit apart) with a detour 0 - 5 - 4 through (2, 5).
template <typename Graph, typename Position>
void make_detour_graph(Graph &p_graph, Position (*p_at)(real_t, real_t)) {
	for (int i = 0; i < 5; i++) {
		p_graph.add_point(i, p_at(real_t(i), 0));
	}
	p_graph.add_point(5, p_at(2, 5));
	for (int i = 0; i < 4; i++) {
		p_graph.connect_points(i, i + 1);
	}
	p_graph.connect_points(0, 5);
	p_graph.connect_points(5, 4);
}
Vector3 at3(real_t p_x, real_t p_y) {
	return Vector3(p_x, p_y, 0);
}
Vector2 at2(real_t p_x, real_t p_y) {
	return Vector2(p_x, p_y);
}

// A script that answers only _compute_cost, with a constant.
class ComputeOnlyScript : public InertScriptInstance {
public:
	int calls = 0;
	Variant callp(const StringName &p_method, const Variant **, int, Callable::CallError &r_error) override {
		if (p_method != StringName("_compute_cost")) {
			r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
			return Variant();
		}
		calls++;
		r_error.error = Callable::CallError::CALL_OK;
		return Variant(2.5);
	}
	Ref<Script> get_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() override { return nullptr; }
};

class AStarHookTest : public ObjectLeakCheckTest {
protected:
	static void SetUpTestSuite() {
		free_class_db_at_exit();
		ClassDB::register_class<Object>();
		ClassDB::register_class<RefCounted>();
		ClassDB::register_class<AStar3D>();
		ClassDB::register_class<AStar2D>();
		ClassDB::register_class<AStarGrid2D>();
	}
};

TEST_F(AStarHookTest, PointGraphExtensionsAnswerTheCostHooksInEveryCallForm) {
	const struct {
		const char *suffix;
		bool with_data;
		bool by_name;
	} cases[] = {
		{ "Direct", false, false },
		{ "WithData", true, false },
		{ "ByName", false, true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.suffix);
		HookClass cls3{ std::string("HookGraph3D") + c.suffix };
		HookClass cls2{ std::string("HookGraph2D") + c.suffix };
		cls3.with_data = cls2.with_data = c.with_data;
		const RegisteredHookClass<AStar3D> ext3(cls3, c.by_name);
		const RegisteredHookClass<AStar2D> ext2(cls2, c.by_name);
		{
			Ref<AStar3D> a = make<AStar3D>(cls3);
			Ref<AStar2D> b = make<AStar2D>(cls2);
			ASSERT_TRUE(a.is_valid() && b.is_valid());
			make_detour_graph(*a.ptr(), at3);
			make_detour_graph(*b.ptr(), at2);
			state_of(a.ptr()).cheap_points = { 4, 5 };
			state_of(b.ptr()).cheap_points = { 4, 5 };

			data_call_target = &cls3;
			EXPECT_EQ(path_ids(a->get_id_path(0, 4)), (std::vector<int64_t>{ 0, 5, 4 }));
			EXPECT_EQ(a->_compute_cost(0, 1), 10.0f);
			EXPECT_EQ(a->_estimate_cost(0, 4), 0.0f);
			EXPECT_GT(state_of(a.ptr()).compute_calls, 0);
			EXPECT_GT(state_of(a.ptr()).estimate_calls, 0);
			EXPECT_EQ(cls3.data_calls > 0, c.with_data);

			// AStar2D consults its own extension; its inner graph is never asked.
			data_call_target = &cls2;
			const Vector<Vector2> route = b->get_point_path(0, 4);
			ASSERT_EQ(route.size(), 3);
			EXPECT_EQ(route[1], Vector2(2, 5));
			EXPECT_EQ(b->_compute_cost(3, 4), 1.0f);
			EXPECT_EQ(cls2.data_calls > 0, c.with_data);

			// Each hook was looked up once for each object, however often it was called.
			EXPECT_EQ(cls3.look_ups["_compute_cost"], 1);
			EXPECT_EQ(cls3.look_ups["_estimate_cost"], 1);
			EXPECT_EQ(cls2.look_ups["_compute_cost"], 1);
			EXPECT_EQ(cls2.look_ups["_estimate_cost"], 1);
		}
		data_call_target = nullptr;
	}
}

TEST_F(AStarHookTest, ExtensionFilterSkipsNeighboursOnlyWhileEnabled) {
	HookClass cls{ "HookFilterGraph" };
	const RegisteredHookClass<AStar3D> ext(cls);
	{
		Ref<AStar3D> a = make<AStar3D>(cls);
		ASSERT_TRUE(a.is_valid());
		make_detour_graph(*a.ptr(), at3);
		HookState &state = state_of(a.ptr());
		// Every step costs the same, so the detour (two steps) beats the line (four steps) until
		// the filter skips its middle point.
		state.skipped_neighbor = 5;
		EXPECT_EQ(path_ids(a->get_id_path(0, 4)), (std::vector<int64_t>{ 0, 5, 4 })) << "filter is off";
		EXPECT_EQ(state.filter_calls, 0);
		EXPECT_EQ(cls.look_ups.count("_filter_neighbor"), 0u);

		a->set_neighbor_filter_enabled(true);
		EXPECT_EQ(path_ids(a->get_id_path(0, 4)), (std::vector<int64_t>{ 0, 1, 2, 3, 4 }));
		EXPECT_GT(state.filter_calls, 0);
		EXPECT_TRUE(a->_filter_neighbor_hook(0, 5));
		EXPECT_FALSE(a->_filter_neighbor_hook(0, 1));
		EXPECT_EQ(cls.look_ups["_filter_neighbor"], 1);
	}
}

TEST_F(AStarHookTest, MissingImplementationsAreRememberedPerObject) {
	HookClass cls{ "HookNoFilterGraph" };
	cls.implements_filter = false;
	const RegisteredHookClass<AStar3D> ext(cls);
	{
		Ref<AStar3D> first = make<AStar3D>(cls);
		Ref<AStar3D> second = make<AStar3D>(cls);
		ASSERT_TRUE(first.is_valid() && second.is_valid());
		for (AStar3D *graph : { first.ptr(), second.ptr() }) {
			make_detour_graph(*graph, at3);
			state_of(graph).cheap_points = { 1, 2, 3, 4 };
			graph->set_neighbor_filter_enabled(true);
		}
		for (int i = 0; i < 3; i++) {
			// No filter: the default keeps every neighbour.
			EXPECT_EQ(path_ids(first->get_id_path(0, 4)), (std::vector<int64_t>{ 0, 1, 2, 3, 4 }));
			EXPECT_FALSE(first->_filter_neighbor_hook(0, 1));
		}
		EXPECT_EQ(cls.look_ups["_filter_neighbor"], 1);
		EXPECT_EQ(cls.look_ups["_compute_cost"], 1);

		// The cache belongs to the object: the second one looks up for itself.
		EXPECT_EQ(path_ids(second->get_id_path(0, 4)), (std::vector<int64_t>{ 0, 1, 2, 3, 4 }));
		EXPECT_EQ(cls.look_ups["_filter_neighbor"], 2);
		EXPECT_EQ(cls.look_ups["_compute_cost"], 2);
	}
}

TEST_F(AStarHookTest, ScriptAnswersBeforeTheExtension) {
	HookClass cls{ "HookScriptedGraph" };
	const RegisteredHookClass<AStar3D> ext(cls);
	{
		Ref<AStar3D> a = make<AStar3D>(cls);
		ASSERT_TRUE(a.is_valid());
		make_detour_graph(*a.ptr(), at3);
		ComputeOnlyScript *script = memnew(ComputeOnlyScript);
		a->set_script_instance(script);

		EXPECT_EQ(a->_compute_cost(0, 1), 2.5f);
		EXPECT_EQ(script->calls, 1);
		EXPECT_EQ(state_of(a.ptr()).compute_calls, 0);
		EXPECT_EQ(cls.look_ups.count("_compute_cost"), 0u) << "the extension is not even looked up";
		// The script lacks _estimate_cost: the extension answers it.
		EXPECT_EQ(a->_estimate_cost(0, 4), 0.0f);
		EXPECT_EQ(state_of(a.ptr()).estimate_calls, 1);
		a->set_script_instance(nullptr);
	}
}

TEST_F(AStarHookTest, GridExtensionsReceiveCellIds) {
	const struct {
		const char *name;
		bool with_data;
		bool jumping;
	} cases[] = {
		{ "HookGridDirect", false, false },
		{ "HookGridWithData", true, false },
		{ "HookGridJumping", false, true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		HookClass cls{ c.name };
		cls.point_ids = false;
		cls.with_data = c.with_data;
		const RegisteredHookClass<AStarGrid2D> ext(cls);
		data_call_target = &cls;
		{
			Ref<AStarGrid2D> grid = make<AStarGrid2D>(cls);
			ASSERT_TRUE(grid.is_valid());
			grid->set_region(Rect2i(0, 0, 3, 2));
			grid->set_diagonal_mode(AStarGrid2D::DIAGONAL_MODE_NEVER);
			grid->set_jumping_enabled(c.jumping);
			grid->update();

			const Array path = grid->get_id_path(Vector2i(0, 0), Vector2i(2, 0));
			if (!c.jumping) {
				// Row 0 is expensive: the route goes through row 1.
				const std::vector<Vector2i> expected = { Vector2i(0, 0), Vector2i(0, 1), Vector2i(1, 1), Vector2i(2, 1), Vector2i(2, 0) };
				ASSERT_EQ(path.size(), int(expected.size()));
				for (size_t i = 0; i < expected.size(); i++) {
					EXPECT_EQ(Vector2i(path[int(i)]), expected[i]);
				}
			} else {
				// Jump point search asks the hook for whole jumps; it still reaches the end.
				ASSERT_GE(path.size(), 2);
				EXPECT_EQ(Vector2i(path[path.size() - 1]), Vector2i(2, 0));
			}
			const HookState &state = state_of(grid.ptr());
			ASSERT_FALSE(state.grid_arguments.empty());
			for (const Vector2i &id : state.grid_arguments) {
				EXPECT_TRUE(grid->is_in_boundsv(id)) << id.x << "," << id.y;
			}
			EXPECT_GT(state.estimate_calls, 0);
			EXPECT_EQ(cls.data_calls > 0, c.with_data);
			EXPECT_EQ(cls.look_ups["_compute_cost"], 1);
			EXPECT_EQ(cls.look_ups["_estimate_cost"], 1);
		}
		data_call_target = nullptr;
	}
}

TEST_F(AStarHookTest, ImplementationsFiledUnderAnotherSignatureAreNotUsed) {
	// A grid class answering with the point graphs' signatures (int ids) is not matched.
	HookClass cls{ "HookMismatchedGrid" };
	cls.point_ids = true;
	const RegisteredHookClass<AStarGrid2D> ext(cls);
	{
		Ref<AStarGrid2D> grid = make<AStarGrid2D>(cls);
		ASSERT_TRUE(grid.is_valid());
		grid->set_region(Rect2i(0, 0, 4, 1));
		grid->update();
		// The built-in heuristics answer.
		EXPECT_EQ(grid->get_id_path(Vector2i(0, 0), Vector2i(3, 0)).size(), 4);
		EXPECT_EQ(state_of(grid.ptr()).compute_calls, 0);
		EXPECT_EQ(state_of(grid.ptr()).estimate_calls, 0);
		EXPECT_EQ(cls.look_ups["_compute_cost"], 1);
		EXPECT_EQ(cls.look_ups["_estimate_cost"], 1);
	}
}

} // namespace
