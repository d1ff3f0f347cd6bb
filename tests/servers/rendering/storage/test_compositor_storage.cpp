// Tests of the compositor storage: effect defaults, the motion-vector count through enabling,
// flags and freeing, compositor lists (filtering, invalid entries, effects freed later) and the
// reports for unresolved RIDs.
#include "servers/rendering/storage/compositor_storage.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

namespace compositor_storage_test {

namespace RSE = RenderingServerEnums;

// Gives each test its own storage and keeps every RID made through the two helpers in one list, so
// that whatever a test leaves alive is freed at the end.
class CompositorStorageTest : public testing::Test {
protected:
	RendererCompositorStorage storage;
	LocalVector<RID> made;

	RID make_effect() {
		const RID rid = storage.compositor_effect_allocate();
		storage.compositor_effect_initialize(rid);
		made.push_back(rid);
		return rid;
	}
	RID make_compositor() {
		const RID rid = storage.compositor_allocate();
		storage.compositor_initialize(rid);
		made.push_back(rid);
		return rid;
	}
	// The list mixes both kinds and may hold RIDs the test has already freed, so the kind is asked
	// first; an RID that is neither is skipped instead of being freed twice. Creation order is
	// fine even when an effect goes before a compositor that lists it, since freeing an effect
	// also takes it out of the lists.
	void TearDown() override {
		for (const RID &rid : made) {
			if (storage.is_compositor(rid)) {
				storage.compositor_free(rid);
			} else if (storage.is_compositor_effect(rid)) {
				storage.compositor_effect_free(rid);
			}
		}
	}
};

// Builds the vectors for whole-list comparisons, in which order and duplicates count: { a, b, a }
// does not equal { a, a, b }.
Vector<RID> rids(std::initializer_list<RID> p_list) {
	Vector<RID> out;
	for (const RID &rid : p_list) {
		out.push_back(rid);
	}
	return out;
}

} // namespace compositor_storage_test

using namespace compositor_storage_test;

// The count covers effects that are enabled and carry the motion-vector flag, both at once. The
// steps change one of the two conditions at a time, or repeat a value, and check that the count
// moves by one only when the combined state changes.
TEST_F(CompositorStorageTest, NewEffectAndMotionVectorCount) {
	const RID effect = make_effect();
	EXPECT_TRUE(storage.compositor_effect_get_enabled(effect));
	EXPECT_EQ(storage.compositor_effect_get_callback_type(effect), RSE::COMPOSITOR_EFFECT_CALLBACK_TYPE_PRE_OPAQUE);
	EXPECT_TRUE(storage.compositor_effect_get_callback(effect).is_null());
	EXPECT_FALSE(storage.compositor_effect_get_flag(effect, RSE::COMPOSITOR_EFFECT_FLAG_NEEDS_MOTION_VECTORS));

	storage.compositor_effect_set_flag(effect, RSE::COMPOSITOR_EFFECT_FLAG_NEEDS_MOTION_VECTORS, true);
	EXPECT_EQ(storage.get_num_compositor_effects_with_motion_vectors(), 1);
	storage.compositor_effect_set_flag(effect, RSE::COMPOSITOR_EFFECT_FLAG_NEEDS_MOTION_VECTORS, true); // Twice: once.
	EXPECT_EQ(storage.get_num_compositor_effects_with_motion_vectors(), 1);
	// The flag stays set while the effect is disabled; only its share of the count is taken back,
	// from 1 to 0.
	storage.compositor_effect_set_enabled(effect, false);
	EXPECT_EQ(storage.get_num_compositor_effects_with_motion_vectors(), 0);
	// Clearing and setting the flag on a disabled effect leaves the count at 0. The flag is stored
	// all the same, and enabling the effect below reads it and brings the count to 1.
	storage.compositor_effect_set_flag(effect, RSE::COMPOSITOR_EFFECT_FLAG_NEEDS_MOTION_VECTORS, false);
	storage.compositor_effect_set_flag(effect, RSE::COMPOSITOR_EFFECT_FLAG_NEEDS_MOTION_VECTORS, true); // While disabled.
	EXPECT_EQ(storage.get_num_compositor_effects_with_motion_vectors(), 0);
	storage.compositor_effect_set_enabled(effect, true);
	EXPECT_EQ(storage.get_num_compositor_effects_with_motion_vectors(), 1);
	// A different flag is stored and read back without touching the motion-vector count.
	storage.compositor_effect_set_flag(effect, RSE::COMPOSITOR_EFFECT_FLAG_NEEDS_ROUGHNESS, true);
	EXPECT_TRUE(storage.compositor_effect_get_flag(effect, RSE::COMPOSITOR_EFFECT_FLAG_NEEDS_ROUGHNESS));
	EXPECT_EQ(storage.get_num_compositor_effects_with_motion_vectors(), 1);
	storage.compositor_effect_free(effect); // Enabled with the flag: the count drops.
	EXPECT_EQ(storage.get_num_compositor_effects_with_motion_vectors(), 0);
}

TEST_F(CompositorStorageTest, ListsFilterAndLoseFreedEffects) {
	const RID a = make_effect();
	const RID b = make_effect();
	const RID c = make_effect();
	// The three effects are set apart for the two filters: a keeps the defaults, enabled and
	// pre-opaque, b moves to post-sky, and c is disabled.
	storage.compositor_effect_set_callback(b, RSE::COMPOSITOR_EFFECT_CALLBACK_TYPE_POST_SKY, Callable());
	storage.compositor_effect_set_enabled(c, false);
	const RID first = make_compositor();
	const RID second = make_compositor();
	ErrorCapture capture;
	// Of the five entries four are kept, in the order given. The repeated a is not merged, which
	// the freeing step below relies on.
	storage.compositor_set_compositor_effects(first, rids({ a, RID::from_uint64(12345), b, c, a }));
	EXPECT_TRUE(capture.errors.empty()); // The invalid entry is dropped silently.
	// The second argument filters by callback type and the last one, when true, drops disabled
	// effects: { a, b, c, a } becomes { a, b, a } without c.
	EXPECT_EQ(storage.compositor_get_compositor_effects(first, RSE::COMPOSITOR_EFFECT_CALLBACK_TYPE_ANY, false), rids({ a, b, c, a }));
	EXPECT_EQ(storage.compositor_get_compositor_effects(first, RSE::COMPOSITOR_EFFECT_CALLBACK_TYPE_ANY, true), rids({ a, b, a }));
	EXPECT_EQ(storage.compositor_get_compositor_effects(first, RSE::COMPOSITOR_EFFECT_CALLBACK_TYPE_POST_SKY, false), rids({ b }));
	EXPECT_EQ(storage.compositor_get_compositor_effects(first, RSE::COMPOSITOR_EFFECT_CALLBACK_TYPE_PRE_OPAQUE, true), rids({ a, a }));
	storage.compositor_set_compositor_effects(second, rids({ a }));

	// In the first compositor { a, b, c, a } becomes { b, c, a }, so an entry for a freed effect
	// stays behind; in the second, { a } becomes empty.
	storage.compositor_effect_free(a); // First occurrence in each compositor.
	// With any type and no enabled filter the stored list comes back as it is, the stale a
	// included.
	EXPECT_EQ(storage.compositor_get_compositor_effects(first, RSE::COMPOSITOR_EFFECT_CALLBACK_TYPE_ANY, false), rids({ b, c, a }));
	EXPECT_TRUE(storage.compositor_get_compositor_effects(second, RSE::COMPOSITOR_EFFECT_CALLBACK_TYPE_ANY, false).is_empty());
	// The stale entry is skipped, each test reporting the null effect.
	EXPECT_EQ(storage.compositor_get_compositor_effects(first, RSE::COMPOSITOR_EFFECT_CALLBACK_TYPE_POST_SKY, false), rids({ b }));
	EXPECT_EQ(capture.last_error(), "Parameter \"effect\" is null.");

	storage.compositor_free(first); // Its effects stay.
	EXPECT_TRUE(storage.is_compositor_effect(b));
	EXPECT_FALSE(storage.is_compositor(first));
}

TEST_F(CompositorStorageTest, UnresolvedRIDsReportAndReturnFallbacks) {
	ErrorCapture capture;
	const RID nothing = RID::from_uint64(999);
	EXPECT_FALSE(storage.compositor_effect_get_enabled(nothing));
	EXPECT_EQ(int(storage.compositor_effect_get_callback_type(nothing)), 5);
	EXPECT_TRUE(storage.compositor_effect_get_callback(nothing).is_null());
	EXPECT_FALSE(storage.compositor_effect_get_flag(nothing, RSE::COMPOSITOR_EFFECT_FLAG_NEEDS_ROUGHNESS));
	storage.compositor_effect_free(nothing);
	// Four getters and the free make five reports, all with the same text; here freeing an unknown
	// RID goes through the same null check as reading one.
	ASSERT_EQ(capture.errors.size(), 5u);
	for (const CapturedError &error : capture.errors) {
		EXPECT_EQ(error.error, "Parameter \"effect\" is null.");
	}
	// Checked after the loop because a failed compositor lookup names a different parameter. The
	// result is an empty list, the same as for a compositor without effects, so only the report
	// tells the two apart.
	EXPECT_TRUE(storage.compositor_get_compositor_effects(nothing).is_empty());
	EXPECT_EQ(capture.last_error(), "Parameter \"compositor\" is null.");
	EXPECT_EQ(capture.errors.back().function, "RendererCompositorStorage::compositor_get_compositor_effects");
	// An RID of one kind is never the other.
	const RID effect = make_effect();
	const RID compositor = make_compositor();
	EXPECT_FALSE(storage.is_compositor(effect));
	EXPECT_FALSE(storage.is_compositor_effect(compositor));
}
