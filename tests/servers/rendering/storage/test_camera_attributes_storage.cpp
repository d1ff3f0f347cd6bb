// Tests of the camera-attributes storage: defaults, the shared depth-of-field settings, the
// exposure factor, automatic-exposure versions and the reports for unresolved RIDs.
#include "servers/rendering/storage/camera_attributes_storage.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

namespace camera_attributes_test {

namespace RSE = RenderingServerEnums;

// Runs both creation steps in order, allocate and then initialize, so the RID can be passed
// straight to the setters and getters. Nothing here remembers it: the caller frees it through the
// same storage.
RID make(RendererCameraAttributes &p_storage) {
	const RID rid = p_storage.camera_attributes_allocate();
	p_storage.camera_attributes_initialize(rid);
	return rid;
}

} // namespace camera_attributes_test

using namespace camera_attributes_test;

// Quality, jitter and bokeh shape are read and set without an RID, so they belong to the storage
// itself; distances, amount and exposure take an RID and belong to one attributes record. The
// first part needs no record for that reason.
TEST(CameraAttributesStorage, DefaultsAndSharedSettings) {
	RendererCameraAttributes storage;
	EXPECT_EQ(RendererCameraAttributes::get_singleton(), &storage);
	EXPECT_EQ(storage.get_dof_blur_quality(), RSE::DOF_BLUR_QUALITY_MEDIUM);
	EXPECT_EQ(storage.get_dof_blur_bokeh_shape(), RSE::DOF_BOKEH_HEXAGON);
	EXPECT_FALSE(storage.get_dof_blur_use_jitter());
	storage.camera_attributes_set_dof_blur_quality(RSE::DOF_BLUR_QUALITY_HIGH, true);
	storage.camera_attributes_set_dof_blur_bokeh_shape(RSE::DOF_BOKEH_CIRCLE);
	EXPECT_EQ(storage.get_dof_blur_quality(), RSE::DOF_BLUR_QUALITY_HIGH);
	EXPECT_TRUE(storage.get_dof_blur_use_jitter());
	EXPECT_EQ(storage.get_dof_blur_bokeh_shape(), RSE::DOF_BOKEH_CIRCLE);

	const RID rid = make(storage);
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_exposure_normalization_factor(rid), 1.0f);
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_auto_exposure_min_sensitivity(rid), 50.0f);
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_auto_exposure_max_sensitivity(rid), 800.0f);
	EXPECT_EQ(storage.camera_attributes_get_auto_exposure_version(rid), 0u);
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_dof_far_distance(rid), 10.0f);
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_dof_far_transition(rid), 5.0f);
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_dof_near_distance(rid), 2.0f);
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_dof_near_transition(rid), 1.0f);
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_dof_blur_amount(rid), 0.1f);

	// The near transition expected back, 2, differs from the other numbers in the call and from
	// the default of 1, so swapped arguments or a skipped write would show.
	storage.camera_attributes_set_dof_blur(rid, true, 20, 6, true, 3, 2, 0.5f);
	EXPECT_TRUE(storage.camera_attributes_get_dof_far_enabled(rid));
	EXPECT_TRUE(storage.camera_attributes_get_dof_near_enabled(rid));
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_dof_near_transition(rid), 2.0f);
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_dof_blur_amount(rid), 0.5f);

	// The factor is the product of the two values. 2.0 × 0.5 gives 1.0, which is also the default,
	// so this step alone would pass if nothing were stored; 3.0 × 2.0 = 6.0 below settles it.
	storage.camera_attributes_set_exposure(rid, 2.0f, 0.5f);
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_exposure_normalization_factor(rid), 1.0f);
	storage.camera_attributes_set_exposure(rid, 3.0f, 2.0f);
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_exposure_normalization_factor(rid), 6.0f);
	storage.camera_attributes_free(rid);
}

// Versions come from one counter shared by the records: a draws 3, b draws 4, and a draws 5 when
// it is switched on again. The exact numbers depend on nothing having drawn from the counter
// before, so a test that runs earlier in the same process and switches automatic exposure on could
// shift them.
TEST(CameraAttributesStorage, AutoExposureVersionsStartAtThreeAndOnlyGrow) {
	// The first switch in this process (this suite runs in a process of its own per file).
	RendererCameraAttributes storage;
	const RID a = make(storage);
	const RID b = make(storage);
	storage.camera_attributes_set_auto_exposure(a, true, 10, 20, 0.5f, 0.25f);
	EXPECT_EQ(storage.camera_attributes_get_auto_exposure_version(a), 3u);
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_auto_exposure_adjust_speed(a), 0.5f);
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_auto_exposure_scale(a), 0.25f);
	storage.camera_attributes_set_auto_exposure(b, true, 10, 20, 1, 1);
	EXPECT_EQ(storage.camera_attributes_get_auto_exposure_version(b), 4u);
	// Speed and scale change here from 0.5 and 0.25 to 1 and 1, yet the version stays 3: it
	// follows the switch from off to on, not a change of parameters.
	storage.camera_attributes_set_auto_exposure(a, true, 10, 20, 1, 1); // Already on: unchanged.
	EXPECT_EQ(storage.camera_attributes_get_auto_exposure_version(a), 3u);
	// Switching off keeps the old version. The new one is drawn at the next switch on, and it is 5
	// because b has already taken 4.
	storage.camera_attributes_set_auto_exposure(a, false, 10, 20, 1, 1);
	EXPECT_EQ(storage.camera_attributes_get_auto_exposure_version(a), 3u);
	storage.camera_attributes_set_auto_exposure(a, true, 10, 20, 1, 1);
	EXPECT_EQ(storage.camera_attributes_get_auto_exposure_version(a), 5u);
	storage.camera_attributes_free(a);
	storage.camera_attributes_free(b);
}

TEST(CameraAttributesStorage, InvalidRIDsReportAndFallBack) {
	RendererCameraAttributes storage;
	const RID freed = make(storage);
	storage.camera_attributes_free(freed);
	// Capturing starts after the valid free, so the count below covers just the calls on the dead
	// RID.
	ErrorCapture capture;
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_exposure_normalization_factor(freed), 1.0f);
	EXPECT_FALSE(storage.camera_attributes_get_dof_far_enabled(freed));
	// The fallback of 0 is not the default of 800 that a new record holds, so a failed lookup can
	// be told from an untouched record.
	EXPECT_FLOAT_EQ(storage.camera_attributes_get_auto_exposure_max_sensitivity(freed), 0.0f);
	EXPECT_EQ(storage.camera_attributes_get_auto_exposure_version(freed), 0u);
	storage.camera_attributes_set_exposure(freed, 2, 2);
	// Four getters and one setter make five reports. The second free comes after the loop because
	// it is matched by its message, not by the null-parameter text.
	ASSERT_EQ(capture.errors.size(), 5u);
	for (const CapturedError &error : capture.errors) {
		EXPECT_EQ(error.error, "Parameter \"cam_attributes\" is null.");
	}
	storage.camera_attributes_free(freed);
	EXPECT_EQ(capture.errors.back().message, "Attempted to free an uninitialized or invalid RID");
}
