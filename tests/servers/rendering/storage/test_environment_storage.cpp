// Tests of the environment storage: defaults and the values read from an invalid RID, setters
// storing unchanged values, the glow-level check, the brightness conversion and the tone-mapping
// white point and curve constants against numpy's 32-bit reference.
#include "servers/rendering/storage/environment_storage.h"

#include "tests/error_capture.h"
#include "tests/servers/rendering/storage/renderer_storage_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace environment_storage_test {

using namespace renderer_storage_tables;

namespace RSE = RenderingServerEnums;

// Float equality within a few units in the last place, so that the reference's pow and ours
// may differ in rounding.
void expect_float_near(float p_actual, float p_expected) {
	// Infinity and NaN need their own branch because EXPECT_NEAR works on the difference, and
	// infinity minus infinity is NaN, which fails any tolerance. Only the class of the value is
	// compared, so the sign of an infinity is not checked.
	if (std::isinf(p_expected) || std::isnan(p_expected)) {
		EXPECT_EQ(std::isinf(p_actual), std::isinf(p_expected));
		EXPECT_EQ(std::isnan(p_actual), std::isnan(p_expected));
		return;
	}
	// The tolerance grows with the expected value: 4e-7 of it is about 3 to 7 float steps,
	// depending on where the value lies between two powers of two. For 0.214 that is roughly
	// 8.6e-8. The added 1e-30 keeps the tolerance above zero when 0 is expected.
	EXPECT_NEAR(p_actual, p_expected, std::fabs(p_expected) * 4e-7f + 1e-30f) << "expected " << p_expected;
}

// Each test starts with a new storage and one initialized environment, so the defaults can be read
// from env until a test sets them. TearDown asks whether env still resolves, which lets a test
// free it itself.
class EnvironmentStorageTest : public testing::Test {
protected:
	RendererEnvironmentStorage storage;
	RID env;
	void SetUp() override {
		env = storage.environment_allocate();
		storage.environment_initialize(env);
	}
	void TearDown() override {
		if (storage.is_environment(env)) {
			storage.environment_free(env);
		}
	}
};

} // namespace environment_storage_test

using namespace environment_storage_test;

TEST_F(EnvironmentStorageTest, DefaultsAndInvalidRIDValues) {
	// This RID was valid once, so the reads below test a stale handle and not merely a null one.
	// It is freed before capturing starts, to keep the setup out of the error count.
	RID freed = storage.environment_allocate();
	storage.environment_initialize(freed);
	storage.environment_free(freed);
	ErrorCapture capture;
	// { default, from an invalid RID } as the record table gives them.
	EXPECT_EQ(storage.environment_get_background(env), RSE::ENV_BG_CLEAR_COLOR);
	EXPECT_EQ(storage.environment_get_bg_color(env), Color(0, 0, 0, 1));
	EXPECT_EQ(storage.environment_get_sky_orientation(env), Basis());
	EXPECT_EQ(storage.environment_get_camera_feed_id(env), 0);
	EXPECT_EQ(storage.environment_get_camera_feed_id(freed), -1);
	EXPECT_EQ(storage.environment_get_fog_light_color(env), Color(0.518f, 0.553f, 0.608f, 1.0f));
	EXPECT_EQ(storage.environment_get_fog_light_color(freed), Color(0.5f, 0.6f, 0.7f, 1.0f));
	EXPECT_FLOAT_EQ(storage.environment_get_fog_density(env), 0.01f);
	EXPECT_FLOAT_EQ(storage.environment_get_fog_density(freed), 0.001f);
	EXPECT_FLOAT_EQ(storage.environment_get_fog_sky_affect(env), 1.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_fog_sky_affect(freed), 0.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_fog_depth_curve(env), 1.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_fog_depth_curve(freed), 0.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_fog_depth_begin(env), 10.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_fog_depth_begin(freed), 0.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_fog_depth_end(env), 100.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_fog_depth_end(freed), 0.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_volumetric_fog_gi_inject(env), 1.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_volumetric_fog_gi_inject(freed), 0.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_volumetric_fog_sky_affect(env), 1.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_volumetric_fog_sky_affect(freed), 0.0f);
	EXPECT_TRUE(storage.environment_get_volumetric_fog_temporal_reprojection(env));
	EXPECT_FLOAT_EQ(storage.environment_get_volumetric_fog_length(env), 64.0f);
	EXPECT_EQ(storage.environment_get_glow_blend_mode(env), RSE::ENV_GLOW_BLEND_MODE_SCREEN);
	EXPECT_TRUE(storage.environment_get_glow_levels(env).is_empty());
	EXPECT_FLOAT_EQ(storage.environment_get_glow_intensity(env), 0.3f);
	EXPECT_FLOAT_EQ(storage.environment_get_glow_hdr_luminance_cap(env), 12.0f);
	EXPECT_EQ(storage.environment_get_ssr_max_steps(env), 64);
	EXPECT_FLOAT_EQ(storage.environment_get_ssao_sharpness(env), 0.98f);
	EXPECT_FLOAT_EQ(storage.environment_get_ssil_radius(env), 5.0f);
	EXPECT_EQ(storage.environment_get_sdfgi_cascades(env), 4);
	EXPECT_TRUE(storage.environment_get_sdfgi_read_sky_light(env));
	EXPECT_EQ(storage.environment_get_sdfgi_y_scale(env), RSE::ENV_SDFGI_Y_SCALE_75_PERCENT);
	EXPECT_FLOAT_EQ(storage.environment_get_sdfgi_probe_bias(env), 1.1f);
	EXPECT_FLOAT_EQ(storage.environment_get_adjustments_brightness(env), 1.0f);
	EXPECT_EQ(storage.environment_get_color_correction(env), RID());
	// The white point also has a fallback, 1.0, and its failed lookup adds one report to the count
	// below.
	EXPECT_FLOAT_EQ(storage.environment_get_white(freed, false, 1.0f), 1.0f);
	// Every read of the freed RID reported the null environment.
	for (const CapturedError &error : capture.errors) {
		EXPECT_EQ(error.error, "Parameter \"env\" is null.");
	}
	// Nine getters and the white point were read from the freed RID, one report each. Another read
	// of it above must raise this number, and putting one before the camera feed read would break
	// the check of the first entry.
	EXPECT_EQ(capture.errors.size(), 10u);
	EXPECT_EQ(capture.errors[0].function, "RendererEnvironmentStorage::environment_get_camera_feed_id");
}

// The setters do not clamp or correct: a negative density, zero cascades and an arbitrary scale
// number come back as given. Code that reads these values therefore can't assume they are in
// range.
TEST_F(EnvironmentStorageTest, SettersStoreValuesUnchanged) {
	// The numbers differ from one another, so two swapped arguments would show in the getters that
	// follow.
	storage.environment_set_fog(env, true, Color(0.1f, 0.2f, 0.3f, 0.4f), 2.0f, 0.5f, -1.0f, 3.0f, 4.0f, 0.25f, 0.75f, RSE::ENV_FOG_MODE_DEPTH);
	EXPECT_TRUE(storage.environment_get_fog_enabled(env));
	EXPECT_EQ(storage.environment_get_fog_light_color(env), Color(0.1f, 0.2f, 0.3f, 0.4f));
	EXPECT_FLOAT_EQ(storage.environment_get_fog_density(env), -1.0f); // Out of range, kept.
	EXPECT_FLOAT_EQ(storage.environment_get_fog_height(env), 3.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_fog_height_density(env), 4.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_fog_aerial_perspective(env), 0.25f);
	EXPECT_FLOAT_EQ(storage.environment_get_fog_sky_affect(env), 0.75f);
	EXPECT_EQ(storage.environment_get_fog_mode(env), RSE::ENV_FOG_MODE_DEPTH);

	// The scale is an integer cast to the enum, and it is compared as an integer again below: the
	// storage keeps the 7 instead of falling back to a named scale.
	storage.environment_set_sdfgi(env, true, 0, 0.4f, RSE::EnvironmentSDFGIYScale(7), true, 0.1f, false, 2.0f, 0.3f, 0.6f);
	EXPECT_EQ(storage.environment_get_sdfgi_cascades(env), 0);
	EXPECT_EQ(int(storage.environment_get_sdfgi_y_scale(env)), 7);
	EXPECT_FALSE(storage.environment_get_sdfgi_read_sky_light(env));
	EXPECT_FLOAT_EQ(storage.environment_get_sdfgi_probe_bias(env), 0.6f);

	// Red for scattering and green for emission tell the two colours apart. Temporal reprojection
	// is passed as false because its default is true, so the read proves that the value was
	// written.
	storage.environment_set_volumetric_fog(env, true, 0.5f, Color(1, 0, 0), Color(0, 1, 0), 3.0f, 0.1f, 32.0f, 1.5f, 0.7f, false, 0.2f, 0.3f, 0.4f);
	EXPECT_EQ(storage.environment_get_volumetric_fog_scattering(env), Color(1, 0, 0));
	EXPECT_EQ(storage.environment_get_volumetric_fog_emission(env), Color(0, 1, 0));
	EXPECT_FALSE(storage.environment_get_volumetric_fog_temporal_reprojection(env));
	EXPECT_FLOAT_EQ(storage.environment_get_volumetric_fog_temporal_reprojection_amount(env), 0.2f);
	EXPECT_FLOAT_EQ(storage.environment_get_volumetric_fog_ambient_inject(env), 0.3f);
	EXPECT_FLOAT_EQ(storage.environment_get_volumetric_fog_sky_affect(env), 0.4f);

	storage.environment_set_ambient_light(env, Color(0.5, 0.5, 0.5), RSE::ENV_AMBIENT_SOURCE_SKY, 2.0f, 0.5f, RSE::ENV_REFLECTION_SOURCE_DISABLED);
	EXPECT_EQ(storage.environment_get_ambient_source(env), RSE::ENV_AMBIENT_SOURCE_SKY);
	EXPECT_EQ(storage.environment_get_reflection_source(env), RSE::ENV_REFLECTION_SOURCE_DISABLED);
	EXPECT_FLOAT_EQ(storage.environment_get_ambient_sky_contribution(env), 0.5f);

	// Starts after the valid setters, so the last report can come only from the call on the null
	// RID.
	ErrorCapture capture;
	storage.environment_set_fog_depth(RID(), 1, 2, 3);
	EXPECT_EQ(capture.last_error(), "Parameter \"env\" is null.");
	EXPECT_EQ(capture.errors.back().function, "RendererEnvironmentStorage::environment_set_fog_depth");
}

// The size is checked before anything is stored, so a wrong count rejects the whole call and not
// just the levels.
TEST_F(EnvironmentStorageTest, GlowNeedsSevenLevels) {
	ErrorCapture capture;
	// The cases are an empty array, one level too few and one too many.
	for (int count : { 0, 6, 8 }) {
		Vector<float> levels;
		for (int i = 0; i < count; i++) {
			levels.push_back(1.0f);
		}
		// The arguments differ from the defaults on purpose: if the call stored part of them
		// before failing, glow would read as enabled, intensity as 9 instead of 0.3, or the blend
		// mode as mix instead of screen.
		storage.environment_set_glow(env, true, levels, 9, 9, 9, 9, RSE::ENV_GLOW_BLEND_MODE_MIX, 9, 9, 9, 9, RID::from_uint64(3));
		EXPECT_EQ(capture.last_error(), "Condition \"p_levels.size() != 7\" is true.");
		EXPECT_EQ(capture.errors.back().message, "Size of array of glow levels must be 7");
		EXPECT_FALSE(storage.environment_get_glow_enabled(env));
		EXPECT_FLOAT_EQ(storage.environment_get_glow_intensity(env), 0.3f);
		EXPECT_EQ(storage.environment_get_glow_blend_mode(env), RSE::ENV_GLOW_BLEND_MODE_SCREEN);
	}
	// The levels run from 0 to 6, all different, so the comparison also covers their order.
	Vector<float> seven;
	for (int i = 0; i < 7; i++) {
		seven.push_back(float(i));
	}
	storage.environment_set_glow(env, true, seven, 0.5f, 0.6f, 0.7f, 0.8f, RSE::ENV_GLOW_BLEND_MODE_MIX, 1.1f, 1.2f, 1.3f, 1.4f, RID::from_uint64(3));
	EXPECT_TRUE(storage.environment_get_glow_enabled(env));
	EXPECT_EQ(storage.environment_get_glow_levels(env), seven);
	EXPECT_FLOAT_EQ(storage.environment_get_glow_mix(env), 0.7f);
	EXPECT_FLOAT_EQ(storage.environment_get_glow_bloom(env), 0.8f);
	EXPECT_FLOAT_EQ(storage.environment_get_glow_hdr_bleed_threshold(env), 1.1f);
	EXPECT_FLOAT_EQ(storage.environment_get_glow_hdr_bleed_scale(env), 1.2f);
	EXPECT_FLOAT_EQ(storage.environment_get_glow_hdr_luminance_cap(env), 1.3f);
	EXPECT_FLOAT_EQ(storage.environment_get_glow_map_strength(env), 1.4f);
	EXPECT_EQ(storage.environment_get_glow_map(env), RID::from_uint64(3));
}

// Brightness goes in as an sRGB value and is read back linear, so setter and getter do not return
// the same number. Each table row holds the input first and the expected result second.
TEST_F(EnvironmentStorageTest, BrightnessIsStoredLinear) {
	for (const auto &c : brightness_cases) {
		SCOPED_TRACE(c[0]);
		storage.environment_set_adjustment(env, true, c[0], 1.5f, 0.5f, true, RID());
		expect_float_near(storage.environment_get_adjustments_brightness(env), c[1]);
	}
	// The worked examples.
	storage.environment_set_adjustment(env, true, 0.5f, 1, 1, false, RID());
	// By the sRGB curve, ((0.5 + 0.055) / 1.055) to the power 2.4 is about 0.21404, which lies
	// within the tolerance around 0.2140.
	EXPECT_NEAR(storage.environment_get_adjustments_brightness(env), 0.2140f, 0.00005f);
	EXPECT_FLOAT_EQ(storage.environment_get_adjustments_contrast(env), 1.0f);
}

// The results depend on stored state (mapper, white, AgX contrast) and on two arguments given at
// the read (the limit flag and the output maximum). All rows share one environment, so both
// setters run for every row; without that a row would inherit the contrast of the one before.
TEST_F(EnvironmentStorageTest, TonemapWhiteAndParametersMatchTheReference) {
	for (const TonemapCase &c : tonemap_cases) {
		// A failed check is reported at its line in expect_float_near, which is the same for all
		// rows; the trace adds which row it was.
		SCOPED_TRACE(testing::Message() << "mapper " << c.tone_mapper << " white " << c.white << " max " << c.output_max << " limit " << c.limit_agx_white << " contrast " << c.agx_contrast);
		storage.environment_set_tonemap(env, RSE::EnvironmentToneMapper(c.tone_mapper), 1.0f, c.white);
		storage.environment_set_tonemap_agx_contrast(env, c.agx_contrast);
		expect_float_near(storage.environment_get_white(env, c.limit_agx_white, c.output_max), c.expected_white);
		// The four numbers have no fixed meaning across mappers, so they are compared by position
		// with the row's own expected values.
		const RendererEnvironmentStorage::TonemapParameters p = storage.environment_get_tonemap_parameters(env, c.limit_agx_white, c.output_max);
		expect_float_near(p.p0, c.p[0]);
		expect_float_near(p.p1, c.p[1]);
		expect_float_near(p.p2, c.p[2]);
		expect_float_near(p.p3, c.p[3]);
	}
}

TEST_F(EnvironmentStorageTest, TonemapWorkedExamples) {
	// For Reinhard the first parameter is the square of the white point: 4 × 4 = 16.
	storage.environment_set_tonemap(env, RSE::ENV_TONE_MAPPER_REINHARD, 1.0f, 4.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_white(env, false, 1.0f), 4.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_tonemap_parameters(env, false, 1.0f).p0, 16.0f);
	storage.environment_set_tonemap(env, RSE::ENV_TONE_MAPPER_FILMIC, 1.0f, 1.0f);
	EXPECT_NEAR(storage.environment_get_tonemap_parameters(env, false, 1.0f).p0, 0.57835f, 0.00001f);
	// ACES is given a white of 0.5 but reports 1.0, so the white point read back need not be the
	// value that was set.
	storage.environment_set_tonemap(env, RSE::ENV_TONE_MAPPER_ACES, 1.0f, 0.5f);
	EXPECT_FLOAT_EQ(storage.environment_get_white(env, false, 1.0f), 1.0f);
	EXPECT_NEAR(storage.environment_get_tonemap_parameters(env, false, 1.0f).p0, 0.78107f, 0.00001f);
	storage.environment_set_tonemap(env, RSE::ENV_TONE_MAPPER_AGX, 1.0f, 1.0f);
	// The same stored white of 1 gives 2 with the limit and 8, which is 2 × 4, without it: the
	// output maximum of 4 counts only in the unlimited case.
	EXPECT_FLOAT_EQ(storage.environment_get_white(env, true, 4.0f), 2.0f);
	EXPECT_FLOAT_EQ(storage.environment_get_white(env, false, 4.0f), 8.0f);
	// This test sets no AgX contrast, so the four constants rest on the contrast a new environment
	// starts with, and a change of that default would change them. The output maximum is 1 here,
	// not 4 as above.
	const RendererEnvironmentStorage::TonemapParameters agx = storage.environment_get_tonemap_parameters(env, false, 1.0f);
	EXPECT_FLOAT_EQ(agx.p0, 1.25f);
	EXPECT_NEAR(agx.p1, 0.53411f, 0.0001f);
	EXPECT_NEAR(agx.p2, 1.025f, 0.001f);
	EXPECT_NEAR(agx.p3, 4.1405f, 0.001f);

	ErrorCapture capture;
	// A null RID gives zeroed parameters along with the report, so a caller gets defined values
	// and not leftovers.
	const RendererEnvironmentStorage::TonemapParameters none = storage.environment_get_tonemap_parameters(RID(), false, 1.0f);
	EXPECT_EQ(none.p0, 0.0f);
	EXPECT_EQ(none.p3, 0.0f);
	EXPECT_EQ(capture.errors.back().function, "RendererEnvironmentStorage::environment_get_tonemap_parameters");
}

// Works without the fixture because the storage has to be destroyed inside the test: the inner
// block ends its life, and the singleton is checked afterwards.
TEST(EnvironmentStorageLifetime, InstanceAndLeakReport) {
	{
		RendererEnvironmentStorage storage;
		EXPECT_EQ(RendererEnvironmentStorage::get_singleton(), &storage);
		const RID env = storage.environment_allocate();
		EXPECT_TRUE(storage.is_environment(env)); // Owned from the moment it is reserved.
		ErrorCapture capture;
		// Ownership starts at allocation but the record is usable only after initialization, so
		// is_environment is no proof that a read will succeed. The fallback exposure is 1.0, and
		// this one read makes two reports where a read of a freed RID makes one.
		EXPECT_EQ(storage.environment_get_exposure(env), 1.0f); // Reserved only: reported.
		EXPECT_EQ(capture.errors.size(), 2u);
		// Initializing still works after the failed read, and from then on the RID is freed in the
		// normal way, before the storage goes.
		storage.environment_initialize(env);
		storage.environment_free(env);
		EXPECT_FALSE(storage.is_environment(env));
	}
	// Destroying the storage clears the pointer, so code that asks for the singleton after this
	// point gets null and not a dangling address.
	EXPECT_EQ(RendererEnvironmentStorage::get_singleton(), nullptr);
}
