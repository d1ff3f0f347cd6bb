// Tests of shading-language operator typing: the accepted operand pairs and their result types,
// the refusals (including equality of different structs and of samplers), arrays in
// assignments and choices, and folding only where the block allows it.
#include "servers/rendering/shader_language.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

namespace shader_language_operators_test {

using SL = ShaderLanguage;

// Recipe for one operand node. A size above 0 asks for an array node, 0 for a plain variable, and
// indexed counts only together with a size: { TYPE_FLOAT, "", 3 } stands for a whole float[3], and
// the same with true for one element of it.
struct Operand {
	SL::DataType type;
	const char *struct_name = "";
	int array_size = 0;
	bool indexed = false;
};

class ShaderLanguageOperators : public testing::Test {
protected:
	SL parser;
	SL::FunctionInfo no_info;

	// Writes the type straight into the node's cache, so the validator can be called without any
	// shader text having been parsed. The nodes come from the parser's new_node, and the tests do
	// not delete them.
	SL::Node *operand(const Operand &p_operand) {
		if (p_operand.array_size > 0) {
			SL::ArrayNode *node = parser.new_node<SL::ArrayNode>();
			node->datatype_cache = p_operand.type;
			node->struct_name = p_operand.struct_name;
			node->array_size = p_operand.array_size;
			if (p_operand.indexed) {
				// Only the presence of an index matters here, so the constant is given neither a
				// type nor a value.
				node->index_expression = parser.new_node<SL::ConstantNode>();
			}
			return node;
		}
		SL::VariableNode *node = parser.new_node<SL::VariableNode>();
		node->datatype_cache = p_operand.type;
		node->struct_name = p_operand.struct_name;
		return node;
	}

	// Returns the result type when accepted, TYPE_MAX when refused.
	SL::DataType typed(SL::Operator p_op, std::initializer_list<Operand> p_operands, int *r_size = nullptr, StringName *r_struct = nullptr) {
		SL::OperatorNode *node = parser.new_node<SL::OperatorNode>();
		node->op = p_op;
		for (const Operand &o : p_operands) {
			node->arguments.push_back(operand(o));
		}
		// TYPE_VOID differs from TYPE_MAX, so an accepted operator that left the result unwritten
		// would not look like a refusal. The call in the condition finishes before result is read,
		// so the value returned is the one the validator wrote.
		SL::DataType result = SL::TYPE_VOID;
		return parser._validate_operator(nullptr, no_info, node, &result, r_size, r_struct) ? result : SL::TYPE_MAX;
	}
};

// Operands are given by type alone. Struct names and array sizes cannot be expressed in a row, so
// those cases go through typed() in the next test.
struct TypingCase {
	SL::Operator op;
	std::vector<SL::DataType> operands;
	SL::DataType result; // TYPE_MAX: refused
};

TEST_F(ShaderLanguageOperators, TypingTable) {
	const SL::DataType refused = SL::TYPE_MAX;
	// Many rows come in pairs that differ in operand order or in one type. An int spreads over an
	// ivec2 from either side of + and &, but for % only from the right. The assigning forms must
	// also keep the left type: vec4 *= mat4 gives a vec4 and passes, while mat4 *= vec4 would have
	// to store a vec4 in a mat4 and is refused.
	const TypingCase cases[] = {
		{ SL::OP_ADD, { SL::TYPE_IVEC2, SL::TYPE_INT }, SL::TYPE_IVEC2 },
		{ SL::OP_ADD, { SL::TYPE_INT, SL::TYPE_IVEC2 }, SL::TYPE_IVEC2 },
		{ SL::OP_ADD, { SL::TYPE_INT, SL::TYPE_FLOAT }, refused },
		{ SL::OP_ADD, { SL::TYPE_IVEC2, SL::TYPE_IVEC3 }, refused },
		{ SL::OP_MUL, { SL::TYPE_VEC3, SL::TYPE_MAT3 }, SL::TYPE_VEC3 },
		{ SL::OP_MUL, { SL::TYPE_MAT3, SL::TYPE_VEC3 }, SL::TYPE_VEC3 },
		{ SL::OP_MUL, { SL::TYPE_MAT3, SL::TYPE_MAT3 }, SL::TYPE_MAT3 },
		{ SL::OP_DIV, { SL::TYPE_MAT3, SL::TYPE_FLOAT }, SL::TYPE_MAT3 },
		{ SL::OP_ADD, { SL::TYPE_VEC3, SL::TYPE_MAT3 }, refused },
		{ SL::OP_MUL, { SL::TYPE_VEC2, SL::TYPE_MAT3 }, refused },
		{ SL::OP_ADD, { SL::TYPE_UINT, SL::TYPE_UVEC4 }, SL::TYPE_UVEC4 },
		{ SL::OP_ASSIGN_MUL, { SL::TYPE_VEC4, SL::TYPE_MAT4 }, SL::TYPE_VEC4 },
		{ SL::OP_ASSIGN_MUL, { SL::TYPE_MAT4, SL::TYPE_VEC4 }, refused },
		{ SL::OP_ASSIGN_MUL, { SL::TYPE_FLOAT, SL::TYPE_VEC2 }, refused },
		{ SL::OP_ASSIGN_ADD, { SL::TYPE_IVEC3, SL::TYPE_INT }, SL::TYPE_IVEC3 },
		{ SL::OP_NEGATE, { SL::TYPE_MAT2 }, refused },
		{ SL::OP_NEGATE, { SL::TYPE_UVEC3 }, SL::TYPE_UVEC3 },
		{ SL::OP_NEGATE, { SL::TYPE_BVEC2 }, refused },
		{ SL::OP_EQUAL, { SL::TYPE_BVEC2, SL::TYPE_BVEC2 }, SL::TYPE_BOOL },
		{ SL::OP_EQUAL, { SL::TYPE_SAMPLER2D, SL::TYPE_SAMPLER2D }, refused },
		{ SL::OP_NOT_EQUAL, { SL::TYPE_VEC3, SL::TYPE_VEC2 }, refused },
		{ SL::OP_ADD, { SL::TYPE_BVEC2, SL::TYPE_BVEC2 }, refused },
		{ SL::OP_LESS, { SL::TYPE_VEC2, SL::TYPE_VEC2 }, refused },
		{ SL::OP_GREATER_EQUAL, { SL::TYPE_UINT, SL::TYPE_UINT }, SL::TYPE_BOOL },
		{ SL::OP_NOT, { SL::TYPE_BVEC2 }, refused },
		{ SL::OP_AND, { SL::TYPE_BOOL, SL::TYPE_BOOL }, SL::TYPE_BOOL },
		{ SL::OP_MOD, { SL::TYPE_FLOAT, SL::TYPE_FLOAT }, refused },
		{ SL::OP_MOD, { SL::TYPE_IVEC2, SL::TYPE_INT }, SL::TYPE_IVEC2 },
		{ SL::OP_MOD, { SL::TYPE_INT, SL::TYPE_IVEC2 }, refused },
		{ SL::OP_SHIFT_LEFT, { SL::TYPE_IVEC2, SL::TYPE_INT }, SL::TYPE_IVEC2 },
		{ SL::OP_SHIFT_LEFT, { SL::TYPE_UINT, SL::TYPE_INT }, refused },
		{ SL::OP_BIT_AND, { SL::TYPE_IVEC2, SL::TYPE_INT }, SL::TYPE_IVEC2 },
		{ SL::OP_BIT_AND, { SL::TYPE_INT, SL::TYPE_IVEC2 }, SL::TYPE_IVEC2 },
		{ SL::OP_ASSIGN_BIT_AND, { SL::TYPE_IVEC2, SL::TYPE_INT }, SL::TYPE_IVEC2 },
		{ SL::OP_ASSIGN_BIT_AND, { SL::TYPE_INT, SL::TYPE_IVEC2 }, refused },
		{ SL::OP_BIT_INVERT, { SL::TYPE_UVEC2 }, SL::TYPE_UVEC2 },
		{ SL::OP_BIT_INVERT, { SL::TYPE_FLOAT }, refused },
		{ SL::OP_POST_INCREMENT, { SL::TYPE_VEC4 }, SL::TYPE_VEC4 },
		{ SL::OP_ASSIGN, { SL::TYPE_VEC2, SL::TYPE_VEC2 }, SL::TYPE_VEC2 },
		{ SL::OP_ASSIGN, { SL::TYPE_VEC2, SL::TYPE_VEC3 }, refused },
	};
	for (const TypingCase &c : cases) {
		SL::OperatorNode *node = parser.new_node<SL::OperatorNode>();
		node->op = c.op;
		for (SL::DataType type : c.operands) {
			node->arguments.push_back(operand({ type }));
		}
		SL::DataType result = SL::TYPE_VOID;
		const bool accepted = parser._validate_operator(nullptr, no_info, node, &result);
		// The message shows the operator and the first operand only. Rows that share both, such as
		// ivec2 + int and ivec2 + ivec3, are told apart by the expected result.
		EXPECT_EQ(accepted ? result : SL::TYPE_MAX, c.result) << SL::get_operator_text(c.op).utf8().get_data() << " " << SL::get_datatype_name(c.operands[0]).utf8().get_data();
	}
}

TEST_F(ShaderLanguageOperators, StructsArraysAndChoices) {
	// Equality of two different structs is refused (GLSL has no such comparison); of one struct it is accepted.
	EXPECT_EQ(typed(SL::OP_EQUAL, { { SL::TYPE_STRUCT, "A" }, { SL::TYPE_STRUCT, "B" } }), SL::TYPE_MAX);
	// Two operands of TYPE_STRUCT have equal data types, so only the struct name can separate this
	// pair from the refused ones around it.
	EXPECT_EQ(typed(SL::OP_EQUAL, { { SL::TYPE_STRUCT, "A" }, { SL::TYPE_STRUCT, "A" } }), SL::TYPE_BOOL);
	EXPECT_EQ(typed(SL::OP_ASSIGN, { { SL::TYPE_STRUCT, "A" }, { SL::TYPE_STRUCT, "B" } }), SL::TYPE_MAX);

	// Starts at a value no array can have, so the 3 below must have been written by the validator.
	int size = -1;
	// An array result comes back in two parts: the element type as the return value and the length
	// through r_size.
	EXPECT_EQ(typed(SL::OP_ASSIGN, { { SL::TYPE_FLOAT, "", 3 }, { SL::TYPE_FLOAT, "", 3 } }, &size), SL::TYPE_FLOAT);
	EXPECT_EQ(size, 3);
	EXPECT_EQ(typed(SL::OP_ASSIGN, { { SL::TYPE_FLOAT, "", 3 }, { SL::TYPE_FLOAT, "", 4 } }), SL::TYPE_MAX);
	EXPECT_EQ(typed(SL::OP_ASSIGN, { { SL::TYPE_FLOAT }, { SL::TYPE_FLOAT, "", 3 } }), SL::TYPE_MAX);
	// Whole arrays can be assigned but not added; once both sides carry an index, the same
	// operands count as single floats.
	EXPECT_EQ(typed(SL::OP_ADD, { { SL::TYPE_FLOAT, "", 3 }, { SL::TYPE_FLOAT, "", 3 } }), SL::TYPE_MAX);
	EXPECT_EQ(typed(SL::OP_ADD, { { SL::TYPE_FLOAT, "", 3, true }, { SL::TYPE_FLOAT, "", 3, true } }), SL::TYPE_FLOAT);

	// A choice needs a bool condition and two branches of one type, and samplers are refused even
	// when both branches match.
	EXPECT_EQ(typed(SL::OP_SELECT_IF, { { SL::TYPE_BOOL }, { SL::TYPE_SAMPLER2D }, { SL::TYPE_SAMPLER2D } }), SL::TYPE_MAX);
	EXPECT_EQ(typed(SL::OP_SELECT_IF, { { SL::TYPE_INT }, { SL::TYPE_FLOAT }, { SL::TYPE_FLOAT } }), SL::TYPE_MAX);
	// size still holds 3 from the assignment above, so reading 2 proves that it was written again.
	EXPECT_EQ(typed(SL::OP_SELECT_IF, { { SL::TYPE_BOOL }, { SL::TYPE_FLOAT, "", 2 }, { SL::TYPE_FLOAT, "", 2 } }, &size), SL::TYPE_FLOAT);
	EXPECT_EQ(size, 2);
	StringName struct_name;
	EXPECT_EQ(typed(SL::OP_SELECT_IF, { { SL::TYPE_BOOL }, { SL::TYPE_STRUCT, "S" }, { SL::TYPE_STRUCT, "S" } }, nullptr, &struct_name), SL::TYPE_STRUCT);
	EXPECT_EQ(struct_name, StringName("S"));
	EXPECT_EQ(typed(SL::OP_SELECT_IF, { { SL::TYPE_BOOL }, { SL::TYPE_STRUCT, "S" }, { SL::TYPE_STRUCT, "T" } }), SL::TYPE_MAX);

	// Declared only now, so that the single error counted below can come from the call operator
	// alone.
	ErrorCapture capture;
	EXPECT_EQ(typed(SL::OP_CALL, { { SL::TYPE_FLOAT }, { SL::TYPE_FLOAT } }), SL::TYPE_MAX);
	// Must stop the test on failure, since the next line reads element 0.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: false");
}

TEST_F(ShaderLanguageOperators, FoldingFollowsTheBlock) {
	// Builds an int literal as folding needs it: the type in datatype and the number in values.
	auto constant = [this](int p_value) {
		SL::ConstantNode *node = parser.new_node<SL::ConstantNode>();
		node->datatype = SL::TYPE_INT;
		SL::Scalar s;
		s.sint = p_value;
		node->values.push_back(s);
		return node;
	};
	SL::BlockNode *block = parser.new_node<SL::BlockNode>();
	SL::OperatorNode *sum = parser.new_node<SL::OperatorNode>();
	sum->op = SL::OP_ADD;
	sum->arguments.push_back(constant(2));
	sum->arguments.push_back(constant(3));
	// The sum is validated twice on the same node. With folding off it is accepted but keeps no
	// value; with folding on, 2 + 3 leaves the single value 5 in it. The off case has to come
	// first, because values must still be empty there.
	block->fold_constant_operators = false;
	EXPECT_TRUE(parser._validate_operator(block, no_info, sum, &sum->return_cache));
	EXPECT_TRUE(sum->values.is_empty());
	block->fold_constant_operators = true;
	EXPECT_TRUE(parser._validate_operator(block, no_info, sum, &sum->return_cache));
	ASSERT_EQ(sum->values.size(), 1);
	EXPECT_EQ(sum->values[0].sint, 5);

	SL::OperatorNode *division = parser.new_node<SL::OperatorNode>();
	division->op = SL::OP_DIV;
	division->arguments.push_back(constant(2));
	division->arguments.push_back(constant(0));
	// No block is passed, and the constant divisor 0 is still noticed: 2 / 0 is refused with a
	// message of its own.
	EXPECT_FALSE(parser._validate_operator(nullptr, no_info, division, &division->return_cache));
	EXPECT_EQ(parser.get_error_text(), "Division by zero error.");
}

} // namespace shader_language_operators_test
