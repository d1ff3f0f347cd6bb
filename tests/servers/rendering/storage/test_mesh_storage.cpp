// Tests of the multimesh operations every renderer shares: forwarding while interpolation is off,
// the tick and frame lists, the per-tick finalisation, the blend against numpy's reference, the
// size and quality checks, resets, removal, and multimeshes whose data was never allocated.
#include "servers/rendering/dummy/storage/mesh_storage.h"

#include "core/templates/hash_map.h"
#include "tests/error_capture.h"
#include "tests/servers/rendering/storage/renderer_storage_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mesh_storage_test {

using namespace renderer_storage_tables;

namespace RSE = RenderingServerEnums;

// The dummy mesh storage with interpolation state per multimesh, counting what reaches the
// implementation.
class InterpolatingMeshStorage : public RendererDummy::MeshStorage {
public:
	// Keyed by the RID's id.
	mutable HashMap<uint64_t, MultimeshInterpolator> interpolators;
	// Goes up only through the _multimesh_set_buffer override below. Setup may already have raised
	// it, so the frame tests take a baseline and compare the difference instead of expecting an
	// absolute value.
	int uploads = 0;
	// Counts per-instance transforms handed straight to the implementation. Their values are
	// dropped, so a test can see that a transform was forwarded but not read it back from the
	// stored buffer.
	int forwarded_transforms = 0;

	// Hands out a pointer into the map, or null for a RID without an entry. The method is const
	// but its result is writable, which is why the map is mutable.
	MultimeshInterpolator *_multimesh_get_interpolator(RID p_multimesh) const override {
		return interpolators.getptr(p_multimesh.get_id());
	}
	// Counts first, then stores through the dummy class, so that multimesh_get_buffer can return
	// what a frame or a tick uploaded.
	void _multimesh_set_buffer(RID p_multimesh, const Vector<float> &p_buffer) override {
		uploads++;
		RendererDummy::MeshStorage::_multimesh_set_buffer(p_multimesh, p_buffer);
	}
	void _multimesh_instance_set_transform(RID, int, const Transform3D &) override { forwarded_transforms++; }
	// Sizes the stored buffer as a real implementation would (without counting an upload).
	void _multimesh_allocate_data(RID p_multimesh, int p_instances, RSE::MultimeshTransformFormat p_format, bool p_colors, bool p_custom, bool) override {
		// The size is instances times floats per record: 8 or 12 for the transform, plus 4 each
		// for colour and custom data. Two 2D instances with custom data only need 2 × (8 + 4) = 24
		// floats. The cast comes before the multiplication so that the product is computed in 64
		// bits.
		Vector<float> buffer;
		buffer.resize(int64_t(p_instances) * ((p_format == RSE::MULTIMESH_TRANSFORM_2D ? 8 : 12) + (p_colors ? 4 : 0) + (p_custom ? 4 : 0)));
		buffer.fill(0.0f);
		// The qualified name bypasses the override above, which keeps this call out of the upload
		// count.
		RendererDummy::MeshStorage::_multimesh_set_buffer(p_multimesh, buffer);
	}
	void _multimesh_free(RID p_rid) override {
		// The RID leaves the interpolation lists while its interpolator entry still exists. The
		// entry must then be erased as well, because the destructor frees a record for each key
		// left in the map and would otherwise free this one a second time.
		remove_multimesh_from_interpolation(p_rid);
		interpolators.erase(p_rid.get_id());
		RendererDummy::MeshStorage::_multimesh_free(p_rid);
	}

	// The interpolator has to be in the map before multimesh_allocate_data runs, since that call
	// fills in its stride and buffers. Interpolation itself stays off until a test turns it on.
	RID make(int p_instances, RSE::MultimeshTransformFormat p_format, bool p_colors, bool p_custom) {
		const RID rid = multimesh_allocate();
		multimesh_initialize(rid);
		interpolators.insert(rid.get_id(), MultimeshInterpolator());
		multimesh_allocate_data(rid, p_instances, p_format, p_colors, p_custom);
		return rid;
	}
	~InterpolatingMeshStorage() override {
		for (const KeyValue<uint64_t, MultimeshInterpolator> &E : interpolators) {
			// Calls the dummy class directly. Going through the override would erase entries from
			// the map while this loop is still walking it.
			RendererDummy::MeshStorage::_multimesh_free(RID::from_uint64(E.key));
		}
	}
};

// An identity basis with only the x origin set. In a 3D record that origin is float 3, the index
// the tests below read to follow the movement.
Transform3D moved(real_t p_x) {
	return Transform3D(Basis(), Vector3(p_x, 0, 0));
}

} // namespace mesh_storage_test

using namespace mesh_storage_test;

TEST(MeshStorageMultimesh, LayoutFollowsTheFormat) {
	InterpolatingMeshStorage storage;
	const RID a = storage.make(3, RSE::MULTIMESH_TRANSFORM_3D, true, true);
	const RID b = storage.make(2, RSE::MULTIMESH_TRANSFORM_2D, false, true);
	// 12 transform floats + 4 colour + 4 custom data make 20 per record, so three records take 60.
	EXPECT_EQ(storage.interpolators[a.get_id()]._stride, 20);
	EXPECT_EQ(storage.interpolators[a.get_id()]._data_curr.size(), 60);
	EXPECT_EQ(storage.interpolators[b.get_id()]._vf_size_xform, 8);
	EXPECT_EQ(storage.interpolators[b.get_id()]._stride, 12);
	EXPECT_EQ(storage.interpolators[b.get_id()]._data_interpolated.size(), 24);
}

TEST(MeshStorageMultimesh, InterpolationOffForwardsEverything) {
	InterpolatingMeshStorage storage;
	const RID rid = storage.make(2, RSE::MULTIMESH_TRANSFORM_3D, false, false);
	// make leaves interpolation off, so the transform has to reach the implementation at once and
	// leave both lists empty.
	storage.multimesh_instance_set_transform(rid, 0, moved(1));
	EXPECT_EQ(storage.forwarded_transforms, 1);
	EXPECT_TRUE(storage.get_interpolation_frame_list().is_empty());
	EXPECT_TRUE(storage.get_interpolation_current_tick_list().is_empty());
}

TEST(MeshStorageMultimesh, WrittenInATickIsBlendedThenFinalised) {
	InterpolatingMeshStorage storage;
	const RID rid = storage.make(1, RSE::MULTIMESH_TRANSFORM_3D, false, false);
	storage.multimesh_set_physics_interpolated(rid, true);
	storage.multimesh_instance_set_transform(rid, 0, moved(0));
	storage.multimesh_interpolation_tick(); // Tick 1: previous = current (x 0).
	storage.multimesh_instance_set_transform(rid, 0, moved(4));
	storage.multimesh_instance_set_transform(rid, 0, moved(8)); // Twice in one tick: listed once.
	EXPECT_EQ(storage.get_interpolation_frame_list().size(), 1u);
	EXPECT_EQ(storage.get_interpolation_current_tick_list().size(), 1u);
	storage.multimesh_interpolation_tick(); // Tick 2: written, so previous becomes x 8.

	// The interpolator now holds x 8 as previous and x 16 as current, the two ends of the blend
	// checked below.
	storage.multimesh_instance_set_transform(rid, 0, moved(16));
	storage.set_interpolation_fraction_override(0.25);
	const int before = storage.uploads;
	storage.multimesh_interpolation_frame();
	EXPECT_EQ(storage.uploads, before + 1);
	EXPECT_FLOAT_EQ(storage.multimesh_get_buffer(rid)[3], 10.0f); // 8 + (16 − 8) × 0.25.

	// Two ticks are needed to settle. The first still finds the write of x 16 in the tick that
	// just ended, and only the second finds a whole tick without one.
	storage.multimesh_interpolation_tick(); // Written during this tick: keeps blending.
	storage.multimesh_interpolation_tick(); // Not written since: finalised at rest.
	{
		const RendererMeshStorage::MultimeshInterpolator &mmi = storage.interpolators[rid.get_id()];
		EXPECT_FALSE(mmi._on_frame_list);
		EXPECT_EQ(mmi._data_prev, mmi._data_curr);
		EXPECT_EQ(mmi._data_interpolated, mmi._data_curr);
		// The stored buffer went from the blended 10 to the final 16 although no frame ran in
		// between, so the finalising tick has to deliver the last position itself. Otherwise the
		// instance would stay at its last blend.
		EXPECT_FLOAT_EQ(storage.multimesh_get_buffer(rid)[3], 16.0f);
	}
	EXPECT_TRUE(storage.get_interpolation_frame_list().is_empty());
	const int settled = storage.uploads;
	storage.multimesh_interpolation_frame();
	EXPECT_EQ(storage.uploads, settled); // No longer processed per frame.
}

TEST(MeshStorageMultimesh, FastBlendMatchesTheReference) {
	InterpolatingMeshStorage storage;
	// Each reference case becomes one instance, so the table's length sets the instance count.
	// With 2D transforms and colours a record is 8 + 4 = 12 floats.
	const int count = int(sizeof(multimesh_blend_cases) / sizeof(multimesh_blend_cases[0]));
	const RID rid = storage.make(count, RSE::MULTIMESH_TRANSFORM_2D, true, false);
	RendererMeshStorage::MultimeshInterpolator &mmi = storage.interpolators[rid.get_id()];
	storage.multimesh_set_physics_interpolated(rid, true);
	storage.multimesh_set_physics_interpolation_quality(rid, RSE::MULTIMESH_INTERP_QUALITY_HIGH); // 2D: blended linearly.
	// A table row holds the previous value, the current value, the fraction and the expected
	// result. Each pass blends every row at one fraction, then compares only the rows recorded for
	// that fraction.
	for (const float fraction : { 0.0f, 0.25f, 0.5f, 0.7f, 1.0f }) {
		Vector<float> previous;
		Vector<float> current;
		for (int i = 0; i < count; i++) {
			for (int j = 0; j < mmi._stride; j++) {
				// A row's pair is repeated over its whole record, so the blend is checked at each
				// float position, colours included, and not just at the first.
				previous.push_back(multimesh_blend_cases[i][0]);
				current.push_back(multimesh_blend_cases[i][1]);
			}
		}
		// The current buffer comes first and the previous one second. Swapping them would run the
		// blend backwards.
		storage.multimesh_set_buffer_interpolated(rid, current, previous);
		storage.set_interpolation_fraction_override(fraction);
		storage.multimesh_interpolation_frame();
		const Vector<float> blended = storage.multimesh_get_buffer(rid);
		for (int i = 0; i < count; i++) {
			// An exact float match selects the rows. A row whose fraction is not in the loop's
			// list would be skipped in every pass and never checked, so new fractions must be
			// added to that list too.
			if (multimesh_blend_cases[i][2] != fraction) {
				continue;
			}
			for (int j = 0; j < mmi._stride; j++) {
				// Uses exact equality, not the tolerance of EXPECT_FLOAT_EQ: a blend that rounds
				// differently from the reference fails.
				ASSERT_EQ(blended[i * mmi._stride + j], multimesh_blend_cases[i][3]) << "record " << i << " float " << j;
			}
		}
	}
}

TEST(MeshStorageMultimesh, ChecksAndResets) {
	InterpolatingMeshStorage storage;
	const RID rid = storage.make(2, RSE::MULTIMESH_TRANSFORM_3D, true, false);
	storage.multimesh_set_physics_interpolated(rid, true);
	ErrorCapture capture;
	Vector<float> short_buffer;
	// A record here is 12 + 4 = 16 floats, so two instances need 32 and this buffer is one float
	// short.
	short_buffer.resize(31);
	storage.multimesh_set_buffer(rid, short_buffer);
	EXPECT_EQ(capture.last_error(), "Condition \"p_buffer.size() != mmi->_data_curr.size()\" is true.");
	EXPECT_EQ(capture.errors.back().message, "Buffer should have 32 elements, got 31 instead.");
	storage.multimesh_set_buffer_interpolated(rid, short_buffer, short_buffer);
	EXPECT_EQ(capture.errors.back().message, "Buffer for current frame should have 32 elements, got 31 instead.");
	// Valid qualities are 0 and 1, so 2 is the first value past the range and needs a cast to be
	// passed at all.
	storage.multimesh_set_physics_interpolation_quality(rid, RSE::MultimeshPhysicsInterpolationQuality(2));
	EXPECT_EQ(capture.last_error(), "Condition \"(p_quality < 0) || (p_quality > 1)\" is true.");
	// The 2D setter needs an 8-float transform, while this multimesh was made with the 12-float 3D
	// format.
	storage.multimesh_instance_set_transform_2d(rid, 0, Transform2D());
	EXPECT_EQ(capture.last_error(), "Condition \"mmi->_vf_size_xform != 8\" is true.");
	storage.multimesh_instance_set_custom_data(rid, 0, Color());
	EXPECT_EQ(capture.last_error(), "Condition \"mmi->_vf_size_data == 0\" is true.");
	// With two instances the valid indices are 0 and 1, so this tests the first one past the end.
	storage.multimesh_instance_set_color(rid, 2, Color());
	EXPECT_EQ(capture.last_error(), "Condition \"p_index >= mmi->_num_instances\" is true.");
	// A refused call must return before it queues the multimesh, so after all these errors the
	// frame list is still empty.
	EXPECT_TRUE(storage.get_interpolation_frame_list().is_empty());

	// Resetting one instance copies exactly its record.
	storage.multimesh_instance_set_color(rid, 1, Color(1, 2, 3, 4));
	storage.multimesh_instance_set_transform(rid, 0, moved(5));
	RendererMeshStorage::MultimeshInterpolator &mmi = storage.interpolators[rid.get_id()];
	storage.multimesh_instance_reset_physics_interpolation(rid, 1);
	// Record 1 starts at float 16 and its colour follows 12 transform floats, so this is the red
	// component, 1.
	EXPECT_EQ(mmi._data_prev[16 + 12], 1.0f);
	// Record 0 already has x 5 as its current value. Reading 0 here shows that the reset of
	// instance 1 did not copy its neighbour.
	EXPECT_EQ(mmi._data_prev[3], 0.0f); // Record 0 untouched.
	storage.multimesh_instances_reset_physics_interpolation(rid);
	EXPECT_EQ(mmi._data_prev, mmi._data_curr);
	storage.multimesh_instance_reset_physics_interpolation(rid, 2);
	EXPECT_EQ(capture.errors.back().function, "RendererMeshStorage::multimesh_instance_reset_physics_interpolation");
}

TEST(MeshStorageMultimesh, InterpolatedBuffersWhileOffStillEnterTheLists) {
	InterpolatingMeshStorage storage;
	const RID rid = storage.make(1, RSE::MULTIMESH_TRANSFORM_3D, false, false);
	Vector<float> buffer;
	// Only the size matters: one 3D record without extras is 12 floats. Interpolation was never
	// turned on for this multimesh, yet the call still lists it.
	buffer.resize(12);
	storage.multimesh_set_buffer_interpolated(rid, buffer, buffer);
	EXPECT_EQ(storage.get_interpolation_frame_list().size(), 1u);
}

TEST(MeshStorageMultimesh, NeverAllocatedMultimeshIsSkippedByTheFrame) {
	InterpolatingMeshStorage storage;
	// Does by hand what make does, except for allocating the data, so the interpolator keeps its
	// initial empty layout.
	const RID rid = storage.multimesh_allocate();
	storage.multimesh_initialize(rid);
	storage.interpolators.insert(rid.get_id(), RendererMeshStorage::MultimeshInterpolator());
	// No data allocated: stride 0 and empty buffers, which match each other.
	storage.multimesh_set_buffer_interpolated(rid, Vector<float>(), Vector<float>());
	EXPECT_EQ(storage.get_interpolation_frame_list().size(), 1u);
	storage.set_interpolation_fraction_override(0.5);
	// The multimesh is on the frame list at this point, so an unchanged count means the frame
	// reached it and passed over it without uploading.
	const int before = storage.uploads;
	storage.multimesh_interpolation_frame(); // Nothing to divide by: skipped, not a crash.
	EXPECT_EQ(storage.uploads, before);
}

TEST(MeshStorageMultimesh, FreeingRemovesEveryListEntry) {
	InterpolatingMeshStorage storage;
	const RID rid = storage.make(1, RSE::MULTIMESH_TRANSFORM_3D, false, false);
	const RID other = storage.make(1, RSE::MULTIMESH_TRANSFORM_3D, false, false);
	storage.multimesh_set_physics_interpolated(rid, true);
	storage.multimesh_set_physics_interpolated(other, true);
	storage.multimesh_instance_set_transform(rid, 0, moved(1));
	// The tick moves the first write to the previous tick's list. The write after it then adds the
	// RID to the current tick's list, so freeing has to clean both as well as the frame list.
	storage.multimesh_interpolation_tick();
	storage.multimesh_instance_set_transform(rid, 0, moved(2)); // In both tick lists now.
	storage.multimesh_instance_set_transform(other, 0, moved(2));
	storage.multimesh_free(rid);
	for (const LocalVector<RID> *list : { &storage.get_interpolation_frame_list(), &storage.get_interpolation_current_tick_list(), &storage.get_interpolation_previous_tick_list() }) {
		EXPECT_FALSE(list->has(rid));
	}
	// The control case: removal takes out the freed RID and leaves the other multimesh queued.
	EXPECT_TRUE(storage.get_interpolation_frame_list().has(other));
}

TEST(MeshStorageMultimesh, ShortBufferFromTheImplementationIsRefusedNotOverrun) {
	InterpolatingMeshStorage storage;
	const RID rid = storage.make(4, RSE::MULTIMESH_TRANSFORM_3D, false, false);
	Vector<float> short_buffer;
	short_buffer.resize(12); // One record where the layout says four.
	short_buffer.fill(0.0f);
	// Replaces the stored buffer behind the interpolator's back. Its layout still says 4 × 12 = 48
	// floats while the store now holds 12.
	storage.RendererDummy::MeshStorage::_multimesh_set_buffer(rid, short_buffer);
	storage.multimesh_set_physics_interpolated(rid, true); // Takes the implementation's buffer.
	ErrorCapture capture;
	// Index 3 passes the check against the instance count, but its record would start at float 36
	// of a 12-float buffer. The write therefore has to be checked against the real buffer size
	// too.
	storage.multimesh_instance_set_transform(rid, 3, moved(1));
	EXPECT_FALSE(capture.errors.empty());
	storage.multimesh_instance_set_transform(rid, 0, moved(1)); // Record 0 exists.
	EXPECT_FLOAT_EQ(storage.interpolators[rid.get_id()]._data_curr[3], 1.0f);
}
