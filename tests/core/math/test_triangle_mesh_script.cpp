// The script surface of TriangleMesh: building from a packed corner array and querying through
// the class database, with hits as dictionaries.
#include "core/math/triangle_mesh.h"

#include "core/object/class_db.h"
#include "core/variant/dictionary.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

namespace {

class TriangleMeshScriptTest : public ObjectLeakCheckTest {};

// The argument pointers refer to elements of the initializer list, whose backing array lives until
// the caller's full expression ends, so they stay valid during callp(). There are four slots and
// no bounds check, so callers must pass four arguments or fewer. The outcome of the dispatch goes
// to r_error, separate from the returned value.
Variant call(Object *p_object, const char *p_method, std::initializer_list<Variant> p_args, Callable::CallError &r_error) {
	const Variant *args[4] = {};
	int count = 0;
	for (const Variant &arg : p_args) {
		args[count++] = &arg;
	}
	return p_object->callp(StringName(p_method), args, count, r_error);
}

// One triangle in the plane z = 0.
PackedVector3Array one_triangle() {
	// Corners are a flat list, three per triangle, so these three form face 0, the index the hit
	// below must report.
	PackedVector3Array corners;
	corners.push_back(Vector3(0, 0, 0));
	corners.push_back(Vector3(1, 0, 0));
	corners.push_back(Vector3(0, 1, 0));
	return corners;
}

} // namespace

TEST_F(TriangleMeshScriptTest, IsARegisteredReferenceCountedClass) {
	// The class must be registered before the ClassDB lookups below can find it.
	TriangleMesh::initialize_class();
	EXPECT_TRUE(ClassDB::class_exists("TriangleMesh"));
	EXPECT_TRUE(ClassDB::is_parent_class("TriangleMesh", "RefCounted"));
	for (const char *method : { "create_from_faces", "get_faces", "intersect_segment", "intersect_ray" }) {
		EXPECT_TRUE(ClassDB::has_method("TriangleMesh", method)) << method;
	}
}

TEST_F(TriangleMeshScriptTest, BuildAndQueryThroughCalls) {
	Ref<TriangleMesh> mesh;
	mesh.instantiate();
	Callable::CallError error;

	// Not built yet: the queries answer empty dictionaries.
	Variant miss = call(mesh.ptr(), "intersect_ray", { Variant(Vector3(0.2f, 0.2f, 1)), Variant(Vector3(0, 0, -1)) }, error);
	// Querying an unbuilt mesh counts as a successful call: the miss shows only in the empty
	// dictionary, not in the error.
	ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
	ASSERT_EQ(miss.get_type(), Variant::DICTIONARY);
	EXPECT_TRUE(Dictionary(miss).is_empty());

	Variant built = call(mesh.ptr(), "create_from_faces", { Variant(one_triangle()) }, error);
	ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_TRUE(bool(built));

	Variant faces = call(mesh.ptr(), "get_faces", {}, error);
	ASSERT_EQ(faces.get_type(), Variant::PACKED_VECTOR3_ARRAY);
	EXPECT_EQ(PackedVector3Array(faces), one_triangle());

	const Variant hit = call(mesh.ptr(), "intersect_ray", { Variant(Vector3(0.2f, 0.2f, 1)), Variant(Vector3(0, 0, -1)) }, error);
	ASSERT_EQ(hit.get_type(), Variant::DICTIONARY);
	const Dictionary d = hit;
	const Array keys = d.keys();
	// The size check guards the indexing below. Keys are compared by position, so both the names
	// and their insertion order are fixed here.
	ASSERT_EQ(keys.size(), 3);
	EXPECT_EQ(String(keys[0]), "position");
	EXPECT_EQ(String(keys[1]), "normal");
	EXPECT_EQ(String(keys[2]), "face_index");
	// The ray starts at z = 1 and heads down -z, so it meets the plane at (0.2, 0.2, 0). That lies
	// inside the triangle because 0.2 + 0.2 is less than 1. The normal points back toward the
	// ray's origin.
	EXPECT_TRUE(Vector3(d[Variant("position")]).is_equal_approx(Vector3(0.2f, 0.2f, 0)));
	EXPECT_TRUE(Vector3(d[Variant("normal")]).is_equal_approx(Vector3(0, 0, 1)));
	EXPECT_EQ(int64_t(d[Variant("face_index")]), 0);

	// A segment that stops short of the plane misses.
	miss = call(mesh.ptr(), "intersect_segment", { Variant(Vector3(0.2f, 0.2f, 1)), Variant(Vector3(0.2f, 0.2f, 0.5f)) }, error);
	EXPECT_TRUE(Dictionary(miss).is_empty());
	const Variant through = call(mesh.ptr(), "intersect_segment", { Variant(Vector3(0.2f, 0.2f, 1)), Variant(Vector3(0.2f, 0.2f, -1)) }, error);
	// This segment runs from z = 1 to z = -1 and crosses the plane, so the result has three
	// entries, as for the ray.
	EXPECT_EQ(Dictionary(through).size(), 3);
}
