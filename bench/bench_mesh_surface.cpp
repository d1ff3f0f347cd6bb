// Packing and unpacking mesh surfaces of 10^6 vertices (positions, normals, tangents, UVs), plain and
// compressed, against meshoptimizer 0.18 doing the same element encodings on the same arrays:
// meshopt_quantizeUnorm for positions and UVs, meshopt_encodeFilterOct / meshopt_decodeFilterOct for
// normals and tangents. Build in Release with -DZUNAR_BENCH=ON; results in bench_mesh_surface.results.md.

#include "bench/bench_support.h"
#include "servers/rendering/rendering_server.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int VERTICES = 1000000;

// The least server: packing and unpacking are the base class's own; nothing else is called.
class PackingServer : public RenderingServer {
public:
#define ZN_BENCH_PURE(m_result, m_member, m_constness, m_params) \
	m_result m_member(ZN_RS_NAMED_PARAMS m_params) ZN_RS_QUALIFIER(m_constness) override { return m_result(); }
#define ZN_BENCH_NONE(m_result, m_member, m_constness, m_params)
#define ZN_BENCH_BODY ZN_BENCH_NONE
#define ZN_BENCH_PLAIN ZN_BENCH_NONE
#define ZN_RS_METHOD(m_kind, m_script_name, m_result, m_member, m_constness, m_params, ...) ZN_BENCH_##m_kind(m_result, m_member, m_constness, m_params)
#define ZN_RS_OPERATION(m_kind, m_result, m_member, m_constness, m_params) ZN_BENCH_##m_kind(m_result, m_member, m_constness, m_params)
#include "servers/rendering/rendering_server_api.inc"
#undef ZN_BENCH_PURE
#undef ZN_BENCH_NONE
#undef ZN_BENCH_BODY
#undef ZN_BENCH_PLAIN
};

// The same vertices for both sides: as the engine's packed arrays and as plain float arrays.
struct MeshInputs {
	PackedVector3Array positions;
	PackedVector3Array normals;
	PackedFloat32Array tangents;
	PackedVector2Array uvs;
	std::vector<float> position_floats; // x, y, z
	std::vector<float> normal_floats; // x, y, z, 0 (meshoptimizer reads 4 floats per vector)
	std::vector<float> tangent_floats; // x, y, z, sign
	std::vector<float> uv_floats; // u, v

	MeshInputs() {
		std::mt19937 rng(20201);
		std::uniform_real_distribution<float> spread(-10.0f, 10.0f);
		std::uniform_real_distribution<float> unit(0.0f, 1.0f);
		std::normal_distribution<float> gauss;
		positions.resize(VERTICES);
		normals.resize(VERTICES);
		tangents.resize(int64_t(VERTICES) * 4);
		uvs.resize(VERTICES);
		for (int i = 0; i < VERTICES; i++) {
			const Vector3 position(spread(rng), spread(rng), spread(rng));
			const Vector3 normal = Vector3(gauss(rng), gauss(rng), gauss(rng)).normalized();
			const Vector3 tangent = normal.cross(Vector3(gauss(rng), gauss(rng), gauss(rng))).normalized();
			const float sign = (i & 1) ? 1.0f : -1.0f;
			const Vector2 uv(unit(rng), unit(rng));
			positions.set(i, position);
			normals.set(i, normal);
			tangents.set(int64_t(i) * 4 + 0, tangent.x);
			tangents.set(int64_t(i) * 4 + 1, tangent.y);
			tangents.set(int64_t(i) * 4 + 2, tangent.z);
			tangents.set(int64_t(i) * 4 + 3, sign);
			uvs.set(i, uv);
			position_floats.insert(position_floats.end(), { position.x, position.y, position.z });
			normal_floats.insert(normal_floats.end(), { normal.x, normal.y, normal.z, 0.0f });
			tangent_floats.insert(tangent_floats.end(), { tangent.x, tangent.y, tangent.z, sign });
			uv_floats.insert(uv_floats.end(), { uv.x, uv.y });
		}
	}

	Array arrays() const {
		Array a;
		a.resize(RSE::ARRAY_MAX);
		a[RSE::ARRAY_VERTEX] = positions;
		a[RSE::ARRAY_NORMAL] = normals;
		a[RSE::ARRAY_TANGENT] = tangents;
		a[RSE::ARRAY_TEX_UV] = uvs;
		return a;
	}
};

const MeshInputs &mesh_inputs() {
	static const MeshInputs inputs;
	return inputs;
}

PackingServer *packing_server_instance = nullptr;

PackingServer &packing_server() {
	return *packing_server_instance;
}

// ---- The engine: arrays in, a surface record out, and back.

void pack_engine(benchmark::State &p_state, uint64_t p_flags) {
	const Array arrays = mesh_inputs().arrays();
	for (auto _ : p_state) {
		RenderingServerTypes::SurfaceData sd;
		const Error err = packing_server().mesh_create_surface_data_from_arrays(&sd, RSE::PRIMITIVE_TRIANGLES, arrays, Array(), Dictionary(), p_flags);
		benchmark::DoNotOptimize(err);
		benchmark::DoNotOptimize(sd.vertex_data.ptr());
	}
	p_state.SetItemsProcessed(p_state.iterations() * VERTICES);
}

void unpack_engine(benchmark::State &p_state, uint64_t p_flags) {
	RenderingServerTypes::SurfaceData sd;
	packing_server().mesh_create_surface_data_from_arrays(&sd, RSE::PRIMITIVE_TRIANGLES, mesh_inputs().arrays(), Array(), Dictionary(), p_flags);
	for (auto _ : p_state) {
		const Array back = packing_server().mesh_create_arrays_from_surface_data(sd);
		benchmark::DoNotOptimize(back.size());
	}
	p_state.SetItemsProcessed(p_state.iterations() * VERTICES);
}

void BM_PackPlain(benchmark::State &p_state) {
	pack_engine(p_state, 0);
}
void BM_PackCompressed(benchmark::State &p_state) {
	pack_engine(p_state, RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES);
}
void BM_UnpackPlain(benchmark::State &p_state) {
	unpack_engine(p_state, 0);
}
void BM_UnpackCompressed(benchmark::State &p_state) {
	unpack_engine(p_state, RSE::ARRAY_FLAG_COMPRESS_ATTRIBUTES);
}

// ---- meshoptimizer: the same streams from the float arrays, into freshly allocated buffers.
// Plain: float positions and UVs, 16-bit octahedral normals and tangents. Compressed: positions
// as 16-bit unorm within their bounds, UVs as 16-bit unorm, the same octahedral vectors.

struct PeerBuffers {
	std::vector<uint8_t> vertex;
	std::vector<uint8_t> normal_tangent;
	std::vector<uint8_t> attribute;
};

PeerBuffers pack_peer(bool p_compressed) {
	const MeshInputs &in = mesh_inputs();
	PeerBuffers out;
	// Bounds, as the engine computes them for every surface.
	float low[3] = { in.position_floats[0], in.position_floats[1], in.position_floats[2] };
	float high[3] = { low[0], low[1], low[2] };
	for (int i = 0; i < VERTICES; i++) {
		for (int c = 0; c < 3; c++) {
			low[c] = std::min(low[c], in.position_floats[i * 3 + c]);
			high[c] = std::max(high[c], in.position_floats[i * 3 + c]);
		}
	}
	if (p_compressed) {
		out.vertex.resize(size_t(VERTICES) * 8);
		uint16_t *q = reinterpret_cast<uint16_t *>(out.vertex.data());
		for (int i = 0; i < VERTICES; i++) {
			for (int c = 0; c < 3; c++) {
				q[i * 4 + c] = uint16_t(meshopt_quantizeUnorm((in.position_floats[i * 3 + c] - low[c]) / (high[c] - low[c]), 16));
			}
			q[i * 4 + 3] = 0;
		}
		out.attribute.resize(size_t(VERTICES) * 4);
		uint16_t *uv = reinterpret_cast<uint16_t *>(out.attribute.data());
		for (int i = 0; i < VERTICES * 2; i++) {
			uv[i] = uint16_t(meshopt_quantizeUnorm(in.uv_floats[i], 16));
		}
	} else {
		out.vertex.resize(size_t(VERTICES) * 12);
		memcpy(out.vertex.data(), in.position_floats.data(), out.vertex.size());
		out.attribute.resize(size_t(VERTICES) * 8);
		memcpy(out.attribute.data(), in.uv_floats.data(), out.attribute.size());
	}
	// Two 8-byte octahedral vectors per vertex (X, Y, and meshoptimizer's Z and W slots).
	out.normal_tangent.resize(size_t(VERTICES) * 16);
	meshopt_encodeFilterOct(out.normal_tangent.data(), VERTICES, 8, 16, in.normal_floats.data());
	meshopt_encodeFilterOct(out.normal_tangent.data() + size_t(VERTICES) * 8, VERTICES, 8, 16, in.tangent_floats.data());
	return out;
}

void BM_PackPlainMeshoptimizer(benchmark::State &p_state) {
	for (auto _ : p_state) {
		const PeerBuffers out = pack_peer(false);
		benchmark::DoNotOptimize(out.vertex.data());
	}
	p_state.SetItemsProcessed(p_state.iterations() * VERTICES);
}

void BM_PackCompressedMeshoptimizer(benchmark::State &p_state) {
	for (auto _ : p_state) {
		const PeerBuffers out = pack_peer(true);
		benchmark::DoNotOptimize(out.vertex.data());
	}
	p_state.SetItemsProcessed(p_state.iterations() * VERTICES);
}

// Unpacking: back to float positions, UVs and vectors in newly allocated arrays.
void unpack_peer(benchmark::State &p_state, bool p_compressed) {
	const PeerBuffers packed = pack_peer(p_compressed);
	// The bounds the engine reads from its record; here the span of the generated positions.
	const float low[3] = { -10, -10, -10 };
	const float size[3] = { 20, 20, 20 };
	for (auto _ : p_state) {
		std::vector<float> positions(size_t(VERTICES) * 3);
		std::vector<float> uvs(size_t(VERTICES) * 2);
		if (p_compressed) {
			const uint16_t *q = reinterpret_cast<const uint16_t *>(packed.vertex.data());
			for (int i = 0; i < VERTICES; i++) {
				for (int c = 0; c < 3; c++) {
					positions[i * 3 + c] = float(q[i * 4 + c]) / 65535.0f * size[c] + low[c];
				}
			}
			const uint16_t *uv = reinterpret_cast<const uint16_t *>(packed.attribute.data());
			for (int i = 0; i < VERTICES * 2; i++) {
				uvs[i] = float(uv[i]) / 65535.0f;
			}
		} else {
			memcpy(positions.data(), packed.vertex.data(), packed.vertex.size());
			memcpy(uvs.data(), packed.attribute.data(), packed.attribute.size());
		}
		// The filters decode in place into 16-bit snorm vectors; the floats follow from them.
		std::vector<uint8_t> vectors = packed.normal_tangent;
		meshopt_decodeFilterOct(vectors.data(), size_t(VERTICES) * 2, 8);
		std::vector<float> floats(size_t(VERTICES) * 8);
		const int16_t *s = reinterpret_cast<const int16_t *>(vectors.data());
		for (size_t i = 0; i < floats.size(); i++) {
			floats[i] = float(s[i]) / 32767.0f;
		}
		benchmark::DoNotOptimize(positions.data());
		benchmark::DoNotOptimize(uvs.data());
		benchmark::DoNotOptimize(floats.data());
	}
	p_state.SetItemsProcessed(p_state.iterations() * VERTICES);
}

void BM_UnpackPlainMeshoptimizer(benchmark::State &p_state) {
	unpack_peer(p_state, false);
}
void BM_UnpackCompressedMeshoptimizer(benchmark::State &p_state) {
	unpack_peer(p_state, true);
}

BENCHMARK(BM_PackPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackPlainMeshoptimizer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackCompressedMeshoptimizer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackPlainMeshoptimizer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackCompressedMeshoptimizer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv,
			[] {
				start_object_runtime();
				ClassDB::register_class<Object>();
				ClassDB::register_abstract_class<RenderingServer>();
				Variant::register_builtin_tables();
				packing_server_instance = memnew(PackingServer);
			},
			[] {
				memdelete(packing_server_instance);
				Variant::unregister_builtin_tables();
				finish_object_runtime();
			});
}
