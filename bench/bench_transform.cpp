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

struct Inputs {
	Transform3D transform;
	std::vector<Vector3> points;
	std::vector<Basis> left;
	std::vector<Basis> right;

	Inputs() {
		std::mt19937 engine(7);
		std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
		auto v = [&]() { return Vector3(dist(engine), dist(engine), dist(engine)); };
		transform = Transform3D(Basis(v(), v(), v()), v());
		for (int i = 0; i < COUNT; i++) {
			points.push_back(v());
			left.push_back(Basis(v(), v(), v()));
			right.push_back(Basis(v(), v(), v()));
		}
	}
};

const Inputs &inputs() {
	static const Inputs data;
	return data;
}

Eigen::Matrix3f to_eigen(const Basis &p_b) {
	Eigen::Matrix3f m;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			m(i, j) = p_b.rows[i][j];
		}
	}
	return m;
}

} // namespace

static void BM_Transform3D_XformPoints(benchmark::State &state) {
	const Inputs &in = inputs();
	std::vector<Vector3> out(COUNT);
	for (auto _ : state) {
		for (int i = 0; i < COUNT; i++) {
			out[i] = in.transform.xform(in.points[i]);
		}
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Transform3D_XformPoints);

static void BM_EigenAffine3f_XformPoints(benchmark::State &state) {
	const Inputs &in = inputs();
	Eigen::Affine3f t = Eigen::Affine3f::Identity();
	t.linear() = to_eigen(in.transform.basis);
	t.translation() = Eigen::Vector3f(in.transform.origin.x, in.transform.origin.y, in.transform.origin.z);
	std::vector<Eigen::Vector3f> points(COUNT);
	for (int i = 0; i < COUNT; i++) {
		points[i] = Eigen::Vector3f(in.points[i].x, in.points[i].y, in.points[i].z);
	}
	std::vector<Eigen::Vector3f> out(COUNT);
	for (auto _ : state) {
		for (int i = 0; i < COUNT; i++) {
			out[i] = t * points[i];
		}
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_EigenAffine3f_XformPoints);

static void BM_EigenAffineCompact3f_XformPoints(benchmark::State &state) {
	const Inputs &in = inputs();
	Eigen::AffineCompact3f t = Eigen::AffineCompact3f::Identity();
	t.linear() = to_eigen(in.transform.basis);
	t.translation() = Eigen::Vector3f(in.transform.origin.x, in.transform.origin.y, in.transform.origin.z);
	std::vector<Eigen::Vector3f> points(COUNT);
	for (int i = 0; i < COUNT; i++) {
		points[i] = Eigen::Vector3f(in.points[i].x, in.points[i].y, in.points[i].z);
	}
	std::vector<Eigen::Vector3f> out(COUNT);
	for (auto _ : state) {
		for (int i = 0; i < COUNT; i++) {
			out[i] = t * points[i];
		}
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_EigenAffineCompact3f_XformPoints);

static void BM_Basis_Multiply(benchmark::State &state) {
	const Inputs &in = inputs();
	std::vector<Basis> out(COUNT);
	for (auto _ : state) {
		for (int i = 0; i < COUNT; i++) {
			out[i] = in.left[i] * in.right[i];
		}
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Basis_Multiply);

static void BM_EigenMatrix3f_Multiply(benchmark::State &state) {
	const Inputs &in = inputs();
	std::vector<Eigen::Matrix3f> left(COUNT);
	std::vector<Eigen::Matrix3f> right(COUNT);
	for (int i = 0; i < COUNT; i++) {
		left[i] = to_eigen(in.left[i]);
		right[i] = to_eigen(in.right[i]);
	}
	std::vector<Eigen::Matrix3f> out(COUNT);
	for (auto _ : state) {
		for (int i = 0; i < COUNT; i++) {
			out[i].noalias() = left[i] * right[i];
		}
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_EigenMatrix3f_Multiply);

static void BM_Transform3D_Multiply(benchmark::State &state) {
	const Inputs &in = inputs();
	std::vector<Transform3D> left(COUNT);
	std::vector<Transform3D> right(COUNT);
	for (int i = 0; i < COUNT; i++) {
		left[i] = Transform3D(in.left[i], in.points[i]);
		right[i] = Transform3D(in.right[i], in.points[COUNT - 1 - i]);
	}
	std::vector<Transform3D> out(COUNT);
	for (auto _ : state) {
		for (int i = 0; i < COUNT; i++) {
			out[i] = left[i] * right[i];
		}
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_Transform3D_Multiply);

static void BM_EigenAffineCompact3f_Multiply(benchmark::State &state) {
	const Inputs &in = inputs();
	std::vector<Eigen::AffineCompact3f> left(COUNT);
	std::vector<Eigen::AffineCompact3f> right(COUNT);
	for (int i = 0; i < COUNT; i++) {
		left[i].linear() = to_eigen(in.left[i]);
		left[i].translation() = Eigen::Vector3f(in.points[i].x, in.points[i].y, in.points[i].z);
		right[i].linear() = to_eigen(in.right[i]);
		const Vector3 &o = in.points[COUNT - 1 - i];
		right[i].translation() = Eigen::Vector3f(o.x, o.y, o.z);
	}
	std::vector<Eigen::AffineCompact3f> out(COUNT);
	for (auto _ : state) {
		for (int i = 0; i < COUNT; i++) {
			out[i] = left[i] * right[i];
		}
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_EigenAffineCompact3f_Multiply);

BENCHMARK_MAIN();
