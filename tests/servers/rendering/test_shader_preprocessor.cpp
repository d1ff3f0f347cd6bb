// Tests of the shader preprocessor: comments and line keeping, directives and their messages with
// file positions, macro definition and expansion (one-pass parameter substitution, every occurrence
// expanded, bounded results), conditions, branches and regions, includes through an in-memory
// loader (each include expanded once), and the completion outputs.
#include "tests/servers/rendering/shader_preprocessor_test_support.h"

#include <string>

namespace shader_preprocessor_test {

using namespace shader_preprocessor_test_support;
using SP = ShaderPreprocessor;

// Source text and the exact text expected from it. The macro body test reuses the pair for bodies
// instead of whole sources.
struct TextCase {
	const char *code;
	const char *result;
};

// Source text with the message and the line it must fail on. The include test compares the line
// with the last recorded position, as an include adds positions of its own.
struct ErrorCase {
	const char *code;
	const char *error;
	int line; // 1-based
};

class ShaderPreprocessorTest : public PreprocessorFixture {};

TEST_F(ShaderPreprocessorTest, TextsExpandAsSpecified) {
	const TextCase cases[] = {
		{ "", "" },
		{ "a // note\nb", "a \nb" },
		{ "a /* x\ny */ b", "a \n b" },
		{ "x  \t y", "x y" },
		{ "\"// not a comment\"", "\"// not a comment\"" },
		{ "/* \" */a", "a" },
		{ "#define A B\nA\n", "\n B \n" },
		{ "  #define A 1\nA", " \n 1 " },
		// A continued directive line keeps the line count: its consumed newline is written out.
		{ "#define A 1 \\\n+ 2\nA\n", "\n\n 1 + 2 \n" },
		{ "#define FOO (x)\nFOO", "\n (x) " },
		{ "#define FOO(x) x\nFOO(1)", "\n 1 " },
		{ "#define SQ(x) x*x\ny = SQ(a+1);", "\ny =  a+1*a+1 ;" },
		{ "#define CAT(a, b) a ## b\nCAT(x, 1)", "\n x1 " },
		{ "#define A B\n#define B 1\nA", "\n\n  1  " },
		{ "#define B A\n#define A 1\nB", "\n\n  1  " },
		{ "#define FOO 1\nFOO_BAR MYFOO", "\nFOO_BAR MYFOO" },
		{ "#define F(a) [a]\nF((x, y))", "\n [(x, y)] " },
		{ "#define F(a) a\nF (1)", "\n 1 " },
		// Parameters are substituted in one pass: the argument "b" is not replaced again by the
		// second parameter's argument.
		{ "#define F(a, b) a + b\nF(b, 1)", "\n b + 1 " },
		{ "#define F(a, b) a+b\nF(b, a)", "\n b+a " },
		{ "#define A 1\n#undef A\nA", "\n\nA" },
		{ "#undef NOT_DEFINED\nx", "\nx" },
		{ "#if 0\na\n#elif 1\nb\n#else\nc\n#endif\n", "\n\n\nb\n\n\n\n" },
		{ "#if 1\na\n#elif 1\nb\n#endif\n", "\na\n\n\n\n" },
		{ "#define A\n#if defined(A) && defined B\nyes\n#else\nno\n#endif", "\n\n\n\nno\n" },
		{ "#define A\n#if !defined (A)\nyes\n#else\nno\n#endif", "\n\n\n\nno\n" },
		{ "#ifdef X\nx\n#endif\n#ifndef X\ny\n#endif", "\n\n\n\ny\n" },
		{ "#if 0\n#if 1\na\n#else\nb\n#endif\n#else\nc\n#endif", "\n\n\n\n\n\n\nc\n" },
		// The "##" of a macro body in a skipped block is passed over.
		{ "#if 0\n#define CAT(a, b) a ## b\n#endif\nok", "\n\n\nok" },
		{ "#if CURRENT_RENDERER == RENDERER_COMPATIBILITY\nc\n#endif", "\nc\n" },
		{ "#pragma disable_preprocessor\n#define A 1\nA  \t B", "\n#define A 1\nA B" },
	};
	for (const TextCase &c : cases) {
		const PreprocessorRun r = run(c.code);
		EXPECT_EQ(r.err, OK) << c.code << " -> " << r.error;
		// The comparison is exact down to blanks and newlines, so a change to the padding of
		// expansions shows up in many rows at once.
		EXPECT_EQ(r.result, c.result) << c.code;
	}
}

TEST_F(ShaderPreprocessorTest, ErrorsAndTheirLines) {
	const ErrorCase cases[] = {
		{ "/* open", "Block comment mismatch", 1 },
		{ "a\nb\nx */", "Block comment mismatch", 3 },
		{ "x #define A 1", "Invalid symbols placed before directive.", 1 },
		{ "# define A", "Unknown directive.", 1 },
		{ "\n#foo", "Unknown directive.", 2 },
		{ "#if 1\nx\n", "Unmatched conditional statement.", 3 },
		{ "#define FOO+1", "Invalid macro name.", 1 },
		{ "#define F() 1", "Invalid argument name.", 1 },
		{ "#define F(a b) a", "Expected a comma in the macro argument list.", 1 },
		{ "#define A 1\n#define A 1", "Macro redefinition.", 2 },
		{ "#define CURRENT_RENDERER 5", "Macro redefinition.", 1 },
		{ "#define A ## b", "'##' must not appear at beginning of macro expansion.", 1 },
		{ "#define A b ##", "'##' must not appear at end of macro expansion.", 1 },
		{ "#define F(a) a\nF()", "Invalid macro argument.", 2 },
		{ "#define F(a, b) a\nF(1,,2)", "Invalid macro argument.", 2 },
		{ "#define F(a, b) a\nF(1)", "Invalid macro argument count.", 2 },
		{ "#define F(a) a\nF + 1", "Invalid macro argument count.", 2 },
		{ "#define F(a) a\nF(1", "Invalid macro argument list.", 2 },
		{ "#define R R + 1\nR", "Macro expansion limit exceeded.", 2 },
		{ "#define A B\n#define B A\nA", "Macro expansion limit exceeded.", 3 },
		{ "#if\n#endif", "Missing condition.", 1 },
		{ "#if defined\n#endif", "Invalid macro name.", 1 },
		{ "#if defined(A\n#endif", "Expected a ')'.", 1 },
		{ "#if (1))\n#endif", "Expected a '('.", 1 },
		{ "#if defined ()\n#endif", "Unexpected token: ')'.", 1 },
		{ "#if defined A+1\n#endif", "Unexpected token: '+'.", 1 },
		{ "#if UNDEFINED_NAME\n#endif", "Condition evaluation error.", 1 },
		{ "#if foo(1)\n#endif", "Condition evaluation error.", 1 },
		{ "#if 1.5\n#endif", "Floating-point number operations are not supported by the shader preprocessor.", 1 },
		{ "#if 1 = 1\n#endif", "Expected '='.", 1 },
		{ "#if 0\n#else\n#elif 1\n#endif", "Unmatched 'elif' directive.", 3 },
		{ "#if 0\n#else\n#else\n#endif", "Unmatched 'else' directive.", 3 },
		{ "#elif 1", "Unmatched 'elif' directive.", 1 },
		{ "#endif", "Unmatched 'endif' directive.", 1 },
		{ "#if 1\n#else x\n#endif", "Invalid 'else' directive.", 2 },
		{ "#if 1\n#endif x", "Invalid 'endif' directive.", 2 },
		{ "#ifdef FOO BAR\n#endif", "Invalid 'ifdef' directive.", 1 },
		{ "#ifndef FOO BAR\n#endif", "Invalid 'ifndef' directive.", 1 },
		{ "#ifdef\n#endif", "Invalid macro name.", 1 },
		{ "#undef A B", "Invalid 'undef' directive.", 1 },
		{ "#undef CURRENT_RENDERER", "Cannot use 'undef' on built-in define.", 1 },
		{ "#error", " ", 1 },
		{ "\n#error  Stop here ", "Stop here", 2 },
		{ "#pragma once", "Invalid 'pragma' directive.", 1 },
		{ "#pragma disable_preprocessor x", "Invalid 'pragma' directive.", 1 },
		{ "#if 0\nx\n", "Can't find matching branch directive.", 2 },
		{ "#if 0\n#\n", "Can't find matching branch directive.", 2 },
		// The first error wins.
		{ "#error first\n#error second", "first", 1 },
	};
	for (const ErrorCase &c : cases) {
		const PreprocessorRun r = run(c.code, "res://main.shader");
		EXPECT_EQ(r.err, FAILED) << c.code;
		EXPECT_EQ(r.error, c.error) << c.code;
		// Without includes there is exactly one position. The assertion also protects the calls to
		// front() below from an empty list.
		ASSERT_EQ(r.positions.size(), 1) << c.code;
		EXPECT_EQ(to_std(r.positions.front()->get().file), "res://main.shader");
		EXPECT_EQ(r.positions.front()->get().line, c.line) << c.code;
	}
}

TEST_F(ShaderPreprocessorTest, ElifConditionIsCheckedAfterATruePart) {
	const PreprocessorRun r = run("#if 1\n#elif 1 +\n#endif");
	EXPECT_EQ(r.err, FAILED);
	EXPECT_FALSE(r.error.empty());
	EXPECT_EQ(r.positions.front()->get().line, 2);
}

TEST_F(ShaderPreprocessorTest, FailedRunLeavesTheResultAlone) {
	// The output string is written on success alone. A caller can therefore keep its previous text
	// in it across a failed run.
	String result = "kept";
	ShaderPreprocessor pp;
	EXPECT_EQ(pp.preprocess("#error x", String(), result), FAILED);
	EXPECT_EQ(result, "kept");
}

TEST_F(ShaderPreprocessorTest, EveryOccurrenceOfAMacroExpandsInOnePass) {
	// Fifty and far more uses of one macro on one line expand; only a macro met in its own
	// expansion runs into the pass limit.
	for (int count : { 49, 50, 400 }) {
		std::string line;
		// The leading newline is what remains of the define line.
		std::string expected = "\n";
		for (int i = 0; i < count; i++) {
			line += "A ";
			// The use "A " turns into " 1 " followed by its own blank, hence two spaces after each
			// 1.
			expected += " 1  ";
		}
		const PreprocessorRun r = run("#define A 1\n" + line);
		EXPECT_EQ(r.err, OK) << count << ": " << r.error;
		EXPECT_EQ(r.result, expected) << count;
	}
}

TEST_F(ShaderPreprocessorTest, ExpansionResultIsBounded) {
	// Each macro doubles the text of the next: 2^40 characters unless bounded.
	std::string code;
	// M0 becomes M1 M1, then four times M2, and so on to M39, which yields M40. M40 has no
	// definition, so there is no cycle, and it is the growth of the text that has to stop this
	// run.
	for (int i = 0; i < 40; i++) {
		code += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + " M" + std::to_string(i + 1) + "\n";
	}
	code += "M0\n";
	const PreprocessorRun r = run(code);
	EXPECT_EQ(r.err, FAILED);
	// Runaway growth is reported with the same message as a macro that expands into itself.
	EXPECT_EQ(r.error, "Macro expansion limit exceeded.");
}

TEST_F(ShaderPreprocessorTest, WordSearch) {
	int index = -1;
	int start = 0;
	// The word must stand alone on both sides. The A at 0 is followed by B and the one at 3 by an
	// underscore, which counts as part of a word, so the match is the one at 6.
	EXPECT_TRUE(SP::find_word("AB A_ A", "A", index, start));
	EXPECT_EQ(index, 6);
	// The search moves start forward, so it has to be reset before searching a new text.
	start = 0;
	EXPECT_TRUE(SP::find_word("A", "A", index, start));
	EXPECT_EQ(index, 0);
	// After a match start is the index plus the word length plus one, here 0 + 1 + 1 = 2, which
	// lies beyond the end of this one-character text.
	EXPECT_EQ(start, 2);
	start = 0;
	// The first A is followed by B, and the second has an underscore before it, so the left side
	// is checked too.
	EXPECT_FALSE(SP::find_word("AB _A", "A", index, start));
}

TEST_F(ShaderPreprocessorTest, MacroBodyConcatenation) {
	// The operator removes itself and the blanks around it, and one call handles every occurrence.
	// A run of three signs is not the operator and stays as it is.
	const TextCase cases[] = { { "a ## b", "ab" }, { "x##y", "xy" }, { "a ### b", "a ### b" }, { "a ## b ## c", "abc" } };
	for (const TextCase &c : cases) {
		// The body is edited in place, so each case needs a String of its own.
		String body = c.code;
		SP::concatenate_macro_body(body);
		EXPECT_EQ(to_std(body), c.result) << c.code;
	}
}

TEST_F(ShaderPreprocessorTest, RenderingMethodSetsCurrentRenderer) {
	const struct {
		const char *method;
		const char *value;
	} cases[] = { { "forward_plus", "2" }, { "mobile", "1" }, { "gl_compatibility", "0" } };
	for (const auto &c : cases) {
		// The method must be set before the run, because the built-in macro takes its value from
		// it.
		OS::get_singleton()->set_current_rendering_method(c.method);
		EXPECT_EQ(run("CURRENT_RENDERER").result, std::string(" ") + c.value + " ") << c.method;
	}
	OS::get_singleton()->set_current_rendering_method("mobile");
	EXPECT_EQ(run("#if CURRENT_RENDERER == RENDERER_MOBILE\nm\n#endif").result, "\nm\n");
	// The setting lives in the process-wide OS singleton. Left at "mobile", it would change
	// CURRENT_RENDERER for tests that run later, such as the one comparing it with
	// RENDERER_COMPATIBILITY.
	OS::get_singleton()->set_current_rendering_method("");
}

TEST_F(ShaderPreprocessorTest, RegionsOfConditionalBlocks) {
	const std::string code = "a\nb\nc\n#if 1\nd\ne\nf\n#else\ng\n#endif\n";
	const PreprocessorRun r = run(code, "res://main.shader", true);
	ASSERT_EQ(r.err, OK) << r.error;
	ASSERT_EQ(r.regions.size(), 2);
	const SP::Region &first = r.regions.front()->get();
	const SP::Region &second = r.regions.back()->get();
	EXPECT_EQ(first.from_line, 4);
	EXPECT_EQ(first.to_line, 6);
	EXPECT_TRUE(first.enabled);
	EXPECT_EQ(second.from_line, 8);
	EXPECT_EQ(second.to_line, 8);
	EXPECT_FALSE(second.enabled);
	EXPECT_EQ(first.parent, nullptr);
	EXPECT_EQ(second.parent, nullptr);

	// A nested block's regions point at their enclosing region in the handed-out list.
	const PreprocessorRun nested = run("#ifdef A\n#else\n#if 1\nx\n#endif\n#endif\n", "res://main.shader", true);
	ASSERT_EQ(nested.err, OK) << nested.error;
	ASSERT_EQ(nested.regions.size(), 3);
	// Regions are listed in the order they open: the skipped #ifdef part, its #else part, then the
	// inner #if. The parent is compared by address, so copying the regions into a new list without
	// redirecting their parents would fail here.
	const SP::Region *outer_else = &nested.regions.front()->next()->get();
	EXPECT_EQ(nested.regions.back()->get().parent, outer_else);
	EXPECT_TRUE(nested.regions.back()->get().enabled);

	// Without a file name no regions are recorded.
	EXPECT_EQ(run(code, "", true).regions.size(), 0);
}

TEST_F(ShaderPreprocessorTest, CompletionOptions) {
	// Runs the preprocessor for its two completion lists alone, so the resulting text and the
	// return code are dropped. The CURSOR character in the source marks where completion is asked
	// for.
	auto complete = [](const String &p_code, List<ScriptLanguage::CodeCompletionOption> &r_options, List<ScriptLanguage::CodeCompletionOption> &r_defines) {
		ShaderPreprocessor pp;
		String result;
		pp.preprocess(p_code, String(), result, nullptr, nullptr, nullptr, nullptr, &r_options, &r_defines);
	};
	// Joins the names into one string, so a single comparison checks content, order and count.
	auto names = [](const List<ScriptLanguage::CodeCompletionOption> &p_options) {
		std::string all;
		for (const ScriptLanguage::CodeCompletionOption &o : p_options) {
			all += to_std(o.display) + ",";
		}
		return all;
	};
	List<ScriptLanguage::CodeCompletionOption> options, defines;
	complete(String("#") + String::chr(SP::CURSOR), options, defines);
	// Right after the number sign the directives go to the first list and the macros to the
	// second, both in alphabetical order. The code defines nothing itself, so the second list
	// holds just the built-in names.
	EXPECT_EQ(names(options), "define,elif,else,endif,error,if,ifdef,ifndef,include,pragma,undef,");
	EXPECT_EQ(names(defines), "CURRENT_RENDERER,RENDERER_COMPATIBILITY,RENDERER_FORWARD_PLUS,RENDERER_MOBILE,");
	EXPECT_EQ(options.front()->get().kind, ScriptLanguage::CODE_COMPLETION_KIND_PLAIN_TEXT);
	EXPECT_EQ(defines.front()->get().kind, ScriptLanguage::CODE_COMPLETION_KIND_CONSTANT);

	// Both lists are emptied between requests so that each check sees the entries of one call.
	options.clear();
	defines.clear();
	complete(String("#pragma ") + String::chr(SP::CURSOR), options, defines);
	EXPECT_EQ(names(options), "disable_preprocessor,");

	options.clear();
	defines.clear();
	complete(String("#define ZED 1\n#if ") + String::chr(SP::CURSOR) + "\n#endif", options, defines);
	// Inside a condition the macros join the first list, after the operator "defined". ZED is
	// offered because its definition comes before the cursor.
	EXPECT_EQ(names(options), "defined,CURRENT_RENDERER,RENDERER_COMPATIBILITY,RENDERER_FORWARD_PLUS,RENDERER_MOBILE,ZED,");
}

// ---- Includes

TEST_F(ShaderPreprocessorTest, IncludedTextBetweenMarkers) {
	loader->files["res://lib/a.inc"] = "float a;\n";
	// The path is relative and is resolved against the folder of the including file, which is why
	// this run needs a file name.
	const PreprocessorRun r = run("#include \"lib/a.inc\"\nb", "res://main.shader");
	ASSERT_EQ(r.err, OK) << r.error;
	// The included text sits between an opening and a closing marker line. The blank line before
	// the closing marker comes from the file's own final newline plus the one written before the
	// marker; the blank line after it is the newline of the include directive.
	EXPECT_EQ(r.result, "@@>res://lib/a.inc\nfloat a;\n\n@@<res://lib/a.inc\n\nb");
	EXPECT_EQ(r.includes.size(), 1);
}

TEST_F(ShaderPreprocessorTest, IncludedTwiceIsExpandedOnce) {
	loader->files["res://a.inc"] = "x";
	const PreprocessorRun r = run("#include \"res://a.inc\"\n#include \"res://a.inc\"  \ny");
	ASSERT_EQ(r.err, OK) << r.error;
	// The second directive leaves nothing but its newline, so the lines after it keep their
	// numbers. The blanks after its path are accepted.
	EXPECT_EQ(r.result, "@@>res://a.inc\nx\n@@<res://a.inc\n\n\ny");
}

TEST_F(ShaderPreprocessorTest, IncludedTextIsNotExpandedAgainByTheIncludingLine) {
	// Q is defined only after its use inside the include, and the include's own path holds a
	// macro's name: neither changes once the block lands in the including text.
	loader->files["res://Q.inc"] = "Q\n#define Q 5\n";
	const PreprocessorRun r = run("#include \"res://Q.inc\"\nQ");
	ASSERT_EQ(r.err, OK) << r.error;
	// Both the Q in the marker paths and the one used before the definition stay as they are. The
	// Q after the include becomes 5, since the definition is in force by then.
	EXPECT_EQ(r.result, "@@>res://Q.inc\nQ\n\n\n@@<res://Q.inc\n\n 5 ");

	// Macros defined before the include apply inside it, once.
	loader->files["res://twice.inc"] = "A\n";
	// The first body mentions A itself and would hit the expansion limit if it were still in use.
	// Undefining A first also makes the second definition legal.
	const PreprocessorRun once = run("#define A A + 1\n#undef A\n#define A B\n#include \"res://twice.inc\"\n");
	ASSERT_EQ(once.err, OK) << once.error;
	// One pair of spaces around B shows a single expansion; a further pass over the block would
	// add more.
	EXPECT_EQ(once.result, "\n\n\n@@>res://twice.inc\n B \n\n@@<res://twice.inc\n\n");
}

TEST_F(ShaderPreprocessorTest, MacrosDefinedInAnIncludeStayDefined) {
	loader->files["res://defs.inc"] = "#define SIZE 4\n";
	const PreprocessorRun r = run("#include \"res://defs.inc\"\nSIZE");
	ASSERT_EQ(r.err, OK) << r.error;
	EXPECT_EQ(r.result, "@@>res://defs.inc\n\n\n@@<res://defs.inc\n\n 4 ");
}

TEST_F(ShaderPreprocessorTest, IncludeNestingDepth) {
	for (int i = 1; i <= 26; i++) {
		// Builds a chain in which each file includes the next and the 26th is a leaf. The 25th is
		// then replaced for each of the two runs.
		loader->files["res://d" + std::to_string(i) + ".inc"] = i < 26 ? "#include \"res://d" + std::to_string(i + 1) + ".inc\"\n" : "leaf";
	}
	// 25 open includes succeed. (Each run's includes are let go before the next run, so that the
	// loader is asked again.)
	loader->files["res://d25.inc"] = "leaf";
	EXPECT_EQ(run("#include \"res://d1.inc\"").err, OK);
	// A 26th level fails, at the directive's line in the 25th file, after the chain of 25.
	loader->files["res://d25.inc"] = "\n#include \"res://d26.inc\"\n";
	const PreprocessorRun r = run("#include \"res://d1.inc\"");
	EXPECT_EQ(r.err, FAILED);
	EXPECT_EQ(r.error, "Shader max include depth exceeded.");
	// One position for each of the 25 open includes plus one for the error itself.
	ASSERT_EQ(r.positions.size(), 26);
	EXPECT_EQ(to_std(r.positions.front()->get().file), "res://d1.inc");
	EXPECT_EQ(r.positions.front()->get().line, 1);
	EXPECT_EQ(to_std(r.positions.back()->get().file), "res://d25.inc");
	EXPECT_EQ(r.positions.back()->get().line, 2);
}

TEST_F(ShaderPreprocessorTest, IncludeErrors) {
	loader->files["res://self.inc"] = "#include \"res://self.inc\"\n";
	loader->files["res://one.inc"] = "same";
	loader->files["res://x.inc"] = "#include \"res://y.inc\"\n";
	loader->files["res://y.inc"] = "#include \"res://y.inc\"\n";
	loader->files["res://empty.inc"] = "";
	// The file exists in the loader, so the failure expected for it concerns its type and not a
	// missing file.
	loader->files["res://plain.other"] = "";
	loader->files["res://bad.inc"] = "ok\n\n#error inside";
	const ErrorCase cases[] = {
		{ "#include \"res://self.inc\"", "Cyclic include found: res://self.inc", 1 },
		{ "#include \"\"", "Invalid path.", 1 },
		{ "#include \"res://one.inc\" x", "Invalid path.", 1 },
		{ "\n#include \"res://missing.inc\"", "Shader include file does not exist: res://missing.inc", 2 },
		{ "#include \"res://plain.other\"", "Shader include resource type is wrong.", 1 },
	};
	for (const ErrorCase &c : cases) {
		const PreprocessorRun r = run(c.code);
		EXPECT_EQ(r.err, FAILED) << c.code;
		EXPECT_EQ(r.error, c.error) << c.code;
		EXPECT_EQ(r.positions.back()->get().line, c.line) << c.code;
	}
	// Two files with the same non-empty text, one including the other, count as a cycle; an empty
	// file never does.
	EXPECT_EQ(run("#include \"res://x.inc\"").error, "Cyclic include found: res://y.inc");
	EXPECT_EQ(run("#include \"res://empty.inc\"\n#include \"res://empty.inc\"").err, OK);

	// An error inside an include names the include and its line after the include chain.
	const PreprocessorRun r = run("\n#include \"res://bad.inc\"", "res://main.shader");
	EXPECT_EQ(r.error, "inside");
	ASSERT_EQ(r.positions.size(), 2);
	EXPECT_EQ(to_std(r.positions.front()->get().file), "res://bad.inc");
	// A chain entry pairs the name of the included file with the line of the directive that
	// includes it. Here 2 is a line of the main shader, while the 3 below is a line of the include
	// itself.
	EXPECT_EQ(r.positions.front()->get().line, 2);
	EXPECT_EQ(to_std(r.positions.back()->get().file), "res://bad.inc");
	EXPECT_EQ(r.positions.back()->get().line, 3);
}

TEST_F(ShaderPreprocessorTest, EndifOfTheIncludingTextIsNotTheIncludes) {
	loader->files["res://closer.inc"] = "#endif\n";
	// A conditional is open when the include is reached, but an include can't close a block of the
	// text around it. Each included file has to balance its own conditionals.
	const PreprocessorRun r = run("#if 1\n#include \"res://closer.inc\"\n#endif");
	EXPECT_EQ(r.error, "Unmatched 'endif' directive.");
}

} // namespace shader_preprocessor_test
