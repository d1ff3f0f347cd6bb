// ShaderLanguage statements of a function body: blocks, expression statements, local variable and
// constant declarations, and the control flow (if, for, while, do, switch with case and default,
// break, continue, return, discard) with the rules of where each may stand.
#include "servers/rendering/shader_language.h"
#include "servers/rendering/shader_language_internal.h"

#include "core/errors/error_macros.h"
#include "core/string/translation_server.h"

namespace {

using shader_language_internal::tr_text;
using shader_language_internal::is_precision_token;

using SL = ShaderLanguage;

} // namespace

// Reads statements into p_block until a closing brace, a label that ends the current case or, with
// p_just_one, a single statement. The block type changes the rules: a switch takes labels only,
// and the three header parts of a for have their own terminators and type checks. Control flow
// goes to _parse_control_flow, which calls back here with a child block, so nesting in the source
// is recursion here. The first failure sets the error and returns its code at once, leaving the
// nodes built so far in the tree.
Error ShaderLanguage::_parse_statement_block(BlockNode *p_block, const FunctionInfo &p_function_info, bool p_just_one, bool p_can_break, bool p_can_continue) {
	// A refusal returns before the lambda runs, so _leave_nesting is called only for an entry that
	// succeeded.
	if (!_enter_nesting()) {
		return ERR_PARSE_ERROR;
	}
	// The loop sits in a lambda so that each of its returns passes through the one _leave_nesting
	// call below.
	auto parse = [&]() -> Error {
		while (true) {
			// Saved before the token is read, because a brace, a label or the first token of an
			// expression may have to be given back to another reader.
			const ScanPosition position = _save_scan_position();
			const ShaderToken token = _scan_token();
			const bool in_switch = p_block->block_type == BlockNode::BLOCK_TYPE_SWITCH;
			// The end of the text also lands here, so a switch without its closing brace is
			// reported as wrong content.
			if (in_switch && token.kind != TK_CF_CASE && token.kind != TK_CF_DEFAULT && token.kind != TK_CURLY_BRACKET_CLOSE) {
				_set_error(vformat(tr_text("A switch may only contain '%s' and '%s' blocks."), "case", "default"));
				return ERR_PARSE_ERROR;
			}
			// A struct name starts a declaration only when no identifier of that name is found, so
			// a variable that shares a struct's name is still read as an expression.
			const bool struct_declaration = token.kind == TK_IDENTIFIER && shader->structs.has(token.text) && !_find_identifier(p_block, false, p_function_info, token.text);
			// These two flags describe the statement just read and serve only the checks on the
			// header of a for further down.
			bool is_declaration = false;
			bool is_bool = false;

			if (token.kind == TK_CURLY_BRACKET_CLOSE) {
				// A brace is no statement: "if (a) }" fails here. A switch block is exempt
				// although it too is read with p_just_one.
				if (p_just_one && !in_switch) {
					_set_expected_error("}");
					return ERR_PARSE_ERROR;
				}
				if (p_block->block_type == BlockNode::BLOCK_TYPE_CASE || p_block->block_type == BlockNode::BLOCK_TYPE_DEFAULT || in_switch) {
					// The switch's own brace: left for the switch statement to close it.
					_restore_scan_position(position);
				}
				return OK;
			}
			// Only a case block ends at the next label. A label met in a default block, or in a
			// block nested in a case, goes on to _parse_case_label, which refuses it because
			// p_block is not the switch.
			if ((token.kind == TK_CF_CASE || token.kind == TK_CF_DEFAULT) && p_block->block_type == BlockNode::BLOCK_TYPE_CASE) {
				// The next label ends the current case: the switch reads it again.
				_restore_scan_position(position);
				return OK;
			}
			// Both this test and the control flow test below compare ranges, so they depend on the
			// order of the token kinds. A type moved out of its range would be read as an
			// expression.
			if ((token.kind >= TK_TYPE_BOOL && token.kind <= TK_TYPE_SAMPLEREXT) || token.kind == TK_CONST || is_precision_token(token.kind) || struct_declaration) {
				const Error result = _parse_local_declaration(token, p_block, p_function_info);
				if (result != OK) {
					return result;
				}
				is_declaration = true;
			} else if ((token.kind >= TK_CF_IF && token.kind <= TK_CF_DISCARD && token.kind != TK_CF_ELSE) || token.kind == TK_CURLY_BRACKET_OPEN) {
				bool return_now = false;
				const Error result = _parse_control_flow(token, p_block, p_function_info, p_can_break, p_can_continue, return_now);
				// return_now ends the block without a brace: after a break or return directly in a
				// case, or after one label of a switch.
				if (result != OK || return_now) {
					return result;
				}
			} else {
				_restore_scan_position(position);
				Node *expression = _parse_folded_expression(p_block, p_function_info);
				if (!expression) {
					return ERR_PARSE_ERROR;
				}
				p_block->statements.push_back(expression);
				is_bool = expression->get_datatype() == TYPE_BOOL;
				// An empty expression passes as a declaration and as a bool, which is what lets
				// "for (;;)" through the two header checks below.
				if (expression->type == Node::NODE_TYPE_OPERATOR && static_cast<OperatorNode *>(expression)->op == OP_EMPTY) {
					is_declaration = true;
					is_bool = true;
				}
				const ShaderToken end = _scan_token();
				if (p_block->block_type == BlockNode::BLOCK_TYPE_FOR_CONDITION) {
					// Comma-separated conditions stay in one block: "i < 4, j < 2;" adds two
					// statements. The continue skips the p_just_one return, so each part before a
					// comma must have its type checked here.
					if (end.kind == TK_COMMA) {
						if (!is_bool) {
							_set_error(tr_text("The middle expression is expected to have a boolean data type."));
							return ERR_PARSE_ERROR;
						}
						// Without this look ahead, "i < 4, ;" would pass, since the part after the
						// comma would count as an empty expression.
						const ShaderToken next = _peek_token();
						if (next.kind == TK_SEMICOLON) {
							_set_error(vformat(tr_text("Expected expression, found: '%s'."), get_token_text(next)));
							return ERR_PARSE_ERROR;
						}
						continue;
					}
					if (end.kind != TK_SEMICOLON) {
						_set_expected_either_error(",", ";");
						return ERR_PARSE_ERROR;
					}
				} else if (p_block->block_type == BlockNode::BLOCK_TYPE_FOR_EXPRESSION) {
					if (end.kind == TK_COMMA) {
						const ShaderToken next = _peek_token();
						if (next.kind == TK_PARENTHESIS_CLOSE) {
							_set_error(vformat(tr_text("Expected expression, found: '%s'."), get_token_text(next)));
							return ERR_PARSE_ERROR;
						}
						continue;
					}
					// This takes the parenthesis that closes the header of the for, so the for
					// branch goes straight on to the body without looking for it.
					if (end.kind != TK_PARENTHESIS_CLOSE) {
						_set_expected_either_error(",", ")");
						return ERR_PARSE_ERROR;
					}
				} else if (end.kind != TK_SEMICOLON) {
					_set_expected_error(";");
					return ERR_PARSE_ERROR;
				}
			}

			// "for (i = 0; ...)" is refused here even when i exists: the first part has to declare
			// its variable or be empty.
			if (p_block->block_type == BlockNode::BLOCK_TYPE_FOR_INIT && !is_declaration) {
				_set_error(tr_text("The left expression is expected to be a variable declaration."));
				return ERR_PARSE_ERROR;
			}
			// The flag is reset on each pass, so this covers the last condition, the one that no
			// comma follows. It also refuses a declaration in that place, as that never sets the
			// flag.
			if (p_block->block_type == BlockNode::BLOCK_TYPE_FOR_CONDITION && !is_bool) {
				_set_error(tr_text("The middle expression is expected to have a boolean data type."));
				return ERR_PARSE_ERROR;
			}
			if (p_just_one) {
				return OK;
			}
		}
	};
	const Error result = parse();
	_leave_nesting();
	return result;
}

// Handles one statement whose first token, p_token, is already consumed. Bodies go back to
// _parse_statement_block with flags that say whether break and continue may stand there.
// r_return_now is written only where the caller's block has to end although no brace was read; the
// other branches leave it as the caller set it.
Error ShaderLanguage::_parse_control_flow(const ShaderToken &p_token, BlockNode *p_block, const FunctionInfo &p_function_info, bool p_can_break, bool p_can_continue, bool &r_return_now) {
	// The parent and type are set before the block is parsed, because the parse hands the block to
	// _find_identifier and _enclosing_function and tests its type.
	auto new_block = [&](BlockNode *p_parent, BlockNode::BlockType p_type) {
		BlockNode *block = new_node<BlockNode>();
		block->parent_block = p_parent;
		block->block_type = p_type;
		return block;
	};
	// A condition in parentheses that must be a bool (if, while and do alike).
	auto parse_condition = [&](const char *p_keyword, Node *&r_condition) -> bool {
		if (_scan_token().kind != TK_PARENTHESIS_OPEN) {
			_set_expected_after_error("(", p_keyword);
			return false;
		}
		r_condition = _parse_folded_expression(p_block, p_function_info);
		if (!r_condition) {
			return false;
		}
		// An array of bools still has the data type bool, so the array size has to be tested as
		// well.
		if (r_condition->get_datatype() != TYPE_BOOL || r_condition->get_array_size() > 0) {
			_set_error(tr_text("Expected a boolean expression."));
			return false;
		}
		if (_scan_token().kind != TK_PARENTHESIS_CLOSE) {
			_set_expected_error(")");
			return false;
		}
		return true;
	};

	switch (p_token.kind) {
		case TK_CF_IF: {
			Node *condition = nullptr;
			if (!parse_condition("if", condition)) {
				return ERR_PARSE_ERROR;
			}
			ControlFlowNode *flow = new_node<ControlFlowNode>();
			flow->flow_op = FLOW_OP_IF;
			flow->expressions.push_back(condition);
			BlockNode *then_block = new_block(p_block, BlockNode::BLOCK_TYPE_STANDARD);
			flow->blocks.push_back(then_block);
			p_block->statements.push_back(flow);
			// The body counts as one statement even with braces: in "if (a) { b; }" then_block
			// holds a single nested block, and that block holds b.
			Error result = _parse_statement_block(then_block, p_function_info, true, p_can_break, p_can_continue);
			if (result != OK) {
				return result;
			}
			// Looking for the else right here binds it to the nearest if: in "if (a) if (b) x;
			// else y;" the inner call sees the else first. Another token is put back for the next
			// statement.
			const ScanPosition position = _save_scan_position();
			if (_scan_token().kind == TK_CF_ELSE) {
				// The parent is p_block and not then_block, so the two branches are siblings and
				// neither lies in the scope of the other.
				BlockNode *else_block = new_block(p_block, BlockNode::BLOCK_TYPE_STANDARD);
				flow->blocks.push_back(else_block);
				result = _parse_statement_block(else_block, p_function_info, true, p_can_break, p_can_continue);
				if (result != OK) {
					return result;
				}
			} else {
				_restore_scan_position(position);
			}
			return OK;
		}
		case TK_CF_FOR: {
			if (_scan_token().kind != TK_PARENTHESIS_OPEN) {
				_set_expected_after_error("(", "for");
				return ERR_PARSE_ERROR;
			}
			ControlFlowNode *flow = new_node<ControlFlowNode>();
			flow->flow_op = FLOW_OP_FOR;
			BlockNode *init = new_block(p_block, BlockNode::BLOCK_TYPE_FOR_INIT);
			init->single_statement = true;
			flow->blocks.push_back(init);
			// Each header part is read as a one-statement block that also consumes its own
			// terminator, so the order of these calls must follow the source. Break and continue
			// are off in the header.
			Error result = _parse_statement_block(init, p_function_info, true, false, false);
			if (result != OK) {
				return result;
			}
			// The condition, the step expression and the body all hang below the init block, where
			// the loop variable is recorded. With p_block as the parent, "i" in "for (int i = 0; i
			// < 4; i++)" would not lie in their chain of blocks.
			BlockNode *condition = new_block(init, BlockNode::BLOCK_TYPE_FOR_CONDITION);
			condition->single_statement = true;
			condition->use_comma_between_statements = true;
			flow->blocks.push_back(condition);
			result = _parse_statement_block(condition, p_function_info, true, false, false);
			if (result != OK) {
				return result;
			}
			BlockNode *expression = new_block(init, BlockNode::BLOCK_TYPE_FOR_EXPRESSION);
			expression->single_statement = true;
			expression->use_comma_between_statements = true;
			flow->blocks.push_back(expression);
			result = _parse_statement_block(expression, p_function_info, true, false, false);
			if (result != OK) {
				return result;
			}
			BlockNode *body = new_block(init, BlockNode::BLOCK_TYPE_STANDARD);
			// The blocks of a for have a fixed order: init at index 0, condition at 1, step
			// expression at 2 and body at 3.
			flow->blocks.push_back(body);
			p_block->statements.push_back(flow);
			// Break and continue are switched on whatever the surrounding block allowed, so a loop
			// inside a case accepts continue again.
			return _parse_statement_block(body, p_function_info, true, true, true);
		}
		case TK_CF_WHILE: {
			Node *condition = nullptr;
			if (!parse_condition("while", condition)) {
				return ERR_PARSE_ERROR;
			}
			ControlFlowNode *flow = new_node<ControlFlowNode>();
			flow->flow_op = FLOW_OP_WHILE;
			BlockNode *body = new_block(p_block, BlockNode::BLOCK_TYPE_STANDARD);
			flow->expressions.push_back(condition);
			flow->blocks.push_back(body);
			p_block->statements.push_back(flow);
			return _parse_statement_block(body, p_function_info, true, true, true);
		}
		case TK_CF_DO: {
			BlockNode *body = new_block(p_block, BlockNode::BLOCK_TYPE_STANDARD);
			// The body comes first in the source, so it is parsed before the node exists, and the
			// node joins p_block only once the condition has been read.
			const Error result = _parse_statement_block(body, p_function_info, true, true, true);
			if (result != OK) {
				return result;
			}
			if (_scan_token().kind != TK_CF_WHILE) {
				_set_expected_after_error("while", "do");
				return ERR_PARSE_ERROR;
			}
			Node *condition = nullptr;
			// The condition is parsed in p_block and not in the body, so it lies outside the scope
			// of variables declared inside the loop.
			if (!parse_condition("while", condition)) {
				return ERR_PARSE_ERROR;
			}
			ControlFlowNode *flow = new_node<ControlFlowNode>();
			flow->flow_op = FLOW_OP_DO;
			flow->expressions.push_back(condition);
			flow->blocks.push_back(body);
			p_block->statements.push_back(flow);
			if (_scan_token().kind != TK_SEMICOLON) {
				_set_expected_error(";");
				return ERR_PARSE_ERROR;
			}
			return OK;
		}
		case TK_CF_SWITCH:
			return _parse_switch(p_block, p_function_info);
		case TK_CF_CASE:
		case TK_CF_DEFAULT:
			return _parse_case_label(p_token, p_block, p_function_info, r_return_now);
		case TK_CF_BREAK: {
			if (!p_can_break) {
				_set_error(vformat(tr_text("'%s' is not allowed outside of a loop or '%s' statement."), "break", "switch"));
				return ERR_PARSE_ERROR;
			}
			if (_scan_token().kind != TK_SEMICOLON) {
				_set_expected_after_error(";", "break");
				return ERR_PARSE_ERROR;
			}
			ControlFlowNode *flow = new_node<ControlFlowNode>();
			flow->flow_op = FLOW_OP_BREAK;
			p_block->statements.push_back(flow);
			// A break ends the case block it stands in directly; inside a nested block of a case it
			// ends nothing early, so that block still reaches its own closing brace.
			r_return_now = p_block->block_type == BlockNode::BLOCK_TYPE_CASE || p_block->block_type == BlockNode::BLOCK_TYPE_DEFAULT;
			return OK;
		}
		case TK_CF_CONTINUE: {
			if (!p_can_continue) {
				_set_error(vformat(tr_text("'%s' is not allowed outside of a loop."), "continue"));
				return ERR_PARSE_ERROR;
			}
			if (_scan_token().kind != TK_SEMICOLON) {
				_set_expected_after_error(";", "continue");
				return ERR_PARSE_ERROR;
			}
			ControlFlowNode *flow = new_node<ControlFlowNode>();
			flow->flow_op = FLOW_OP_CONTINUE;
			p_block->statements.push_back(flow);
			return OK;
		}
		case TK_CF_RETURN: {
			// A return is checked against the function that encloses the block. Finding none means
			// that the parser called itself wrongly, hence ERR_BUG and not a parse error.
			FunctionNode *function = _enclosing_function(p_block);
			if (!function) {
				_set_parser_bug_error();
				return ERR_BUG;
			}
			// Processor functions refuse every return, even one without a value.
			if (p_function_info.main_function) {
				_set_error(vformat(tr_text("Using '%s' in the '%s' processor function is incorrect."), "return", String(function->name)));
				return ERR_PARSE_ERROR;
			}
			// Built for the error messages only: a struct name or type name, with the array size
			// added, such as "float[3]".
			String type_text = function->return_struct_name != StringName() ? String(function->return_struct_name) : get_datatype_name(function->return_type);
			if (function->return_array_size > 0) {
				type_text += "[" + itos(function->return_array_size) + "]";
			}
			ControlFlowNode *flow = new_node<ControlFlowNode>();
			flow->flow_op = FLOW_OP_RETURN;
			const ScanPosition position = _save_scan_position();
			if (_scan_token().kind == TK_SEMICOLON) {
				if (function->return_type != TYPE_VOID) {
					_set_error(vformat(tr_text("Expected '%s' with an expression of type '%s'."), "return", type_text));
					return ERR_PARSE_ERROR;
				}
			} else {
				_restore_scan_position(position);
				if (function->return_type == TYPE_VOID) {
					_set_error(vformat(tr_text("'%s' function cannot return a value."), "void"));
					return ERR_PARSE_ERROR;
				}
				Node *value = _parse_folded_expression(p_block, p_function_info);
				if (!value) {
					return ERR_PARSE_ERROR;
				}
				// Nothing is converted: an int value in a function returning float fails. The
				// struct name is compared too, because two different structs share the data type
				// TYPE_STRUCT.
				if (value->get_datatype() != function->return_type || value->get_array_size() != function->return_array_size || StringName(value->get_datatype_name()) != function->return_struct_name) {
					_set_error(vformat(tr_text("Expected return with an expression of type '%s'."), type_text));
					return ERR_PARSE_ERROR;
				}
				if (_scan_token().kind != TK_SEMICOLON) {
					_set_expected_after_error(";", "return");
					return ERR_PARSE_ERROR;
				}
				flow->expressions.push_back(value);
			}
			p_block->statements.push_back(flow);
			// As with break, a return directly in a case ends that case, and the next token must
			// be a label or the switch's closing brace.
			r_return_now = p_block->block_type == BlockNode::BLOCK_TYPE_CASE || p_block->block_type == BlockNode::BLOCK_TYPE_DEFAULT;
			return OK;
		}
		case TK_CF_DISCARD: {
			// Two permissions are needed: discard_allowed covers the shader type as a whole, and
			// can_discard below covers the enclosing function.
			if (!discard_allowed) {
				_set_error(vformat(tr_text("Use of '%s' is not supported for the '%s' shader type."), "discard", String(shader_type_name)));
				return ERR_PARSE_ERROR;
			}
			FunctionNode *function = _enclosing_function(p_block);
			if (!function) {
				_set_parser_bug_error();
				return ERR_BUG;
			}
			if (!function->can_discard) {
				_set_error(vformat(tr_text("'%s' cannot be used within the '%s' processor function."), "discard", String(function->name)));
				return ERR_PARSE_ERROR;
			}
			ControlFlowNode *flow = new_node<ControlFlowNode>();
			flow->flow_op = FLOW_OP_DISCARD;
			// The use is also noted in the call info of the current function, with the scan
			// position just after the keyword. It is added before the semicolon is checked.
			if (CallInfo *info = _call_info_of(current_function)) {
				CallInfo::Item item;
				item.kind = CallInfo::Item::ITEM_KIND_NAME;
				item.position = _save_scan_position();
				info->restricted_uses.push_back(Pair<StringName, CallInfo::Item>(StringName("discard"), item));
			}
			if (_scan_token().kind != TK_SEMICOLON) {
				_set_expected_after_error(";", "discard");
				return ERR_PARSE_ERROR;
			}
			p_block->statements.push_back(flow);
			return OK;
		}
		case TK_CURLY_BRACKET_OPEN: {
			BlockNode *block = new_block(p_block, BlockNode::BLOCK_TYPE_STANDARD);
			p_block->statements.push_back(block);
			// p_just_one is off, so this block reads up to its own brace. The flags pass through
			// unchanged: braces alone neither allow nor forbid break and continue.
			const Error result = _parse_statement_block(block, p_function_info, false, p_can_break, p_can_continue);
			if (result != OK) {
				return result;
			}
			// The nested block's own closing brace.
			return OK;
		}
		default:
			_set_parser_bug_error();
			return ERR_BUG;
	}
}

// Reads the header, then feeds one switch block to _parse_statement_block once per label. Each
// call consumes a label with its whole body, and the token it stops at decides whether another
// round follows. The same block is used throughout, so the expected type and the label values
// already seen are kept from one label to the next.
Error ShaderLanguage::_parse_switch(BlockNode *p_block, const FunctionInfo &p_function_info) {
	if (_scan_token().kind != TK_PARENTHESIS_OPEN) {
		_set_expected_after_error("(", "switch");
		return ERR_PARSE_ERROR;
	}
	Node *value = _parse_folded_expression(p_block, p_function_info);
	if (!value) {
		return ERR_PARSE_ERROR;
	}
	const DataType type = value->get_datatype();
	if ((type != TYPE_INT && type != TYPE_UINT) || value->get_array_size() > 0) {
		_set_error(tr_text("Expected an integer or unsigned integer expression."));
		return ERR_PARSE_ERROR;
	}
	if (_scan_token().kind != TK_PARENTHESIS_CLOSE) {
		_set_expected_error(")");
		return ERR_PARSE_ERROR;
	}
	if (_scan_token().kind != TK_CURLY_BRACKET_OPEN) {
		_set_expected_after_error("{", "switch");
		return ERR_PARSE_ERROR;
	}
	BlockNode *switch_block = new_node<BlockNode>();
	switch_block->parent_block = p_block;
	switch_block->block_type = BlockNode::BLOCK_TYPE_SWITCH;
	// The labels are checked against this type later: a uint switch needs "case 1u:" and an int
	// switch "case 1:".
	switch_block->expected_type = type;
	ControlFlowNode *flow = new_node<ControlFlowNode>();
	flow->flow_op = FLOW_OP_SWITCH;
	flow->expressions.push_back(value);
	flow->blocks.push_back(switch_block);
	p_block->statements.push_back(flow);

	// The look ahead refuses an empty switch: "switch (x) {}" fails here.
	const ShaderToken first = _peek_token();
	if (first.kind != TK_CF_CASE && first.kind != TK_CF_DEFAULT) {
		_set_expected_either_error("case", "default");
		return ERR_PARSE_ERROR;
	}
	// The loop only looks at labels that follow a body, so a default that comes first has to be
	// noted before it starts.
	bool default_seen = first.kind == TK_CF_DEFAULT;
	while (true) {
		// Continue is off inside a switch, even when the switch stands in a loop; only a loop
		// within the case turns it on again.
		const Error result = _parse_statement_block(switch_block, p_function_info, true, true, false);
		if (result != OK) {
			return result;
		}
		const ShaderToken next = _peek_token();
		if (next.kind == TK_CF_CASE) {
			continue;
		}
		if (next.kind == TK_CF_DEFAULT) {
			if (default_seen) {
				_scan_token();
				_set_error(tr_text("Default case must be defined only once."));
				return ERR_PARSE_ERROR;
			}
			default_seen = true;
			continue;
		}
		// The case blocks leave the switch's closing brace in place: it must follow.
		_scan_token();
		// Statements after a break end up here too: "case 1: break; x = 1;" closes the case at the
		// break, and x is then neither a label nor the brace.
		if (next.kind != TK_CURLY_BRACKET_CLOSE) {
			_set_error(vformat(tr_text("A switch may only contain '%s' and '%s' blocks."), "case", "default"));
			return ERR_PARSE_ERROR;
		}
		return OK;
	}
}

// Reads the rest of a label after its keyword, then the body up to the next label, the switch's
// brace or a direct break or return. p_block is the switch block, whose expected_type and
// case_values decide whether the label is accepted.
Error ShaderLanguage::_parse_case_label(const ShaderToken &p_token, BlockNode *p_block, const FunctionInfo &p_function_info, bool &r_return_now) {
	const bool is_case = p_token.kind == TK_CF_CASE;
	const char *keyword = is_case ? "case" : "default";
	if (p_block->block_type != BlockNode::BLOCK_TYPE_SWITCH) {
		_set_error(vformat(tr_text("'%s' must be placed within a '%s' block."), keyword, "switch"));
		return ERR_PARSE_ERROR;
	}
	Node *label = nullptr;
	if (is_case) {
		const bool is_uint = p_block->expected_type == TYPE_UINT;
		const char *number_message = is_uint ? "Expected an unsigned integer constant." : "Expected an integer constant.";
		ShaderToken token = _scan_token();
		bool negative = false;
		// The tokenizer gives a minus as a token of its own, so "case -1:" arrives as TK_OP_SUB
		// followed by the constant 1.
		if (token.kind == TK_OP_SUB) {
			negative = true;
			token = _scan_token();
		}
		int32_t value = 0;
		if (token.kind == TK_INT_CONSTANT || token.kind == TK_UINT_CONSTANT) {
			if (token.kind != (is_uint ? TK_UINT_CONSTANT : TK_INT_CONSTANT)) {
				_set_error(tr_text(number_message));
				return ERR_PARSE_ERROR;
			}
			// Both kinds wrap to 32 bits: -1u is the largest uint.
			uint32_t bits = shader_language_internal::literal_low_32_bits(token.value);
			if (negative) {
				// Negating as unsigned cannot overflow: 1 becomes 0xFFFFFFFF, which reads as -1
				// when signed, and 2147483648 stays 0x80000000, the smallest int.
				bits = 0u - bits;
			}
			value = int32_t(bits);
			ConstantNode *constant = new_node<ConstantNode>();
			constant->datatype = p_block->expected_type;
			Scalar scalar;
			scalar.sint = value;
			constant->values.push_back(scalar);
			label = constant;
		} else if (token.kind == TK_IDENTIFIER && !negative) {
			DataType type = TYPE_VOID;
			bool is_const = false;
			Vector<Scalar> values;
			if (!_find_identifier(p_block, false, p_function_info, token.text, &type, nullptr, &is_const, nullptr, nullptr, &values)) {
				_set_error(vformat(tr_text("Undefined identifier '%s' in a case label."), String(token.text)));
				return ERR_PARSE_ERROR;
			}
			// A constant without a recorded value cannot label a case.
			if (!is_const || type != p_block->expected_type || values.is_empty()) {
				_set_error(tr_text(number_message));
				return ERR_PARSE_ERROR;
			}
			// The label keeps the constant's name in the tree; its value is used only for the
			// duplicate test.
			VariableNode *variable = new_node<VariableNode>();
			variable->name = token.text;
			variable->datatype_cache = type;
			variable->is_const = true;
			value = values[0].sint;
			label = variable;
		} else {
			_set_error(tr_text(number_message));
			return ERR_PARSE_ERROR;
		}
		// Literals and named constants share one set, so "case 2:" after "case TWO:" is a
		// duplicate when TWO is 2. The message below turns the bits back for a uint switch: -1u is
		// printed as 4294967295.
		if (p_block->case_values.has(value)) {
			_set_error(vformat(tr_text("Duplicated case label: %d."), is_uint ? int64_t(uint32_t(value)) : int64_t(value)));
			return ERR_PARSE_ERROR;
		}
		p_block->case_values.insert(value);
	}
	if (_scan_token().kind != TK_COLON) {
		_set_expected_error(":");
		return ERR_PARSE_ERROR;
	}
	BlockNode *case_block = new_node<BlockNode>();
	case_block->parent_block = p_block;
	case_block->block_type = is_case ? BlockNode::BLOCK_TYPE_CASE : BlockNode::BLOCK_TYPE_DEFAULT;
	ControlFlowNode *flow = new_node<ControlFlowNode>();
	flow->flow_op = is_case ? FLOW_OP_CASE : FLOW_OP_DEFAULT;
	// A default has no label, so its expression list stays empty.
	if (label) {
		flow->expressions.push_back(label);
	}
	flow->blocks.push_back(case_block);
	p_block->statements.push_back(flow);
	const Error result = _parse_statement_block(case_block, p_function_info, false, true, false);
	r_return_now = true;
	return result;
}

// Reads one declaration statement from its already consumed first token to the semicolon. All its
// variables share one node with the type, precision and const flag, while each name gets its own
// declaration entry and its own record in p_block. The node joins the statements only at the
// semicolon.
Error ShaderLanguage::_parse_local_declaration(const ShaderToken &p_first, BlockNode *p_block, const FunctionInfo &p_function_info) {
	ShaderToken token = p_first;
	bool is_const = false;
	if (token.kind == TK_CONST) {
		is_const = true;
		token = _scan_token();
	}
	DataPrecision precision = PRECISION_DEFAULT;
	if (is_precision_token(token.kind)) {
		// The precision is the distance from TK_PRECISION_LOW, so the precision tokens and
		// DataPrecision must keep the same order.
		precision = DataPrecision(token.kind - TK_PRECISION_LOW);
		token = _scan_token();
		// A precision must be followed directly by a built-in type: a struct name is refused here,
		// and so is const, which has to come first.
		if (!(token.kind >= TK_TYPE_BOOL && token.kind <= TK_TYPE_SAMPLEREXT)) {
			_set_error(tr_text("Expected variable type after precision modifier."));
			return ERR_PARSE_ERROR;
		}
	}
	DataType type = TYPE_VOID;
	StringName struct_name;
	if (token.kind == TK_IDENTIFIER && shader->structs.has(token.text)) {
		type = TYPE_STRUCT;
		struct_name = token.text;
	} else if (token.kind >= TK_TYPE_VOID && token.kind <= TK_TYPE_MAT4) {
		type = get_token_datatype(token.kind);
	} else {
		_set_error(tr_text("Invalid variable type (samplers are not allowed)."));
		return ERR_PARSE_ERROR;
	}
	if (_check_precision_allowed(type, precision)) {
		return ERR_PARSE_ERROR;
	}
	VariableDeclarationNode *node = new_node<VariableDeclarationNode>();
	node->precision = precision;
	node->datatype = type;
	node->struct_name = struct_name;
	node->is_const = is_const;

	// A size written after the type applies to every variable of the statement.
	int type_size = 0;
	bool type_unknown = false;
	Node *type_size_expression = nullptr;
	token = _scan_token();
	if (token.kind == TK_BRACKET_OPEN) {
		if (_parse_array_size_clause(p_block, p_function_info, false, &type_size_expression, &type_size, &type_unknown) != OK) {
			return ERR_PARSE_ERROR;
		}
		token = _scan_token();
	} else if (token.kind != TK_IDENTIFIER) {
		_set_error(tr_text("Expected an identifier or '[' after type."));
		return ERR_PARSE_ERROR;
	}

	while (true) {
		if (token.kind != TK_IDENTIFIER) {
			_set_error(tr_text("Expected an identifier."));
			return ERR_PARSE_ERROR;
		}
		const StringName name = token.text;
		IdentifierType kind = IDENTIFIER_MAX;
		// A function of the same name does not count, so a local variable may carry the name of a
		// function.
		if (_find_identifier(p_block, true, p_function_info, name, nullptr, &kind) && kind != IDENTIFIER_FUNCTION) {
			_set_redefinition_error(String(name));
			return ERR_PARSE_ERROR;
		}
		// Set while the size and the value of this variable are read, and cleared once the
		// variable is recorded.
		in_global_constant = is_const;
		BlockNode::Variable variable;
		variable.type = type;
		variable.struct_name = struct_name;
		variable.precision = precision;
		variable.line = current_line;
		variable.array_size = type_size;
		variable.is_const = is_const;
		VariableDeclarationNode::Declaration declaration;
		declaration.name = name;
		declaration.size_expression = type_size_expression;
		// A copy for each name: in "int[] a = { 1, 2 }, b = { 1, 2, 3 };" the size of b stays open
		// although that of a is settled by then.
		bool unknown_size = type_unknown;

		token = _scan_token();
		if (token.kind == TK_BRACKET_OPEN) {
			if (_parse_array_size_clause(p_block, p_function_info, false, &declaration.size_expression, &variable.array_size, &unknown_size) != OK) {
				return ERR_PARSE_ERROR;
			}
			token = _scan_token();
		}

		if (variable.array_size > 0 || unknown_size) {
			if (token.kind == TK_OP_ASSIGN) {
				const ShaderToken next = _peek_token();
				// A plain identifier starts an expression that yields the whole array. A struct
				// name starts a constructor instead, so it goes to the element-wise reader along
				// with braces and built-in types.
				if (next.kind == TK_IDENTIFIER && !shader->structs.has(next.text)) {
					// A whole array value: another array, or a call returning one.
					Node *value = _parse_folded_expression(p_block, p_function_info);
					if (!value) {
						_set_error(tr_text("Expected array initializer."));
						return ERR_PARSE_ERROR;
					}
					if (unknown_size) {
						variable.array_size = value->get_array_size();
					}
					if (!_check_datatype_match(type, struct_name, variable.array_size, value->get_datatype(), value->get_datatype_name(), value->get_array_size())) {
						return ERR_PARSE_ERROR;
					}
					declaration.initializer.push_back(value);
					// Marks the single initializer as the value of the whole array, not as its
					// first element.
					declaration.single_expression = true;
				} else {
					if (!_parse_declared_array_value(p_block, p_function_info, true, is_const, precision, type, struct_name, unknown_size, variable.array_size, declaration.initializer)) {
						return ERR_PARSE_ERROR;
					}
				}
				token = _scan_token();
			} else if (unknown_size) {
				_set_error(tr_text("Expected array initialization."));
				return ERR_PARSE_ERROR;
			} else if (is_const) {
				_set_error(tr_text("Expected initialization of constant."));
				return ERR_PARSE_ERROR;
			}
		} else if (token.kind == TK_OP_ASSIGN) {
			// Set before the expression is parsed, and set anew for each variable that takes this
			// path, so a plain variable turns it off again.
			p_block->fold_constant_operators = is_const;
			Node *value = _parse_folded_expression(p_block, p_function_info);
			if (!value) {
				return ERR_PARSE_ERROR;
			}
			if (is_const) {
				if (!_check_constant_call_arguments(value)) {
					return ERR_PARSE_ERROR;
				}
				// The recorded values are what lets a constant label a case. This branch handles
				// only non-array variables, so constant arrays get no values here.
				variable.values = value->get_values();
			}
			if (!_check_datatype_match(type, struct_name, variable.array_size, value->get_datatype(), value->get_datatype_name(), value->get_array_size())) {
				return ERR_PARSE_ERROR;
			}
			declaration.initializer.push_back(value);
			token = _scan_token();
		} else if (is_const) {
			_set_error(tr_text("Expected initialization of constant."));
			return ERR_PARSE_ERROR;
		}

		// Every declarator carries its size, also those after the first of "float[2] a, b;".
		declaration.size = uint32_t(MAX(variable.array_size, 0));
		node->declarations.push_back(declaration);
		// The name is recorded after its initializer was parsed, so "int a = a;" cannot refer to
		// itself, while b in "int a = 1, b = a;" does see the new a.
		p_block->variables.insert(name, variable);
		in_global_constant = false;

		if (token.kind == TK_SEMICOLON) {
			p_block->statements.push_back(node);
			return OK;
		}
		if (token.kind != TK_COMMA) {
			_set_expected_either_error(",", ";");
			return ERR_PARSE_ERROR;
		}
		token = _scan_token();
	}
}
