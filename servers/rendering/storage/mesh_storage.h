// RendererMeshStorage: the interface of the storage of meshes, multimeshes and skeletons that
// every renderer implements. The base itself implements the public multimesh operations: each
// forwards to the implementation's internal `_multimesh_` operation or, while physics
// interpolation is on for that multimesh, keeps the instance data at the tick rate and hands the
// implementation an interpolated buffer once per drawn frame.
#pragma once

#include "core/math/aabb.h"
#include "core/math/color.h"
#include "core/math/transform_2d.h"
#include "core/math/transform_3d.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/templates/rid.h"
#include "core/templates/vector.h"
#include "servers/rendering/rendering_server_enums.h"
#include "servers/rendering/rendering_server_types.h"

// Combines a pure interface for meshes, mesh instances and skeletons with a working layer for
// multimeshes. Callers use the public multimesh operations, which reach the renderer through the
// `_multimesh_` operations that it implements. The two sides share a MultimeshInterpolator, which
// the renderer stores and this class fills and reads. The lists at the end of the class record
// which multimeshes have interpolation work pending, and the tick and frame steps consume them.
class DependencyTracker;

// The public multimesh operations are virtual too, so a renderer can replace one, but a
// replacement that skips the base version also skips its interpolation handling.
class RendererMeshStorage {
public:
	// The interpolation state of one multimesh, kept in the implementation's multimesh record.
	struct MultimeshInterpolator {
		// The defaults describe a 3D layout, but the sizes below stay 0 until
		// multimesh_allocate_data() fills them in.
		RenderingServerEnums::MultimeshTransformFormat _transform_format = RenderingServerEnums::MULTIMESH_TRANSFORM_3D;
		bool _use_colors = false;
		bool _use_custom_data = false;
		// Floats per instance record: transform, then colour, then custom data.
		int32_t _stride = 0;
		// 12 floats for a 3D transform and 8 for a 2D one; the transform setters compare against
		// these numbers to reject the wrong kind.
		int32_t _vf_size_xform = 0;
		// Either 4 or 0, as is the custom data size; 0 means that the records have no such part
		// and its setter refuses to write.
		int32_t _vf_size_color = 0;
		int32_t _vf_size_data = 0;
		// The instance count given at allocation, used as the upper bound for indices; it does not
		// follow the visible count.
		int32_t _num_instances = 0;
		// Matters only for 3D records: high quality interpolates the whole transform, while 2D
		// records are blended float by float anyway.
		RenderingServerEnums::MultimeshPhysicsInterpolationQuality _quality = RenderingServerEnums::MULTIMESH_INTERP_QUALITY_FAST;
		// While set, the per-instance setters and multimesh_set_buffer() write to the buffers
		// below instead of calling the renderer.
		bool _interpolated = false;
		// Mirrors membership of the frame list, so adding needs no search. Set on the first write
		// and cleared when the multimesh comes to rest.
		bool _on_frame_list = false;
		// Set when the multimesh is written and cleared by the tick step; still being set at the
		// next tick means that there was a newer write.
		bool _on_tick_list = false;
		// The start of the blend. It catches up with the current state at a tick, or at once
		// through the reset operations.
		Vector<float> _data_prev;
		// The end of the blend and the target of writes; the renderer does not receive it directly
		// while frames are being blended.
		Vector<float> _data_curr;
		// The result of the last blend, kept between frames so that its storage can be reused.
		// This is the buffer handed to the renderer.
		Vector<float> _data_interpolated;
	};

	virtual ~RendererMeshStorage() = default;

	// ---- Meshes.
	virtual RID mesh_allocate() = 0;
	virtual void mesh_initialize(RID p_rid) = 0;
	virtual void mesh_free(RID p_rid) = 0;
	virtual void mesh_set_blend_shape_count(RID p_mesh, int p_blend_shape_count) = 0;
	virtual void mesh_add_surface(RID p_mesh, const RenderingServerTypes::SurfaceData &p_surface) = 0;
	virtual int mesh_get_blend_shape_count(RID p_mesh) const = 0;
	virtual void mesh_set_blend_shape_mode(RID p_mesh, RenderingServerEnums::BlendShapeMode p_mode) = 0;
	virtual RenderingServerEnums::BlendShapeMode mesh_get_blend_shape_mode(RID p_mesh) const = 0;
	virtual void mesh_surface_update_vertex_region(RID p_mesh, int p_surface, int p_offset, const Vector<uint8_t> &p_data) = 0;
	virtual void mesh_surface_update_attribute_region(RID p_mesh, int p_surface, int p_offset, const Vector<uint8_t> &p_data) = 0;
	virtual void mesh_surface_update_skin_region(RID p_mesh, int p_surface, int p_offset, const Vector<uint8_t> &p_data) = 0;
	virtual void mesh_surface_update_index_region(RID p_mesh, int p_surface, int p_offset, const Vector<uint8_t> &p_data) = 0;
	virtual void mesh_surface_set_material(RID p_mesh, int p_surface, RID p_material) = 0;
	virtual RID mesh_surface_get_material(RID p_mesh, int p_surface) const = 0;
	virtual RenderingServerTypes::SurfaceData mesh_get_surface(RID p_mesh, int p_surface) const = 0;
	virtual int mesh_get_surface_count(RID p_mesh) const = 0;
	virtual void mesh_set_custom_aabb(RID p_mesh, const AABB &p_aabb) = 0;
	virtual AABB mesh_get_custom_aabb(RID p_mesh) const = 0;
	// The skeleton is optional: the default is a null RID.
	virtual AABB mesh_get_aabb(RID p_mesh, RID p_skeleton = RID()) = 0;
	virtual void mesh_set_path(RID p_mesh, const String &p_path) = 0;
	virtual String mesh_get_path(RID p_mesh) const = 0;
	virtual void mesh_set_shadow_mesh(RID p_mesh, RID p_shadow_mesh) = 0;
	virtual void mesh_surface_remove(RID p_mesh, int p_surface) = 0;
	virtual void mesh_clear(RID p_mesh) = 0;
	// Adds its results to a list that the caller owns and passes by pointer.
	virtual void mesh_debug_usage(List<RenderingServerTypes::MeshInfo> *r_info) = 0;
	virtual bool mesh_needs_instance(RID p_mesh, bool p_has_skeleton) = 0;

	// ---- Mesh instances.
	virtual RID mesh_instance_create(RID p_base) = 0;
	virtual void mesh_instance_free(RID p_rid) = 0;
	virtual void mesh_instance_set_skeleton(RID p_mesh_instance, RID p_skeleton) = 0;
	virtual void mesh_instance_set_blend_shape_weight(RID p_mesh_instance, int p_shape, float p_weight) = 0;
	virtual void mesh_instance_check_for_update(RID p_mesh_instance) = 0;
	virtual void mesh_instance_set_canvas_item_transform(RID p_mesh_instance, const Transform2D &p_transform) = 0;
	// Takes no RID, so it covers the storage's mesh instances together, where
	// mesh_instance_check_for_update() names a single one.
	virtual void update_mesh_instances() = 0;

	// ---- Multimeshes: implemented here.
	virtual RID multimesh_allocate();
	virtual void multimesh_initialize(RID p_rid);
	virtual void multimesh_free(RID p_rid);
	// Must come before any per-instance write, since it sets the stride and size that those writes
	// are checked against. Calling it again gives the interpolation buffers a new size.
	virtual void multimesh_allocate_data(RID p_multimesh, int p_instances, RenderingServerEnums::MultimeshTransformFormat p_transform_format, bool p_use_colors = false, bool p_use_custom_data = false, bool p_use_indirect = false);
	virtual int multimesh_get_instance_count(RID p_multimesh) const;
	virtual void multimesh_set_mesh(RID p_multimesh, RID p_mesh);
	virtual void multimesh_instance_set_transform(RID p_multimesh, int p_index, const Transform3D &p_transform);
	virtual void multimesh_instance_set_transform_2d(RID p_multimesh, int p_index, const Transform2D &p_transform);
	virtual void multimesh_instance_set_color(RID p_multimesh, int p_index, const Color &p_color);
	virtual void multimesh_instance_set_custom_data(RID p_multimesh, int p_index, const Color &p_color);
	virtual void multimesh_set_custom_aabb(RID p_multimesh, const AABB &p_aabb);
	virtual AABB multimesh_get_custom_aabb(RID p_multimesh) const;
	virtual RID multimesh_get_mesh(RID p_multimesh) const;
	virtual Transform3D multimesh_instance_get_transform(RID p_multimesh, int p_index) const;
	virtual Transform2D multimesh_instance_get_transform_2d(RID p_multimesh, int p_index) const;
	virtual Color multimesh_instance_get_color(RID p_multimesh, int p_index) const;
	virtual Color multimesh_instance_get_custom_data(RID p_multimesh, int p_index) const;
	// p_buffer holds the records back to back, with transform, colour and custom data in that
	// order. With interpolation on, its size must match the current buffer exactly.
	virtual void multimesh_set_buffer(RID p_multimesh, const Vector<float> &p_buffer);
	virtual RID multimesh_get_command_buffer_rd_rid(RID p_multimesh) const;
	virtual RID multimesh_get_buffer_rd_rid(RID p_multimesh) const;
	virtual Vector<float> multimesh_get_buffer(RID p_multimesh) const;
	virtual void multimesh_set_buffer_interpolated(RID p_multimesh, const Vector<float> &p_buffer, const Vector<float> &p_buffer_prev);
	// Switching on copies the renderer's present buffer into all three interpolation buffers, so
	// the multimesh does not jump at that moment.
	virtual void multimesh_set_physics_interpolated(RID p_multimesh, bool p_interpolated);
	virtual void multimesh_set_physics_interpolation_quality(RID p_multimesh, RenderingServerEnums::MultimeshPhysicsInterpolationQuality p_quality);
	// Call after the new value is set: it copies the current record over the previous one, so a
	// reset made before the write has no effect on that write.
	virtual void multimesh_instance_reset_physics_interpolation(RID p_multimesh, int p_index);
	virtual void multimesh_instances_reset_physics_interpolation(RID p_multimesh);
	virtual void multimesh_set_visible_instances(RID p_multimesh, int p_visible);
	virtual int multimesh_get_visible_instances(RID p_multimesh) const;
	virtual AABB multimesh_get_aabb(RID p_multimesh);

	// ---- Multimeshes: the implementation's side.
	virtual RID _multimesh_allocate() = 0;
	virtual void _multimesh_initialize(RID p_rid) = 0;
	virtual void _multimesh_free(RID p_rid) = 0;
	// Has no default arguments, because the public version passes every flag on explicitly.
	virtual void _multimesh_allocate_data(RID p_multimesh, int p_instances, RenderingServerEnums::MultimeshTransformFormat p_transform_format, bool p_use_colors, bool p_use_custom_data, bool p_use_indirect) = 0;
	virtual int _multimesh_get_instance_count(RID p_multimesh) const = 0;
	virtual void _multimesh_set_mesh(RID p_multimesh, RID p_mesh) = 0;
	// Reached from the public setter only while interpolation is off; otherwise the renderer
	// learns of the change through _multimesh_set_buffer().
	virtual void _multimesh_instance_set_transform(RID p_multimesh, int p_index, const Transform3D &p_transform) = 0;
	virtual void _multimesh_instance_set_transform_2d(RID p_multimesh, int p_index, const Transform2D &p_transform) = 0;
	virtual void _multimesh_instance_set_color(RID p_multimesh, int p_index, const Color &p_color) = 0;
	virtual void _multimesh_instance_set_custom_data(RID p_multimesh, int p_index, const Color &p_color) = 0;
	virtual void _multimesh_set_custom_aabb(RID p_multimesh, const AABB &p_aabb) = 0;
	virtual AABB _multimesh_get_custom_aabb(RID p_multimesh) const = 0;
	virtual RID _multimesh_get_mesh(RID p_multimesh) const = 0;
	virtual Transform3D _multimesh_instance_get_transform(RID p_multimesh, int p_index) const = 0;
	virtual Transform2D _multimesh_instance_get_transform_2d(RID p_multimesh, int p_index) const = 0;
	virtual Color _multimesh_instance_get_color(RID p_multimesh, int p_index) const = 0;
	virtual Color _multimesh_instance_get_custom_data(RID p_multimesh, int p_index) const = 0;
	// Receives caller data when interpolation is off and the blended buffer when it is on, the
	// latter once per frame for each listed multimesh, so it should be cheap enough for that.
	virtual void _multimesh_set_buffer(RID p_multimesh, const Vector<float> &p_buffer) = 0;
	virtual RID _multimesh_get_command_buffer_rd_rid(RID p_multimesh) const = 0;
	virtual RID _multimesh_get_buffer_rd_rid(RID p_multimesh) const = 0;
	// Besides serving the public getter, this supplies the starting state when interpolation is
	// switched on, so it must return records in the same layout and size as the interpolator
	// describes.
	virtual Vector<float> _multimesh_get_buffer(RID p_multimesh) const = 0;
	virtual void _multimesh_set_visible_instances(RID p_multimesh, int p_visible) = 0;
	virtual int _multimesh_get_visible_instances(RID p_multimesh) const = 0;
	virtual AABB _multimesh_get_aabb(RID p_multimesh) = 0;
	// The multimesh's interpolation state; null for an invalid RID (and always in renderers
	// that do not interpolate).
	virtual MultimeshInterpolator *_multimesh_get_interpolator(RID p_multimesh) const = 0;

	// ---- Skeletons.
	virtual RID skeleton_allocate() = 0;
	virtual void skeleton_initialize(RID p_rid) = 0;
	virtual void skeleton_free(RID p_rid) = 0;
	// Sets the bone count and whether the skeleton is 2D, which decides which of the two pairs of
	// bone transform calls below fits it.
	virtual void skeleton_allocate_data(RID p_skeleton, int p_bones, bool p_2d_skeleton = false) = 0;
	virtual int skeleton_get_bone_count(RID p_skeleton) const = 0;
	virtual void skeleton_bone_set_transform(RID p_skeleton, int p_bone, const Transform3D &p_transform) = 0;
	virtual Transform3D skeleton_bone_get_transform(RID p_skeleton, int p_bone) const = 0;
	virtual void skeleton_bone_set_transform_2d(RID p_skeleton, int p_bone, const Transform2D &p_transform) = 0;
	virtual Transform2D skeleton_bone_get_transform_2d(RID p_skeleton, int p_bone) const = 0;
	virtual void skeleton_set_base_transform_2d(RID p_skeleton, const Transform2D &p_base_transform) = 0;
	virtual void skeleton_update_dependency(RID p_base, DependencyTracker *p_instance) = 0;

	// ---- Physics interpolation of multimeshes, driven by the scene culler.
	void add_multimesh_to_interpolation(RID p_multimesh, MultimeshInterpolator &r_mmi);
	// Drops the RID from the frame list and both tick lists, for a multimesh that should take no
	// further part in the steps below.
	void remove_multimesh_from_interpolation(RID p_multimesh);
	// Per physics tick: finalise the multimeshes not written in the last tick, then (when
	// p_process) make the current tick's state the previous one.
	void multimesh_interpolation_tick(bool p_process = true);
	// Per drawn frame: blend previous and current state by the physics interpolation fraction.
	void multimesh_interpolation_frame(bool p_process = true);

	// These accessors return references to the live lists, not copies, so adding, removing or
	// ticking changes what the caller sees.
	const LocalVector<RID> &get_interpolation_frame_list() const { return frame_list; }
	// Follows the pointer at the time of the call: a reference kept across a tick then refers to
	// the list that has become the previous one.
	const LocalVector<RID> &get_interpolation_current_tick_list() const { return *current_tick_list; }
	const LocalVector<RID> &get_interpolation_previous_tick_list() const { return *previous_tick_list; }

	// The fraction the frame step blends by: the engine's, unless set here (tests, tools).
	void set_interpolation_fraction_override(double p_fraction) { fraction_override = p_fraction; }

private:
	// Multimeshes to blend and send on each drawn frame. An entry outlives the tick of its write
	// and leaves when the tick step finds no newer one.
	LocalVector<RID> frame_list;
	// Two lists that trade roles at each tick, so the writes of the last tick can be compared with
	// newer ones without copying.
	LocalVector<RID> tick_lists[2];
	// Points into this object's own array. A memberwise copy of the storage would still point at
	// the lists of the source object.
	LocalVector<RID> *current_tick_list = &tick_lists[0];
	LocalVector<RID> *previous_tick_list = &tick_lists[1];
	// Negative means that no override is set; 0.0 is a real override that shows the previous
	// state.
	double fraction_override = -1.0;

	// Called only from the frame step, which has already ruled out a null interpolator and a zero
	// stride.
	void _interpolate_records(MultimeshInterpolator &r_mmi, float p_fraction);
};
