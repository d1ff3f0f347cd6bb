// ShaderCompiler: set-up of the renderer's defaults, the compile driver with its error listing,
// and the recording of the shader's uniforms for the renderer.

#include "servers/rendering/shader_compiler.h"

#include "core/string/print_string.h"
#include "core/templates/local_vector.h"
#include "core/variant/variant.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/shader_compiler_text.h"
#include "servers/rendering/shader_types.h"

#include <cstdio>

// Compiles shader source into GLSL text and the records the renderer needs to bind its uniforms
// and textures. setup_actions has to run before compile, which reads the defaults it stores.
// compile parses the source, resets the per-shader members, then runs _dump_declarations and
// _dump_functions on a fresh record, handing results to the caller only when both succeed; a parse
// failure goes to _print_error_listing instead. The steps share members such as shader,
// fragment_varyings and generator_fault, so one compiler object can work on only one shader at a
// time.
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

namespace {

// With no compositor the answer is false, so the declarations get explicit set, binding and
// location qualifiers.
bool compiler_uses_low_end_renderer() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor && compositor->is_opengl();
}

// The range test relies on the enum keeping these hints next to each other. Uniforms with such a
// hint are neither counted, declared nor recorded by _dump_declarations.
bool is_buffer_hint(ShaderLanguage::ShaderNode::Uniform::Hint p_hint) {
	using Uniform = ShaderLanguage::ShaderNode::Uniform;
	return p_hint >= Uniform::HINT_SCREEN_TEXTURE && p_hint <= Uniform::HINT_DEPTH_TEXTURE;
}

// 20 rounded up to 16 gives 20 + (16 - 4) = 32, while 32 stays as it is. A multiple of 0 returns
// the value unchanged and avoids a modulo by zero.
uint64_t round_up(uint64_t p_value, uint64_t p_multiple) {
	return p_multiple == 0 || p_value % p_multiple == 0 ? p_value : p_value + (p_multiple - p_value % p_multiple);
}

} // namespace

// Expects shader to hold the parsed tree and p_actions->uniforms to point at the map to fill. Mode
// flags and values are written straight through the pointers in p_actions, while all generated
// text goes to r_gen_code.
Error ShaderCompiler::_dump_declarations(GeneratedCode &r_gen_code, IdentifierActions *p_actions) {
	using SL = ShaderLanguage;
	using Uniform = SL::ShaderNode::Uniform;
	namespace text = shader_compiler_text;

	for (const StringName &mode : shader->render_modes) {
		const String *define = actions.render_mode_defines.getptr(mode);
		// The set keeps a define from being added twice when a mode is listed more than once.
		if (define && !used_render_mode_defines.has(mode)) {
			r_gen_code.defines.push_back(*define);
			used_render_mode_defines.insert(mode);
		}
		if (bool *const *flag = p_actions->render_mode_flags.getptr(mode)) {
			**flag = true;
		}
		if (const Pair<int *, int> *value = p_actions->render_mode_values.getptr(mode)) {
			*value->first = value->second;
		}
	}
	for (const StringName &mode : shader->stencil_modes) {
		if (const Pair<int *, int> *value = p_actions->stencil_mode_values.getptr(mode)) {
			*value->first = value->second;
		}
	}
	// A reference of -1 means the shader set none, and the caller's value is then left alone.
	if (p_actions->stencil_reference && shader->stencil_reference != -1) {
		*p_actions->stencil_reference = shader->stencil_reference;
	}

	const bool low_end = compiler_uses_low_end_renderer();
	// Structs are written before the other declarations and in list order, because GLSL needs a
	// type defined before its use. Every stage gets a copy.
	for (const SL::ShaderNode::Struct &st : shader->vstructs) {
		CHECK_NULL_V(st.shader_struct, ERR_BUG);
		String code = "struct " + text::make_identifier(st.name) + " {\n";
		for (const SL::MemberNode *member : st.shader_struct->members) {
			code += member->datatype == SL::TYPE_STRUCT ? text::make_identifier(member->struct_name) : text::precision_text(member->precision) + text::type_text(member->datatype, low_end);
			code += " " + text::make_identifier(member->name);
			if (member->array_size > 0) {
				code += "[" + itos(member->array_size) + "]";
			}
			code += ";\n";
		}
		code += "};\n";
		for (String &globals : r_gen_code.stage_globals) {
			globals += code;
		}
	}

	// Counting: textures and block members.
	int texture_count = 0;
	// Sizes the two tables filled below. One plain sampler, one screen texture, two material
	// uniforms and one instance uniform give one texture and two block members.
	int block_count = 0;
	Vector<StringName> names;
	for (const KeyValue<StringName, Uniform> &E : shader->uniforms) {
		names.push_back(E.key);
		if (SL::is_sampler_type(E.value.type)) {
			texture_count += is_buffer_hint(E.value.hint) ? 0 : 1;
		} else if (E.value.scope != Uniform::SCOPE_INSTANCE) {
			block_count++;
		}
	}
	// Name order decides only the order in which uniforms are recorded and samplers written;
	// places in the tables come from texture_order and order.
	names.sort_custom<StringName::AlphCompare>();
	r_gen_code.texture_uniforms.resize(texture_count);
	Vector<String> declarations;
	declarations.resize(block_count);
	// 64-bit: an array of up to 2^31 - 1 elements of 64 bytes overflows 32 bits.
	LocalVector<uint64_t> sizes;
	LocalVector<uint64_t> alignments;
	sizes.resize(block_count);
	alignments.resize(block_count);
	// An alignment of 0 marks a member not yet written, which the layout loop below refuses.
	for (int i = 0; i < block_count; i++) {
		sizes[i] = 0;
		alignments[i] = 0;
	}

	for (const StringName &name : names) {
		const Uniform &uniform = shader->uniforms[name];
		// Instance uniforms are recorded for the renderer but get no declaration and no place in
		// the block.
		if (uniform.scope == Uniform::SCOPE_INSTANCE) {
			p_actions->uniforms->insert(name, uniform);
			continue;
		}
		if (is_buffer_hint(uniform.hint)) {
			continue;
		}
		p_actions->uniforms->insert(name, uniform);
		const bool sampler = SL::is_sampler_type(uniform.type);
		String code;
		if (sampler) {
			if (!low_end) {
				code += "layout(set = " + itos(actions.texture_layout_set) + ", binding = " + itos(int64_t(actions.base_texture_binding_index) + int64_t(uniform.texture_binding)) + ") ";
			}
			code += "uniform ";
		}
		// A global uniform that is not a sampler takes a 4-byte uint in the block instead of its
		// own type; the size and alignment set below must match this.
		const bool global_buffer = !sampler && uniform.scope == Uniform::SCOPE_GLOBAL;
		if (global_buffer) {
			code += text::type_text(SL::TYPE_UINT, low_end);
		} else {
			code += text::precision_text(uniform.precision, text::is_float_type(uniform.type)) + text::type_text(uniform.type, low_end);
		}
		code += " " + text::make_identifier(name);
		if (uniform.array_size > 0) {
			code += "[" + itos(uniform.array_size) + "]";
		}
		code += ";\n";

		if (sampler) {
			for (String &globals : r_gen_code.stage_globals) {
				globals += code;
			}
			GeneratedCode::Texture texture;
			texture.name = name;
			texture.type = uniform.type;
			texture.hint = uniform.hint;
			texture.use_color = uniform.use_color;
			texture.filter = uniform.filter;
			texture.repeat = uniform.repeat;
			texture.global = uniform.scope == Uniform::SCOPE_GLOBAL;
			texture.array_size = uniform.array_size;
			if (texture.global) {
				r_gen_code.uses_global_textures = true;
			}
			CHECK_INDEX_V(uniform.texture_order, r_gen_code.texture_uniforms.size(), ERR_BUG);
			r_gen_code.texture_uniforms.write[uniform.texture_order] = texture;
			continue;
		}
		CHECK_INDEX_V(uniform.order, block_count, ERR_BUG);
		declarations.write[uniform.order] = code;
		if (global_buffer) {
			sizes[uniform.order] = uint64_t(SL::get_datatype_size(SL::TYPE_UINT));
			alignments[uniform.order] = 4;
		} else if (uniform.array_size > 0) {
			// Each element takes at least 16 bytes, as in std140 arrays: three 4-byte elements are
			// 12 bytes, rounded up to 48. Elements whose size is already a multiple of 16 gain no
			// padding.
			const uint64_t count = uint64_t(uniform.array_size);
			sizes[uniform.order] = round_up(uint64_t(SL::get_datatype_size(uniform.type)) * count, 16 * count);
			alignments[uniform.order] = 16;
		} else {
			sizes[uniform.order] = uint64_t(SL::get_datatype_size(uniform.type));
			alignments[uniform.order] = text::datatype_alignment(uniform.type);
		}
	}

	// The block: members in their order, each at the next multiple of its alignment.
	uint64_t offset = 0;
	Vector<uint32_t> offsets;
	// Members of sizes 4, 12 and 4 with alignments 4, 16 and 4 land at offsets 0, 16 and 28, and
	// the block ends at 32.
	for (int i = 0; i < block_count; i++) {
		CHECK_FAIL_V_MSG(alignments[i] == 0, ERR_BUG, "A member of the material uniform block was not written.");
		offset = round_up(offset, alignments[i]);
		// Stopping here keeps the cast below from cutting off high bits. The offset stays above
		// the limit, so the check after the loop reports the error.
		if (offset > UINT32_MAX) {
			break;
		}
		offsets.push_back(uint32_t(offset));
		offset += sizes[i];
	}
	offset = round_up(offset, 16);
	if (offset > UINT32_MAX) {
		err_print_error("", "", 0, "The material uniform block is larger than 4 GiB: it cannot be laid out.", "", false, ERROR_TYPE_SHADER);
		return ERR_PARSE_ERROR;
	}
	// Joined by order, the same index as the offsets, so the text and the computed layout describe
	// the same sequence.
	for (const String &declaration : declarations) {
		r_gen_code.uniforms += declaration;
	}
	r_gen_code.uniform_offsets = offsets;
	r_gen_code.uniform_total_size = uint32_t(offset);

	// Varyings: written in the vertex function, they pass from stage 0 to stage 1 at locations
	// counted from the renderer's own; written in the fragment function, they reach the light
	// code through one struct of the fragment globals.
	Vector<StringName> varying_names;
	for (const KeyValue<StringName, SL::ShaderNode::Varying> &E : shader->varyings) {
		varying_names.push_back(E.key);
	}
	varying_names.sort_custom<StringName::AlphCompare>();
	int64_t location = actions.base_varying_index;
	String frag_to_light;
	for (const StringName &name : varying_names) {
		const SL::ShaderNode::Varying &varying = shader->varyings[name];
		const String array = varying.array_size > 0 ? "[" + itos(varying.array_size) + "]" : String();
		if (varying.stage == SL::ShaderNode::Varying::STAGE_ASSIGNED_IN_FRAGMENT) {
			frag_to_light += "\t" + text::precision_text(varying.precision) + text::type_text(varying.type, low_end) + " " + text::make_identifier(name) + array + ";\n";
			fragment_varyings.insert(name);
			continue;
		}
		if (varying.type < SL::TYPE_INT) {
			continue; // A boolean varying never written in the fragment function is not declared.
		}
		const String qualifier = varying.interpolation == SL::INTERPOLATION_FLAT ? "flat " : "";
		const String declaration = text::precision_text(varying.precision, text::is_float_type(varying.type)) + text::type_text(varying.type, low_end) + " " + text::make_identifier(name) + array + ";\n";
		// A location holds at most four components, so a matrix takes one per column and an array
		// multiplies that: a mat3[2] at location 4 takes 6 slots, and the next varying starts at
		// 10.
		int64_t slots = varying.array_size < 1 ? 1 : varying.array_size;
		slots *= varying.type == SL::TYPE_MAT2 ? 2 : (varying.type == SL::TYPE_MAT3 ? 3 : (varying.type == SL::TYPE_MAT4 ? 4 : 1));
		// Without locations, the out and in declarations are matched by name, which is why both
		// are built from the same text.
		if (!low_end) {
			const String layout = "layout(location=" + itos(location) + ") ";
			r_gen_code.stage_globals[STAGE_VERTEX] += layout;
			r_gen_code.stage_globals[STAGE_FRAGMENT] += layout;
		}
		r_gen_code.stage_globals[STAGE_VERTEX] += qualifier + "out " + declaration;
		r_gen_code.stage_globals[STAGE_FRAGMENT] += qualifier + "in " + declaration;
		location += slots;
	}
	// GLSL does not allow a struct without members, so none is written when no varying needs it.
	if (!frag_to_light.is_empty()) {
		r_gen_code.stage_globals[STAGE_FRAGMENT] += "\n\nstruct {\n" + frag_to_light + "} frag_to_light;\n";
	}
	return OK;
}

// Prints the lines around the error for each file on the include path that leads to it, then
// reports the error once at its innermost position.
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
			// The marker becomes a single line in the including file, so the numbers of the lines
			// after it still match that file.
			files[current].push_back("#include \"" + path + "\"");
			stack.push_back(current);
			current = path;
			// A file included again starts over, so its lines are not listed twice and its
			// numbering begins at 1.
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
	// More than one position means the error lies inside an include; the last entry is the
	// innermost file.
	if (positions.size() > 1) {
		file = positions[positions.size() - 1].file;
		line = positions[positions.size() - 1].line;
	}
	err_print_error("", file.utf8().get_data(), line, parser.get_error_text(), "", false, ERROR_TYPE_SHADER);
}

// On any error r_gen_code and the caller's uniform map stay as they were.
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
	used_name_defines.clear();
	// A define remembered from an earlier shader would otherwise be left out of this one.
	used_render_mode_defines.clear();
	used_flag_pointers.clear();
	fragment_varyings.clear();
	shader = parser.get_shader();
	function = nullptr;
	current_function_name = StringName();
	generator_fault = false;
	dump_depth = 0;
	// Written into a fresh record first, so that a refused block leaves the caller's untouched.
	GeneratedCode gen_code;
	// The uniforms too are gathered apart and handed over only when the whole shader was written.
	HashMap<StringName, ShaderLanguage::ShaderNode::Uniform> found_uniforms;
	HashMap<StringName, ShaderLanguage::ShaderNode::Uniform> *caller_uniforms = p_actions->uniforms;
	// p_actions now points at a local map, so nothing may return before the caller's pointer is
	// put back below.
	p_actions->uniforms = &found_uniforms;
	Error dump_err = _dump_declarations(gen_code, p_actions);
	if (dump_err == OK) {
		// Needs the declarations done first, as they fill fragment_varyings. Failure is read from
		// generator_fault, which is why that member is reset above.
		_dump_functions(gen_code, *p_actions);
		if (generator_fault) {
			err_print_error("", p_path.utf8().get_data(), 0, "The GLSL writer met a fault: the shader's GLSL is not handed out.", "", false, ERROR_TYPE_SHADER);
			dump_err = ERR_BUG;
		}
	}
	p_actions->uniforms = caller_uniforms;
	function = nullptr;
	if (dump_err != OK) {
		return dump_err;
	}
	// The uniforms are added to the caller's map, which is not emptied first.
	for (const KeyValue<StringName, ShaderLanguage::ShaderNode::Uniform> &E : found_uniforms) {
		caller_uniforms->insert(E.key, E.value);
	}
	r_gen_code = gen_code;
	return OK;
}
