// ShaderTypes: the shader type names of the six shader modes, and the instance pointer.
#include "servers/rendering/shader_types.h"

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
