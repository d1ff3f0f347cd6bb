// String splitting, slicing, joining, stripping, replacing and line indentation: tables of
// cases for both the String and the C-string forms, the shared-buffer returns, the error
// reports, and results that would outgrow the int positions.

#include "core/string/ustring.h"
#include "core/templates/vector.h"

#include "tests/core/string/string_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Renders a list as ['a', 'b'] for failure messages. The separator goes in front of items after
// the first, so an empty list prints [] while a list holding one empty piece still shows a pair of
// quotes; several split cases differ in just that.
std::string list_text(const Vector<String> &p_list) {
	std::string out = "[";
	for (int i = 0; i < p_list.size(); i++) {
		out += (i ? ", '" : "'") + display_text(p_list[i]) + "'";
	}
	return out + "]";
}

// Same layout for the expected pieces. They pass through String first, so both sides of a failure
// message are printed by the same display_text and can be compared by eye.
std::string list_text(const std::vector<const char32_t *> &p_list) {
	std::string out = "[";
	for (size_t i = 0; i < p_list.size(); i++) {
		out += (i ? ", '" : "'") + display_text(String(p_list[i])) + "'";
	}
	return out + "]";
}

::testing::AssertionResult same_list(const Vector<String> &p_actual, const std::vector<const char32_t *> &p_expected) {
	// The sizes are compared first and the loop stops at the first mismatch, so p_actual is not
	// indexed past its end when it is shorter than the expected list. Both lists are printed whole
	// on failure, because a single wrong index says little when pieces have shifted.
	bool same = p_actual.size() == int64_t(p_expected.size());
	for (size_t i = 0; same && i < p_expected.size(); i++) {
		same = p_actual[int64_t(i)] == String(p_expected[i]);
	}
	if (same) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << "got " << list_text(p_actual) << ", expected " << list_text(p_expected);
}

// True when p_result is the receiver's own block (no copy was made).
bool shares_block(const String &p_result, const String &p_receiver) {
	// Compares addresses, not text: an equal text in a block of its own fails. Callers keep the
	// receiver in a named variable so that its block is still alive when the two pointers are
	// compared.
	return p_result.ptr() == p_receiver.ptr();
}

// Goes through the C-string constructor. The tables rely on it turning one byte into one code
// point: "\xE9" in a case is expected back as U+00E9.
String utf8_latin1(const char *p_text) {
	return String(p_text);
}

// One row for split or rsplit. A maxsplit of 0 means no limit; otherwise it is the number of cuts,
// and the uncut rest becomes one more piece: "a,b,,c" with limit 1 gives "a" and "b,,c". The
// expected pieces point at string literals, so rows can be copied without owning anything.
struct SplitCase {
	const char *text;
	const char *splitter;
	bool allow_empty;
	int maxsplit;
	std::vector<const char32_t *> expected;
};

// Checks split by both forms of the separator. Short texts and long ones take different paths
// to their result, so each case with a separator also runs behind ten "filler" pieces, with the
// limit raised by ten.
void expect_split_cases(const std::vector<SplitCase> &p_cases) {
	for (const SplitCase &c : p_cases) {
		const String text = utf8_latin1(c.text);
		EXPECT_TRUE(same_list(text.split(String(c.splitter), c.allow_empty, c.maxsplit), c.expected)) << "String form: '" << c.text << "' by '" << c.splitter << "' " << c.allow_empty << " " << c.maxsplit;
		EXPECT_TRUE(same_list(text.split(c.splitter, c.allow_empty, c.maxsplit), c.expected)) << "C-string form: '" << c.text << "' by '" << c.splitter << "' " << c.allow_empty << " " << c.maxsplit;
		// An empty separator cannot run behind the fillers: nothing would stand between them, and
		// the split would cut them into single characters instead of giving ten "filler" pieces.
		if (c.splitter[0] == 0 || c.text[0] == 0) {
			continue;
		}
		String padded;
		std::vector<const char32_t *> expected;
		for (int i = 0; i < 10; i++) {
			// The separator follows each filler, the last one included, so the original text
			// starts exactly at a piece border and its own pieces come out unchanged after the
			// ten.
			padded += String("filler") + utf8_latin1(c.splitter);
			expected.push_back(U"filler");
		}
		padded += text;
		expected.insert(expected.end(), c.expected.begin(), c.expected.end());
		// Cuts are made from the left, so the fillers use up ten of them: limit 2 becomes 12 and
		// leaves two for the original text. A limit of 0 must stay 0, since raising it to 10 would
		// turn "no limit" into a split that stops right after the fillers.
		const int maxsplit = c.maxsplit > 0 ? c.maxsplit + 10 : c.maxsplit;
		EXPECT_TRUE(same_list(padded.split(String(c.splitter), c.allow_empty, maxsplit), expected)) << "Long String form: '" << c.text << "' by '" << c.splitter << "' " << c.allow_empty << " " << c.maxsplit;
		EXPECT_TRUE(same_list(padded.split(c.splitter, c.allow_empty, maxsplit), expected)) << "Long C-string form: '" << c.text << "' by '" << c.splitter << "' " << c.allow_empty << " " << c.maxsplit;
	}
}

// With an empty separator the pieces are single characters, and the limit still counts cuts: "abc"
// needs two, so limit 2 changes nothing and limit 1 leaves "bc". Adjacent separators enclose an
// empty piece, as in "a--b----c" by "--", where four dashes after "b" are two separators. A text
// shorter than the separator comes back as one piece.
TEST(StringSplit, Split) {
	const std::vector<SplitCase> cases = {
		{ "a,b,,c", ",", true, 0, { U"a", U"b", U"", U"c" } },
		{ "a,b,,c", ",", false, 0, { U"a", U"b", U"c" } },
		{ "a,b,,c", ",", true, 1, { U"a", U"b,,c" } },
		{ "a,b,,c", ",", true, 2, { U"a", U"b", U",c" } },
		// Skipped empty pieces do not count: the limit is looked at when "c" is due.
		{ "a,b,,c", ",", false, 2, { U"a", U"b", U"c" } },
		{ "a,b,,c,d", ",", false, 2, { U"a", U"b", U"c,d" } },
		{ "", ",", true, 0, { U"" } },
		{ "", ",", false, 0, {} },
		{ "abc", "", true, 0, { U"a", U"b", U"c" } },
		{ "abc", "", true, 2, { U"a", U"b", U"c" } },
		{ "abc", "", true, 1, { U"a", U"bc" } },
		{ ",a,", ",", true, 0, { U"", U"a", U"" } },
		{ ",a,", ",", false, 0, { U"a" } },
		{ "a--b----c", "--", true, 0, { U"a", U"b", U"", U"c" } },
		{ "abc", "abcd", true, 0, { U"abc" } },
		{ "abc", "x", false, 0, { U"abc" } },
		{ "a,", ",", true, 1, { U"a", U"" } },
		{ "caf\xE9" "\xB7" "th\xE9", "\xB7", true, 0, { U"caf\u00E9", U"th\u00E9" } },
	};
	expect_split_cases(cases);
	// Without arguments the split is by character, the same as with an empty separator.
	EXPECT_TRUE(same_list(String(U"ab").split(), { U"a", U"b" }));
}

// The result is sized before the pieces are cut (every separator counted): runs of separators,
// separators at both ends, limits that cut the count short, and texts without any separator
// must still give exactly the pieces cut.
TEST(StringSplit, SplitSizedBeforeCutting) {
	// In ",,a,,b,," with limit 1 and no empty pieces, the leading separators cost nothing, "a"
	// uses the one cut, and the empty piece after it is passed over before the rest is taken. The
	// rest therefore starts at "b" but keeps its own trailing separators: "b,,".
	const std::vector<SplitCase> cases = {
		{ ",,,,", ",", true, 0, { U"", U"", U"", U"", U"" } },
		{ ",,,,", ",", false, 0, {} },
		{ ",,,,", ",", false, 1, {} },
		{ ",,,,", ",", true, 2, { U"", U"", U",," } },
		{ ",,a,,b,,", ",", false, 0, { U"a", U"b" } },
		{ ",,a,,b,,", ",", false, 1, { U"a", U"b,," } },
		{ ",a,b,", ",", true, 1, { U"", U"a,b," } },
		{ "a,b,c,d,e,f", ",", true, 3, { U"a", U"b", U"c", U"d,e,f" } },
		{ "a,b", ",", true, 5, { U"a", U"b" } },
		{ "abc", ",", true, 0, { U"abc" } },
		{ "a", ",", false, 0, { U"a" } },
		{ ",", ",", true, 0, { U"", U"" } },
		{ ",", ",", false, 0, {} },
		{ "--a--", "--", true, 0, { U"", U"a", U"" } },
		{ "----", "--", false, 0, {} },
		{ "----", "--", true, 1, { U"", U"--" } },
		{ "a-b", "--", true, 0, { U"a-b" } },
		{ "\xE9\xB7\xB7\xE9", "\xB7", true, 0, { U"\u00E9", U"", U"\u00E9" } },
		{ "\xB7\xE9\xB7", "\xB7", false, 0, { U"\u00E9" } },
	};
	expect_split_cases(cases);
	// A separator beyond Latin-1 (the String form only).
	EXPECT_TRUE(same_list(String(U"\u2192a\u2192\U0001F600\u2192").split(String(U"\u2192")), { U"", U"a", U"\U0001F600", U"" }));
	// The two adjacent separators enclose an empty piece, which is dropped because allow_empty is
	// false.
	EXPECT_TRUE(same_list(String(U"x\U0001F600\U0001F600y").split(String(U"\U0001F600"), false), { U"x", U"y" }));
}

// Many pieces: a thousand distinct ones, then repeats of fewer (still more distinct ones than a
// split remembers), some longer than the pieces it shares, some empty. A join splits back into
// the same words, and every piece behaves as a text of its own (changing one leaves the source
// and the equal pieces alone).
TEST(StringSplit, SplitManyPiecesRoundTrip) {
	Vector<String> words;
	// Forty code points plus the digit added below make 41, far longer than the ordinary words.
	const String long_word = String(U"\u00E9").repeat(40);
	for (int i = 0; i < 20000; i++) {
		// The first thousand numbers run from 6000 to 6999 and cannot meet the later ones, which
		// stay below 6000. Those are scattered by the multiplication and repeat: i = 1000 gives
		// 7919000 % 10007 = 3463, and i = 1001 gives 1375.
		const int64_t n = i < 1000 ? 6000 + i : int64_t(i) * 7919 % 10007 % 6000;
		// Long words end in 0, 1 or 2, so the same three long texts recur many times. For i =
		// 1097, n is 1067 = 11 * 97, and 1067 % 3 gives the suffix "2". An n of 0 passes this test
		// and the next one, and takes the long word.
		if (n % 97 == 0) {
			words.push_back(long_word + String::num_int64(n % 3));
		} else if (n % 89 == 0) {
			words.push_back(String());
		} else {
			words.push_back(String(U"w\u00E9") + String::num_int64(n));
		}
	}
	// Pins the generated words at the border between distinct and repeating numbers, so a change
	// to the formula stops the test here instead of quietly weakening it.
	ASSERT_TRUE(words[0] == U"w\u00E96000" && words[999] == U"w\u00E96999" && words[1000] == U"w\u00E93463" && words[1001] == U"w\u00E91375");
	ASSERT_TRUE(words[1097] == long_word + U"2");
	// An ASCII separator, one of two code points within Latin-1, and one beyond the BMP. None of
	// them occurs inside a word, which is what makes the join reversible.
	for (const char32_t *separator : { U" ", U"\u00B7\u00B7", U"\U0001F600" }) {
		const String sep(separator);
		const String text = sep.join(words);
		const Vector<String> pieces = text.split(sep);
		// Must be an ASSERT: the loops below index pieces by the length of words.
		ASSERT_EQ(pieces.size(), words.size());
		for (int64_t i = 0; i < words.size(); i++) {
			EXPECT_TRUE(pieces[i] == words[i]) << i;
		}
		EXPECT_TRUE(sep.join(pieces) == text);
		// This list starts with the same texts as pieces. Appending to indexes 0, 3, 6 and so on
		// must show up at those indexes alone, not in pieces, nor in equal words elsewhere in the
		// list.
		Vector<String> changed = pieces;
		for (int64_t i = 0; i < changed.size(); i += 3) {
			changed.write[i] += U"!";
		}
		for (int64_t i = 0; i < changed.size(); i++) {
			EXPECT_TRUE(changed[i] == (i % 3 == 0 ? words[i] + U"!" : words[i])) << i;
			EXPECT_TRUE(pieces[i] == words[i]) << i;
		}
		// Joins the untouched words again to show that the source text did not change along with
		// the edited pieces.
		EXPECT_TRUE(text == sep.join(words));
	}
}

// Pieces of the same length whose texts hash alike ("aB" and "b!" under the string hash) stay
// the texts they were cut from.
TEST(StringSplit, SplitCollidingPieces) {
	// The test means nothing unless the two texts collide, so it stops here if the hash changes.
	// In a hash that multiplies by 33 and adds the next code point, 97 * 33 + 66 and 98 * 33 + 33
	// are both 3267.
	ASSERT_EQ(String(U"aB").hash(), String(U"b!").hash());
	String text;
	std::vector<const char32_t *> expected;
	for (int i = 0; i < 400; i++) {
		// The order runs "aB", "b!", "b!", "aB", so a piece follows both an equal one and one that
		// merely hashes alike.
		const char32_t *piece = i % 3 == 0 ? U"aB" : U"b!";
		// The comma goes in front of pieces after the first. A trailing one would add an empty
		// piece at the end.
		text += String(i ? U"," : U"") + piece;
		expected.push_back(piece);
	}
	EXPECT_TRUE(same_list(text.split(","), expected));
}

// Cuts are made from the right, but the pieces come back in text order. The direction matters
// beyond the limit: in "a--b---c" the last two of the three dashes are taken as the separator,
// giving "b-" and "c", where a cut from the left would give "b" and "-c". Skipped empty pieces do
// not use up the limit here either.
TEST(StringSplit, RSplit) {
	const std::vector<SplitCase> cases = {
		{ "a,b,c", ",", true, 1, { U"a,b", U"c" } },
		{ "a,b,c", ",", true, 0, { U"a", U"b", U"c" } },
		{ ",a", ",", false, 0, { U"a" } },
		{ ",a", ",", true, 0, { U"", U"a" } },
		{ "a,", ",", false, 0, { U"a" } },
		{ "a,", ",", true, 0, { U"a", U"" } },
		{ "a,b,,c", ",", true, 2, { U"a,b", U"", U"c" } },
		{ "a,b,,c", ",", false, 2, { U"a", U"b", U"c" } },
		{ "abc", "", true, 0, { U"a", U"b", U"c" } },
		{ "abc", "", true, 1, { U"ab", U"c" } },
		{ "a--b---c", "--", true, 0, { U"a", U"b-", U"c" } },
		{ "", ",", true, 0, { U"" } },
		{ "", ",", false, 0, {} },
		{ "abc", "x", false, 0, { U"abc" } },
	};
	for (const SplitCase &c : cases) {
		const String text = utf8_latin1(c.text);
		EXPECT_TRUE(same_list(text.rsplit(String(c.splitter), c.allow_empty, c.maxsplit), c.expected)) << "String form: '" << c.text << "' by '" << c.splitter << "' " << c.allow_empty << " " << c.maxsplit;
		EXPECT_TRUE(same_list(text.rsplit(c.splitter, c.allow_empty, c.maxsplit), c.expected)) << "C-string form: '" << c.text << "' by '" << c.splitter << "' " << c.allow_empty << " " << c.maxsplit;
	}
}

// The cast selects the C-string overload. A null separator gives an empty list and one report, not
// the whole text as a single piece.
TEST(StringSplit, NullCStringSplitter) {
	ErrorCapture capture;
	EXPECT_TRUE(String(U"a,b").split(static_cast<const char *>(nullptr)).is_empty());
	// The count is asserted before errors[0] is read, since indexing an empty list would bring
	// down the test run.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "String::split");
	EXPECT_EQ(capture.errors[0].error, "Parameter \"p_splitter\" is null.");
}

TEST(StringSplit, SplitSpaces) {
	EXPECT_TRUE(same_list(String(U"  a  b ").split_spaces(), { U"a", U"b" }));
	EXPECT_TRUE(same_list(String(U"a b c").split_spaces(1), { U"a", U"b c" }));
	// A run of blanks counts as one separator. After the last cut the blanks before the rest are
	// skipped, but those behind it stay: "c ".
	EXPECT_TRUE(same_list(String(U"a b  c ").split_spaces(2), { U"a", U"b", U"c " }));
	// The literal is broken after \x01 because "c" is a hex digit and would otherwise be read as
	// part of the escape.
	EXPECT_TRUE(same_list(String(U"\ta\r\nb\x01" U"c").split_spaces(), { U"a", U"b", U"c" }));
	EXPECT_TRUE(same_list(String(U"word").split_spaces(), { U"word" }));
	// Blanks alone give no pieces at all, not one empty piece.
	EXPECT_TRUE(String(U" \t\n ").split_spaces().is_empty());
	EXPECT_TRUE(String().split_spaces().is_empty());
	// Non-breaking space (U+00A0) is above 32, so it is part of a piece.
	EXPECT_TRUE(same_list(String(U"a\u00A0b c").split_spaces(), { U"a\u00A0b", U"c" }));
}

TEST(StringSplit, NumberSplits) {
	const Vector<double> floats = String(U"1.5,x,2").split_floats(String(U","));
	ASSERT_EQ(floats.size(), 3);
	EXPECT_DOUBLE_EQ(floats[0], 1.5);
	// A field that is not a number still takes its place in the result, as 0.
	EXPECT_DOUBLE_EQ(floats[1], 0.0);
	EXPECT_DOUBLE_EQ(floats[2], 2.0);

	// The field ends at its separator even where the next characters could continue the number.
	const Vector<double> digits = String(U"152e3").split_floats(String(U"5"));
	// The fields are "1" and "2e3". Reading past the separator would turn the first into 152000.
	ASSERT_EQ(digits.size(), 2);
	EXPECT_DOUBLE_EQ(digits[0], 1.0);
	EXPECT_DOUBLE_EQ(digits[1], 2000.0);

	// The fields are "1", "", "-2.5e1" and "". Both empty ones are dropped here, while the similar
	// text below keeps its two and so counts four.
	const Vector<double> sparse = String(U"1,,-2.5e1,").split_floats(String(U","), false);
	ASSERT_EQ(sparse.size(), 2);
	EXPECT_DOUBLE_EQ(sparse[0], 1.0);
	EXPECT_DOUBLE_EQ(sparse[1], -25.0);
	EXPECT_EQ(String(U"1,,2,").split_floats(String(U","), true).size(), 4);
	// An empty separator does not cut by character here, as it does in split: the whole text is
	// one field, and its number ends at the comma.
	const Vector<double> whole = String(U"3.25,4").split_floats(String());
	ASSERT_EQ(whole.size(), 1);
	EXPECT_DOUBLE_EQ(whole[0], 3.25);
	EXPECT_TRUE(String().split_floats(String(U",")).is_empty());

	Vector<String> splitters;
	splitters.push_back(String(U","));
	splitters.push_back(String(U";"));
	const Vector<float> any = String(U"1,2;3").split_floats_any(splitters);
	ASSERT_EQ(any.size(), 3);
	EXPECT_FLOAT_EQ(any[0], 1.0f);
	EXPECT_FLOAT_EQ(any[1], 2.0f);
	EXPECT_FLOAT_EQ(any[2], 3.0f);
	Vector<String> wide;
	wide.push_back(String(U", "));
	wide.push_back(String(U";"));
	// Separators of different lengths mix in one text. The fields are "0.1", "2", "" and "3", so
	// three remain without empties and four with them.
	const Vector<float> narrow = String(U"0.1, 2;;3").split_floats_any(wide, false);
	ASSERT_EQ(narrow.size(), 3);
	EXPECT_FLOAT_EQ(narrow[0], 0.1f);
	EXPECT_FLOAT_EQ(narrow[1], 2.0f);
	EXPECT_FLOAT_EQ(narrow[2], 3.0f);
	EXPECT_EQ(String(U"0.1, 2;;3").split_floats_any(wide, true).size(), 4);
	// An empty splitter among the others is ignored, so the split still ends.
	Vector<String> with_empty;
	with_empty.push_back(String());
	with_empty.push_back(String(U";"));
	const Vector<float> tolerant = String(U"4;5").split_floats_any(with_empty);
	ASSERT_EQ(tolerant.size(), 2);
	EXPECT_FLOAT_EQ(tolerant[0], 4.0f);
	EXPECT_FLOAT_EQ(tolerant[1], 5.0f);

	const Vector<int> ints = String(U"7,,8").split_ints(String(U","), false);
	ASSERT_EQ(ints.size(), 2);
	EXPECT_EQ(ints[0], 7);
	EXPECT_EQ(ints[1], 8);
	// A kept empty field reads as 0, so it cannot be told from a written zero.
	const Vector<int> with_zero = String(U"7,,8").split_ints(String(U","), true);
	ASSERT_EQ(with_zero.size(), 3);
	EXPECT_EQ(with_zero[0], 7);
	EXPECT_EQ(with_zero[1], 0);
	EXPECT_EQ(with_zero[2], 8);
	// Each field is read over exactly its own characters.
	const Vector<int> adjacent = String(U"-12x34").split_ints(String(U"x"));
	ASSERT_EQ(adjacent.size(), 2);
	EXPECT_EQ(adjacent[0], -12);
	EXPECT_EQ(adjacent[1], 34);
	EXPECT_TRUE(String().split_ints(String(U",")).is_empty());
}

// The two slice families differ when the separator does not occur. get_slice then returns the
// whole text for index 3 as well as 0, sharing the receiver's block, while get_slicec returns it
// for index 0 and an empty text for 3. Negative indexes and indexes past the last slice give an
// empty text in both.
TEST(StringSplit, Slices) {
	const String ab = U"a,b";
	EXPECT_TRUE(same_text(ab.get_slice(String(U","), 1), U"b"));
	EXPECT_TRUE(same_text(ab.get_slice(",", 0), U"a"));
	EXPECT_TRUE(same_text(ab.get_slice(",", 5), U""));
	EXPECT_TRUE(same_text(ab.get_slice(String(U";"), 3), U"a,b"));
	EXPECT_TRUE(shares_block(ab.get_slice(";", 3), ab));
	EXPECT_TRUE(same_text(ab.get_slice(",", -1), U""));
	EXPECT_TRUE(same_text(ab.get_slice("", 0), U""));
	EXPECT_TRUE(same_text(ab.get_slice(static_cast<const char *>(nullptr), 0), U""));
	EXPECT_TRUE(same_text(String().get_slice(",", 0), U""));
	// The slices are "a", "b", "" and "c": the four colons are two separators with an empty slice
	// between them, which is why "c" has index 3.
	EXPECT_TRUE(same_text(String(U"a::b::::c").get_slice("::", 3), U"c"));
	EXPECT_TRUE(same_text(String(U"a::b::::c").get_slice("::", 2), U""));

	EXPECT_TRUE(same_text(ab.get_slicec(';', 3), U""));
	EXPECT_TRUE(same_text(ab.get_slicec(';', 0), U"a,b"));
	EXPECT_TRUE(same_text(ab.get_slicec(',', 1), U"b"));
	EXPECT_TRUE(same_text(ab.get_slicec(',', 2), U""));
	EXPECT_TRUE(same_text(String(U",x,").get_slicec(',', 2), U""));
	EXPECT_TRUE(same_text(String(U",x,").get_slicec(',', 1), U"x"));
	EXPECT_TRUE(same_text(ab.get_slicec(',', -1), U""));

	// The count is the number of separators plus one, except that an empty text, an empty
	// separator or a null one gives 0.
	EXPECT_EQ(ab.get_slice_count(String(U",")), 2);
	EXPECT_EQ(ab.get_slice_count(","), 2);
	EXPECT_EQ(String(U"abc").get_slice_count(","), 1);
	EXPECT_EQ(String().get_slice_count(","), 0);
	EXPECT_EQ(ab.get_slice_count(""), 0);
	EXPECT_EQ(ab.get_slice_count(static_cast<const char *>(nullptr)), 0);
	// Matches do not overlap: "aa" is found at 0 and 2, so there are three slices. Overlapping
	// matches would give four.
	EXPECT_EQ(String(U"aaaa").get_slice_count("aa"), 3);
}

// The receiver is the separator and goes between parts, not around them, so two empty parts joined
// by "+" give a single "+".
TEST(StringSplit, Join) {
	Vector<String> parts;
	parts.push_back(String(U"x"));
	parts.push_back(String(U"y"));
	parts.push_back(String(U"z"));
	EXPECT_TRUE(same_text(String(U"-").join(parts), U"x-y-z"));
	EXPECT_TRUE(same_text(String(U", ").join(parts), U"x, y, z"));
	EXPECT_TRUE(same_text(String().join(parts), U"xyz"));
	EXPECT_TRUE(same_text(String(U"-").join(Vector<String>()), U""));
	Vector<String> one;
	one.push_back(String(U"only"));
	// A single part needs no separator and is returned as it is, sharing its block.
	EXPECT_TRUE(shares_block(String(U"-").join(one), one[0]));
	Vector<String> empties;
	empties.push_back(String());
	empties.push_back(String());
	EXPECT_TRUE(same_text(String(U"+").join(empties), U"+"));
	EXPECT_TRUE(same_text(String().join(empties), U""));
	// One-character separators outside ASCII, and parts empty at either end.
	Vector<String> edged;
	edged.push_back(String());
	edged.push_back(String(U"\u00E9t\u00E9"));
	edged.push_back(String());
	EXPECT_TRUE(same_text(String(U"\u00B7").join(edged), U"\u00B7\u00E9t\u00E9\u00B7"));
	EXPECT_TRUE(same_text(String(U"\U0001F600").join(parts), U"x\U0001F600y\U0001F600z"));
}

// A join whose length would pass the int positions is refused instead of wrapping around.
TEST(StringSplit, JoinTooLong) {
	// The parts stay empty, so the separators alone make up the length: 2999 * 1048576 =
	// 3144679424, past the int limit of 2147483647. The test itself holds just one long text,
	// since the refusal comes as a report and an empty result.
	std::u32string wide(1 << 20, U's');
	const String separator(wide.c_str(), int64_t(wide.size()));
	Vector<String> parts;
	parts.resize(3000); // 2999 separators of 2^20 code points: about 3.1e9.
	ErrorCapture capture;
	EXPECT_TRUE(separator.join(parts).is_empty());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "String is too long.");
}

// strip_edges removes characters up to 32 from the left, the right or both, so the non-breaking
// space stays. When there is nothing to remove, the receiver's own block comes back.
TEST(StringSplit, Strip) {
	const String padded = U" \t a \r\n";
	EXPECT_TRUE(same_text(padded.strip_edges(), U"a"));
	EXPECT_TRUE(same_text(padded.strip_edges(true, false), U"a \r\n"));
	EXPECT_TRUE(same_text(padded.strip_edges(false, true), U" \t a"));
	EXPECT_TRUE(shares_block(padded.strip_edges(false, false), padded));
	EXPECT_TRUE(same_text(String(U" \x01\x1f ").strip_edges(), U""));
	// Stripping one side is enough to empty a text made of strippable characters.
	EXPECT_TRUE(same_text(String(U" \x01\x1f ").strip_edges(false, true), U""));
	const String bare = U"a b";
	EXPECT_TRUE(shares_block(bare.strip_edges(), bare));
	EXPECT_TRUE(same_text(String(U"\u00A0a\u00A0").strip_edges(), U"\u00A0a\u00A0"));

	const String xs = U"xxaxx";
	EXPECT_TRUE(same_text(xs.lstrip(String(U"x")), U"axx"));
	EXPECT_TRUE(same_text(xs.rstrip(String(U"x")), U"xxa"));
	// The argument is a set of characters, not a prefix: with "ax" both letters go in whatever
	// order they stand, until nothing is left. trim_prefix and trim_suffix below match their
	// argument as a whole and remove it once.
	EXPECT_TRUE(same_text(xs.lstrip(String(U"ax")), U""));
	EXPECT_TRUE(same_text(xs.rstrip(String(U"ax")), U""));
	// The "a" sits behind two characters outside the set, so the strip stops at once.
	EXPECT_TRUE(shares_block(xs.lstrip(String(U"a")), xs));
	EXPECT_TRUE(shares_block(xs.rstrip(String()), xs));

	const String file = U"prefix.name.suffix";
	EXPECT_TRUE(same_text(file.trim_prefix(String(U"prefix.")), U"name.suffix"));
	EXPECT_TRUE(same_text(file.trim_prefix("prefix."), U"name.suffix"));
	EXPECT_TRUE(same_text(file.trim_suffix(String(U".suffix")), U"prefix.name"));
	EXPECT_TRUE(same_text(file.trim_suffix(".suffix"), U"prefix.name"));
	EXPECT_TRUE(same_text(file.trim_prefix(file), U""));
	EXPECT_TRUE(same_text(file.trim_suffix("prefix.name.suffix"), U""));
	EXPECT_TRUE(shares_block(file.trim_prefix("name"), file));
	EXPECT_TRUE(shares_block(file.trim_suffix(String(U"name")), file));
	EXPECT_TRUE(shares_block(file.trim_prefix(""), file));
	EXPECT_TRUE(shares_block(file.trim_prefix(static_cast<const char *>(nullptr)), file));
	EXPECT_TRUE(shares_block(file.trim_suffix(static_cast<const char *>(nullptr)), file));
	EXPECT_TRUE(same_text(String(U"\u00E9t\u00E9").trim_suffix("\xE9"), U"\u00E9t"));

	// Removes control characters below 32, such as the escape, tab and newline here. The printable
	// rest of the sequence, "[1m", stays, and so do the space and 0x7F.
	EXPECT_TRUE(same_text(String(U"\x1b[1ma\tb\x7f c\n").strip_escapes(), U"[1mab\x7f c"));
	EXPECT_TRUE(same_text(String(U"\n\t").strip_escapes(), U""));
	EXPECT_TRUE(shares_block(bare.strip_escapes(), bare));
}

struct ReplaceCase {
	const char *text;
	const char *key;
	const char *with;
	const char32_t *expected;
};

// Matches are taken from the left without overlap: in "aaa" the key "aa" is found at 0, and the
// single "a" left over cannot match, giving "ba". The rows cover results that shrink, grow, keep
// their length or become empty.
TEST(StringSplit, Replace) {
	const std::vector<ReplaceCase> cases = {
		{ "aaa", "aa", "b", U"ba" },
		{ "a.b.c", ".", "::", U"a::b::c" },
		{ "a.b.c", ".", "", U"abc" },
		{ "xxx", "x", "", U"" },
		{ "abcabc", "abc", "x", U"xx" },
		{ "abc", "abcd", "x", U"abc" },
		{ "hello", "l", "L", U"heLLo" },
		{ "caf\xE9", "\xE9", "e\xB4", U"cafe\u00B4" },
	};
	for (const ReplaceCase &c : cases) {
		const String text(c.text);
		EXPECT_TRUE(same_text(text.replace(String(c.key), String(c.with)), c.expected)) << "String form: '" << c.text << "' '" << c.key << "' -> '" << c.with << "'";
		EXPECT_TRUE(same_text(text.replace(c.key, c.with), c.expected)) << "C-string form: '" << c.text << "' '" << c.key << "' -> '" << c.with << "'";
	}
	const String text = U"abc";
	// An empty key matches nothing, rather than matching between characters, so the text comes
	// back without a copy.
	EXPECT_TRUE(shares_block(text.replace(String(), String(U"x")), text));
	EXPECT_TRUE(shares_block(text.replace("", "x"), text));
	EXPECT_TRUE(shares_block(text.replace("q", "x"), text));
	EXPECT_TRUE(same_text(text.replace("b", nullptr), U"ac")); // A null replacement is empty.
	EXPECT_TRUE(String().replace("a", "b").is_empty());

	EXPECT_TRUE(same_text(String(U"Hello").replacen(String(U"L"), String(U"x")), U"Hexxo"));
	// Case is ignored beyond ASCII too: U+00C9 matches U+00E9, so both halves are replaced.
	EXPECT_TRUE(same_text(String(U"A\u00C9a\u00E9").replacen(String(U"a\u00E9"), String(U"-")), U"--"));
	EXPECT_TRUE(shares_block(text.replacen(String(U"Q"), String(U"x")), text));

	EXPECT_TRUE(same_text(String(U"hello").replace_first(String(U"l"), String(U"L")), U"heLlo"));
	EXPECT_TRUE(same_text(String(U"hello").replace_first("l", "L"), U"heLlo"));
	EXPECT_TRUE(same_text(String(U"hello").replace_first("hello", ""), U""));
	EXPECT_TRUE(same_text(String(U"hello").replace_first(String(U"lo"), String(U"p me")), U"help me"));
	EXPECT_TRUE(same_text(String(U"x").replace_first("x", "\xE9\xE8"), U"\u00E9\u00E8"));
	EXPECT_TRUE(shares_block(text.replace_first(String(), String(U"x")), text));
	EXPECT_TRUE(shares_block(text.replace_first("z", "x"), text));

	EXPECT_TRUE(same_text(String(U"a-b-c").replace_char('-', '+'), U"a+b+c"));
	EXPECT_TRUE(shares_block(text.replace_char('z', '+'), text));
	// NUL as the character to look for is simply not found. As the replacement it is an error,
	// which the next test covers.
	EXPECT_TRUE(shares_block(text.replace_char(0, '+'), text));
	EXPECT_TRUE(same_text(text.replace_chars(String(U"ab"), '-'), U"--c"));
	EXPECT_TRUE(same_text(text.replace_chars("ab", '-'), U"--c"));
	EXPECT_TRUE(same_text(text.replace_chars("c", '-'), U"ab-"));
	EXPECT_TRUE(same_text(String(U"\u00E9t\u00E9").replace_chars("\xE9x", 'e'), U"ete"));
	EXPECT_TRUE(shares_block(text.replace_chars("xy", '-'), text));
	EXPECT_TRUE(shares_block(text.replace_chars(String(), '-'), text));
}

// Both calls return the receiver unchanged, but they report under different names: replace_char
// under its own, replace_chars under a shared helper. One capture collects the reports of the
// whole test, so each new one is read at the next index.
TEST(StringSplit, ReplaceWithNulIsReported) {
	const String text = U"abc";
	ErrorCapture capture;
	EXPECT_TRUE(shares_block(text.replace_char('a', 0), text));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "String::replace_char");
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_with == 0\" is true. Returning: *this");
	EXPECT_EQ(capture.errors[0].message, "`with` must not be the NUL character.");

	EXPECT_TRUE(shares_block(text.replace_chars(String(U"ab"), 0), text));
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[1].function, "_replace_chars_common");
	EXPECT_EQ(capture.errors[1].error, "Condition \"p_with == 0\" is true. Returning: p_this");
	EXPECT_EQ(capture.errors[1].message, "`with` must not be the NUL character.");

	// Reported before the key set is looked at.
	EXPECT_TRUE(shares_block(text.replace_chars("", 0), text));
	EXPECT_EQ(capture.errors.size(), 3u);
}

// Many matches times a long replacement would pass the int positions: refused, receiver kept.
TEST(StringSplit, ReplaceTooLong) {
	// Each of the 1048576 letters would become 2100, which makes 2202009600 code points, above
	// 2147483647. A replacement of 2048 would already pass the limit by one, so a shorter one than
	// that would not trigger the refusal. Unlike the join, the refused call gives back the
	// receiver.
	std::u32string run(1 << 20, U'a');
	const String text(run.c_str(), int64_t(run.size()));
	std::u32string long_with(2100, U'w');
	ErrorCapture capture;
	const String result = text.replace(String(U"a"), String(long_with.c_str(), int64_t(long_with.size())));
	EXPECT_TRUE(shares_block(result, text));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "_replace_common");
	EXPECT_EQ(capture.errors[0].message, "String is too long.");
}

// The prefix goes before lines that have at least one character. Blanks count, so "  " gets one,
// while an empty line and the end after a final newline do not.
TEST(StringSplit, Indent) {
	EXPECT_TRUE(same_text(String(U"a\n\nb").indent(String(U"> ")), U"> a\n\n> b"));
	EXPECT_TRUE(same_text(String(U"a\n  \nb\n").indent(String(U"\t")), U"\ta\n\t  \n\tb\n"));
	EXPECT_TRUE(same_text(String(U"\n").indent(String(U"#")), U"\n"));
	EXPECT_TRUE(same_text(String(U"x").indent(String(U"#")), U"#x"));
	const String text = U"a\nb";
	EXPECT_TRUE(shares_block(text.indent(String()), text));
	EXPECT_TRUE(String().indent(String(U"#")).is_empty());
}

// The first line with text sets the indentation to remove. In the first case that is two spaces: "
// b" keeps two, and " c" loses the one it has. Only matching characters go, so after a tab
// indentation "  c" keeps its spaces. Lines of blanks become empty, a carriage return included,
// and blanks behind text stay.
TEST(StringSplit, Dedent) {
	EXPECT_TRUE(same_text(String(U"  a\n    b\n c").dedent(), U"a\n  b\nc"));
	EXPECT_TRUE(same_text(String(U"\n  x\n  \n").dedent(), U"\nx\n\n"));
	EXPECT_TRUE(same_text(String(U"\ta\n\t\tb\n  c").dedent(), U"a\n\tb\n  c"));
	EXPECT_TRUE(same_text(String(U"  a b  \n  c").dedent(), U"a b  \nc"));
	EXPECT_TRUE(same_text(String(U"  a\n   ").dedent(), U"a\n")); // A last line without text is dropped.
	EXPECT_TRUE(same_text(String(U" \r\n x").dedent(), U"\nx"));
	// The first line has no indentation, so there is nothing to remove and " b" keeps its space;
	// the receiver's block is returned.
	const String flat = U"a\n b\n";
	EXPECT_TRUE(shares_block(flat.dedent(), flat));
	EXPECT_TRUE(same_text(String(U"   ").dedent(), U""));
}

} // namespace
