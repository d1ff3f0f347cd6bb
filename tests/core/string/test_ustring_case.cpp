// String comparisons (plain, case-insensitive, natural, file-list order), whole-string case
// conversion and the naming-style conversions, each checked against a table of cases.

#include "core/string/ustring.h"

#include "tests/core/string/string_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how String orders and re-cases text, using tables of literal inputs and exact expected
// results. The comparison tables hold pairs of texts with -1, 0 or 1 and go through one shared
// helper, which takes the comparison as a member function pointer and tries both directions. A
// sorting test and an all-pairs test then check that the results also hold together as an
// ordering. The conversion tests check whole results, the unchanged receiver, and both
// representations of an empty text.
struct CompareCase {
	const char32_t *a;
	const char32_t *b;
	int expected;
};

// Because each row is also run mirrored, a table needs just one direction of a pair. The exact
// values -1, 0 and 1 are required, not merely the right sign.
void check_comparisons(signed char (String::*p_compare)(const String &) const, const std::vector<CompareCase> &p_cases) {
	for (const CompareCase &c : p_cases) {
		const String a(c.a);
		const String b(c.b);
		SCOPED_TRACE("\"" + display_text(a) + "\" against \"" + display_text(b) + "\"");
		// The cast to int makes a failure print a number; a signed char would be printed as a
		// character.
		EXPECT_EQ(int((a.*p_compare)(b)), c.expected);
		// Swapping the sides flips the sign.
		EXPECT_EQ(int((b.*p_compare)(a)), -c.expected);
	}
}

TEST(StringCase, CharMappings) {
	EXPECT_EQ(String::char_uppercase(U'a'), U'A');
	EXPECT_EQ(String::char_uppercase(U'A'), U'A');
	EXPECT_EQ(String::char_lowercase(U'A'), U'a');
	// The full uppercase of U+00DF is two letters, which a single returned character cannot hold,
	// so it maps to itself.
	EXPECT_EQ(String::char_uppercase(0x00DF), char32_t(0x00DF));
	EXPECT_EQ(String::char_lowercase(0x0130), char32_t(0x0069));
	EXPECT_EQ(String::char_uppercase(0x1F80), char32_t(0x1F88));
	// One past the last code point U+10FFFF: a value outside Unicode has to come back unchanged.
	EXPECT_EQ(String::char_uppercase(0x110000), char32_t(0x110000));
}

// The first differing code point decides, and after a shared prefix the longer text is greater. So
// "file10" is below "file9" because '1' (0x31) is below '9' (0x39). The U+10FFFF row would flip if
// UTF-16 units were compared, since its lead unit 0xDBFF is below 0xFFFF.
TEST(StringCase, CaseSensitiveCompare) {
	check_comparisons(&String::casecmp_to, {
			{ U"a", U"a", 0 },
			{ U"a", U"b", -1 },
			{ U"ab", U"a", 1 },
			{ U"", U"a", -1 },
			{ U"", U"", 0 },
			{ U"B", U"a", -1 }, // U+0042 is below U+0061
			{ U"abc", U"abd", -1 },
			{ U"\u00E9", U"f", 1 }, // compared as code point values
			{ U"\U0010FFFF", U"\uFFFF", 1 },
			{ U"file10", U"file9", -1 }, // no natural order here
	});
}

// The rows for U+0130 and '_' pin the direction of folding. In lower case, U+0130 would become 'i'
// and compare equal, and '_' (0x5F) would fall below 'a' (0x61).
TEST(StringCase, CaseInsensitiveCompare) {
	check_comparisons(&String::nocasecmp_to, {
			{ U"B", U"a", 1 },
			{ U"A", U"a", 0 },
			{ U"Hello World", U"hELLO wORLD", 0 },
			{ U"abc", U"ABD", -1 },
			{ U"abc", U"AB", 1 },
			{ U"", U"A", -1 },
			{ U"", U"", 0 },
			{ U"\u00C9cole", U"\u00E9COLE", 0 },
			{ U"\u00DF", U"SS", 1 }, // no multi-character folding: U+00DF against 'S'
			{ U"\u0130", U"i", 1 }, // the dotted capital I upper-cases to itself
			{ U"\u01C5", U"\u01C6", 0 }, // titlecase and lowercase share the uppercase U+01C4
			{ U"_", U"a", 1 }, // compared in upper case: '_' (0x5F) is above 'A' (0x41)
	});
}

// Digit runs compare by value, so a result of 0 does not mean the texts are identical: "file02"
// equals "file2". After equal runs the comparison goes on, as in "a0b" against "a00c", where 'b'
// against 'c' decides. Leading zeros must be skipped before run lengths are compared, or the long
// zero-padded run would not equal "n1".
TEST(StringCase, NaturalCompare) {
	check_comparisons(&String::naturalcasecmp_to, {
			{ U"file2", U"file10", -1 },
			{ U"file02", U"file2", 0 },
			{ U"a", U"a0", -1 },
			{ U"x9", U"xa", -1 }, // a digit orders before any other character
			{ U".hidden", U"visible", -1 },
			{ U"b", U".a", 1 },
			{ U".a", U".b", -1 },
			{ U"..a", U".b", -1 },
			{ U"", U"", 0 },
			{ U"", U"a", -1 },
			{ U"a", U"B", 1 }, // case-sensitive: 'a' is above 'B'
			{ U"a00", U"a0", 0 },
			{ U"a0b", U"a00c", -1 },
			{ U"a01b", U"a1c", -1 },
			{ U"v1.10", U"v1.9", 1 },
			{ U"img12.png", U"img12.png", 0 },
			{ U"img012x", U"img12y", -1 },
			{ U"1", U"a", -1 },
			// Runs longer than any integer type compare by length, then digit by digit.
			{ U"n123456789012345678901234567890", U"n123456789012345678901234567891", -1 },
			{ U"n99999999999999999999999999999", U"n100000000000000000000000000000", -1 },
			{ U"n000000000000000000000000000000001", U"n1", 0 },
			// Texts made only of dots: equal ones give 0, the longer orders last.
			{ U".", U".", 0 },
			{ U"..", U"..", 0 },
			{ U".", U"..", -1 },
			{ U"..", U".a", -1 },
	});
}

// Folding and number order have to work in the same pass: "Track007" equals "track7" only if both
// apply. "a" against "B" gives -1 here and 1 in the case-sensitive table.
TEST(StringCase, NaturalCaseInsensitiveCompare) {
	check_comparisons(&String::naturalnocasecmp_to, {
			{ U"File2", U"file10", -1 },
			{ U"a", U"B", -1 },
			{ U"ABC", U"abc", 0 },
			{ U"Track007", U"track7", 0 },
			{ U"x9", U"XA", -1 },
			{ U".Config", U".config", 0 },
			{ U"\u00E9t\u00E92", U"\u00C9T\u00C910", -1 },
	});
}

// Leading '.' and '_' are ranked before the natural comparison takes over, which is why "_file2"
// still comes before "_file10".
TEST(StringCase, FileNameCompare) {
	check_comparisons(&String::filecasecmp_to, {
			{ U"_b", U"a", -1 },
			{ U"_b", U".a", 1 },
			{ U".a", U"_b", -1 },
			{ U"a", U"_b", 1 },
			{ U"_a", U"_b", -1 },
			{ U"__a", U"_b", -1 },
			{ U"_", U"", 1 },
			{ U"_", U"_", 0 },
			{ U"_file2", U"_file10", -1 },
			{ U"_.a", U"_b", -1 },
			{ U"", U"", 0 },
			{ U"B", U"a", -1 },
	});
	// "_B" before "b" needs the special rank of '_': by upper-case value alone, '_' (0x5F) would
	// come after 'B' (0x42).
	check_comparisons(&String::filenocasecmp_to, {
			{ U"B", U"a", 1 },
			{ U"_B", U"_a", 1 },
			{ U"_B", U"b", -1 },
			{ U"Level10", U"level9", 1 },
	});
}

// Sorting a file list with the file order puts names beginning with '.' first, then those
// beginning with '_', then the rest, each group in natural order.
TEST(StringCase, FileListSortsInGroups) {
	const char32_t *names[] = { U"b", U"_a", U".c", U"a10", U"a2", U"A3", U"_B", U".A", U"__init", U"_10", U"_9", U"Z" };
	// No two of these names compare equal, so just one order is correct. "__init" comes before
	// "_9" although natural order puts digits before other characters, so the rank of '_' also
	// covers a repeated leading underscore.
	const char32_t *sorted[] = { U".A", U".c", U"__init", U"_9", U"_10", U"_a", U"_B", U"a2", U"A3", U"a10", U"b", U"Z" };
	std::vector<String> list;
	for (const char32_t *name : names) {
		list.push_back(String(name));
	}
	// Insertion sort: no dependency on the engine's sorting.
	for (size_t i = 1; i < list.size(); i++) {
		// The test j > 0 comes first because j - 1 would wrap around for an unsigned index.
		for (size_t j = i; j > 0 && list[j].filenocasecmp_to(list[j - 1]) < 0; j--) {
			std::swap(list[j], list[j - 1]);
		}
	}
	// Fatal on mismatch, because the loop below indexes both sequences with the same position.
	ASSERT_EQ(list.size(), std::size(sorted));
	for (size_t i = 0; i < list.size(); i++) {
		EXPECT_TRUE(same_text(list[i], sorted[i])) << "position " << i;
	}
}

// Every comparison is antisymmetric over a set of awkward texts, and a text equals itself.
TEST(StringCase, ComparisonsAreAntisymmetric) {
	// Pairs such as "0" and "00" or "a1" and "a01" differ as text but are equal in natural order,
	// so antisymmetry is tested on ties as well.
	const char32_t *texts[] = { U"", U".", U"..", U"...", U"_", U"__", U"._", U"_.", U".a", U"_a", U"a", U"A",
		U"0", U"00", U"a0", U"a00", U"a1", U"a01", U"1a", U"\u00DF", U"\u0130", U"i" };
	// Failures report the index into this array: 0 is casecmp_to, 5 is filenocasecmp_to.
	signed char (String::*compares[])(const String &) const = {
		&String::casecmp_to, &String::nocasecmp_to, &String::naturalcasecmp_to,
		&String::naturalnocasecmp_to, &String::filecasecmp_to, &String::filenocasecmp_to
	};
	for (size_t k = 0; k < std::size(compares); k++) {
		for (const char32_t *x : texts) {
			const String a(x);
			// Here both sides are the same object. The inner loop meets the same text again in a
			// separately built String, where the result must also be 0, the only value equal to
			// its own negation.
			EXPECT_EQ(int((a.*compares[k])(a)), 0) << "comparison " << k << " of \"" << display_text(a) << "\" with itself";
			for (const char32_t *y : texts) {
				const String b(y);
				EXPECT_EQ(int((a.*compares[k])(b)), -int((b.*compares[k])(a)))
						<< "comparison " << k << ": \"" << display_text(a) << "\" against \"" << display_text(b) << "\"";
			}
		}
	}
}

TEST(StringCase, UpperAndLower) {
	struct Case {
		const char32_t *in, *upper, *lower;
	};
	// Mapping goes character by character without context: U+03C2, the final sigma, stays as it is
	// in lower case, and U+03A3 becomes U+03C3 even in a word's last place.
	const Case cases[] = {
		{ U"Hello, World 123", U"HELLO, WORLD 123", U"hello, world 123" },
		{ U"stra\u00DFe", U"STRA\u00DFE", U"stra\u00DFe" }, // ß has no single-character uppercase
		{ U"\u0130stanbul", U"\u0130STANBUL", U"istanbul" },
		{ U"\u01C6\u01C5\u01C4", U"\u01C4\u01C4\u01C4", U"\u01C6\u01C6\u01C6" },
		{ U"\u1F80", U"\u1F88", U"\u1F80" },
		{ U"\u03A3\u03C3\u03C2", U"\u03A3\u03A3\u03A3", U"\u03C3\u03C3\u03C2" },
		{ U"\U00010400\U00010428", U"\U00010400\U00010400", U"\U00010428\U00010428" },
		{ U"\u4E00_-", U"\u4E00_-", U"\u4E00_-" },
	};
	for (const Case &c : cases) {
		const String s(c.in);
		SCOPED_TRACE(display_text(s));
		EXPECT_TRUE(same_text(s.to_upper(), c.upper));
		EXPECT_TRUE(same_text(s.to_lower(), c.lower));
		// One character in gives one character out; turning U+00DF into "SS" would break this.
		EXPECT_EQ(s.to_upper().length(), s.length());
		EXPECT_TRUE(same_text(s, c.in)) << "receiver changed";
	}
}

TEST(StringCase, EmptyResultsShareTheReceiver) {
	const String none;
	EXPECT_TRUE(none.to_upper().is_empty());
	EXPECT_TRUE(none.to_lower().is_empty());

	// An empty text that still holds a block (only the NUL) is returned as it is.
	String nul_only;
	// The size counts the terminator, so a size of 1 is an empty text that owns storage, unlike
	// the default-constructed one.
	ASSERT_EQ(nul_only.resize(1), OK);
	ASSERT_TRUE(nul_only.is_empty());
	// Equal pointers show that the receiver's own block came back, not a new one and not null.
	EXPECT_EQ(nul_only.to_upper().ptr(), nul_only.ptr());
	EXPECT_EQ(nul_only.to_lower().ptr(), nul_only.ptr());
	EXPECT_EQ(nul_only.to_snake_case().ptr(), nul_only.ptr());
	for (const String &s : { none, nul_only }) {
		EXPECT_TRUE(s.capitalize().is_empty());
		EXPECT_TRUE(s.to_camel_case().is_empty());
		EXPECT_TRUE(s.to_pascal_case().is_empty());
		EXPECT_TRUE(s.to_snake_case().is_empty());
		EXPECT_TRUE(s.to_kebab_case().is_empty());
		// For nul_only this compares an empty text with a block against one without, which must
		// still count as equal.
		EXPECT_EQ(s.casecmp_to(String()), 0);
		EXPECT_EQ(s.nocasecmp_to(String()), 0);
		EXPECT_EQ(s.naturalcasecmp_to(String()), 0);
		EXPECT_EQ(s.naturalnocasecmp_to(String()), 0);
		EXPECT_EQ(s.filecasecmp_to(String()), 0);
		EXPECT_EQ(s.filenocasecmp_to(String()), 0);
	}
}

// In "HTMLParser2D" the last capital of a run starts the next word when a lowercase letter
// follows, giving html, parser, 2d. A digit run starts a word too. A letter after digits stays
// with them at the end of the text ("x1y" gives x, 1y) but begins a new word when a lowercase
// letter follows ("2Dx" gives 2, dx).
TEST(StringCase, NamingStyles) {
	struct Case {
		// In these rows kebab is snake with '-' in place of '_', and pascal differs from camel at
		// most in its first letter.
		const char32_t *in, *capitalized, *camel, *pascal, *snake, *kebab;
	};
	const Case cases[] = {
		{ U"snake_case_name", U"Snake Case Name", U"snakeCaseName", U"SnakeCaseName", U"snake_case_name", U"snake-case-name" },
		{ U"camelCaseName", U"Camel Case Name", U"camelCaseName", U"CamelCaseName", U"camel_case_name", U"camel-case-name" },
		{ U"PascalCase", U"Pascal Case", U"pascalCase", U"PascalCase", U"pascal_case", U"pascal-case" },
		{ U"first_name", U"First Name", U"firstName", U"FirstName", U"first_name", U"first-name" },
		{ U"kebab-case-name", U"Kebab Case Name", U"kebabCaseName", U"KebabCaseName", U"kebab_case_name", U"kebab-case-name" },
		{ U"HTMLParser2D", U"Html Parser 2d", U"htmlParser2d", U"HtmlParser2d", U"html_parser_2d", U"html-parser-2d" },
		{ U"Vector3D", U"Vector 3d", U"vector3d", U"Vector3d", U"vector_3d", U"vector-3d" },
		{ U"MyHTTPServer", U"My Http Server", U"myHttpServer", U"MyHttpServer", U"my_http_server", U"my-http-server" },
		{ U"item10Count", U"Item 10 Count", U"item10Count", U"Item10Count", U"item_10_count", U"item-10-count" },
		{ U"ABC", U"Abc", U"abc", U"Abc", U"abc", U"abc" },
		{ U"aB", U"A B", U"aB", U"AB", U"a_b", U"a-b" },
		{ U"2abc", U"2 Abc", U"2Abc", U"2Abc", U"2_abc", U"2-abc" },
		{ U"2Dx", U"2 Dx", U"2Dx", U"2Dx", U"2_dx", U"2-dx" },
		{ U"abc2", U"Abc 2", U"abc2", U"Abc2", U"abc_2", U"abc-2" },
		{ U"x1y", U"X 1y", U"x1y", U"X1y", U"x_1y", U"x-1y" },
		// Separators are not merged by the snake and kebab forms; the joined forms skip them.
		{ U"  two__parts  ", U"Two Parts", U"twoParts", U"TwoParts", U"__two__parts__", U"--two--parts--" },
		{ U"__private_name", U"Private Name", U"privateName", U"PrivateName", U"__private_name", U"--private-name" },
		{ U"___", U"", U"", U"", U"___", U"---" },
		{ U"a\tb\nc", U"A B C", U"aBC", U"ABC", U"a_b_c", U"a-b-c" },
		{ U"a\u3000b\u2011c\u2010d\u00A0e", U"A B C D E", U"aBCDE", U"ABCDE", U"a_b_c_d_e", U"a-b-c-d-e" },
		{ U"\u00C9coleNormale", U"\u00C9cole Normale", U"\u00E9coleNormale", U"\u00C9coleNormale", U"\u00E9cole_normale", U"\u00E9cole-normale" },
		{ U"already lower", U"Already Lower", U"alreadyLower", U"AlreadyLower", U"already_lower", U"already-lower" },
	};
	for (const Case &c : cases) {
		const String s(c.in);
		SCOPED_TRACE(display_text(s));
		EXPECT_TRUE(same_text(s.capitalize(), c.capitalized));
		EXPECT_TRUE(same_text(s.to_camel_case(), c.camel));
		EXPECT_TRUE(same_text(s.to_pascal_case(), c.pascal));
		EXPECT_TRUE(same_text(s.to_snake_case(), c.snake));
		EXPECT_TRUE(same_text(s.to_kebab_case(), c.kebab));
	}
}

} // namespace
