// ShaderCompiler's GLSL writer for what lies below the shader's declarations: constants, function
// bodies and their placement per stage, statements, expressions, calls and texture reads, with the
// renderer's usage, write and time flags raised on the way.

#include "servers/rendering/shader_compiler.h"

#include "core/templates/local_vector.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/shader_compiler_text.h"

namespace {

using SL = ShaderLanguage;

// Deeper than any tree the parser accepts (it bounds nesting); a guard against exhausting the stack.
constexpr int SHADER_DUMP_MAX_DEPTH = 1024;

// Picks the GLSL dialect for the writer: true when a compositor exists and runs on OpenGL. With no
// compositor singleton the answer is false, so the text is then written for the other renderers.
// The result goes to type_text and, in _dump_call, selects between combined samplers and separate
// texture and sampler pairs.
bool shader_nodes_low_end() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor && compositor->is_opengl();
}

// Recognises infix operators by three ranges of the Operator enum, so it depends on the order of
// that enum. A value inserted inside one of these ranges would be walked by _dump_binary_chain,
// which expects exactly two arguments.
bool shader_nodes_is_binary(SL::Operator p_op) {
	return (p_op >= SL::OP_EQUAL && p_op <= SL::OP_OR) || (p_op >= SL::OP_ADD && p_op <= SL::OP_SHIFT_RIGHT) || (p_op >= SL::OP_BIT_AND && p_op <= SL::OP_BIT_XOR);
}

// The postfix forms OP_POST_INCREMENT and OP_POST_DECREMENT are left out because their sign
// follows the operand; _dump_operator writes those itself.
bool shader_nodes_is_prefix(SL::Operator p_op) {
	return p_op == SL::OP_NOT || p_op == SL::OP_NEGATE || p_op == SL::OP_BIT_INVERT || p_op == SL::OP_INCREMENT || p_op == SL::OP_DECREMENT;
}

// Whether argument p_index of the built-in p_name is written by it.
bool shader_nodes_builtin_out_argument(const StringName &p_name, int p_index) {
	// The table ends at an entry whose name is null.
	for (int i = 0; SL::builtin_out_arguments[i].name; i++) {
		if (p_name != StringName(SL::builtin_out_arguments[i].name)) {
			continue;
		}
		for (int slot = 0; slot < 2; slot++) {
			// A negative slot ends the entry's list. With slots {1, -1}, index 1 matches at once,
			// while index 0 passes the first slot, meets -1 and gives false.
			const int argument = SL::builtin_out_arguments[i].arguments[slot];
			if (argument == p_index) {
				return true;
			}
			if (argument < 0) {
				return false;
			}
		}
	}
	return false;
}

// Linear search that returns a pointer into p_shader's own list, or null when no function has the
// name. Callers must test the result: a call may name something that is not a function of the
// shader.
const SL::ShaderNode::Function *shader_nodes_find_function(const SL::ShaderNode *p_shader, const StringName &p_name) {
	for (const SL::ShaderNode::Function &function : p_shader->vfunctions) {
		if (function.name == p_name) {
			return &function;
		}
	}
	return nullptr;
}

// Counts one level of nesting for as long as the object lives. Because the destructor does the
// decrement, early returns from _dump_node_code also restore the count.
struct ShaderDumpDepth {
	int &depth;
	explicit ShaderDumpDepth(int &p_depth) :
			depth(p_depth) { depth++; }
	~ShaderDumpDepth() { depth--; }
};

} // namespace

// Resolves a default filter or repeat through the renderer's defaults. An empty name means nothing
// resolved it: the fault is recorded and the walk goes on with empty text, so the failure surfaces
// when the compilation ends rather than here.
String ShaderCompiler::_get_sampler_name(SL::TextureFilter p_filter, SL::TextureRepeat p_repeat) {
	const String name = shader_compiler_text::sampler_name(p_filter, p_repeat, actions.default_filter, actions.default_repeat);
	if (name.is_empty()) {
		generator_fault = true;
	}
	return name;
}

// Depth-first walk over the call graph that appends a definition after those it depends on,
// because GLSL needs a function declared before it is used. If A calls B and B calls C, a walk
// started for A appends C, then B. A itself is not appended; _dump_functions hands its body over
// separately.
void ShaderCompiler::_dump_function_deps(const SL::ShaderNode *p_node, const StringName &p_for_func, const HashMap<StringName, String> &p_func_code, String &r_to_add, HashSet<StringName> &r_added) {
	namespace text = shader_compiler_text;
	const SL::ShaderNode::Function *entry = shader_nodes_find_function(p_node, p_for_func);
	if (!entry) {
		generator_fault = true;
		FAIL_MSG("No function of the shader has this name.");
	}
	// The names are copied out and sorted alphabetically, so the order of the output follows from
	// the names and not from the order in which the container yields them.
	Vector<StringName> names;
	for (const StringName &name : entry->uses_function) {
		names.push_back(name);
	}
	names.sort_custom<StringName::AlphCompare>();
	const bool low_end = shader_nodes_low_end();
	for (const StringName &name : names) {
		// r_added and r_to_add belong to the same stage, so a name found here is either already
		// written or is being handled further up the recursion.
		if (r_added.has(name)) {
			continue;
		}
		// Marked before its own dependencies, so a call cycle cannot recurse forever.
		r_added.insert(name);
		_dump_function_deps(p_node, name, p_func_code, r_to_add, r_added);
		const SL::ShaderNode::Function *callee = shader_nodes_find_function(p_node, name);
		const String *body = p_func_code.getptr(name);
		if (!callee || !callee->function || !body) {
			generator_fault = true;
			FAIL_MSG("A called function of the shader has no body.");
		}
		const SL::FunctionNode *fnode = callee->function;
		// Struct names come from the shader's author and go through make_identifier, as they do
		// where a variable or parameter is declared; built-in types are spelled by type_text for
		// the current dialect.
		String header = fnode->return_type == SL::TYPE_STRUCT ? text::make_identifier(fnode->return_struct_name) : text::type_text(fnode->return_type, low_end);
		if (fnode->return_array_size > 0) {
			header += "[" + itos(fnode->return_array_size) + "]";
		}
		header += " " + text::make_identifier(fnode->name) + "(";
		for (int i = 0; i < fnode->arguments.size(); i++) {
			const SL::FunctionNode::Argument &argument = fnode->arguments[i];
			if (i > 0) {
				header += ", ";
			}
			header += text::const_text(argument.is_const);
			// A plain input parameter gets no qualifier, since `in` is GLSL's default.
			if (argument.qualifier == SL::ARGUMENT_QUALIFIER_OUT) {
				header += "out ";
			} else if (argument.qualifier == SL::ARGUMENT_QUALIFIER_INOUT) {
				header += "inout ";
			}
			// A struct parameter is written without precision, because GLSL accepts precision
			// qualifiers on basic types and not on structs.
			header += argument.type == SL::TYPE_STRUCT ? text::make_identifier(argument.struct_name) : text::precision_text(argument.precision) + text::type_text(argument.type, low_end);
			header += " " + text::make_identifier(argument.name);
			if (argument.array_size > 0) {
				header += "[" + itos(argument.array_size) + "]";
			}
		}
		// The body text comes from _dump_functions, which wrote it at level 2, so its braces stand
		// one indent in. The leading newline keeps the header apart from whatever the globals
		// already hold.
		r_to_add += "\n" + header + ")\n" + *body;
	}
}

// Works in three passes whose order matters: constants go into the stage globals ahead of the
// functions that may read them, then all bodies are turned into text, and then each entry function
// pulls what it reaches out of that finished map. Usage and write flags are raised in the second
// pass, so they count even for a function no entry reaches; the time flags are settled at the end,
// by reach.
void ShaderCompiler::_dump_functions(GeneratedCode &r_gen_code, IdentifierActions &p_actions) {
	namespace text = shader_compiler_text;
	const bool low_end = shader_nodes_low_end();
	for (const SL::ShaderNode::Constant &constant : shader->vconstants) {
		String code = "const " + text::precision_text(constant.precision, shader_compiler_text::is_float_type(constant.type));
		code += constant.type == SL::TYPE_STRUCT ? text::make_identifier(constant.struct_name) : text::type_text(constant.type, low_end);
		code += " " + text::make_identifier(constant.name);
		if (constant.array_size > 0) {
			code += "[" + itos(constant.array_size) + "]";
		}
		// The initialiser is converted once and the same declaration is appended to all stages,
		// since each stage is a separate GLSL source with its own globals.
		code += "=" + _dump_node_code(constant.initializer, 1, r_gen_code, p_actions, false, true) + ";\n";
		for (String &globals : r_gen_code.stage_globals) {
			globals += code;
		}
	}

	// This set is a member and outlives one compilation; names left from an earlier shader would
	// otherwise raise the time flags of this one.
	time_functions.clear();
	HashMap<StringName, String> function_code;
	for (const SL::ShaderNode::Function &entry : shader->vfunctions) {
		// _dump_identifier and _dump_call read these two members: `function` for parameters that
		// hide uniforms or carry texture bindings, the name for the entry point's stage and for
		// recording time reads. Both must be set before the body is dumped.
		function = entry.function;
		current_function_name = entry.name;
		if (function && function->body) {
			function_code[entry.name] = _dump_node_code(function->body, 2, r_gen_code, p_actions, false, true);
		} else {
			function_code[entry.name] = String();
		}
		function = nullptr;
	}

	// One set per stage. A helper reached from both the vertex and the fragment entry is written
	// into both globals, while two entry functions of the same stage share one copy.
	HashSet<StringName> added[STAGE_MAX];
	bool stage_reads_time[STAGE_MAX] = {};
	for (const SL::ShaderNode::Function &entry : shader->vfunctions) {
		const Stage *stage = p_actions.entry_point_stages.getptr(entry.name);
		// Functions that are not entry points are skipped here and get into the output through
		// _dump_function_deps. The range test protects the arrays of STAGE_MAX elements indexed
		// below.
		if (!stage || int(*stage) < 0 || int(*stage) >= STAGE_MAX) {
			continue;
		}
		function = entry.function;
		current_function_name = entry.name;
		// If the fragment entry calls noise and noise calls hash, the fragment globals receive
		// hash and then noise, while the entry's own body is stored in `code` under its name.
		_dump_function_deps(shader, entry.name, function_code, r_gen_code.stage_globals[*stage], added[*stage]);
		r_gen_code.code[String(entry.name)] = function_code[entry.name];
		// Combined with the earlier value because several entry functions can share a stage, and
		// one that does not read the time must not clear the flag.
		stage_reads_time[*stage] = stage_reads_time[*stage] || time_functions.has(entry.name);
		function = nullptr;
	}
	// A function reading the time counts for every stage whose entry functions reach it.
	for (int s = 0; s < STAGE_MAX; s++) {
		// `added` holds indirect callees too, so a time read two calls below the vertex entry
		// still marks the vertex stage.
		for (const StringName &name : added[s]) {
			stage_reads_time[s] = stage_reads_time[s] || time_functions.has(name);
		}
	}
	r_gen_code.uses_vertex_time = r_gen_code.uses_vertex_time || stage_reads_time[STAGE_VERTEX];
	r_gen_code.uses_fragment_time = r_gen_code.uses_fragment_time || stage_reads_time[STAGE_FRAGMENT];
}

// Raises the flags first and chooses the text afterwards, so a name that is later replaced still
// counts as used. The text is taken from the first match in this order: the renderer's rename, a
// parameter of the current function, a uniform, and finally the plain identifier, with a prefix
// for varyings passed on from the fragment stage.
String ShaderCompiler::_dump_identifier(const StringName &p_name, bool p_is_local, bool p_is_array, bool p_has_assign_expression, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning) {
	namespace text = shader_compiler_text;
	using Uniform = SL::ShaderNode::Uniform;

	const Stage *stage = p_actions.entry_point_stages.getptr(current_function_name);
	const bool vertex_entry = stage && *stage == STAGE_VERTEX;
	bool fragment_varying = false;
	// Outside the vertex entry, a write to any declared varying goes to the `frag_to_light.` copy,
	// while a read goes there just for names in fragment_varyings. A helper function has no stage
	// of its own and is treated like the non-vertex case. An array assigned as a whole counts as a
	// write even when p_assigning is false, because the assignment hangs on the array node itself.
	if (!p_is_local && !vertex_entry) {
		if (p_has_assign_expression && shader->varyings.has(p_name)) {
			fragment_varying = true;
		} else {
			fragment_varying = p_assigning ? shader->varyings.has(p_name) : fragment_varyings.has(p_name);
		}
	}
	if (p_assigning) {
		if (bool *const *flag = p_actions.write_flag_pointers.getptr(p_name)) {
			**flag = true;
		}
	}
	// The set keeps a name from pushing its define a second time. Text starting with "@" points to
	// another entry: if A holds "@B", the text stored for B is pushed. One such step is followed,
	// and an unknown target gives an empty define.
	if (const String *define = actions.usage_defines.getptr(p_name); define && !used_name_defines.has(p_name)) {
		String define_text = *define;
		if (define_text.begins_with("@")) {
			const String *target = actions.usage_defines.getptr(StringName(define_text.substr(1)));
			define_text = target ? *target : String();
		}
		r_gen_code.defines.push_back(define_text);
		used_name_defines.insert(p_name);
	}
	if (bool *const *flag = p_actions.usage_flag_pointers.getptr(p_name); flag && !used_flag_pointers.has(p_name)) {
		**flag = true;
		used_flag_pointers.insert(p_name);
	}
	// Noting the function lets _dump_functions carry the read to the stages that reach it. The
	// branches below cover a read placed directly in an entry function.
	if (p_name == time_name) {
		time_functions.insert(current_function_name);
		if (stage && *stage == STAGE_VERTEX) {
			r_gen_code.uses_vertex_time = true;
		} else if (stage && *stage == STAGE_FRAGMENT) {
			r_gen_code.uses_fragment_time = true;
		}
	}

	// A rename is used exactly as the renderer gave it, without make_identifier, so it may be any
	// GLSL expression and not just a name.
	if (const String *rename = actions.renames.getptr(p_name)) {
		return *rename;
	}
	// A parameter with the same name as a uniform hides it, so the uniform lookup must be skipped
	// or the body would read the wrong value. While constants are written there is no current
	// function and thus no parameter to check.
	bool argument = false;
	if (function) {
		for (const SL::FunctionNode::Argument &arg : function->arguments) {
			argument = argument || arg.name == p_name;
		}
	}
	const Uniform *uniform = argument ? nullptr : shader->uniforms.getptr(p_name);
	// Uniforms with a negative order are written by bare name, without the base_uniform_string
	// prefix. Those whose hint names a renderer buffer take that buffer's name and raise the
	// matching flag, which tells the renderer what it has to provide.
	if (uniform && uniform->order < 0) {
		// Arrays keep their own identifier whatever their hint; the index is appended by the
		// caller.
		if (p_is_array) {
			return text::make_identifier(p_name);
		}
		switch (uniform->hint) {
			case Uniform::HINT_SCREEN_TEXTURE:
				r_gen_code.uses_screen_texture = true;
				// This relies on the filter enum listing its mipmapped values from
				// FILTER_NEAREST_MIPMAP onwards.
				if (uniform->filter >= SL::FILTER_NEAREST_MIPMAP) {
					r_gen_code.uses_screen_texture_mipmaps = true;
				}
				return "color_buffer";
			case Uniform::HINT_BLIT_SOURCE0:
			case Uniform::HINT_BLIT_SOURCE1:
			case Uniform::HINT_BLIT_SOURCE2:
			case Uniform::HINT_BLIT_SOURCE3:
				// The four hints must stay consecutive in the enum: the distance from the first
				// gives the number, so HINT_BLIT_SOURCE2 becomes "source2".
				return "source" + itos(uniform->hint - Uniform::HINT_BLIT_SOURCE0);
			case Uniform::HINT_NORMAL_ROUGHNESS_TEXTURE:
				r_gen_code.uses_normal_roughness_texture = true;
				return "normal_roughness_buffer";
			case Uniform::HINT_DEPTH_TEXTURE:
				r_gen_code.uses_depth_texture = true;
				return "depth_buffer";
			default:
				return text::make_identifier(p_name);
		}
	}
	if (uniform) {
		String index;
		// A global uniform's member in the material's uniforms serves as the index into the shared
		// array. An instance uniform is indexed from the instance's base instead: with
		// instance_index 3 the index is the base variable followed by "+3u", in parentheses. Other
		// uniforms are read straight from the uniforms and return early.
		if (uniform->scope == Uniform::SCOPE_GLOBAL) {
			index = actions.base_uniform_string + text::make_identifier(p_name);
		} else if (uniform->scope == Uniform::SCOPE_INSTANCE) {
			index = "(" + actions.instance_uniform_index_variable + "+" + itos(uniform->instance_index) + "u)";
		} else {
			return actions.base_uniform_string + text::make_identifier(p_name);
		}
		const String read = text::global_shader_uniform_read(actions.global_buffer_array_variable, index, uniform->type);
		// "void" is the helper's answer for a type that cannot be read from the shared array.
		if (read == "void") {
			generator_fault = true;
		}
		return read;
	}
	return (fragment_varying ? "frag_to_light." : "") + text::make_identifier(p_name);
}

// p_level is the level of the statements, so the braces are indented one less. A single-statement
// block gets neither braces, indent nor semicolon, which lets it be placed inside a `for` header.
String ShaderCompiler::_dump_block(const SL::BlockNode *p_block, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning) {
	namespace text = shader_compiler_text;
	String code;
	if (!p_block->single_statement) {
		code += text::make_indent(p_level - 1) + "{\n";
	}
	int index = 0;
	const int count = p_block->statements.size();
	for (const SL::Node *statement : p_block->statements) {
		const String statement_code = _dump_node_code(statement, p_level, r_gen_code, p_actions, p_assigning, true);
		// Control flow brings its own indent and punctuation, so a semicolon added here would be
		// one too many.
		if (statement->type == SL::Node::NODE_TYPE_CONTROL_FLOW || p_block->single_statement) {
			code += statement_code;
			// Separates the parts of a list such as `i++, j++`; with three statements the commas
			// follow the first and the second.
			if (p_block->use_comma_between_statements && index + 1 < count) {
				code += ",";
			}
		} else {
			code += text::make_indent(p_level) + statement_code + ";\n";
		}
		index++;
	}
	if (!p_block->single_statement) {
		code += text::make_indent(p_level - 1) + "}\n";
	}
	return code;
}

// Writes the type once and then the declared names separated by commas. There is no closing
// semicolon because the same text may stand in a `for` header; _dump_block adds it for an ordinary
// statement.
String ShaderCompiler::_dump_declaration(const SL::VariableDeclarationNode *p_decl, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning) {
	namespace text = shader_compiler_text;
	const bool low_end = shader_nodes_low_end();
	const String type = p_decl->datatype == SL::TYPE_STRUCT ? text::make_identifier(p_decl->struct_name) : text::type_text(p_decl->datatype, low_end);
	String code = text::const_text(p_decl->is_const);
	code += p_decl->datatype == SL::TYPE_STRUCT ? type : text::precision_text(p_decl->precision) + type;
	code += " ";
	for (int i = 0; i < p_decl->declarations.size(); i++) {
		const SL::VariableDeclarationNode::Declaration &declaration = p_decl->declarations[i];
		if (i > 0) {
			code += ",";
		}
		code += text::make_identifier(declaration.name);
		bool single = true;
		if (declaration.size != 0) {
			// A size given as an expression is written as that expression, so a named constant
			// stays visible in the output; otherwise the number is used.
			code += "[" + (declaration.size_expression ? _dump_node_code(declaration.size_expression, p_level, r_gen_code, p_actions, p_assigning, true) : itos(declaration.size)) + "]";
			// An array is initialised either by one expression that yields the whole array,
			// handled after this block, or by a list. A list of three ints is written as
			// `=int[3](a,b,c)`, with the count taken from the list itself.
			single = declaration.single_expression;
			if (!single && !declaration.initializer.is_empty()) {
				code += "=" + type + "[" + itos(declaration.initializer.size()) + "](";
				for (int j = 0; j < declaration.initializer.size(); j++) {
					code += (j > 0 ? "," : "") + _dump_node_code(declaration.initializer[j], p_level, r_gen_code, p_actions, p_assigning, true);
				}
				code += ")";
			}
		}
		if (single && !declaration.initializer.is_empty()) {
			code += "=" + _dump_node_code(declaration.initializer[0], p_level, r_gen_code, p_actions, p_assigning, true);
		}
	}
	return code;
}

// Statements nested under a branch or loop are dumped at p_level + 1, which puts their braces in
// line with the keyword. A missing expression or block is reported by the index checks and becomes
// empty text, so the other parts are still written.
String ShaderCompiler::_dump_control_flow(const SL::ControlFlowNode *p_flow, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning) {
	namespace text = shader_compiler_text;
	const String indent = text::make_indent(p_level);
	auto expression = [&](int p_index) {
		CHECK_INDEX_V(p_index, p_flow->expressions.size(), String());
		return _dump_node_code(p_flow->expressions[p_index], p_level, r_gen_code, p_actions, p_assigning, true);
	};
	auto block = [&](int p_index, int p_block_level) {
		CHECK_INDEX_V(p_index, p_flow->blocks.size(), String());
		return _dump_node_code(p_flow->blocks[p_index], p_block_level, r_gen_code, p_actions, p_assigning, true);
	};
	switch (p_flow->flow_op) {
		case SL::FLOW_OP_IF: {
			String code = indent + "if (" + expression(0) + ")\n" + block(0, p_level + 1);
			// A second block is what marks an `else`; there is no separate flow operator for it.
			if (p_flow->blocks.size() == 2) {
				code += indent + "else\n" + block(1, p_level + 1);
			}
			return code;
		}
		case SL::FLOW_OP_RETURN:
			return p_flow->expressions.is_empty() ? String("return;") : "return " + expression(0) + ";";
		case SL::FLOW_OP_FOR:
			// Blocks 0 to 2 are the initialiser, the condition and the step, and block 3 is the
			// body. The two semicolons are written here because the header blocks carry none.
			return indent + "for (" + block(0, p_level) + ";" + block(1, p_level) + ";" + block(2, p_level) + ")\n" + block(3, p_level + 1);
		case SL::FLOW_OP_WHILE:
			return indent + "while (" + expression(0) + ")\n" + block(0, p_level + 1);
		case SL::FLOW_OP_DO:
			return indent + "do" + block(0, p_level + 1) + indent + "while (" + expression(0) + ");";
		case SL::FLOW_OP_SWITCH:
			return indent + "switch (" + expression(0) + ")\n" + block(0, p_level + 1);
		case SL::FLOW_OP_CASE:
			return indent + "case " + expression(0) + ":\n" + block(0, p_level + 1);
		case SL::FLOW_OP_DEFAULT:
			return indent + "default:\n" + block(0, p_level + 1);
		case SL::FLOW_OP_BREAK:
			return "break;";
		case SL::FLOW_OP_CONTINUE:
			return "continue;";
		case SL::FLOW_OP_DISCARD: {
			// `discard` is a statement and does not pass through _dump_identifier, so its usage
			// flag is raised here under the key "DISCARD".
			static const StringName discard_name("DISCARD");
			if (bool *const *flag = p_actions.usage_flag_pointers.getptr(discard_name); flag && !used_flag_pointers.has(discard_name)) {
				**flag = true;
				used_flag_pointers.insert(discard_name);
			}
			return "discard;";
		}
	}
	return String();
}

// For a + b + c the chain holds the outer operator first and the inner one second. Without scope
// one parenthesis opens, giving `(a + b) + c`; with scope two open, giving `((a + b) + c)`. The
// explicit parentheses preserve the tree's grouping whatever the operators' precedence. Right
// operands still recurse through _dump_node_code.
String ShaderCompiler::_dump_binary_chain(const SL::OperatorNode *p_op, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning, bool p_use_scope) {
	// The left operands of a chain such as a + b + c nest; walk them in a loop, innermost first.
	LocalVector<const SL::OperatorNode *> chain;
	const SL::Node *left = p_op;
	while (left->type == SL::Node::NODE_TYPE_OPERATOR && shader_nodes_is_binary(static_cast<const SL::OperatorNode *>(left)->op)) {
		const SL::OperatorNode *op = static_cast<const SL::OperatorNode *>(left);
		CHECK_FAIL_V(op->arguments.size() != 2, String());
		chain.push_back(op);
		left = op->arguments[0];
	}
	String code;
	// Every inner operator is an operand, written in parentheses; the outermost as asked.
	const int open = int(chain.size()) - 1 + (p_use_scope ? 1 : 0);
	for (int i = 0; i < open; i++) {
		code += "(";
	}
	code += _dump_node_code(left, p_level, r_gen_code, p_actions, p_assigning, true);
	for (int i = int(chain.size()) - 1; i >= 0; i--) {
		const SL::OperatorNode *op = chain[i];
		code += " " + SL::get_operator_text(op->op) + " " + _dump_node_code(op->arguments[1], p_level, r_gen_code, p_actions, p_assigning, true);
		// Must mirror the count of opened parentheses: one closes after each inner operator, and
		// the outermost closes just when scope was asked for.
		if (i > 0 || p_use_scope) {
			code += ")";
		}
	}
	return code;
}

// Collects the operators from the outside in, then puts them before the operand from the inside
// out. For a double negation of x the inner step gives `-x` and the outer one sees the leading
// minus and gives `-(-x)`.
String ShaderCompiler::_dump_prefix_chain(const SL::OperatorNode *p_op, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning) {
	LocalVector<SL::Operator> chain;
	const SL::Node *operand = p_op;
	while (operand->type == SL::Node::NODE_TYPE_OPERATOR && shader_nodes_is_prefix(static_cast<const SL::OperatorNode *>(operand)->op)) {
		const SL::OperatorNode *op = static_cast<const SL::OperatorNode *>(operand);
		CHECK_FAIL_V(op->arguments.size() != 1, String());
		chain.push_back(op->op);
		operand = op->arguments[0];
	}
	// The operand is dumped with scope, so a negated sum keeps its parentheses and the sign
	// applies to the whole of it.
	String code = _dump_node_code(operand, p_level, r_gen_code, p_actions, p_assigning, true);
	for (int i = int(chain.size()) - 1; i >= 0; i--) {
		// A minus before a text that begins with one would read as a decrement, or cancel out.
		if (chain[i] == SL::OP_NEGATE && code.begins_with("-")) {
			code = "-(" + code + ")";
		} else {
			code = SL::get_operator_text(chain[i]) + code;
		}
	}
	return code;
}

// Sends prefix and infix operators to the loops that flatten them and writes the rest directly.
// p_use_scope matters to infix operators alone; a conditional is put in parentheses regardless,
// because its precedence is lower than that of the operators that may surround it.
String ShaderCompiler::_dump_operator(const SL::OperatorNode *p_op, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning, bool p_use_scope) {
	auto argument = [&](int p_index, bool p_arg_assigning) {
		CHECK_INDEX_V(p_index, p_op->arguments.size(), String());
		return _dump_node_code(p_op->arguments[p_index], p_level, r_gen_code, p_actions, p_arg_assigning, true);
	};
	if (shader_nodes_is_prefix(p_op->op)) {
		return _dump_prefix_chain(p_op, p_level, r_gen_code, p_actions, p_assigning);
	}
	if (shader_nodes_is_binary(p_op->op)) {
		return _dump_binary_chain(p_op, p_level, r_gen_code, p_actions, p_assigning, p_use_scope);
	}
	switch (p_op->op) {
		case SL::OP_ASSIGN:
		case SL::OP_ASSIGN_ADD:
		case SL::OP_ASSIGN_SUB:
		case SL::OP_ASSIGN_MUL:
		case SL::OP_ASSIGN_DIV:
		case SL::OP_ASSIGN_MOD:
		case SL::OP_ASSIGN_SHIFT_LEFT:
		case SL::OP_ASSIGN_SHIFT_RIGHT:
		case SL::OP_ASSIGN_BIT_AND:
		case SL::OP_ASSIGN_BIT_OR:
		case SL::OP_ASSIGN_BIT_XOR:
			// The left side is dumped as assigned, which is what raises write flags and redirects
			// varyings in _dump_identifier. The right side keeps the caller's state, so reading a
			// name there does not count as writing it.
			return argument(0, true) + SL::get_operator_text(p_op->op) + argument(1, p_assigning);
		case SL::OP_SELECT_IF:
			return "(" + argument(0, p_assigning) + "?" + argument(1, p_assigning) + ":" + argument(2, p_assigning) + ")";
		case SL::OP_POST_INCREMENT:
		case SL::OP_POST_DECREMENT:
			return argument(0, p_assigning) + SL::get_operator_text(p_op->op);
		case SL::OP_INDEX:
			return argument(0, p_assigning) + "[" + argument(1, p_assigning) + "]";
		case SL::OP_CALL:
		case SL::OP_CONSTRUCT:
		case SL::OP_STRUCT:
			return _dump_call(p_op, p_level, r_gen_code, p_actions, p_assigning);
		default:
			return String();
	}
}

// Builds the text in three steps: the callee, the arguments, then wrappers around the finished
// call. Argument 0 is the callee's name, so the real arguments start at 1 and parameter numbers
// are i - 1. What the first argument reveals about the texture decides how the second is rewritten
// and which wrapper is added, so the arguments must be handled in order.
String ShaderCompiler::_dump_call(const SL::OperatorNode *p_op, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning) {
	namespace text = shader_compiler_text;
	using Uniform = SL::ShaderNode::Uniform;
	if (p_op->arguments.is_empty() || p_op->arguments[0]->type != SL::Node::NODE_TYPE_VARIABLE) {
		generator_fault = true;
		FAIL_V_MSG(String(), "A call's callee is not a name.");
	}
	const SL::VariableNode *callee = static_cast<const SL::VariableNode *>(p_op->arguments[0]);
	// Built-in functions keep their GLSL name and take their out parameters from the built-in
	// table, so they are not looked up among the shader's own functions.
	const bool internal = internal_functions.has(callee->name);
	const SL::ShaderNode::Function *user = internal ? nullptr : shader_nodes_find_function(shader, callee->name);

	String code;
	bool texture_call = false;
	bool no_uv = false;
	bool returns_data = false;
	bool plain_texture = false;
	bool screen_texture = false;
	bool depth_texture = false;
	bool normal_roughness = false;
	bool multiview = false;
	bool radiance = false;
	if (p_op->op == SL::OP_STRUCT) {
		code = text::make_identifier(callee->name);
	} else if (p_op->op == SL::OP_CONSTRUCT) {
		code = callee->name;
	} else {
		if (bool *const *flag = p_actions.usage_flag_pointers.getptr(callee->name); flag && !used_flag_pointers.has(callee->name)) {
			**flag = true;
			used_flag_pointers.insert(callee->name);
		}
		if (internal) {
			code = callee->name;
		} else if (const String *rename = actions.renames.getptr(callee->name)) {
			code = *rename;
		} else {
			code = text::make_identifier(callee->written_name);
		}
		if (internal) {
			const String name = callee->name;
			texture_call = texture_functions.has(callee->name);
			// The second argument of these two is not a coordinate and must not be rewritten.
			// textureQueryLod does take a coordinate, but like them it returns no colour, so its
			// result must escape the luminance and normal wrappers.
			no_uv = name == "textureSize" || name == "textureQueryLevels";
			returns_data = no_uv || name == "textureQueryLod";
			plain_texture = name == "texture";
		}
	}
	code += "(";
	const bool low_end = shader_nodes_low_end();
	for (int i = 1; i < p_op->arguments.size(); i++) {
		const SL::Node *arg = p_op->arguments[i];
		if (i > 1) {
			code += ", ";
		}
		bool out_argument = false;
		if (internal) {
			out_argument = shader_nodes_builtin_out_argument(callee->name, i - 1);
		} else if (user && user->function && i - 1 < user->function->arguments.size()) {
			const SL::ArgumentQualifier qualifier = user->function->arguments[i - 1].qualifier;
			out_argument = qualifier == SL::ARGUMENT_QUALIFIER_OUT || qualifier == SL::ARGUMENT_QUALIFIER_INOUT;
		}
		// The argument is dumped below with the caller's p_assigning, so the write has to be
		// recorded here.
		if (out_argument) {
			const SL::Node *target = arg;
			// Writing a field or component writes the variable that owns it: for an argument
			// `s.a.b` the flag looked up is that of `s`.
			while (target->type == SL::Node::NODE_TYPE_MEMBER && static_cast<const SL::MemberNode *>(target)->owner) {
				target = static_cast<const SL::MemberNode *>(target)->owner;
			}
			if (target->type == SL::Node::NODE_TYPE_VARIABLE) {
				if (bool *const *flag = p_actions.write_flag_pointers.getptr(static_cast<const SL::VariableNode *>(target)->name)) {
					**flag = true;
				}
			}
		}
		const String arg_code = _dump_node_code(arg, p_level, r_gen_code, p_actions, p_assigning, true);
		// The first argument of a texture function needs a sampler. An argument that is neither a
		// variable nor an array has no name to look one up by and is passed on as it is.
		if (i == 1 && texture_call) {
			StringName texture_name;
			if (arg->type == SL::Node::NODE_TYPE_VARIABLE) {
				texture_name = static_cast<const SL::VariableNode *>(arg)->name;
			} else if (arg->type == SL::Node::NODE_TYPE_ARRAY) {
				texture_name = static_cast<const SL::ArrayNode *>(arg)->name;
			} else {
				code += arg_code;
				continue;
			}
			const Uniform *uniform = shader->uniforms.getptr(texture_name);
			// OpenGL's GLSL has combined samplers, so the argument is written unchanged and just
			// the flags for later steps are set. normal_roughness stays false on this path, so its
			// wrapper is not applied.
			if (low_end) {
				if (uniform) {
					if (actions.check_multiview_samplers) {
						screen_texture = uniform->hint == Uniform::HINT_SCREEN_TEXTURE;
						multiview = screen_texture || uniform->hint == Uniform::HINT_NORMAL_ROUGHNESS_TEXTURE || uniform->hint == Uniform::HINT_DEPTH_TEXTURE;
					} else {
						screen_texture = uniform->hint == Uniform::HINT_SCREEN_TEXTURE;
					}
				}
				code += arg_code;
				continue;
			}
			auto hint_flags = [&](int p_hint) {
				screen_texture = screen_texture || p_hint == Uniform::HINT_SCREEN_TEXTURE;
				depth_texture = depth_texture || p_hint == Uniform::HINT_DEPTH_TEXTURE;
				normal_roughness = normal_roughness || p_hint == Uniform::HINT_NORMAL_ROUGHNESS_TEXTURE;
			};
			String sampler;
			bool found = false;
			// The sampler comes from the first source that knows the name: the renderer's custom
			// samplers, the uniform's own filter and repeat, then what the parser recorded about
			// the texture bound to the function's parameter.
			if (const String *custom = actions.custom_samplers.getptr(texture_name)) {
				sampler = *custom;
				found = true;
			} else if (uniform) {
				hint_flags(uniform->hint);
				sampler = _get_sampler_name(uniform->filter, uniform->repeat);
				found = true;
			} else if (function) {
				for (const SL::FunctionNode::Argument &parameter : function->arguments) {
					if (parameter.name != texture_name) {
						continue;
					}
					if (parameter.tex_builtin_set) {
						const String *custom = actions.custom_samplers.getptr(parameter.tex_builtin);
						// When the built-in has no custom sampler the message is reported and the
						// search goes on; with nothing found, the default sampler below is used.
						CHECK_CONTINUE_MSG(!custom, "A sampler parameter is bound to a built-in texture that has no sampler.");
						sampler = *custom;
						found = true;
						break;
					}
					if (parameter.tex_uniform_set) {
						hint_flags(parameter.tex_uniform_hint);
						sampler = _get_sampler_name(parameter.tex_uniform_filter, parameter.tex_uniform_repeat);
						found = true;
						break;
					}
				}
			}
			if (!found) {
				sampler = _get_sampler_name(SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT);
			}
			static const StringName radiance_name("RADIANCE");
			// RADIANCE is sampled as a 2D octahedral map. A plain `texture(RADIANCE, v)` therefore
			// turns into textureLod with a sampler2D, the direction v passed through
			// vec3_to_oct_with_border, and a level of 0.0 at the end. At this point `code` holds
			// just the function name and its parenthesis, so the replacement cannot touch an
			// argument.
			radiance = texture_name == radiance_name;
			String type;
			// A texture that may hold several views gets the multiview sampler type, and its
			// coordinate must then be converted by multiview_uv, which the flag requests for the
			// next argument.
			if (actions.check_multiview_samplers && (depth_texture || screen_texture || normal_roughness)) {
				type = "multiviewSampler";
				multiview = true;
			} else if (radiance) {
				type = "sampler2D";
				if (plain_texture) {
					code = code.replace("texture(", "textureLod(");
				}
			} else {
				type = SL::get_datatype_name(arg->get_datatype());
			}
			code += type + "(" + arg_code + ", " + sampler + ")";
		} else if (i == 2 && !no_uv && multiview) {
			code += "multiview_uv(" + arg_code + ".xy)";
		} else if (i == 2 && !no_uv && radiance) {
			code += "vec3_to_oct_with_border(" + arg_code + ", params.border_size)";
			// Three arguments are the callee, the texture and the coordinate; the level is
			// supplied here because textureLod requires one.
			if (plain_texture && p_op->arguments.size() == 3) {
				code += ", 0.0";
			}
		} else {
			code += arg_code;
		}
	}
	code += ")";
	// The fourth component is 1.0, so alpha is left unscaled. OpenGL divides by the multiplier
	// where the other renderers multiply by sc_luminance_multiplier(). The outer parentheses let a
	// swizzle such as `.rgb` follow and apply to the scaled colour.
	if (screen_texture && !returns_data && actions.apply_luminance_multiplier) {
		code = low_end ? "(" + code + " / vec4(vec3(scene_data_block.data.luminance_multiplier), 1.0))" : "(" + code + " * vec4(vec3(sc_luminance_multiplier()), 1.0))";
	}
	if (normal_roughness && !returns_data) {
		code = "normal_roughness_compatibility(" + code + ")";
	}
	return code;
}

// The hub of the recursion: the other writers come back here for their children, so the null check
// and the depth limit cover the whole tree. p_assigning travels down to the identifiers, which
// raise write flags by it, and p_use_scope asks an infix expression to parenthesise itself.
String ShaderCompiler::_dump_node_code(const SL::Node *p_node, int p_level, GeneratedCode &r_gen_code, IdentifierActions &p_actions, bool p_assigning, bool p_use_scope) {
	namespace text = shader_compiler_text;
	CHECK_NULL_V(p_node, String());
	ShaderDumpDepth depth(dump_depth);
	if (dump_depth > SHADER_DUMP_MAX_DEPTH) {
		generator_fault = true;
		FAIL_V_MSG(String(), "The shader's code nests too deeply to be written.");
	}
	const bool low_end = shader_nodes_low_end();
	switch (p_node->type) {
		case SL::Node::NODE_TYPE_BLOCK:
			return _dump_block(static_cast<const SL::BlockNode *>(p_node), p_level, r_gen_code, p_actions, p_assigning);
		case SL::Node::NODE_TYPE_VARIABLE: {
			const SL::VariableNode *var = static_cast<const SL::VariableNode *>(p_node);
			return _dump_identifier(var->name, var->is_local, false, false, r_gen_code, p_actions, p_assigning);
		}
		case SL::Node::NODE_TYPE_ARRAY: {
			const SL::ArrayNode *arr = static_cast<const SL::ArrayNode *>(p_node);
			String code = _dump_identifier(arr->name, arr->is_local, true, arr->assign_expression != nullptr, r_gen_code, p_actions, p_assigning);
			// At most one of these follows the name: a method call, an index, or an assignment to
			// the whole array. The call is dumped without scope because it stands directly after
			// the dot.
			if (arr->call_expression) {
				code += "." + _dump_node_code(arr->call_expression, p_level, r_gen_code, p_actions, p_assigning, false);
			} else if (arr->index_expression) {
				code += "[" + _dump_node_code(arr->index_expression, p_level, r_gen_code, p_actions, p_assigning, true) + "]";
			} else if (arr->assign_expression) {
				code += "=" + _dump_node_code(arr->assign_expression, p_level, r_gen_code, p_actions, true, false);
			}
			return code;
		}
		case SL::Node::NODE_TYPE_VARIABLE_DECLARATION:
			return _dump_declaration(static_cast<const SL::VariableDeclarationNode *>(p_node), p_level, r_gen_code, p_actions, p_assigning);
		case SL::Node::NODE_TYPE_CONSTANT: {
			const SL::ConstantNode *constant = static_cast<const SL::ConstantNode *>(p_node);
			// A non-zero size marks an array constant, written as an array constructor. Its
			// elements come from the first declaration's initialiser, and the loop stops at the
			// shorter of the declared size and the list.
			if (constant->array_size != 0) {
				String code = constant->get_datatype() == SL::TYPE_STRUCT ? text::make_identifier(constant->struct_name) : text::type_text(constant->datatype, low_end);
				code += "[" + itos(constant->array_size) + "](";
				if (!constant->array_declarations.is_empty()) {
					const Vector<SL::Node *> &elements = constant->array_declarations[0].initializer;
					for (int i = 0; i < constant->array_size && i < elements.size(); i++) {
						code += (i > 0 ? "," : "") + _dump_node_code(elements[i], p_level, r_gen_code, p_actions, p_assigning, true);
					}
				}
				return code + ")";
			}
			const String code = text::constant_text(constant->datatype, constant->values);
			// constant_text gives an empty text for a type it cannot write; continuing silently
			// would leave a hole in the expression.
			if (code.is_empty()) {
				generator_fault = true;
			}
			return code;
		}
		case SL::Node::NODE_TYPE_ARRAY_CONSTRUCT: {
			const SL::ArrayConstructNode *construct = static_cast<const SL::ArrayConstructNode *>(p_node);
			String code = construct->datatype == SL::TYPE_STRUCT ? text::make_identifier(construct->struct_name) : text::type_text(construct->datatype, low_end);
			code += "[" + itos(construct->initializer.size()) + "](";
			for (int i = 0; i < construct->initializer.size(); i++) {
				code += (i > 0 ? ", " : "") + _dump_node_code(construct->initializer[i], p_level, r_gen_code, p_actions, p_assigning, true);
			}
			return code + ")";
		}
		case SL::Node::NODE_TYPE_MEMBER: {
			const SL::MemberNode *member = static_cast<const SL::MemberNode *>(p_node);
			// The owner inherits p_assigning, so `v.x = 1.0` raises the write flag of `v`.
			String code = _dump_node_code(member->owner, p_level, r_gen_code, p_actions, p_assigning, true) + ".";
			// A struct's fields are spelled through make_identifier, while swizzles such as `xyz`
			// on a vector are GLSL's own and must stay as they are.
			code += member->basetype == SL::TYPE_STRUCT ? text::make_identifier(member->name) : String(member->name);
			if (member->index_expression) {
				code += "[" + _dump_node_code(member->index_expression, p_level, r_gen_code, p_actions, p_assigning, true) + "]";
			} else if (member->assign_expression) {
				code += "=" + _dump_node_code(member->assign_expression, p_level, r_gen_code, p_actions, true, false);
			} else if (member->call_expression) {
				code += "." + _dump_node_code(member->call_expression, p_level, r_gen_code, p_actions, p_assigning, false);
			}
			return code;
		}
		case SL::Node::NODE_TYPE_OPERATOR:
			return _dump_operator(static_cast<const SL::OperatorNode *>(p_node), p_level, r_gen_code, p_actions, p_assigning, p_use_scope);
		case SL::Node::NODE_TYPE_CONTROL_FLOW:
			return _dump_control_flow(static_cast<const SL::ControlFlowNode *>(p_node), p_level, r_gen_code, p_actions, p_assigning);
		default:
			return String();
	}
}
