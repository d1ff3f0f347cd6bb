// Stage tables for the shading-language parser tests: a small spatial-like mode with vertex,
// fragment and light functions, a "global" and a "constants" scope, one stage function and the
// shader type names, written here so that the tests do not depend on the compiler's tables.
#pragma once

#include "servers/rendering/shader_language.h"
#include "tests/test_text.h"

#include <initializer_list>

namespace shader_language_test_stages {

using SL = ShaderLanguage;

inline SL::BuiltInInfo builtin(SL::DataType p_type, bool p_constant = false) {
	SL::BuiltInInfo info;
	info.type = p_type;
	info.constant = p_constant;
	return info;
}

inline SL::ModeInfo mode(const char *p_name, std::initializer_list<const char *> p_options = {}) {
	SL::ModeInfo info;
	info.name = p_name;
	for (const char *option : p_options) {
		info.options.push_back(option);
	}
	return info;
}

// A mode with the processor functions vertex, fragment and light; p_type names the shader type.
inline SL::ShaderCompileInfo stage_info() {
	SL::ShaderCompileInfo info;
	for (const char *type : { "spatial", "canvas_item", "particles", "sky", "fog", "texture_blit" }) {
		info.shader_types.insert(type);
	}
	info.render_modes.push_back(mode("blend", { "mix", "add" }));
	info.render_modes.push_back(mode("unshaded"));

	SL::FunctionInfo vertex;
	vertex.main_function = true;
	vertex.built_ins.insert("VERTEX", builtin(SL::TYPE_VEC3));
	vertex.built_ins.insert("UV", builtin(SL::TYPE_VEC2));
	vertex.built_ins.insert("INSTANCE_ID", builtin(SL::TYPE_INT, true));
	info.functions.insert("vertex", vertex);

	SL::FunctionInfo fragment;
	fragment.main_function = true;
	fragment.can_discard = true;
	fragment.built_ins.insert("ALBEDO", builtin(SL::TYPE_VEC3));
	fragment.built_ins.insert("ALPHA", builtin(SL::TYPE_FLOAT));
	fragment.built_ins.insert("UV", builtin(SL::TYPE_VEC2, true));
	fragment.built_ins.insert("FRAGCOORD", builtin(SL::TYPE_VEC4, true));
	fragment.built_ins.insert("TEXTURE", builtin(SL::TYPE_SAMPLER2D, true));
	fragment.built_ins.insert("RADIANCE", builtin(SL::TYPE_SAMPLERCUBE, true));
	SL::StageFunctionInfo sample_sky;
	SL::StageFunctionInfo::Argument direction;
	direction.name = "direction";
	direction.type = SL::TYPE_VEC3;
	sample_sky.arguments.push_back(direction);
	sample_sky.return_type = SL::TYPE_VEC4;
	fragment.stage_functions.insert("sample_sky", sample_sky);
	info.functions.insert("fragment", fragment);

	SL::FunctionInfo light;
	light.main_function = true;
	light.built_ins.insert("DIFFUSE_LIGHT", builtin(SL::TYPE_VEC3));
	info.functions.insert("light", light);

	SL::FunctionInfo global;
	global.built_ins.insert("TIME", builtin(SL::TYPE_FLOAT, true));
	info.functions.insert("global", global);

	SL::FunctionInfo constants;
	SL::BuiltInInfo pi = builtin(SL::TYPE_FLOAT, true);
	SL::Scalar pi_value;
	pi_value.real = 3.14159265f;
	pi.values.push_back(pi_value);
	constants.built_ins.insert("PI", pi);
	info.functions.insert("constants", constants);
	return info;
}

// Compiles p_code; on failure the error text is returned, on success the empty string.
inline std::string compile_error(SL &r_parser, const String &p_code, const SL::ShaderCompileInfo &p_info = stage_info()) {
	const Error result = r_parser.compile(p_code, p_info);
	if (result == OK) {
		return std::string();
	}
	const std::string text = std_string(r_parser.get_error_text());
	return text.empty() ? std::string("(failed without a message)") : text;
}

} // namespace shader_language_test_stages
