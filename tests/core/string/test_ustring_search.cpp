// String search and matching: forward/backward substring and character search, case-insensitive
// forms, counting, prefix/suffix/subsequence tests, wildcard matching (checked against a plain
// recursive reference), bigrams and the similarity score.

#include "core/string/ustring.h"
#include "core/templates/vector.h"

#include "tests/core/string/string_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds the key list for find_any and keeps the order given. That order matters, because find_any
// reports the index of the matching key and prefers the earlier one when two match at the same
// place.
Vector<String> strings(std::initializer_list<const char32_t *> p_items) {
	Vector<String> out;
	for (const char32_t *item : p_items) {
		out.push_back(String(item));
	}
	return out;
}

// Shared by the find and rfind tables. A negative from counts back from the last position where
// the key still fits, not from the end of the text; expected is the index of the match's first
// character, or -1.
struct FindCase {
	const char32_t *text;
	const char32_t *key;
	int from;
	int expected;
};

TEST(StringSearch, FindForward) {
	// With a text of 6 and a key of 3 the last fit is 3, so -1 means 3, -4 means 0 and -5 falls
	// before the text. An empty key is not found, even in an empty text. The last row uses the
	// smallest int, written as a subtraction because its digits alone do not fit an int; resolving
	// it must not overflow.
	const std::vector<FindCase> cases = {
		{ U"abcabc", U"bc", 0, 1 },
		{ U"abcabc", U"bc", -1, 4 },
		{ U"abcabc", U"c", -1, 5 },
		{ U"abcabc", U"", 0, -1 },
		{ U"abcabc", U"x", 7, -1 },
		{ U"abcabc", U"abc", 1, 3 },
		{ U"abcabc", U"abc", 4, -1 }, // 4 > 6 - 3.
		{ U"abcabc", U"abc", -2, 3 }, // -2 is position 2, the last fit but one.
		{ U"abcabc", U"abc", -4, 0 },
		{ U"abcabc", U"abc", -5, -1 }, // Still negative after counting from the end.
		{ U"abcabc", U"abcabcd", 0, -1 },
		{ U"abcabc", U"abcabcd", -1, -1 },
		{ U"", U"a", 0, -1 },
		{ U"", U"", 0, -1 },
		{ U"aab", U"ab", 0, 1 }, // A partial match at 0 does not hide the match at 1.
		{ U"x\U0001F600y", U"\U0001F600y", 0, 1 },
		{ U"ab", U"a", -2147483647 - 1, -1 },
	};
	for (const FindCase &c : cases) {
		EXPECT_EQ(String(c.text).find(String(c.key), c.from), c.expected) << display_text(String(c.text)) << " / " << display_text(String(c.key)) << " from " << c.from;
	}
}

TEST(StringSearch, FindBackward) {
	// The start is resolved as in find, then the search walks down. For "bc" from 3 the pairs at 3
	// and 2 are "ab" and "ca", and the match is at 1. For "a" from -7 the last fit is 5, which
	// gives -1, before the text.
	const std::vector<FindCase> cases = {
		{ U"abcabc", U"abc", -1, 3 },
		{ U"abcabc", U"bc", 5, -1 }, // 5 > 6 - 2: the start is not clamped.
		{ U"abcabc", U"bc", 4, 4 },
		{ U"abcabc", U"bc", 3, 1 },
		{ U"abcabc", U"c", -1, 5 },
		{ U"abcabc", U"c", 4, 2 },
		{ U"abcabc", U"a", -7, -1 },
		{ U"abcabc", U"", -1, -1 },
		{ U"abcabc", U"abcabcd", -1, -1 },
		{ U"", U"a", -1, -1 },
	};
	for (const FindCase &c : cases) {
		EXPECT_EQ(String(c.text).rfind(String(c.key), c.from), c.expected) << display_text(String(c.text)) << " / " << display_text(String(c.key)) << " from " << c.from;
	}
}

TEST(StringSearch, FindChar) {
	const String abc = U"abc";
	// For a single character the last fit is the last index, so in "abc" -1 means 2, -3 means 0
	// and -4 is out of range. A start equal to the length is refused as well.
	EXPECT_EQ(abc.find_char('c', -1), 2);
	EXPECT_EQ(abc.find_char('a', 3), -1);
	EXPECT_EQ(abc.find_char('a', -3), 0);
	EXPECT_EQ(abc.find_char('a', -4), -1);
	EXPECT_EQ(abc.find_char('b'), 1);
	EXPECT_EQ(abc.find_char('a', 1), -1);
	EXPECT_EQ(String().find_char('a'), -1);
	// In an empty text -1 resolves to -1 again, so nothing may be read.
	EXPECT_EQ(String().find_char('a', -1), -1);

	EXPECT_EQ(abc.rfind_char('a', -3), 0);
	EXPECT_EQ(abc.rfind_char('c'), 2);
	EXPECT_EQ(abc.rfind_char('c', 1), -1);
	// A start past the end is not clamped: walking down from 3 would reach the 'a' at 0, yet the
	// result is -1.
	EXPECT_EQ(abc.rfind_char('a', 3), -1);
	EXPECT_EQ(abc.rfind_char('a', -4), -1);
	EXPECT_EQ(String(U"abab").rfind_char('a'), 2);
	EXPECT_EQ(String().rfind_char('a'), -1);
}

TEST(StringSearch, CaseInsensitive) {
	EXPECT_EQ(String(U"xabc").findn(String(U"ABC")), 1);
	EXPECT_EQ(String(U"xabc").findn("ABC"), 1);
	EXPECT_TRUE(String(U"ABC").containsn(String(U"Bc")));
	EXPECT_TRUE(String(U"ABC").containsn("Bc"));
	EXPECT_FALSE(String(U"ABC").contains(String(U"Bc")));
	EXPECT_EQ(String(U"aXa").rfindn(String(U"A"), -1), 2);
	// Starting at 1 skips the 'a' at 2, so the match is the one at 0.
	EXPECT_EQ(String(U"aXa").rfindn("A", 1), 0);
	EXPECT_EQ(String(U"aXa").rfindn(String(U"x")), 1);
	// Simple mappings beyond ASCII, one code point against one code point.
	EXPECT_EQ(String(U"stra\u00DFE \u0394\u03A3").findn(String(U"\u00DFe \u03B4\u03C3")), 4);
	// Expanding the key to "ss" would find it at 4. It stays one code point here, so it does not
	// match two letters.
	EXPECT_EQ(String(U"STRASSE").findn(String(U"\u00DF")), -1);
	EXPECT_EQ(String(U"\u00C9T\u00C9").findn("\xE9t"), 0); // Latin-1 bytes lower-case too.
	EXPECT_EQ(String(U"abc").findn(String(U""), 0), -1);
	EXPECT_EQ(String(U"abc").findn(String(U"C"), -1), 2);
	// The text has 3 characters and the last fit is 2, so a start of 3 finds nothing.
	EXPECT_EQ(String(U"abc").findn(String(U"C"), 3), -1);
}

TEST(StringSearch, Latin1CStringKeys) {
	// A byte above 0x7F is the code point of the same value in every overload.
	const String text = U"na\u00EFve caf\u00E9 \u00E9";
	// In this text U+00EF is at 2 and U+00E9 at 9 and 11. Where plain char is signed these bytes
	// are negative, so they must be widened as unsigned; sign extension would give a code point
	// that occurs nowhere in the text.
	EXPECT_EQ(text.find("\xEF"), 2);
	EXPECT_EQ(text.find("caf\xE9"), 6);
	EXPECT_EQ(text.find("\xE9", 10), 11);
	EXPECT_EQ(text.rfind("\xE9"), 11);
	EXPECT_EQ(text.rfind("f\xE9"), 8);
	// Widening has to come before case folding: byte 0xC9 becomes U+00C9, whose lower case is the
	// U+00E9 in the text.
	EXPECT_EQ(text.findn("CAF\xC9"), 6);
	EXPECT_EQ(text.rfindn("\xC9"), 11);
	EXPECT_EQ(text.count("\xE9"), 2);
	EXPECT_EQ(text.countn("\xC9"), 2);
	EXPECT_TRUE(text.contains("\xEF"));
	EXPECT_TRUE(text.ends_with("\xE9"));
	EXPECT_TRUE(String(U"\u00FFx").begins_with("\xFF"));
	EXPECT_EQ(text.find("\xC3\xA9"), -1); // UTF-8 bytes are two Latin-1 characters.
}

TEST(StringSearch, NullCStringKeys) {
	const String text = U"abc";
	ErrorCapture capture;
	// The cast picks the C-string overload.
	EXPECT_EQ(text.find(static_cast<const char *>(nullptr)), -1);
	// Must be an ASSERT, since the next lines read element 0.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "String::find");
	EXPECT_EQ(capture.errors[0].error, "Parameter \"p_str\" is null.");
	EXPECT_EQ(text.count(static_cast<const char *>(nullptr)), 0);
	EXPECT_EQ(capture.errors.size(), 2u);
	// begins_with and ends_with accept null quietly.
	EXPECT_FALSE(text.begins_with(static_cast<const char *>(nullptr)));
	EXPECT_FALSE(text.ends_with(static_cast<const char *>(nullptr)));
	EXPECT_EQ(capture.errors.size(), 2u);
}

TEST(StringSearch, FindAny) {
	const String text = U"xaby";
	int key = -1;
	// The position decides first and the order of the keys second. Both keys match at 1, so index
	// 0 is reported here and again below with the keys swapped.
	EXPECT_EQ(text.find_any(strings({ U"ab", U"a" }), 0, &key), 1);
	EXPECT_EQ(key, 0);
	// Reset so that an index left by the previous call cannot pass for a new result.
	key = -1;
	EXPECT_EQ(text.find_any(strings({ U"a", U"ab" }), 0, &key), 1);
	EXPECT_EQ(key, 0);
	key = -1;
	// "y" comes before "b" in the list but matches only at 3, so "b" at 2 wins with index 2.
	EXPECT_EQ(text.find_any(strings({ U"q", U"y", U"b" }), 0, &key), 2);
	EXPECT_EQ(key, 2);
	// The key index is optional; null is accepted.
	EXPECT_EQ(text.find_any(strings({ U"q", U"y" }), 0, nullptr), 3);
	EXPECT_EQ(text.find_any(strings({ U"yz" }), 0, &key), -1); // Does not fit at the end.
	key = -1;
	EXPECT_EQ(text.find_any(strings({ U"q", U"" }), 2, &key), 2); // An empty key matches at once.
	EXPECT_EQ(key, 1);
	// Unlike in find, a negative start does not count from the end; it finds nothing.
	EXPECT_EQ(text.find_any(strings({ U"a" }), -1, &key), -1);
	EXPECT_EQ(text.find_any(strings({ U"a" }), 2, &key), -1);
	EXPECT_EQ(text.find_any(Vector<String>(), 0, &key), -1);
	// An empty text is refused before the empty key gets its chance to match.
	EXPECT_EQ(String().find_any(strings({ U"" }), 0, &key), -1);
}

// The range runs from from up to but not including to, and a to of 0 stands for the end of the
// text. Negative values on either side give 0 and do not count from the end.
struct CountCase {
	const char32_t *text;
	const char32_t *key;
	int from;
	int to;
	int expected;
};

TEST(StringSearch, Count) {
	// Matches do not overlap; the scan goes on behind each one. "aba" in "abababa" is found at 0
	// and 4, which makes 2, although it also stands at 2. The range 1..3 of "aaaa" covers indices
	// 1 and 2. The range 2..2 is empty, while 3..0 runs to the end and holds one character.
	const std::vector<CountCase> cases = {
		{ U"aaaa", U"aa", 0, 0, 2 },
		{ U"aaaa", U"a", 1, 3, 2 },
		{ U"aaaa", U"a", 2, 2, 0 },
		{ U"aaaa", U"a", 0, 0, 4 },
		{ U"aaaa", U"a", 3, 0, 1 },
		{ U"aaaa", U"a", 4, 0, 0 },
		{ U"aaaa", U"a", 0, 99, 4 }, // An end past the text stops at the text's end.
		{ U"aaaa", U"a", -1, 0, 0 },
		{ U"aaaa", U"a", 0, -1, 0 },
		{ U"aaaa", U"", 0, 0, 0 },
		{ U"aa", U"aaa", 0, 0, 0 },
		{ U"abcab", U"ab", 1, 0, 1 },
		{ U"abcab", U"ab", 0, 4, 1 }, // The second match would end outside the range.
		{ U"abababa", U"aba", 0, 0, 2 },
	};
	for (const CountCase &c : cases) {
		EXPECT_EQ(String(c.text).count(String(c.key), c.from, c.to), c.expected) << display_text(String(c.text)) << " / " << display_text(String(c.key)) << " " << c.from << ".." << c.to;
	}
	EXPECT_EQ(String(U"aAaA").countn(String(U"a")), 4);
	// The range 1..3 holds "Aa", which equals "AA" once case is ignored.
	EXPECT_EQ(String(U"aAaA").countn("AA", 1, 3), 1);
	EXPECT_EQ(String(U"aAaA").count("A"), 2);
}

TEST(StringSearch, PrefixAndSuffix) {
	const String text = U"prefix-suffix";
	EXPECT_TRUE(text.begins_with(String(U"pre")));
	EXPECT_TRUE(text.begins_with("pre"));
	// An empty prefix or suffix fits every text, the empty one included, whereas find reports an
	// empty key as not found.
	EXPECT_TRUE(text.begins_with(String()));
	EXPECT_TRUE(text.begins_with(""));
	EXPECT_TRUE(text.begins_with(text));
	EXPECT_FALSE(text.begins_with(String(U"prefix-suffix!")));
	EXPECT_FALSE(text.begins_with("prefix-suffix!"));
	EXPECT_FALSE(text.begins_with("suf"));
	EXPECT_TRUE(text.ends_with(String(U"fix")));
	EXPECT_TRUE(text.ends_with("-suffix"));
	EXPECT_TRUE(text.ends_with(""));
	// The key has 14 characters and the text 13, so the suffix would start at -1. The length has
	// to be checked before any comparison.
	EXPECT_FALSE(text.ends_with("!prefix-suffix"));
	EXPECT_FALSE(text.ends_with(String(U"pre")));
	EXPECT_TRUE(String().begins_with(""));
	EXPECT_FALSE(String().begins_with("a"));
	EXPECT_TRUE(String().ends_with(String()));
}

TEST(StringSearch, Subsequence) {
	EXPECT_TRUE(String().is_subsequence_of(String(U"abc")));
	EXPECT_TRUE(String().is_subsequence_of(String()));
	// The receiver is the sequence looked for and the argument is the text that may have gaps. The
	// order must hold, so "acb" fails for "abc".
	EXPECT_TRUE(String(U"abc").is_subsequence_of(String(U"aXbXc")));
	EXPECT_FALSE(String(U"abc").is_subsequence_of(String(U"ab")));
	EXPECT_FALSE(String(U"abc").is_subsequence_of(String(U"acb")));
	EXPECT_FALSE(String(U"abc").is_subsequence_of(String(U"AXBXC")));
	EXPECT_TRUE(String(U"abc").is_subsequence_ofn(String(U"AXBXC")));
	EXPECT_TRUE(String(U"\u00C9A").is_subsequence_ofn(String(U"x\u00E9ya")));
	// Each character of the text serves once: "aa" takes indices 0 and 2 of "aba", while "ab" has
	// just one 'a' to give.
	EXPECT_TRUE(String(U"aa").is_subsequence_of(String(U"aba")));
	EXPECT_FALSE(String(U"aa").is_subsequence_of(String(U"ab")));
}

// The recursive definition of the wildcards, written plainly as the reference.
bool reference_match(const std::u32string &p_pattern, size_t p_p, const std::u32string &p_text, size_t p_t, bool p_nocase) {
	if (p_p == p_pattern.size()) {
		return p_t == p_text.size();
	}
	const char32_t pc = p_pattern[p_p];
	if (pc == '*') {
		if (reference_match(p_pattern, p_p + 1, p_text, p_t, p_nocase)) {
			return true;
		}
		// The star stays in place while the text moves on by one, which lets it take any number of
		// characters, dots included.
		return p_t < p_text.size() && reference_match(p_pattern, p_p, p_text, p_t + 1, p_nocase);
	}
	// Has to come after the star, which may still match an empty rest, and before the code below
	// reads p_text[p_t].
	if (p_t == p_text.size()) {
		return false;
	}
	if (pc == '?') {
		return p_text[p_t] != '.' && reference_match(p_pattern, p_p + 1, p_text, p_t + 1, p_nocase);
	}
	// Uses String's own upper-case mapping, so the comparison tests the matching and not two
	// different case tables.
	const char32_t a = p_nocase ? String::char_uppercase(pc) : pc;
	const char32_t b = p_nocase ? String::char_uppercase(p_text[p_t]) : p_text[p_t];
	return a == b && reference_match(p_pattern, p_p + 1, p_text, p_t + 1, p_nocase);
}

struct WildcardCase {
	const char32_t *text;
	const char32_t *pattern;
	bool expected;
};

TEST(StringSearch, Match) {
	const std::vector<WildcardCase> cases = {
		{ U"", U"*", false },
		{ U"", U"", false },
		{ U"a", U"", false },
		{ U"a.b", U"a?b", false },
		{ U"a.b", U"a*b", true },
		{ U"axb", U"a?b", true },
		{ U"a?b", U"a?b", true },
		{ U"abc", U"*", true },
		{ U"abc", U"**", true },
		{ U"abc", U"abc*", true },
		{ U"abc", U"*abc", true },
		{ U"abc", U"ab", false },
		{ U"abc", U"abcd", false },
		{ U"abc", U"a*c*", true },
		{ U"abcbc", U"*bc", true },
		{ U"abcbd", U"*bc", false },
		{ U"mississippi", U"m*iss*ppi", true },
		{ U"mississippi", U"m*iss*ssi", false },
		{ U"file.tar.gz", U"*.gz", true },
		{ U"file.tar.gz", U"*.???", false },
		{ U"file.tar.gz", U"*.??", true },
		{ U"Abc", U"abc", false },
	};
	for (const WildcardCase &c : cases) {
		EXPECT_EQ(String(c.text).match(String(c.pattern)), c.expected) << display_text(String(c.text)) << " ~ " << display_text(String(c.pattern));
	}
	EXPECT_TRUE(String(U"Abc").matchn(String(U"a*C")));
	EXPECT_TRUE(String(U"\u00E9T\u00C9").matchn(String(U"\u00C9?\u00E9")));
	EXPECT_FALSE(String(U"Abc").matchn(String(U"a*D")));
	EXPECT_FALSE(String().matchn(String(U"*")));
}

// Every pattern over a small alphabet against every short text: the iterative matcher gives the
// results of the recursive definition.
TEST(StringSearch, MatchAgreesWithRecursiveDefinition) {
	const char32_t alphabet[] = { 'a', 'B', '.', '*', '?' };
	std::vector<std::u32string> words = { U"" };
	std::vector<std::u32string> layer = { U"" };
	// Each pass extends the words of the previous length by every character of the alphabet, so
	// words ends up with all lengths from 0 to 4: 1 + 5 + 25 + 125 + 625 = 781.
	for (int len = 1; len <= 4; len++) {
		std::vector<std::u32string> next;
		for (const std::u32string &w : layer) {
			for (char32_t c : alphabet) {
				next.push_back(w + c);
			}
		}
		words.insert(words.end(), next.begin(), next.end());
		layer = next;
	}
	int compared = 0;
	for (const std::u32string &pattern : words) {
		for (const std::u32string &text : words) {
			// Wildcards are meant for the pattern only. Texts made of the other three characters
			// remain: 1 + 3 + 9 + 27 + 81 = 121.
			if (text.find_first_of(U"*?") != std::u32string::npos || text.size() > 4) {
				continue;
			}
			const String p(pattern.c_str(), int64_t(pattern.size()));
			const String t(text.c_str(), int64_t(text.size()));
			for (bool nocase : { false, true }) {
				// The reference accepts an empty text for an empty pattern or for stars alone,
				// while String::match refuses both, so empty inputs are settled before it is
				// asked.
				const bool expected = !pattern.empty() && !text.empty() && reference_match(pattern, 0, text, 0, nocase);
				const bool got = nocase ? t.matchn(p) : t.match(p);
				if (got != expected) {
					ADD_FAILURE() << display_text(t) << " ~ " << display_text(p) << (nocase ? " (nocase)" : "") << ": got " << got;
				}
				compared++;
			}
		}
	}
	// 781 patterns times 121 texts times 2 case modes make 189002 comparisons; a loop that skipped
	// too much would fall below the limit.
	EXPECT_GT(compared, 100000);
}

// Many stars against a long run that fails only at the end: the recursive definition would
// explore an exponential number of ways to split the run. Bounded work and stack here.
TEST(StringSearch, MatchManyStarsIsBounded) {
	std::u32string run(20000, U'a');
	const String text(run.c_str(), int64_t(run.size()));
	EXPECT_FALSE(text.match(String(U"*a*a*a*a*a*a*a*a*a*a*b")));
	EXPECT_TRUE(text.match(String(U"*a*a*a*a*a*a*a*a*a*a*a")));
	EXPECT_FALSE(text.matchn(String(U"*A*A*A*A*A*A*A*A*A*A*B")));
	// The same run with the missing letter at its end matches, so the false results above do not
	// come from giving up early.
	const String with_b = text + String(U"b");
	EXPECT_TRUE(with_b.match(String(U"*a*a*a*a*a*a*a*a*a*a*b")));
	// A long pattern of stars does not recurse either.
	std::u32string stars(100000, U'*');
	EXPECT_TRUE(text.match(String(stars.c_str(), int64_t(stars.size()))));
}

TEST(StringSearch, Similarity) {
	// Equal strings give 1 before any pairs are compared: two empty strings have no pairs to
	// divide by.
	EXPECT_FLOAT_EQ(String().similarity(String()), 1.0f);
	EXPECT_FLOAT_EQ(String(U"abc").similarity(String(U"abc")), 1.0f);
	EXPECT_FLOAT_EQ(String(U"a").similarity(String(U"b")), 0.0f);
	EXPECT_FLOAT_EQ(String(U"a").similarity(String(U"ab")), 0.0f);
	// Twice the matching pairs over the pairs of both sides: "ab", "bc" against "ab", "bd" is 2 *
	// 1 / (2 + 2).
	EXPECT_FLOAT_EQ(String(U"abc").similarity(String(U"abd")), 0.5f);
	// A pair of the argument is not used up by a match. Both "aa" pairs of the receiver match the
	// same one, giving 2 * 2 / 3, so the score can pass 1. With the sides swapped, one pair
	// matches and gives 2 / 3: the order of the operands matters.
	EXPECT_FLOAT_EQ(String(U"aaa").similarity(String(U"aa")), 4.0f / 3.0f);
	EXPECT_FLOAT_EQ(String(U"aa").similarity(String(U"aaa")), 2.0f / 3.0f);
	EXPECT_FLOAT_EQ(String(U"night").similarity(String(U"nacht")), 2.0f / 8.0f);
	EXPECT_FLOAT_EQ(String(U"abc").similarity(String(U"ABC")), 0.0f);
}

TEST(StringSearch, Bigrams) {
	EXPECT_TRUE(String().bigrams().is_empty());
	EXPECT_TRUE(String(U"a").bigrams().is_empty());
	const Vector<String> pairs = String(U"ab\u00E9d").bigrams();
	// Four characters give three overlapping pairs. The ASSERT protects the indexing below.
	ASSERT_EQ(pairs.size(), 3);
	EXPECT_TRUE(pairs[0] == String(U"ab"));
	EXPECT_TRUE(pairs[1] == String(U"b\u00E9"));
	EXPECT_TRUE(pairs[2] == String(U"\u00E9d"));
}

TEST(StringSearch, IsQuoted) {
	// Only the first and last characters are compared, and in a lone quote they are the same one.
	// A caller that strips a character from each end has to check for length 1 itself.
	EXPECT_TRUE(String(U"\"").is_quoted());
	EXPECT_TRUE(String(U"'").is_quoted());
	EXPECT_TRUE(String(U"\"x\"").is_quoted());
	EXPECT_TRUE(String(U"'x'").is_quoted());
	EXPECT_FALSE(String(U"'x\"").is_quoted());
	EXPECT_FALSE(String(U"\"x'").is_quoted());
	EXPECT_FALSE(String(U"x").is_quoted());
	EXPECT_FALSE(String().is_quoted());
}

} // namespace
