// RenderingServer: the server pointer, the render-loop switch, the registration of the script API
// from the operation list, and the script-facing forms that turn script arrays and dictionaries
// into the native containers the operations take (and back).
#include "servers/rendering/rendering_server.h"

#include "core/object/class_db.h"
#include "core/os/os.h"
#include "core/variant/constant_enum_name.h"
#include "servers/rendering/rendering_device.h"

// Most methods here are thin adapters: they reshape script arguments, pass them to an operation of
// the same server and reshape what comes back, so the real work happens in whatever class
// implements the operations. The binding methods expand one shared list under different macro
// definitions, which keeps script names, member pointers and defaults in step. Image arrays,
// property lists and object ids pass through small file-local converters that keep element order.
// The remaining state is this pointer, which the constructor sets and the destructor clears, and a
// flag for the render loop.
RenderingServer *RenderingServer::singleton = nullptr;

// Describes an enumeration-typed value as an unnamed integer whose class name is the script form
// of "RenderingServer::" plus p_name. The usage flag tells scripts whether values may be combined
// (bitfield) or stand alone (enum).
PropertyInfo rendering_server_enums_detail::enum_info(const char *p_name, bool p_bitfield) {
	return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_NONE, String(),
			PROPERTY_USAGE_DEFAULT | (p_bitfield ? PROPERTY_USAGE_CLASS_IS_BITFIELD : PROPERTY_USAGE_CLASS_IS_ENUM),
			StringName(enum_script_name(String("RenderingServer::") + p_name)));
}

// The pointer is set while the base part is being constructed, so a derived constructor can
// already reach the server through get_singleton().
RenderingServer::RenderingServer() {
	singleton = this;
}

// After this, get_singleton() gives null, so code that can run during shutdown has to test the
// pointer.
RenderingServer::~RenderingServer() {
	singleton = nullptr;
}

// ---- Registration of the script API, in the order of the operation list.

void RenderingServer::_bind_methods() {
	// The macros below use this local by name, so it must keep the name cls and stay in scope
	// until the list has been included.
	const StringName cls = get_class_static();

// The empty enumeration name registers the value as a plain class constant that belongs to no
// enumeration.
#define ZN_RS_CONSTANT(m_name, m_value) ClassDB::bind_integer_constant(cls, StringName(), #m_name, m_value);
// Relies on enum_name and bitfield from the block that ZN_RS_ENUM opens, so it cannot be expanded
// outside that block.
#define ZN_RS_BIND_ENUMERATOR(m_name, m_value) ClassDB::bind_integer_constant(cls, enum_name, #m_name, int64_t(RSE::m_name), bitfield);
// Each enumeration gets its own braces, so the two locals can be declared again for the next one.
// ArrayFormat is the one type registered as a bitfield, because its values are combined with
// bitwise or; another flag type would have to be added to this test.
#define ZN_RS_ENUM(m_name)                                                                     \
	{                                                                                          \
		const StringName enum_name = constant_enum_name<RSE::m_name>(0);                       \
		const bool bitfield = std::is_same_v<RSE::m_name, RSE::ArrayFormat>;                   \
		ZN_RS_ENUM_##m_name(ZN_RS_BIND_ENUMERATOR)                                             \
	}
// The trailing arguments are the default values. __VA_OPT__ emits the comma before them only when
// there are some, so a method without defaults still expands to a valid call.
#define ZN_RS_METHOD(m_kind, m_script_name, m_result, m_member, m_constness, m_params, ...) \
	ClassDB::bind_method(#m_script_name, &RenderingServer::m_member __VA_OPT__(, ) __VA_ARGS__);
// Setter and getter are passed as text, not as member pointers, so the compiler does not notice a
// misspelled or renamed accessor in the list.
#define ZN_RS_PROPERTY(m_name, m_type, m_setter, m_getter) \
	ClassDB::add_property(cls, PropertyInfo(Variant::m_type, #m_name), #m_setter, #m_getter);
#define ZN_RS_SIGNAL(m_name) ClassDB::add_signal(cls, MethodInfo(#m_name));
#include "servers/rendering/rendering_server_api.inc"
#undef ZN_RS_BIND_ENUMERATOR
}

// Expands the same list a second time, now for the entries that keep older signatures callable.
// They are registered under the script name, but point to the adapter methods below.
void RenderingServer::_bind_compatibility_methods() {
#define ZN_RS_COMPAT(m_script_name, m_member, m_params, ...) \
	ClassDB::bind_compatibility_method(#m_script_name, &RenderingServer::m_member __VA_OPT__(, ) __VA_ARGS__);
#include "servers/rendering/rendering_server_api.inc"
}

// ---- Older signatures.

void RenderingServer::_multimesh_allocate_data_bind_compat(RID p_multimesh, int p_instances, RSE::MultimeshTransformFormat p_transform_format, bool p_use_colors, bool p_use_custom_data) {
	multimesh_allocate_data(p_multimesh, p_instances, p_transform_format, p_use_colors, p_use_custom_data, false);
}

void RenderingServer::_environment_set_fog_bind_compat(RID p_env, bool p_enable, const Color &p_light_color, float p_light_energy, float p_sun_scatter, float p_density, float p_height, float p_height_density, float p_aerial_perspective, float p_sky_affect) {
	// Callers of this form know no fog mode, so they get exponential fog.
	environment_set_fog(p_env, p_enable, p_light_color, p_light_energy, p_sun_scatter, p_density, p_height, p_height_density, p_aerial_perspective, p_sky_affect, RSE::ENV_FOG_MODE_EXPONENTIAL);
}

void RenderingServer::_canvas_item_add_multiline_bind_compat(RID p_item, const PackedVector2Array &p_points, const PackedColorArray &p_colors, float p_width) {
	canvas_item_add_multiline(p_item, p_points, p_colors, p_width, false);
}

void RenderingServer::_canvas_item_add_rect_bind_compat(RID p_item, const Rect2 &p_rect, const Color &p_color) {
	canvas_item_add_rect(p_item, p_rect, p_color, false);
}

void RenderingServer::_canvas_item_add_circle_bind_compat(RID p_item, const Vector2 &p_pos, float p_radius, const Color &p_color) {
	canvas_item_add_circle(p_item, p_pos, p_radius, p_color, false);
}

// The two methods below no longer do anything. Their once-only flags are atomic, so concurrent
// first calls print exactly one warning.
void RenderingServer::_instance_set_interpolated_bind_compat_104269(RID, bool) {
	WARN_ONCE_MSG("instance_set_interpolated() is deprecated.");
}

void RenderingServer::_instance_reset_physics_interpolation_bind_compat_104269(RID) {
	WARN_ONCE_MSG("instance_reset_physics_interpolation() is deprecated.");
}

void RenderingServer::_viewport_set_size_bind_compat(RID p_viewport, int p_width, int p_height) {
	viewport_set_size(p_viewport, p_width, p_height, 1);
}

void RenderingServer::_particles_request_process_time_bind_compat(RID p_particles, float p_time) {
	particles_request_process_time(p_particles, p_time, 0.0f);
}

// ---- Script-facing conversions.

namespace {

// Each element that holds a live Image becomes a reference to it; any other element a null one.
Vector<Ref<Image>> image_list_from_array(const TypedArray<Image> &p_images) {
	Vector<Ref<Image>> images;
	// Sizing once before taking the write pointer keeps that pointer valid for the whole loop.
	// Elements that hold no image keep their slot as null references, so image i of the script
	// array is still image i of the result.
	images.resize(p_images.size());
	Ref<Image> *write = images.ptrw();
	for (int i = 0; i < p_images.size(); i++) {
		write[i] = Ref<Image>(p_images[i]);
	}
	return images;
}

// Keeps the order of the list, so scripts see the parameters in the order the operation reported
// them.
TypedArray<Dictionary> property_list_to_dictionaries(const List<PropertyInfo> &p_list) {
	TypedArray<Dictionary> result;
	for (const PropertyInfo &info : p_list) {
		result.push_back(Dictionary(info));
	}
	return result;
}

PackedInt64Array object_ids_to_packed(const Vector<ObjectID> &p_ids) {
	PackedInt64Array result;
	result.resize(p_ids.size());
	int64_t *write = result.ptrw();
	for (int i = 0; i < p_ids.size(); i++) {
		// Script integers are signed, so the id keeps its bits but may change its sign:
		// 0x8000000000000001 arrives as -9223372036854775807. Converting back to an unsigned
		// 64-bit value restores the id.
		write[i] = int64_t(uint64_t(p_ids[i]));
	}
	return result;
}

} // namespace

RID RenderingServer::_texture_2d_layered_create(const TypedArray<Image> &p_layers, RSE::TextureLayeredType p_layered_type) {
	// Null images are passed on rather than refused here, so the operation itself has to deal with
	// them.
	return texture_2d_layered_create(image_list_from_array(p_layers), p_layered_type);
}

RID RenderingServer::_texture_3d_create(Image::Format p_format, int p_width, int p_height, int p_depth, bool p_mipmaps, const TypedArray<Image> &p_data) {
	return texture_3d_create(p_format, p_width, p_height, p_depth, p_mipmaps, image_list_from_array(p_data));
}

void RenderingServer::_texture_3d_update(RID p_texture, const TypedArray<Image> &p_data) {
	texture_3d_update(p_texture, image_list_from_array(p_data));
}

TypedArray<Image> RenderingServer::_texture_3d_get(RID p_texture) const {
	const Vector<Ref<Image>> images = texture_3d_get(p_texture);
	TypedArray<Image> result;
	result.resize(images.size());
	for (int i = 0; i < images.size(); i++) {
		// The result was sized beforehand, so this assigns by index and layer i stays at position
		// i.
		result[i] = images[i];
	}
	return result;
}

TypedArray<Dictionary> RenderingServer::_shader_get_parameter_list(RID p_shader) const {
	List<PropertyInfo> list;
	// The operation appends to a list owned by this call; an operation that adds nothing gives an
	// empty array.
	shader_get_parameter_list(p_shader, &list);
	return property_list_to_dictionaries(list);
}

void RenderingServer::_particles_set_trail_bind_poses(RID p_particles, const TypedArray<Transform3D> &p_bind_poses) {
	Vector<Transform3D> poses;
	poses.resize(p_bind_poses.size());
	Transform3D *write = poses.ptrw();
	for (int i = 0; i < p_bind_poses.size(); i++) {
		// Each element is converted from a Variant without a type check, unlike the planes in
		// _instances_cull_convex_bind.
		write[i] = p_bind_poses[i];
	}
	particles_set_trail_bind_poses(p_particles, poses);
}

// Combines three operations, in an order that matters: the instance must exist before a base or
// scenario can be attached. Both RIDs are passed on unchecked, and the caller receives the new
// instance's RID.
RID RenderingServer::instance_create2(RID p_base, RID p_scenario) {
	const RID instance = instance_create();
	instance_set_base(instance, p_base);
	instance_set_scenario(instance, p_scenario);
	return instance;
}

TypedArray<Dictionary> RenderingServer::_instance_geometry_get_shader_parameter_list(RID p_instance) const {
	List<PropertyInfo> list;
	instance_geometry_get_shader_parameter_list(p_instance, &list);
	return property_list_to_dictionaries(list);
}

PackedInt64Array RenderingServer::_instances_cull_aabb_bind(const AABB &p_aabb, RID p_scenario) const {
	return object_ids_to_packed(instances_cull_aabb(p_aabb, p_scenario));
}

PackedInt64Array RenderingServer::_instances_cull_ray_bind(const Vector3 &p_from, const Vector3 &p_to, RID p_scenario) const {
	return object_ids_to_packed(instances_cull_ray(p_from, p_to, p_scenario));
}

PackedInt64Array RenderingServer::_instances_cull_convex_bind(const TypedArray<Plane> &p_convex, RID p_scenario) const {
	Vector<Plane> planes;
	for (int i = 0; i < p_convex.size(); i++) {
		const Variant &v = p_convex[i];
		// The macro fails when its condition is true, so one element that is not a plane abandons
		// the whole query with an empty result. Skipping that element would cull with fewer planes
		// and so report instances outside the intended volume.
		CHECK_FAIL_V(v.get_type() != Variant::PLANE, PackedInt64Array());
		planes.push_back(v);
	}
	return object_ids_to_packed(instances_cull_convex(planes, p_scenario));
}

TypedArray<Dictionary> RenderingServer::_canvas_item_get_instance_shader_parameter_list(RID p_item) const {
	List<PropertyInfo> list;
	canvas_item_get_instance_shader_parameter_list(p_item, &list);
	return property_list_to_dictionaries(list);
}

// This body ignores the item and reports a zero rectangle, so its result says nothing about the
// item's bounds.
Rect2 RenderingServer::debug_canvas_item_get_rect(RID) {
	return Rect2();
}

TypedArray<StringName> RenderingServer::_global_shader_parameter_get_list_bind() const {
	const Vector<StringName> names = global_shader_parameter_get_list();
	TypedArray<StringName> result;
	result.resize(names.size());
	for (int i = 0; i < names.size(); i++) {
		result[i] = names[i];
	}
	return result;
}

String RenderingServer::get_current_rendering_driver_name() const {
	const OS *os = OS::get_singleton();
	// Without an OS object the name is empty rather than an error, so callers must accept an empty
	// string.
	return os ? os->get_current_rendering_driver_name() : String();
}

String RenderingServer::get_current_rendering_method() const {
	const OS *os = OS::get_singleton();
	return os ? os->get_current_rendering_method() : String();
}

void RenderingServer::set_boot_image(const Ref<Image> &p_image, const Color &p_color, bool p_scale, bool p_use_filter) {
	// Maps the older yes-or-no scaling to a stretch mode: true becomes KEEP and false becomes
	// DISABLED. The other stretch modes cannot be reached through this form.
	set_boot_image_with_stretch(p_image, p_color, p_scale ? RSE::SPLASH_STRETCH_MODE_KEEP : RSE::SPLASH_STRETCH_MODE_DISABLED, p_use_filter);
}

bool RenderingServer::is_render_loop_enabled() const {
	return render_loop_enabled;
}

void RenderingServer::set_render_loop_enabled(bool p_enabled) {
	// Stores the flag and does nothing else; a frame already under way is not affected from here.
	render_loop_enabled = p_enabled;
}

RenderingDevice *RenderingServer::get_rendering_device() const {
	return RenderingDevice::get_singleton();
}

RenderingDevice *RenderingServer::create_local_rendering_device() const {
	RenderingDevice *device = RenderingDevice::get_singleton();
	// A local device is made from the global one, so without a global device the result is null
	// and callers must test for it.
	return device ? device->create_local_device() : nullptr;
}

// ---- Viewport queries of the movie writer. The base has no viewports: no window has one and none
// renders 2D in high dynamic range. The default server answers from its own viewports.

bool RenderingServer::viewport_is_using_hdr_2d(RID) const {
	return false;
}

RID RenderingServer::viewport_find_from_screen_attachment(int) const {
	return RID();
}

// ---- Global shader parameters.

int RenderingServer::global_shader_parameter_type_to_data_type(RSE::GlobalShaderParameterType p_type) {
	// Data-type codes of the shading language: 1 bool ... 19 mat4, 20 sampler2D, 23 sampler2DArray,
	// 26 sampler3D, 29 samplerCube, 31 samplerExternalOES; 33 is the type count (no type).
	static constexpr int data_types[RSE::GLOBAL_VAR_TYPE_MAX] = {
		1, 2, 3, 4, // bool, bvec2, bvec3, bvec4
		5, 6, 7, 8, // int, ivec2, ivec3, ivec4
		8, // rect2i: ivec4
		9, 10, 11, 12, // uint, uvec2, uvec3, uvec4
		13, 14, 15, 16, // float, vec2, vec3, vec4
		16, 16, // color, rect2: vec4
		17, 18, 19, // mat2, mat3, mat4
		18, // transform_2d: mat3
		19, // transform: mat4
		20, 23, 26, 29, 31, // samplers
	};
	// The unsigned cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused
	// just like a value past the last type.
	if (uint32_t(p_type) >= uint32_t(RSE::GLOBAL_VAR_TYPE_MAX)) {
		return 33;
	}
	// The table is indexed by enumerator value, so its order must follow the enumeration. For
	// example, index 8 (rect2i) gives 8, the same code as ivec4 at index 7. An enumerator added
	// without an entry at the end would read 0, because missing array elements are zero-filled.
	return data_types[p_type];
}
