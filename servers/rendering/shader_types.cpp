// ShaderTypes: the shader type names of the six shader modes, their function and mode tables,
// and the instance pointer.
#include "servers/rendering/shader_types.h"

#include "core/errors/error_macros.h"

ShaderTypes *ShaderTypes::singleton = nullptr;

ShaderTypes::ShaderTypes() {
	singleton = this;
	static const char *const names[RenderingServerEnums::SHADER_MAX] = { "spatial", "canvas_item", "particles", "sky", "fog", "texture_blit" };
	for (const char *name : names) {
		shader_types_list.push_back(name);
	}
	for (const String &name : shader_types_list) {
		shader_types.insert(name);
	}
}

ShaderTypes::~ShaderTypes() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

String ShaderTypes::get_type_name(RenderingServerEnums::ShaderMode p_mode) const {
	int index = 0;
	for (const String &name : shader_types_list) {
		if (index++ == int(p_mode)) {
			return name;
		}
	}
	return String();
}

namespace {
// Out-of-range modes read these empty tables.
const HashMap<StringName, ShaderLanguage::FunctionInfo> no_functions;
const Vector<ShaderLanguage::ModeInfo> no_modes;
} // namespace

const HashMap<StringName, ShaderLanguage::FunctionInfo> &ShaderTypes::get_functions(RenderingServerEnums::ShaderMode p_mode) const {
	CHECK_INDEX_V(int(p_mode), int(RenderingServerEnums::SHADER_MAX), no_functions);
	return mode_tables[p_mode].functions;
}

const Vector<ShaderLanguage::ModeInfo> &ShaderTypes::get_modes(RenderingServerEnums::ShaderMode p_mode) const {
	CHECK_INDEX_V(int(p_mode), int(RenderingServerEnums::SHADER_MAX), no_modes);
	return mode_tables[p_mode].modes;
}

const Vector<ShaderLanguage::ModeInfo> &ShaderTypes::get_stencil_modes(RenderingServerEnums::ShaderMode p_mode) const {
	CHECK_INDEX_V(int(p_mode), int(RenderingServerEnums::SHADER_MAX), no_modes);
	return mode_tables[p_mode].stencil_modes;
}

void ShaderTypes::set_mode_tables(RenderingServerEnums::ShaderMode p_mode, const HashMap<StringName, ShaderLanguage::FunctionInfo> &p_functions,
		const Vector<ShaderLanguage::ModeInfo> &p_modes, const Vector<ShaderLanguage::ModeInfo> &p_stencil_modes) {
	CHECK_INDEX(int(p_mode), int(RenderingServerEnums::SHADER_MAX));
	mode_tables[p_mode].functions = p_functions;
	mode_tables[p_mode].modes = p_modes;
	mode_tables[p_mode].stencil_modes = p_stencil_modes;
}
