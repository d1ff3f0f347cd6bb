// Transform blending for physics interpolation: 2D transforms by their decomposition (or a
// plain origin blend when the handedness flips), 3D bases by slerp when both are clean
// rotations, by scaled slerp when both carry per-axis scale, and element-wise otherwise.

#include "core/math/transform_blend.h"

#include "core/math/math_funcs.h"

void TransformBlend::blend_transform_2d(const Transform2D &p_prev, const Transform2D &p_curr, Transform2D &r_result, real_t p_fraction) {
	// A NaN determinant counts as negative.
	const bool prev_positive = p_prev.determinant() >= 0;
	const bool curr_positive = p_curr.determinant() >= 0;
	if (prev_positive != curr_positive) {
		// The handedness flips: decomposing would pass through a zero scale, so take the
		// current axes and blend the origin only.
		Transform2D result;
		result.columns[0] = p_curr.columns[0];
		result.columns[1] = p_curr.columns[1];
		result.columns[2] = p_prev.columns[2].lerp(p_curr.columns[2], p_fraction);
		r_result = result;
		return;
	}
	r_result = p_prev.interpolate_with(p_curr, p_fraction);
}

void TransformBlend::blend_transform_3d(const Transform3D &p_prev, const Transform3D &p_curr, Transform3D &r_result, real_t p_fraction) {
	const Vector3 origin = p_prev.origin.lerp(p_curr.origin, p_fraction);

	Quaternion q0;
	Quaternion q1;
	Method method = test_basis(p_prev.basis, q0);
	if (method != BLEND_LERP) {
		// The second test decides: a scale found only in the first basis does not select the
		// scaled slerp.
		method = test_basis(p_curr.basis, q1);
		if (method != BLEND_LERP && (real_t(1) - Math::abs(q0.dot(q1))) <= APPROX_EPSILON) {
			// Too close to slerp safely.
			method = BLEND_LERP;
		}
	}

	Basis basis;
	blend_basis(p_prev.basis, p_curr.basis, basis, p_fraction, method);
	r_result.basis = basis;
	r_result.origin = origin;
}

void TransformBlend::blend_basis(const Basis &p_prev, const Basis &p_curr, Basis &r_result, real_t p_fraction, Method p_method) {
	switch (p_method) {
		case BLEND_SLERP: {
			r_result = basis_slerp_unchecked(p_prev, p_curr, p_fraction);
		} break;
		case BLEND_SCALED_SLERP: {
			Basis prev = p_prev;
			Basis curr = p_curr;
			const Vector3 prev_lengths = orthonormalize_with_lengths(prev);
			const Vector3 curr_lengths = orthonormalize_with_lengths(curr);
			Basis result = basis_slerp_unchecked(prev, curr, p_fraction);
			result.scale_local(prev_lengths.lerp(curr_lengths, p_fraction));
			r_result = result;
		} break;
		default: {
			Basis result = p_prev.lerp(p_curr, p_fraction);
			// A blend through zero scale must not leave a zero row.
			const real_t min_length = real_t(0.0001);
			for (int n = 0; n < 3; n++) {
				if (result.rows[n].length_squared() < min_length * min_length) {
					result.rows[n][n] = min_length;
				}
			}
			r_result = result;
		} break;
	}
}

TransformBlend::Method TransformBlend::test_basis(Basis p_basis, Quaternion &r_quaternion) {
	const Vector3 lengths(p_basis.get_column(0).length_squared(), p_basis.get_column(1).length_squared(), p_basis.get_column(2).length_squared());
	auto near_one = [](real_t p_value, real_t p_tolerance) { return Math::is_equal_approx(p_value, real_t(1), p_tolerance); };

	bool normalized = false;
	if (!near_one(lengths.x, UNIT_LENGTH_EPSILON) || !near_one(lengths.y, UNIT_LENGTH_EPSILON) || !near_one(lengths.z, UNIT_LENGTH_EPSILON)) {
		if (lengths.x < APPROX_EPSILON || lengths.y < APPROX_EPSILON || lengths.z < APPROX_EPSILON) {
			return BLEND_LERP;
		}
		p_basis.set_column(0, p_basis.get_column(0) / Math::sqrt(lengths.x));
		p_basis.set_column(1, p_basis.get_column(1) / Math::sqrt(lengths.y));
		p_basis.set_column(2, p_basis.get_column(2) / Math::sqrt(lengths.z));
		normalized = true;
	}

	if (!near_one(p_basis.determinant(), real_t(0.01))) {
		return BLEND_LERP;
	}
	if (!basis_is_orthogonal(p_basis, real_t(0.01))) {
		return BLEND_LERP;
	}
	const Quaternion q = basis_to_quaternion_unchecked(p_basis);
	if (!q.is_normalized()) {
		return BLEND_LERP;
	}
	r_quaternion = q;
	return normalized ? BLEND_SCALED_SLERP : BLEND_SLERP;
}

bool TransformBlend::basis_is_orthogonal(const Basis &p_basis, real_t p_tolerance) {
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			const real_t m = p_basis.rows[i].dot(p_basis.rows[j]);
			if (!Math::is_equal_approx(m, i == j ? real_t(1) : real_t(0), p_tolerance)) {
				return false;
			}
		}
	}
	return true;
}

Vector3 TransformBlend::orthonormalize_with_lengths(Basis &r_basis) {
	auto normalize_column = [](Vector3 &r_v) -> real_t {
		const real_t n = r_v.length_squared();
		if (n == 0) {
			r_v = Vector3();
			return 0;
		}
		const real_t length = Math::sqrt(n);
		r_v /= length;
		return length;
	};

	Vector3 x = r_basis.get_column(0);
	Vector3 y = r_basis.get_column(1);
	Vector3 z = r_basis.get_column(2);

	Vector3 lengths;
	lengths.x = normalize_column(x);
	y = y - x * x.dot(y);
	lengths.y = normalize_column(y);
	z = z - x * x.dot(z) - y * y.dot(z);
	lengths.z = normalize_column(z);

	r_basis.set_columns(x, y, z);
	return lengths;
}

Quaternion TransformBlend::basis_to_quaternion_unchecked(const Basis &p_basis) {
	return p_basis.get_quaternion();
}

Basis TransformBlend::basis_slerp_unchecked(const Basis &p_from, const Basis &p_to, real_t p_fraction) {
	const Quaternion from = p_from.get_quaternion();
	const Quaternion to = p_to.get_quaternion();

	// The quaternion slerp, with the first weight in single precision.
	real_t cosom = from.dot(to);
	Quaternion to1 = to;
	if (cosom < 0) {
		cosom = -cosom;
		to1 = -to;
	}
	real_t scale0;
	real_t scale1;
	if ((real_t(1) - cosom) > APPROX_EPSILON) {
		const real_t omega = Math::acos(cosom);
		const real_t sinom = Math::sin(omega);
		scale0 = Math::sin((real_t(1) - p_fraction) * omega) / sinom;
		scale1 = Math::sin(p_fraction * omega) / sinom;
	} else {
		scale0 = real_t(1) - p_fraction;
		scale1 = p_fraction;
	}
	const Quaternion q(
			scale0 * from.x + scale1 * to1.x,
			scale0 * from.y + scale1 * to1.y,
			scale0 * from.z + scale1 * to1.z,
			scale0 * from.w + scale1 * to1.w);
	return Basis(q);
}
