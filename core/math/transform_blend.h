// TransformBlend: blends a physics tick's previous and current transforms by the elapsed
// fraction of the tick, for drawing at the frame rate. More tolerant of float drift than the
// Basis slerp: it falls back to an element-wise blend whenever a basis is not a clean rotation
// (or a clean rotation with per-axis scale). Stateless; callable from any thread.
#pragma once

#include "core/math/basis.h"
#include "core/math/quaternion.h"
#include "core/math/transform_2d.h"
#include "core/math/transform_3d.h"
#include "core/math/vector3.h"

class TransformBlend {
public:
	enum Method {
		// Element-wise linear blend of the two bases, guarded against zero rows.
		BLEND_LERP,
		// Both bases are rotations: slerp their quaternions.
		BLEND_SLERP,
		// Both bases are rotations times per-axis scale: slerp the rotations, lerp the lengths.
		BLEND_SCALED_SLERP,
	};

	// The result may be one of the inputs.
	static void blend_transform_2d(const Transform2D &p_prev, const Transform2D &p_curr, Transform2D &r_result, real_t p_fraction);
	static void blend_transform_3d(const Transform3D &p_prev, const Transform3D &p_curr, Transform3D &r_result, real_t p_fraction);
	static void blend_basis(const Basis &p_prev, const Basis &p_curr, Basis &r_result, real_t p_fraction, Method p_method);

	// The method this basis allows and, unless BLEND_LERP, its quaternion.
	static Method test_basis(Basis p_basis, Quaternion &r_quaternion);
	// True when B · Bᵀ equals the identity within the tolerance, element by element.
	static bool basis_is_orthogonal(const Basis &p_basis, real_t p_tolerance = real_t(0.01));
	// Gram-Schmidt on the columns; returns the three lengths divided out (0 for a zero column).
	static Vector3 orthonormalize_with_lengths(Basis &r_basis);
	static Quaternion basis_to_quaternion_unchecked(const Basis &p_basis);
	// The basis of the slerped trace-method quaternions (not renormalised).
	static Basis basis_slerp_unchecked(const Basis &p_from, const Basis &p_to, real_t p_fraction);
};
