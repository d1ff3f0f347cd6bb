// ShaderLanguage identifier lookup: one search over the scopes of the language (built-ins of the
// stage, stage functions, the enclosing blocks and function arguments, then the shader's varyings,
// uniforms, constants and functions), and the small scans around identifiers.
#include "servers/rendering/shader_language.h"

#include "core/errors/error_macros.h"
#include "servers/rendering/shader_types.h"

namespace {

template <class T>
void write_output(T *r_out, const T &p_value) {
	if (r_out) {
		*r_out = p_value;
	}
}

} // namespace

// What each kind reports:
//   kind                 type  const          size  struct  constant values
//   built-in             yes   its flag       -     -       its values (not in include texts)
//   stage function       ret   true           -     -       -
//   local variable       yes   yes            yes   yes     when not empty
//   function argument    yes   yes            yes   yes     -
//   varying, uniform     yes   -              yes   -       -
//   constant             yes   true           yes   yes     the initializer's, when not empty
//   user function        ret   -              ret   -       -
bool ShaderLanguage::_find_identifier(const BlockNode *p_block, bool p_allow_reassign, const FunctionInfo &p_function_info, const StringName &p_identifier, DataType *r_data_type, IdentifierType *r_type, bool *r_is_const, int *r_array_size, StringName *r_struct_name, Vector<Scalar> *r_constant_values) {
	// 1. Built-ins: an include text does not know its shader mode, so every mode's entries for this
	// function and the global scopes are visible.
	if (is_include_text) {
		static const StringName global_scope("global", true);
		static const StringName constants_scope("constants", true);
		ShaderTypes *types = ShaderTypes::get_singleton();
		for (int mode = 0; types && mode < RenderingServerEnums::SHADER_MAX; mode++) {
			for (const KeyValue<StringName, FunctionInfo> &entry : types->get_functions(RenderingServerEnums::ShaderMode(mode))) {
				if (entry.key != current_function && entry.key != global_scope && entry.key != constants_scope) {
					continue;
				}
				if (const BuiltInInfo *built_in = entry.value.built_ins.getptr(p_identifier)) {
					write_output(r_data_type, built_in->type);
					write_output(r_type, IDENTIFIER_BUILTIN_VAR);
					write_output(r_is_const, built_in->constant);
					return true;
				}
			}
		}
	} else if (const BuiltInInfo *built_in = p_function_info.built_ins.getptr(p_identifier)) {
		write_output(r_data_type, built_in->type);
		write_output(r_type, IDENTIFIER_BUILTIN_VAR);
		write_output(r_is_const, built_in->constant);
		write_output(r_constant_values, built_in->values);
		return true;
	}

	// 2. Stage functions.
	if (const StageFunctionInfo *stage_function = p_function_info.stage_functions.getptr(p_identifier)) {
		write_output(r_data_type, stage_function->return_type);
		write_output(r_type, IDENTIFIER_FUNCTION);
		write_output(r_is_const, true);
		return true;
	}

	// 3. Blocks up to the function's top block, which also holds the arguments.
	for (const BlockNode *block = p_block; block;) {
		if (const BlockNode::Variable *variable = block->variables.getptr(p_identifier)) {
			write_output(r_data_type, variable->type);
			write_output(r_type, IDENTIFIER_LOCAL_VAR);
			write_output(r_is_const, variable->is_const);
			write_output(r_array_size, variable->array_size);
			write_output(r_struct_name, variable->struct_name);
			if (!variable->values.is_empty()) {
				write_output(r_constant_values, variable->values);
			}
			return true;
		}
		if (block->parent_function) {
			for (const FunctionNode::Argument &argument : block->parent_function->arguments) {
				if (argument.name == p_identifier) {
					write_output(r_data_type, argument.type);
					write_output(r_type, IDENTIFIER_FUNCTION_ARGUMENT);
					write_output(r_is_const, argument.is_const);
					write_output(r_array_size, argument.array_size);
					write_output(r_struct_name, argument.struct_name);
					return true;
				}
			}
			break;
		}
		if (p_allow_reassign) {
			break;
		}
		CHECK_NULL_V(block->parent_block, false);
		block = block->parent_block;
	}

	if (!shader) {
		return false;
	}
	// 4.-6. Shader-level names.
	if (const ShaderNode::Varying *varying = shader->varyings.getptr(p_identifier)) {
		write_output(r_data_type, varying->type);
		write_output(r_type, IDENTIFIER_VARYING);
		write_output(r_array_size, varying->array_size);
		return true;
	}
	if (const ShaderNode::Uniform *uniform = shader->uniforms.getptr(p_identifier)) {
		write_output(r_data_type, uniform->type);
		write_output(r_type, IDENTIFIER_UNIFORM);
		write_output(r_array_size, uniform->array_size);
		return true;
	}
	if (const ShaderNode::Constant *constant = shader->constants.getptr(p_identifier)) {
		write_output(r_data_type, constant->type);
		write_output(r_type, IDENTIFIER_CONSTANT);
		write_output(r_is_const, true);
		write_output(r_array_size, constant->array_size);
		write_output(r_struct_name, constant->struct_name);
		if (r_constant_values && constant->initializer) {
			const Vector<Scalar> values = constant->initializer->get_values();
			if (!values.is_empty()) {
				*r_constant_values = values;
			}
		}
		return true;
	}
	// 7. User functions: only a callable record whose unique name matches (the first overload).
	for (const ShaderNode::Function &function : shader->vfunctions) {
		if (!function.callable || function.name != p_identifier) {
			continue;
		}
		write_output(r_data_type, function.function->return_type);
		write_output(r_type, IDENTIFIER_FUNCTION);
		write_output(r_array_size, function.function->return_array_size);
		return true;
	}
	return false;
}

StringName ShaderLanguage::_read_cursor_identifier() {
	String identifier;
	ShaderToken token = _scan_token();
	ScanPosition after_identifier;
	bool have_identifier = false;
	if (token.kind == TK_IDENTIFIER) {
		identifier = token.text;
		have_identifier = true;
		after_identifier = _save_scan_position();
		token = _scan_token();
	}
	if (token.kind == TK_CURSOR) {
		// The editor's cursor sits in (or after) the word: the word is the text around it.
		const ScanPosition after_cursor = _save_scan_position();
		token = _scan_token();
		if (token.kind == TK_IDENTIFIER) {
			identifier += String(token.text);
		} else {
			_restore_scan_position(after_cursor);
		}
		return StringName(identifier);
	}
	if (have_identifier) {
		_restore_scan_position(after_identifier);
	}
	return StringName(identifier);
}

Error ShaderLanguage::_last_flow_statement_in_block(const BlockNode *p_block, FlowOperation p_op) {
	// An explicit stack: blocks nest as deep as the text allows.
	Vector<const BlockNode *> pending;
	pending.push_back(p_block);
	while (!pending.is_empty()) {
		const BlockNode *block = pending[pending.size() - 1];
		pending.resize(pending.size() - 1);
		for (const Node *statement : block->statements) {
			if (statement->type == Node::NODE_TYPE_CONTROL_FLOW) {
				const ControlFlowNode *flow = static_cast<const ControlFlowNode *>(statement);
				if (flow->flow_op == p_op) {
					return OK;
				}
				for (const BlockNode *sub_block : flow->blocks) {
					pending.push_back(sub_block);
				}
			} else if (statement->type == Node::NODE_TYPE_BLOCK) {
				pending.push_back(static_cast<const BlockNode *>(statement));
			}
		}
	}
	return FAILED;
}
