// RendererCameraAttributes: the camera-attribute objects of the rendering server (depth-of-field
// blur and exposure settings per RID) and the depth-of-field settings shared by every camera.
// One concrete class for every renderer; renderers read it through the getters.
#pragma once

#include "core/templates/rid_owner.h"
#include "servers/rendering/rendering_server_enums.h"

// Holds camera-attribute records behind RIDs. A record starts with allocation, is filled by
// initialisation, and is then changed by the blur and exposure setters and read one value at a
// time through the getters. Blur quality, jitter and bokeh shape sit on the storage itself, so
// changing one affects every camera at once. The auto-exposure version ties the two levels
// together: a counter shared by all records supplies the number that each record keeps.
class RendererCameraAttributes {
public:
	struct CameraAttributes {
		// Kept apart from exposure_normalization; readers get the product of the two, so a
		// multiplier of 2.0 with a normalisation of 0.25 reads as 0.5.
		float exposure_multiplier = 1.0f;
		float exposure_normalization = 1.0f;
		bool use_auto_exposure = false;
		float auto_exposure_min_sensitivity = 50.0f;
		float auto_exposure_max_sensitivity = 800.0f;
		float auto_exposure_adjust_speed = 1.0f;
		float auto_exposure_scale = 1.0f;
		// Changes when automatic exposure is switched on, so renderers restart its adaptation.
		uint64_t auto_exposure_version = 0;
		// Far and near blur are switched separately but share dof_blur_amount, so changing the
		// amount affects whichever of them is enabled.
		bool dof_blur_far_enabled = false;
		float dof_blur_far_distance = 10.0f;
		float dof_blur_far_transition = 5.0f;
		bool dof_blur_near_enabled = false;
		float dof_blur_near_distance = 2.0f;
		float dof_blur_near_transition = 1.0f;
		float dof_blur_amount = 0.1f;
	};

private:
	static RendererCameraAttributes *singleton;
	// The last automatic-exposure version handed out; incremented before use, so the first is 3.
	static uint64_t auto_exposure_counter;

	// These settings have setters without a RID because they belong to no single record.
	RenderingServerEnums::DOFBlurQuality dof_blur_quality = RenderingServerEnums::DOF_BLUR_QUALITY_MEDIUM;
	RenderingServerEnums::DOFBokehShape dof_blur_bokeh_shape = RenderingServerEnums::DOF_BOKEH_HEXAGON;
	bool dof_blur_use_jitter = false;
	// Mutable so that const getters can look records up through the owner.
	mutable RID_Owner<CameraAttributes, true> camera_attributes_owner;

public:
	static RendererCameraAttributes *get_singleton() { return singleton; }

	// Reserves the RID only; camera_attributes_initialize must run on it before the record can be
	// used.
	RID camera_attributes_allocate();
	void camera_attributes_initialize(RID p_rid);
	void camera_attributes_free(RID p_rid);
	bool owns_camera_attributes(RID p_rid) const { return camera_attributes_owner.owns(p_rid); }

	void camera_attributes_set_dof_blur_quality(RenderingServerEnums::DOFBlurQuality p_quality, bool p_use_jitter);
	RenderingServerEnums::DOFBlurQuality get_dof_blur_quality() const { return dof_blur_quality; }
	bool get_dof_blur_use_jitter() const { return dof_blur_use_jitter; }
	void camera_attributes_set_dof_blur_bokeh_shape(RenderingServerEnums::DOFBokehShape p_shape);
	RenderingServerEnums::DOFBokehShape get_dof_blur_bokeh_shape() const { return dof_blur_bokeh_shape; }

	// Replaces the whole blur group in one call, so a caller changing one value must pass the
	// current values of the others as well.
	void camera_attributes_set_dof_blur(RID p_camera_attributes, bool p_far_enable, float p_far_distance, float p_far_transition, bool p_near_enable, float p_near_distance, float p_near_transition, float p_amount);
	bool camera_attributes_get_dof_far_enabled(RID p_camera_attributes) const;
	float camera_attributes_get_dof_far_distance(RID p_camera_attributes) const;
	float camera_attributes_get_dof_far_transition(RID p_camera_attributes) const;
	bool camera_attributes_get_dof_near_enabled(RID p_camera_attributes) const;
	float camera_attributes_get_dof_near_distance(RID p_camera_attributes) const;
	float camera_attributes_get_dof_near_transition(RID p_camera_attributes) const;
	float camera_attributes_get_dof_blur_amount(RID p_camera_attributes) const;

	void camera_attributes_set_exposure(RID p_camera_attributes, float p_multiplier, float p_exposure_normalization);
	// The multiplier times the normalisation; 1.0 for an invalid RID.
	float camera_attributes_get_exposure_normalization_factor(RID p_camera_attributes) const;

	// Adaptation restarts by comparing versions: a renderer that remembers the last version it saw
	// can tell a fresh switch-on from an ordinary change of range, speed or scale.
	void camera_attributes_set_auto_exposure(RID p_camera_attributes, bool p_enable, float p_min_sensitivity, float p_max_sensitivity, float p_speed, float p_scale);
	float camera_attributes_get_auto_exposure_min_sensitivity(RID p_camera_attributes) const;
	float camera_attributes_get_auto_exposure_max_sensitivity(RID p_camera_attributes) const;
	float camera_attributes_get_auto_exposure_adjust_speed(RID p_camera_attributes) const;
	float camera_attributes_get_auto_exposure_scale(RID p_camera_attributes) const;
	uint64_t camera_attributes_get_auto_exposure_version(RID p_camera_attributes) const;

	RendererCameraAttributes();
	~RendererCameraAttributes();
};
