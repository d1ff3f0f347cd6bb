// Tests of the shared geometry-instance record: mirror and scale detection from the transform,
// the transparency clamp, and which setters queue a rebuild or mark the dependencies dirty.
#include "servers/rendering/renderer_geometry_instance.h"

#include <gtest/gtest.h>

namespace geometry_instance_test {

// A renderer's record that counts the rebuild requests.
class CountingInstance : public RenderGeometryInstanceBase {
public:
	// Running total since construction. Nothing resets it, so later expectations include the marks
	// of earlier calls.
	int dirty_marks = 0;
	void mark_dirty() override { dirty_marks++; }
	// The empty overrides from here on complete the interface. No test in this group calls them,
	// so they cannot affect the counts.
	void set_use_lightmap(RID, const Rect2 &, int) override {}
	void set_lightmap_capture(const Color *) override {}
	void reset_motion_vectors() override {}
	void clear_light_instances() override {}
	void pair_light_instance(const RID, RenderingServerEnums::LightType, uint32_t) override {}
	void pair_reflection_probe_instances(const RID *, uint32_t) override {}
	void pair_decal_instances(const RID *, uint32_t) override {}
	void pair_voxel_gi_instances(const RID *, uint32_t) override {}
	void set_softshadow_projector_pairing(bool, bool) override {}

	// The instance owns its Data record. It is created here, before any setter can run, and
	// deleted in the destructor.
	CountingInstance() { data = new Data; }
	~CountingInstance() override { delete data; }
};

// The origin is fixed at (1, 2, 3) so that the test can confirm that the translation survives next
// to the scale.
Transform3D scaled(float p_x, float p_y, float p_z) {
	return Transform3D(Basis::from_scale(Vector3(p_x, p_y, p_z)), Vector3(1, 2, 3));
}

} // namespace geometry_instance_test

using namespace geometry_instance_test;

// Checks the values that set_transform derives from the basis, and that both boxes and the origin
// are kept as given.
TEST(RenderGeometryInstance, ScaleAndMirrorFromTheTransform) {
	struct Case {
		Vector3 scale;
		bool mirror;
		bool non_uniform;
		float lod_scale;
	};
	// The expected LOD scale is that of the largest axis by magnitude: (1, 3, 2) gives 3 and (-1,
	// 1, 1) gives 1. The pair 0.9985 and 0.9995 brackets the tolerance for non-uniform scale, so
	// only the first counts as non-uniform. A zero scale must come out as neither mirrored nor
	// non-uniform.
	const Case cases[] = {
		{ Vector3(2, 2, 2), false, false, 2.0f },
		{ Vector3(1, 1, 0.9985f), false, true, 1.0f },
		{ Vector3(1, 1, 0.9995f), false, false, 1.0f },
		{ Vector3(-1, 1, 1), true, false, 1.0f },
		{ Vector3(0, 0, 0), false, false, 0.0f },
		{ Vector3(1, 3, 2), false, true, 3.0f },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.scale.x << " " << c.scale.y << " " << c.scale.z);
		CountingInstance instance;
		const AABB local(Vector3(-1, -1, -1), Vector3(2, 2, 2));
		const AABB world(Vector3(0, 0, 0), Vector3(4, 4, 4));
		instance.set_transform(scaled(c.scale.x, c.scale.y, c.scale.z), local, world);
		EXPECT_EQ(instance.mirror, c.mirror);
		EXPECT_EQ(instance.non_uniform_scale, c.non_uniform);
		EXPECT_FLOAT_EQ(instance.lod_model_scale, c.lod_scale);
		EXPECT_EQ(instance.get_aabb(), local);
		EXPECT_EQ(instance.transformed_aabb, world);
		EXPECT_EQ(instance.get_transform().origin, Vector3(1, 2, 3));
		EXPECT_EQ(instance.dirty_marks, 0); // Read directly: no rebuild.
	}
}

TEST(RenderGeometryInstance, TransparencyClampsTheAlpha) {
	CountingInstance instance;
	// Alpha is 1 minus the transparency, held between 0 and 1: 0.25 gives 0.75, -0.5 would give
	// 1.5 and becomes 1, and 2 would give -1 and becomes 0. The last pair shows that a call
	// replaces the earlier result instead of building on it.
	const float cases[][2] = { { -0.5f, 1.0f }, { 0.25f, 0.75f }, { 2.0f, 0.0f }, { 0.0f, 1.0f } };
	for (const auto &c : cases) {
		instance.set_transparency(c[0]);
		EXPECT_FLOAT_EQ(instance.force_alpha, c[1]);
	}
}

// The setters run in three groups: those that leave both signals alone, those that only request a
// rebuild, and those that also mark the dependencies dirty.
TEST(RenderGeometryInstance, WhichSettersQueueARebuild) {
	CountingInstance instance;
	instance.set_layer_mask(5);
	instance.set_lod_bias(2);
	instance.set_pivot_data(1.5f, false);
	instance.set_fade_range(true, 1, 2, true, 3, 4);
	instance.set_parent_fade_alpha(0.5f);
	instance.set_transparency(0.5f);
	EXPECT_EQ(instance.dirty_marks, 0);
	EXPECT_FALSE(instance.data->dirty_dependencies);
	EXPECT_EQ(instance.layer_mask, 5u);
	EXPECT_FALSE(instance.use_aabb_center);
	EXPECT_FLOAT_EQ(instance.fade_far_end, 4.0f);

	// Each of these five calls must request exactly one rebuild between them all, giving the total
	// of 5, without touching the dependency flag.
	instance.set_use_baked_light(true);
	instance.set_use_dynamic_gi(true);
	instance.set_instance_shader_uniforms_offset(7);
	instance.set_cast_double_sided_shadows(true);
	instance.set_mesh_instance(RID::from_uint64(9));
	EXPECT_EQ(instance.dirty_marks, 5);
	EXPECT_FALSE(instance.data->dirty_dependencies);

	instance.set_surface_materials(Vector<RID>()); // Empty, still dirty.
	EXPECT_TRUE(instance.data->dirty_dependencies);
	// Cleared by hand, so the next check shows that the flag was set again by the skeleton and
	// material calls and is not left over from the surface materials.
	instance.data->dirty_dependencies = false;
	instance.set_skeleton(RID::from_uint64(1));
	instance.set_material_override(RID::from_uint64(2));
	instance.set_material_overlay(RID::from_uint64(3));
	EXPECT_TRUE(instance.data->dirty_dependencies);
	// Five marks from the second group, one from the surface materials and three from the calls
	// just above.
	EXPECT_EQ(instance.dirty_marks, 9);
	EXPECT_EQ(instance.data->material_overlay, RID::from_uint64(3));
	EXPECT_EQ(instance.shader_uniforms_offset, 7);
}
