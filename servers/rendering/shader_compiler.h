// ShaderCompiler: hands a preprocessed material shader and one shader mode's tables to the
// shading-language parser and reports a refused source with a listing of the offending lines. The
// records it shares with the renderers (default and per-compilation identifier actions, generated
// code) are declared here. The GLSL writer walks the parser's tree: shader-level declarations,
// then every function body, statement and expression, with calls and texture reads.
#pragma once

#include "core/errors/error_list.h"
#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/pair.h"
#include "core/templates/vector.h"
#include "servers/rendering/rendering_server_enums.h"
#include "servers/rendering/shader_language.h"

class ShaderCompiler {
public:
	enum Stage {
		STAGE_VERTEX,
		STAGE_FRAGMENT,
		STAGE_COMPUTE,
		STAGE_RESERVED_3,
		STAGE_RESERVED_4,
		STAGE_RESERVED_5,
		STAGE_RESERVED_6,
		STAGE_RESERVED_7,
		STAGE_MAX
	};

	// What a renderer decides once, handed over through setup_actions.
	struct DefaultIdentifierActions {
		HashMap<StringName, String> renames;
		HashMap<StringName, String> render_mode_defines;
		HashMap<StringName, String> usage_defines;
		HashMap<StringName, String> custom_samplers;
		ShaderLanguage::TextureFilter default_filter = ShaderLanguage::TextureFilter(0);
		ShaderLanguage::TextureRepeat default_repeat = ShaderLanguage::TextureRepeat(0);
		int base_texture_binding_index = 0;
		int texture_layout_set = 0;
		String base_uniform_string;
		String global_buffer_array_variable;
		String instance_uniform_index_variable;
		uint32_t base_varying_index = 0;
		bool apply_luminance_multiplier = false;
		bool check_multiview_samplers = false;
	};

	// What a renderer wants to learn from one compilation; every pointer points into storage the
	// renderer owns. `uniforms` must be set.
	struct IdentifierActions {
		HashMap<StringName, Stage> entry_point_stages;
		HashMap<StringName, Pair<int *, int>> render_mode_values;
		HashMap<StringName, bool *> render_mode_flags;
		HashMap<StringName, bool *> usage_flag_pointers;
		HashMap<StringName, bool *> write_flag_pointers;
		HashMap<StringName, Pair<int *, int>> stencil_mode_values;
		int *stencil_reference = nullptr;
		HashMap<StringName, ShaderLanguage::ShaderNode::Uniform> *uniforms = nullptr;
	};

	struct GeneratedCode {
		struct Texture {
			StringName name;
			ShaderLanguage::DataType type = ShaderLanguage::TYPE_VOID;
			ShaderLanguage::ShaderNode::Uniform::Hint hint = ShaderLanguage::ShaderNode::Uniform::HINT_NONE;
			bool use_color = false;
			ShaderLanguage::TextureFilter filter = ShaderLanguage::FILTER_DEFAULT;
			ShaderLanguage::TextureRepeat repeat = ShaderLanguage::REPEAT_DEFAULT;
			bool global = false;
			int array_size = 0;
		};

		Vector<String> defines;
		Vector<Texture> texture_uniforms;
		Vector<uint32_t> uniform_offsets;
		uint32_t uniform_total_size = 0;
		String uniforms;
		String stage_globals[STAGE_MAX];
		HashMap<String, String> code;
		bool uses_global_textures = false;
		bool uses_fragment_time = false;
		bool uses_vertex_time = false;
		bool uses_screen_texture_mipmaps = false;
		bool uses_screen_texture = false;
		bool uses_depth_texture = false;
		bool uses_normal_roughness_texture = false;
	};

private:
	ShaderLanguage parser;
	const ShaderLanguage::ShaderNode *shader = nullptr;
	const ShaderLanguage::FunctionNode *function = nullptr;
	StringName current_function_name;
	StringName time_name;
	HashSet<StringName> texture_functions;
	HashSet<StringName> used_name_defines;
	HashSet<StringName> used_flag_pointers;
	HashSet<StringName> used_render_mode_defines;
	HashSet<StringName> internal_functions;
	HashSet<StringName> fragment_varyings;
	DefaultIdentifierActions actions;
	// Functions whose body reads the time built-in: the stages whose entry functions reach one
	// raise their time flag.
	HashSet<StringName> time_functions;
	// Set when a generator check fails (a missing sampler default, a constant or global read of
	// an impossible type, a missing function, a tree nested too deeply): the compilation then
	// returns ERR_BUG instead of handing out broken GLSL.
	bool generator_fault = false;
	int dump_depth = 0;

	// Prints the lines around the error in every open source file, then reports the parser's
	// message as a shader error.
	void _print_error_listing(const String &p_code, const String &p_path) const;
	// Render and stencil mode actions, structs, then the uniforms: texture declarations and
	// records, the uniform block's members and layout, and every uniform the renderer binds entered
	// in the actions' map; then the varyings. A block too large for 32-bit offsets is refused (ERR_PARSE_ERROR, reported).
	Error _dump_declarations(GeneratedCode &r_gen_code, IdentifierActions *p_actions);
	// Constants, every function body, then each entry function with the functions it reaches
	// placed before it in its stage's globals.
	void _dump_functions(GeneratedCode &r_gen_code, IdentifierActions &p_actions);
	// Appends to r_to_add the definitions of the functions p_for_func calls, callees first, each
	// once per r_added.
	void _dump_function_deps(const ShaderLanguage::ShaderNode *p_node, const StringName &p_for_func, const HashMap<StringName, String> &p_func_code, String &r_to_add, HashSet<StringName> &r_added);
	// The GLSL of one node of a function body or constant initialiser.
	String _dump_node_code(const ShaderLanguage::Node *p_node, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning, bool p_use_scope);
	String _dump_block(const ShaderLanguage::BlockNode *p_block, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning);
	String _dump_declaration(const ShaderLanguage::VariableDeclarationNode *p_decl, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning);
	String _dump_control_flow(const ShaderLanguage::ControlFlowNode *p_flow, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning);
	String _dump_operator(const ShaderLanguage::OperatorNode *p_op, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning, bool p_use_scope);
	// Chains of binary or prefix operators are walked in a loop, so a long sum does not nest calls.
	String _dump_binary_chain(const ShaderLanguage::OperatorNode *p_op, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning, bool p_use_scope);
	String _dump_prefix_chain(const ShaderLanguage::OperatorNode *p_op, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning);
	String _dump_call(const ShaderLanguage::OperatorNode *p_op, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning);
	// The name of a variable or array node, with its usage defines and flags raised.
	String _dump_identifier(const StringName &p_name, bool p_is_local, bool p_is_array, bool p_has_assign_expression, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning);
	// The sampler for a filter and repeat; a fault when no default resolves them.
	String _get_sampler_name(ShaderLanguage::TextureFilter p_filter, ShaderLanguage::TextureRepeat p_repeat);

public:
	void setup_actions(DefaultIdentifierActions p_actions);
	const DefaultIdentifierActions &get_actions() const { return actions; }
	bool is_texture_function(const StringName &p_name) const { return texture_functions.has(p_name); }
	bool is_internal_function(const StringName &p_name) const { return internal_functions.has(p_name); }

	// Parses p_code for p_mode. On OK every field of r_gen_code is reset (a reused record keeps
	// nothing of an earlier compilation) and the uniforms are recorded; on failure the listing is
	// printed, and r_gen_code and the uniforms map are left untouched. A failing generator check
	// returns ERR_BUG.
	Error compile(RenderingServerEnums::ShaderMode p_mode, const String &p_code, IdentifierActions *p_actions, const String &p_path, GeneratedCode &r_gen_code);

	ShaderCompiler() = default;
};
