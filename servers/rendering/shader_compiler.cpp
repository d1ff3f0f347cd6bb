// ShaderCompiler: set-up of the renderer's defaults, the compile driver with its error listing,
// and the recording of the shader's uniforms for the renderer.

#include "servers/rendering/shader_compiler.h"

#include "core/string/print_string.h"
#include "core/variant/variant.h"
#include "servers/rendering/shader_types.h"

#include <cstdio>

void ShaderCompiler::setup_actions(DefaultIdentifierActions p_actions) {
	actions = p_actions;
	time_name = "TIME";
	for (int i = 0; ShaderLanguage::builtin_function_defs[i].name; i++) {
		internal_functions.insert(ShaderLanguage::builtin_function_defs[i].name);
	}
	static const char *const texture_function_names[] = { "texture", "textureProj", "textureLod", "textureProjLod", "textureGrad", "textureProjGrad", "textureGather", "textureSize", "textureQueryLod", "textureQueryLevels", "texelFetch" };
	for (const char *name : texture_function_names) {
		texture_functions.insert(name);
	}
}

void ShaderCompiler::_record_uniforms(IdentifierActions *p_actions) const {
	using Uniform = ShaderLanguage::ShaderNode::Uniform;
	for (const KeyValue<StringName, Uniform> &E : shader->uniforms) {
		switch (E.value.hint) {
			case Uniform::HINT_SCREEN_TEXTURE:
			case Uniform::HINT_NORMAL_ROUGHNESS_TEXTURE:
			case Uniform::HINT_DEPTH_TEXTURE:
			case Uniform::HINT_BLIT_SOURCE0:
			case Uniform::HINT_BLIT_SOURCE1:
			case Uniform::HINT_BLIT_SOURCE2:
			case Uniform::HINT_BLIT_SOURCE3:
				continue;
			default:
				break;
		}
		p_actions->uniforms->insert(E.key, E.value);
	}
}

void ShaderCompiler::_print_error_listing(const String &p_code, const String &p_path) const {
	const Vector<ShaderLanguage::FilePosition> positions = parser.get_include_positions();

	// The source's lines grouped by the file they came from, following the include markers.
	HashMap<String, Vector<String>> files;
	files.insert(String(), Vector<String>());
	String current;
	Vector<String> stack;
	for (const String &line_text : p_code.split("\n")) {
		if (line_text.begins_with("@@>")) {
			const String path = line_text.substr(3);
			files[current].push_back("#include \"" + path + "\"");
			stack.push_back(current);
			current = path;
			files[path] = Vector<String>();
		} else if (line_text.begins_with("@@<")) {
			if (!stack.is_empty()) {
				current = stack[stack.size() - 1];
				stack.remove_at(stack.size() - 1);
			}
		} else {
			files[current].push_back(line_text);
		}
	}

	for (const KeyValue<String, Vector<String>> &E : files) {
		int error_line = -1;
		for (const ShaderLanguage::FilePosition &position : positions) {
			if (position.file == E.key) {
				error_line = position.line;
			}
		}
		if (error_line < 0) {
			continue;
		}
		if (!E.key.is_empty()) {
			print_line("--" + E.key + "--");
		} else {
			print_line(p_path.is_empty() ? String("--Main Shader--") : "--" + p_path + "--");
		}
		for (int i = 0; i < E.value.size(); i++) {
			const int n = i + 1;
			char head[32];
			if (n == error_line) {
				std::snprintf(head, sizeof(head), "E%4d-> ", n);
			} else if (n >= error_line - 2 && n <= error_line + 2) {
				std::snprintf(head, sizeof(head), "%5d | ", n);
			} else {
				continue;
			}
			print_line(String(head) + E.value[i]);
		}
	}

	String file = p_path;
	int line = parser.get_error_line();
	if (positions.size() > 1) {
		file = positions[positions.size() - 1].file;
		line = positions[positions.size() - 1].line;
	}
	err_print_error("", file.utf8().get_data(), line, parser.get_error_text(), "", false, ERROR_TYPE_SHADER);
}

Error ShaderCompiler::compile(RenderingServerEnums::ShaderMode p_mode, const String &p_code, IdentifierActions *p_actions, const String &p_path, GeneratedCode &r_gen_code) {
	CHECK_NULL_V(p_actions, ERR_INVALID_PARAMETER);
	CHECK_NULL_V(p_actions->uniforms, ERR_INVALID_PARAMETER);
	const ShaderTypes *types = ShaderTypes::get_singleton();
	CHECK_NULL_V_MSG(types, ERR_UNCONFIGURED, "The shader types are not registered.");
	CHECK_INDEX_V(int(p_mode), int(RenderingServerEnums::SHADER_MAX), ERR_INVALID_PARAMETER);

	ShaderLanguage::ShaderCompileInfo info;
	info.functions = types->get_functions(p_mode);
	info.render_modes = types->get_modes(p_mode);
	info.stencil_modes = types->get_stencil_modes(p_mode);
	info.shader_types = types->get_types();
	info.is_include = false;
	info.base_varying_index = actions.base_varying_index;

	const Error err = parser.compile(p_code, info);
	if (err != OK) {
		_print_error_listing(p_code, p_path);
		return err;
	}

	// A reused record starts over in every field, the uniform block's included.
	r_gen_code = GeneratedCode();
	used_name_defines.clear();
	used_render_mode_defines.clear();
	used_flag_pointers.clear();
	fragment_varyings.clear();
	shader = parser.get_shader();
	function = nullptr;
	_record_uniforms(p_actions);
	return OK;
}
