// Tests of the shading-language expressions: operands and postfix forms (indexing, members,
// swizzles, array methods), calls and constructors with the call validation against the built-in
// table, operator precedence and the select operator, and the assignment and varying checks.
#include "servers/rendering/dummy/rasterizer_dummy.h"
#include "servers/rendering/shader_language.h"
#include "servers/rendering/shader_types.h"
#include "tests/servers/rendering/shader_language_test_stages.h"

#include <gtest/gtest.h>

#include <string>

namespace shader_language_expressions_test {

using namespace shader_language_test_stages;

// One row of a table. expect_bodies() wraps declarations and body into a small spatial shader, and
// message is the whole error text that compiling it must give, so rewording a parser message means
// changing its rows here. Tests that need another shader type, a stage function or the finished
// tree call compile_error() themselves.
struct BodyCase {
	const char *declarations; // text between the shader_type line and the function
	const char *body; // the body of a user function "void t()"
	const char *message; // empty: accepted
};

// Runs the rows in order through one parser, so a row also shows that the shader before it,
// refused or not, does not change the next result. EXPECT_EQ lets the loop go on after a mismatch.
void expect_bodies(const BodyCase *p_cases, int p_count) {
	SL parser;
	for (int i = 0; i < p_count; i++) {
		const String code = String("shader_type spatial;\n") + p_cases[i].declarations + "\nvoid t() {\n" + p_cases[i].body + "\n}\n";
		EXPECT_EQ(compile_error(parser, code), std::string(p_cases[i].message)) << p_cases[i].declarations << " | " << p_cases[i].body;
	}
}

// The statements of the body of function p_function after a successful compile.
const List<SL::Node *> &body_of(SL &r_parser, const char *p_function) {
	// Gives a reference into the parser's own tree, not a copy, so use it before the parser
	// compiles something else. p_function has to name a function of the compiled shader, because
	// the lookup result is followed without a check.
	return r_parser.get_shader()->functions[p_function].function->body->statements;
}

// The index messages show where the range comes from: a vec2 gives [0..1], float arr[5] gives
// [0..4], and the struct's member array values[3] gives [0..2]. A swizzle can fail by a letter its
// type lacks (.z on a vec2), by length (.xyzwx on a vec4) or by mixing sets (.xg). The last three
// rows depend on const, since 7 / 0 is an error in a const declaration and accepted in a plain
// one.
TEST(ShaderLanguageExpressions, OperandsAndPostfixRefusals) {
	const BodyCase cases[] = {
		{ "", "float x = void;", "Void value not allowed in expression." },
		{ "", "float x = float;", "Expected '(' after the type name." },
		{ "", "float x = (1.0;", "Expected ')' in expression." },
		{ "", "float x = ];", "Expected expression, found: 'BRACKET_CLOSE'." },
		{ "", "float x = y;", "Unknown identifier in expression: 'y'." },
		{ "", "vec4 c = SCREEN_TEXTURE;", "SCREEN_TEXTURE has been removed in favor of using hint_screen_texture with a uniform.\nTo continue with minimal code changes add 'uniform sampler2D SCREEN_TEXTURE : hint_screen_texture, filter_linear_mipmap;' near the top of your shader." },
		{ "float f() { return 1.0; }", "float x = f;", "Can't use function as identifier: 'f'." },
		{ "", "vec3 v; v.xg = vec2(1.0);", "Cannot combine symbols from different sets in expression '.xg'." },
		{ "", "vec2 v; float x = v.xyzw.x;", "Invalid member for 'vec2' expression: '.xyzw'." },
		{ "", "vec2 v; float x = v.z;", "Invalid member for 'vec2' expression: '.z'." },
		{ "", "mat3 m; float x = m.x;", "Invalid member for 'mat3' expression: '.x'." },
		{ "", "vec4 v; float x = v.xyzwx.x;", "Invalid member for 'vec4' expression: '.xyzwx'." },
		{ "struct S { float a; };", "S s; float x = s.b;", "Invalid member for 'S' expression: '.b'." },
		{ "", "vec2 v; float x = v.;", "Expected an identifier as a member." },
		{ "", "vec2 v; float x = v[2];", "Index [2] out of range [0..1]." },
		{ "", "vec2 v; float x = v[-1];", "Index [-1] out of range [0..1]." },
		{ "", "vec2 v; float x = v[1.0];", "Only integer expressions are allowed for indexing." },
		{ "", "float arr[5]; float x = arr[5];", "Index [5] out of range [0..4]." },
		{ "", "float arr[5]; float x = arr[-1];", "Index [-1] out of range [0..4]." },
		{ "struct S { float values[3]; };", "S s; float x = s.values[3];", "Index [3] out of range [0..2]." },
		{ "", "float f; float x = f[0];", "An object of type 'float' can't be indexed." },
		{ "struct S { float a; };", "S s; float x = s[0];", "An object of type 'S' can't be indexed." },
		{ "", "vec2 v; float x = v[0;", "Expected a ']'." },
		{ "", "bool b; b++;", "Invalid base type for increment/decrement operator." },
		{ "", "5++;", "Assignment to constant expression." },
		{ "", "++5;", "Assignment to constant expression." },
		{ "", "const float c[2] = {1.0, 2.0}; c = {3.0, 4.0};", "Constants cannot be modified." },
		{ "", "vec3 v; v.xx = vec2(1.0);", "Swizzling assignment contains duplicates." },
		{ "", "float a; float b; a ~ b;", "Invalid token for the operator: 'OP_BIT_INVERT'." },
		{ "", "float a; float b; a ! b;", "Invalid token for the operator: 'OP_NOT'." },
		{ "", "int x = 1 + true;", "Invalid arguments to operator '+': 'int, bool'." },
		{ "", "float a[2]; float x = -a;", "Invalid arguments to unary operator '-': float[2]." },
		{ "", "bool b = !1;", "Invalid arguments to unary operator '!': int." },
		{ "", "int x = true ? 1 : 2.0;", "Invalid argument to ternary operator: 'bool, int, float'." },
		{ "", "int x; x = true ? 2 : 3 : 4;", "Missing matching ':' for select operator." },
		// A missing right operand reads as an empty expression, which no operator accepts.
		{ "", "int x = 1 +;", "Invalid arguments to operator '+': 'int, void'." },
		{ "", "float x = 1.0 / 0;", "Invalid arguments to operator '/': 'float, int'." },
		{ "", "const int x = 7 / 0;", "Division by zero error." },
		{ "", "const int x = 7 % 0;", "Modulo by zero error." },
		{ "", "int x = 7 / 0;", "" }, // only constant declarations fold their initializers
	};
	expect_bodies(cases, std::size(cases));
}

// Similar calls stand side by side to pin which message each gets. vec3 with five values matches
// no constructor, while four floats are reported as a wrong argument list. textureGather refuses 4
// for its range and i, whose value 1 would fit, for not being a constant, with one message. An int
// expression such as int(v.x) is not converted for mod(), though the literal 2 is in
// AcceptedCallsAndTheirTypes.
TEST(ShaderLanguageExpressions, CallRefusals) {
	// The rows on out and inout parameters try arguments that cannot be written: uniforms, const
	// values, the TIME built-in, varyings and computed values such as 1.0 + 2.0. A uniform is also
	// refused for a const parameter, where the message calls the direction 'in'.
	const BodyCase cases[] = {
		{ "", "vec2 v = sampler2D(1);", "No matching constructor found for: 'sampler2D'." },
		{ "", "vec3 v = vec3(1.0, 2.0, 3.0, 4.0, 5.0);", "No matching constructor found for: 'vec3'." },
		{ "", "vec3 v = vec3(1.0, 2.0, 3.0, 4.0);", "Invalid arguments for the built-in function: \"vec3(float,float,float,float)\"." },
		{ "", "vec2 v = vec2(1.0 2.0);", "Expected ',' or ')' after argument." },
		{ "struct S { float a; vec2 b; };", "S s = S(1.0);", "Expected a ','." },
		{ "struct S { float a; vec2 b; };", "S s = S(1.0, vec2(1.0), 2.0);", "Expected a ')'." },
		{ "struct S { float a; vec2 b; };", "S s = S(1, vec2(1.0));", "Invalid assignment of 'int' to 'float'." },
		{ "float f() { return 1.0; }", "float f = 1.0; float x = f();", "Expected a function name." },
		{ "", "float x = dFdx(1.0);", "" },
		{ "", "float x = undefined_function(1.0);", "No matching function found for: 'undefined_function'." },
		{ "", "float x = sin(1.0, 2.0);", "Invalid arguments for the built-in function: \"sin(float,float)\"." },
		{ "", "vec2 v; vec2 r = mod(v, int(v.x));", "Invalid arguments for the built-in function: \"mod(vec2,int)\"." },
		{ "", "float a[3]; float x = sin(a);", "Invalid arguments for the built-in function: \"sin(float[3])\"." },
		{ "uniform sampler2D s;", "vec4 c = textureGather(s, vec2(0.0), 4);", "Expected integer constant within [0..3] range." },
		{ "uniform sampler2D s;", "int i = 1; vec4 c = textureGather(s, vec2(0.0), i);", "Expected integer constant within [0..3] range." },
		{ "", "float i; float x = modf(1.5, 1.0);", "Argument 2 of function 'modf' is not a variable, array, or member." },
		{ "uniform float u;", "float x = modf(1.5, u);", "A constant value cannot be passed for the 'out' parameter." },
		{ "varying float v;", "float x = modf(1.5, v);", "Varyings cannot be passed for the 'out' parameter." },
		{ "const float k = 1.0;", "float x = modf(1.5, k);", "A constant value cannot be passed for the 'out' parameter." },
		{ "", "float x = TIME; x = modf(1.5, TIME);", "A constant value cannot be passed for the 'out' parameter." },
		{ "void f(out float x) { x = 1.0; }", "const float c = 1.0; f(c);", "A constant value cannot be passed for the 'out' parameter." },
		{ "uniform float u;\nvoid f(out float x) { x = 1.0; }", "f(u);", "A constant value cannot be passed for the 'out' parameter." },
		{ "uniform float u;\nvoid f(inout float x) { x = 1.0; }", "f(u);", "A constant value cannot be passed for the 'inout' parameter." },
		{ "uniform float u;\nvoid f(const float x) { }", "f(u);", "A constant value cannot be passed for the 'in' parameter." },
		{ "void f(out float x) { x = 1.0; }", "f(1.0 + 2.0);", "A constant value cannot be passed for the 'out' parameter." },
		{ "varying float v;\nvoid f(out float x) { x = 1.0; }", "f(v);", "Varying 'v' cannot be passed for the 'out' parameter in that context." },
	};
	expect_bodies(cases, std::size(cases));
}

TEST(ShaderLanguageExpressions, AcceptedCallsAndTheirTypes) {
	SL parser;
	// Statements are later looked up by position, and each declaration counts as one even when
	// several share a line: 0 is a, 1 b, 2 v, 3 m, 4 arr, 5 s, 6 n, 7 ip, 8 fr, 9 st, 10 fr2 and
	// 11 x. Inserting a declaration shifts the numbers used below.
	const char *code = "shader_type spatial;\n"
					   "struct S { float f; };\n"
					   "void t() {\n"
					   "  int a = max(2, 3);\n"
					   "  float b = max(2, 3u);\n"
					   "  vec2 v = vec2(1.0); vec2 m = mod(v, 2);\n"
					   "  float arr[3]; float s = sin(arr[0]); int n = arr.length();\n"
					   "  float ip; float fr = modf(1.5, ip);\n"
					   "  S st; float fr2 = modf(1.5, st.f);\n"
					   "  vec3 x = vec3(1.0, 2.0, 3.0).zyx;\n"
					   "}\n";
	ASSERT_EQ(compile_error(parser, code), "");
	const List<SL::Node *> &body = body_of(parser, "t");
	// Fetches the initializer of the last variable declared in a statement. The cast is unchecked
	// and initializer[0] must exist, so positions 4, 7 and 9, which declare without a value,
	// cannot be asked for.
	auto initializer = [&](int p_statement) {
		const SL::VariableDeclarationNode *declaration = static_cast<const SL::VariableDeclarationNode *>(body.get(p_statement));
		return declaration->declarations[declaration->declarations.size() - 1].initializer[0];
	};
	EXPECT_EQ(initializer(0)->get_datatype(), SL::TYPE_INT); // the exact int row wins over the float rows
	// In a call node arguments[0] is the function's name, so the two values given to max() are
	// arguments[1] and arguments[2].
	const SL::OperatorNode *b = static_cast<const SL::OperatorNode *>(initializer(1));
	EXPECT_EQ(b->get_datatype(), SL::TYPE_FLOAT);
	EXPECT_EQ(b->arguments[1]->get_datatype(), SL::TYPE_FLOAT); // both constants converted
	EXPECT_EQ(b->arguments[2]->get_datatype(), SL::TYPE_FLOAT);
	// The unsigned 3 must be converted by value. Merely relabelling its bits, 0x00000003, as a
	// float would give a number near 4.2e-45 instead of 3.0.
	EXPECT_EQ(b->arguments[2]->get_values()[0].real, 3.0f);
	const SL::OperatorNode *m = static_cast<const SL::OperatorNode *>(initializer(3));
	EXPECT_EQ(m->get_datatype(), SL::TYPE_VEC2);
	EXPECT_EQ(m->arguments[2]->get_datatype(), SL::TYPE_FLOAT);
	EXPECT_EQ(initializer(6)->get_datatype(), SL::TYPE_INT); // arr.length()
	// length() is stored in call_expression of the array's own node. That is why the initializer
	// is an ArrayNode while its type is int, the type of the call, and not float, the type of the
	// elements.
	const SL::ArrayNode *length_call = static_cast<const SL::ArrayNode *>(initializer(6));
	ASSERT_NE(length_call->call_expression, nullptr);
	// A swizzle of a folded constructor reads from a constant.
	const SL::MemberNode *zyx = static_cast<const SL::MemberNode *>(initializer(11));
	EXPECT_EQ(zyx->get_datatype(), SL::TYPE_VEC3);
	EXPECT_EQ(zyx->owner->type, SL::Node::NODE_TYPE_CONSTANT);
}

TEST(ShaderLanguageExpressions, PrecedenceShapes) {
	SL parser;
	const char *code = "shader_type spatial;\n"
					   "void t() {\n"
					   "  int a = 1; int b = 2; int c = 3; int d = 4; bool e = true;\n"
					   "  a - b - c;\n"
					   "  a + b * c << d;\n"
					   "  !!e;\n"
					   "  a * -b;\n"
					   "  a = b = c;\n"
					   "  e ? a : e ? b : c;\n"
					   "}\n";
	// a & b == c groups as a & (b == c): equality binds tighter than the bitwise and.
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid t() { int a = 1; int b = 2; int c = 3; a & b == c; }"), "Invalid arguments to operator '&': 'int, bool'.");
	ASSERT_EQ(compile_error(parser, code), "");
	const List<SL::Node *> &body = body_of(parser, "t");
	// The cast is not checked, so op() fits only where the expected shape has an operator. A leaf
	// is tested through its type field instead, as for sub->arguments[1].
	auto op = [](const SL::Node *p_node) { return static_cast<const SL::OperatorNode *>(p_node); };
	// With the declared values the grouping matters: (1 - 2) - 3 is -4, while 1 - (2 - 3) would be
	// 2. The outer node is the second minus and its left argument is the first.
	const SL::OperatorNode *sub = op(body.get(5)); // (a - b) - c
	EXPECT_EQ(sub->op, SL::OP_SUB);
	EXPECT_EQ(op(sub->arguments[0])->op, SL::OP_SUB);
	EXPECT_EQ(sub->arguments[1]->type, SL::Node::NODE_TYPE_VARIABLE);
	// Shift binds loosest here and multiplication tightest: 1 + 2 * 3 is 7, and 7 << 4 is 112.
	// Reading it as 1 + (6 << 4) would give 97.
	const SL::OperatorNode *shift = op(body.get(6)); // (a + (b * c)) << d
	EXPECT_EQ(shift->op, SL::OP_SHIFT_LEFT);
	EXPECT_EQ(op(shift->arguments[0])->op, SL::OP_ADD);
	EXPECT_EQ(op(op(shift->arguments[0])->arguments[1])->op, SL::OP_MUL);
	const SL::OperatorNode *nots = op(body.get(7));
	EXPECT_EQ(nots->op, SL::OP_NOT);
	EXPECT_EQ(op(nots->arguments[0])->op, SL::OP_NOT);
	const SL::OperatorNode *mul = op(body.get(8));
	EXPECT_EQ(mul->op, SL::OP_MUL);
	EXPECT_EQ(op(mul->arguments[1])->op, SL::OP_NEGATE);
	// Chained assignments group from the left, unlike in C, so the target of the outer assignment
	// is itself an assignment. The select operator below groups from the right.
	const SL::OperatorNode *assign = op(body.get(9)); // (a = b) = c
	EXPECT_EQ(assign->op, SL::OP_ASSIGN);
	EXPECT_EQ(op(assign->arguments[0])->op, SL::OP_ASSIGN);
	const SL::OperatorNode *select = op(body.get(10)); // e ? a : (e ? b : c)
	EXPECT_EQ(select->op, SL::OP_SELECT_IF);
	// The arguments are the condition, the value if true and the value if false, in that order.
	// The count is asserted because arguments[2] is read next.
	ASSERT_EQ(select->arguments.size(), 3);
	EXPECT_EQ(op(select->arguments[2])->op, SL::OP_SELECT_IF);
}

TEST(ShaderLanguageExpressions, AssignmentTargets) {
	const BodyCase cases[] = {
		{ "uniform float u;", "u = 1.0;", "Assignment to uniform." },
		{ "struct S { float f; };\nuniform float u;", "float x = 1.0; x = u = 2.0;", "Assignment to uniform." },
		{ "const float k = 1.0;", "k = 2.0;", "Constants cannot be modified." },
		{ "float f() { return 1.0; }", "f() = 1.0;", "Assignment to function." },
		{ "", "float a; float b; (a + b) = 1.0;", "Assignment to constant expression." },
		{ "", "1.0 = 2.0;", "Assignment to constant expression." },
		{ "", "const float c[2] = {1.0, 2.0}; c[0] = 1.0;", "Constants cannot be modified." },
		{ "", "vec3 v; v.xy = vec2(1.0); v.yx = vec2(2.0);", "" },
		{ "", "float x = 1.0; x += 2.0; x++; --x;", "" },
	};
	expect_bodies(cases, std::size(cases));
}

// Checks two rules that depend on the function being parsed: which built-ins exist and can be
// written there, and which function owns a varying. Ownership follows the order of the source
// text, not the order in which the stages run: in reassigned, fragment() stands first, so the
// write in vertex() is the one refused.
TEST(ShaderLanguageExpressions, BuiltInsAndVaryingsByFunction) {
	SL parser;
	// A read-only built-in is a constant where it is read-only, writable where it is not.
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid fragment() { UV = vec2(0.0); }"), "Constants cannot be modified.");
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid vertex() { UV = vec2(0.0); }"), "");
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid vertex() { INSTANCE_ID = 1; }"), "Constants cannot be modified.");
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid light() { ALBEDO = vec3(1.0); }"), "Unknown identifier in expression: 'ALBEDO'.");
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid fragment() { ALPHA = TIME * PI; }"), "");

	const char *reassigned = "shader_type spatial;\nvarying float v;\nvoid fragment() { v = 1.0; }\nvoid vertex() { v = 2.0; }";
	EXPECT_EQ(compile_error(parser, reassigned), "Varyings which assigned in 'fragment' function may not be reassigned in 'vertex' or 'light'.");
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvarying float v;\nvoid vertex() { v = 1.0; }\nvoid fragment() { v = 2.0; }"), "Varyings which assigned in 'vertex' function may not be reassigned in 'fragment' or 'light'.");
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvarying bool b;\nvoid vertex() { b = true; }"), "Varying with 'bool' data type may only be assigned in the 'fragment' function.");
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvarying float v;\nvoid light() { v = 1.0; }"), "Varying may not be assigned in the 'light' function.");
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvarying float v;\nvoid f() { v = 1.0; }"), "Varying may not be assigned in the 'f' function.");
	// Reads are limited as well: vertex() may not read a bool varying, and light() may do so only
	// once fragment() has assigned it.
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvarying bool b;\nvoid vertex() { bool c = b; }"), "Varying with 'bool' data type may only be used in the 'fragment' function.");
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvarying bool b;\nvoid light() { bool c = b; }"), "Varying 'b' must be assigned in the 'fragment' function first.");
	// Here vertex() follows fragment() and still may write, because it assigns a different
	// varying: ownership is kept for each varying separately. Writing only a[0] claims the whole
	// array a, as the stage checked below shows.
	ASSERT_EQ(compile_error(parser, "shader_type spatial;\nvarying bool b;\nvarying float a[2];\nvoid fragment() { b = true; }\nvoid vertex() { a[0] = 1.0; }\nvoid light() { bool c = b; }"), "");
	EXPECT_EQ(parser.get_shader()->varyings["b"].stage, SL::ShaderNode::Varying::STAGE_ASSIGNED_IN_FRAGMENT);
	EXPECT_EQ(parser.get_shader()->varyings["a"].stage, SL::ShaderNode::Varying::STAGE_ASSIGNED_IN_VERTEX);
	// An int varying first written in the fragment function needs no flat.
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvarying int i;\nvoid fragment() { i = 1; }"), "");
}

// A wrong count and a wrong type get separate messages, and the int 1 is not converted to fit a
// vec3. The dFdx refusal goes by shader type, so it applies even in the user function t(), while
// CallRefusals accepts the same call in a spatial shader.
TEST(ShaderLanguageExpressions, StageFunctionCalls) {
	SL parser;
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid fragment() { vec4 c = sample_sky(vec3(0.0)); }"), "");
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid fragment() { vec4 c = sample_sky(); }"), "Invalid number of arguments when calling stage function 'sample_sky', which expects 1 argument(s).");
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid fragment() { vec4 c = sample_sky(1); }"), "Invalid argument type when calling stage function 'sample_sky', type expected is 'vec3'.");
	// Fragment-only built-ins where the shader type has no fragment-like processing.
	EXPECT_EQ(compile_error(parser, "shader_type particles;\nvoid t() { float x = dFdx(1.0); }"), "Built-in function 'dFdx' is not supported for the 'particles' shader type.");
}

TEST(ShaderLanguageExpressions, ConstantFoldingInTheTree) {
	SL parser;
	// h and m use a, so the value stored for an earlier const has to be found again when a later
	// initializer is folded.
	ASSERT_EQ(compile_error(parser, "shader_type spatial;\nvoid t() { const int a = 7; const int h = a / 2; const int m = -a / 2; const float f = 1.0 / 0.0; const vec3 v = vec3(1.0, 2.0, 3.0) * 2.0; const int s = 1 << 33; }"), "");
	const SL::BlockNode *body = parser.get_shader()->functions["t"].function->body;
	EXPECT_EQ(body->variables["h"].values[0].sint, 3);
	// -7 / 2 is -3 because integer division cuts toward zero; rounding down would give -4.
	EXPECT_EQ(body->variables["m"].values[0].sint, -3);
	EXPECT_TRUE(std::isinf(body->variables["f"].values[0].real));
	ASSERT_EQ(body->variables["v"].values.size(), 3);
	EXPECT_EQ(body->variables["v"].values[2].real, 6.0f);
	// Only the low five bits of the shift count are used: 33 becomes 1, and 1 << 1 is 2.
	EXPECT_EQ(body->variables["s"].values[0].sint, 2);
}

// Integer literals may have any number of digits: each constant keeps the low 32 bits of the
// literal's value (expected values from Python: int(float(text)) % 2**32).
TEST(ShaderLanguageExpressions, IntegerLiteralsOfAnyLengthKeepTheirLow32Bits) {
	SL parser;
	const std::string many_nines(130, '9');
	const String code = String("shader_type spatial;\nvoid t() { const int a = 99999999999999999999999; const uint b = 4294967301u; const int c = ") + many_nines.c_str() + "; const int d = -4294967297; }";
	ASSERT_EQ(compile_error(parser, code), "");
	const SL::BlockNode *body = parser.get_shader()->functions["t"].function->body;
	// The value passes through a double. Near 1e23 neighbouring doubles are 2^24 apart, so the
	// literal's low digits are rounded away, and the low 32 bits left are 0xF6000000, which is
	// -167772160 as a signed number.
	EXPECT_EQ(body->variables["a"].values[0].sint, -167772160);
	// 4294967301 is 2^32 + 5, so 5 remains.
	EXPECT_EQ(body->variables["b"].values[0].uint, 5u);
	// From 2^84 upward every finite double is a multiple of 2^32, which leaves nothing in the low
	// 32 bits.
	EXPECT_EQ(body->variables["c"].values[0].sint, 0);
	// The literal is 2^32 + 1, which keeps 1, and the minus sign makes it -1.
	EXPECT_EQ(body->variables["d"].values[0].sint, -1);
}

TEST(ShaderLanguageExpressions, IncludeTextsSeeEveryModesBuiltIns) {
	// An include does not know its shader mode: the built-ins of every mode's entry for the
	// function being parsed, and of the global scopes, are visible.
	ShaderTypes types;
	const SL::ShaderCompileInfo spatial = stage_info();
	SL::ShaderCompileInfo canvas_functions;
	SL::FunctionInfo canvas_fragment;
	// COLOR goes into the canvas item entry for fragment and into none for vertex. The last check
	// therefore refuses it in vertex(): the search spans the modes but stays with the entries of
	// the function being parsed.
	canvas_fragment.built_ins.insert("COLOR", builtin(SL::TYPE_VEC4));
	canvas_functions.functions.insert("fragment", canvas_fragment);
	types.set_mode_tables(RenderingServerEnums::SHADER_SPATIAL, spatial.functions, Vector<SL::ModeInfo>(), Vector<SL::ModeInfo>());
	types.set_mode_tables(RenderingServerEnums::SHADER_CANVAS_ITEM, canvas_functions.functions, Vector<SL::ModeInfo>(), Vector<SL::ModeInfo>());
	SL::ShaderCompileInfo include = stage_info();
	include.is_include = true;
	SL parser;
	// One expression mixes names from three places: COLOR from canvas item, ALBEDO from spatial
	// and TIME from the global scope.
	EXPECT_EQ(compile_error(parser, "void fragment() { COLOR = vec4(ALBEDO, 1.0) * TIME; }", include), "");
	EXPECT_EQ(compile_error(parser, "void vertex() { VERTEX = vec3(1.0); }", include), "");
	EXPECT_EQ(compile_error(parser, "void vertex() { COLOR = vec4(1.0); }", include), "Unknown identifier in expression: 'COLOR'.");
}

// A compositor that reports the low-end renderer, with shaders built for XR on request.
class ShaderLanguageLowEndCompositor : public RasterizerDummy {
public:
	bool is_opengl() override { return true; }
	void set_xr_enabled(bool p_enabled) { xr_enabled = p_enabled; }
};

// The same shader texts are compiled without a compositor and then with one. The compositor is not
// handed to the parser; that it exists changes the result, so its block limits it to the checks
// that need it.
TEST(ShaderLanguageExpressions, RendererDependentRefusals) {
	SL parser;
	const char *query = "shader_type spatial;\nuniform sampler2D s;\nvoid fragment() { vec2 l = textureQueryLod(s, vec2(0.0)); }";
	// f() takes a plain sampler2D and the screen texture sc is passed to it. That passing is what
	// gets refused once XR is on.
	const char *multiview = "shader_type spatial;\nuniform sampler2D sc : hint_screen_texture;\nvec4 f(sampler2D t) { return texture(t, vec2(0.0)); }\nvoid fragment() { ALBEDO = f(sc).rgb; }";
	EXPECT_EQ(compile_error(parser, query), ""); // without a renderer nothing is low-end
	EXPECT_EQ(compile_error(parser, multiview), "");
	{
		ShaderLanguageLowEndCompositor compositor;
		EXPECT_EQ(compile_error(parser, query), "Built-in function \"textureQueryLod(sampler2D, vec2)\" is only supported on high-end platforms.");
		// A row that is not high-end still matches on the low-end renderer.
		EXPECT_EQ(compile_error(parser, "shader_type spatial;\nuniform sampler2D s;\nvoid fragment() { ALBEDO = texture(s, vec2(0.0)).rgb; }"), "");
		compositor.set_xr_enabled(true);
		EXPECT_EQ(compile_error(parser, multiview), "Unable to pass a multiview texture sampler as a parameter to a custom function. Consider sampling it in the main function and then passing the vector result to the custom function.");
	}
}

} // namespace shader_language_expressions_test
