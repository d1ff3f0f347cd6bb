// ShaderLanguage expressions: operands (literals, identifiers, constructors, calls, array values),
// their postfix forms (indexing, members and swizzles, array methods, ++ and --), the operators
// between them and the reduction of the flat list by precedence into one checked tree.
#include "servers/rendering/shader_language.h"
#include "servers/rendering/shader_language_internal.h"

#include "core/errors/error_macros.h"
#include "core/string/translation_server.h"
#include "servers/rendering/renderer_compositor.h"

namespace {

using shader_language_internal::tr_text;

using SL = ShaderLanguage;

// The assignment operators must form one unbroken run in the Operator enum, from OP_ASSIGN to
// OP_ASSIGN_BIT_XOR. An unrelated operator placed inside that run would be taken for an assignment
// here, get priority 16 and have its left side checked as a target in _reduce_operand_list.
bool is_assignment_operator(SL::Operator p_op) {
	return p_op >= SL::OP_ASSIGN && p_op <= SL::OP_ASSIGN_BIT_XOR;
}

// The postfix forms of ++ and -- are absent because _parse_postfix has already wrapped them into
// OP_POST_INCREMENT and OP_POST_DECREMENT nodes, so an OP_INCREMENT in the flat list stands before
// its operand. These five share one priority, which lets a mixed run such as "-!a" be reduced in
// one go.
bool is_prefix_operator(SL::Operator p_op) {
	return p_op == SL::OP_NOT || p_op == SL::OP_NEGATE || p_op == SL::OP_BIT_INVERT || p_op == SL::OP_INCREMENT || p_op == SL::OP_DECREMENT;
}

// The operator an infix token stands for; OP_MAX for tokens that end the operand list.
SL::Operator infix_operator_of(SL::TokenKind p_kind) {
	// The token is read right after a complete operand, so TK_OP_SUB can be mapped to subtraction
	// without doubt. A minus in front of an operand is caught earlier by build_list and becomes
	// OP_NEGATE.
	switch (p_kind) {
		case SL::TK_OP_EQUAL:
			return SL::OP_EQUAL;
		case SL::TK_OP_NOT_EQUAL:
			return SL::OP_NOT_EQUAL;
		case SL::TK_OP_LESS:
			return SL::OP_LESS;
		case SL::TK_OP_LESS_EQUAL:
			return SL::OP_LESS_EQUAL;
		case SL::TK_OP_GREATER:
			return SL::OP_GREATER;
		case SL::TK_OP_GREATER_EQUAL:
			return SL::OP_GREATER_EQUAL;
		case SL::TK_OP_AND:
			return SL::OP_AND;
		case SL::TK_OP_OR:
			return SL::OP_OR;
		case SL::TK_OP_ADD:
			return SL::OP_ADD;
		case SL::TK_OP_SUB:
			return SL::OP_SUB;
		case SL::TK_OP_MUL:
			return SL::OP_MUL;
		case SL::TK_OP_DIV:
			return SL::OP_DIV;
		case SL::TK_OP_MOD:
			return SL::OP_MOD;
		case SL::TK_OP_SHIFT_LEFT:
			return SL::OP_SHIFT_LEFT;
		case SL::TK_OP_SHIFT_RIGHT:
			return SL::OP_SHIFT_RIGHT;
		case SL::TK_OP_ASSIGN:
			return SL::OP_ASSIGN;
		case SL::TK_OP_ASSIGN_ADD:
			return SL::OP_ASSIGN_ADD;
		case SL::TK_OP_ASSIGN_SUB:
			return SL::OP_ASSIGN_SUB;
		case SL::TK_OP_ASSIGN_MUL:
			return SL::OP_ASSIGN_MUL;
		case SL::TK_OP_ASSIGN_DIV:
			return SL::OP_ASSIGN_DIV;
		case SL::TK_OP_ASSIGN_MOD:
			return SL::OP_ASSIGN_MOD;
		case SL::TK_OP_ASSIGN_SHIFT_LEFT:
			return SL::OP_ASSIGN_SHIFT_LEFT;
		case SL::TK_OP_ASSIGN_SHIFT_RIGHT:
			return SL::OP_ASSIGN_SHIFT_RIGHT;
		case SL::TK_OP_ASSIGN_BIT_AND:
			return SL::OP_ASSIGN_BIT_AND;
		case SL::TK_OP_ASSIGN_BIT_OR:
			return SL::OP_ASSIGN_BIT_OR;
		case SL::TK_OP_ASSIGN_BIT_XOR:
			return SL::OP_ASSIGN_BIT_XOR;
		case SL::TK_OP_BIT_AND:
			return SL::OP_BIT_AND;
		case SL::TK_OP_BIT_OR:
			return SL::OP_BIT_OR;
		case SL::TK_OP_BIT_XOR:
			return SL::OP_BIT_XOR;
		case SL::TK_QUESTION:
			return SL::OP_SELECT_IF;
		// The colon that closes the middle part of a ternary is caught by the stop token test in
		// build_list before this function is asked. A colon that gets this far has no "?" before
		// it in the same list, and the reduction reports it as unmatched.
		case SL::TK_COLON:
			return SL::OP_SELECT_ELSE;
		default:
			return SL::OP_MAX;
	}
}

// Precedence: smaller binds tighter; -1 for operators that never stand in the list.
int operator_priority(SL::Operator p_op) {
	// The result is also an index into the queues of _reduce_operand_list, so the largest value,
	// 16, has to stay below PRIORITY_COUNT there. A new level above 16 needs that count raised as
	// well. Values 0 to 2 and 13 are unused and just leave their queues empty.
	switch (p_op) {
		case SL::OP_NOT:
		case SL::OP_NEGATE:
		case SL::OP_BIT_INVERT:
		case SL::OP_INCREMENT:
		case SL::OP_DECREMENT:
			return 3;
		case SL::OP_MUL:
		case SL::OP_DIV:
		case SL::OP_MOD:
			return 4;
		case SL::OP_ADD:
		case SL::OP_SUB:
			return 5;
		case SL::OP_SHIFT_LEFT:
		case SL::OP_SHIFT_RIGHT:
			return 6;
		case SL::OP_LESS:
		case SL::OP_LESS_EQUAL:
		case SL::OP_GREATER:
		case SL::OP_GREATER_EQUAL:
			return 7;
		case SL::OP_EQUAL:
		case SL::OP_NOT_EQUAL:
			return 8;
		case SL::OP_BIT_AND:
			return 9;
		case SL::OP_BIT_XOR:
			return 10;
		case SL::OP_BIT_OR:
			return 11;
		case SL::OP_AND:
			return 12;
		case SL::OP_OR:
			return 14;
		case SL::OP_SELECT_IF:
		case SL::OP_SELECT_ELSE:
			return 15;
		default:
			// Operators that are built directly as nodes, such as OP_CALL, OP_INDEX or the postfix
			// increments, end up at -1. Meeting one as a list entry makes the reduction give up.
			return is_assignment_operator(p_op) ? 16 : -1;
	}
}

// For an indexable non-array type: the element type and the largest index; false otherwise.
bool vector_element(SL::DataType p_type, SL::DataType &r_element, int &r_largest) {
	// Indexing a matrix gives a vector, so "m[1][2]" on a mat3 passes through here twice: first
	// TYPE_MAT3 yields a vec3 with largest index 2, then TYPE_VEC3 yields a float with largest
	// index 2. The outputs are left untouched when the result is false.
	switch (p_type) {
		case SL::TYPE_BVEC2:
		case SL::TYPE_BVEC3:
		case SL::TYPE_BVEC4:
			r_element = SL::TYPE_BOOL;
			// Relies on the 2, 3 and 4 component types being consecutive in the enum: for
			// TYPE_BVEC3 the difference is 1, so the largest index is 2. The integer, unsigned and
			// float cases below count the same way.
			r_largest = p_type - SL::TYPE_BVEC2 + 1;
			return true;
		case SL::TYPE_IVEC2:
		case SL::TYPE_IVEC3:
		case SL::TYPE_IVEC4:
			r_element = SL::TYPE_INT;
			r_largest = p_type - SL::TYPE_IVEC2 + 1;
			return true;
		case SL::TYPE_UVEC2:
		case SL::TYPE_UVEC3:
		case SL::TYPE_UVEC4:
			r_element = SL::TYPE_UINT;
			r_largest = p_type - SL::TYPE_UVEC2 + 1;
			return true;
		case SL::TYPE_VEC2:
		case SL::TYPE_VEC3:
		case SL::TYPE_VEC4:
			r_element = SL::TYPE_FLOAT;
			r_largest = p_type - SL::TYPE_VEC2 + 1;
			return true;
		case SL::TYPE_MAT2:
			r_element = SL::TYPE_VEC2;
			r_largest = 1;
			return true;
		case SL::TYPE_MAT3:
			r_element = SL::TYPE_VEC3;
			r_largest = 2;
			return true;
		case SL::TYPE_MAT4:
			r_element = SL::TYPE_VEC4;
			r_largest = 3;
			return true;
		default:
			return false;
	}
}

// The vector of p_count components of a scalar kind (the scalar itself for one).
SL::DataType vector_of(SL::DataType p_scalar, int p_count) {
	// p_count has to be between 1 and 4; the callers' swizzle check guarantees that. Past 1 the
	// result is found by offset from the two component type: TYPE_INT with 3 gives TYPE_IVEC2 + 1,
	// which is TYPE_IVEC3. A larger count would run into the next family of types.
	if (p_count == 1) {
		return p_scalar;
	}
	switch (p_scalar) {
		case SL::TYPE_BOOL:
			return SL::DataType(SL::TYPE_BVEC2 + p_count - 2);
		case SL::TYPE_INT:
			return SL::DataType(SL::TYPE_IVEC2 + p_count - 2);
		case SL::TYPE_UINT:
			return SL::DataType(SL::TYPE_UVEC2 + p_count - 2);
		default:
			return SL::DataType(SL::TYPE_VEC2 + p_count - 2);
	}
}

// The component count of a vector type; 0 for every other type.
int vector_size(SL::DataType p_type) {
	SL::DataType element;
	int largest = 0;
	// Matrices are indexable but have no swizzles, so they are cut off before vector_element can
	// accept them. The comparison depends on the enum placing TYPE_MAT2 after the last vector
	// type.
	if (p_type >= SL::TYPE_MAT2 || !vector_element(p_type, element, largest)) {
		return 0;
	}
	return largest + 1;
}

// The set is built once, on the first call, and later calls just look the name up. The loop stops
// at the first null pointer, so the source table must keep its terminating null entry.
bool is_fragment_only_function(const StringName &p_name) {
	static const HashSet<StringName> names = [] {
		HashSet<StringName> result;
		for (int i = 0; SL::fragment_only_functions[i]; i++) {
			result.insert(StringName(SL::fragment_only_functions[i], true));
		}
		return result;
	}();
	return names.has(p_name);
}

const StringName &vertex_function_name() {
	static const StringName name("vertex", true);
	return name;
}

} // namespace

// Returns the record that gathers the calls and restricted uses of a function, creating it on
// first request. Callers must accept nullptr, which is the answer for the empty name that
// current_function holds outside any function. Other records keep pointers to these entries as
// callees, so an entry must not be erased while it is listed.
ShaderLanguage::CallInfo *ShaderLanguage::_call_info_of(const StringName &p_function) {
	if (p_function == StringName()) {
		return nullptr; // a global initializer: no function to record in
	}
	CallInfo *info = calls_info.getptr(p_function);
	if (!info) {
		CallInfo fresh;
		fresh.name = p_function;
		info = &calls_info.insert(p_function, fresh)->value();
	}
	return info;
}

// Builds the type as it should read in an error message: the struct's own name for structs, and
// the size in brackets for a whole array, such as "float[3]". An array node that carries an index
// stands for one element, so the size is left off.
String ShaderLanguage::_node_type_text(const Node *p_node) const {
	String text = p_node->get_datatype() == TYPE_STRUCT ? p_node->get_datatype_name() : get_datatype_name(p_node->get_datatype());
	if (!p_node->is_indexed() && p_node->get_array_size() > 0) {
		text += "[" + itos(p_node->get_array_size()) + "]";
	}
	return text;
}

// Works in two steps: build_list reads tokens into a flat list of operands and operators without
// regard to precedence, then _reduce_operand_list folds that list into one tree. With p_nested
// set, the call reads one part of a ternary, and the reduced result is also appended to the list
// of the enclosing call. Returns nullptr on failure.
ShaderLanguage::Node *ShaderLanguage::_parse_expression(BlockNode *p_block, const FunctionInfo &p_function_info, NestedExpressionInfo *p_nested) {
	if (!_enter_nesting()) {
		return nullptr;
	}
	Vector<Expression> operands;
	// Every failure inside the lambda comes back as false to a single exit, so _leave_nesting runs
	// once for each successful _enter_nesting whichever way the parse ends. A direct return from
	// the outer function in its place would leave the depth counter too high for the rest of the
	// shader.
	auto build_list = [&]() -> bool {
		int prefix_run = 0; // prefix operators nest like parentheses
		while (true) {
			// An operand, after any prefix operators.
			ScanPosition position = _save_scan_position();
			ShaderToken token = _scan_token();
			if (token.kind == TK_OP_ADD) {
				// The sign is consumed and the loop looks for an operand again, so "+a" yields the
				// same list as "a". It does not count towards the run of prefix operators.
				continue; // a unary plus makes nothing
			}
			if (token.kind == TK_OP_NOT || token.kind == TK_OP_SUB || token.kind == TK_OP_BIT_INVERT || token.kind == TK_OP_INCREMENT || token.kind == TK_OP_DECREMENT) {
				Expression prefix;
				prefix.is_operator = true;
				prefix.op = token.kind == TK_OP_NOT ? OP_NOT : (token.kind == TK_OP_SUB ? OP_NEGATE : (token.kind == TK_OP_BIT_INVERT ? OP_BIT_INVERT : (token.kind == TK_OP_INCREMENT ? OP_INCREMENT : OP_DECREMENT)));
				operands.push_back(prefix);
				// A long run such as "!!!!a" adds one tree level per operator without going
				// through _enter_nesting, so its depth is limited here by the same maximum. The
				// count starts again at the next operand.
				if (++prefix_run > MAX_NESTING_DEPTH) {
					_set_error(vformat(tr_text("Expressions and blocks are nested too deeply (more than %d levels)."), MAX_NESTING_DEPTH));
					return false;
				}
				continue;
			}
			prefix_run = 0;
			// The token belongs to the operand, whose parser reads it again from the start.
			_restore_scan_position(position);
			bool starts_const = false;
			Node *operand = _parse_operand(p_block, p_function_info, starts_const);
			if (!operand) {
				return false;
			}
			// Postfix forms are attached before the operand enters the list, which makes them bind
			// tighter than any operator in it: "-a.x" is stored as a negation followed by the
			// finished member node, and so means -(a.x).
			operand = _parse_postfix(p_block, p_function_info, operand, starts_const);
			if (!operand) {
				return false;
			}
			Expression entry;
			entry.node = operand;
			operands.push_back(entry);

			// An operator, or the end of the list.
			position = _save_scan_position();
			token = _scan_token();
			// The stop token is consumed here and not put back, because the enclosing call adds
			// its own OP_SELECT_ELSE entry without reading a colon. A last part skips this test,
			// since no enclosing ternary is waiting for a colon after it.
			if (p_nested && token.kind == p_nested->stop_token && !p_nested->is_last_part) {
				return true;
			}
			const Operator op = infix_operator_of(token.kind);
			if (op == OP_MAX) {
				// "!" and "~" have no infix meaning, so "a ! b" is reported at once. Other tokens
				// that are not operators, such as ")" or ";", are put back and left to the caller.
				if (token.kind == TK_OP_NOT || token.kind == TK_OP_BIT_INVERT) {
					_set_error(vformat(tr_text("Invalid token for the operator: '%s'."), get_token_text(token)));
					return false;
				}
				_restore_scan_position(position);
				return true;
			}
			Expression infix;
			infix.is_operator = true;
			infix.op = op;
			operands.push_back(infix);
			if (op != OP_SELECT_IF) {
				continue;
			}
			// a ? b : c — the parts are read by nested parses that append their results here.
			NestedExpressionInfo middle;
			middle.operands = &operands;
			middle.stop_token = TK_COLON;
			middle.is_last_part = false;
			// The nested call has already appended its result to operands, so the returned node is
			// used just to detect failure. Pushing it again would leave two operands side by side
			// and break the alternation the reduction expects.
			Node *middle_node = _parse_expression(p_block, p_function_info, &middle);
			if (!middle_node || !_reduce_expression(p_block, middle_node)) {
				return false;
			}
			Expression select_else;
			select_else.is_operator = true;
			select_else.op = OP_SELECT_ELSE;
			operands.push_back(select_else);
			NestedExpressionInfo last;
			last.operands = &operands;
			last.stop_token = TK_COLON;
			// In "a ? b ? c : d : e" the part "d" is the last of the inner ternary but still sits
			// in the middle of the outer one. Inheriting false makes it stop at and consume the
			// second colon, which the outer ternary needs. With no enclosing ternary, or inside a
			// last part, the value is true and a further colon is an error.
			last.is_last_part = p_nested ? p_nested->is_last_part : true;
			Node *last_node = _parse_expression(p_block, p_function_info, &last);
			// The list ends here because the nested parse took everything to the right. That makes
			// the ternary group from the right: "a ? b : c ? d : e" reads "c ? d : e" as one
			// operand, so a list holds at most one "?" entry.
			return last_node && _reduce_expression(p_block, last_node);
		}
	};
	// For "x + 1 > y ? p : q" the list is x, +, 1, >, y, ?, p, :, q, where p and q are already
	// reduced nodes. The select has a looser priority than the comparison, so the whole left part
	// becomes its condition.
	Node *result = build_list() ? _reduce_operand_list(p_block, p_function_info, operands, p_nested) : nullptr;
	_leave_nesting();
	return result;
}

// Reads one operand without its postfix forms. Branches whose helper reads the first token itself
// restore the scan position before calling it, while the parenthesis and constructor branches go
// on from behind the token already read. r_starts_const is written just on the identifier path and
// otherwise keeps the caller's false.
ShaderLanguage::Node *ShaderLanguage::_parse_operand(BlockNode *p_block, const FunctionInfo &p_function_info, bool &r_starts_const) {
	const ScanPosition position = _save_scan_position();
	const ShaderToken token = _scan_token();
	switch (token.kind) {
		case TK_TRUE:
		case TK_FALSE: {
			ConstantNode *constant = new_node<ConstantNode>();
			constant->datatype = TYPE_BOOL;
			Scalar value;
			value.boolean = token.kind == TK_TRUE;
			constant->values.push_back(value);
			return constant;
		}
		case TK_FLOAT_CONSTANT: {
			ConstantNode *constant = new_node<ConstantNode>();
			constant->datatype = TYPE_FLOAT;
			Scalar value;
			value.real = float(token.value);
			constant->values.push_back(value);
			return constant;
		}
		case TK_INT_CONSTANT:
		case TK_UINT_CONSTANT: {
			ConstantNode *constant = new_node<ConstantNode>();
			// Both kinds of literal are stored through the unsigned field, and the datatype
			// decides how the bits are read. A hexadecimal int literal with all 32 bits set
			// therefore reads back as -1 through sint, which is the view _parse_index takes of a
			// constant index.
			constant->datatype = token.kind == TK_INT_CONSTANT ? TYPE_INT : TYPE_UINT;
			Scalar value;
			// The low 32 bits of the literal (a hexadecimal int may use all of them).
			value.uint = shader_language_internal::literal_low_32_bits(token.value);
			constant->values.push_back(value);
			return constant;
		}
		case TK_TYPE_VOID:
			_set_error(tr_text("Void value not allowed in expression."));
			return nullptr;
		case TK_CURLY_BRACKET_OPEN: {
			_restore_scan_position(position);
			Node *array = _parse_array_literal(p_block, p_function_info);
			if (!array) {
				ERROR_MSG("Parameter \"expr\" is null.");
			}
			return array;
		}
		case TK_PARENTHESIS_OPEN: {
			// The parenthesized part comes back as a single finished node, so the priorities
			// outside cannot pull it apart: "(a + b) * c" enters the list as one operand, "*" and
			// "c".
			Node *inner = _parse_folded_expression(p_block, p_function_info);
			if (!inner) {
				return nullptr;
			}
			if (_scan_token().kind != TK_PARENTHESIS_CLOSE) {
				_set_error(tr_text("Expected ')' in expression."));
				return nullptr;
			}
			return inner;
		}
		case TK_IDENTIFIER:
			_restore_scan_position(position);
			return _parse_identifier_operand(p_block, p_function_info, r_starts_const);
		case TK_SEMICOLON: {
			// The semicolon is put back because the statement parser still needs it; the OP_EMPTY
			// node stands for an expression with nothing in it.
			_restore_scan_position(position);
			OperatorNode *empty = new_node<OperatorNode>();
			empty->op = OP_EMPTY;
			return empty;
		}
		default:
			break;
	}
	// A type name opens either an array literal, as in "float[3](...)", or a constructor, as in
	// "vec3(...)". The next token decides: for a bracket the scan goes back to the type name,
	// which the array parser reads itself, while for a parenthesis it stays behind the "(", where
	// the argument list begins.
	if (is_token_datatype(token.kind)) {
		const ScanPosition after_type = _save_scan_position();
		const TokenKind next = _scan_token().kind;
		if (next == TK_BRACKET_OPEN) {
			_restore_scan_position(position);
			Node *array = _parse_array_literal(p_block, p_function_info);
			if (!array) {
				ERROR_MSG("Parameter \"expr\" is null.");
			}
			return array;
		}
		if (next == TK_PARENTHESIS_OPEN) {
			return _parse_constructor(p_block, p_function_info, get_token_datatype(token.kind));
		}
		_restore_scan_position(after_type);
		_set_error(tr_text("Expected '(' after the type name."));
		return nullptr;
	}
	// Lets the last clause of a for loop be empty, as in "for (;;)". The closing parenthesis is
	// put back for the loop's own parser, and in other kinds of block the same token is an error.
	if (token.kind == TK_PARENTHESIS_CLOSE && p_block && p_block->block_type == BlockNode::BLOCK_TYPE_FOR_EXPRESSION) {
		_restore_scan_position(position);
		OperatorNode *empty = new_node<OperatorNode>();
		empty->op = OP_EMPTY;
		return empty;
	}
	_set_error(vformat(tr_text("Expected expression, found: '%s'."), get_token_text(token)));
	return nullptr;
}

// Resolves a name to a struct constructor, a call, a plain variable or an array. A following "("
// settles the first two, with structs looked up first. Otherwise the name must be known, must be
// constant where a constant is demanded, and a varying must be in a state that permits the use.
ShaderLanguage::Node *ShaderLanguage::_parse_identifier_operand(BlockNode *p_block, const FunctionInfo &p_function_info, bool &r_starts_const) {
	const StringName name = _read_cursor_identifier();
	const ScanPosition after_name = _save_scan_position();
	if (_scan_token().kind == TK_PARENTHESIS_OPEN) {
		if (shader->structs.has(name)) {
			return _parse_struct_constructor(p_block, p_function_info, name);
		}
		return _parse_call_operand(p_block, p_function_info, name);
	}
	_restore_scan_position(after_name);
	last_identifier = name;
	// Cleared before the lookup so that a failure below does not leave the kind of an earlier
	// identifier behind. The real kind is stored after all the checks have passed.
	last_identifier_kind = IDENTIFIER_MAX;

	DataType type = TYPE_VOID;
	IdentifierType kind = IDENTIFIER_MAX;
	bool is_const = false;
	int array_size = 0;
	StringName struct_name;
	if (!_find_identifier(p_block, false, p_function_info, name, &type, &kind, &is_const, &array_size, &struct_name)) {
		const String text = name;
		if (text == "SCREEN_TEXTURE" || text == "DEPTH_TEXTURE" || text == "NORMAL_ROUGHNESS_TEXTURE") {
			const String lower = text.to_lower();
			_set_error(vformat(tr_text("%s has been removed in favor of using hint_%s with a uniform.\nTo continue with minimal code changes add 'uniform sampler2D %s : hint_%s, filter_linear_mipmap;' near the top of your shader."), text, lower, text, lower));
		} else {
			_set_error(vformat(tr_text("Unknown identifier in expression: '%s'."), text));
		}
		return nullptr;
	}
	if (in_global_constant && !is_const) {
		_set_error(tr_text("Expected constant expression."));
		return nullptr;
	}
	if (kind == IDENTIFIER_FUNCTION) {
		_set_error(vformat(tr_text("Can't use function as identifier: '%s'."), String(name)));
		return nullptr;
	}
	if (kind == IDENTIFIER_VARYING) {
		// Look at what follows the varying (past a one-token index) to tell a write from a read.
		TokenKind next = _scan_token().kind;
		// For "v[i] = x" the two scans step over "i" and "]" so that next becomes the assignment
		// token. The position is restored afterwards, because this is a look ahead and the index
		// still has to be parsed properly.
		if (next == TK_BRACKET_OPEN) {
			_scan_token();
			_scan_token();
			next = _scan_token().kind;
		}
		_restore_scan_position(after_name);
		// The use is also recorded against the current function, with its position, because the
		// function may be called from a stage where the varying is not allowed. In a global
		// initializer there is no function and nothing is recorded.
		if (CallInfo *info = _call_info_of(current_function)) {
			CallInfo::Item item;
			item.kind = CallInfo::Item::ITEM_KIND_VARYING;
			item.position = after_name;
			info->restricted_uses.push_back(Pair<StringName, CallInfo::Item>(name, item));
		}
		ShaderNode::Varying &varying = shader->varyings[name];
		// The range test needs the assignment tokens to stay consecutive in the TokenKind enum,
		// just as is_assignment_operator needs it of the operators.
		if (next >= TK_OP_ASSIGN && next <= TK_OP_ASSIGN_BIT_XOR) {
			String message;
			if (!_check_varying_assignment(varying, &message)) {
				_set_error(message);
				return nullptr;
			}
		} else if (varying.stage == ShaderNode::Varying::STAGE_UNASSIGNED && varying.type < TYPE_INT) {
			if (current_function == varying_function_names.vertex) {
				_set_error(vformat(tr_text("Varying with '%s' data type may only be used in the '%s' function."), get_datatype_name(varying.type), "fragment"));
			} else {
				_set_error(vformat(tr_text("Varying '%s' must be assigned in the '%s' function first."), String(name), "fragment"));
			}
			return nullptr;
		}
	}
	last_identifier_kind = kind;
	// This flag travels through _parse_expression and _parse_postfix into
	// MemberNode::basetype_const. There it lets _check_user_call_arguments refuse "c.x" for an out
	// parameter when c is constant, although the member node itself holds no other trace of that.
	r_starts_const = is_const;
	const bool is_local = kind == IDENTIFIER_FUNCTION_ARGUMENT || kind == IDENTIFIER_LOCAL_VAR;

	if (array_size == 0) {
		VariableNode *variable = new_node<VariableNode>();
		variable->name = name;
		variable->datatype_cache = type;
		variable->struct_name = struct_name;
		variable->is_const = is_const;
		variable->is_local = is_local;
		return variable;
	}
	ArrayNode *array = new_node<ArrayNode>();
	array->name = name;
	array->datatype_cache = type;
	array->struct_name = struct_name;
	array->is_const = is_const;
	array->array_size = array_size;
	array->is_local = is_local;
	// An array takes its first suffix here and not in _parse_postfix, because the index, method
	// call or assigned value is stored inside the ArrayNode. Further forms, such as the ".x" in
	// "a[i].x", are then picked up by _parse_postfix.
	if (!_parse_array_suffix(p_block, p_function_info, array, is_const, type, struct_name, array_size, array->index_expression, array->call_expression, array->assign_expression)) {
		return nullptr;
	}
	return array;
}

// Reads at most one suffix of a named array or array member and fills at most one of the three
// outputs: "= ..." sets r_assign, ".method()" sets r_call and "[i]" sets r_index. Any other token
// is put back and the array stands for its whole value, which still counts as success.
bool ShaderLanguage::_parse_array_suffix(BlockNode *p_block, const FunctionInfo &p_function_info, Node *p_array, bool p_constant, DataType p_type, const StringName &p_struct_name, int p_size, Node *&r_index, Node *&r_call, Node *&r_assign) {
	(void)p_array;
	const ScanPosition position = _save_scan_position();
	const ShaderToken token = _scan_token();
	switch (token.kind) {
		case TK_OP_ASSIGN:
			if (p_constant) {
				_set_error(tr_text("Constants cannot be modified."));
				return false;
			}
			// Assigning a whole array is handled here and not as an infix operator. The
			// initializer parser is given the declared element type and size to work against, and
			// the "=" is already consumed, so it does not enter the operand list.
			r_assign = _parse_typed_array_initializer(p_block, p_function_info, p_type, p_struct_name, p_size);
			return r_assign != nullptr;
		case TK_PERIOD:
			r_call = _parse_array_method(p_block, p_function_info);
			return r_call != nullptr;
		case TK_BRACKET_OPEN:
			r_index = _parse_index(p_block, p_function_info, p_size, false);
			if (!r_index) {
				return false;
			}
			if (_scan_token().kind != TK_BRACKET_CLOSE) {
				_set_expected_error("]");
				return false;
			}
			return true;
		default:
			_restore_scan_position(position);
			return true;
	}
}

// Parses the expression between the brackets and leaves "]" to the caller. An index folded to a
// constant is checked against p_bound, the number of elements; one known only at run time passes
// with just its type checked.
ShaderLanguage::Node *ShaderLanguage::_parse_index(BlockNode *p_block, const FunctionInfo &p_function_info, int64_t p_bound, bool p_unsigned) {
	Node *index = _parse_folded_expression(p_block, p_function_info);
	if (!index) {
		return nullptr;
	}
	const DataType type = index->get_datatype();
	if (index->get_array_size() > 0 || (type != TYPE_INT && type != TYPE_UINT)) {
		_set_error(tr_text("Only integer expressions are allowed for indexing."));
		return nullptr;
	}
	if (index->type == Node::NODE_TYPE_CONSTANT) {
		const ConstantNode *constant = static_cast<ConstantNode *>(index);
		if (!constant->values.is_empty()) {
			const int32_t value = constant->values[0].sint;
			// In the unsigned form a negative constant wraps to a large number, so one comparison
			// covers both ends: -1 becomes 4294967295 and is outside any bound such as 3. For a
			// vec3 the bound is 3, so index 2 passes and index 3 reports the range 0 to 2.
			const bool outside = p_unsigned ? int64_t(uint32_t(value)) >= p_bound : (value < 0 || value >= p_bound);
			if (outside) {
				_set_error(vformat(tr_text("Index [%d] out of range [%d..%d]."), value, 0, p_bound - 1));
				return nullptr;
			}
		}
	}
	return index;
}

ShaderLanguage::Node *ShaderLanguage::_parse_array_method(BlockNode *p_block, const FunctionInfo &p_function_info) {
	// A method called on an array value: only the array rows of the built-in table match it.
	const StringName name = _read_cursor_identifier();
	if (name == StringName()) {
		_set_error(tr_text("Expected an identifier as a member."));
		return nullptr;
	}
	if (_scan_token().kind != TK_PARENTHESIS_OPEN) {
		_set_error(vformat(tr_text("Unknown identifier in expression: '%s'."), String(name)));
		return nullptr;
	}
	const CallTag previous_tag = current_call_tag;
	// The tag makes _parse_call_operand skip the search through the shader's own functions, so a
	// user function that shares its name with an array method is not picked. It is put back right
	// after the call, before the result is tested, so a failed parse does not leave it set.
	current_call_tag = CALL_TAG_ARRAY;
	if (p_block) {
		p_block->block_tag = CALL_TAG_ARRAY;
	}
	Node *call = _parse_call_operand(p_block, p_function_info, name);
	current_call_tag = previous_tag;
	if (p_block) {
		p_block->block_tag = CALL_TAG_GLOBAL;
	}
	return call ? _reduce_expression(p_block, call) : nullptr;
}

// Wraps the operand once per postfix form, from left to right, so "m[1].x" becomes a member node
// that owns an index node that holds m. The loop ends at the first token that continues nothing,
// which is put back for build_list to read as an operator or as the end.
ShaderLanguage::Node *ShaderLanguage::_parse_postfix(BlockNode *p_block, const FunctionInfo &p_function_info, Node *p_operand, bool p_starts_const) {
	Node *operand = p_operand;
	while (true) {
		const ScanPosition position = _save_scan_position();
		const ShaderToken token = _scan_token();
		if (token.kind == TK_OP_INCREMENT || token.kind == TK_OP_DECREMENT) {
			OperatorNode *op = new_node<OperatorNode>();
			op->op = token.kind == TK_OP_INCREMENT ? OP_POST_INCREMENT : OP_POST_DECREMENT;
			op->arguments.push_back(operand);
			if (!_validate_operator(p_block, p_function_info, op, &op->return_cache, &op->return_array_size)) {
				_set_error(tr_text("Invalid base type for increment/decrement operator."));
				return nullptr;
			}
			String message;
			// The type is checked first and the target second, so "b++" on a bool variable
			// complains about the type, and an operand of a suitable type that cannot be written
			// gets the message from _check_assignment_target.
			if (!_check_assignment_target(operand, p_function_info, &message)) {
				_set_error(message);
				return nullptr;
			}
			operand = op;
		} else if (token.kind == TK_BRACKET_OPEN) {
			DataType element = TYPE_VOID;
			StringName element_struct;
			int64_t bound = 0;
			// Named arrays have normally taken their index in _parse_array_suffix already, so this
			// branch serves array values such as the result of a call. An element may itself be a
			// struct, hence the struct name is carried to the index node for later member access.
			const bool is_array = operand->get_array_size() > 0;
			if (is_array) {
				element = operand->get_datatype();
				element_struct = operand->get_datatype_name();
				bound = operand->get_array_size();
			} else {
				int largest = 0;
				if (!vector_element(operand->get_datatype(), element, largest)) {
					const String type_text = operand->get_datatype() == TYPE_STRUCT ? operand->get_datatype_name() : get_datatype_name(operand->get_datatype());
					_set_error(vformat(tr_text("An object of type '%s' can't be indexed."), type_text));
					return nullptr;
				}
				bound = largest + 1;
			}
			Node *index = _parse_index(p_block, p_function_info, bound, true);
			if (!index) {
				return nullptr;
			}
			OperatorNode *op = new_node<OperatorNode>();
			op->op = OP_INDEX;
			op->return_cache = element;
			op->struct_name = element_struct;
			op->arguments.push_back(operand);
			op->arguments.push_back(index);
			if (_scan_token().kind != TK_BRACKET_CLOSE) {
				_set_expected_error("]");
				return nullptr;
			}
			operand = op;
		} else if (token.kind == TK_PERIOD) {
			bool done = false;
			operand = _parse_member_access(p_block, p_function_info, operand, p_starts_const, done);
			if (!operand || done) {
				return operand;
			}
		} else if (token.kind == TK_CURSOR) {
			// The cursor marker for code completion is not part of the expression; it is dropped
			// and the next token is examined.
			continue;
		} else {
			_restore_scan_position(position);
			return operand;
		}
	}
}

// Handles what follows a period: a method on an array value, a field of a struct or a swizzle on a
// vector. The array case sets r_done, which makes _parse_postfix return the call without looking
// for more forms. A base of any other type leaves valid false and ends in the error below.
ShaderLanguage::Node *ShaderLanguage::_parse_member_access(BlockNode *p_block, const FunctionInfo &p_function_info, Node *p_operand, bool p_starts_const, bool &r_done) {
	if (p_operand->get_array_size() > 0) {
		// An array method ends the postfix forms.
		r_done = true;
		return _parse_array_method(p_block, p_function_info);
	}
	const StringName member_name = _read_cursor_identifier();
	if (member_name == StringName()) {
		_set_error(tr_text("Expected an identifier as a member."));
		return nullptr;
	}
	const DataType base_type = p_operand->get_datatype();
	const String base_struct = p_operand->get_datatype_name();
	const String member = member_name;
	DataType member_type = TYPE_VOID;
	StringName member_struct;
	DataPrecision member_precision = PRECISION_DEFAULT;
	int member_array_size = 0;
	bool duplicates = false;
	bool valid = false;

	if (base_type == TYPE_STRUCT) {
		if (const ShaderNode::Struct *record = shader->structs.getptr(StringName(base_struct))) {
			for (const MemberNode *candidate : record->shader_struct->members) {
				if (candidate->name == member_name) {
					member_type = candidate->datatype;
					member_struct = candidate->struct_name;
					member_precision = candidate->precision;
					member_array_size = candidate->array_size;
					valid = true;
					break;
				}
			}
		}
	} else if (const int size = vector_size(base_type); size > 0) {
		// Each letter belongs to exactly one set, and its place in the set is the component
		// number. On a vec4, ".bgr" gives components 2, 1, 0 from the second set and has type
		// vec3, while ".xg" mixes two sets and is refused.
		static const char *const sets[3] = { "xyzw", "rgba", "stpq" };
		const int length = member.length();
		bool mixed = false;
		bool invalid = length == 0 || length > 4;
		int first_set = -1;
		bool seen[4] = { false, false, false, false };
		for (int i = 0; i < length; i++) {
			const char32_t c = member[i];
			int set = -1;
			int component = -1;
			for (int s = 0; s < 3 && set == -1; s++) {
				for (int k = 0; k < 4; k++) {
					if (char32_t(sets[s][k]) == c) {
						set = s;
						component = k;
						break;
					}
				}
			}
			// A component can be a known letter and still lie outside the vector, as ".z" does on
			// a vec2. Such a letter still takes part in the check for mixed sets, but an unknown
			// one must skip the rest: its component is -1, which would pass the size test below
			// and index seen out of bounds.
			if (set == -1 || component >= size) {
				invalid = true;
				if (set == -1) {
					continue;
				}
			}
			if (first_set == -1) {
				first_set = set;
			} else if (set != first_set) {
				mixed = true;
			}
			if (component < size) {
				// A repeat such as ".xx" is legal to read, so it does not make the swizzle
				// invalid; it is just noted on the node as has_swizzling_duplicates.
				duplicates = duplicates || seen[component];
				seen[component] = true;
			}
		}
		// Tested before validity, so a swizzle that is both mixed and out of range gets the more
		// specific message about sets.
		if (mixed) {
			_set_error(vformat(tr_text("Cannot combine symbols from different sets in expression '.%s'."), member));
			return nullptr;
		}
		if (!invalid) {
			valid = true;
			// A single letter gives the scalar itself and longer swizzles the vector of that
			// length: ".xy" on an ivec4 becomes an ivec2.
			member_type = vector_of(scalar_type_of(base_type), length);
		}
	}
	if (!valid) {
		_set_error(vformat(tr_text("Invalid member for '%s' expression: '.%s'."), base_type == TYPE_STRUCT ? base_struct : get_datatype_name(base_type), member));
		return nullptr;
	}

	MemberNode *node = new_node<MemberNode>();
	node->basetype = base_type;
	node->basetype_const = p_starts_const;
	node->base_struct_name = base_struct;
	node->precision = member_precision;
	node->datatype = member_type;
	node->array_size = member_array_size;
	node->struct_name = member_struct;
	node->name = member_name;
	node->owner = p_operand;
	node->has_swizzling_duplicates = duplicates;
	if (member_array_size > 0) {
		const bool constant = last_identifier_kind == IDENTIFIER_CONSTANT;
		if (!_parse_array_suffix(p_block, p_function_info, node, constant, member_type, member_struct, member_array_size, node->index_expression, node->call_expression, node->assign_expression)) {
			return nullptr;
		}
	}
	return node;
}

// Folds the flat list until one entry remains. An operator's result overwrites the entry of its
// leftmost part and the other entries are unlinked. For "a + b * c", entries 0 to 4, "*" goes
// first and puts its node in entry 2; "+" then finds that node as its right neighbor and puts the
// sum in entry 0.
ShaderLanguage::Node *ShaderLanguage::_reduce_operand_list(BlockNode *p_block, const FunctionInfo &p_function_info, Vector<Expression> &r_operands, NestedExpressionInfo *p_nested) {
	// The entries form a linked list (removal is constant time) and the operators wait in one
	// queue per priority in list order, so that picking "the smallest priority, leftmost first"
	// costs no scan of the list: long expressions reduce in linear time.
	const int count = r_operands.size();
	if (count == 0) {
		_set_error(tr_text("Unexpected end of expression."));
		return nullptr;
	}
	Vector<Expression> &entries = r_operands;
	Vector<int> next_of;
	Vector<int> prev_of;
	Vector<uint8_t> alive;
	next_of.resize(count);
	prev_of.resize(count);
	alive.resize(count);
	static const int PRIORITY_COUNT = 17;
	// Each queue holds entry numbers in list order. No operator is added after this setup, and an
	// entry that has died or become an operand does not turn back into an operator, so the cursors
	// can move forward without ever having to return.
	Vector<int> queues[PRIORITY_COUNT];
	int cursors[PRIORITY_COUNT] = {};
	for (int i = 0; i < count; i++) {
		next_of.write[i] = i + 1 < count ? i + 1 : -1;
		prev_of.write[i] = i - 1;
		alive.write[i] = 1;
		if (entries[i].is_operator) {
			const int priority = operator_priority(entries[i].op);
			if (priority == -1) {
				ERROR_MSG("Method/function failed. Returning: nullptr");
				return nullptr;
			}
			queues[priority].push_back(i);
		}
	}
	int head = 0;
	int remaining = count;
	// Unlinks an entry but keeps its slot, so the numbers stored in the queues stay valid.
	// Actually erasing from the vector would shift every later entry.
	auto remove = [&](int p_index) {
		alive.write[p_index] = 0;
		const int prev = prev_of[p_index];
		const int next = next_of[p_index];
		if (prev != -1) {
			next_of.write[prev] = next;
		} else {
			head = next;
		}
		if (next != -1) {
			prev_of.write[next] = prev;
		}
		remaining--;
	};
	auto is_operand = [&](int p_index) { return p_index != -1 && !entries[p_index].is_operator; };

	while (remaining > 1) {
		int next_op = -1;
		for (int priority = 0; priority < PRIORITY_COUNT && next_op == -1; priority++) {
			Vector<int> &queue = queues[priority];
			int &cursor = cursors[priority];
			// Being alive is not enough: a prefix operator's entry is reused for its result, so it
			// stays in the list as an operand while its number is still queued. Without the second
			// test it would be reduced twice.
			while (cursor < queue.size() && (!alive[queue[cursor]] || !entries[queue[cursor]].is_operator)) {
				cursor++;
			}
			if (cursor < queue.size()) {
				next_op = queue[cursor];
			}
		}
		if (next_op == -1) {
			ERROR_MSG("Condition \"next_op == -1\" is true. Returning: nullptr");
			return nullptr;
		}
		const Operator op = entries[next_op].op;

		// The leftmost prefix operator is picked, but the whole run up to the operand is handled
		// now. In "-!a" the loop starts at entry 1, stores "!a" there and drops the operand, then
		// moves to entry 0, negates entry 1 and stops because it has reached next_op.
		if (is_prefix_operator(op)) {
			int operand_index = next_op;
			while (operand_index != -1 && entries[operand_index].is_operator) {
				operand_index = next_of[operand_index];
			}
			if (operand_index == -1) {
				_set_error(tr_text("Unexpected end of expression."));
				return nullptr;
			}
			// Innermost first: the operator nearest the operand applies first.
			for (int i = prev_of[operand_index];; i = prev_of[i]) {
				const int operand = next_of[i];
				OperatorNode *node = new_node<OperatorNode>();
				node->op = entries[i].op;
				node->arguments.push_back(entries[operand].node);
				if (node->op == OP_INCREMENT || node->op == OP_DECREMENT) {
					String message;
					if (!_check_assignment_target(node->arguments[0], p_function_info, &message)) {
						_set_error(message);
						return nullptr;
					}
				}
				entries.write[i].is_operator = false;
				entries.write[i].node = node;
				remove(operand);
				if (!_validate_operator(p_block, p_function_info, node, &node->return_cache, &node->return_array_size)) {
					// _validate_operator may already have set a more exact error, so the general
					// message is used just when there is none. The ternary and infix branches
					// below follow the same rule.
					if (!error_set) {
						const Node *argument = node->arguments[0];
						String text = get_datatype_name(argument->get_datatype());
						if (!argument->is_indexed() && argument->get_array_size() > 0) {
							text += "[" + itos(argument->get_array_size()) + "]";
						}
						_set_error(vformat(tr_text("Invalid arguments to unary operator '%s': %s."), get_operator_text(node->op), text));
					}
					return nullptr;
				}
				if (i == next_op) {
					break;
				}
			}
			continue;
		}

		const int before = prev_of[next_op];
		const int after = next_of[next_op];
		if (op == OP_SELECT_IF || op == OP_SELECT_ELSE) {
			if (before == -1 || after == -1) {
				_set_parser_bug_error();
				return nullptr;
			}
			// The entries must read condition, "?", value, ":", value. Since nested parses have
			// reduced both values to single entries, the colon has to be exactly two places after
			// the "?". An OP_SELECT_ELSE picked as the operator itself means a colon came without
			// its "?".
			const int colon = next_of[after];
			if (op != OP_SELECT_IF || colon == -1 || !entries[colon].is_operator || entries[colon].op != OP_SELECT_ELSE) {
				_set_error(tr_text("Missing matching ':' for select operator."));
				return nullptr;
			}
			const int if_false = next_of[colon];
			if (!is_operand(before) || !is_operand(after) || !is_operand(if_false)) {
				_set_parser_bug_error();
				return nullptr;
			}
			OperatorNode *node = new_node<OperatorNode>();
			node->op = OP_SELECT_IF;
			node->arguments.push_back(entries[before].node);
			node->arguments.push_back(entries[after].node);
			node->arguments.push_back(entries[if_false].node);
			// The condition's entry takes the whole node and the four others go, so five entries
			// shrink to one. The colon is also waiting in the queue for priority 15, where the
			// alive test passes over it.
			entries.write[before].node = node;
			remove(next_op);
			remove(after);
			remove(colon);
			remove(if_false);
			// Unlike the other operators, a select can yield a struct, so the struct name is
			// requested along with the type and array size.
			if (!_validate_operator(p_block, p_function_info, node, &node->return_cache, &node->return_array_size, &node->struct_name)) {
				if (!error_set) {
					_set_error(vformat(tr_text("Invalid argument to ternary operator: '%s'."), _node_type_text(node->arguments[0]) + ", " + _node_type_text(node->arguments[1]) + ", " + _node_type_text(node->arguments[2])));
				}
				return nullptr;
			}
			continue;
		}

		// Infix.
		if (!is_operand(before) || after == -1) {
			_set_parser_bug_error();
			return nullptr;
		}
		Node *left = entries[before].node;
		if (is_assignment_operator(op)) {
			if (p_block && left->type == Node::NODE_TYPE_VARIABLE) {
				// Records whether the plain variable on the left is constant while the assignment
				// is validated. The flag lives on the block and would outlast this expression,
				// which is why the successful end of the reduction sets it back to true.
				p_block->fold_constant_operators = static_cast<VariableNode *>(left)->is_const;
			}
			String message;
			// Checked before the node is built, so writing to something read-only is reported as
			// such and not as a mismatch of operand types.
			if (!_check_assignment_target(left, p_function_info, &message)) {
				_set_error(message);
				return nullptr;
			}
		}
		if (entries[after].is_operator) {
			// An operator where the right operand belongs: the list is malformed.
			_set_parser_bug_error();
			return nullptr;
		}
		OperatorNode *node = new_node<OperatorNode>();
		node->op = op;
		node->arguments.push_back(left);
		node->arguments.push_back(entries[after].node);
		// The result replaces the left operand, so equal priorities group from the left: "a - b -
		// c" first stores "a - b" in entry 0, and the second minus then finds it as its left
		// operand.
		entries.write[before].node = node;
		remove(next_op);
		remove(after);
		if (!_validate_operator(p_block, p_function_info, node, &node->return_cache, &node->return_array_size)) {
			if (!error_set) {
				_set_error(vformat(tr_text("Invalid arguments to operator '%s': '%s'."), get_operator_text(op), _node_type_text(node->arguments[0]) + ", " + _node_type_text(node->arguments[1])));
			}
			return nullptr;
		}
	}
	if (head == -1 || entries[head].is_operator) {
		_set_error(tr_text("Unexpected end of expression."));
		return nullptr;
	}
	if (p_block) {
		p_block->fold_constant_operators = true;
	}
	if (p_nested) {
		// Hands the reduced entry to the enclosing ternary's list, which is a different vector
		// from r_operands. This append is what places the middle and last parts around the
		// OP_SELECT_ELSE entry.
		p_nested->operands->push_back(entries[head]);
	}
	return entries[head].node;
}

// ---- Calls and constructors.

bool ShaderLanguage::_parse_call_arguments(BlockNode *p_block, const FunctionInfo &p_function_info, OperatorNode *p_call) {
	const ScanPosition position = _save_scan_position();
	if (_scan_token().kind == TK_PARENTHESIS_CLOSE) {
		return true;
	}
	_restore_scan_position(position);
	while (true) {
		const ScanPosition before = _save_scan_position();
		// A completion cursor may stand before an argument and is skipped; any other token is put
		// back as the start of the argument.
		if (_scan_token().kind != TK_CURSOR) {
			_restore_scan_position(before);
		}
		Node *argument = _parse_folded_expression(p_block, p_function_info);
		if (!argument) {
			return false;
		}
		if (in_global_constant && argument->type == Node::NODE_TYPE_VARIABLE && !static_cast<VariableNode *>(argument)->is_const) {
			_set_error(tr_text("Expected constant expression."));
			return false;
		}
		p_call->arguments.push_back(argument);
		const TokenKind next = _scan_token().kind;
		if (next == TK_PARENTHESIS_CLOSE) {
			return true;
		}
		if (next != TK_COMMA) {
			_set_error(tr_text("Expected ',' or ')' after argument."));
			return false;
		}
	}
}

// Treats "vec3(...)" as a call whose callee is the type's name and lets _validate_function_call
// find the matching form and its return type. The finished call goes through _reduce_expression so
// that a constructor made of constants has the chance to fold into a constant.
ShaderLanguage::Node *ShaderLanguage::_parse_constructor(BlockNode *p_block, const FunctionInfo &p_function_info, DataType p_type) {
	OperatorNode *call = new_node<OperatorNode>();
	call->op = OP_CONSTRUCT;
	VariableNode *name = new_node<VariableNode>();
	name->name = get_datatype_name(p_type);
	name->written_name = name->name;
	call->arguments.push_back(name);
	if (!_parse_call_arguments(p_block, p_function_info, call)) {
		return nullptr;
	}
	if (!_validate_function_call(p_block, p_function_info, call, &call->return_cache, &call->struct_name)) {
		if (!error_set) {
			_set_error(vformat(tr_text("No matching constructor found for: '%s'."), String(name->name)));
		}
		return nullptr;
	}
	return _reduce_expression(p_block, call);
}

// Values are positional: each member in declaration order takes exactly one value and there are no
// defaults. A struct of two members expects "," after the first value and ")" after the second, so
// too few or too many values show up as the wrong separator.
ShaderLanguage::Node *ShaderLanguage::_parse_struct_constructor(BlockNode *p_block, const FunctionInfo &p_function_info, const StringName &p_struct_name) {
	OperatorNode *call = new_node<OperatorNode>();
	call->op = OP_STRUCT;
	call->return_cache = TYPE_STRUCT;
	call->struct_name = p_struct_name;
	VariableNode *name = new_node<VariableNode>();
	name->name = p_struct_name;
	name->written_name = p_struct_name;
	call->arguments.push_back(name);
	const List<MemberNode *> &members = shader->structs[p_struct_name].shader_struct->members;
	int index = 0;
	for (const MemberNode *member : members) {
		Node *value = nullptr;
		if (member->array_size > 0) {
			// Array members go to the array initializer with the member's own type and size,
			// because a brace list by itself does not carry them.
			value = _parse_typed_array_initializer(p_block, p_function_info, member->datatype, member->struct_name, member->array_size);
			if (!value) {
				return nullptr;
			}
		} else {
			value = _parse_folded_expression(p_block, p_function_info);
			if (!value || !_check_datatype_match(member->datatype, member->struct_name, member->array_size, value->get_datatype(), value->get_datatype_name(), value->get_array_size())) {
				return nullptr;
			}
		}
		call->arguments.push_back(value);
		const bool last = ++index == members.size();
		if (_scan_token().kind != (last ? TK_PARENTHESIS_CLOSE : TK_COMMA)) {
			_set_expected_error(last ? ")" : ",");
			return nullptr;
		}
	}
	return call;
}

// Handles calls to built-ins, user functions and array methods. The arguments are parsed first
// because their types select the overload; then the call is noted in the caller's records, checked
// against stage limits and validated. For a matched user function the return type comes from its
// declaration and each argument is checked against its parameter.
ShaderLanguage::Node *ShaderLanguage::_parse_call_operand(BlockNode *p_block, const FunctionInfo &p_function_info, const StringName &p_name) {
	// User functions are refused where a constant is required, while built-in names go on to the
	// normal checks.
	if (in_global_constant && shader->functions.has(p_name)) {
		_set_error(tr_text("Expected constant expression."));
		return nullptr;
	}
	OperatorNode *call = new_node<OperatorNode>();
	call->op = OP_CALL;
	VariableNode *callee = new_node<VariableNode>();
	callee->name = p_name;
	callee->written_name = p_name;
	call->arguments.push_back(callee);
	const bool arguments_parsed = _parse_call_arguments(p_block, p_function_info, call);

	// A local variable hides a function of the same name, so the search climbs from the innermost
	// block outwards. With no block there is nothing to search.
	for (const BlockNode *block = p_block; block; block = block->parent_block) {
		if (block->variables.has(p_name)) {
			_set_error(tr_text("Expected a function name."));
			return nullptr;
		}
	}

	// Overload selection among the shader's own functions.
	const ShaderNode::Function *matched = nullptr;
	if (current_call_tag == CALL_TAG_GLOBAL) {
		const int argument_count = call->arguments.size() - 1;
		const int *overloads = overload_count.getptr(p_name);
		const bool overloaded = overloads && *overloads > 0;
		// Starting at -1 lets a candidate with no exact match at all still provide a name. The
		// name of the closest candidate is kept even if no overload fits, while matched is set
		// just for a full fit.
		int best_exact = -1;
		for (const ShaderNode::Function &candidate : shader->vfunctions) {
			// written_name is what the source says and may be shared by several overloads, while
			// name identifies one of them. That is why callee->name is replaced after the choice,
			// and messages keep using written_name.
			if (!candidate.callable || candidate.written_name != p_name || candidate.function->arguments.size() != argument_count) {
				continue;
			}
			int exact = 0;
			bool all_pass = true;
			for (int j = 0; j < argument_count; j++) {
				const FunctionNode::Argument &parameter = candidate.function->arguments[j];
				Node *argument = call->arguments[j + 1];
				if (argument->get_datatype() == parameter.type && argument->get_array_size() == parameter.array_size) {
					// Two struct parameters share the type TYPE_STRUCT, so the struct names have
					// to agree as well.
					if (parameter.type == TYPE_STRUCT && StringName(argument->get_datatype_name()) != parameter.struct_name) {
						all_pass = false;
						break;
					}
					exact++;
					continue;
				}
				// A literal may adapt to a scalar parameter, so f(1) can reach a single f(float).
				// With overloads this is switched off: given f(int) and f(float), the call f(1.0)
				// fails the first outright and matches the second exactly, where a conversion
				// would have accepted the first one found.
				const bool converts = !overloaded && scalar_type_of(parameter.type) == parameter.type && parameter.array_size == 0 && argument->type == Node::NODE_TYPE_CONSTANT && convert_constant(static_cast<ConstantNode *>(argument), parameter.type);
				if (!converts) {
					all_pass = false;
					break;
				}
			}
			if (exact > best_exact) {
				best_exact = exact;
				callee->name = candidate.name;
			}
			if (all_pass) {
				callee->name = candidate.name;
				matched = &candidate;
				// Both records of the caller (by name and in declaration order) list its callees.
				for (ShaderNode::Function &caller : shader->vfunctions) {
					if (caller.name == current_function) {
						caller.uses_function.insert(candidate.name);
						break;
					}
				}
				if (ShaderNode::Function *caller = shader->functions.getptr(current_function)) {
					caller->uses_function.insert(candidate.name);
				}
				break;
			}
		}
	}
	if (!arguments_parsed) {
		return nullptr;
	}
	const StringName name = callee->name;
	CallInfo *caller_info = _call_info_of(current_function);
	// Links caller to callee so that restricted uses deeper in the call chain can be found from
	// the caller. A function's call to itself is left out, which avoids a direct loop in that
	// graph, and names without a record, such as built-ins, are not linked.
	if (name != current_function && caller_info) {
		if (CallInfo *callee_info = calls_info.getptr(name)) {
			caller_info->callees.push_back(callee_info);
		}
	}

	// Built-ins that only fragment-like processing may reach.
	bool recorded_now = false;
	// Adds the call to the caller's list with the position after its arguments. Outside a function
	// there is no list, and recorded_now stays false.
	auto record_restricted = [&]() {
		if (caller_info) {
			CallInfo::Item item;
			item.kind = CallInfo::Item::ITEM_KIND_NAME;
			item.position = _save_scan_position();
			caller_info->restricted_uses.push_back(Pair<StringName, CallInfo::Item>(name, item));
			recorded_now = true;
		}
	};
	bool is_stage_function = false;
	for (const KeyValue<StringName, FunctionInfo> &entry : *stage_functions_map) {
		if (entry.value.stage_functions.has(name)) {
			is_stage_function = true;
			break;
		}
	}
	if (fragment_builtins_allowed && is_stage_function) {
		record_restricted();
	} else if (is_fragment_only_function(name)) {
		if (!fragment_builtins_allowed) {
			_set_error(vformat(tr_text("Built-in function '%s' is not supported for the '%s' shader type."), String(name), String(shader_type_name)));
			return nullptr;
		}
		record_restricted();
	}
	// Inside the vertex function the stage is known, so a restricted use can be refused on the
	// spot. In a helper function the use has just been recorded, since its stage depends on who
	// calls it.
	if (fragment_builtins_allowed && current_function == vertex_function_name() && stage_functions_map->has(vertex_function_name())) {
		CallInfo *vertex_info = _call_info_of(vertex_function_name());
		if (!_validate_restricted_usage(name, vertex_info, recorded_now)) {
			return nullptr;
		}
	}

	bool is_user_function = false;
	if (!_validate_function_call(p_block, p_function_info, call, &call->return_cache, &call->struct_name, &is_user_function)) {
		if (!error_set) {
			_set_error(vformat(tr_text("No matching function found for: '%s'."), String(callee->written_name)));
		}
		return nullptr;
	}
	if (matched) {
		// _validate_function_call has no output for an array size, so a function that returns an
		// array gets its size here. Without it the call would look like a single value to the
		// postfix and operator checks.
		call->return_cache = matched->function->return_type;
		call->struct_name = matched->function->return_struct_name;
		call->return_array_size = matched->function->return_array_size;
		if (!_check_user_call_arguments(p_block, p_function_info, call, is_user_function)) {
			return nullptr;
		}
	}
	return call;
}

// Checks each argument of a user call against the parameter it fills, in three independent steps:
// the stage of a varying, whether a written parameter gets something writable, and the texture
// bound to a sampler. base_function is the function that contains the call, while call_function is
// the one being called.
bool ShaderLanguage::_check_user_call_arguments(BlockNode *p_block, const FunctionInfo &p_function_info, OperatorNode *p_call, bool p_is_user_function) {
	FunctionNode *base_function = _enclosing_function(p_block);
	if (!base_function) {
		ERROR_MSG("Parameter \"base_function\" is null.");
		// A user function called outside any function (a uniform's default, an array size).
		_set_error(tr_text("Expected constant expression."));
		return false;
	}
	const VariableNode *callee = static_cast<VariableNode *>(p_call->arguments[0]);
	const ShaderNode::Function *record = shader->functions.getptr(callee->name);
	CHECK_NULL_V(record, false);
	FunctionNode *call_function = record->function;
	const StringName &vertex = varying_function_names.vertex;
	const StringName &fragment = varying_function_names.fragment;
	const StringName &light = varying_function_names.light;

	for (int i = 0; i < call_function->arguments.size() && i + 1 < p_call->arguments.size(); i++) {
		const FunctionNode::Argument &parameter = call_function->arguments[i];
		const ArgumentQualifier qualifier = parameter.qualifier;
		Node *argument = p_call->arguments[i + 1];
		// Just arguments that are a variable or an array have a name to look up. A member or a
		// computed value skips the varying and sampler steps but still goes through the constness
		// step.
		const bool named = argument->type == Node::NODE_TYPE_VARIABLE || argument->type == Node::NODE_TYPE_ARRAY;
		const StringName argument_name = argument->type == Node::NODE_TYPE_VARIABLE ? static_cast<VariableNode *>(argument)->name : (argument->type == Node::NODE_TYPE_ARRAY ? static_cast<ArrayNode *>(argument)->name : StringName());

		// Varyings: by the stage that wrote them.
		if (named) {
			if (const ShaderNode::Varying *varying = shader->varyings.getptr(argument_name)) {
				bool allowed = false;
				switch (varying->stage) {
					case ShaderNode::Varying::STAGE_UNASSIGNED:
						// Nobody has written the varying yet, so it may be passed for reading, but
						// an out or inout parameter would write it without the assignment check
						// that fixes its stage.
						allowed = qualifier == ARGUMENT_QUALIFIER_IN;
						break;
					case ShaderNode::Varying::STAGE_ASSIGNED_IN_VERTEX:
						// After the vertex stage has written it, the varying can be read from any
						// function, and just the vertex function may hand it to a parameter that
						// writes.
						allowed = qualifier == ARGUMENT_QUALIFIER_IN || current_function == vertex;
						break;
					case ShaderNode::Varying::STAGE_ASSIGNED_IN_FRAGMENT:
						// For a varying written in fragment, reading is open to the fragment and
						// light functions and writing to fragment alone. A call from any other
						// function, helpers included, is refused.
						allowed = (qualifier == ARGUMENT_QUALIFIER_IN && (current_function == fragment || current_function == light)) || (qualifier != ARGUMENT_QUALIFIER_IN && current_function == fragment);
						break;
				}
				if (!allowed) {
					_set_error(vformat(tr_text("Varying '%s' cannot be passed for the '%s' parameter in that context."), String(argument_name), qualifier_text(qualifier)));
					return false;
				}
			}
		}

		// Constness, where the parameter is written or declared const.
		if (parameter.is_const || qualifier != ARGUMENT_QUALIFIER_IN) {
			bool refused = false;
			switch (argument->type) {
				case Node::NODE_TYPE_CONSTANT:
				case Node::NODE_TYPE_OPERATOR:
				case Node::NODE_TYPE_ARRAY_CONSTRUCT:
					// Literals, operator results and array constructors have no storage that an
					// out or inout parameter could write back to.
					refused = !parameter.is_const;
					break;
				case Node::NODE_TYPE_ARRAY: {
					const ArrayNode *array = static_cast<ArrayNode *>(argument);
					// An array node that carries a method call stands for the method's result and
					// not for the array, so it counts as a value even when the array itself can be
					// written.
					refused = (array->call_expression || array->is_const) && !parameter.is_const;
				} break;
				case Node::NODE_TYPE_VARIABLE:
					refused = static_cast<VariableNode *>(argument)->is_const && !parameter.is_const;
					break;
				case Node::NODE_TYPE_MEMBER:
					// The member's own node says nothing about constness, so the flag taken from
					// the start of the operand decides: for a constant c, passing "c.x" to an
					// inout parameter is refused.
					refused = static_cast<MemberNode *>(argument)->basetype_const && qualifier != ARGUMENT_QUALIFIER_IN;
					break;
				default:
					break;
			}
			if (!refused && named) {
				// The name is looked up as well, whatever the node says about itself, which brings
				// in uniforms and read-only built-ins.
				const BuiltInInfo *built_in = p_function_info.built_ins.getptr(argument_name);
				refused = shader->constants.has(argument_name) || shader->uniforms.has(argument_name) || (built_in && built_in->constant);
			}
			if (refused) {
				_set_error(vformat(tr_text("A constant value cannot be passed for the '%s' parameter."), qualifier_text(qualifier)));
				return false;
			}
		}

		// Samplers: bind the callee's parameter to the texture passed in.
		if (!is_sampler_type(parameter.type) || !named) {
			continue;
		}
		const ShaderNode::Uniform *uniform = shader->uniforms.getptr(argument_name);
		// A sampler argument comes from one of three places: a built-in texture, a parameter of
		// the calling function, or a uniform. A uniform is looked up first, so it takes precedence
		// over a built-in of the same name.
		if (!uniform && p_function_info.built_ins.has(argument_name)) {
			static const StringName radiance("RADIANCE", true);
		if (p_is_user_function && argument_name == radiance) {
				_set_error(tr_text("Unable to pass RADIANCE texture sampler as a parameter to a custom function. Consider sampling it in the main function and then passing the vector result to the custom function."));
				return false;
			}
			if (!_propagate_function_call_sampler_builtin_reference(callee->name, i, argument_name)) {
				return false;
			}
		} else if (!uniform) {
			FunctionNode::Argument *base_argument = nullptr;
			for (int j = 0; j < base_function->arguments.size(); j++) {
				if (base_function->arguments[j].name == argument_name) {
					base_argument = &base_function->arguments.write[j];
					break;
				}
			}
			if (!base_argument) {
				ERROR_MSG("Condition \"!found\" is true. Continuing.");
				continue;
			}
			if (!base_argument->tex_forwards.has(callee->name)) {
				base_argument->tex_forwards.insert(callee->name, HashSet<int>());
			}
			// The caller's own parameter has no known texture at this point, so the link is stored
			// instead: which callee receives it and at which position. If g(sampler2D s) calls
			// h(s), then s.tex_forwards holds index 0 under h. A set is used because the same
			// sampler may be passed for several parameters.
			base_argument->tex_forwards[callee->name].insert(i);
		} else {
			if (uniform->type != parameter.type) {
				ERROR_MSG("Condition \"u->type != call_function->arguments[i].type\" is true. Continuing.");
				continue;
			}
			RendererCompositor *compositor = RendererCompositor::get_singleton();
			const bool multiview_hint = uniform->hint == ShaderNode::Uniform::HINT_SCREEN_TEXTURE || uniform->hint == ShaderNode::Uniform::HINT_NORMAL_ROUGHNESS_TEXTURE || uniform->hint == ShaderNode::Uniform::HINT_DEPTH_TEXTURE;
			// The singleton may be null, so it is tested before it is asked about XR. The three
			// hints name screen, depth and normal textures, which are multiview while XR is
			// enabled; with XR off they pass like other uniforms.
			if (compositor && compositor->is_xr_enabled() && p_is_user_function && multiview_hint) {
				_set_error(tr_text("Unable to pass a multiview texture sampler as a parameter to a custom function. Consider sampling it in the main function and then passing the vector result to the custom function."));
				return false;
			}
			// The callee's parameter takes over the filter, repeat and hint of the uniform. A
			// false result means the settings could not be applied, and the whole call fails.
			if (!_propagate_function_call_sampler_uniform_settings(callee->name, i, uniform->filter, uniform->repeat, uniform->hint)) {
				return false;
			}
		}
	}
	return true;
}
