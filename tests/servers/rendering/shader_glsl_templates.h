// GLSL templates for testing the shader compiler's output: one per shader mode and dialect, built
// from the mode's tables. Every built-in is declared under a test rename ("zt_" + its name), every
// stage function gets a stub, and the samplers, buffers and helper functions that generated calls
// name are declared; the generated pieces of each stage are spliced in, and glslangValidator
// checks the result in the device dialect (4.50, SPIR-V) and the low-end ones (3.30, ESSL 3.00).
#pragma once

#include "servers/rendering/shader_compiler.h"
#include "servers/rendering/shader_compiler_text.h"
#include "servers/rendering/shader_types.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace shader_glsl_templates {

using SL = ShaderLanguage;

enum Dialect {
	DIALECT_DEVICE, // 4.50 for SPIR-V: separate textures and samplers
	DIALECT_GL33,
	DIALECT_ES30,
};

inline std::string glsl_utf8(const String &p_text) {
	return p_text.utf8().get_data();
}

inline bool glsl_is_low_end(Dialect p_dialect) {
	return p_dialect != DIALECT_DEVICE;
}

// The stage each entry function of a mode feeds, as a renderer would map it.
inline ShaderCompiler::Stage glsl_entry_stage(const std::string &p_function) {
	if (p_function == "vertex") {
		return ShaderCompiler::STAGE_VERTEX;
	}
	if (p_function == "start" || p_function == "process" || p_function == "fog") {
		return ShaderCompiler::STAGE_COMPUTE;
	}
	return ShaderCompiler::STAGE_FRAGMENT;
}

inline bool glsl_is_entry(const std::string &p_function) {
	return p_function != "global" && p_function != "constants";
}

inline const char *const *glsl_sampler_names() {
	static const char *const names[] = { "SAMPLER_NEAREST_CLAMP", "SAMPLER_NEAREST_REPEAT", "SAMPLER_LINEAR_CLAMP", "SAMPLER_LINEAR_REPEAT",
		"SAMPLER_NEAREST_WITH_MIPMAPS_CLAMP", "SAMPLER_NEAREST_WITH_MIPMAPS_REPEAT", "SAMPLER_LINEAR_WITH_MIPMAPS_CLAMP", "SAMPLER_LINEAR_WITH_MIPMAPS_REPEAT",
		"SAMPLER_NEAREST_WITH_MIPMAPS_ANISOTROPIC_CLAMP", "SAMPLER_NEAREST_WITH_MIPMAPS_ANISOTROPIC_REPEAT", "SAMPLER_LINEAR_WITH_MIPMAPS_ANISOTROPIC_CLAMP",
		"SAMPLER_LINEAR_WITH_MIPMAPS_ANISOTROPIC_REPEAT", nullptr };
	return names;
}

// The compiler's defaults for one mode: built-ins and stage functions renamed, sampler built-ins
// given a sampler, the block, global and instance reads pointed at the template's names.
inline ShaderCompiler::DefaultIdentifierActions glsl_default_actions(RenderingServerEnums::ShaderMode p_mode) {
	ShaderCompiler::DefaultIdentifierActions actions;
	for (const KeyValue<StringName, SL::FunctionInfo> &function : ShaderTypes::get_singleton()->get_functions(p_mode)) {
		for (const KeyValue<StringName, SL::BuiltInInfo> &builtin : function.value.built_ins) {
			actions.renames[builtin.key] = "zt_" + String(builtin.key);
			if (SL::is_sampler_type(builtin.value.type)) {
				actions.custom_samplers[builtin.key] = "SAMPLER_LINEAR_CLAMP";
			}
		}
		for (const KeyValue<StringName, SL::StageFunctionInfo> &stage_function : function.value.stage_functions) {
			actions.renames[stage_function.key] = "zt_" + String(stage_function.key);
		}
	}
	actions.default_filter = SL::FILTER_LINEAR_MIPMAP;
	actions.default_repeat = SL::REPEAT_DISABLE;
	actions.base_texture_binding_index = 0;
	actions.texture_layout_set = 2;
	actions.base_uniform_string = "material.";
	actions.global_buffer_array_variable = "zt_globals.data";
	actions.instance_uniform_index_variable = "zt_instance_index";
	actions.apply_luminance_multiplier = true;
	actions.check_multiview_samplers = true;
	return actions;
}

inline void glsl_entry_points(ShaderCompiler::IdentifierActions &r_actions, RenderingServerEnums::ShaderMode p_mode) {
	for (const KeyValue<StringName, SL::FunctionInfo> &function : ShaderTypes::get_singleton()->get_functions(p_mode)) {
		const std::string name = glsl_utf8(function.key);
		if (glsl_is_entry(name)) {
			r_actions.entry_point_stages[function.key] = glsl_entry_stage(name);
		}
	}
}

inline std::string glsl_zero_value(SL::DataType p_type) {
	return p_type == SL::TYPE_VOID ? std::string() : glsl_utf8(SL::get_datatype_name(p_type)) + "(0)";
}

// The text of one stage's file, or "" when no entry function of the mode feeds the stage.
inline std::string glsl_stage_file(RenderingServerEnums::ShaderMode p_mode, const ShaderCompiler::GeneratedCode &p_gen, ShaderCompiler::Stage p_stage, Dialect p_dialect) {
	const bool low_end = glsl_is_low_end(p_dialect);
	const bool compute = p_stage == ShaderCompiler::STAGE_COMPUTE && !low_end;
	std::string out;
	out += p_dialect == DIALECT_DEVICE ? "#version 450\n" : (p_dialect == DIALECT_GL33 ? "#version 330\n" : "#version 300 es\n");
	if (p_dialect == DIALECT_ES30) {
		out += "precision highp float;\nprecision highp int;\n";
		for (const char *sampler : { "sampler2D", "isampler2D", "usampler2D", "sampler2DArray", "isampler2DArray", "usampler2DArray", "sampler3D", "isampler3D", "usampler3D", "samplerCube" }) {
			out += std::string("precision highp ") + sampler + ";\n";
		}
	}
	if (compute) {
		out += "layout(local_size_x = 64) in;\n";
	}
	for (const String &define : p_gen.defines) {
		out += glsl_utf8(define);
		out += "\n";
	}
	// What generated calls and reads name.
	out += "vec2 multiview_uv(vec2 p_uv) { return p_uv; }\n";
	out += "vec2 vec3_to_oct_with_border(vec3 p_dir, float p_border) { return p_dir.xy * p_border; }\n";
	out += "struct ZtParams { float border_size; };\nZtParams params;\n";
	out += "float sc_luminance_multiplier() { return 1.0; }\n";
	out += "struct ZtSceneData { float luminance_multiplier; };\nstruct ZtSceneBlock { ZtSceneData data; };\nZtSceneBlock scene_data_block;\n";
	out += "vec4 normal_roughness_compatibility(vec4 p_value) { return p_value; }\n";
	out += "uint zt_instance_index;\n";
	int binding = 0;
	const std::string texture_word = low_end ? "sampler2D" : "texture2D";
	if (!low_end) {
		out += "#define multiviewSampler sampler2D\n";
		for (const char *const *name = glsl_sampler_names(); *name; name++) {
			out += "layout(set = 0, binding = " + std::to_string(binding++) + ") uniform sampler " + *name + ";\n";
		}
		out += "layout(set = 0, binding = " + std::to_string(binding++) + ", std430) readonly buffer ZtGlobals { vec4 data[]; } zt_globals;\n";
	} else {
		out += "layout(std140) uniform ZtGlobals { vec4 data[16]; } zt_globals;\n";
	}
	for (const char *buffer : { "color_buffer", "depth_buffer", "normal_roughness_buffer", "source0", "source1", "source2", "source3" }) {
		out += (low_end ? std::string() : "layout(set = 3, binding = " + std::to_string(binding++) + ") ") + "uniform " + texture_word + " " + buffer + ";\n";
	}
	out += std::string(low_end ? "layout(std140)" : "layout(set = 1, binding = 0, std140)") + " uniform ZtMaterial {\n" + glsl_utf8(p_gen.uniforms) + "uint zt_pad;\n} material;\n";

	// The built-ins and stage functions of every entry function feeding this stage, with the
	// shared ones; each declared once.
	std::map<std::string, std::string> declarations;
	std::vector<std::string> entries;
	for (const KeyValue<StringName, SL::FunctionInfo> &function : ShaderTypes::get_singleton()->get_functions(p_mode)) {
		const std::string function_name = glsl_utf8(function.key);
		if (glsl_is_entry(function_name)) {
			if (glsl_entry_stage(function_name) != p_stage) {
				continue;
			}
			entries.push_back(function_name);
		}
		for (const KeyValue<StringName, SL::BuiltInInfo> &builtin : function.value.built_ins) {
			const std::string name = "zt_" + glsl_utf8(builtin.key);
			const SL::DataType type = builtin.value.type;
			if (SL::is_sampler_type(type)) {
				// The sky's radiance is read through an octahedral map of a 2D texture.
				const bool radiance = builtin.key == StringName("RADIANCE") && !low_end;
				const std::string type_name = radiance ? "texture2D" : glsl_utf8(shader_compiler_text::type_text(type, low_end));
				declarations[name] = (low_end ? std::string() : "layout(set = 3, binding = " + std::to_string(binding++) + ") ") + "uniform " + type_name + " " + name + ";\n";
			} else {
				declarations[name] = glsl_utf8(SL::get_datatype_name(type)) + " " + name + ";\n";
			}
		}
		for (const KeyValue<StringName, SL::StageFunctionInfo> &stage_function : function.value.stage_functions) {
			const std::string name = "zt_" + glsl_utf8(stage_function.key);
			std::string text = glsl_utf8(SL::get_datatype_name(stage_function.value.return_type)) + " " + name + "(";
			for (int i = 0; i < stage_function.value.arguments.size(); i++) {
				text += (i > 0 ? ", " : "") + glsl_utf8(SL::get_datatype_name(stage_function.value.arguments[i].type)) + " p_" + std::to_string(i);
			}
			const std::string zero = glsl_zero_value(stage_function.value.return_type);
			text += ") { " + (zero.empty() ? std::string() : "return " + zero + ";") + " }\n";
			declarations[name] = text;
		}
	}
	if (entries.empty()) {
		return std::string();
	}
	for (const auto &declaration : declarations) {
		out += declaration.second;
	}
	out += glsl_utf8(p_gen.stage_globals[p_stage]);
	for (const std::string &entry : entries) {
		const String *code = p_gen.code.getptr(String(entry.c_str()));
		out += "void zt_entry_" + entry + "()\n" + (code ? glsl_utf8(*code) : std::string("{\n}\n"));
	}
	const bool fragment = p_stage == ShaderCompiler::STAGE_FRAGMENT;
	if (fragment) {
		out += low_end ? "out vec4 zt_frag_color;\n" : "layout(location = 0) out vec4 zt_frag_color;\n";
	}
	out += "void main() {\n";
	for (const std::string &entry : entries) {
		out += "\tzt_entry_" + entry + "();\n";
	}
	if (fragment) {
		out += "\tzt_frag_color = vec4(0.0);\n";
	} else if (!compute) {
		out += "\tgl_Position = vec4(0.0);\n";
	}
	out += "}\n";
	return out;
}

inline const char *glsl_stage_extension(ShaderCompiler::Stage p_stage, Dialect p_dialect) {
	if (p_stage == ShaderCompiler::STAGE_FRAGMENT) {
		return ".frag";
	}
	return p_stage == ShaderCompiler::STAGE_COMPUTE && p_dialect == DIALECT_DEVICE ? ".comp" : ".vert";
}

inline const char *glsl_validator_arguments(Dialect p_dialect) {
	return p_dialect == DIALECT_DEVICE ? "-V -o /dev/null" : "";
}

} // namespace shader_glsl_templates
