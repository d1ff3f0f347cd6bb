// RenderingServer: the abstract rendering server. Every rendering operation of the system is one of
// its virtual operations (rendering_server_api.inc lists them all, with their script bindings);
// the default server implements them. This class owns the global server pointer, the render-loop
// switch, the script-facing conversions of native containers and the script API's registration.
#pragma once

#include "core/io/image.h"
#include "core/math/geometry_3d.h"
#include "core/object/object.h"
#include "core/templates/list.h"
#include "core/variant/typed_array.h"
#include "servers/rendering/rendering_device.h"
#include "servers/rendering/rendering_server_api_macros.h"
#include "servers/rendering/rendering_server_enums.h"
#include "servers/rendering/rendering_server_types.h"

#include <atomic>


namespace RSE = RenderingServerEnums;

class RenderingServer : public Object {
	ZCLASS(RenderingServer, Object);

	static RenderingServer *singleton;

	bool render_loop_enabled = true;

protected:
	// The smallest sizes of the bounds that surface packing computes (2D vertices start their box
	// with min_extent_2d; 3D boxes grow to at least min_extent_3d).
	Vector2 min_extent_2d = Vector2(0.00001f, 0.00001f);
	Vector3 min_extent_3d = Vector3(0.00001f, 0.00001f, 0.00001f);
	// Made on first request and kept: the test and white textures.
	RID test_texture;
	RID white_texture;
	// The material of the test cube's surface. Nothing assigns it: the cube gets no material.
	RID test_cube_material;

	static void _bind_methods();
	static void _bind_compatibility_methods();

	// Older signatures: each fills the newer arguments with the current method's defaults, or only
	// warns once where the method no longer does anything.
#define ZN_RS_COMPAT(m_script_name, m_member, m_params, ...) void m_member(ZN_RS_UNPACK m_params);
#include "servers/rendering/rendering_server_api.inc"

public:
	// Each enumeration of RenderingServerEnums is a member type of the class.
#define ZN_RS_MEMBER_ENUM(m_name, m_type) using m_name = RenderingServerEnums::m_name;
	ZN_RS_ENUMERATIONS(ZN_RS_MEMBER_ENUM)
#undef ZN_RS_MEMBER_ENUM

	// The plain integer constants of the class.
#define ZN_RS_CONSTANT(m_name, m_value) static constexpr int64_t m_name = m_value;
#include "servers/rendering/rendering_server_api.inc"

	// The server of the system: set by the constructor, cleared by the destructor.
	static RenderingServer *get_singleton() { return singleton; }

	// ---- The operations, in list order.
#define ZN_RS_DECLARE_PURE(m_result, m_member, m_constness, m_params) virtual m_result m_member(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) = 0;
#define ZN_RS_DECLARE_BODY(m_result, m_member, m_constness, m_params) virtual m_result m_member(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness);
#define ZN_RS_DECLARE_PLAIN(m_result, m_member, m_constness, m_params) m_result m_member(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness);
#define ZN_RS_METHOD(m_kind, m_script_name, m_result, m_member, m_constness, m_params, ...) ZN_RS_DECLARE_##m_kind(m_result, m_member, m_constness, m_params)
#define ZN_RS_OPERATION(m_kind, m_result, m_member, m_constness, m_params) ZN_RS_DECLARE_##m_kind(m_result, m_member, m_constness, m_params)
#include "servers/rendering/rendering_server_api.inc"
#undef ZN_RS_DECLARE_PURE
#undef ZN_RS_DECLARE_BODY
#undef ZN_RS_DECLARE_PLAIN

	// Defines the rendering project settings (a project's own values stay). The default server calls
	// this base form once from its constructor; its override starts the server.
	virtual void initialize();

	// ---- The mesh surface format: offsets and strides, packing arrays into a surface record and
	// reading them back, and the upgrade of records stored in the older layout.

	// The offset of every array within its buffer (entry ARRAY_INDEX: the index element size) and
	// the strides of the four per-vertex streams.
	virtual void mesh_surface_make_offsets_from_format(uint64_t p_format, int p_vertex_len, int p_index_len, uint32_t *r_offsets,
			uint32_t &r_vertex_element_size, uint32_t &r_normal_element_size, uint32_t &r_attrib_element_size, uint32_t &r_skin_element_size) const;
	// Writes the present arrays into caller-sized buffers; computes the bounds, bone bounds and UV
	// scale. Every write is checked to stay inside its buffer before the first one.
	Error _surface_set_data(const Array &p_arrays, uint64_t p_format, const uint32_t *p_offsets, uint32_t p_vertex_stride, uint32_t p_normal_stride,
			uint32_t p_attrib_stride, uint32_t p_skin_stride, Vector<uint8_t> &r_vertex_array, Vector<uint8_t> &r_attrib_array,
			Vector<uint8_t> &r_skin_array, int p_vertex_array_len, Vector<uint8_t> &r_index_array, int p_index_array_len, AABB &r_aabb,
			Vector<AABB> &r_bone_aabb, Vector4 &r_uv_scale);
	// A whole surface record from script arrays; the record is left untouched on failure.
	virtual Error mesh_create_surface_data_from_arrays(RenderingServerTypes::SurfaceData *r_surface_data, RSE::PrimitiveType p_primitive,
			const Array &p_arrays, const Array &p_blend_shapes = Array(), const Dictionary &p_lods = Dictionary(), uint64_t p_compress_format = 0);
	// A triangle surface from a polyhedron (faces fanned); a face index outside the vertices refuses it.
	virtual void mesh_add_surface_from_mesh_data(RID p_mesh, const Geometry3D::MeshData &p_mesh_data);
	virtual void mesh_add_surface_from_planes(RID p_mesh, const Vector<Plane> &p_planes);
	// The arrays of packed buffers. Buffers that do not hold what the format, counts and strides
	// say are refused with an error and an empty array.
	Array _get_array_from_surface(uint64_t p_format, Vector<uint8_t> p_vertex_data, Vector<uint8_t> p_attrib_data, Vector<uint8_t> p_skin_data,
			int p_vertex_len, Vector<uint8_t> p_index_data, int p_index_len, const AABB &p_aabb, const Vector4 &p_uv_scale) const;
	Array mesh_create_arrays_from_surface_data(const RenderingServerTypes::SurfaceData &p_data) const;
	Dictionary mesh_surface_get_lods(RID p_mesh, int p_surface) const;
	// Brings a record of the older interleaved layout to the current one (p_path is not used).
	static void fix_surface_compatibility(RenderingServerTypes::SurfaceData &p_surface, const String &p_path = String());

	// A new test cube mesh (a 2-unit cube, 36 vertices with normals, tangents, UVs and indices); the
	// default server caches it for get_test_cube.
	RID build_test_cube();

	// ---- Mesh surfaces as scripts see them. A dictionary that lacks a required key gives the
	// default record, after an error.
	static RenderingServerTypes::SurfaceData _dict_to_surf(const Dictionary &p_dictionary);
	static Dictionary _surface_to_dict(const RenderingServerTypes::SurfaceData &p_surface);

	// ---- Geometry routines of surface packing and of the upgrade of older surfaces.

	// The bounding box of p_count points; the zero box for none.
	static AABB aabb_from_points(const Vector3 *p_points, int32_t p_count);
	// Splits a buffer of interleaved vertices (position, normal, tangent in each source stride) into
	// a position stream followed by a normal-tangent stream. The source must hold p_vertex_count
	// source strides and each present element must fit in the source stride and in its output
	// stride; otherwise ERR_INVALID_DATA and an empty result. Bytes no element fills are zero.
	static Vector<uint8_t> split_interleaved_vertex_stream(uint64_t p_format, const Vector<uint8_t> &p_source, uint32_t p_vertex_count,
			uint32_t p_source_stride, uint32_t p_position_size, uint32_t p_normal_size, uint32_t p_position_stride,
			uint32_t p_normal_tangent_stride, Error *r_error = nullptr);

	// The shading-language data-type code of a global shader parameter type (33, the type count,
	// for a value outside the enumeration).
	static int global_shader_parameter_type_to_data_type(RSE::GlobalShaderParameterType p_type);

	RenderingServer();
	~RenderingServer() override;
};
