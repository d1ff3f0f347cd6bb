// The dummy material storage: shader uniforms as property lists, materials' shaders and next
// passes, and the global shader parameters declared in the project settings.
#include "servers/rendering/dummy/storage/material_storage.h"

#include "core/config/project_settings.h"
#include "core/errors/error_macros.h"
#include "core/string/print_string.h"
#include "core/templates/local_vector.h"
#include "core/variant/dictionary.h"
#include "servers/rendering/shader_compiler.h"

#include <algorithm>

namespace RSE = RenderingServerEnums;

namespace RendererDummy {

// Turns shader code into uniform records and answers questions about them for shaders and
// materials. shader_set_code finds the shader type, compiles the code and stores each uniform
// under its name; get_shader_parameter_list later reads the local ones, and
// material_get_instance_shader_parameters the per-instance ones along a chain of next passes.
// Materials refer to shaders and passes by RID, looked up at each use. Global parameters are a
// separate map from name to type, filled by hand or from the project settings.
MaterialStorage *MaterialStorage::singleton = nullptr;

// Each position must equal the value of its GlobalShaderParameterType, since the lookup casts the
// index back to the enum: "float" is at 13. A new enum value without a name here would leave a
// null pointer at the end.
const char *const MaterialStorage::global_shader_parameter_type_names[RSE::GLOBAL_VAR_TYPE_MAX] = {
	"bool", "bvec2", "bvec3", "bvec4", "int", "ivec2", "ivec3", "ivec4", "rect2i", "uint", "uvec2", "uvec3", "uvec4",
	"float", "vec2", "vec3", "vec4", "color", "rect2", "mat2", "mat3", "mat4", "transform_2d", "transform",
	"sampler2D", "sampler2DArray", "sampler3D", "samplerCube", "samplerExternalOES"
};

// Compares exactly, including case. An unknown or empty name gives GLOBAL_VAR_TYPE_MAX, which
// callers must test for, as it is no real type and lies past the end of the name table.
RSE::GlobalShaderParameterType MaterialStorage::global_shader_parameter_type_from_name(const String &p_name) {
	for (int i = 0; i < RSE::GLOBAL_VAR_TYPE_MAX; i++) {
		if (p_name == global_shader_parameter_type_names[i]) {
			return RSE::GlobalShaderParameterType(i);
		}
	}
	return RSE::GLOBAL_VAR_TYPE_MAX;
}

namespace {

// Digits count only after the first character, so "vec2" is one word, while "2d" gives just "d".
bool is_word_char(char32_t p_char, bool p_first) {
	return p_char == '_' || (p_char >= 'a' && p_char <= 'z') || (p_char >= 'A' && p_char <= 'Z') || (!p_first && p_char >= '0' && p_char <= '9');
}

// The next word of p_code at or after r_pos, skipping blanks, comments and other characters;
// empty at the end.
String next_word(const String &p_code, int &r_pos) {
	const int length = p_code.length();
	while (r_pos < length) {
		const char32_t c = p_code[r_pos];
		if (c == '/' && r_pos + 1 < length && p_code[r_pos + 1] == '/') {
			while (r_pos < length && p_code[r_pos] != '\n') {
				r_pos++;
			}
		} else if (c == '/' && r_pos + 1 < length && p_code[r_pos + 1] == '*') {
			const int end = p_code.find("*/", r_pos + 2);
			r_pos = end == -1 ? length : end + 2;
		} else if (is_word_char(c, true)) {
			const int start = r_pos;
			while (r_pos < length && is_word_char(p_code[r_pos], false)) {
				r_pos++;
			}
			return p_code.substr(start, r_pos - start);
		} else {
			r_pos++;
		}
	}
	return String();
}

} // namespace

// Compares whole words, so "my_shader_type" does not match. For "shader_type spatial;" the second
// call to next_word skips the blank and stops at the semicolon, giving "spatial".
String MaterialStorage::get_shader_type(const String &p_code) {
	int pos = 0;
	for (String word = next_word(p_code, pos); !word.is_empty(); word = next_word(p_code, pos)) {
		if (word == "shader_type") {
			return next_word(p_code, pos);
		}
	}
	return String();
}

MaterialStorage::MaterialStorage() :
		dummy_compiler(std::make_unique<ShaderCompiler>()) {
	// The compiler needs its actions before shader_set_code first calls compile.
	dummy_compiler->setup_actions(ShaderCompiler::DefaultIdentifierActions());
	singleton = this;
}

MaterialStorage::~MaterialStorage() {
	if (singleton == this) {
		singleton = nullptr;
	}
	global_shader_variables.clear();
}

// ---- Global shader parameters.

void MaterialStorage::global_shader_parameter_add(const StringName &p_name, RSE::GlobalShaderParameterType p_type, const Variant &p_value) {
	(void)p_value; // Values are not kept.
	// A name already present is refused and keeps its first type; remove it first to change the
	// type.
	CHECK_FAIL(global_shader_variables.has(p_name));
	global_shader_variables[p_name] = p_type;
}

void MaterialStorage::global_shader_parameter_remove(const StringName &p_name) {
	global_shader_variables.erase(p_name);
}

Vector<StringName> MaterialStorage::global_shader_parameter_get_list() const {
	LocalVector<String> names;
	// The names are copied out as String because the sort is by text, not by the map's order.
	for (const KeyValue<StringName, RSE::GlobalShaderParameterType> &E : global_shader_variables) {
		names.push_back(String(E.key));
	}
	// By their text, code point by code point.
	std::sort(names.ptr(), names.ptr() + names.size(), [](const String &a, const String &b) { return a < b; });
	Vector<StringName> result;
	for (const String &name : names) {
		result.push_back(StringName(name));
	}
	return result;
}

RSE::GlobalShaderParameterType MaterialStorage::global_shader_parameter_get_type(const StringName &p_name) const {
	const RSE::GlobalShaderParameterType *type = global_shader_variables.getptr(p_name);
	if (!type) {
		print_line("don't have name, sorry");
		return RSE::GLOBAL_VAR_TYPE_MAX;
	}
	return *type;
}

void MaterialStorage::global_shader_parameters_load_settings(bool p_load_textures) {
	(void)p_load_textures;
	ProjectSettings *settings = ProjectSettings::get_singleton();
	CHECK_NULL(settings);
	List<PropertyInfo> settings_list;
	settings->get_property_list(&settings_list);
	for (const PropertyInfo &E : settings_list) {
		if (!E.name.begins_with("shader_globals/")) {
			continue;
		}
		// Cuts at the first slash only: "shader_globals/wind" gives "wind", and
		// "shader_globals/sky/tint" gives "sky/tint".
		const StringName name = E.name.substr(E.name.find("/") + 1);
		const Variant value = settings->get_setting_with_override(E.name);
		// A value that is not a dictionary reads as an empty one: it then lacks "type".
		const Dictionary d = value.get_type() == Variant::DICTIONARY ? Dictionary(value) : Dictionary();
		CHECK_CONTINUE(!d.has("type"));
		CHECK_CONTINUE(!d.has("value"));
		const Variant type_value = d["type"];
		// A type that is not text becomes an empty string, which matches no type name, so the
		// check below skips the entry.
		const String type = type_value.get_type() == Variant::STRING || type_value.get_type() == Variant::STRING_NAME ? String(type_value) : String();
		const RSE::GlobalShaderParameterType gvtype = global_shader_parameter_type_from_name(type);
		CHECK_CONTINUE(gvtype == RenderingServerEnums::GLOBAL_VAR_TYPE_MAX);
		// A parameter declared earlier wins. Testing here also lets the settings be loaded again
		// without tripping the duplicate check in global_shader_parameter_add.
		if (global_shader_variables.has(name)) {
			continue;
		}
		global_shader_parameter_add(name, gvtype, Variant());
	}
}

// ---- Shaders.

HashMap<StringName, MaterialStorage::ShaderUniform> *MaterialStorage::shader_get_uniforms(RID p_shader) {
	DummyShader *shader = shader_owner.get_or_null(p_shader);
	return shader ? &shader->uniforms : nullptr;
}

void MaterialStorage::shader_initialize(RID p_rid, bool p_embedded) {
	(void)p_embedded;
	shader_owner.initialize_rid(p_rid, DummyShader());
}

void MaterialStorage::shader_free(RID p_rid) {
	// Materials using the shader keep its RID; later lookups give null, and they list no instance
	// parameters for that pass.
	DummyShader *shader = shader_owner.get_or_null(p_rid);
	CHECK_NULL(shader);
	shader_owner.free(p_rid);
}

void MaterialStorage::shader_set_code(RID p_shader, const String &p_code) {
	DummyShader *shader = shader_owner.get_or_null(p_shader);
	CHECK_NULL(shader);
	if (p_code.is_empty()) {
		return; // The shader keeps the uniforms it had.
	}
	// Read before anything is changed, so code of an unsupported type leaves the earlier uniforms
	// in place.
	const String type = get_shader_type(p_code);
	// The index found here is cast to ShaderMode for the compiler, so the order must follow that
	// enum: "canvas_item" gives 1.
	static const char *const supported[] = { "spatial", "canvas_item", "particles", "sky", "fog", "texture_blit" };
	int mode = -1;
	for (int i = 0; i < int(std::size(supported)); i++) {
		if (type == supported[i]) {
			mode = i;
		}
	}
	CHECK_FAIL_MSG(mode < 0, "Shader type " + type + " not supported in Dummy renderer.");

	// The uniforms of earlier code go first, so that a compilation lists only this code's.
	shader->uniforms.clear();
	HashMap<StringName, ShaderLanguage::ShaderNode::Uniform> uniforms;
	ShaderCompiler::IdentifierActions actions;
	actions.uniforms = &uniforms;
	ShaderCompiler::GeneratedCode gen_code;
	// The compiler fills the local map through the pointer in actions. If it fails, nothing is
	// copied over, and the shader is left with no uniforms because the old ones were just cleared.
	const Error err = dummy_compiler->compile(RSE::ShaderMode(mode), p_code, &actions, String(), gen_code);
	CHECK_FAIL_MSG(err != OK, "Shader compilation failed.");
	for (const KeyValue<StringName, ShaderLanguage::ShaderNode::Uniform> &E : uniforms) {
		const ShaderLanguage::ShaderNode::Uniform &u = E.value;
		ShaderUniform uniform;
		uniform.scope = ShaderUniform::Scope(u.scope);
		uniform.prop_order = u.prop_order;
		uniform.group = u.group;
		uniform.property = ShaderLanguage::uniform_to_property_info(u);
		uniform.instance_index = u.instance_index;
		// A uniform without a default in the code gets the default of its type, array size and
		// hint.
		uniform.default_value = u.default_value.is_empty() ? ShaderLanguage::get_default_datatype_value(u.type, u.array_size, u.hint) : ShaderLanguage::constant_value_to_variant(u.default_value, u.type, u.array_size, u.hint);
		shader->uniforms.insert(E.key, uniform);
	}
}

void MaterialStorage::get_shader_parameter_list(RID p_shader, List<PropertyInfo> *p_param_list) const {
	DummyShader *shader = shader_owner.get_or_null(p_shader);
	CHECK_NULL(shader);
	CHECK_NULL(p_param_list);
	// Points into the shader's map, which must not change until the list is built.
	LocalVector<const ShaderUniform *> locals;
	LocalVector<StringName> names;
	for (const KeyValue<StringName, ShaderUniform> &E : shader->uniforms) {
		if (E.value.scope == ShaderUniform::SCOPE_LOCAL) {
			locals.push_back(&E.value);
			names.push_back(E.key);
		}
	}
	LocalVector<uint32_t> order;
	for (uint32_t i = 0; i < locals.size(); i++) {
		order.push_back(i);
	}
	// Sorts indices rather than records, so locals and names stay paired: prop_order values 3, 1,
	// 2 give the order 1, 2, 0. Equal values keep the map's order.
	std::stable_sort(order.ptr(), order.ptr() + order.size(), [&locals](uint32_t a, uint32_t b) { return locals[a]->prop_order < locals[b]->prop_order; });
	String last_group;
	for (uint32_t i : order) {
		const ShaderUniform &uniform = *locals[i];
		// A header goes out whenever the group differs from the previous one. Uniforms in groups
		// "", "A", "A", "" produce a header for "A" before the second and one with an empty name
		// before the fourth, which ends group "A".
		if (uniform.group != last_group) {
			PropertyInfo group;
			group.type = Variant::NIL;
			group.name = uniform.group;
			group.usage = PROPERTY_USAGE_GROUP;
			p_param_list->push_back(group);
			last_group = uniform.group;
		}
		PropertyInfo property = uniform.property;
		property.name = names[i];
		p_param_list->push_back(property);
	}
}

// ---- Materials.

void MaterialStorage::material_free(RID p_rid) {
	DummyMaterial *material = material_owner.get_or_null(p_rid);
	CHECK_NULL(material);
	material_owner.free(p_rid);
}

void MaterialStorage::material_set_shader(RID p_material, RID p_shader) {
	DummyMaterial *material = material_owner.get_or_null(p_material);
	CHECK_NULL(material);
	// The RID is not checked; a null one detaches the shader.
	material->shader = p_shader;
}

void MaterialStorage::material_set_next_pass(RID p_material, RID p_next_material) {
	DummyMaterial *material = material_owner.get_or_null(p_material);
	CHECK_NULL(material);
	material->next_pass = p_next_material;
}

// Appends to the list without clearing it. A parameter used by several passes appears once for
// each pass, since names are not compared.
void MaterialStorage::material_get_instance_shader_parameters(RID p_material, List<InstanceShaderParam> *r_parameters) {
	DummyMaterial *material = material_owner.get_or_null(p_material);
	CHECK_NULL(material);
	CHECK_NULL(r_parameters);
	// Next passes may lead back to a material already listed: stop there.
	LocalVector<RID> visited;
	RID current = p_material;
	while (material) {
		visited.push_back(current);
		DummyShader *shader = shader_owner.get_or_null(material->shader);
		if (shader) {
			for (const KeyValue<StringName, ShaderUniform> &E : shader->uniforms) {
				if (E.value.scope != ShaderUniform::SCOPE_INSTANCE) {
					continue;
				}
				InstanceShaderParam parameter;
				parameter.info = E.value.property;
				parameter.info.name = E.key;
				parameter.index = E.value.instance_index;
				parameter.default_value = E.value.default_value;
				r_parameters->push_back(parameter);
			}
		}
		if (material->next_pass.is_null()) {
			break;
		}
		current = material->next_pass;
		// For A to B to A, both are listed and the walk stops on returning to A; a material that
		// is its own next pass is listed once.
		if (visited.has(current)) {
			ERROR_MSG("Material next passes form a loop; the loop is listed once.");
			break;
		}
		// A next pass that has been freed gives null, which quietly ends the loop.
		material = material_owner.get_or_null(current);
	}
}

} // namespace RendererDummy
