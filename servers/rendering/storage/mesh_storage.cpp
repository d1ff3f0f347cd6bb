// RendererMeshStorage: the multimesh operations every renderer shares, with the physics
// interpolation of multimesh instance buffers.
#include "servers/rendering/storage/mesh_storage.h"

#include "core/config/engine.h"
#include "core/errors/error_macros.h"

namespace RSE = RenderingServerEnums;

// Routes multimesh calls either straight to the renderer's `_multimesh_` operations or, for an
// interpolated multimesh, into buffers kept here. A write then changes only the current buffer and
// queues the multimesh on the frame list and the current tick list. Each frame step blends the
// previous and current buffers and hands the result to the renderer. Each tick step moves current
// to previous, and takes multimeshes that are no longer written off the frame list. The list flags
// in the interpolator keep a multimesh from being queued twice.
RID RendererMeshStorage::multimesh_allocate() {
	return _multimesh_allocate();
}

void RendererMeshStorage::multimesh_initialize(RID p_rid) {
	_multimesh_initialize(p_rid);
}

// Does not touch the interpolation lists. If the freed RID is still listed, the lookup in the tick
// and frame steps gives null and the entry is skipped; the tick step also drops it from the frame
// list.
void RendererMeshStorage::multimesh_free(RID p_rid) {
	_multimesh_free(p_rid);
}

// Records the layout in the interpolator even while interpolation is off, so that the stride and
// sizes are ready if it is switched on later.
void RendererMeshStorage::multimesh_allocate_data(RID p_multimesh, int p_instances, RSE::MultimeshTransformFormat p_transform_format, bool p_use_colors, bool p_use_custom_data, bool p_use_indirect) {
	MultimeshInterpolator *mmi = _multimesh_get_interpolator(p_multimesh);
	if (mmi) {
		mmi->_transform_format = p_transform_format;
		mmi->_use_colors = p_use_colors;
		mmi->_use_custom_data = p_use_custom_data;
		mmi->_num_instances = p_instances;
		// A 3D transform is three rows of four floats, a 2D one is two rows of four.
		mmi->_vf_size_xform = p_transform_format == RSE::MULTIMESH_TRANSFORM_2D ? 8 : 12;
		mmi->_vf_size_color = p_use_colors ? 4 : 0;
		mmi->_vf_size_data = p_use_custom_data ? 4 : 0;
		// A 3D multimesh with colours and custom data has 12 + 4 + 4 = 20 floats per record, a
		// plain 2D one has 8.
		mmi->_stride = mmi->_vf_size_xform + mmi->_vf_size_color + mmi->_vf_size_data;
		// Widened to 64 bits before multiplying, so that a large count does not overflow an int. A
		// negative count gives empty buffers; 100 records of 20 floats give 2000.
		const int64_t size = int64_t(mmi->_stride) * (p_instances > 0 ? p_instances : 0);
		mmi->_data_curr.resize(size);
		mmi->_data_prev.resize(size);
		mmi->_data_interpolated.resize(size);
	}
	_multimesh_allocate_data(p_multimesh, p_instances, p_transform_format, p_use_colors, p_use_custom_data, p_use_indirect);
}

int RendererMeshStorage::multimesh_get_instance_count(RID p_multimesh) const {
	return _multimesh_get_instance_count(p_multimesh);
}

void RendererMeshStorage::multimesh_set_mesh(RID p_multimesh, RID p_mesh) {
	_multimesh_set_mesh(p_multimesh, p_mesh);
}

// The interpolated record p_index of p_mmi, checked, or null: the setters' common start.
#define ZN_MMI_RECORD(m_layout_check)                     \
	CHECK_FAIL(p_index >= mmi->_num_instances);           \
	CHECK_FAIL(p_index < 0);                              \
	CHECK_FAIL(m_layout_check);                           \
	/* The current buffer may come from outside, shorter than the layout says. */ \
	CHECK_FAIL(int64_t(p_index + 1) * mmi->_stride > mmi->_data_curr.size()); \
	float *record = mmi->_data_curr.ptrw() + int64_t(p_index) * mmi->_stride

void RendererMeshStorage::multimesh_instance_set_transform(RID p_multimesh, int p_index, const Transform3D &p_transform) {
	MultimeshInterpolator *mmi = _multimesh_get_interpolator(p_multimesh);
	// Without an interpolator, or with interpolation off, the renderer receives the value at once
	// and the buffers here stay unchanged.
	if (!mmi || !mmi->_interpolated) {
		_multimesh_instance_set_transform(p_multimesh, p_index, p_transform);
		return;
	}
	// Declares `record`, which points at the first float of this instance. The layout check
	// rejects a 2D multimesh, whose 8-float transform is too short for the 12 floats written
	// below.
	ZN_MMI_RECORD(mmi->_vf_size_xform != 12);
	const Basis &b = p_transform.basis;
	const Vector3 &o = p_transform.origin;
	// Each basis row is followed by the matching origin component. An identity basis at (5, 6, 7)
	// becomes 1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7. _interpolate_records() relies on this order.
	const float values[12] = { float(b.rows[0][0]), float(b.rows[0][1]), float(b.rows[0][2]), float(o.x),
		float(b.rows[1][0]), float(b.rows[1][1]), float(b.rows[1][2]), float(o.y),
		float(b.rows[2][0]), float(b.rows[2][1]), float(b.rows[2][2]), float(o.z) };
	for (int i = 0; i < 12; i++) {
		record[i] = values[i];
	}
	// The renderer has not seen the new value yet; queueing the multimesh is what makes the next
	// frame step blend it and pass it on.
	add_multimesh_to_interpolation(p_multimesh, *mmi);
}

void RendererMeshStorage::multimesh_instance_set_transform_2d(RID p_multimesh, int p_index, const Transform2D &p_transform) {
	MultimeshInterpolator *mmi = _multimesh_get_interpolator(p_multimesh);
	if (!mmi || !mmi->_interpolated) {
		_multimesh_instance_set_transform_2d(p_multimesh, p_index, p_transform);
		return;
	}
	// A 3D multimesh fails here: 8 floats would overwrite only part of its 12-float transform.
	ZN_MMI_RECORD(mmi->_vf_size_xform != 8);
	// The columns are turned into two rows padded to four floats, with the unused third axis at
	// zero. An identity transform at (5, 6) becomes 1, 0, 0, 5, 0, 1, 0, 6.
	const float values[8] = { float(p_transform.columns[0][0]), float(p_transform.columns[1][0]), 0.0f, float(p_transform.columns[2][0]),
		float(p_transform.columns[0][1]), float(p_transform.columns[1][1]), 0.0f, float(p_transform.columns[2][1]) };
	for (int i = 0; i < 8; i++) {
		record[i] = values[i];
	}
	add_multimesh_to_interpolation(p_multimesh, *mmi);
}

void RendererMeshStorage::multimesh_instance_set_color(RID p_multimesh, int p_index, const Color &p_color) {
	MultimeshInterpolator *mmi = _multimesh_get_interpolator(p_multimesh);
	if (!mmi || !mmi->_interpolated) {
		_multimesh_instance_set_color(p_multimesh, p_index, p_color);
		return;
	}
	// The colour size is 0 when the data was allocated without colours; writing anyway would run
	// into the custom data or the next record.
	ZN_MMI_RECORD(mmi->_vf_size_color == 0);
	// Colour follows the transform. With a stride of 20, the colour of instance 2 in a 3D
	// multimesh starts at float 2 * 20 + 12 = 52.
	record += mmi->_vf_size_xform;
	record[0] = p_color.r;
	record[1] = p_color.g;
	record[2] = p_color.b;
	record[3] = p_color.a;
	add_multimesh_to_interpolation(p_multimesh, *mmi);
}

void RendererMeshStorage::multimesh_instance_set_custom_data(RID p_multimesh, int p_index, const Color &p_color) {
	MultimeshInterpolator *mmi = _multimesh_get_interpolator(p_multimesh);
	if (!mmi || !mmi->_interpolated) {
		_multimesh_instance_set_custom_data(p_multimesh, p_index, p_color);
		return;
	}
	ZN_MMI_RECORD(mmi->_vf_size_data == 0);
	// The colour size is 0 when colours are off, so the same sum works for both layouts: offset 16
	// in a 3D record with colours, 12 without.
	record += mmi->_vf_size_xform + mmi->_vf_size_color;
	record[0] = p_color.r;
	record[1] = p_color.g;
	record[2] = p_color.b;
	record[3] = p_color.a;
	add_multimesh_to_interpolation(p_multimesh, *mmi);
}

#undef ZN_MMI_RECORD

void RendererMeshStorage::multimesh_set_custom_aabb(RID p_multimesh, const AABB &p_aabb) {
	_multimesh_set_custom_aabb(p_multimesh, p_aabb);
}

AABB RendererMeshStorage::multimesh_get_custom_aabb(RID p_multimesh) const {
	return _multimesh_get_custom_aabb(p_multimesh);
}

RID RendererMeshStorage::multimesh_get_mesh(RID p_multimesh) const {
	return _multimesh_get_mesh(p_multimesh);
}

// This getter and the ones below ask the renderer even while interpolation is on. They do not
// consult the current buffer, so a value written since the last frame step has not been passed to
// the renderer yet.
Transform3D RendererMeshStorage::multimesh_instance_get_transform(RID p_multimesh, int p_index) const {
	return _multimesh_instance_get_transform(p_multimesh, p_index);
}

Transform2D RendererMeshStorage::multimesh_instance_get_transform_2d(RID p_multimesh, int p_index) const {
	return _multimesh_instance_get_transform_2d(p_multimesh, p_index);
}

Color RendererMeshStorage::multimesh_instance_get_color(RID p_multimesh, int p_index) const {
	return _multimesh_instance_get_color(p_multimesh, p_index);
}

Color RendererMeshStorage::multimesh_instance_get_custom_data(RID p_multimesh, int p_index) const {
	return _multimesh_instance_get_custom_data(p_multimesh, p_index);
}

void RendererMeshStorage::multimesh_set_buffer(RID p_multimesh, const Vector<float> &p_buffer) {
	MultimeshInterpolator *mmi = _multimesh_get_interpolator(p_multimesh);
	if (!mmi || !mmi->_interpolated) {
		_multimesh_set_buffer(p_multimesh, p_buffer);
		return;
	}
	// The replacement must have the exact size of the current buffer, because records are found by
	// index times stride. Ten 3D records without colour or custom data need 120 floats.
	CHECK_FAIL_MSG(p_buffer.size() != mmi->_data_curr.size(), vformat("Buffer should have %d elements, got %d instead.", mmi->_data_curr.size(), p_buffer.size()));
	mmi->_data_curr = p_buffer;
	// The previous buffer is left alone, so the whole multimesh blends from its old state to the
	// new one.
	add_multimesh_to_interpolation(p_multimesh, *mmi);
}

RID RendererMeshStorage::multimesh_get_command_buffer_rd_rid(RID p_multimesh) const {
	return _multimesh_get_command_buffer_rd_rid(p_multimesh);
}

RID RendererMeshStorage::multimesh_get_buffer_rd_rid(RID p_multimesh) const {
	return _multimesh_get_buffer_rd_rid(p_multimesh);
}

Vector<float> RendererMeshStorage::multimesh_get_buffer(RID p_multimesh) const {
	return _multimesh_get_buffer(p_multimesh);
}

// Lets the caller supply both ends of the blend. Unlike the other writers it looks only for an
// interpolator and not at its _interpolated flag, so the data is stored and queued in either case.
void RendererMeshStorage::multimesh_set_buffer_interpolated(RID p_multimesh, const Vector<float> &p_buffer, const Vector<float> &p_buffer_prev) {
	MultimeshInterpolator *mmi = _multimesh_get_interpolator(p_multimesh);
	if (!mmi) {
		return;
	}
	CHECK_FAIL_MSG(p_buffer.size() != mmi->_data_curr.size(), vformat("Buffer for current frame should have %d elements, got %d instead.", mmi->_data_curr.size(), p_buffer.size()));
	// Both sizes are checked before either buffer is assigned, so a rejected call leaves the old
	// pair complete.
	CHECK_FAIL_MSG(p_buffer_prev.size() != mmi->_data_prev.size(), vformat("Buffer for previous frame should have %d elements, got %d instead.", mmi->_data_prev.size(), p_buffer_prev.size()));
	mmi->_data_prev = p_buffer_prev;
	mmi->_data_curr = p_buffer;
	add_multimesh_to_interpolation(p_multimesh, *mmi);
}

void RendererMeshStorage::multimesh_set_physics_interpolated(RID p_multimesh, bool p_interpolated) {
	MultimeshInterpolator *mmi = _multimesh_get_interpolator(p_multimesh);
	// Setting the flag to the value it already has does nothing; otherwise a repeated switch-on
	// would discard a blend in progress.
	if (!mmi || mmi->_interpolated == p_interpolated) {
		return;
	}
	mmi->_interpolated = p_interpolated;
	if (p_interpolated) {
		// Start from rest: previous, current and interpolated all hold what is shown now.
		mmi->_data_curr = _multimesh_get_buffer(p_multimesh);
		// With equal ends the blend gives the same value at any fraction, so nothing moves until
		// the next write.
		mmi->_data_prev = mmi->_data_curr;
		mmi->_data_interpolated = mmi->_data_curr;
	}
}

void RendererMeshStorage::multimesh_set_physics_interpolation_quality(RID p_multimesh, RSE::MultimeshPhysicsInterpolationQuality p_quality) {
	// Only the values 0 and 1 are accepted; anything else is rejected before the lookup.
	CHECK_FAIL((p_quality < 0) || (p_quality > 1));
	MultimeshInterpolator *mmi = _multimesh_get_interpolator(p_multimesh);
	if (mmi) {
		// Takes effect at the next frame step, which reads the quality for each record.
		mmi->_quality = p_quality;
	}
}

// Makes one instance jump instead of glide, so call it after writing the new transform. With
// previous x at 0 and current x at 100, a fraction of 0.5 would show 50; after the reset both ends
// are 100 and it shows 100.
void RendererMeshStorage::multimesh_instance_reset_physics_interpolation(RID p_multimesh, int p_index) {
	MultimeshInterpolator *mmi = _multimesh_get_interpolator(p_multimesh);
	if (!mmi) {
		return;
	}
	CHECK_INDEX(p_index, mmi->_num_instances);
	const int64_t start = int64_t(p_index) * mmi->_stride;
	// The buffers must hold the record (a buffer set from outside may be shorter).
	CHECK_FAIL(start + mmi->_stride > mmi->_data_curr.size() || start + mmi->_stride > mmi->_data_prev.size());
	const float *current = mmi->_data_curr.ptr() + start;
	float *previous = mmi->_data_prev.ptrw() + start;
	// Copies the full stride, so colour and custom data jump together with the transform.
	for (int i = 0; i < mmi->_stride; i++) {
		previous[i] = current[i];
	}
}

void RendererMeshStorage::multimesh_instances_reset_physics_interpolation(RID p_multimesh) {
	MultimeshInterpolator *mmi = _multimesh_get_interpolator(p_multimesh);
	// Empty data means there is no record to reset, which is not treated as an error.
	if (!mmi || mmi->_data_curr.is_empty()) {
		return;
	}
	CHECK_FAIL(mmi->_data_prev.size() != mmi->_data_curr.size());
	mmi->_data_prev = mmi->_data_curr;
}

void RendererMeshStorage::multimesh_set_visible_instances(RID p_multimesh, int p_visible) {
	_multimesh_set_visible_instances(p_multimesh, p_visible);
}

int RendererMeshStorage::multimesh_get_visible_instances(RID p_multimesh) const {
	return _multimesh_get_visible_instances(p_multimesh);
}

AABB RendererMeshStorage::multimesh_get_aabb(RID p_multimesh) {
	return _multimesh_get_aabb(p_multimesh);
}

void RendererMeshStorage::add_multimesh_to_interpolation(RID p_multimesh, MultimeshInterpolator &r_mmi) {
	// The flag stands in for a search of the list: a thousand instance writes to one multimesh add
	// its RID once.
	if (!r_mmi._on_frame_list) {
		r_mmi._on_frame_list = true;
		frame_list.push_back(p_multimesh);
	}
	// Needs its own flag because the lists live for different times: the tick list covers the
	// writes of one tick, while the frame list keeps the multimesh until it has come to rest.
	if (!r_mmi._on_tick_list) {
		r_mmi._on_tick_list = true;
		current_tick_list->push_back(p_multimesh);
	}
}

// Works from the RID alone without looking up the interpolator, whose list flags stay as they are.
void RendererMeshStorage::remove_multimesh_from_interpolation(RID p_multimesh) {
	for (LocalVector<RID> *list : { &frame_list, &tick_lists[0], &tick_lists[1] }) {
		for (uint32_t i = 0; i < list->size();) {
			if ((*list)[i] == p_multimesh) {
				// The last element moves into slot i, so i does not advance and the moved element
				// is checked next. Removing A from A, B, C leaves C, B and looks at slot 0 again.
				list->remove_at_unordered(i);
			} else {
				i++;
			}
		}
	}
}

// Call once per physics tick, before that tick's writes. After a last write from 0 to 10, frames
// blend towards 10; the next call sets previous to 10, and the call after that finds no new write,
// sends the final buffer and ends the interpolation.
void RendererMeshStorage::multimesh_interpolation_tick(bool p_process) {
	// Multimeshes not written again during the last tick come to rest at their current state.
	for (const RID &rid : *previous_tick_list) {
		MultimeshInterpolator *mmi = _multimesh_get_interpolator(rid);
		// Still flagged means it was written again since the last call, so it must stay on the
		// frame list. This test has to run before the loop below clears the flags.
		if (mmi && mmi->_on_tick_list) {
			continue;
		}
		if (mmi) {
			mmi->_on_frame_list = false;
			mmi->_data_interpolated = mmi->_data_curr;
			mmi->_data_prev = mmi->_data_curr;
			// Sends the exact current state, not a blend, because the frame step will not reach
			// this multimesh once it is off the frame list.
			_multimesh_set_buffer(rid, mmi->_data_interpolated);
		}
		// Also runs when the interpolator is null, which clears out the RIDs of freed multimeshes.
		const int64_t index = frame_list.find(rid);
		if (index != -1) {
			frame_list.remove_at(uint32_t(index));
		}
	}
	if (p_process) {
		for (const RID &rid : *current_tick_list) {
			MultimeshInterpolator *mmi = _multimesh_get_interpolator(rid);
			if (mmi) {
				mmi->_on_tick_list = false;
				// The state reached in the last tick becomes the start of the next blend; writes
				// that follow change only the current buffer.
				mmi->_data_prev = mmi->_data_curr;
			}
		}
	}
	// Only the pointers change places. The list just filled becomes the one to examine on the next
	// call, and the list already examined is emptied for new writes.
	LocalVector<RID> *swap = current_tick_list;
	current_tick_list = previous_tick_list;
	previous_tick_list = swap;
	current_tick_list->clear();
}

// Fills the interpolated buffer from the previous and current ones, record by record. The stride
// must not be zero, since it is used as a divisor; the frame step filters out such multimeshes.
void RendererMeshStorage::_interpolate_records(MultimeshInterpolator &r_mmi, float p_fraction) {
	if (r_mmi._data_interpolated.size() < r_mmi._data_curr.size()) {
		r_mmi._data_interpolated.resize(r_mmi._data_curr.size());
	}
	const int64_t records = r_mmi._data_curr.size() / r_mmi._stride;
	// Buffers set from outside may differ in size: blend only what all three hold.
	const int64_t available = MIN(r_mmi._data_prev.size(), r_mmi._data_curr.size()) / r_mmi._stride;
	// The pointers are taken after the resize above, which may move the storage.
	const float *prev = r_mmi._data_prev.ptr();
	const float *curr = r_mmi._data_curr.ptr();
	float *out = r_mmi._data_interpolated.ptrw();
	const auto blend = [p_fraction](const float *p, const float *c, float *o, int p_count) {
		for (int j = 0; j < p_count; j++) {
			// A fraction of 0 gives the previous value and 1 the current one; from 2 to 6 at 0.25
			// gives 3.
			o[j] = p[j] + (c[j] - p[j]) * p_fraction;
		}
	};
	for (int64_t n = 0; n < records && n < available; n++) {
		const int64_t offset = n * r_mmi._stride;
		const float *p = prev + offset;
		const float *c = curr + offset;
		float *o = out + offset;
		// Blending floats one by one distorts a turning basis: an axis going from (1, 0, 0) to (0,
		// 1, 0) is (0.5, 0.5, 0) halfway, only about 0.71 long. High quality avoids this by
		// interpolating whole transforms, for 3D records only.
		if (r_mmi._quality == RSE::MULTIMESH_INTERP_QUALITY_HIGH && r_mmi._vf_size_xform == 12) {
			// The constructor wants nine basis values and then the origin, while the record keeps
			// the origin at floats 3, 7 and 11, so the order is changed here and restored when
			// writing back.
			const Transform3D from(p[0], p[1], p[2], p[4], p[5], p[6], p[8], p[9], p[10], p[3], p[7], p[11]);
			const Transform3D to(c[0], c[1], c[2], c[4], c[5], c[6], c[8], c[9], c[10], c[3], c[7], c[11]);
			const Transform3D result = from.interpolate_with(to, p_fraction);
			const Basis &b = result.basis;
			const float values[12] = { float(b.rows[0][0]), float(b.rows[0][1]), float(b.rows[0][2]), float(result.origin.x),
				float(b.rows[1][0]), float(b.rows[1][1]), float(b.rows[1][2]), float(result.origin.y),
				float(b.rows[2][0]), float(b.rows[2][1]), float(b.rows[2][2]), float(result.origin.z) };
			for (int j = 0; j < 12; j++) {
				o[j] = values[j];
			}
		} else {
			// Fast quality, and 2D records at any quality: a per-float blend.
			blend(p, c, o, r_mmi._vf_size_xform);
		}
		// Colour and custom data are blended per float at either quality.
		if (r_mmi._vf_size_color == 4) {
			blend(p + r_mmi._vf_size_xform, c + r_mmi._vf_size_xform, o + r_mmi._vf_size_xform, 4);
		}
		if (r_mmi._vf_size_data == 4) {
			// The offset is 16 in a 3D record with colours and 8 in a 2D record without.
			const int at = r_mmi._vf_size_xform + r_mmi._vf_size_color;
			blend(p + at, c + at, o + at, 4);
		}
	}
}

void RendererMeshStorage::multimesh_interpolation_frame(bool p_process) {
	// When skipped, nothing is sent and the lists keep their entries for a later frame.
	if (!p_process) {
		return;
	}
	// Any override from 0.0 up wins, including 0.0 itself. Without an override or an engine
	// singleton the fraction is 0, which shows the previous state.
	const float fraction = float(fraction_override >= 0.0 ? fraction_override : (Engine::get_singleton() ? Engine::get_singleton()->get_physics_interpolation_fraction() : 0.0));
	for (const RID &rid : frame_list) {
		MultimeshInterpolator *mmi = _multimesh_get_interpolator(rid);
		// A multimesh whose data was never allocated has no records to blend.
		if (!mmi || mmi->_stride == 0) {
			continue;
		}
		_interpolate_records(*mmi, fraction);
		// The whole buffer is sent each frame, even if a single instance was written. Entries stay
		// listed; it is the tick step that retires them.
		_multimesh_set_buffer(rid, mmi->_data_interpolated);
	}
}
