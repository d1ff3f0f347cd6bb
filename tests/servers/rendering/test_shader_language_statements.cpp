// Tests of the shading-language statements: blocks and control flow with where each statement may
// stand, local variable and constant declarations, the sampler bindings through calls and the
// restricted items reachable from the vertex function; and one whole spatial shader's tree.
#include "servers/rendering/shader_language.h"
#include "tests/servers/rendering/shader_language_test_stages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace shader_language_statements_test {

using namespace shader_language_test_stages;

struct StatementCase {
	const char *code; // appended to "shader_type spatial;\n"
	const char *message; // empty: accepted
	int line; // the error's line (0: not checked)
};

// Compiles the rows in turn with one parser, which also checks that a failed compile leaves
// nothing behind that changes the verdict on the next row.
void expect_statements(const StatementCase *p_cases, int p_count) {
	SL parser;
	for (int i = 0; i < p_count; i++) {
		const String code = String("shader_type spatial;\n") + p_cases[i].code;
		EXPECT_EQ(compile_error(parser, code), std::string(p_cases[i].message)) << p_cases[i].code;
		// The line belongs to the latest compile, so it has to be read before the loop moves on.
		// Accepted rows carry 0 and skip this check.
		if (p_cases[i].line > 0) {
			EXPECT_EQ(parser.get_error_line(), p_cases[i].line) << p_cases[i].code;
		}
	}
}

TEST(ShaderLanguageStatements, ControlFlow) {
	// A row expects one message, the first error met, so each snippet is correct up to the place
	// it tests. The pairs show where a rule ends: 'continue' is refused in a switch even when a
	// loop surrounds it, while 'break' is accepted there; a for condition may be a comma list as
	// long as its last part is a bool, as in "a, b".
	const StatementCase cases[] = {
		{ "void t() { ; }", "", 0 },
		{ "void t() { if (1) {} }", "Expected a boolean expression.", 2 },
		{ "void t() { if true {} }", "Expected a '(' after 'if'.", 2 },
		{ "void t() { if (true {} }", "Expected a ')'.", 2 },
		// Loop conditions are bool as in GLSL.
		{ "void t() { while (1) {} }", "Expected a boolean expression.", 2 },
		{ "void t() { do {} while (1); }", "Expected a boolean expression.", 2 },
		{ "void t() { do {} (true); }", "Expected a 'while' after 'do'.", 2 },
		{ "void t() { do {} while (true) }", "Expected a ';'.", 2 },
		{ "void t() { int i = 0; int n = 2; for (i = 0; i < n; i++) {} }", "The left expression is expected to be a variable declaration.", 2 },
		{ "void t() { for (;;) {} }", "", 0 },
		{ "void t() { for (int i = 0; i; i++) {} }", "The middle expression is expected to have a boolean data type.", 2 },
		{ "void t() { bool a = true; bool b = false; for (int i = 0; a, b; i++) {} }", "", 0 },
		{ "void t() { bool a = true; for (int i = 0; a,; i++) {} }", "Expected expression, found: 'SEMICOLON'.", 2 },
		{ "void t() { for (int i = 0; i < 2; i++, ) {} }", "Expected expression, found: 'PARENTHESIS_CLOSE'.", 2 },
		{ "void t() { for (int i = 0; float j = 1.0; i++) {} }", "The middle expression is expected to have a boolean data type.", 2 },
		{ "void t() { for (int i = 0, j = 1; i < j; i++, j--) { continue; } }", "", 0 },
		{ "void t() { float f = 1.0; switch (f) { case 1: break; } }", "Expected an integer or unsigned integer expression.", 2 },
		{ "void t() { switch (1) { float x; } }", "Expected a 'case' or 'default'.", 2 },
		{ "void t() { switch (1) { case 1: case 1: break; } }", "Duplicated case label: 1.", 2 },
		// A label literal of any length keeps the low 32 bits of its value.
		{ "void t() { switch (1) { case 99999999999999999999999: break; case -167772160: break; } }", "Duplicated case label: -167772160.", 2 },
		{ "void t() { switch (1) { case -1: break; case 1: break; } }", "", 0 },
		{ "void t() { switch (1) { case 1u: break; } }", "Expected an integer constant.", 2 },
		{ "void t() { switch (1u) { case 1: break; } }", "Expected an unsigned integer constant.", 2 },
		{ "void t() { switch (1u) { case -1u: break; case 4294967295u: break; } }", "Duplicated case label: 4294967295.", 2 },
		{ "void t() { switch (1) { case x: break; } }", "Undefined identifier 'x' in a case label.", 2 },
		{ "void t() { int x = 1; switch (1) { case x: break; } }", "Expected an integer constant.", 2 },
		{ "void t() { const int X = 2; switch (1) { case X: break; case 2: break; } }", "Duplicated case label: 2.", 2 },
		{ "void t() { switch (1) { case 1 break; } }", "Expected a ':'.", 2 },
		// A constant whose value is not known while parsing (a call is not folded) labels nothing.
		{ "void t() { const int X = max(1, 2); switch (1) { case X: break; } }", "Expected an integer constant.", 2 },
		{ "void t() { switch (1) { default: break; default: break; } }", "Default case must be defined only once.", 2 },
		{ "void t() { switch (1) { default: case 1: break; } }", "'case' must be placed within a 'switch' block.", 2 },
		{ "void t() { case 1: }", "'case' must be placed within a 'switch' block.", 2 },
		{ "void t() { default: }", "'default' must be placed within a 'switch' block.", 2 },
		{ "void t() { for (;;) { switch (1) { case 1: continue; } } }", "'continue' is not allowed outside of a loop.", 2 },
		{ "void t() { { break; } }", "'break' is not allowed outside of a loop or 'switch' statement.", 2 },
		{ "void t() { continue; }", "'continue' is not allowed outside of a loop.", 2 },
		{ "void t() { for (;;) { break } }", "Expected a ';' after 'break'.", 2 },
		// A last case without break still needs the switch's own brace.
		{ "void t() { int y = 0; switch (1) { case 1: y = 1; } y = 2; }", "", 0 },
		{ "void t() { int y = 0; switch (1) { case 1: { y = 1; break; } y = 3; } y = 2; }", "", 0 },
		{ "void t() { switch (1) { case 1: break; int z; } }", "A switch may only contain 'case' and 'default' blocks.", 2 },
		{ "void fragment() { return; }", "Using 'return' in the 'fragment' processor function is incorrect.", 2 },
		{ "float f() { return; }", "Expected 'return' with an expression of type 'float'.", 2 },
		{ "void f() { return 1.0; }", "'void' function cannot return a value.", 2 },
		{ "float f() { return 1; }", "Expected return with an expression of type 'float'.", 2 },
		{ "float f() { return 1.0 }", "Expected a ';' after 'return'.", 2 },
		{ "struct S { float a; };\nS f() { return 1.0; }", "Expected return with an expression of type 'S'.", 3 },
		{ "void fragment() { discard }", "Expected a ';' after 'discard'.", 2 },
		{ "void vertex() { discard; }", "'discard' cannot be used within the 'vertex' processor function.", 2 },
		{ "void t() {\n  float x = 1.0;\n  x = 2.0\n}", "Expected a ';'.", 5 },
	};
	// Labels are compared by value after conversion to the switch's type. -1u wraps to 4294967295
	// and so repeats 4294967295u. The long row of nines becomes the nearest double,
	// 99999999999999991611392, whose low 32 bits are 0xF6000000, or -167772160 as a signed int;
	// the exact digits form an odd number and could not give that value.
	expect_statements(cases, std::size(cases));

	// Compiled apart from the table because expect_statements puts the spatial shader type in
	// front of every row.
	SL parser;
	EXPECT_EQ(compile_error(parser, "shader_type particles;\nvoid t() { discard; }"), "Use of 'discard' is not supported for the 'particles' shader type.");
}

TEST(ShaderLanguageStatements, LocalDeclarations) {
	// Several rows hold two declarations, and the message shows which one stopped the parser. With
	// "float a[2] = {1.0}" the count is wrong at once and b is not reached; with two elements a is
	// fine and the error moves on to "float b[3] = a". Argument numbers in messages count from 0,
	// so in max(1.0, v.x) argument 1 is v.x, refused although v itself is const.
	const StatementCase cases[] = {
		{ "void t() { sampler2D s; }", "Invalid variable type (samplers are not allowed).", 2 },
		{ "struct S { float a; };\nvoid t() { lowp S s; }", "Expected variable type after precision modifier.", 3 },
		{ "void t() { lowp bool b; }", "The precision modifier cannot be used on boolean types.", 2 },
		{ "void t() { float a = 1.0, a = 2.0; }", "Redefinition of 'a'.", 2 },
		{ "void t(float a) { float a; }", "Redefinition of 'a'.", 2 },
		{ "void t() { float a = 1.0; { float a = 2.0; } }", "", 0 },
		// Built-ins are found before locals, so a local cannot take a built-in's name.
		{ "void fragment() { vec3 ALBEDO = vec3(1.0); }", "Redefinition of 'ALBEDO'.", 2 },
		{ "float g() { return 1.0; }\nvoid t() { float g = 1.0; }", "", 0 },
		{ "void t() { float a[] = {1.0, 2.0}; float b[] = float[](1.0, 2.0); }", "Expected a '{'.", 2 },
		{ "void t() { float a[]; }", "Expected array initialization.", 2 },
		{ "void t() { float a[2] = float[3](1.0, 2.0, 3.0); }", "Cannot convert from 'float[3]' to 'float[2]'.", 2 },
		{ "void t() { highp float a[2] = float[2](1.0, 2.0); }", "Cannot convert from 'float[2]' to 'highp float[2]'.", 2 },
		{ "void t() { float a[2] = float[2]{1.0, 2.0}; }", "Expected a '('.", 2 },
		{ "void t() { float a[2] = lowp bool[2](true, false); }", "The precision modifier cannot be used on boolean types.", 2 },
		{ "void t() { float a[2] = {1.0, 2.0, 3.0}; }", "Array size mismatch. Expected 2 elements (found 3).", 2 },
		{ "void t() { float a[2] = q; }", "Unknown identifier in expression: 'q'.", 2 },
		{ "void t() { float a[2] = {1.0}; float b[3] = a; }", "Array size mismatch. Expected 2 elements (found 1).", 2 },
		{ "void t() { float a[2] = {1.0, 2.0}; float b[3] = a; }", "Invalid assignment of 'float[2]' to 'float[3]'.", 2 },
		{ "float f(float x) { return x; }\nvoid t() { const float c[2] = {f(1.0), 2.0}; }", "Expected constant expression.", 3 },
		{ "void t() { const float c[2] = {sin(1.0), 2.0}; }", "Expected a constant expression.", 2 },
		{ "void t() { const float c; }", "Expected initialization of constant.", 2 },
		{ "void t() { const float c[2]; }", "Expected initialization of constant.", 2 },
		{ "void t() { float x = 1.0; const float c = x; }", "Expected constant expression.", 2 },
		{ "void t() { int i = 1.0; }", "Invalid assignment of 'float' to 'int'.", 2 },
		{ "void t() { float +x; }", "Expected an identifier or '[' after type.", 2 },
		{ "void t() { float x, ; }", "Expected an identifier.", 2 },
		{ "void t() { float x y; }", "Expected a ',' or ';'.", 2 },
		{ "void t() { const vec2 v = vec2(1.0); const float c = max(1.0, v.x); }", "Expected constant expression for argument 1 of function call after '='.", 2 },
		{ "void t() { const float c = max(1.0, TIME); }", "", 0 }, // a read-only built-in is constant
	};
	expect_statements(cases, std::size(cases));

	// The table above checks messages; from here on an accepted shader is compiled and its tree
	// inspected.
	SL parser;
	ASSERT_EQ(compile_error(parser, "shader_type spatial;\nvoid t() {\n  float[2] a, b;\n  float c[2], d;\n  float e[] = {1.0, 2.0, 3.0};\n  const float k = 2.0 * 3.0;\n}\n"), "");
	// body points into the tree held by parser, so parser must outlive it and must not compile
	// again while it is in use.
	const SL::BlockNode *body = parser.get_shader()->functions["t"].function->body;
	// A size written after the type holds for every name in the declaration, so a and b both get
	// 2. A size after a name holds for that name alone: c has 2 and d, declared next to it, stays
	// a plain float with 0.
	EXPECT_EQ(body->variables["a"].array_size, 2);
	EXPECT_EQ(body->variables["b"].array_size, 2);
	EXPECT_EQ(body->variables["c"].array_size, 2);
	EXPECT_EQ(body->variables["d"].array_size, 0);
	// "float e[]" takes its size from the three elements of its initializer.
	EXPECT_EQ(body->variables["e"].array_size, 3);
	// The product is folded while parsing, so the constant keeps the value 6 and not just an
	// expression.
	EXPECT_EQ(body->variables["k"].values[0].real, 6.0f);
	EXPECT_EQ(body->variables["a"].line, 3);
	// Statements are numbered by declaration and not by variable: 0 holds a and b, 1 holds c and
	// d, 2 holds e and 3 holds k. The cast is not checked at run time, so a change to the shader
	// text must be matched in these indices.
	const SL::VariableDeclarationNode *first = static_cast<const SL::VariableDeclarationNode *>(body->statements.get(0));
	ASSERT_EQ(first->declarations.size(), 2);
	// Every declarator of "float[2] a, b;" carries the size, the second one included.
	EXPECT_EQ(first->declarations[0].size, 2u);
	EXPECT_EQ(first->declarations[1].size, 2u);
	// The unsized array again, now in the declaration node: its size of 3 and the three
	// initializer expressions must agree.
	const SL::VariableDeclarationNode *third = static_cast<const SL::VariableDeclarationNode *>(body->statements.get(2));
	EXPECT_EQ(third->declarations[0].size, 3u);
	EXPECT_EQ(third->declarations[0].initializer.size(), 3);
}

TEST(ShaderLanguageStatements, ControlFlowShapes) {
	SL parser;
	// Mixes bodies with and without braces, so that both spellings have to produce the same kind
	// of block.
	const char *code = "shader_type spatial;\n"
					   "void t() {\n"
					   "  int y = 0;\n"
					   "  if (y > 0) y = 1; else { y = 2; }\n"
					   "  for (int i = 0; i < 4; i++) { y += i; }\n"
					   "  while (y > 0) y--;\n"
					   "  do { y++; } while (y < 3);\n"
					   "  switch (y) { case 1: y = 5; break; default: y = 6; }\n"
					   "}\n";
	ASSERT_EQ(compile_error(parser, code), "");
	const List<SL::Node *> &body = parser.get_shader()->functions["t"].function->body->statements;
	// The declaration of y, then if, for, while, do and switch. The size is asserted first because
	// the casts below rely on these positions.
	ASSERT_EQ(body.size(), 6);
	// The cast is unchecked and holds for indices 1 to 5; index 0 is the declaration of y, which
	// is not a control flow node.
	auto flow = [&](int p_index) { return static_cast<const SL::ControlFlowNode *>(body.get(p_index)); };
	EXPECT_EQ(flow(1)->flow_op, SL::FLOW_OP_IF);
	// One block for the branch taken and one for else, even though the first is written without
	// braces.
	EXPECT_EQ(flow(1)->blocks.size(), 2);
	EXPECT_EQ(flow(2)->flow_op, SL::FLOW_OP_FOR);
	// The order is init, condition, step, body. The body is therefore block 3, and the loop
	// variable lives in block 0.
	ASSERT_EQ(flow(2)->blocks.size(), 4);
	EXPECT_EQ(flow(2)->blocks[0]->block_type, SL::BlockNode::BLOCK_TYPE_FOR_INIT);
	EXPECT_TRUE(flow(2)->blocks[0]->variables.has("i"));
	// The condition gets a block type of its own, which lets the parser treat the middle part of a
	// for differently from its first part.
	EXPECT_EQ(flow(2)->blocks[1]->block_type, SL::BlockNode::BLOCK_TYPE_FOR_CONDITION);
	EXPECT_EQ(flow(2)->blocks[3]->parent_block, flow(2)->blocks[0]); // the body sees the loop variable
	EXPECT_EQ(flow(3)->flow_op, SL::FLOW_OP_WHILE);
	EXPECT_EQ(flow(4)->flow_op, SL::FLOW_OP_DO);
	EXPECT_EQ(flow(5)->flow_op, SL::FLOW_OP_SWITCH);
	// The switch keeps its labels in one block. Only the case and the default count as its
	// statements; "y = 5; break;" belongs to the case, which is why the size is 2.
	const SL::BlockNode *switch_block = flow(5)->blocks[0];
	ASSERT_EQ(switch_block->statements.size(), 2);
	EXPECT_EQ(static_cast<const SL::ControlFlowNode *>(switch_block->statements.get(0))->flow_op, SL::FLOW_OP_CASE);
	EXPECT_EQ(static_cast<const SL::ControlFlowNode *>(switch_block->statements.get(1))->flow_op, SL::FLOW_OP_DEFAULT);
}

TEST(ShaderLanguageStatements, SamplerBindingsThroughCalls) {
	const StatementCase cases[] = {
		{ "uniform sampler2D a : filter_linear;\nuniform sampler2D b : filter_linear;\nvec4 f(sampler2D s) { return texture(s, vec2(0.0)); }\nvoid fragment() { ALBEDO = f(a).rgb + f(b).rgb; }", "", 0 },
		{ "uniform sampler2D a : filter_linear;\nuniform sampler2D b : filter_nearest;\nvec4 f(sampler2D s) { return texture(s, vec2(0.0)); }\nvoid fragment() { ALBEDO = f(a).rgb + f(b).rgb; }", "Sampler argument 0 of function 'f' called more than once using textures that differ in either filter, repeat, or texture hint setting.", 5 },
		// source_color and hint_normal count as the same hint; a screen hint differs.
		{ "uniform sampler2D a : source_color;\nuniform sampler2D b : hint_normal;\nvec4 f(sampler2D s) { return texture(s, vec2(0.0)); }\nvoid fragment() { ALBEDO = f(a).rgb + f(b).rgb; }", "", 0 },
		{ "uniform sampler2D a;\nuniform sampler2D b : hint_screen_texture;\nvec4 f(sampler2D s) { return texture(s, vec2(0.0)); }\nvoid fragment() { ALBEDO = f(a).rgb + f(b).rgb; }", "Sampler argument 0 of function 'f' called more than once using textures that differ in either filter, repeat, or texture hint setting.", 5 },
		{ "uniform sampler2D a;\nvec4 f(sampler2D s) { return texture(s, vec2(0.0)); }\nvoid fragment() { ALBEDO = f(TEXTURE).rgb + f(a).rgb; }", "Sampler argument 0 of function 'f' called more than once using both built-ins and uniform textures, this is not supported (use either one or the other).", 4 },
		{ "uniform sampler2D a;\nvec4 f(sampler2D s) { return texture(s, vec2(0.0)); }\nvoid fragment() { ALBEDO = f(a).rgb + f(TEXTURE).rgb; }", "Sampler argument 0 of function 'f' called more than once using both built-ins and uniform textures, this is not supported (use either one or the other).", 4 },
		{ "vec4 f(samplerCube s) { return texture(s, vec3(0.0)); }\nvoid fragment() { ALBEDO = f(RADIANCE).rgb; }", "Unable to pass RADIANCE texture sampler as a parameter to a custom function. Consider sampling it in the main function and then passing the vector result to the custom function.", 3 },
		// g hands its parameter on to f: a binding through g reaches f.
		{ "uniform sampler2D u : filter_linear;\nuniform sampler2D v : filter_nearest;\nvec4 f(sampler2D s) { return texture(s, vec2(0.0)); }\nvec4 g(sampler2D s) { return f(s); }\nvoid fragment() { ALBEDO = g(u).rgb + f(v).rgb; }", "Sampler argument 0 of function 'f' called more than once using textures that differ in either filter, repeat, or texture hint setting.", 6 },
	};
	expect_statements(cases, std::size(cases));

	// The same forwarding as in the last row, but accepted, so that the bindings left in the tree
	// can be read.
	SL parser;
	ASSERT_EQ(compile_error(parser, "shader_type spatial;\nuniform sampler2D u : filter_nearest, repeat_disable;\nvec4 f(sampler2D s) { return texture(s, vec2(0.0)); }\nvec4 g(sampler2D s) { return f(s); }\nvoid fragment() { ALBEDO = g(u).rgb; }"), "");
	// f is called only by g, so whatever its argument holds must have been handed on from the call
	// g(u) in fragment.
	const SL::FunctionNode::Argument &f_argument = parser.get_shader()->functions["f"].function->arguments[0];
	EXPECT_TRUE(f_argument.tex_uniform_set);
	EXPECT_EQ(f_argument.tex_uniform_filter, SL::FILTER_NEAREST);
	EXPECT_EQ(f_argument.tex_uniform_repeat, SL::REPEAT_DISABLE);
	const SL::FunctionNode::Argument &g_argument = parser.get_shader()->functions["g"].function->arguments[0];
	// The forwards are kept per called function as a set of argument positions: parameter 0 of g
	// goes to argument 0 of f. The key is asserted before the lookup below reads it.
	ASSERT_TRUE(g_argument.tex_forwards.has("f"));
	EXPECT_TRUE(g_argument.tex_forwards["f"].has(0));
}

TEST(ShaderLanguageStatements, RestrictedItemsReachedFromTheVertexFunction) {
	const StatementCase cases[] = {
		{ "void vertex() { float x = dFdx(1.0); }", "'dFdx' cannot be used within the 'vertex' processor function.", 2 },
		{ "float k() {\n  return dFdx(1.0);\n}\nfloat h() { return k(); }\nvoid vertex() { float x = h(); }", "'dFdx' cannot be used here, because 'k' is called by the 'vertex' processor function (which is not allowed).", 3 },
		{ "void d() { discard; }\nvoid vertex() { d(); }", "'discard' cannot be used here, because 'd' is called by the 'vertex' processor function (which is not allowed).", 2 },
		{ "float s() { return sample_sky(vec3(0.0)).x; }\nvoid vertex() { float x = s(); }", "'sample_sky' cannot be used here, because 's' is called by the 'vertex' processor function (which is not allowed).", 2 },
		// A varying written in the vertex function may be read by a function the vertex calls.
		{ "varying float v;\nfloat r() { return v; }\nvoid vertex() { v = 1.0; float x = r(); }", "", 0 },
		{ "varying float v;\nfloat r() { return v; }\nvoid vertex() { float x = r(); }", "'v' cannot be used here, because 'r' is called by the 'vertex' processor function (which is not allowed).", 3 },
		// Every item counts: a vertex-written varying read first does not hide a later dFdx.
		{ "varying float v;\nfloat r() {\n  float a = v;\n  return dFdx(a);\n}\nvoid vertex() { v = 1.0; float x = r(); }", "'dFdx' cannot be used here, because 'r' is called by the 'vertex' processor function (which is not allowed).", 5 },
		{ "float k() { return dFdx(1.0); }\nvoid fragment() { ALPHA = k(); }", "", 0 },
	};
	expect_statements(cases, std::size(cases));
}

TEST(ShaderLanguageStatements, DiamondCallGraphIsWalkedOnce) {
	// Each function calls the previous one twice: without a visited set the walk from the vertex
	// function would take 2^40 steps.
	String code = "shader_type spatial;\nfloat f0() { return 1.0; }\n";
	// i = 1 adds "float f1() { return f0() + f0(); }". Counting upwards places every function
	// after the one it calls.
	for (int i = 1; i <= 40; i++) {
		code += "float f" + itos(i) + "() { return f" + itos(i - 1) + "() + f" + itos(i - 1) + "(); }\n";
	}
	// Calling f40 from vertex starts the search for restricted items at the top of the chain,
	// where the number of paths is largest. The test has no time limit of its own; a walk that
	// repeated itself would simply not finish.
	code += "void vertex() { float x = f40(); }\n";
	SL parser;
	EXPECT_EQ(compile_error(parser, code), "");
}

TEST(ShaderLanguageStatements, SpatialShaderTree) {
	SL parser;
	const char *code = "shader_type spatial;\n"
					   "render_mode blend_mix, unshaded;\n"
					   "struct Light { vec3 color; float energy[2]; };\n"
					   "uniform vec4 tint : source_color = vec4(1.0);\n"
					   "uniform float strength : hint_range(0.0, 2.0, 0.1) = 1.0;\n"
					   "uniform int mode : hint_enum(\"Off\", \"On\");\n"
					   "uniform sampler2D albedo_tex : source_color, filter_linear_mipmap, repeat_enable;\n"
					   "uniform sampler2D normal_tex : hint_normal;\n"
					   "uniform sampler2D rough_tex : hint_roughness_g, filter_nearest;\n"
					   "uniform sampler2D depth_tex : hint_depth_texture;\n"
					   "uniform vec3 plain_color : source_color, color_conversion_disabled;\n"
					   "instance uniform float fade : instance_index(3);\n"
					   "uniform sampler2D h_normal : hint_normal, filter_nearest;\n"
					   "uniform sampler2D h_rn : hint_roughness_normal, filter_linear;\n"
					   "uniform sampler2D h_r : hint_roughness_r, filter_nearest_mipmap;\n"
					   "uniform sampler2D h_g : hint_roughness_g, filter_linear_mipmap;\n"
					   "uniform sampler2D h_b : hint_roughness_b, filter_nearest_mipmap_anisotropic;\n"
					   "uniform sampler2D h_a : hint_roughness_a, filter_linear_mipmap_anisotropic;\n"
					   "uniform sampler2D h_gray : hint_roughness_gray, repeat_disable;\n"
					   "uniform sampler2D h_black : hint_default_black, repeat_enable;\n"
					   "uniform sampler2D h_white : hint_default_white;\n"
					   "uniform sampler2D h_clear : hint_default_transparent;\n"
					   "uniform sampler2D h_aniso : hint_anisotropy;\n"
					   "uniform sampler2D h_screen : hint_screen_texture;\n"
					   "global uniform float wind;\n"
					   "instance uniform vec3 offset;\n"
					   "varying vec3 world_pos;\n"
					   "varying flat int index;\n"
					   "const float SCALE = 2.0;\n"
					   "@@>res://shaders/lib.inc\n"
					   "float brightness(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }\n"
					   "float brightness(Light l) { return brightness(l.color) * l.energy[0]; }\n"
					   "@@<res://shaders/lib.inc\n"
					   "void vertex() {\n"
					   "  world_pos = VERTEX * SCALE + offset;\n"
					   "  index = 3;\n"
					   "}\n"
					   "void fragment() {\n"
					   "  Light l = Light(tint.rgb, float[](1.0, 0.5));\n"
					   "  vec4 c = texture(albedo_tex, UV) * tint;\n"
					   "  ALBEDO = c.rgb * brightness(l) * strength;\n"
					   "  if (mode == 1 && c.a < 0.5) { discard; }\n"
					   "  ALPHA = c.a;\n"
					   "}\n";
	ASSERT_EQ(compile_error(parser, code), "");
	const SL::ShaderNode *shader = parser.get_shader();
	EXPECT_EQ(shader->render_modes.size(), 2);
	EXPECT_EQ(shader->vstructs.size(), 1);
	// Scope makes no difference to this count: the 23 include the global uniform wind and the two
	// instance uniforms, fade and offset.
	EXPECT_EQ(shader->uniforms.size(), 23);
	using Uniform = SL::ShaderNode::Uniform;
	// The three settings are compared together, so a row also proves that a hint given alone
	// leaves filter and repeat at their defaults.
	struct HintRow {
		const char *name;
		Uniform::Hint hint;
		SL::TextureFilter filter;
		SL::TextureRepeat repeat;
	};
	// plain_color lists source_color first and color_conversion_disabled second, and the uniform
	// ends up with the latter. fade has an instance index but no hint, so its row expects
	// HINT_NONE.
	const HintRow hints[] = {
		{ "tint", Uniform::HINT_SOURCE_COLOR, SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT },
		{ "strength", Uniform::HINT_RANGE, SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT },
		{ "mode", Uniform::HINT_ENUM, SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT },
		{ "plain_color", Uniform::HINT_COLOR_CONVERSION_DISABLED, SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT },
		{ "fade", Uniform::HINT_NONE, SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT },
		{ "h_normal", Uniform::HINT_NORMAL, SL::FILTER_NEAREST, SL::REPEAT_DEFAULT },
		{ "h_rn", Uniform::HINT_ROUGHNESS_NORMAL, SL::FILTER_LINEAR, SL::REPEAT_DEFAULT },
		{ "h_r", Uniform::HINT_ROUGHNESS_R, SL::FILTER_NEAREST_MIPMAP, SL::REPEAT_DEFAULT },
		{ "h_g", Uniform::HINT_ROUGHNESS_G, SL::FILTER_LINEAR_MIPMAP, SL::REPEAT_DEFAULT },
		{ "h_b", Uniform::HINT_ROUGHNESS_B, SL::FILTER_NEAREST_MIPMAP_ANISOTROPIC, SL::REPEAT_DEFAULT },
		{ "h_a", Uniform::HINT_ROUGHNESS_A, SL::FILTER_LINEAR_MIPMAP_ANISOTROPIC, SL::REPEAT_DEFAULT },
		{ "h_gray", Uniform::HINT_ROUGHNESS_GRAY, SL::FILTER_DEFAULT, SL::REPEAT_DISABLE },
		{ "h_black", Uniform::HINT_DEFAULT_BLACK, SL::FILTER_DEFAULT, SL::REPEAT_ENABLE },
		{ "h_white", Uniform::HINT_DEFAULT_WHITE, SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT },
		{ "h_clear", Uniform::HINT_DEFAULT_TRANSPARENT, SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT },
		{ "h_aniso", Uniform::HINT_ANISOTROPY, SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT },
		{ "h_screen", Uniform::HINT_SCREEN_TEXTURE, SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT },
		{ "depth_tex", Uniform::HINT_DEPTH_TEXTURE, SL::FILTER_DEFAULT, SL::REPEAT_DEFAULT },
	};
	for (const HintRow &row : hints) {
		// Looked up by name, so the order of the rows is free and need not follow the shader.
		const Uniform &uniform = shader->uniforms[row.name];
		EXPECT_EQ(uniform.hint, row.hint) << row.name;
		EXPECT_EQ(uniform.filter, row.filter) << row.name;
		EXPECT_EQ(uniform.repeat, row.repeat) << row.name;
	}
	// An index given in the shader is kept; offset names none and gets 0, not the number after
	// fade's 3.
	EXPECT_EQ(shader->uniforms["fade"].instance_index, 3);
	EXPECT_EQ(shader->uniforms["offset"].instance_index, 0);
	// The depth texture gave its slot back: the next texture uniform takes the same one.
	EXPECT_EQ(shader->uniforms["depth_tex"].texture_order, 3);
	// albedo_tex, normal_tex and rough_tex take 0 to 2, so 3 is the slot that depth_tex and
	// h_normal share. Counting on from there, the eleven textures after h_normal take 4 to 14,
	// which gives h_screen its 14. A texture uniform added above any of these shifts the numbers.
	EXPECT_EQ(shader->uniforms["h_normal"].texture_order, 3);
	EXPECT_EQ(shader->uniforms["h_normal"].texture_binding, 3);
	EXPECT_EQ(shader->uniforms["h_screen"].texture_order, 14);
	EXPECT_EQ(shader->uniforms["wind"].scope, SL::ShaderNode::Uniform::SCOPE_GLOBAL);
	EXPECT_EQ(shader->uniforms["offset"].scope, SL::ShaderNode::Uniform::SCOPE_INSTANCE);
	EXPECT_EQ(shader->uniforms["rough_tex"].hint, SL::ShaderNode::Uniform::HINT_ROUGHNESS_G);
	EXPECT_EQ(shader->uniforms["albedo_tex"].filter, SL::FILTER_LINEAR_MIPMAP);
	// The third value of hint_range(0.0, 2.0, 0.1). Both sides are floats, so the exact comparison
	// holds; a double 0.1 on the right would not match.
	EXPECT_EQ(shader->uniforms["strength"].hint_range[2], 0.1f);
	// The stage comes from the assignment in vertex, not from the declaration.
	EXPECT_EQ(shader->varyings["world_pos"].stage, SL::ShaderNode::Varying::STAGE_ASSIGNED_IN_VERTEX);
	// In order of definition: the two brightness functions, vertex, fragment. The indices below
	// rely on it.
	ASSERT_EQ(shader->vfunctions.size(), 4);
	// The first overload keeps the plain name and the second gets "@2", so that both can be stored
	// under distinct names.
	EXPECT_EQ(shader->vfunctions[1].name, StringName("brightness@2"));
	// Calls are recorded under the name of the overload they resolve to. The Light version passes
	// l.color, a vec3, and so uses the first overload; fragment passes a Light and uses the
	// second.
	EXPECT_TRUE(shader->vfunctions[1].uses_function.has("brightness"));
	EXPECT_TRUE(shader->vfunctions[3].uses_function.has("brightness@2"));

	// fragment: Light l = Light(...); the struct constructor holds the typed array value.
	const SL::BlockNode *fragment = shader->functions["fragment"].function->body;
	// The declarations of l and c, the ALBEDO assignment, the if and the ALPHA assignment. The
	// indices 0, 2 and 3 used below follow from this order.
	ASSERT_EQ(fragment->statements.size(), 5);
	const SL::VariableDeclarationNode *light = static_cast<const SL::VariableDeclarationNode *>(fragment->statements.get(0));
	EXPECT_EQ(light->datatype, SL::TYPE_STRUCT);
	EXPECT_EQ(light->struct_name, "Light");
	const SL::OperatorNode *construct = static_cast<const SL::OperatorNode *>(light->declarations[0].initializer[0]);
	EXPECT_EQ(construct->op, SL::OP_STRUCT);
	// Three arguments for two written ones: the values start at index 1, with tint.rgb there as a
	// member access and the array after it.
	ASSERT_EQ(construct->arguments.size(), 3);
	EXPECT_EQ(construct->arguments[1]->type, SL::Node::NODE_TYPE_MEMBER);
	EXPECT_EQ(construct->arguments[2]->type, SL::Node::NODE_TYPE_ARRAY_CONSTRUCT);
	// The array is written as float[] without a size, so the 2 is counted from its elements.
	EXPECT_EQ(construct->arguments[2]->get_array_size(), 2);
	// ALBEDO = c.rgb * brightness(l) * strength: ((c.rgb * call) * strength).
	const SL::OperatorNode *assign = static_cast<const SL::OperatorNode *>(fragment->statements.get(2));
	EXPECT_EQ(assign->op, SL::OP_ASSIGN);
	// Argument 0 of the assignment is the target and argument 1 the value. Multiplication groups
	// from the left, so the outermost product is the one with strength.
	const SL::OperatorNode *product = static_cast<const SL::OperatorNode *>(assign->arguments[1]);
	EXPECT_EQ(product->op, SL::OP_MUL);
	EXPECT_EQ(product->get_datatype(), SL::TYPE_VEC3);
	const SL::OperatorNode *inner = static_cast<const SL::OperatorNode *>(product->arguments[0]);
	// One level further in is c.rgb * brightness(l), with the call as its right operand.
	const SL::OperatorNode *call = static_cast<const SL::OperatorNode *>(inner->arguments[1]);
	EXPECT_EQ(call->op, SL::OP_CALL);
	// Argument 0 of a call is the function itself. name holds the overload that was chosen, while
	// written_name keeps what the shader says, without the "@2".
	EXPECT_EQ(static_cast<const SL::VariableNode *>(call->arguments[0])->name, StringName("brightness@2"));
	EXPECT_EQ(static_cast<const SL::VariableNode *>(call->arguments[0])->written_name, StringName("brightness"));
	// The discard is a restricted item of fragment, which may use it.
	const SL::ControlFlowNode *branch = static_cast<const SL::ControlFlowNode *>(fragment->statements.get(3));
	EXPECT_EQ(branch->flow_op, SL::FLOW_OP_IF);
	// The condition joins two comparisons with &&, and the whole expression must come out as a
	// bool.
	EXPECT_EQ(branch->expressions[0]->get_datatype(), SL::TYPE_BOOL);

	// An error inside the include names the include and its own line.
	String broken = String(code).replace("return brightness(l.color) * l.energy[0];", "return brightness(l.color) * l.energy[2];");
	// energy has two elements, so index 2 is one past the end. This compile reuses the parser,
	// which is why all checks on the first tree come before it.
	EXPECT_EQ(compile_error(parser, broken), "Index [2] out of range [0..1].");
	const Vector<SL::FilePosition> positions = parser.get_include_positions();
	ASSERT_EQ(positions.size(), 2);
	EXPECT_EQ(positions[0].line, 30);
	EXPECT_EQ(positions[1].file, "res://shaders/lib.inc");
	EXPECT_EQ(positions[1].line, 2);
}

TEST(ShaderLanguageStatements, DeepNestingIsAnError) {
	SL parser;
	// The parentheses are not closed, and the nesting message must come first: the parser has to
	// stop at its limit before it could miss a ')'. With 100000 levels, a parser that recursed
	// without a limit would risk running out of stack.
	const String open = String("(").repeat(100000);
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid t() { float x = " + open + "1.0; }"), "Expressions and blocks are nested too deeply (more than 256 levels).");
	// Blocks count against the same limit as expressions, so braces alone can reach it.
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid t() { " + String("{").repeat(100000) + " }"), "Expressions and blocks are nested too deeply (more than 256 levels).");
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid t() { float x = " + String("-").repeat(100000) + "1.0; }"), "Expressions and blocks are nested too deeply (more than 256 levels).");
	// 200 levels stay below the limit of 256 and must still compile. The spaces keep the signs
	// apart, because two minus signs in a row form the decrement operator.
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid t() { float x = " + String("- ").repeat(200) + "1.0; }"), "");
	// A long flat chain is no nesting; checking it for constness walks it without recursion.
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid t() { const float x = max(1.0, " + String("1.0 + ").repeat(100000) + "1.0); }"), "");
	// Nested calls and bodies without braces each have a parsing path of their own, so the limit
	// is tried there as well: sin( opens no plain parenthesis and "if (true) if (true)" has no '{'
	// at all.
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid t() { float x = " + String("sin(").repeat(100000) + "1.0; }"), "Expressions and blocks are nested too deeply (more than 256 levels).");
	EXPECT_EQ(compile_error(parser, "shader_type spatial;\nvoid t() { if (true) " + String("if (true) ").repeat(100000) + "; }"), "Expressions and blocks are nested too deeply (more than 256 levels).");
}

TEST(ShaderLanguageStatements, ParsersOnEightThreads) {
	// Each thread builds its own parsers; the shared tables (built-in names, rows by name) are
	// built once and then only read.
	const String code = "shader_type spatial;\n"
						"uniform sampler2D t : filter_linear;\n"
						"float f(float x) { return max(x, 2.0) * sin(x); }\n"
						"float f(int x) { return float(x); }\n"
						"void fragment() { vec4 c = texture(t, UV); ALBEDO = c.rgb * f(c.a) * f(2); }\n";
	// Built once before the threads start, then shared by reference and only read by them.
	const SL::ShaderCompileInfo info = stage_info();
	// Failures are counted instead of checked inside the threads. The counter is atomic because
	// eight threads may raise it at the same time.
	std::atomic<int> failures{ 0 };
	std::vector<std::thread> threads;
	for (int i = 0; i < 8; i++) {
		// Captures by reference, which holds because every thread is joined before code, info and
		// failures go out of scope.
		threads.emplace_back([&]() {
			for (int round = 0; round < 50; round++) {
				// A new parser in each round, used for a good shader and then for a broken one.
				// Eight threads with 50 rounds of two compiles make 800 in all, which gives the
				// threads many chances to meet in the shared tables.
				SL parser;
				// The tree is read only when the compile succeeded, since || stops at the first
				// true operand. The three functions are the two overloads of f and fragment.
				if (parser.compile(code, info) != OK || parser.get_shader()->vfunctions.size() != 3) {
					failures++;
				}
				// The unknown name has to fail in every round, so errors raised in one thread must
				// not leak into the results of another.
				if (parser.compile("shader_type spatial;\nvoid fragment() { ALBEDO = nope; }", info) != ERR_PARSE_ERROR) {
					failures++;
				}
			}
		});
	}
	// Joining comes before the counter is read, so that all increments are seen, and before the
	// vector is destroyed: destroying a std::thread that is still joinable ends the program.
	for (std::thread &thread : threads) {
		thread.join();
	}
	EXPECT_EQ(failures.load(), 0);
}

} // namespace shader_language_statements_test
