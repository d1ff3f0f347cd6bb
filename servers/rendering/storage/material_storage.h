// RendererMaterialStorage: the interface of the storage of shaders, materials and global shader
// parameters that every renderer implements, in the renderers' slot order.
#pragma once

#include "core/object/property_info.h"
#include "core/string/string_name.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "core/templates/rid.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"
#include "servers/rendering/rendering_server_enums.h"

// Declares the contract for shaders, the materials built on them, and global shader parameters,
// leaving the work to the renderer. Shaders and materials go through allocate, then initialize,
// then free, and a material is tied to its shader by RID through material_set_shader(). Global
// parameters are keyed by name instead, while per-instance values are keyed by the RID of the
// instance. Lists are returned through pointers that the caller supplies.
class DependencyTracker;

class RendererMaterialStorage {
public:
	// One per-instance uniform of a material's shader (and its next passes).
	struct InstanceShaderParam {
		// Describes the uniform as a property, including its name and type.
		PropertyInfo info;
		// Starts at 0, which is also a valid index, so it does not show by itself whether the
		// entry has been filled in.
		int index = 0;
		Variant default_value;
	};

	virtual ~RendererMaterialStorage() = default;

	// ---- Global shader parameters.
	virtual void global_shader_parameter_add(const StringName &p_name, RenderingServerEnums::GlobalShaderParameterType p_type, const Variant &p_value) = 0;
	virtual void global_shader_parameter_remove(const StringName &p_name) = 0;
	virtual Vector<StringName> global_shader_parameter_get_list() const = 0;
	virtual void global_shader_parameter_set(const StringName &p_name, const Variant &p_value) = 0;
	// Kept apart from global_shader_parameter_set(), so that an override and the ordinary value
	// can be handled as two values under one name.
	virtual void global_shader_parameter_set_override(const StringName &p_name, const Variant &p_value) = 0;
	virtual Variant global_shader_parameter_get(const StringName &p_name) const = 0;
	virtual RenderingServerEnums::GlobalShaderParameterType global_shader_parameter_get_type(const StringName &p_name) const = 0;
	virtual void global_shader_parameters_load_settings(bool p_load_textures = true) = 0;
	virtual void global_shader_parameters_clear() = 0;
	// Returns an integer position, yet the update and free calls below take the instance RID
	// again, so a caller does not need to keep the result to make them.
	virtual int32_t global_shader_parameters_instance_allocate(RID p_instance) = 0;
	virtual void global_shader_parameters_instance_free(RID p_instance) = 0;
	virtual void global_shader_parameters_instance_update(RID p_instance, int p_index, const Variant &p_value, int p_flags_count = 0) = 0;

	// ---- Shaders.
	virtual RID shader_allocate() = 0;
	virtual void shader_initialize(RID p_rid, bool p_embedded = true) = 0;
	virtual void shader_free(RID p_rid) = 0;
	virtual void shader_set_code(RID p_shader, const String &p_code) = 0;
	virtual void shader_set_path_hint(RID p_shader, const String &p_path) = 0;
	virtual String shader_get_code(RID p_shader) const = 0;
	// Writes into a list owned by the caller; nothing is returned.
	virtual void get_shader_parameter_list(RID p_shader, List<PropertyInfo> *p_param_list) const = 0;
	// p_index tells apart several textures stored under the same parameter name; the getter needs
	// the same name and index.
	virtual void shader_set_default_texture_parameter(RID p_shader, const StringName &p_name, RID p_texture, int p_index) = 0;
	virtual RID shader_get_default_texture_parameter(RID p_shader, const StringName &p_name, int p_index) const = 0;
	virtual Variant shader_get_parameter_default(RID p_shader, const StringName &p_param) const = 0;
	// Pairs with unlock_shader_set(). Hold the lock for as long as the reference from
	// get_shader_set() is in use, since that reference gives access to the set itself and not to a
	// copy.
	virtual void lock_shader_set() = 0;
	virtual void unlock_shader_set() = 0;
	virtual const HashSet<RID> &get_shader_set() const = 0;

	// ---- Materials.
	virtual RID material_allocate() = 0;
	virtual void material_initialize(RID p_rid) = 0;
	virtual void material_free(RID p_rid) = 0;
	virtual void material_set_render_priority(RID p_material, int p_priority) = 0;
	virtual void material_set_shader(RID p_material, RID p_shader) = 0;
	virtual void material_set_param(RID p_material, const StringName &p_param, const Variant &p_value) = 0;
	virtual Variant material_get_param(RID p_material, const StringName &p_param) const = 0;
	// The next pass is itself a material, so passes form a chain of materials linked by RID.
	virtual void material_set_next_pass(RID p_material, RID p_next_material) = 0;
	virtual bool material_is_animated(RID p_material) = 0;
	virtual bool material_casts_shadows(RID p_material) = 0;
	// The material's face culling (0 = back faces).
	virtual int32_t material_get_cull_mode(RID p_material) const = 0;
	// Fills the caller's list with one InstanceShaderParam per uniform, covering the next passes
	// as well as the material itself.
	virtual void material_get_instance_shader_parameters(RID p_material, List<InstanceShaderParam> *r_parameters) = 0;
	virtual void material_update_dependency(RID p_material, DependencyTracker *p_instance) = 0;
};
