// Typed int and float locals that take an operator's result in place, without a temporary and a
// copy: at their declaration and when assigned, also when the expression reads the local itself,
// and around other locals that would reuse their stack position. Strings that are added to
// (`text += part`) grow in place, and the copies taken before keep their text.
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include "modules/qzscript/qzscript_byte_code_verifier.h"
#include "modules/qzscript/qzscript_byte_codegen.h"

#include <gtest/gtest.h>

namespace {
using namespace qzscript_compiler_test;

class QZScriptCompilerInPlace : public QZScriptCompilerTestBase {};

// Expected values in Python, with QZScript's integer division (toward zero) and remainder (sign
// of the dividend):
//   a, b, x, y = 7, -2, 1.5, -0.25; for three rounds:
//   n = a * b; d = trunc(a / b); m = a - d * b; f = x / y; g = a * x; h = x - g
//   n = n - a; f = y * f; g = g + g; record [n, d, m, f, g, h]; a += 1
const char *const in_place_source = R"(extends RefCounted
func run(a: int, b: int, x: float, y: float):
	var out = []
	for round: int in range(3):
		var n: int = a * b
		var d: int = a / b
		var m: int = a % b
		var f: float = x / y
		var g: float = a * x
		var h: float = x - g
		n = n - a
		f = y * f
		g = g + g
		out.append([n, d, m, f, g, h])
		a += 1
	return out
)";

TEST_F(QZScriptCompilerInPlace, IntAndFloatResultsIntoTheirLocals) {
	const std::vector<std::vector<Variant>> expected = {
		{ -21, -3, 1, 1.5, 21.0, -9.0 },
		{ -24, -4, 0, 1.5, 24.0, -10.5 },
		{ -27, -4, 1, 1.5, 27.0, -12.0 },
	};
	for (bool general_only : { false, true }) {
		QZScriptByteCodeGenerator::set_general_instructions_only(general_only);
		const Variant result = run_function(in_place_source, "run", { 7, -2, 1.5, -0.25 });
		QZScriptByteCodeGenerator::set_general_instructions_only(false);
		ASSERT_EQ(result.get_type(), Variant::ARRAY) << general_only;
		const Array rounds = result;
		ASSERT_EQ(rounds.size(), 3);
		for (int round = 0; round < 3; round++) {
			const Array values = rounds[round];
			ASSERT_EQ(values.size(), 6);
			for (int i = 0; i < 6; i++) {
				EXPECT_EQ(values[i], expected[round][i]) << "general only " << general_only << ", round " << round << ", value " << i;
				EXPECT_EQ(values[i].get_type(), expected[round][i].get_type()) << "general only " << general_only << ", round " << round << ", value " << i;
			}
		}
	}
}

TEST_F(QZScriptCompilerInPlace, DeclarationsWriteNoCopy) {
	const char *const source = R"(extends RefCounted
func f(a: float, b: float) -> float:
	var d: float = a - b
	var e: float = d * d
	d = e + a
	var k: int = 3
	var n: int = k * k
	n = n - k
	return d + n
)";
	// (a - b)^2 + a + (k * k - k) for a = 2.5, b = 0.5, k = 3.
	EXPECT_EQ(run_function(source, "f", { 2.5, 0.5 }), Variant(12.5));
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	const std::string listing = utf8_text(QZScriptByteCodeVerifier::disassemble(compiled.script->member_functions[StringName("f")]));
	// Every operator writes into its local; only the constant 3 is copied into k.
	size_t copies = 0;
	for (size_t at = listing.find("ASSIGN "); at != std::string::npos; at = listing.find("ASSIGN ", at + 1)) {
		copies++;
	}
	EXPECT_EQ(copies, 1u) << listing;
}

TEST_F(QZScriptCompilerInPlace, PositionsReusedByOtherLocals) {
	// A kept float local comes first in one branch; a String local of a later block would take its
	// position. A float and an int local declared where a String lived before go through a copy.
	// Expected values from Python with x = 0.75 and i in range(6):
	//   even i: t = x * i, k = i * 3; odd i: s = "s" + str(i)
	//   i % 3 == 0: s2 = str(i); else: t2 = x + i
	const char *const source = R"(extends RefCounted
func run(x: float):
	var out = []
	for i: int in range(6):
		if i % 2 == 0:
			var t: float = x * i
			var k: int = i * 3
			out.append(t)
			out.append(k)
		else:
			var s: String = "s" + str(i)
			out.append(s)
		if i % 3 == 0:
			var s2: String = str(i)
			out.append(s2)
		else:
			var t2: float = x + i
			out.append(t2)
	return out
)";
	const std::vector<Variant> expected = { 0.0, 0, "0", "s1", 1.75, 1.5, 6, 2.75, "s3", "3", 3.0, 12, 4.75, "s5", 5.75 };
	const Variant result = run_function(source, "run", { 0.75 });
	ASSERT_EQ(result.get_type(), Variant::ARRAY);
	const Array values = result;
	ASSERT_EQ(values.size(), int(expected.size()));
	for (int i = 0; i < values.size(); i++) {
		EXPECT_EQ(values[i], expected[i]) << "value " << i;
		EXPECT_EQ(values[i].get_type(), expected[i].get_type()) << "value " << i;
	}
}
TEST_F(QZScriptCompilerInPlace, AddedToStringsGrowWithoutChangingTheirCopies) {
	// A typed String local, a typed String member and an untyped local, each added to while copies
	// of it are kept (in an array, in other variables), added to itself, and given an empty part.
	const char *const source = R"(extends RefCounted
var text: String = "m"
func run():
	var out = []
	var w: String = ""
	var parts: Array[String] = ["ab", "c", "", "de"]
	for p: String in parts:
		w += p
		out.append(w)
	var kept: String = w
	w += "!"
	out.append(kept)
	out.append(w)
	w += w
	out.append(w)
	text += "e"
	var held: String = text
	text += "f"
	out.append(held)
	out.append(text)
	var u = "x"
	var u_copy = u
	u += "y"
	u += "z"
	out.append(u_copy)
	out.append(u)
	return out
)";
	const std::vector<Variant> expected = { "ab", "abc", "abc", "abcde", "abcde", "abcde!", "abcde!abcde!", "me", "mef", "x", "xyz" };
	const Variant result = run_function(source, "run");
	ASSERT_EQ(result.get_type(), Variant::ARRAY);
	const Array values = result;
	ASSERT_EQ(values.size(), int(expected.size()));
	for (int i = 0; i < values.size(); i++) {
		EXPECT_EQ(values[i], expected[i]) << "value " << i;
	}
	// The typed local and member are added to in place: the operator writes into them directly.
	CompiledScript compiled = compile_source(source);
	ASSERT_EQ(compiled.err, OK) << compiled.error;
	const std::string listing = utf8_text(QZScriptByteCodeVerifier::disassemble(compiled.script->member_functions[StringName("run")]));
	EXPECT_NE(listing.find("OPERATOR_VALIDATED member(0) const("), std::string::npos) << listing;
}
} // namespace
