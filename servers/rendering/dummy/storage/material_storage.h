// The dummy renderer's material and shader storage: compiles nothing for a device, but keeps
// what material resources ask for in headless runs (a shader's uniforms, a material's shader and
// next pass, the declared global shader parameters). Material parameter values are not kept.
#pragma once

#include "core/templates/hash_map.h"
#include "core/templates/rid_owner.h"
#include "servers/rendering/storage/material_storage.h"

#include <memory>

class ShaderCompiler;

namespace RendererDummy {

class MaterialStorage : public RendererMaterialStorage {
public:
	// One uniform of a shader, as the shader compiler describes it.
	struct ShaderUniform {
		// Scope values: 0 local to the material, 1 per instance, 2 global.
		enum Scope {
			SCOPE_LOCAL,
			SCOPE_INSTANCE,
			SCOPE_GLOBAL,
		};
		Scope scope = SCOPE_LOCAL;
		// The order in which the property list shows it.
		int prop_order = 0;
		String group;
		PropertyInfo property;
		int instance_index = 0;
		Variant default_value;
	};

	// The names of the global shader parameter types as project settings spell them, in value order.
	static const char *const global_shader_parameter_type_names[RenderingServerEnums::GLOBAL_VAR_TYPE_MAX];
	static RenderingServerEnums::GlobalShaderParameterType global_shader_parameter_type_from_name(const String &p_name);

	// The word after "shader_type" in shader code (comments skipped); empty when there is none.
	static String get_shader_type(const String &p_code);

private:
	static MaterialStorage *singleton;

	struct DummyShader {
		HashMap<StringName, ShaderUniform> uniforms;
	};
	struct DummyMaterial {
		RID shader;
		RID next_pass;
	};

	HashMap<StringName, RenderingServerEnums::GlobalShaderParameterType> global_shader_variables;
	// Parses shader code to learn its uniforms; set up with empty identifier actions.
	std::unique_ptr<ShaderCompiler> dummy_compiler;
	// Thread-safe: the rendering server allocates RIDs on the calling thread, whatever it is.
	mutable RID_Owner<DummyShader, true> shader_owner;
	HashSet<RID> shader_set;
	mutable RID_Owner<DummyMaterial, true> material_owner;

public:
	static MaterialStorage *get_singleton() { return singleton; }

	bool owns_shader(RID p_rid) const { return shader_owner.owns(p_rid); }
	bool owns_material(RID p_rid) const { return material_owner.owns(p_rid); }
	// Where the shader compiler records a shader's uniforms; null for an invalid RID.
	HashMap<StringName, ShaderUniform> *shader_get_uniforms(RID p_shader);

	// ---- Global shader parameters.
	void global_shader_parameter_add(const StringName &p_name, RenderingServerEnums::GlobalShaderParameterType p_type, const Variant &p_value) override;
	void global_shader_parameter_remove(const StringName &p_name) override;
	Vector<StringName> global_shader_parameter_get_list() const override;
	void global_shader_parameter_set(const StringName &, const Variant &) override {}
	void global_shader_parameter_set_override(const StringName &, const Variant &) override {}
	Variant global_shader_parameter_get(const StringName &) const override { return Variant(); }
	RenderingServerEnums::GlobalShaderParameterType global_shader_parameter_get_type(const StringName &p_name) const override;
	void global_shader_parameters_load_settings(bool p_load_textures = true) override;
	void global_shader_parameters_clear() override {}
	int32_t global_shader_parameters_instance_allocate(RID) override { return 0; }
	void global_shader_parameters_instance_free(RID) override {}
	void global_shader_parameters_instance_update(RID, int, const Variant &, int) override {}

	// ---- Shaders.
	RID shader_allocate() override { return shader_owner.allocate_rid(); }
	void shader_initialize(RID p_rid, bool p_embedded = true) override;
	void shader_free(RID p_rid) override;
	void shader_set_code(RID p_shader, const String &p_code) override;
	void shader_set_path_hint(RID, const String &) override {}
	String shader_get_code(RID) const override { return String(); }
	void get_shader_parameter_list(RID p_shader, List<PropertyInfo> *p_param_list) const override;
	void shader_set_default_texture_parameter(RID, const StringName &, RID, int) override {}
	RID shader_get_default_texture_parameter(RID, const StringName &, int) const override { return RID(); }
	Variant shader_get_parameter_default(RID, const StringName &) const override { return Variant(); }
	void lock_shader_set() override {}
	void unlock_shader_set() override {}
	const HashSet<RID> &get_shader_set() const override { return shader_set; }

	// ---- Materials.
	RID material_allocate() override { return material_owner.allocate_rid(); }
	void material_initialize(RID p_rid) override { material_owner.initialize_rid(p_rid, DummyMaterial()); }
	void material_free(RID p_rid) override;
	void material_set_render_priority(RID, int) override {}
	void material_set_shader(RID p_material, RID p_shader) override;
	void material_set_param(RID, const StringName &, const Variant &) override {}
	Variant material_get_param(RID, const StringName &) const override { return Variant(); }
	void material_set_next_pass(RID p_material, RID p_next_material) override;
	bool material_is_animated(RID) override { return false; }
	bool material_casts_shadows(RID) override { return false; }
	int32_t material_get_cull_mode(RID) const override { return 0; }
	void material_get_instance_shader_parameters(RID p_material, List<InstanceShaderParam> *r_parameters) override;
	void material_update_dependency(RID, DependencyTracker *) override {}

	MaterialStorage();
	~MaterialStorage() override;
};

} // namespace RendererDummy
