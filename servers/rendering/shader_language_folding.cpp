// ShaderLanguage constant folding: operators over constant operands are evaluated while parsing
// (32-bit wrapping integers, 32-bit floats, checked integer division), and constructors of
// constants and negated constants are reduced to constant nodes.
#include "servers/rendering/shader_language.h"

#include "core/errors/error_macros.h"
#include "core/string/translation_server.h"

#include <cstring>

namespace {

using SL = ShaderLanguage;

// Rests on the order of the DataType enum: the signed and unsigned integer types must stay one
// unbroken run from TYPE_INT to TYPE_UVEC4, or the arithmetic below would pick the wrong view of a
// Scalar.
bool is_integer_kind(SL::DataType p_type) {
	return p_type >= SL::TYPE_INT && p_type <= SL::TYPE_UVEC4;
}

// Signedness matters below for ordering, division, modulo and right shift; the other integer
// operators give the same bits for both kinds.
bool is_signed_kind(SL::DataType p_type) {
	return p_type >= SL::TYPE_INT && p_type <= SL::TYPE_IVEC4;
}

bool is_matrix(SL::DataType p_type) {
	return p_type >= SL::TYPE_MAT2 && p_type <= SL::TYPE_MAT4;
}

// Float equality by value: 0.0 equals -0.0, NaN equals nothing.
bool same_component(SL::Scalar p_a, SL::Scalar p_b, SL::DataType p_type) {
	switch (SL::scalar_type_of(p_type)) {
		case SL::TYPE_BOOL:
			return p_a.boolean == p_b.boolean;
		case SL::TYPE_INT:
		case SL::TYPE_UINT:
			// Equal bits mean equal integers, signed or not, so one comparison serves both kinds.
			return p_a.uint == p_b.uint;
		default:
			return p_a.real == p_b.real;
	}
}

} // namespace

// An empty result means "not folded" rather than failure. p_type is the type of the operator's
// result and also sets how many components p_value must have.
Vector<ShaderLanguage::Scalar> ShaderLanguage::_eval_unary_vector(const Vector<Scalar> &p_value, DataType p_type, Operator p_op) {
	const int count = get_cardinality(p_type);
	Vector<Scalar> result;
	// An operand without known values arrives empty, so its size differs from count and the
	// operator is left unevaluated.
	if (p_value.size() != count) {
		return result;
	}
	result.resize(count);
	for (int i = 0; i < count; i++) {
		Scalar component; // a zero word before its view is written
		switch (p_op) {
			case OP_NOT:
				component.boolean = !p_value[i].boolean;
				break;
			case OP_NEGATE:
				if (is_integer_kind(p_type)) {
					component.uint = 0u - p_value[i].uint; // wraps: the most negative int stays itself
				} else {
					component.real = -p_value[i].real;
				}
				break;
			case OP_BIT_INVERT:
				component.uint = ~p_value[i].uint;
				break;
			default:
				return Vector<Scalar>();
		}
		result.write[i] = component;
	}
	return result;
}

// p_result_type chooses between integer and float arithmetic. p_operand_type serves the ordering
// operators, whose bool result says nothing about how to read the operands. r_result is written
// only when true is returned.
bool ShaderLanguage::_eval_binary_scalar(Scalar p_a, Scalar p_b, Operator p_op, DataType p_result_type, DataType p_operand_type, Scalar &r_result) {
	Scalar result;
	const bool integer = is_integer_kind(p_result_type);
	const bool signed_kind = is_signed_kind(p_result_type);
	switch (p_op) {
		case OP_LESS:
		case OP_LESS_EQUAL:
		case OP_GREATER:
		case OP_GREATER_EQUAL: {
			// Compared in the operands' own kind.
			int order;
			if (is_signed_kind(p_operand_type)) {
				order = p_a.sint < p_b.sint ? -1 : (p_a.sint > p_b.sint ? 1 : 0);
			} else if (is_integer_kind(p_operand_type)) {
				order = p_a.uint < p_b.uint ? -1 : (p_a.uint > p_b.uint ? 1 : 0);
			} else {
				// A float pair can be unordered: with NaN all three flags are false, so each of
				// the four operators yields false. Giving such a pair an order of 0, as equal
				// integers get, would make NaN <= 1.0 true.
				const bool less = p_a.real < p_b.real;
				const bool greater = p_a.real > p_b.real;
				const bool equal = p_a.real == p_b.real;
				bool value = false;
				switch (p_op) {
					case OP_LESS:
						value = less;
						break;
					case OP_LESS_EQUAL:
						value = less || equal;
						break;
					case OP_GREATER:
						value = greater;
						break;
					default:
						value = greater || equal;
						break;
				}
				result.boolean = value;
				r_result = result;
				return true;
			}
			switch (p_op) {
				case OP_LESS:
					result.boolean = order < 0;
					break;
				case OP_LESS_EQUAL:
					result.boolean = order <= 0;
					break;
				case OP_GREATER:
					result.boolean = order > 0;
					break;
				default:
					result.boolean = order >= 0;
					break;
			}
		} break;
		case OP_AND:
			result.boolean = p_a.boolean && p_b.boolean;
			break;
		case OP_OR:
			result.boolean = p_a.boolean || p_b.boolean;
			break;
		case OP_ADD:
			if (integer) {
				// Unsigned addition is defined on overflow and gives the two's complement bits:
				// 2147483647 + 1 becomes 0x80000000, which sint reads as -2147483648. Subtraction
				// and multiplication rely on the same.
				result.uint = p_a.uint + p_b.uint;
			} else {
				result.real = p_a.real + p_b.real;
			}
			break;
		case OP_SUB:
			if (integer) {
				result.uint = p_a.uint - p_b.uint;
			} else {
				result.real = p_a.real - p_b.real;
			}
			break;
		case OP_MUL:
			if (integer) {
				result.uint = p_a.uint * p_b.uint;
			} else {
				result.real = p_a.real * p_b.real;
			}
			break;
		case OP_DIV:
			if (!integer) {
				// A zero divisor is no error for floats; the quotient becomes an infinity or NaN.
				result.real = p_a.real / p_b.real;
				break;
			}
			// The unsigned view detects zero for both integer kinds. The false returned here
			// passes through _eval_binary_vector and _eval_operator and makes _validate_operator
			// refuse the expression.
			if (p_b.uint == 0) {
				_set_error(TranslationServer::translate_text("Division by zero error."));
				return false;
			}
			if (signed_kind) {
				// The most negative int divided by -1 stays itself instead of overflowing.
				result.sint = (p_b.sint == -1) ? int32_t(0u - p_a.uint) : p_a.sint / p_b.sint;
			} else {
				result.uint = p_a.uint / p_b.uint;
			}
			break;
		case OP_MOD:
			// Modulo has no float branch because _validate_operator accepts only integer operands
			// for it.
			if (p_b.uint == 0) {
				_set_error(TranslationServer::translate_text("Modulo by zero error."));
				return false;
			}
			if (signed_kind) {
				// The remainder by -1 is 0 for any int; the shortcut avoids dividing the most
				// negative int by -1, which is undefined in C++. Otherwise the sign follows the
				// dividend: -7 % 3 gives -1.
				result.sint = (p_b.sint == -1) ? 0 : p_a.sint % p_b.sint;
			} else {
				result.uint = p_a.uint % p_b.uint;
			}
			break;
		case OP_SHIFT_LEFT:
			// The mask keeps the distance within 0 to 31, since shifting a 32-bit value by 32 or
			// more is undefined in C++: a distance of 33 shifts by 1.
			result.uint = p_a.uint << (p_b.uint & 31u);
			break;
		case OP_SHIFT_RIGHT:
			if (signed_kind) {
				// The signed view carries the sign down, so -8 >> 1 is -4; the unsigned branch
				// fills with zeros.
				result.sint = p_a.sint >> (p_b.uint & 31u);
			} else {
				result.uint = p_a.uint >> (p_b.uint & 31u);
			}
			break;
		case OP_BIT_AND:
			result.uint = p_a.uint & p_b.uint;
			break;
		case OP_BIT_OR:
			result.uint = p_a.uint | p_b.uint;
			break;
		case OP_BIT_XOR:
			result.uint = p_a.uint ^ p_b.uint;
			break;
		default:
			return false;
	}
	r_result = result;
	return true;
}

// An empty result has two meanings that r_valid tells apart: true means the operands are not both
// known, false means the evaluation failed, as on an integer division by zero.
Vector<ShaderLanguage::Scalar> ShaderLanguage::_eval_binary_vector(const Vector<Scalar> &p_a, DataType p_type_a, const Vector<Scalar> &p_b, DataType p_type_b, DataType p_result_type, Operator p_op, bool &r_valid) {
	r_valid = true;
	const int count_a = get_cardinality(p_type_a);
	const int count_b = get_cardinality(p_type_b);
	Vector<Scalar> result;
	if (count_a == 0 || count_b == 0 || p_a.size() != count_a || p_b.size() != count_b) {
		return result;
	}
	// Equality covers the operands as a whole and yields one bool, so it has to leave before the
	// component-wise loop.
	if (p_op == OP_EQUAL || p_op == OP_NOT_EQUAL) {
		bool equal = count_a == count_b;
		for (int i = 0; equal && i < count_a; i++) {
			equal = same_component(p_a[i], p_b[i], p_type_a);
		}
		Scalar value;
		// Comparing against the operator flips the answer for OP_NOT_EQUAL: for (1, 2) and (1, 3)
		// equal is false, so == gives false and != gives true.
		value.boolean = (p_op == OP_EQUAL) == equal;
		result.push_back(value);
		return result;
	}
	const int count = get_cardinality(p_result_type);
	result.resize(count);
	for (int i = 0; i < count; i++) {
		Scalar value;
		// MIN holds a scalar operand at index 0 while the other one advances, so (1, 2, 3) * 2
		// gives (2, 4, 6). It works with the scalar on either side.
		if (!_eval_binary_scalar(p_a[MIN(i, count_a - 1)], p_b[MIN(i, count_b - 1)], p_op, p_result_type, p_type_a, value)) {
			r_valid = false;
			return Vector<Scalar>();
		}
		result.write[i] = value;
	}
	return result;
}

// A leading vector is multiplied with the matrix's columns, a trailing one with its rows. For the
// mat2 values 1, 2, 3, 4 and the vector (5, 6), vector * matrix gives (17, 39) and matrix * vector
// gives (23, 34).
Vector<ShaderLanguage::Scalar> ShaderLanguage::_eval_vector_matrix_product(const Vector<Scalar> &p_a, DataType p_type_a, const Vector<Scalar> &p_b, DataType p_type_b) {
	Vector<Scalar> result;
	if (p_a.size() != get_cardinality(p_type_a) || p_b.size() != get_cardinality(p_type_b)) {
		return result;
	}
	const bool vector_first = !is_matrix(p_type_a);
	const Vector<Scalar> &vector = vector_first ? p_a : p_b;
	const Vector<Scalar> &matrix = vector_first ? p_b : p_a;
	// The indexing below needs a matrix of n * n values; _eval_operator ensures this by pairing a
	// vector only with the matrix of its size.
	const int n = vector.size();
	result.resize(n);
	for (int out = 0; out < n; out++) {
		float sum = 0.0f;
		for (int k = 0; k < n; k++) {
			// Column j, row i sits at j * n + i.
			const float m = vector_first ? matrix[out * n + k].real : matrix[k * n + out].real;
			sum += vector_first ? vector[k].real * m : m * vector[k].real;
		}
		Scalar value;
		value.real = sum;
		result.write[out] = value;
	}
	return result;
}

// Column j, row i of the result is row i of p_a times column j of p_b. As mat2 values, (1, 2, 3,
// 4) times (5, 6, 7, 8) gives (23, 34, 31, 46). Either operand lacking values gives an empty
// result.
Vector<ShaderLanguage::Scalar> ShaderLanguage::_eval_matrix_product(const Vector<Scalar> &p_a, const Vector<Scalar> &p_b, DataType p_type) {
	const int count = get_cardinality(p_type);
	Vector<Scalar> result;
	if (p_a.size() != count || p_b.size() != count) {
		return result;
	}
	const int n = p_type == TYPE_MAT2 ? 2 : (p_type == TYPE_MAT3 ? 3 : 4);
	result.resize(count);
	for (int j = 0; j < n; j++) {
		for (int i = 0; i < n; i++) {
			float sum = 0.0f;
			for (int k = 0; k < n; k++) {
				sum += p_a[k * n + i].real * p_b[j * n + k].real;
			}
			Scalar value;
			value.real = sum;
			result.write[j * n + i] = value;
		}
	}
	return result;
}

// Returns an empty vector when no values are known, also for a null node; the evaluators take that
// as "leave the operator unfolded".
Vector<ShaderLanguage::Scalar> ShaderLanguage::_collect_constant_values(BlockNode *p_block, const FunctionInfo &p_function_info, Node *p_node) {
	if (!p_node) {
		return Vector<Scalar>();
	}
	if (p_node->type != Node::NODE_TYPE_VARIABLE) {
		return p_node->get_values();
	}
	// A named value: a constant local of an enclosing block, a shader constant or a built-in.
	const StringName name = static_cast<VariableNode *>(p_node)->name;
	for (BlockNode *block = p_block; block; block = block->parent_block) {
		if (const BlockNode::Variable *variable = block->variables.getptr(name)) {
			// The innermost declaration ends the search even when its values are empty, so an
			// outer constant of the same name cannot stand in for it.
			return variable->values;
		}
	}
	if (shader) {
		if (const ShaderNode::Constant *constant = shader->constants.getptr(name)) {
			return constant->initializer ? constant->initializer->get_values() : Vector<Scalar>();
		}
	}
	if (const BuiltInInfo *built_in = p_function_info.built_ins.getptr(name)) {
		return built_in->values;
	}
	return Vector<Scalar>();
}

// True means parsing may go on, whether or not anything was folded; false comes only from a failed
// _eval_binary_vector. The outcome lands in p_op->values, which stays empty when an operand is
// unknown.
bool ShaderLanguage::_eval_operator(BlockNode *p_block, const FunctionInfo &p_function_info, OperatorNode *p_op) {
	// Both tests depend on the order of the Operator enum. Assignments, compound ones included,
	// are skipped here and get no folded values.
	if (p_op->op > OP_BIT_INVERT || (p_op->op >= OP_ASSIGN && p_op->op <= OP_ASSIGN_BIT_XOR)) {
		return true;
	}
	if (p_op->op == OP_NOT || p_op->op == OP_NEGATE || p_op->op == OP_BIT_INVERT) {
		if (p_op->arguments.size() < 1) {
			return true;
		}
		p_op->values = _eval_unary_vector(_collect_constant_values(p_block, p_function_info, p_op->arguments[0]), p_op->get_datatype(), p_op->op);
		return true;
	}
	if (p_op->arguments.size() < 2) {
		return true;
	}
	const DataType type_a = p_op->arguments[0]->get_datatype();
	const DataType type_b = p_op->arguments[1]->get_datatype();
	const Vector<Scalar> a = _collect_constant_values(p_block, p_function_info, p_op->arguments[0]);
	const Vector<Scalar> b = _collect_constant_values(p_block, p_function_info, p_op->arguments[1]);
	// Linear algebra products must be caught before the general path, which would multiply
	// matching components: a mat2 times a mat2 is not four separate products. A matrix times a
	// float does belong to the general path.
	if (p_op->op == OP_MUL) {
		const bool vector_matrix = (type_a == TYPE_VEC2 && type_b == TYPE_MAT2) || (type_a == TYPE_VEC3 && type_b == TYPE_MAT3) || (type_a == TYPE_VEC4 && type_b == TYPE_MAT4);
		const bool matrix_vector = (type_b == TYPE_VEC2 && type_a == TYPE_MAT2) || (type_b == TYPE_VEC3 && type_a == TYPE_MAT3) || (type_b == TYPE_VEC4 && type_a == TYPE_MAT4);
		if (vector_matrix || matrix_vector) {
			p_op->values = _eval_vector_matrix_product(a, type_a, b, type_b);
			return true;
		}
		if (is_matrix(type_a) && type_a == type_b) {
			p_op->values = _eval_matrix_product(a, b, type_a);
			return true;
		}
	}
	bool valid = true;
	// The operator's own datatype sets the number of components computed, so it must already be
	// the result type at this point.
	p_op->values = _eval_binary_vector(a, type_a, b, type_b, p_op->get_datatype(), p_op->op, valid);
	return valid;
}

// One operand that is not constant, or a null node, settles the answer as false; true needs the
// whole stack to drain.
bool ShaderLanguage::_is_constant_expression(Node *p_node) {
	// An explicit stack: operator chains such as a + b + c + ... nest as deep as they are long.
	Vector<Node *> pending;
	pending.push_back(p_node);
	while (!pending.is_empty()) {
		Node *node = pending[pending.size() - 1];
		pending.resize(pending.size() - 1);
		if (!node) {
			return false;
		}
		switch (node->type) {
			case Node::NODE_TYPE_OPERATOR: {
				OperatorNode *op = static_cast<OperatorNode *>(node);
				// The callee's name of a call is no value.
				for (int i = op->arguments.size() - 1; i >= (op->op == OP_CALL ? 1 : 0); i--) {
					// Pushing from last to first makes the operands come off the stack in source
					// order.
					pending.push_back(op->arguments[i]);
				}
			} break;
			case Node::NODE_TYPE_CONSTANT:
				break;
			case Node::NODE_TYPE_VARIABLE:
				if (!static_cast<VariableNode *>(node)->is_const) {
					return false;
				}
				break;
			case Node::NODE_TYPE_ARRAY:
				if (!static_cast<ArrayNode *>(node)->is_const) {
					return false;
				}
				break;
			default:
				return false;
		}
	}
	return true;
}

// Callers must go on with the returned node, which may replace p_node. Only constructors and
// negations are reduced; other operators come back as they are, without a look at their operands.
ShaderLanguage::Node *ShaderLanguage::_reduce_expression(BlockNode *p_block, Node *p_node) {
	if (!p_node || p_node->type != Node::NODE_TYPE_OPERATOR) {
		return p_node;
	}
	OperatorNode *op = static_cast<OperatorNode *>(p_node);
	if (op->op == OP_CONSTRUCT) {
		// Argument 0 of a constructor is a variable node and not a value, which is why the loop
		// below starts at 1.
		CHECK_FAIL_V(op->arguments.is_empty() || op->arguments[0]->type != Node::NODE_TYPE_VARIABLE, p_node);
		const DataType type = op->get_datatype();
		const DataType scalar = scalar_type_of(type);
		const int count = get_cardinality(type);
		Vector<Scalar> values;
		for (int i = 1; i < op->arguments.size(); i++) {
			Node *argument = _reduce_expression(p_block, op->arguments[i]);
			op->arguments.write[i] = argument;
			// One unknown argument keeps the whole constructor, but arguments already reduced stay
			// in their slots as constants.
			if (argument->type != Node::NODE_TYPE_CONSTANT) {
				return p_node;
			}
			ConstantNode *constant = static_cast<ConstantNode *>(argument);
			const DataType argument_type = constant->get_datatype();
			// A matching component kind contributes all its components in order, so vec4(vec2(1.0,
			// 2.0), 3.0, 4.0) collects 1, 2, 3, 4.
			if (scalar_type_of(argument_type) == scalar) {
				values.append_array(constant->values);
				continue;
			}
			Scalar converted;
			// Only a scalar of another kind is converted, as the int in vec2(1, 2.0). A vector of
			// another kind, or a failed conversion, leaves the constructor unreduced.
			if (argument_type != scalar_type_of(argument_type) || constant->values.is_empty() || !convert_constant(constant, scalar, &converted)) {
				return p_node;
			}
			values.push_back(converted);
		}
		if (values.size() == 1) {
			// Copied out because values is resized below. A single value fills a vector, vec3(2.0)
			// giving 2, 2, 2, but only the diagonal of a matrix, mat2(3.0) giving 3, 0, 0, 3.
			const Scalar v = values[0];
			if (is_matrix(type)) {
				const int n = type == TYPE_MAT2 ? 2 : (type == TYPE_MAT3 ? 3 : 4);
				values.resize(n * n);
				for (int j = 0; j < n; j++) {
					for (int i = 0; i < n; i++) {
						Scalar entry;
						if (i == j) {
							entry = v;
						}
						values.write[j * n + i] = entry;
					}
				}
			} else {
				while (values.size() < count) {
					values.push_back(v);
				}
			}
		} else if (values.size() != count) {
			// Reached when several values, or none, do not fill the type exactly, as with two
			// values for a vec3; the constructor is then returned unreduced.
			FAIL_V_MSG(p_node, "Failed to reduce expression, values and cardinality mismatch.");
		}
		ConstantNode *folded = new_node<ConstantNode>();
		folded->datatype = type;
		folded->values = values;
		return folded;
	}
	if (op->op == OP_NEGATE && !op->arguments.is_empty()) {
		Node *operand = _reduce_expression(p_block, op->arguments[0]);
		op->arguments.write[0] = operand;
		if (operand->type != Node::NODE_TYPE_CONSTANT) {
			return p_node;
		}
		ConstantNode *constant = static_cast<ConstantNode *>(operand);
		const bool integer = scalar_type_of(constant->datatype) == TYPE_INT || scalar_type_of(constant->datatype) == TYPE_UINT;
		// The constant is negated in place and returned, while the negation node still points at
		// it. Reducing that same negation node again would flip the sign back, so the returned
		// node has to take its place.
		for (int i = 0; i < constant->values.size(); i++) {
			Scalar &value = constant->values.write[i];
			if (integer) {
				value.uint = 0u - value.uint;
			} else {
				value.real = -value.real;
			}
		}
		return constant;
	}
	return p_node;
}
