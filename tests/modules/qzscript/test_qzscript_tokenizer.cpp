// The QZScript source text tokenizer: token kinds and their questions, line structure and
// indentation, operators and brackets, words, numbers and strings, positions, the cursor
// relation and the error tokens, in the order they come out.
#include "modules/qzscript/qzscript_tokenizer.h"

#include "tests/error_capture.h"
#include "tests/modules/qzscript/qzscript_test_support.h"

#include <gtest/gtest.h>

using namespace qzscript_test;

namespace {

// Sources are UTF-32 literals, so a case can hold characters such as U+00A0 or U+3000 directly.
// The expected text is narrow and is compared byte for byte with the description, so its non-ASCII
// characters must use the encoding that describe_text produces. A source ends at its first null
// character, because String is built from a bare pointer.
struct TextCase {
	const char32_t *source;
	const char *expected;
};

// Uses EXPECT rather than ASSERT, so one failing case does not hide the ones after it. The source
// is added to the message because a failure reports the line of this loop, not the line of the
// case.
void expect_token_cases(const std::vector<TextCase> &p_cases) {
	for (const TextCase &c : p_cases) {
		EXPECT_EQ(describe_text(String(c.source)), c.expected) << "source: " << utf8(String(c.source));
	}
}

// Returns a copy of the first match. On a miss it records a failure and hands back a default token
// of kind TK_EMPTY, so the caller's checks still have a token to look at and no index goes out of
// range.
Token find_first(const std::vector<Token> &p_tokens, Token::Type p_type) {
	for (const Token &token : p_tokens) {
		if (token.type == p_type) {
			return token;
		}
	}
	// The ASSERT macros return without a value, so they cannot be used in a function that returns
	// a Token; ADD_FAILURE marks the test as failed and lets it go on.
	ADD_FAILURE() << "no token of kind " << Token::get_name_of(p_type);
	return Token();
}

} // namespace

// ---- Token record

TEST(QZScriptToken, NamesAndDisplayNames) {
	EXPECT_STREQ(Token::get_name_of(Token::TK_EOF), "End of file");
	EXPECT_STREQ(Token::get_name_of(Token::TK_BACKTICK), "`");
	EXPECT_STREQ(Token::get_name_of(Token::TK_CONST_NAN), "NaN");
	EXPECT_STREQ(Token::get_name_of(Token::TK_PIPE_EQUAL), "|=");
	EXPECT_STREQ(Token::get_name_of(Token::TK_CLASS_NAME), "class_name");
	EXPECT_STREQ(Token::get_name_of(Token::TK_VCS_CONFLICT_MARKER), "VCS conflict marker");
	// These numbers pin the order of the enum. A kind inserted before TK_YIELD would move 72, 87
	// and 98 and raise the total of 100.
	EXPECT_EQ(int(Token::TK_MAX), 100);
	EXPECT_EQ(int(Token::TK_YIELD), 72);
	EXPECT_EQ(int(Token::TK_UNDERSCORE), 87);
	EXPECT_EQ(int(Token::TK_ERROR), 98);

	{
		// The capture must exist before the token is built, since the report may come from either
		// the constructor or get_name. Valid kinds are 0 to 99, so 100, which equals TK_MAX, is
		// the first value out of range. Both steps together must give exactly one error and still
		// a printable name.
		ErrorCapture capture;
		Token bad(Token::Type(100));
		EXPECT_STREQ(bad.get_name(), "<error>");
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Using token type out of the enum.");
	}

	// The display name of an identifier is built from its source text, set by hand here because no
	// tokenizer filled it. An empty source still gives the pair of quotes, while another kind,
	// such as the colon, shows its own name in quotes.
	Token identifier(Token::TK_IDENTIFIER);
	identifier.source = "speed";
	EXPECT_EQ(utf8(identifier.get_display_name()), "identifier \"speed\"");
	Token unnamed(Token::TK_IDENTIFIER);
	EXPECT_EQ(utf8(unnamed.get_display_name()), "identifier \"\"");
	EXPECT_EQ(utf8(Token(Token::TK_COLON).get_display_name()), "\":\"");

	Token empty;
	EXPECT_EQ(empty.type, Token::TK_EMPTY);
	EXPECT_EQ(empty.start_line, 1);
	EXPECT_EQ(empty.end_column, 1);
	EXPECT_EQ(empty.cursor_relation, QZScriptTokenizer::CURSOR_OUTSIDE);
}

// Walks through every kind and compares the three questions with sets written out here, so a newly
// added kind is checked without a new case. The ranges rely on enum order: a kind placed between
// TK_CONST_PI and TK_CONST_NAN, or between TK_IF and TK_YIELD, is expected to behave like its
// neighbours.
TEST(QZScriptToken, KindClasses) {
	for (int kind = 0; kind < Token::TK_MAX; kind++) {
		// The braces matter: with parentheses this line would declare a function taking a
		// parameter named kind, not a token.
		const Token token{ Token::Type(kind) };
		// These kinds can be the last token of an operand. The sign cases further down show the
		// same split: after an identifier, as in "x -1", the minus is an operator, while after an
		// opening bracket or a new line it belongs to the number.
		const bool operand_end = kind == Token::TK_IDENTIFIER || kind == Token::TK_LITERAL || kind == Token::TK_SELF ||
				kind == Token::TK_BRACKET_CLOSE || kind == Token::TK_BRACE_CLOSE || kind == Token::TK_PARENTHESIS_CLOSE ||
				(kind >= Token::TK_CONST_PI && kind <= Token::TK_CONST_NAN);
		// The words match and when count as names as well as keywords, and so do the constants PI
		// to NAN; self does not, although it is a word.
		const bool identifier_like = kind == Token::TK_IDENTIFIER || kind == Token::TK_MATCH || kind == Token::TK_WHEN ||
				(kind >= Token::TK_CONST_PI && kind <= Token::TK_CONST_NAN);
		// TK_SELF is not listed by name, yet it counts as a word, so it has to lie between TK_IF
		// and TK_YIELD. TK_LITERAL is left out even though true, false and null are written in
		// letters.
		const bool word = kind == Token::TK_IDENTIFIER || kind == Token::TK_AND || kind == Token::TK_OR || kind == Token::TK_NOT ||
				(kind >= Token::TK_IF && kind <= Token::TK_YIELD) || kind == Token::TK_UNDERSCORE ||
				(kind >= Token::TK_CONST_PI && kind <= Token::TK_CONST_NAN);
		EXPECT_EQ(token.can_end_operand(), operand_end) << kind;
		EXPECT_EQ(token.is_identifier_like(), identifier_like) << kind;
		EXPECT_EQ(token.is_word(), word) << kind;
	}
	EXPECT_FALSE(Token(Token::TK_NEWLINE).can_end_operand());
	EXPECT_FALSE(Token(Token::TK_PARENTHESIS_OPEN).can_end_operand());
	EXPECT_TRUE(Token(Token::TK_PARENTHESIS_CLOSE).can_end_operand());
	EXPECT_FALSE(Token(Token::TK_SELF).is_identifier_like());
	EXPECT_TRUE(Token(Token::TK_SELF).is_word());
	EXPECT_FALSE(Token(Token::TK_LITERAL).is_word());
}

// ---- Line structure and operators

TEST(QZScriptTokenizerText, LineStructure) {
	// A Newline comes out after the last statement even when the source has no final line break,
	// and blank or comment lines add none of their own. A carriage return followed by a line feed
	// is one line break; alone it is an error, and scanning goes on with the next word. In the
	// last case a single carriage return gives two errors, one for the backslash before it and one
	// for the character itself.
	expect_token_cases({
			{ U"", "End of file" },
			{ U"a", "Identifier(a) Newline End of file" },
			{ U"a\n\n# note\n\nb\n", "Identifier(a) Newline Identifier(b) Newline End of file" },
			{ U"a # note", "Identifier(a) Newline End of file" },
			{ U"a\r\nb", "Identifier(a) Newline Identifier(b) Newline End of file" },
			{ U"a\rb", "Identifier(a) Error(Stray carriage return character in source code.) Identifier(b) Newline End of file" },
			{ U"a \\ b", "Identifier(a) Error(Expected new line after \"\\\".) Identifier(b) Newline End of file" },
			{ U"a \\\rb", "Identifier(a) Error(Unexpected carriage return character.) Error(Stray carriage return character in source code.) Identifier(b) Newline End of file" },
	});

	const std::vector<Token> tokens = scan_text("a");
	EXPECT_EQ(tokens[0].start_line, 1);
	EXPECT_EQ(tokens[0].start_column, 1);
	EXPECT_EQ(tokens[0].end_line, 2); // the last character ends the line at once
	EXPECT_EQ(tokens[0].end_column, 1);
	// An empty source still yields one token, the end of file, and it has a valid position.
	const std::vector<Token> empty = scan_text("");
	EXPECT_EQ(empty[0].start_line, 1);
	EXPECT_EQ(empty[0].start_column, 1);
}

TEST(QZScriptTokenizerText, LineContinuationJoinsTheExpression) {
	QZScriptTokenizerText tokenizer;
	tokenizer.set_source_code("x = 1 + \\\n\n# comment\n        2\ny\n");
	EXPECT_EQ(describe_all(scan_all(tokenizer)), "Identifier(x) = Literal(int 1) + Literal(int 2) Newline Identifier(y) Newline End of file");
	ASSERT_EQ(tokenizer.get_continued_lines().size(), 1);
	EXPECT_EQ(tokenizer.get_continued_lines()[0], 4);
}

TEST(QZScriptTokenizerText, OperatorsAndSignedNumbers) {
	// A sign joins the number when no operand stands before it: "x = -1" gives the literal -1, but
	// "x -1" and "a+1" give an operator and a plain 1. After a line break the sign belongs to the
	// number again. Operators take the longest match, so "<<<" is "<<" then "<", and "===" is "=="
	// then "=". A space splits them: "** =" stays two tokens.
	expect_token_cases({
			{ U"x = -1", "Identifier(x) = Literal(int -1) Newline End of file" },
			{ U"x -1", "Identifier(x) - Literal(int 1) Newline End of file" },
			{ U"(-1)", "( Literal(int -1) ) Newline End of file" },
			{ U"a\n-1", "Identifier(a) Newline Literal(int -1) Newline End of file" },
			{ U"a ** = b", "Identifier(a) ** = Identifier(b) Newline End of file" },
			{ U"a **= b", "Identifier(a) **= Identifier(b) Newline End of file" },
			{ U"<<<", "<< < Newline End of file" },
			{ U"===", "== = Newline End of file" },
			{ U"a <<= b >>= c >> d -> e", "Identifier(a) <<= Identifier(b) >>= Identifier(c) >> Identifier(d) -> Identifier(e) Newline End of file" },
			{ U"! != && & &= || | |= ^ ^= ~ % %= / /=", "! != && & &= || | |= ^ ^= ~ % %= / /= Newline End of file" },
			{ U". .. ... , ; : $ ? `", ". .. ... , ; : $ ? ` Newline End of file" },
			{ U"a+=1", "Identifier(a) += Literal(int 1) Newline End of file" },
			{ U"a+1", "Identifier(a) + Literal(int 1) Newline End of file" },
	});
}

// A long run of one character at the start of a line becomes a single marker token, whether it has
// seven characters or nine, while the runs of three in the operator cases stay operators. The rest
// of the line is scanned as usual, so HEAD is an identifier.
TEST(QZScriptTokenizerText, ConflictMarkers) {
	const std::vector<Token> tokens = scan_text("<<<<<<< HEAD\n=======\n>>>>>>>>>\n");
	EXPECT_EQ(describe_all(tokens), "VCS conflict marker Identifier(HEAD) Newline VCS conflict marker Newline VCS conflict marker Newline End of file");
	EXPECT_EQ(utf8(tokens[0].source), "<<<<<<<");
	// Seven characters from column 1 put the end at 8, one past the last character.
	EXPECT_EQ(tokens[0].end_column, 8);
	EXPECT_EQ(utf8(tokens[5].source), ">>>>>>>>>");
}

TEST(QZScriptTokenizerText, Brackets) {
	// A closing bracket that does not match still takes the opening one off the stack. In "([)]"
	// the ")" is checked against "[" and removes it, so the "]" is then checked against "(" and
	// fails too. With nothing open, the message is a different one.
	expect_token_cases({
			{ U"(]", "( Error(Closing \"]\" doesn't match the opening \"(\".) Newline End of file" },
			{ U"]", "Error(Closing \"]\" doesn't have an opening counterpart.) Newline End of file" },
			{ U"([)]", "( [ Error(Closing \")\" doesn't match the opening \"[\".) Error(Closing \"]\" doesn't match the opening \"(\".) Newline End of file" },
			{ U"{[()]}", "{ [ ( ) ] } Newline End of file" },
	});
}

TEST(QZScriptTokenizerText, AnnotationsAndInvalidCharacters) {
	// A lone "@" gives both an annotation token and an error. White space that is not allowed is
	// named by code point alone, since it could not be seen in the message; a visible character is
	// shown together with its code point. After the error, scanning carries on with the next
	// character.
	expect_token_cases({
			{ U"@tool\n", "Annotation(@tool) Newline End of file" },
			{ U"@\n", "Annotation(@) Error(Expected annotation identifier after \"@\".) Newline End of file" },
			{ U"@export_range(1)", "Annotation(@export_range) ( Literal(int 1) ) Newline End of file" },
			{ U"a\u00A0b", "Identifier(a) Error(Invalid white space character U+00A0.) Identifier(b) Newline End of file" },
			{ U"a \u00A7", "Identifier(a) Error(Invalid character \"\u00A7\" (U+00A7).) Newline End of file" },
			{ U"\u3000", "Error(Invalid white space character U+3000.) Newline End of file" },
	});
	const std::vector<Token> tokens = scan_text("@tool");
	EXPECT_EQ(tokens[0].literal.get_type(), Variant::STRING_NAME);
}

// End columns are one past the last character: "speed" fills columns 5 to 9 and ends at 10.
TEST(QZScriptTokenizerText, PositionsAndSource) {
	const std::vector<Token> tokens = scan_text("var speed = 10\nfunc f():\n\treturn speed\n");
	ASSERT_GE(tokens.size(), 6u);
	EXPECT_EQ(tokens[1].start_line, 1);
	EXPECT_EQ(tokens[1].start_column, 5);
	EXPECT_EQ(tokens[1].end_column, 10);
	EXPECT_EQ(utf8(tokens[1].source), "speed");
	EXPECT_EQ(utf8(tokens[3].source), "10");
	EXPECT_EQ(tokens[4].type, Token::TK_NEWLINE);
	EXPECT_EQ(tokens[4].start_line, 1);
	EXPECT_EQ(tokens[4].start_column, 15);
	EXPECT_EQ(tokens[4].end_column, 16);
	EXPECT_TRUE(tokens[4].source.is_empty());
	const Token indent = find_first(tokens, Token::TK_INDENT);
	EXPECT_EQ(indent.start_line, 3);
	// The indent covers the white space itself, so it starts at column 1 and its text is the tab.
	EXPECT_EQ(indent.start_column, 1);
	EXPECT_EQ(utf8(indent.source), "\t");
	const Token dedent = find_first(tokens, Token::TK_DEDENT);
	EXPECT_EQ(dedent.start_column, 1);
	// The end of the source: the dedent opens no new line, its end is one past the column.
	EXPECT_EQ(dedent.end_column, 2);
}

TEST(QZScriptTokenizerText, DedentEndsOnePastTheLinesFirstToken) {
	const std::vector<Token> tokens = scan_text("if a:\n    b\n  c\n");
	const Token dedent = find_first(tokens, Token::TK_DEDENT);
	EXPECT_EQ(dedent.start_line, 3);
	EXPECT_EQ(dedent.start_column, 1);
	EXPECT_EQ(dedent.end_column, 4);
}

TEST(QZScriptTokenizerText, CursorRelation) {
	struct CursorCase {
		int column;
		QZScriptTokenizer::CursorRelation relation;
	};
	// The token "abc" fills columns 1 to 3 and "=" stands in column 6. A cursor in the gap, or
	// directly before "=", still counts as being at the end of "abc"; only from column 7, past the
	// start of "=", is it outside.
	const CursorCase cases[] = {
		{ 1, QZScriptTokenizer::CURSOR_AT_START },
		{ 2, QZScriptTokenizer::CURSOR_INSIDE },
		{ 3, QZScriptTokenizer::CURSOR_INSIDE },
		{ 4, QZScriptTokenizer::CURSOR_AT_END },
		{ 5, QZScriptTokenizer::CURSOR_AT_END },
		{ 6, QZScriptTokenizer::CURSOR_AT_END },
		{ 7, QZScriptTokenizer::CURSOR_OUTSIDE },
	};
	for (const CursorCase &c : cases) {
		// A fresh tokenizer for each case makes the single scan return the first token, "abc".
		QZScriptTokenizerText tokenizer;
		tokenizer.set_source_code("abc  = 1\n");
		tokenizer.set_cursor_position(1, c.column);
		EXPECT_EQ(tokenizer.scan().cursor_relation, c.relation) << "column " << c.column;
	}

	QZScriptTokenizerText no_cursor;
	no_cursor.set_source_code("abc  = 1\n");
	EXPECT_EQ(no_cursor.get_cursor_line(), -1);
	EXPECT_EQ(no_cursor.get_cursor_column(), -1);
	// With no cursor set, the tokenizer counts as past the cursor even before the first scan.
	EXPECT_TRUE(no_cursor.is_past_cursor());
	EXPECT_EQ(no_cursor.scan().cursor_relation, QZScriptTokenizer::CURSOR_OUTSIDE);

	// A string over three lines: inside on its middle line, at its end on its last line.
	QZScriptTokenizerText multiline;
	multiline.set_source_code("\"\"\"a\nb\nc\"\"\" x\n");
	multiline.set_cursor_position(2, 1);
	EXPECT_EQ(multiline.scan().cursor_relation, QZScriptTokenizer::CURSOR_INSIDE);
	QZScriptTokenizerText at_end;
	at_end.set_source_code("\"\"\"a\nb\nc\"\"\" x\n");
	at_end.set_cursor_position(3, 6);
	EXPECT_EQ(at_end.scan().cursor_relation, QZScriptTokenizer::CURSOR_AT_END);
}

// ---- Indentation

TEST(QZScriptTokenizerText, Indentation) {
	// Open blocks are closed at the end of the source, even behind an unclosed bracket. Comment
	// lines and lines of only white space do not count, however deep. In the case with widths 4, 8
	// and then 2, the "d" closes both blocks but matches no outer level, so an error comes before
	// the two dedents. Width 2 then becomes a level itself: "e" follows without a dedent, and one
	// more dedent closes it at the end.
	expect_token_cases({
			{ U"    a", "Indent Identifier(a) Newline Dedent End of file" },
			{ U"\n# only\n\n", "Newline End of file" },
			{ U"a\n    b\n        c\n    d\ne\n", "Identifier(a) Newline Indent Identifier(b) Newline Indent Identifier(c) Newline Dedent Identifier(d) Newline Dedent Identifier(e) Newline End of file" },
			{ U"a\n    b\n        c\n  d\n  e\n",
					"Identifier(a) Newline Indent Identifier(b) Newline Indent Identifier(c) Newline Error(Unindent doesn't match the previous indentation level.) Dedent Dedent Identifier(d) Newline Identifier(e) Newline Dedent End of file" },
			{ U"a\n    b\n        # deeper comment\n  \n    c\n", "Identifier(a) Newline Indent Identifier(b) Newline Identifier(c) Newline Dedent End of file" },
			{ U"a\n\tb\n    c\n", "Identifier(a) Newline Indent Identifier(b) Newline Error(Used space character for indentation instead of tab as used before in the file.) Identifier(c) Newline Dedent End of file" },
			{ U"a\n \tb\n", "Identifier(a) Newline Error(Mixed use of tabs and spaces for indentation.) Indent Identifier(b) Newline Dedent End of file" },
			{ U"a\n\r    b\n", "Identifier(a) Newline Error(Mixed use of tabs and spaces for indentation.) Error(Stray carriage return character in source code.) Indent Identifier(b) Newline Dedent End of file" },
			{ U"a\n    b\n        c\n            d", "Identifier(a) Newline Indent Identifier(b) Newline Indent Identifier(c) Newline Indent Identifier(d) Newline Dedent Dedent Dedent End of file" },
			{ U"a\n    b\n        c\n            (d", "Identifier(a) Newline Indent Identifier(b) Newline Indent Identifier(c) Newline Indent ( Identifier(d) Newline Dedent Dedent Dedent End of file" },
	});

	// Errors of one line come out in reverse: unindent, then indentation character, then mixed.
	const std::vector<Token> tokens = scan_text("a\n    b\n        c\n\t d\n");
	std::vector<std::string> errors;
	for (const Token &token : tokens) {
		if (token.type == Token::TK_ERROR) {
			errors.push_back(utf8(String(token.literal)));
			// Each of these errors is placed at the start of the line, not at the character that
			// caused it.
			EXPECT_EQ(token.start_line, 4);
			EXPECT_EQ(token.start_column, 1);
		}
	}
	ASSERT_EQ(errors.size(), 3u);
	EXPECT_EQ(errors[0], "Unindent doesn't match the previous indentation level.");
	EXPECT_EQ(errors[1], "Used tab character for indentation instead of space as used before in the file.");
	EXPECT_EQ(errors[2], "Mixed use of tabs and spaces for indentation.");
}

TEST(QZScriptTokenizerText, MultilineModeOpensNoBlocks) {
	QZScriptTokenizerText tokenizer;
	tokenizer.set_source_code("f(a,\n        b,\n  c)\n");
	// Set before the first scan, the mode suppresses Newline, Indent and Dedent throughout. The
	// closing bracket does not switch it off, so even the Newline after the last line is missing.
	tokenizer.set_multiline_mode(true);
	EXPECT_EQ(describe_all(scan_all(tokenizer)), "Identifier(f) ( Identifier(a) , Identifier(b) , Identifier(c) ) End of file");
}

TEST(QZScriptTokenizerText, ExpressionIndentedBlocks) {
	QZScriptTokenizerText tokenizer;
	tokenizer.set_source_code("a\n    b\n        c\n    d\n");
	std::vector<std::string> kinds;
	for (int i = 0; i < 4; i++) {
		kinds.push_back(describe(tokenizer.scan())); // a Newline Indent b
	}
	// Saves the current levels, which hold just the 4 of "b". The next scans add level 8 for "c"
	// to the working stack only.
	tokenizer.push_expression_indented_block();
	for (int i = 0; i < 3; i++) {
		kinds.push_back(describe(tokenizer.scan())); // Newline Indent c
	}
	// Has to run before the line of "d" is measured. With level 8 still on the stack, its width of
	// 4 would give a Dedent before "d", as in the plain indentation cases.
	tokenizer.pop_expression_indented_block();
	// The restored stack holds only the level of b, so d's width closes nothing.
	for (int i = 0; i < 4; i++) {
		kinds.push_back(describe(tokenizer.scan()));
	}
	EXPECT_EQ(join(kinds), "Identifier(a) Newline Indent Identifier(b) Newline Indent Identifier(c) Newline Identifier(d) Newline Dedent");

	ErrorCapture capture;
	QZScriptTokenizerText empty;
	empty.set_source_code("a");
	// A pop without an earlier push must report one error and return instead of reading an empty
	// list.
	empty.pop_expression_indented_block();
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"indent_stack_stack.is_empty()\" is true.");
	// Looks for the name inside the function text, so a class prefix or a full signature passes
	// too.
	EXPECT_NE(capture.errors[0].function.find("pop_expression_indented_block"), std::string::npos);
}

// ---- Words

TEST(QZScriptTokenizerText, WordsAndKeywords) {
	// Keywords match only as whole words and in their exact case: "class_nam", "if1" and "True"
	// are identifiers, and so are "NaN" and "tau", whereas "NAN" and "TAU" are constants. A single
	// underscore is a kind of its own, but two are an identifier. Letters beyond ASCII extend a
	// word, so "if" followed by U+00E9 is no keyword. The middle dot U+00B7 may continue a word
	// but not start one.
	expect_token_cases({
			{ U"_", "_ Newline End of file" },
			{ U"__ _a a_", "Identifier(__) Identifier(_a) Identifier(a_) Newline End of file" },
			{ U"x breakpoints", "Identifier(x) Identifier(breakpoints) Newline End of file" },
			{ U"NAN NaN nan Inf inf pi Pi tau", "NaN Identifier(NaN) Identifier(nan) Identifier(Inf) Identifier(inf) Identifier(pi) Identifier(Pi) Identifier(tau) Newline End of file" },
			{ U"PI TAU INF", "PI TAU INF Newline End of file" },
			{ U"True FALSE Null If CLASS", "Identifier(True) Identifier(FALSE) Identifier(Null) Identifier(If) Identifier(CLASS) Newline End of file" },
			{ U"class_name class_nam classname if1 for_", "class_name Identifier(class_nam) Identifier(classname) Identifier(if1) Identifier(for_) Newline End of file" },
			{ U"true false null", "Literal(true) Literal(false) Literal(null) Newline End of file" },
			{ U"if\u00E9 a\u00B7b", "Identifier(if\u00E9) Identifier(a\u00B7b) Newline End of file" },
			{ U"\u00B7a", "Error(Invalid character \"\u00B7\" (U+00B7).) Identifier(a) Newline End of file" },
			{ U"and or not if elif else for while break continue pass return match when as assert await breakpoint class const enum extends func in is namespace preload self signal static super trait var void yield",
					"and or not if elif else for while break continue pass return match when as assert await breakpoint class const enum extends func in is namespace preload self signal static super trait var void yield Newline End of file" },
	});
	// Keywords and the single underscore carry their text as a plain String, identifiers as a
	// StringName, so code reading the literal cannot assume one type.
	const std::vector<Token> tokens = scan_text("while _ x");
	EXPECT_EQ(tokens[0].literal.get_type(), Variant::STRING);
	EXPECT_EQ(utf8(String(tokens[0].literal)), "while");
	EXPECT_EQ(utf8(String(tokens[1].literal)), "_");
	EXPECT_EQ(tokens[2].literal.get_type(), Variant::STRING_NAME);
	EXPECT_EQ(tokens[2].end_line, 2); // the word runs to the end of the source
}

// ---- Numbers

TEST(QZScriptTokenizerText, NumberLiterals) {
	// An error follows the literal, which keeps the value read so far: "1__0" gives 10, then the
	// error. Without a usable digit, as in "0x", only the error comes out. After "1.2" a further
	// ".3" is reported and then read as a new number, shown with enough digits to reveal the
	// nearest double. Two dots are an operator, so the 1 in "1..2" stays an int. The lowest 64-bit
	// integer works because the sign is part of the converted text; its digits alone would be out
	// of range.
	expect_token_cases({
			{ U"1_000_000", "Literal(int 1000000) Newline End of file" },
			{ U"0x1_F", "Literal(int 31) Newline End of file" },
			{ U"0b1010_1010", "Literal(int 170) Newline End of file" },
			{ U"1_ 1.5_", "Literal(int 1) Literal(float 1.5) Newline End of file" },
			{ U"1__0", "Literal(int 10) Error(Multiple underscores cannot be adjacent in a numeric literal.) Newline End of file" },
			{ U"1._5", "Literal(float 1.5) Error(Unexpected underscore after decimal point.) Newline End of file" },
			{ U"1_.5", "Literal(float 1.5) Newline End of file" },
			{ U"0x", "Error(Expected hexadecimal digit after \"0x\".) Newline End of file" },
			{ U"0X", "Error(Expected hexadecimal digit after \"0x\".) Newline End of file" },
			{ U"0b2", "Error(Expected binary digit after \"0b\".) Literal(int 2) Newline End of file" },
			{ U"0x_1", "Literal(int 1) Error(Unexpected underscore after \"0x\".) Newline End of file" },
			{ U"0X_", "Error(Expected hexadecimal digit after \"0x\".) Error(Unexpected underscore after \"0X\".) Newline End of file" },
			{ U"0x1G", "Literal(int 1) Error(Invalid numeric notation.) Identifier(G) Newline End of file" },
			{ U"12abc", "Literal(int 12) Error(Invalid numeric notation.) Identifier(abc) Newline End of file" },
			{ U"1.5f", "Literal(float 1.5) Error(Invalid numeric notation.) Identifier(f) Newline End of file" },
			{ U"0b12", "Literal(int 1) Error(Invalid numeric notation.) Literal(int 2) Newline End of file" },
			{ U"1.2.3", "Literal(float 1.2) Error(Cannot use a decimal point twice in a number.) Literal(float 0.29999999999999999) Newline End of file" },
			{ U".5.3", "Literal(float 0.5) Error(Cannot use a decimal point twice in a number.) Literal(float 0.29999999999999999) Newline End of file" },
			{ U"1..2", "Literal(int 1) .. Literal(int 2) Newline End of file" },
			{ U"1...", "Literal(int 1) ... Newline End of file" },
			{ U"0x1.5", "Literal(int 1) Error(Cannot use a decimal point in a hexadecimal number.) Literal(float 0.5) Newline End of file" },
			{ U"0b1.5", "Literal(int 1) Error(Cannot use a decimal point in a binary number.) Literal(float 0.5) Newline End of file" },
			{ U"1. 1.e5 1e5 1E5 1e-3", "Literal(float 1) Literal(float 100000) Literal(float 100000) Literal(float 100000) Literal(float 0.001) Newline End of file" },
			{ U"1e", "Literal(float 1) Error(Expected exponent value after \"e\".) Newline End of file" },
			{ U"1e+", "Literal(float 1) Error(Expected exponent value after \"e\".) Newline End of file" },
			{ U"1e_5", "Literal(float 100000) Error(Expected exponent value after \"e\".) Newline End of file" },
			{ U"-5, -0x10, +0x10, -0b101, -0.5, -07", "Literal(int -5) , Literal(int -16) , Literal(int 16) , Literal(int -5) , Literal(float -0.5) , Literal(int -7) Newline End of file" },
			{ U"-5 -0x10", "Literal(int -5) - Literal(int 16) Newline End of file" },
			{ U"9223372036854775807 0x7FFF_FFFF_FFFF_FFFF", "Literal(int 9223372036854775807) Literal(int 9223372036854775807) Newline End of file" },
			{ U"-0x8000_0000_0000_0000", "Literal(int -9223372036854775808) Newline End of file" },
			{ U"007 0 999999999999999999 1000000000000000000", "Literal(int 7) Literal(int 0) Literal(int 999999999999999999) Literal(int 1000000000000000000) Newline End of file" },
	});

	// Out of range: the conversion clamps and reports, the tokenizer adds no error token.
	ErrorCapture capture;
	// Both numbers are 2 to the power of 63, one above the largest 64-bit integer, so both clamp
	// to that maximum.
	EXPECT_EQ(describe_text("9223372036854775808 0x8000_0000_0000_0000"), "Literal(int 9223372036854775807) Literal(int 9223372036854775807) Newline End of file");
}

TEST(QZScriptTokenizerText, NumberErrorPositions) {
	const std::vector<Token> tokens = scan_text("x = 1__0 + 0x");
	const Token underscore = tokens[3];
	ASSERT_EQ(underscore.type, Token::TK_ERROR);
	// The first "1" is at column 5 and the underscores at 6 and 7; the error marks the second
	// underscore only.
	EXPECT_EQ(underscore.start_column, 7);
	EXPECT_EQ(underscore.end_column, 8);
	const Token notation = scan_text("12abc")[1];
	// The error covers the digits "12" in columns 1 and 2, not the letter that made them invalid.
	EXPECT_EQ(notation.start_column, 1);
	EXPECT_EQ(notation.end_column, 3);
}

// ---- Strings

TEST(QZScriptTokenizerText, StringLiterals) {
	// A finished string comes out first and its errors after it, the latest first; an unterminated
	// string gives only an error. Four single quotes open a triple-quoted string that never
	// closes, while six are an empty one. The pair D83D and DE00 joins to 0x10000 + 0x3D * 0x400 +
	// 0x200 = U+1F600. In a raw string a backslash keeps the following quote from ending the text,
	// and both stay in the value.
	expect_token_cases({
			{ U"\"\"", "Literal(string ) Newline End of file" },
			{ U"''''''", "Literal(string ) Newline End of file" },
			{ U"''''", "Error(Unterminated string.) Newline End of file" },
			{ U"\"it's\" 'say \"hi\"'", "Literal(string it's) Literal(string say \"hi\") Newline End of file" },
			{ U"\"\"\"a \"\" b\"\"\"", "Literal(string a \"\" b) Newline End of file" },
			{ U"\"a\nb\"", "Literal(string a\nb) Newline End of file" },
			{ U"\"a\\\nb\" \"c\\\r\nd\"", "Literal(string ab) Literal(string cd) Newline End of file" },
			{ U"\"a\\qb\"", "Literal(string ab) Error(Invalid escape in string.) Newline End of file" },
			{ U"\"\\a\\b\\f\\n\\r\\t\\v\\'\\\"\\\\\"", "Literal(string \a\b\f\n\r\t\v'\"\\) Newline End of file" },
			{ U"\"\\u00E9 \\U01F600 \\uD83D\\uDE00\"", "Literal(string \u00E9 \U0001F600 \U0001F600) Newline End of file" },
			{ U"\"\\uD800x\"", "Literal(string x) Error(Invalid UTF-16 sequence in string, unpaired lead surrogate) Newline End of file" },
			{ U"\"\\uD800\\n\"", "Literal(string \n) Error(Invalid UTF-16 sequence in string, unpaired lead surrogate.) Newline End of file" },
			{ U"\"\\uD800\\uD801\\uDC00\"", "Literal(string ) Error(Invalid UTF-16 sequence in string, unpaired trail surrogate.) Error(Invalid UTF-16 sequence in string, unpaired lead surrogate.) Newline End of file" },
			{ U"\"\\u12\"", "Literal(string ) Error(Invalid hexadecimal digit in unicode escape sequence.) Newline End of file" },
			{ U"\"\\\u200E\"", "Literal(string ) Error(Invalid escape in string.) Newline End of file" },
			{ U"\"a\u200Fb\"", "Literal(string a\u200Fb) Error(Invisible text direction control character present in the string, escape it (\"\\u200f\") to avoid confusion.) Newline End of file" },
			{ U"r\"a\u200Fb\"", "Literal(string a\u200Fb) Error(Invisible text direction control character present in the string, use regular string literal instead of r-string.) Newline End of file" },
			{ U"r\"a\\\"b\"", "Literal(string a\\\"b) Newline End of file" },
			{ U"r\"a\\\"", "Error(Unterminated string.) Newline End of file" },
			{ U"r\"\\\\ \\n\"", "Literal(string \\\\ \\n) Newline End of file" },
			{ U"r'''x'''", "Literal(string x) Newline End of file" },
			{ U"&\"name\" ^\"a/b:c\"", "Literal(name name) Literal(path a/b:c) Newline End of file" },
			{ U"&\"a\\tb\"", "Literal(name a\tb) Newline End of file" },
			{ U"\"", "Error(Unterminated string.) Newline End of file" },
			{ U"\"abc\\", "Error(Unterminated string.) Newline End of file" },
			{ U"\"\\u12", "Error(Unterminated string.) Newline End of file" },
	});

	// U+0000 and code points beyond U+10FFFF become U+FFFD through the String append.
	ErrorCapture capture;
	// The three expected bytes are U+FFFD in UTF-8, once for each escape; 110000 is the first
	// value past the last code point.
	EXPECT_EQ(describe_text("\"\\u0000\\U110000\""), "Literal(string \xEF\xBF\xBD\xEF\xBF\xBD) Newline End of file");
}

TEST(QZScriptTokenizerText, StringPositions) {
	const std::vector<Token> tokens = scan_text("x = \"\"\"a\nb\"\"\"\ny\n");
	EXPECT_EQ(tokens[2].start_line, 1);
	EXPECT_EQ(tokens[2].start_column, 5);
	EXPECT_EQ(tokens[2].end_line, 2);
	EXPECT_EQ(tokens[2].end_column, 5);
	EXPECT_EQ(tokens[4].start_line, 3); // y

	const std::vector<Token> escape = scan_text("\"ab\\q\"");
	// Index 0 is the string itself, since the invalid escape is reported after the literal.
	const Token error = escape[1];
	ASSERT_EQ(error.type, Token::TK_ERROR);
	EXPECT_EQ(error.start_column, 4); // the backslash
}

// ---- Whole scripts: the tokenizer never loops and every position is valid.

TEST(QZScriptTokenizerText, ScriptTokens) {
	const String script =
			"extends Node\n"
			"class_name Player\n"
			"\n"
			"@export var speed := 10.5\n"
			"signal hit(damage: int)\n"
			"\n"
			"func _ready() -> void:\n"
			"\tfor i in range(3):\n"
			"\t\tif i % 2 == 0 and not done:\n"
			"\t\t\tprint(\"even\", &\"n\", $Sprite)\n"
			"\t\telse:\n"
			"\t\t\tpass\n"
			"\tvar f = func(x): return x * 2\n";
	const std::vector<Token> tokens = scan_text(script);
	ASSERT_EQ(tokens.back().type, Token::TK_EOF);
	int indents = 0;
	for (const Token &token : tokens) {
		EXPECT_NE(token.type, Token::TK_ERROR) << describe(token);
		EXPECT_GE(token.start_line, 1);
		EXPECT_GE(token.start_column, 1);
		// Counts open blocks. The sum rises to 3 at print, falls to 2 at else, returns to 3 at
		// pass, drops to 1 at "var f" and reaches 0 at the end of the source.
		indents += token.type == Token::TK_INDENT ? 1 : (token.type == Token::TK_DEDENT ? -1 : 0);
	}
	EXPECT_EQ(indents, 0);
	EXPECT_EQ(describe(tokens[0]), "extends");
	// Two lines of three tokens each come first and the blank line adds none, so the annotation is
	// at index 6.
	EXPECT_EQ(describe(tokens[6]), "Annotation(@export)");
}

TEST(QZScriptTokenizerText, ErrorColumnsStayPositiveAtTheEndOfTheSource) {
	// The last digit ends the source and its line, so counting back two columns would fall before
	// column 1; the error stays at column 1 or later.
	const std::vector<Token> tokens = scan_text("\"\\uD800\\uD800");
	// Two lead surrogates give just one surrogate error: the second lead shows that the first is
	// unpaired, and the source ends before anything follows the second.
	EXPECT_EQ(describe_all(tokens), "Error(Unterminated string.) Error(Invalid UTF-16 sequence in string, unpaired lead surrogate.) Newline End of file");
	for (const Token &token : tokens) {
		EXPECT_GE(token.start_column, 1) << describe(token);
		EXPECT_GE(token.start_line, 1) << describe(token);
	}
}

TEST(QZScriptTokenizerText, IndentationStartingWithACarriageReturn) {
	// The file's indentation character becomes the stray carriage return; a later tab-indented
	// line names it in escaped form and reports the unexpected character once.
	ErrorCapture capture;
	const std::string tokens = describe_text("a\n\r    b\n\tc\n");
	// The carriage return is named in escaped form, so the message stays readable on one line.
	EXPECT_NE(tokens.find("Error(Used tab character for indentation instead of \\r as used before in the file.)"), std::string::npos) << tokens;
	ASSERT_EQ(capture.errors.size(), 1u);
	// Compares the text of the condition as it is written in the tokenizer, so rewording that
	// condition breaks this check even if the behaviour stays the same.
	EXPECT_EQ(capture.errors[0].error, "Condition \"ch != ' ' && ch != '\\t'\" is true. Returning: String::chr(ch).c_escape()");
}

// A parse that serves no completion asks for no token texts: identifiers still carry their name as
// their text (messages show it), other tokens carry none. Names are the same whether or not they
// were met before, however many there are.
TEST(QZScriptTokenizerText, TokenTextsOnlyWhereNeeded) {
	std::u32string source;
	for (int i = 0; i < 3000; i++) {
		// The three letters are the base-26 digits of i, lowest first, so all 3000 names differ.
		// For i = 700 they are 24, 0 and 1, which gives "nameyab". Each line yields four tokens:
		// the name, the plus, the number and a Newline.
		source += U"name" + std::u32string(1, char32_t('a' + i % 26)) + std::u32string(1, char32_t('a' + (i / 26) % 26)) + std::u32string(1, char32_t('a' + i / 676)) + U" + 12\n";
	}
	const String text(source.c_str());
	QZScriptTokenizerText with_texts;
	with_texts.set_source_code(text);
	QZScriptTokenizerText without_texts;
	without_texts.set_source_code(text);
	// Set once, before the first scan. The loop below sets the source again without repeating this
	// call, so the choice has to survive a new source.
	without_texts.set_keep_token_source(false);
	for (int pass = 0; pass < 2; pass++) {
		// The second pass meets every name again.
		const std::vector<Token> expected = scan_all(with_texts, 1000000);
		const std::vector<Token> tokens = scan_all(without_texts, 1000000);
		// Must hold before the loop, which reads both lists with the same index.
		ASSERT_EQ(tokens.size(), expected.size());
		for (size_t i = 0; i < tokens.size(); i++) {
			// ASSERT stops at the first difference; with thousands of tokens, EXPECT could flood
			// the output. The index shows where the two lists part.
			ASSERT_EQ(describe(tokens[i]), describe(expected[i])) << i;
			if (tokens[i].type == Token::TK_IDENTIFIER) {
				ASSERT_EQ(utf8(tokens[i].source), utf8(expected[i].source)) << i;
				ASSERT_EQ(utf8(tokens[i].get_display_name()), utf8(expected[i].get_display_name())) << i;
			} else {
				ASSERT_TRUE(tokens[i].source.is_empty()) << i;
			}
		}
		// Setting the same source again starts both tokenizers from the beginning, so the second
		// pass scans the whole text with the names already known.
		with_texts.set_source_code(text);
		without_texts.set_source_code(text);
	}
}
