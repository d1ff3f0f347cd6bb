// Tests of shading-language constant folding: operators over constants (wrapping integers, 32-bit
// floats, checked division), vector and matrix products, constructor and negation reduction, and
// a table of random cases written by the Python model in tools/shader_folding_model.py.
#include "servers/rendering/shader_language.h"

#include "core/io/file_access.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace shader_language_folding_test {

using SL = ShaderLanguage;

// Builds expression nodes by hand and folds them directly, so no shader text is parsed and no type
// check runs before folding. GoogleTest makes a new fixture for each test, so the parser, its
// error state and its nodes are fresh every time. The nodes come from parser.new_node() and are
// not deleted here.
class ShaderLanguageFolding : public testing::Test {
protected:
	SL parser;
	SL::FunctionInfo no_info;

	// A double holds each 32-bit integer exactly, so one list type serves all scalars. The number
	// of values is not checked against p_type, which lets UnfoldedOperators build a vec2 with a
	// single value.
	SL::ConstantNode *constant(SL::DataType p_type, std::initializer_list<double> p_values) {
		SL::ConstantNode *node = parser.new_node<SL::ConstantNode>();
		node->datatype = p_type;
		for (double v : p_values) {
			SL::Scalar s;
			switch (SL::scalar_type_of(p_type)) {
				case SL::TYPE_BOOL:
					s.boolean = v != 0.0;
					break;
				case SL::TYPE_INT:
					s.sint = int32_t(v);
					break;
				case SL::TYPE_UINT:
					// The step through int64_t makes negative values wrap, -1 giving 4294967295;
					// converting a negative double straight to an unsigned type is undefined in
					// C++.
					s.uint = uint32_t(int64_t(v));
					break;
				default:
					s.real = float(v);
					break;
			}
			node->values.push_back(s);
		}
		return node;
	}

	// The caller states the result type, so it must suit the operands: in VectorsAndMatrices a
	// mat2 times a vec2 is given as a vec2, and a mat2 times a mat2 as a mat2.
	SL::OperatorNode *op(SL::Operator p_op, SL::DataType p_result, std::initializer_list<SL::Node *> p_arguments) {
		SL::OperatorNode *node = parser.new_node<SL::OperatorNode>();
		node->op = p_op;
		node->return_cache = p_result;
		for (SL::Node *argument : p_arguments) {
			node->arguments.push_back(argument);
		}
		return node;
	}

	// Folds and returns the values; fails the test when folding reports an error.
	Vector<SL::Scalar> fold(SL::OperatorNode *p_op) {
		// An error left by an earlier fold would otherwise still be set. EXPECT_TRUE is used
		// because the fatal ASSERT macros return without a value and cannot stand in a function
		// that returns one. An operator that was left unfolded also counts as success, with empty
		// values.
		parser.clear_error();
		EXPECT_TRUE(parser._eval_operator(nullptr, no_info, p_op)) << parser.get_error_text().utf8().get_data();
		return p_op->values;
	}
};

std::vector<float> reals_of(const Vector<SL::Scalar> &p_values) {
	std::vector<float> out;
	for (const SL::Scalar &s : p_values) {
		out.push_back(s.real);
	}
	return out;
}

TEST_F(ShaderLanguageFolding, IntegerArithmetic) {
	SL::ConstantNode *seven = constant(SL::TYPE_INT, { 7 });
	EXPECT_EQ(fold(op(SL::OP_DIV, SL::TYPE_INT, { seven, constant(SL::TYPE_INT, { 2 }) }))[0].sint, 3);
	EXPECT_EQ(fold(op(SL::OP_MOD, SL::TYPE_INT, { seven, constant(SL::TYPE_INT, { 2 }) }))[0].sint, 1);
	EXPECT_EQ(fold(op(SL::OP_DIV, SL::TYPE_INT, { constant(SL::TYPE_INT, { -7 }), constant(SL::TYPE_INT, { 2 }) }))[0].sint, -3);
	const Vector<SL::Scalar> udiv = fold(op(SL::OP_DIV, SL::TYPE_UVEC2, { constant(SL::TYPE_UVEC2, { 7, 9 }), constant(SL::TYPE_UVEC2, { 2, 2 }) }));
	ASSERT_EQ(udiv.size(), 2);
	EXPECT_EQ(udiv[0].uint, 3u);
	EXPECT_EQ(udiv[1].uint, 4u);
	// The count is reduced to its low five bits, 33 to 1. The right shifts after it keep the sign
	// for int, -8 >> 1 being -4.
	EXPECT_EQ(fold(op(SL::OP_SHIFT_LEFT, SL::TYPE_INT, { constant(SL::TYPE_INT, { 1 }), constant(SL::TYPE_INT, { 33 }) }))[0].sint, 2);
	EXPECT_EQ(fold(op(SL::OP_SHIFT_RIGHT, SL::TYPE_INT, { constant(SL::TYPE_INT, { -8 }), constant(SL::TYPE_INT, { 1 }) }))[0].sint, -4);
	EXPECT_EQ(fold(op(SL::OP_SHIFT_RIGHT, SL::TYPE_UINT, { constant(SL::TYPE_UINT, { 8 }), constant(SL::TYPE_UINT, { 1 }) }))[0].uint, 4u);
	// The quotient 2147483648 does not fit in an int32_t, and plain C++ leaves this division
	// undefined. Folding must wrap to INT32_MIN with remainder 0, and negating INT32_MIN or adding
	// 1 to 2147483647 wraps to the same value.
	SL::ConstantNode *int_min = constant(SL::TYPE_INT, { -2147483648.0 });
	EXPECT_EQ(fold(op(SL::OP_DIV, SL::TYPE_INT, { int_min, constant(SL::TYPE_INT, { -1 }) }))[0].sint, INT32_MIN);
	EXPECT_EQ(fold(op(SL::OP_MOD, SL::TYPE_INT, { int_min, constant(SL::TYPE_INT, { -1 }) }))[0].sint, 0);
	EXPECT_EQ(fold(op(SL::OP_NEGATE, SL::TYPE_INT, { int_min }))[0].sint, INT32_MIN);
	EXPECT_EQ(fold(op(SL::OP_BIT_INVERT, SL::TYPE_INT, { constant(SL::TYPE_INT, { 0 }) }))[0].sint, -1);
	EXPECT_EQ(fold(op(SL::OP_ADD, SL::TYPE_INT, { constant(SL::TYPE_INT, { 2147483647 }), constant(SL::TYPE_INT, { 1 }) }))[0].sint, INT32_MIN);
}

TEST_F(ShaderLanguageFolding, DivisionByZeroIsReported) {
	SL::OperatorNode *division = op(SL::OP_DIV, SL::TYPE_INT, { constant(SL::TYPE_INT, { 7 }), constant(SL::TYPE_INT, { 0 }) });
	// fold() expects success, so refusals are checked by calling _eval_operator() directly. The
	// error is cleared by hand in between, so that the second message cannot be the first one left
	// over.
	EXPECT_FALSE(parser._eval_operator(nullptr, no_info, division));
	EXPECT_EQ(parser.get_error_text(), "Division by zero error.");
	parser.clear_error();
	SL::OperatorNode *modulo = op(SL::OP_MOD, SL::TYPE_UVEC2, { constant(SL::TYPE_UVEC2, { 7, 8 }), constant(SL::TYPE_UINT, { 0 }) });
	EXPECT_FALSE(parser._eval_operator(nullptr, no_info, modulo));
	EXPECT_EQ(parser.get_error_text(), "Modulo by zero error.");
	parser.clear_error();
	const Vector<SL::Scalar> infinity = fold(op(SL::OP_DIV, SL::TYPE_FLOAT, { constant(SL::TYPE_FLOAT, { 1 }), constant(SL::TYPE_FLOAT, { 0 }) }));
	EXPECT_TRUE(std::isinf(infinity[0].real) && infinity[0].real > 0);
	EXPECT_FALSE(parser.has_error());
}

TEST_F(ShaderLanguageFolding, ComparisonsAndLogic) {
	EXPECT_TRUE(fold(op(SL::OP_LESS, SL::TYPE_BOOL, { constant(SL::TYPE_INT, { -1 }), constant(SL::TYPE_INT, { 1 }) }))[0].boolean);
	EXPECT_TRUE(fold(op(SL::OP_GREATER, SL::TYPE_BOOL, { constant(SL::TYPE_UINT, { 1 }), constant(SL::TYPE_UINT, { 0 }) }))[0].boolean);
	// 1 and 257 (0x101) share their low byte, so a comparison of only that byte would call them
	// equal.
	EXPECT_FALSE(fold(op(SL::OP_EQUAL, SL::TYPE_BOOL, { constant(SL::TYPE_INT, { 1 }), constant(SL::TYPE_INT, { 257 }) }))[0].boolean);
	// The two zeros differ in their sign bit, so floats must be compared by value and not by bits.
	EXPECT_TRUE(fold(op(SL::OP_EQUAL, SL::TYPE_BOOL, { constant(SL::TYPE_FLOAT, { 0.0 }), constant(SL::TYPE_FLOAT, { -0.0 }) }))[0].boolean);
	EXPECT_FALSE(fold(op(SL::OP_EQUAL, SL::TYPE_BOOL, { constant(SL::TYPE_VEC2, { 1, 2 }), constant(SL::TYPE_VEC2, { 1, 3 }) }))[0].boolean);
	EXPECT_TRUE(fold(op(SL::OP_NOT_EQUAL, SL::TYPE_BOOL, { constant(SL::TYPE_VEC2, { 1, 2 }), constant(SL::TYPE_VEC2, { 1, 3 }) }))[0].boolean);
	EXPECT_FALSE(fold(op(SL::OP_NOT, SL::TYPE_BOOL, { constant(SL::TYPE_BOOL, { 1 }) }))[0].boolean);
	EXPECT_TRUE(fold(op(SL::OP_OR, SL::TYPE_BOOL, { constant(SL::TYPE_BOOL, { 0 }), constant(SL::TYPE_BOOL, { 1 }) }))[0].boolean);
	// Less than 0x80000000 as unsigned, greater as signed.
	EXPECT_TRUE(fold(op(SL::OP_LESS, SL::TYPE_BOOL, { constant(SL::TYPE_UINT, { 1 }), constant(SL::TYPE_UINT, { 2147483648.0 }) }))[0].boolean);
}

TEST_F(ShaderLanguageFolding, VectorsAndMatrices) {
	EXPECT_EQ(reals_of(fold(op(SL::OP_MUL, SL::TYPE_VEC3, { constant(SL::TYPE_VEC3, { 1, 2, 3 }), constant(SL::TYPE_FLOAT, { 2 }) }))), (std::vector<float>{ 2, 4, 6 }));
	// Matrices are stored by column, so m has the columns (1, 2) and (3, 4). v * m takes the dot
	// product with each column, 1 + 2 = 3 and 3 + 4 = 7; m * v adds the columns, (1 + 3, 2 + 4) =
	// (4, 6). In m * m the first column is 1 * (1, 2) + 2 * (3, 4) = (7, 10).
	SL::ConstantNode *m = constant(SL::TYPE_MAT2, { 1, 2, 3, 4 });
	SL::ConstantNode *v = constant(SL::TYPE_VEC2, { 1, 1 });
	EXPECT_EQ(reals_of(fold(op(SL::OP_MUL, SL::TYPE_VEC2, { v, m }))), (std::vector<float>{ 3, 7 }));
	EXPECT_EQ(reals_of(fold(op(SL::OP_MUL, SL::TYPE_VEC2, { m, v }))), (std::vector<float>{ 4, 6 }));
	EXPECT_EQ(reals_of(fold(op(SL::OP_MUL, SL::TYPE_MAT2, { m, m }))), (std::vector<float>{ 7, 10, 15, 22 }));
	EXPECT_EQ(reals_of(fold(op(SL::OP_NEGATE, SL::TYPE_FLOAT, { constant(SL::TYPE_FLOAT, { 2 }) }))), (std::vector<float>{ -2 }));
}

// Being left alone is no error: fold() succeeds and the values stay empty. That holds for a
// variable without a known value, and for assignment, increment and select even when the operands
// are constants.
TEST_F(ShaderLanguageFolding, UnfoldedOperators) {
	SL::VariableNode *variable = parser.new_node<SL::VariableNode>();
	variable->name = "u";
	variable->datatype_cache = SL::TYPE_INT;
	EXPECT_TRUE(fold(op(SL::OP_ADD, SL::TYPE_INT, { variable, constant(SL::TYPE_INT, { 1 }) })).is_empty());
	EXPECT_TRUE(fold(op(SL::OP_ASSIGN_ADD, SL::TYPE_INT, { constant(SL::TYPE_INT, { 1 }), constant(SL::TYPE_INT, { 1 }) })).is_empty());
	EXPECT_TRUE(fold(op(SL::OP_INCREMENT, SL::TYPE_INT, { constant(SL::TYPE_INT, { 1 }) })).is_empty());
	EXPECT_TRUE(fold(op(SL::OP_SELECT_IF, SL::TYPE_INT, { constant(SL::TYPE_BOOL, { 1 }), constant(SL::TYPE_INT, { 1 }), constant(SL::TYPE_INT, { 2 }) })).is_empty());
	// A value count that does not match its type is no value.
	EXPECT_TRUE(fold(op(SL::OP_ADD, SL::TYPE_VEC2, { constant(SL::TYPE_VEC2, { 1 }), constant(SL::TYPE_VEC2, { 1, 2 }) })).is_empty());

	// This asks a different question from folding: a variable needs no known value, it only has to
	// be const, so the same node passes once is_const is set.
	EXPECT_TRUE(SL::_is_constant_expression(constant(SL::TYPE_INT, { 1 })));
	EXPECT_FALSE(SL::_is_constant_expression(variable));
	variable->is_const = true;
	EXPECT_TRUE(SL::_is_constant_expression(op(SL::OP_ADD, SL::TYPE_INT, { variable, constant(SL::TYPE_INT, { 1 }) })));
}

TEST_F(ShaderLanguageFolding, ConstructorsAndNegationReduce) {
	auto construct = [this](SL::DataType p_type, std::initializer_list<SL::Node *> p_arguments) {
		SL::VariableNode *name = parser.new_node<SL::VariableNode>();
		name->name = SL::get_datatype_name(p_type);
		std::vector<SL::Node *> arguments = { name };
		arguments.insert(arguments.end(), p_arguments);
		SL::OperatorNode *node = parser.new_node<SL::OperatorNode>();
		node->op = SL::OP_CONSTRUCT;
		node->return_cache = p_type;
		for (SL::Node *argument : arguments) {
			node->arguments.push_back(argument);
		}
		return node;
	};
	auto reduced = [this](SL::Node *p_node) -> SL::ConstantNode * {
		SL::Node *result = parser._reduce_expression(nullptr, p_node);
		return result->type == SL::Node::NODE_TYPE_CONSTANT ? static_cast<SL::ConstantNode *>(result) : nullptr;
	};
	SL::ConstantNode *vec3 = reduced(construct(SL::TYPE_VEC3, { constant(SL::TYPE_FLOAT, { 1 }) }));
	ASSERT_NE(vec3, nullptr);
	EXPECT_EQ(reals_of(vec3->values), (std::vector<float>{ 1, 1, 1 }));
	// A single scalar fills a whole vector but only the diagonal of a matrix, which for a mat3 is
	// at 0, 4 and 8 of the nine values.
	SL::ConstantNode *mat3 = reduced(construct(SL::TYPE_MAT3, { constant(SL::TYPE_FLOAT, { 2 }) }));
	ASSERT_NE(mat3, nullptr);
	EXPECT_EQ(reals_of(mat3->values), (std::vector<float>{ 2, 0, 0, 0, 2, 0, 0, 0, 2 }));
	SL::ConstantNode *nested = reduced(construct(SL::TYPE_VEC4, { construct(SL::TYPE_VEC2, { constant(SL::TYPE_FLOAT, { 1 }), constant(SL::TYPE_FLOAT, { 2 }) }), constant(SL::TYPE_FLOAT, { 3 }), constant(SL::TYPE_FLOAT, { 4 }) }));
	ASSERT_NE(nested, nullptr);
	EXPECT_EQ(reals_of(nested->values), (std::vector<float>{ 1, 2, 3, 4 }));
	SL::ConstantNode *from_ints = reduced(construct(SL::TYPE_VEC2, { constant(SL::TYPE_INT, { 1 }), constant(SL::TYPE_INT, { 2 }) }));
	ASSERT_NE(from_ints, nullptr);
	EXPECT_EQ(reals_of(from_ints->values), (std::vector<float>{ 1, 2 }));
	SL::ConstantNode *uvec = reduced(construct(SL::TYPE_UVEC2, { constant(SL::TYPE_INT, { 3 }), constant(SL::TYPE_INT, { 4 }) }));
	ASSERT_NE(uvec, nullptr);
	EXPECT_EQ(uvec->values[1].uint, 4u);
	// Scalars convert from int to float, and from int to uint unless negative. The other
	// conversions tried here, float to int, bool to float and a whole ivec3 to a vec3, leave the
	// call unreduced.
	EXPECT_EQ(reduced(construct(SL::TYPE_UVEC2, { constant(SL::TYPE_INT, { -1 }), constant(SL::TYPE_INT, { 1 }) })), nullptr);
	EXPECT_EQ(reduced(construct(SL::TYPE_INT, { constant(SL::TYPE_FLOAT, { 1.5 }) })), nullptr);
	EXPECT_EQ(reduced(construct(SL::TYPE_FLOAT, { constant(SL::TYPE_BOOL, { 1 }) })), nullptr);
	EXPECT_EQ(reduced(construct(SL::TYPE_VEC3, { constant(SL::TYPE_IVEC3, { 1, 2, 3 }) })), nullptr);
	{
		// mat3(mat4(1.0)) offers 16 values for 9 places. The outer call is returned unchanged with
		// one reported error, but its argument has already been replaced by the constant mat4.
		ErrorCapture capture;
		SL::OperatorNode *outer = construct(SL::TYPE_MAT3, { construct(SL::TYPE_MAT4, { constant(SL::TYPE_FLOAT, { 1 }) }) });
		EXPECT_EQ(parser._reduce_expression(nullptr, outer), outer);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Failed to reduce expression, values and cardinality mismatch.");
		EXPECT_EQ(outer->arguments[1]->type, SL::Node::NODE_TYPE_CONSTANT);
	}

	SL::ConstantNode *minus_three = reduced(op(SL::OP_NEGATE, SL::TYPE_INT, { constant(SL::TYPE_INT, { 3 }) }));
	ASSERT_NE(minus_three, nullptr);
	EXPECT_EQ(minus_three->values[0].sint, -3);
	SL::ConstantNode *minus_vec = reduced(op(SL::OP_NEGATE, SL::TYPE_VEC2, { construct(SL::TYPE_VEC2, { constant(SL::TYPE_FLOAT, { 1 }), constant(SL::TYPE_FLOAT, { 0 }) }) }));
	ASSERT_NE(minus_vec, nullptr);
	EXPECT_EQ(minus_vec->values[0].real, -1.0f);
	// -0.0 equals 0.0, so the sign bit is tested; computing 0 - x would lose it.
	EXPECT_TRUE(std::signbit(minus_vec->values[1].real));
	EXPECT_EQ(reduced(op(SL::OP_NEGATE, SL::TYPE_UINT, { constant(SL::TYPE_UINT, { 2 }) }))->values[0].uint, 4294967294u);
}

// One line per case, written by tools/shader_folding_model.py: operator, the two operand types
// and their 32-bit words (hex), the result type, then the result words or "error".
TEST_F(ShaderLanguageFolding, AgreesWithThePythonModel) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/shader_language/folding_cases.txt");
	ASSERT_TRUE(file.is_open());
	std::string line;
	int cases = 0;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::istringstream in(line);
		// Operators and types are stored as the numbers of the enum values, so reordering
		// SL::Operator or SL::DataType means writing the file again.
		int operation, type_a, type_b, result_type, count_a, count_b;
		in >> operation >> type_a >> count_a;
		Vector<SL::Scalar> a, b;
		for (int i = 0; i < count_a; i++) {
			// Each word is read as uint whatever the operand's type, which keeps exact bit
			// patterns: 3f800000 is the float 1.0. std::hex stays in force on a stream, so
			// std::dec has to follow before the next decimal number.
			SL::Scalar s;
			in >> std::hex >> s.uint >> std::dec;
			a.push_back(s);
		}
		in >> type_b >> count_b;
		for (int i = 0; i < count_b; i++) {
			SL::Scalar s;
			in >> std::hex >> s.uint >> std::dec;
			b.push_back(s);
		}
		in >> result_type;
		std::string expected;
		// Takes the rest of the line with its leading space, which is why got puts a space before
		// each word and before error.
		std::getline(in, expected);

		SL::ConstantNode *left = parser.new_node<SL::ConstantNode>();
		left->datatype = SL::DataType(type_a);
		left->values = a;
		SL::ConstantNode *right = parser.new_node<SL::ConstantNode>();
		right->datatype = SL::DataType(type_b);
		right->values = b;
		SL::OperatorNode *node = op(SL::Operator(operation), SL::DataType(result_type), { left, right });
		parser.clear_error();
		const bool valid = parser._eval_operator(nullptr, no_info, node);
		std::string got;
		if (!valid) {
			got = " error";
		} else {
			char word[16];
			// Comparing bits rather than numbers also tells -0.0 from 0.0. An operator left
			// unfolded gives an empty string, which matches no listed words.
			for (const SL::Scalar &s : node->values) {
				// Booleans compare by their value only.
				snprintf(word, sizeof(word), " %x", result_type == SL::TYPE_BOOL ? uint32_t(s.boolean) : s.uint);
				got += word;
			}
		}
		EXPECT_EQ(got, expected) << line;
		cases++;
	}
	// Fails if the file opens but holds too few cases, which the loop alone would pass over
	// silently.
	EXPECT_GT(cases, 1000);
}

} // namespace shader_language_folding_test
