// Transform3D and Basis throughput against Eigen: one transform applied to an array of points,
// and element-wise products of two arrays of 3x3 matrices, with the same data on both sides.
// Build in Release with -DZUNAR_BENCH=ON; results are kept in bench_transform.results.md.

#include "core/math/basis.h"
#include "core/math/transform_3d.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int COUNT = 4096;

Eigen::Matrix3f to_eigen(const Basis &p_b) {
	Eigen::Matrix3f m;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			m(i, j) = p_b.rows[i][j];
		}
	}
	return m;
}

Eigen::Vector3f to_eigen(const Vector3 &p_v) {
	return Eigen::Vector3f(p_v.x, p_v.y, p_v.z);
}

// The same random data in both representations: one transform, COUNT points, and two arrays of
// COUNT matrices (with COUNT origins for the transform products).
struct Inputs {
	Transform3D transform;
	std::vector<Vector3> points;
	std::vector<Transform3D> left;
	std::vector<Transform3D> right;

	Eigen::AffineCompact3f eigen_transform;
	std::vector<Eigen::Vector3f> eigen_points;
	std::vector<Eigen::AffineCompact3f> eigen_left;
	std::vector<Eigen::AffineCompact3f> eigen_right;
	std::vector<Eigen::Matrix3f> eigen_left_basis;
	std::vector<Eigen::Matrix3f> eigen_right_basis;

	Inputs() {
		std::mt19937 engine(7);
		std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
		auto v = [&]() { return Vector3(dist(engine), dist(engine), dist(engine)); };
		auto to_eigen_transform = [](const Transform3D &p_t) {
			Eigen::AffineCompact3f e;
			e.linear() = to_eigen(p_t.basis);
			e.translation() = to_eigen(p_t.origin);
			return e;
		};
		transform = Transform3D(Basis(v(), v(), v()), v());
		eigen_transform = to_eigen_transform(transform);
		for (int i = 0; i < COUNT; i++) {
			points.push_back(v());
			left.push_back(Transform3D(Basis(v(), v(), v()), v()));
			right.push_back(Transform3D(Basis(v(), v(), v()), v()));
			eigen_points.push_back(to_eigen(points.back()));
			eigen_left.push_back(to_eigen_transform(left.back()));
			eigen_right.push_back(to_eigen_transform(right.back()));
			eigen_left_basis.push_back(to_eigen(left.back().basis));
			eigen_right_basis.push_back(to_eigen(right.back().basis));
		}
	}
};

const Inputs &inputs() {
	static const Inputs data;
	return data;
}

// Runs p_step(i) over all COUNT elements per iteration, then keeps the output alive.
template <typename Output, typename Step>
void run(benchmark::State &state, std::vector<Output> &r_out, Step p_step) {
	for (auto _ : state) {
		for (int i = 0; i < COUNT; i++) {
			r_out[i] = p_step(i);
		}
		benchmark::DoNotOptimize(r_out.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * COUNT);
}

} // namespace

static void BM_Transform3D_XformPoints(benchmark::State &state) {
	const Inputs &in = inputs();
	std::vector<Vector3> out(COUNT);
	run(state, out, [&](int i) { return in.transform.xform(in.points[i]); });
}
BENCHMARK(BM_Transform3D_XformPoints);

static void BM_EigenAffine3f_XformPoints(benchmark::State &state) {
	const Inputs &in = inputs();
	// The 4x4 form, as Eigen's default affine transform stores it.
	const Eigen::Affine3f t(in.eigen_transform);
	std::vector<Eigen::Vector3f> out(COUNT);
	run(state, out, [&](int i) -> Eigen::Vector3f { return t * in.eigen_points[i]; });
}
BENCHMARK(BM_EigenAffine3f_XformPoints);

static void BM_EigenAffineCompact3f_XformPoints(benchmark::State &state) {
	const Inputs &in = inputs();
	std::vector<Eigen::Vector3f> out(COUNT);
	run(state, out, [&](int i) -> Eigen::Vector3f { return in.eigen_transform * in.eigen_points[i]; });
}
BENCHMARK(BM_EigenAffineCompact3f_XformPoints);

static void BM_Basis_Multiply(benchmark::State &state) {
	const Inputs &in = inputs();
	std::vector<Basis> out(COUNT);
	run(state, out, [&](int i) { return in.left[i].basis * in.right[i].basis; });
}
BENCHMARK(BM_Basis_Multiply);

static void BM_EigenMatrix3f_Multiply(benchmark::State &state) {
	const Inputs &in = inputs();
	std::vector<Eigen::Matrix3f> out(COUNT);
	run(state, out, [&](int i) -> Eigen::Matrix3f { return in.eigen_left_basis[i] * in.eigen_right_basis[i]; });
}
BENCHMARK(BM_EigenMatrix3f_Multiply);

static void BM_Transform3D_Multiply(benchmark::State &state) {
	const Inputs &in = inputs();
	std::vector<Transform3D> out(COUNT);
	run(state, out, [&](int i) { return in.left[i] * in.right[i]; });
}
BENCHMARK(BM_Transform3D_Multiply);

static void BM_EigenAffineCompact3f_Multiply(benchmark::State &state) {
	const Inputs &in = inputs();
	std::vector<Eigen::AffineCompact3f> out(COUNT);
	run(state, out, [&](int i) -> Eigen::AffineCompact3f { return in.eigen_left[i] * in.eigen_right[i]; });
}
BENCHMARK(BM_EigenAffineCompact3f_Multiply);

BENCHMARK_MAIN();
