// ShaderLanguage operator typing: which operand types each operator accepts and what it yields.
// The check reads only the operator and its operands' types, struct names and array sizes;
// accepted operators over constants are then folded.
#include "servers/rendering/shader_language.h"

#include "core/errors/error_macros.h"

namespace {

using SL = ShaderLanguage;

// Both ends are included; the helpers built on this depend on the DataType enum keeping each
// family of types contiguous.
bool in_range(SL::DataType p_type, SL::DataType p_first, SL::DataType p_last) {
	return p_type >= p_first && p_type <= p_last;
}

bool is_numeric(SL::DataType p_type) {
	return in_range(p_type, SL::TYPE_INT, SL::TYPE_MAT4);
}

bool is_ivec(SL::DataType p_type) {
	return in_range(p_type, SL::TYPE_IVEC2, SL::TYPE_IVEC4);
}

bool is_uvec(SL::DataType p_type) {
	return in_range(p_type, SL::TYPE_UVEC2, SL::TYPE_UVEC4);
}

bool is_vec(SL::DataType p_type) {
	return in_range(p_type, SL::TYPE_VEC2, SL::TYPE_VEC4);
}

bool is_mat(SL::DataType p_type) {
	return in_range(p_type, SL::TYPE_MAT2, SL::TYPE_MAT4);
}

// A vector and the matrix of its size (vec2 with mat2, ...).
bool vector_matches_matrix(SL::DataType p_vector, SL::DataType p_matrix) {
	// Equal offsets mean equal sizes: TYPE_VEC3 and TYPE_MAT3 each lie one past the first of their
	// family.
	return is_vec(p_vector) && is_mat(p_matrix) && p_vector - SL::TYPE_VEC2 == p_matrix - SL::TYPE_MAT2;
}

// The result of an integer pair (modulo, shifts, bitwise), or TYPE_VOID when refused.
SL::DataType integer_pair(SL::DataType p_left, SL::DataType p_right) {
	if ((p_left == SL::TYPE_INT || p_left == SL::TYPE_UINT) && p_right == p_left) {
		return p_left;
	}
	// The result is the left type, so a vector on the left may take a scalar on the right but not
	// the reverse: ivec2 << int gives ivec2, int << ivec2 is refused.
	if (is_ivec(p_left) && (p_right == SL::TYPE_INT || p_right == p_left)) {
		return p_left;
	}
	if (is_uvec(p_left) && (p_right == SL::TYPE_UINT || p_right == p_left)) {
		return p_left;
	}
	return SL::TYPE_VOID;
}

// An indexed array counts as a single element, so an element of a float[3] can be assigned to a
// plain float.
int effective_array_size(const SL::Node *p_node) {
	return p_node->is_indexed() ? 0 : p_node->get_array_size();
}

} // namespace

// Returns false for refused types and also when folding fails, as on 1 / 0. Past the two checks at
// the top, the outputs are written even for a refused operator.
bool ShaderLanguage::_validate_operator(BlockNode *p_block, const FunctionInfo &p_function_info, OperatorNode *p_op, DataType *r_ret_type, int *r_ret_size, StringName *r_ret_struct_name) {
	// A conditional is typed as one OP_SELECT_IF holding condition, true value and false value, so
	// OP_SELECT_ELSE has no typing of its own.
	if (p_op->op == OP_SELECT_ELSE || p_op->op >= OP_CALL) {
		FAIL_V(false);
	}
	const int needed = p_op->op == OP_SELECT_IF ? 3 : ((p_op->op == OP_NOT || p_op->op == OP_NEGATE || p_op->op == OP_BIT_INVERT || p_op->op == OP_INCREMENT || p_op->op == OP_DECREMENT || p_op->op == OP_POST_INCREMENT || p_op->op == OP_POST_DECREMENT) ? 1 : 2);
	CHECK_FAIL_V(p_op->arguments.size() < needed, false);

	DataType result = TYPE_VOID;
	int result_size = 0;
	String struct_name;
	bool valid = false;

	const DataType a = p_op->arguments[0]->get_datatype();
	const DataType b = needed > 1 ? p_op->arguments[1]->get_datatype() : TYPE_VOID;
	// Whole arrays are handled by assignment and selection alone; the default branch refuses them,
	// equality included.
	bool has_array = false;
	for (int i = 0; i < needed; i++) {
		has_array = has_array || effective_array_size(p_op->arguments[i]) > 0;
	}

	switch (p_op->op) {
		case OP_ASSIGN: {
			Node *target = p_op->arguments[0];
			Node *value = p_op->arguments[1];
			if (effective_array_size(target) != effective_array_size(value)) {
				break;
			}
			// TYPE_STRUCT does not tell which struct is meant, so the struct names decide.
			if (a == TYPE_STRUCT || b == TYPE_STRUCT) {
				valid = target->get_datatype_name() == value->get_datatype_name();
			} else {
				valid = a == b;
			}
			result = a;
			result_size = effective_array_size(target);
		} break;
		case OP_SELECT_IF: {
			Node *if_true = p_op->arguments[1];
			Node *if_false = p_op->arguments[2];
			const DataType c = if_false->get_datatype();
			if (effective_array_size(if_true) != effective_array_size(if_false)) {
				break;
			}
			// Branches of different types are refused, yet the true branch's type and size are
			// still reported.
			if (b != c) {
				result = b;
				result_size = effective_array_size(if_true);
				break;
			}
			if (b == TYPE_STRUCT) {
				if (if_true->get_datatype_name() != if_false->get_datatype_name()) {
					break;
				}
				struct_name = if_true->get_datatype_name();
			}
			valid = a == TYPE_BOOL && !is_sampler_type(b);
			result = b;
			result_size = effective_array_size(if_true);
		} break;
		default: {
			if (has_array) {
				break;
			}
			switch (p_op->op) {
				case OP_EQUAL:
				case OP_NOT_EQUAL:
					// Values of two different structs, and samplers, have no equality.
					valid = a == b && !is_sampler_type(a) && (a != TYPE_STRUCT || p_op->arguments[0]->get_datatype_name() == p_op->arguments[1]->get_datatype_name());
					result = TYPE_BOOL;
					break;
				case OP_LESS:
				case OP_LESS_EQUAL:
				case OP_GREATER:
				case OP_GREATER_EQUAL:
					// Ordering is for scalars of one kind: int < uint and vec2 < vec2 are both
					// refused.
					valid = a == b && (a == TYPE_INT || a == TYPE_UINT || a == TYPE_FLOAT);
					result = TYPE_BOOL;
					break;
				case OP_AND:
				case OP_OR:
					valid = a == TYPE_BOOL && b == TYPE_BOOL;
					result = TYPE_BOOL;
					break;
				case OP_NOT:
					valid = a == TYPE_BOOL;
					result = TYPE_BOOL;
					break;
				case OP_NEGATE:
				case OP_INCREMENT:
				case OP_DECREMENT:
				case OP_POST_INCREMENT:
				case OP_POST_DECREMENT:
					// The range ends at TYPE_VEC4, which leaves matrices out of negation and
					// stepping.
					valid = in_range(a, TYPE_INT, TYPE_VEC4);
					result = a;
					break;
				case OP_BIT_INVERT:
					valid = in_range(a, TYPE_INT, TYPE_UVEC4);
					result = a;
					break;
				case OP_ADD:
				case OP_SUB:
				case OP_MUL:
				case OP_DIV: {
					// Sorting by enum value lets one test cover both operand orders, because a
					// scalar type precedes its vectors and vectors precede matrices: float * vec3
					// and vec3 * float both give lo float, hi vec3.
					const DataType lo = MIN(a, b);
					const DataType hi = MAX(a, b);
					if (lo == hi) {
						valid = is_numeric(lo);
						result = lo;
					} else if ((lo == TYPE_INT && is_ivec(hi)) || (lo == TYPE_UINT && is_uvec(hi)) || (lo == TYPE_FLOAT && (is_vec(hi) || is_mat(hi)))) {
						valid = true;
						result = hi;
					} else if (p_op->op == OP_MUL && vector_matches_matrix(lo, hi)) {
						// A vector times its matrix yields a vector in either order, and the
						// vector type is always lo.
						valid = true;
						result = lo;
					}
				} break;
				case OP_ASSIGN_ADD:
				case OP_ASSIGN_SUB:
				case OP_ASSIGN_MUL:
				case OP_ASSIGN_DIV:
					// Unlike the plain operators this is not symmetric, as the result must fit the
					// left operand: vec3 *= float and vec3 *= mat3 pass, float *= vec3 and mat3 *=
					// vec3 do not.
					if ((a == b && is_numeric(a)) || (is_ivec(a) && b == TYPE_INT) || (is_uvec(a) && b == TYPE_UINT) || ((is_vec(a) || is_mat(a)) && b == TYPE_FLOAT) ||
							(p_op->op == OP_ASSIGN_MUL && vector_matches_matrix(a, b))) {
						valid = true;
						result = a;
					}
					break;
				case OP_MOD:
				case OP_SHIFT_LEFT:
				case OP_SHIFT_RIGHT:
				case OP_ASSIGN_MOD:
				case OP_ASSIGN_SHIFT_LEFT:
				case OP_ASSIGN_SHIFT_RIGHT:
				case OP_ASSIGN_BIT_AND:
				case OP_ASSIGN_BIT_OR:
				case OP_ASSIGN_BIT_XOR:
					result = integer_pair(a, b);
					valid = result != TYPE_VOID;
					break;
				case OP_BIT_AND:
				case OP_BIT_OR:
				case OP_BIT_XOR:
					result = integer_pair(a, b);
					// The bitwise operators do not depend on operand order, so a scalar on the
					// left is accepted by trying the swapped pair: int & ivec2 gives ivec2.
					if (result == TYPE_VOID) {
						result = integer_pair(b, a);
					}
					valid = result != TYPE_VOID;
					break;
				default:
					break;
			}
		} break;
	}

	if (r_ret_type) {
		*r_ret_type = result;
	}
	if (r_ret_size) {
		*r_ret_size = result_size;
	}
	if (r_ret_struct_name) {
		*r_ret_struct_name = struct_name;
	}
	// Folding relies on the type check having passed, since the evaluators do not repeat it.
	// Without a block folding still takes place; a block can switch it off through
	// fold_constant_operators.
	if (valid && (!p_block || p_block->fold_constant_operators)) {
		valid = _eval_operator(p_block, p_function_info, p_op);
	}
	return valid;
}
