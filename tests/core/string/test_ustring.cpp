// String core: representation, construction, comparison and concatenation, element access,
// CharStringT, the value-returning edits and the djb2 hash.

#include "core/string/ustring.h"

#include "tests/core/string/string_test_support.h"
#include "tests/core/string/unicode_error_capture.h"
#include "tests/error_capture.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- Representation

TEST(StringRepresentation, EmptyFormsHaveNoBlockAndReadAsNul) {
	// Three ways of making an empty text, by default, from an empty literal and from a null
	// pointer, have to end in the same state, so code testing for emptiness need not know where a
	// String came from.
	const String def;
	const String from_empty("");
	const String from_null(static_cast<const char *>(nullptr));
	for (const String *s : { &def, &from_empty, &from_null }) {
		EXPECT_TRUE(s->is_empty());
		EXPECT_EQ(s->length(), 0);
		EXPECT_EQ(s->size(), 0);
		// With no block ptr() is null, while get_data() still points at a NUL. Code that needs a
		// readable terminated text has to use get_data().
		EXPECT_EQ(s->ptr(), nullptr);
		ASSERT_NE(s->get_data(), nullptr);
		EXPECT_EQ(s->get_data()[0], U'\0');
	}
}

TEST(StringRepresentation, SizeCountsTheNul) {
	const String s("abc");
	EXPECT_EQ(s.length(), 3);
	EXPECT_EQ(s.size(), 4);
	// Index 3 equals length() and is still within size(), so reading the terminator through the
	// subscript is allowed.
	EXPECT_EQ(s[3], U'\0');
	EXPECT_EQ(code_points(s), U"abc");
}

TEST(StringRepresentation, BlockHoldingOnlyNulIsEmpty) {
	String s;
	// One element is just the slot for the terminator, so size() is 1 while length() is 0. Unlike
	// the forms in the test above, this String has a size and is still empty, so comparison, hash
	// and concatenation must go by length and not by size.
	ASSERT_EQ(s.resize(1), OK);
	EXPECT_EQ(s.size(), 1);
	EXPECT_TRUE(s.is_empty());
	EXPECT_EQ(s.length(), 0);
	EXPECT_TRUE(s == String());
	EXPECT_TRUE(s == "");
	EXPECT_FALSE(s < String());
	EXPECT_EQ(s.hash(), String().hash());
	EXPECT_EQ((s + String("x")), String("x"));
}

TEST(StringRepresentation, CopiesShareAndWritesCopyFirst) {
	String a("hello");
	String b = a;
	EXPECT_EQ(a.ptr(), b.ptr());
	// Asking for a writable pointer is what separates b from a. The pointers are equal before this
	// line and differ after it, and a keeps its text.
	b.ptrw()[0] = U'j';
	EXPECT_NE(a.ptr(), b.ptr());
	EXPECT_EQ(a, "hello");
	EXPECT_EQ(b, "jello");

	String c = a;
	// set() has to separate the shared block just as ptrw() does, otherwise the write would show
	// through a.
	c.set(1, U'a');
	EXPECT_EQ(a, "hello");
	EXPECT_EQ(c, "hallo");
}

TEST(StringRepresentation, UnicodeAtChecksTheIndex) {
	const String s("abc");
	EXPECT_EQ(s.unicode_at(0), U'a');
	EXPECT_EQ(s.unicode_at(2), U'c');
	// Index 3 is the terminator's place. The subscript accepts it, but unicode_at() checks against
	// length(), so it is refused with an error and a NUL result, as is -1.
	for (int bad : { 3, -1 }) {
		// A new capture for each index keeps the count of one error tied to this call alone.
		ErrorCapture capture;
		EXPECT_EQ(s.unicode_at(bad), U'\0');
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "String::unicode_at");
		EXPECT_EQ(capture.errors[0].error, "Index p_idx = " + std::to_string(bad) + " is out of bounds (length() = 3).");
	}
	ErrorCapture capture;
	EXPECT_EQ(String().unicode_at(0), U'\0');
	EXPECT_EQ(capture.last_error(), "Index p_idx = 0 is out of bounds (length() = 0).");
}

TEST(StringRepresentationDeathTest, GetPastTheNulIsFatal) {
	const String s("ab");
	EXPECT_EQ(s.get(2), U'\0'); // The NUL itself is still an element.
	// get() checks against size(), which is 3 for "ab", so 2 is the last valid index. The failure
	// ends the process instead of returning a fallback, hence the death test. The pattern is a
	// regular expression, so the parentheses and the final dot are escaped.
	EXPECT_DEATH((void)s.get(3), "FATAL: Index p_index = 3 is out of bounds \\(size\\(\\) = 3\\)\\.");
}

// ---- Construction

TEST(StringConstruction, CStringIsLatin1) {
	// The single byte E9 becomes code point U+00E9. It would not be valid UTF-8 on its own, so
	// this shows that each byte is taken as one character.
	const String s("caf\xE9");
	EXPECT_EQ(code_points(s), U"caf\u00E9");
	const String high("\x80\xFF");
	EXPECT_EQ(code_points(high), std::u32string({ 0x80, 0xFF }));
}

TEST(StringConstruction, CStringWithLengthReplacesNul) {
	PrintedErrorCapture printed;
	// With an explicit length the NUL in the middle does not end the text. It is replaced by
	// U+FFFD and reported once, and the b after it is kept, so the length stays 3.
	const String s("a\0b", 3);
	EXPECT_EQ(code_points(s), U"a\uFFFDb");
	ASSERT_EQ(printed.lines.size(), 1u);
	EXPECT_EQ(printed.lines[0], unicode_error_critical("Unexpected NUL character"));

	printed.clear();
	// The length also works as a limit: 3 of the 6 characters are taken, and a length of 0 gives
	// an empty text. Neither case prints anything.
	const String part("abcdef", 3);
	EXPECT_EQ(part, "abc");
	EXPECT_TRUE(String("abc", 0).is_empty());
	EXPECT_TRUE(printed.lines.empty());
}

TEST(StringConstruction, WideStringDecodesForThePlatformWidth) {
	// 32-bit wide characters here (code points); 16-bit on Windows (UTF-16 units). The same
	// literal must give the same text in both cases, a character outside the BMP included.
	const String s(L"A\u00E9\u4E2D\U0001F600");
	EXPECT_EQ(code_points(s), U"A\u00E9\u4E2D\U0001F600");
	EXPECT_TRUE(String(static_cast<const wchar_t *>(nullptr)).is_empty());
	EXPECT_TRUE(String(L"").is_empty());
}

TEST(StringConstruction, Char32PointerIsValidated) {
	// U+10FFFF is the last code point that is accepted. The array below holds 0x110000, the first
	// value beyond it.
	EXPECT_EQ(code_points(String(U"x\U0010FFFF")), U"x\U0010FFFF");
	PrintedErrorCapture printed;
	// Each invalid value is replaced one for one, so four units in give four code points out, and
	// the messages come in text order. The array has no terminator, so the length must be passed.
	const char32_t bad[] = { U'a', 0xD800, 0x110000, U'b' };
	const String s(bad, 4);
	EXPECT_EQ(code_points(s), U"a\uFFFD\uFFFDb");
	ASSERT_EQ(printed.lines.size(), 2u);
	EXPECT_EQ(printed.lines[0], unicode_error_critical("Unpaired surrogate (d800)"));
	EXPECT_EQ(printed.lines[1], unicode_error_critical("Invalid unicode codepoint (110000)"));
}

TEST(StringConstruction, AssignmentFromPointers) {
	String s("old");
	s = "new";
	EXPECT_EQ(s, "new");
	s = U"\u00E9t\u00E9";
	EXPECT_EQ(code_points(s), U"\u00E9t\u00E9");
	s = L"wide";
	EXPECT_EQ(s, "wide");
	// Assigning a null pointer clears the old text, which matches construction from null.
	s = static_cast<const char *>(nullptr);
	EXPECT_TRUE(s.is_empty());
}

// ---- Comparison

TEST(StringComparison, EqualityWithStringsAndLatin1CStrings) {
	EXPECT_TRUE(String() == "");
	EXPECT_TRUE("" == String());
	// The C string side is read as Latin-1 here too, so the byte E9 equals U+00E9 whichever side
	// it stands on.
	EXPECT_TRUE(String(U"\u00E9") == "\xE9");
	EXPECT_TRUE("\xE9" == String(U"\u00E9"));
	// A prefix must not count as equal, whichever operand is the shorter one, so both directions
	// are tried.
	EXPECT_FALSE(String("ab") == "abc");
	EXPECT_FALSE(String("abc") == "ab");
	EXPECT_TRUE(String("abc") != "abd");
	EXPECT_TRUE("abd" != String("abc"));
	// A null pointer compares as an empty text: unequal to "x" and equal to an empty String.
	EXPECT_FALSE(String("x") == static_cast<const char *>(nullptr));
	EXPECT_TRUE(String() == static_cast<const char *>(nullptr));
	EXPECT_TRUE(String("abc") == String("abc"));
	EXPECT_TRUE(String("abc") != String("abC"));
	EXPECT_FALSE(String(U"\u0100") == "\x01");
}

TEST(StringComparison, EqualityOfShortLongAndSharedTexts) {
	// Texts up to 16 code points and longer ones, equal and differing at the first, middle and last
	// position; a copy that shares its block; empty texts from different origins.
	const struct {
		const char32_t *a;
		const char32_t *b;
		// The expected result holds for both operand orders, and the loop below checks each of
		// them.
		bool equal;
	} cases[] = {
		{ U"kalo", U"kalo", true },
		{ U"kalo", U"kalu", false },
		{ U"kalo", U"xalo", false },
		{ U"abcdefghijklmnop", U"abcdefghijklmnop", true },
		{ U"abcdefghijklmnop", U"abcdefghijklmnoq", false },
		{ U"abcdefghijklmnopq", U"abcdefghijklmnopq", true },
		{ U"abcdefghijklmnopq", U"abcdefghijklmnopr", false },
		{ U"abcdefghXjklmnopqrstuvwxyz", U"abcdefghijklmnopqrstuvwxyz", false },
		{ U"\U0001F600\u00E9", U"\U0001F600\u00E9", true },
		{ U"\U0001F600\u00E9", U"\U0001F600\u00E8", false },
		{ U"", U"", true },
		{ U"a", U"", false },
	};
	for (const auto &c : cases) {
		const String a(c.a);
		const String b(c.b);
		EXPECT_EQ(a == b, c.equal) << std_string(a) << " / " << std_string(b);
		EXPECT_EQ(b == a, c.equal) << std_string(a) << " / " << std_string(b);
		EXPECT_EQ(a != b, !c.equal);
		// The copy shares its block with a, so equality has to hold when both sides are the same
		// storage as well as when two blocks have the same content.
		const String shared = a;
		EXPECT_TRUE(shared == a);
	}
	String emptied("x");
	// Starting at index 1 of a one-character text leaves nothing, which gives an empty String
	// reached by an edit instead of by construction.
	emptied = emptied.substr(1);
	EXPECT_TRUE(emptied == String());
}

TEST(StringComparison, OrderIsCodePointLexicographic) {
	struct Case {
		const char32_t *a;
		const char32_t *b;
		// Whether a sorts before b by code point value, with a proper prefix first. There is no
		// case folding: B (0x42) comes before a (0x61), and z (0x7A) before U+00E9.
		bool less;
	};
	const Case cases[] = {
		{ U"ab", U"abc", true },
		{ U"abc", U"ab", false },
		{ U"", U"a", true },
		{ U"a", U"", false },
		{ U"", U"", false },
		{ U"a", U"a", false },
		{ U"B", U"a", true },
		{ U"a", U"B", false },
		{ U"\u00E9", U"\U0001F600", true },
		{ U"z", U"\u00E9", true },
	};
	for (const Case &c : cases) {
		const String a(c.a), b(c.b);
		SCOPED_TRACE(std::string(a.utf8().get_data()) + " vs " + b.utf8().get_data());
		EXPECT_EQ(a < b, c.less);
		// The other three operators must agree with a < b: swapping the operands turns it into >,
		// and negating it gives >= and, swapped, <=. Equal texts have less set to false, so they
		// satisfy both of the last two.
		EXPECT_EQ(b > a, c.less);
		EXPECT_EQ(a >= b, !c.less);
		EXPECT_EQ(b <= a, !c.less);
	}
	// Values above 0x7FFFFFFF (only reachable through unchecked writes) compare unsigned.
	String high("a");
	// set() stores the value without validating it. Read as a signed 32-bit number it would be
	// negative and sort before b.
	high.set(0, char32_t(0x80000000));
	EXPECT_TRUE(String("b") < high);
}

// ---- Concatenation

TEST(StringConcatenation, OntoEmptySharesTheRightOperand) {
	const String right("shared");
	const String sum = String() + right;
	// An empty left operand adds nothing, so the sum takes over the right operand's block instead
	// of copying its characters.
	EXPECT_EQ(sum.ptr(), right.ptr());
	String acc;
	acc += right;
	EXPECT_EQ(acc.ptr(), right.ptr());
	// At this point acc and right use the same block, so appending must separate them first. The
	// check on right below would fail if the exclamation mark were written in place.
	acc += String("!");
	EXPECT_EQ(acc, "shared!");
	EXPECT_EQ(right, "shared");
}

TEST(StringConcatenation, AllOperandForms) {
	const String ab("ab");
	EXPECT_EQ(ab + String("cd"), "abcd");
	EXPECT_EQ(ab + "\xE9", String(U"ab\u00E9"));
	EXPECT_EQ("\xE9" + ab, String(U"\u00E9ab"));
	EXPECT_EQ(ab + U'\U0001F600', String(U"ab\U0001F600"));
	EXPECT_EQ(ab + "", ab);
	// A null pointer adds nothing on either side of the operator, like an empty literal.
	EXPECT_EQ(ab + static_cast<const char *>(nullptr), ab);
	EXPECT_EQ(static_cast<const char *>(nullptr) + ab, ab);

	String s("x");
	s += "y";
	s += U"\u00E9";
	s += L"w";
	s += U'!';
	s += String("z");
	EXPECT_EQ(code_points(s), U"xy\u00E9w!z");
}

TEST(StringConcatenation, SumIsANewTextIndependentOfItsOperands) {
	String left("ka");
	String right(U"lo\u00E9");
	const String sum = left + right;
	EXPECT_EQ(code_points(sum), U"kalo\u00E9");
	EXPECT_EQ(sum.length(), 5);
	EXPECT_EQ(sum.size(), 6); // The terminating NUL is counted.
	// Both operands have text here, so the sum needs a block of its own, unlike a sum with an
	// empty operand.
	EXPECT_NE(sum.ptr(), left.ptr());
	// Writing to either operand afterwards leaves the sum as it was, and the other way round.
	left += "x";
	right.set(0, U'L');
	EXPECT_EQ(code_points(sum), U"kalo\u00E9");
	String again = sum;
	again.set(0, U'K');
	EXPECT_EQ(code_points(sum), U"kalo\u00E9");
	EXPECT_EQ(code_points(again), U"Kalo\u00E9");
	// A text added to itself, and a non-empty text plus an empty one (the left text unchanged).
	EXPECT_EQ(sum + sum, String(U"kalo\u00E9kalo\u00E9"));
	const String plus_empty = sum + String();
	EXPECT_EQ(plus_empty, sum);
	// An empty right operand hands back the left operand's block, the mirror of adding onto an
	// empty text.
	EXPECT_EQ(plus_empty.ptr(), sum.ptr());
	// Built up one syllable at a time, as word lists are.
	String word;
	for (const char *syllable : { "vi", "mi", "be" }) {
		word = word + String(syllable);
	}
	EXPECT_EQ(word, "vimibe");
}

// Every pair of lengths around the short-text copy, against the standard library's join.
TEST(StringConcatenation, LengthsAroundTheShortCopyMatchTheStandardJoin) {
	const std::u32string alphabet = U"abcdefghij\u00E9klmnopqrstu\U0001F600vwxyz";
	for (size_t left_len = 0; left_len <= 20; left_len++) {
		for (size_t right_len = 0; right_len <= 20; right_len++) {
			// The left part comes from the front of the alphabet and the right part from its end,
			// so a swapped, shifted or cut join shows up as different text. Both non-ASCII
			// characters fall inside the tested lengths, for example the emoji once the right part
			// has 6 or more characters.
			const std::u32string left = alphabet.substr(0, left_len);
			const std::u32string right = alphabet.substr(alphabet.size() - right_len);
			const String sum = String(left.c_str()) + String(right.c_str());
			ASSERT_EQ(code_points(sum), left + right) << left_len << " + " << right_len;
			// Only the pair 0 and 0 gives an empty sum, which has no block and so size 0.
			// Otherwise the size is both lengths plus the terminator, for example 2 + 3 + 1 = 6.
			ASSERT_EQ(sum.size(), sum.is_empty() ? 0 : int64_t(left_len + right_len + 1));
		}
	}
}

// Equal short sums are values of their own, written without touching the others or later sums.
TEST(StringConcatenation, RepeatedShortSumsStayIndependentValues) {
	const String ka("ka");
	const String lo("lo");
	String first = ka + lo;
	const String second = ka + lo;
	EXPECT_EQ(second, "kalo");
	// One of two equal sums is changed in place and then lengthened. The other sum, and the same
	// sum made again afterwards, must still read "kalo".
	first.set(0, U'K');
	first += "!";
	EXPECT_EQ(first, "Kalo!");
	EXPECT_EQ(second, "kalo");
	EXPECT_EQ(ka + lo, "kalo");
	String third = ka + lo;
	third.set(3, U'a');
	EXPECT_EQ(third, "kala");
	EXPECT_EQ(second, "kalo");
	EXPECT_EQ(ka + lo, "kalo");
	// The same text from other operands, and a text whose parts meet elsewhere.
	EXPECT_EQ(String("k") + String("alo"), "kalo");
	EXPECT_EQ(String("kal") + String("o"), "kalo");
	EXPECT_EQ(String("kal") + String("o!"), "kalo!");
}

// Operands written, replaced or freed after a sum: a later sum is always of the texts as they
// are then, even when a new operand comes to live where an old one was.
TEST(StringConcatenation, SumsFollowTheirOperandsAsTheyAreNow) {
	String left("ka");
	const String right("lo");
	EXPECT_EQ(left + right, "kalo");
	// The operand keeps its variable but changes its content, so the next sum has to reflect the
	// new text and not the earlier result.
	left.set(0, U'K');
	EXPECT_EQ(left + right, "Kalo");
	left += "!";
	EXPECT_EQ(left + right, "Ka!lo");
	EXPECT_EQ(right + left, "loKa!");
	for (int i = 0; i < 20000; i++) {
		// A fresh operand each time, freed at the end of the step: its memory comes back.
		String fresh("ab");
		// The two letters run through 26 * 26 = 676 pairs and then start again. For example, i =
		// 27 gives 27 % 26 = 1 and 27 / 26 = 1, so "bb".
		fresh.set(0, char32_t(U'a' + i % 26));
		fresh.set(1, char32_t(U'a' + (i / 26) % 26));
		const std::u32string expected = std::u32string{ char32_t(U'a' + i % 26), char32_t(U'a' + (i / 26) % 26) } + U"lo";
		ASSERT_EQ(code_points(fresh + right), expected) << i;
		// The same sum is made a second time from unchanged operands, so a repeated sum is checked
		// as well as a first one.
		ASSERT_EQ(code_points(fresh + right), expected) << i;
	}
}

// Sums that repeat, sums that never do, equal hashes of different texts and sums just below
// and above the short length, in several rounds: every one equals the standard library's join.
TEST(StringConcatenation, ManyShortSumsMatchTheStandardJoin) {
	// Texts of equal djb2 hash ("Ab" and "BA": 65 * 33 + 98 == 66 * 33 + 65).
	EXPECT_EQ(String("Ab").hash(), String("BA").hash());
	EXPECT_EQ(String("x") + String("Ab"), "xAb");
	EXPECT_EQ(String("x") + String("BA"), "xBA");
	// The first sum is repeated after one whose right operand has the same hash, so telling
	// operands apart by hash alone would give a wrong text here or on the line above.
	EXPECT_EQ(String("x") + String("Ab"), "xAb");

	const char32_t *syllables[] = { U"ka", U"lo", U"mi", U"ne", U"ru", U"\u00E9", U"\U0001F600" };
	for (int round = 0; round < 3; round++) {
		for (int i = 0; i < 70000; i++) {
			// The two indexes step through all 7 * 7 = 49 syllable pairs, so sums without added
			// digits come back many times in a round.
			std::u32string left = syllables[i % 7];
			std::u32string right = syllables[(i / 7) % 7];
			if (i % 3 == 0) {
				// A sum that does not repeat within the round.
				for (int v = i; v > 0; v /= 10) {
					// The digits of i are added lowest first, so i = 12 appends "21". The order
					// does not matter, only that the digits differ from one i to the next.
					right += char32_t(U'0' + v % 10);
				}
			}
			if (i % 1000 == 0) {
				// Twenty more characters make the left operand 21 or 22 code points long, so long
				// sums are mixed in among the short ones.
				left.append(20, U'y'); // Around the short length.
			}
			const String sum = String(left.c_str()) + String(right.c_str());
			ASSERT_EQ(code_points(sum), left + right) << round << " " << i;
		}
	}
}

// Threads summing the same short texts, each result handed to another thread and released there.
TEST(StringConcatenation, ShortSumsAcrossThreads) {
	constexpr int THREADS = 4;
	constexpr int SUMS = 20000;
	// The outer vector gets its full size before a thread starts, and each maker appends only to
	// its own inner vector, so no lock is needed.
	std::vector<std::vector<String>> made(THREADS);
	std::vector<std::thread> makers;
	for (int t = 0; t < THREADS; t++) {
		makers.emplace_back([&made, t]() {
			const String parts[] = { String("ka"), String("lo"), String("mi") };
			for (int i = 0; i < SUMS; i++) {
				// Each maker cycles through three sums. Maker 0 gives "kaka", "lolo", "mimi", and
				// maker 3 gives the same three because 3 % 3 is 0, so equal sums are made on
				// different threads.
				made[t].push_back(parts[(i + t) % 3] + parts[i % 3]);
			}
		});
	}
	for (std::thread &thread : makers) {
		// All makers must have finished before the checkers start, because the checkers take over
		// the vectors without any locking.
		thread.join();
	}
	std::vector<std::thread> checkers;
	// Failures are counted in one slot per checker and tested after the join, so the threads share
	// no counter.
	std::vector<int> wrong(THREADS, 0);
	for (int t = 0; t < THREADS; t++) {
		checkers.emplace_back([&made, &wrong, t]() {
			const char *parts[] = { "ka", "lo", "mi" };
			// Checker t takes the vector of the next maker, with the last one wrapping round to
			// maker 0, so each vector is moved by exactly one checker. The Strings are then
			// released on a different thread from the one that made them.
			std::vector<String> taken = std::move(made[(t + 1) % THREADS]);
			const int maker = (t + 1) % THREADS;
			for (int i = 0; i < SUMS; i++) {
				// This repeats the maker's formula with the maker's number in place of t. Using
				// the checker's own number would expect the wrong pairs.
				const std::string expected = std::string(parts[(i + maker) % 3]) + parts[i % 3];
				if (taken[i] != expected.c_str()) {
					wrong[t]++;
				}
				taken[i] += "x"; // A write to a shared block copies first.
			}
		});
	}
	for (std::thread &thread : checkers) {
		thread.join();
	}
	for (int t = 0; t < THREADS; t++) {
		EXPECT_EQ(wrong[t], 0) << t;
	}
	EXPECT_EQ(String("ka") + String("lo"), "kalo");
}

TEST(StringConcatenation, AppendingItself) {
	String s("abc");
	// Source and destination are the same text, so growing it must not lose or move the characters
	// still to be read, and only the original three may be copied.
	s += s;
	EXPECT_EQ(s, "abcabc");
	String t("xy");
	const String before = t;
	t += t;
	// The length doubles twice, 2 to 4 to 8. The copy taken before the first append shares the old
	// block and must keep "xy".
	t += t;
	EXPECT_EQ(t, "xyxyxyxy");
	EXPECT_EQ(before, "xy");
}

TEST(StringConcatenation, InvalidCharactersBecomeReplacement) {
	PrintedErrorCapture printed;
	String s("a");
	// Appending a single character validates it as the pointer constructor does. A zero becomes a
	// visible U+FFFD, so the text grows by one character and holds no NUL in the middle.
	s += char32_t(0);
	s += char32_t(0x110000);
	s += char32_t(0xDC00);
	EXPECT_EQ(code_points(s), U"a\uFFFD\uFFFD\uFFFD");
	ASSERT_EQ(printed.lines.size(), 3u);
	EXPECT_EQ(printed.lines[0], unicode_error_critical("Unexpected NUL character"));
	EXPECT_EQ(printed.lines[1], unicode_error_critical("Invalid unicode codepoint (110000)"));
	EXPECT_EQ(printed.lines[2], unicode_error_critical("Unpaired surrogate (dc00)"));
}

TEST(StringConcatenation, StringToStringCopiesUnchecked) {
	String odd("ab");
	odd.set(0, char32_t(0xD800));
	PrintedErrorCapture printed;
	// Joining two Strings copies the elements as they are. The lone surrogate placed by set()
	// survives and nothing is printed, unlike in the single-character append above.
	const String sum = String("x") + odd;
	EXPECT_EQ(sum[1], char32_t(0xD800));
	EXPECT_TRUE(printed.lines.empty());
}

TEST(StringConcatenation, RefusesToGrowPastIntRange) {
	ErrorCapture capture;
	String s("abc");
	const char32_t unit = U'x';
	// The length check comes before anything is read from the source.
	s.append_utf32_unchecked(&unit, int64_t(INT_MAX));
	EXPECT_EQ(s, "abc");
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "String is too long.");
}

// ---- CharStringT

TEST(CharString, CopyFromAndAccess) {
	CharString cs("hello");
	EXPECT_EQ(cs.length(), 5);
	EXPECT_EQ(cs.size(), 6);
	EXPECT_STREQ(cs.get_data(), "hello");
	EXPECT_EQ(cs[1], 'e');

	// Copying an empty text leaves size 0 and not 1, the same rule as for String, while get_data()
	// still gives a readable empty C string.
	cs.copy_from("");
	EXPECT_EQ(cs.size(), 0);
	EXPECT_TRUE(cs.is_empty());
	EXPECT_STREQ(cs.get_data(), "");
	cs = "again";
	EXPECT_STREQ(cs.get_data(), "again");
	cs.copy_from(nullptr);
	EXPECT_EQ(cs.size(), 0);

	const CharString empty;
	ASSERT_NE(empty.get_data(), nullptr);
	EXPECT_EQ(empty.get_data()[0], '\0');
	EXPECT_EQ(empty.length(), 0);
}

TEST(CharString, CompareAndAppend) {
	EXPECT_TRUE(CharString("abc") == CharString("abc"));
	EXPECT_TRUE(CharString("abc") != CharString("abd"));
	EXPECT_TRUE(CharString() == CharString(""));
	EXPECT_TRUE(CharString("ab") < CharString("abc"));
	EXPECT_TRUE(CharString("a") < CharString("\xE9")); // Bytes compare unsigned.
	EXPECT_FALSE(CharString("b") < CharString("a"));

	CharString cs;
	// The first append starts from an empty text, and the terminator has to follow the last
	// character after every append for get_data() to work as a C string.
	cs += 'x';
	cs += 'y';
	EXPECT_STREQ(cs.get_data(), "xy");
	EXPECT_EQ(cs.length(), 2);
}

TEST(CharString, Char16Units) {
	// The final 0 is what ends the text, since no length is passed. The surrogate pair stays as
	// two separate units, so the length is 3 and not 2.
	const char16_t units[] = { 0x41, 0xD83D, 0xDE00, 0 };
	Char16String cs(units);
	EXPECT_EQ(cs.length(), 3);
	EXPECT_EQ(cs[1], char16_t(0xD83D));
	EXPECT_EQ(cs.get_data()[3], char16_t(0));
	const Char16String copy = cs;
	EXPECT_TRUE(copy == cs);
	EXPECT_EQ(copy.ptr(), cs.ptr());
}

// ---- Editing

TEST(StringEditing, Substr) {
	const String s("abcdef");
	EXPECT_EQ(s.substr(2, 3), "cde");
	// A count beyond the end is cut to what is left: 6 - 4 = 2 characters.
	EXPECT_EQ(s.substr(4, 10), "ef");
	EXPECT_EQ(s.substr(4), "ef");
	EXPECT_TRUE(s.substr(-1).is_empty());
	EXPECT_TRUE(s.substr(-1, 3).is_empty());
	EXPECT_TRUE(s.substr(6).is_empty());
	EXPECT_TRUE(s.substr(1, 0).is_empty());
	// Only -1 stands for the rest of the text, as the check with substr(0, -1) shows. Another
	// negative count gives an empty result.
	EXPECT_TRUE(s.substr(1, -2).is_empty());
	EXPECT_TRUE(String().substr(0).is_empty());
	EXPECT_EQ(s.substr(0, -1).ptr(), s.ptr());
	EXPECT_EQ(s.substr(0, 100).ptr(), s.ptr());
	EXPECT_EQ(s.substr(3, INT_MAX), "def"); // from + chars must not wrap.
}

TEST(StringEditing, LeftAndRight) {
	const String s("abc");
	EXPECT_EQ(s.left(2), "ab");
	// A negative count leaves out that many characters on the far side: left(-1) keeps 3 - 1 = 2,
	// and right(-1) drops the first one. If nothing remains, as with left(-5), the result is
	// empty.
	EXPECT_EQ(s.left(-1), "ab");
	EXPECT_EQ(s.left(5).ptr(), s.ptr());
	EXPECT_TRUE(s.left(-5).is_empty());
	EXPECT_TRUE(s.left(0).is_empty());
	EXPECT_EQ(s.right(2), "bc");
	EXPECT_EQ(s.right(-1), "bc");
	EXPECT_TRUE(s.right(0).is_empty());
	EXPECT_EQ(s.right(3).ptr(), s.ptr());
	EXPECT_TRUE(s.right(-3).is_empty());
	EXPECT_TRUE(String().left(-1).is_empty());
	EXPECT_TRUE(String().right(2).is_empty());
	// Adding the length to INT_MIN is still far below zero, so this ends up empty as well.
	EXPECT_EQ(s.left(INT_MIN), String());
}

TEST(StringEditing, Insert) {
	const String s("abc");
	EXPECT_EQ(s.insert(1, "XY"), "aXYbc");
	EXPECT_EQ(s.insert(0, "XY"), "XYabc");
	EXPECT_EQ(s.insert(3, "XY"), "abcXY");
	// A position past the end is treated as the end, whereas a negative one returns the receiver
	// unchanged, sharing its block.
	EXPECT_EQ(s.insert(10, "XY"), "abcXY");
	EXPECT_EQ(s.insert(-1, "XY").ptr(), s.ptr());
	EXPECT_EQ(s.insert(1, "").ptr(), s.ptr());
	EXPECT_EQ(String().insert(0, "XY"), "XY");
}

TEST(StringEditing, Erase) {
	const String s("abcdef");
	EXPECT_EQ(s.erase(1, 2), "adef");
	EXPECT_EQ(s.erase(4, 10), "abcd");
	EXPECT_EQ(s.erase(0, 2), "cdef");
	EXPECT_EQ(s.erase(0, 0).ptr(), s.ptr());
	EXPECT_EQ(s.erase(6, 1).ptr(), s.ptr());
	// Without a count, one character is removed.
	EXPECT_EQ(s.erase(2), "abdef");
	// The count must be limited to what follows the position, because 1 + INT_MAX does not fit in
	// an int.
	EXPECT_EQ(s.erase(1, INT_MAX), "a");
	EXPECT_TRUE(s.erase(0, 6).is_empty());
}

TEST(StringEditing, EraseRejectsNegativeArguments) {
	const String s("abcdef");
	{
		ErrorCapture capture;
		// A negative argument gives an empty String together with an error, not the unchanged
		// receiver, so a caller cannot take the result for the original text.
		EXPECT_TRUE(s.erase(-1, 2).is_empty());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "String::erase");
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_pos < 0\" is true. Returning: String()");
		EXPECT_EQ(capture.errors[0].message, "Invalid starting position for `String.erase()`: -1. Starting position must be positive or zero.");
	}
	{
		ErrorCapture capture;
		EXPECT_TRUE(s.erase(1, -1).is_empty());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_chars < 0\" is true. Returning: String()");
		EXPECT_EQ(capture.errors[0].message, "Invalid character count for `String.erase()`: -1. Character count must be positive or zero.");
	}
}

TEST(StringEditing, RemoveChar) {
	const String banana("banana");
	EXPECT_EQ(banana.remove_char(U'a'), "bnn");
	EXPECT_EQ(banana.remove_char(U'b'), "anana");
	EXPECT_EQ(banana.remove_char(U'z').ptr(), banana.ptr());
	// A zero matches nothing, because the terminator is not part of the text, and so the shared
	// receiver comes back.
	EXPECT_EQ(banana.remove_char(0).ptr(), banana.ptr());
	EXPECT_TRUE(String("aaa").remove_char(U'a').is_empty());
	EXPECT_TRUE(String("a").remove_char(U'a').is_empty());
	EXPECT_EQ(String(U"x\U0001F600y\U0001F600").remove_char(U'\U0001F600'), "xy");
	const String removed = banana.remove_char(U'n');
	EXPECT_EQ(removed.size(), removed.length() + 1); // Shrunk to what was kept.
}

TEST(StringEditing, RemoveChars) {
	const String banana("banana");
	// The argument is a set of characters and not a substring: every a and every n goes, wherever
	// it stands.
	EXPECT_EQ(banana.remove_chars(String("an")), "b");
	EXPECT_EQ(banana.remove_chars("an"), "b");
	EXPECT_EQ(banana.remove_chars("a"), "bnn");
	EXPECT_EQ(banana.remove_chars(String()).ptr(), banana.ptr());
	EXPECT_EQ(banana.remove_chars("").ptr(), banana.ptr());
	EXPECT_EQ(banana.remove_chars("xyz").ptr(), banana.ptr());
	EXPECT_TRUE(banana.remove_chars("abn").is_empty());
	// The C-string set is Latin-1.
	EXPECT_EQ(String(U"caf\u00E9s").remove_chars("\xE9s"), "caf");
}

TEST(StringEditing, Reverse) {
	EXPECT_EQ(String("abc").reverse(), "cba");
	// Each code point is one element, so reversing moves the emoji as a whole.
	EXPECT_EQ(String(U"a\U0001F600b").reverse(), String(U"b\U0001F600a"));
	const String one("x");
	EXPECT_EQ(one.reverse().ptr(), one.ptr());
	EXPECT_TRUE(String().reverse().is_empty());
}

TEST(StringEditing, ResultsDoNotChangeTheReceiver) {
	const String s("abcdef");
	String shared = s.substr(0);
	// substr(0) returns the receiver's own block, so this write must copy first or it would change
	// s.
	shared.ptrw()[0] = U'X';
	EXPECT_EQ(s, "abcdef");
	EXPECT_EQ(shared, "Xbcdef");
}

// ---- Hash

TEST(StringHash, Djb2Values) {
	EXPECT_EQ(String().hash(), 5381u);
	// The hash starts at 5381, and each character multiplies it by 33 and adds the character's
	// value: 5381 * 33 + 97 = 177670.
	EXPECT_EQ(String("a").hash(), 177670u);
	EXPECT_EQ(String("ab").hash(), 177670u * 33u + 98u);
	EXPECT_EQ(String().hash64(), 5381u);
	EXPECT_EQ(String("a").hash64(), 177670u);
	// 64-bit and 32-bit differ once the value wraps at 32 bits.
	const String long_text("a fairly long text that wraps the hash");
	uint64_t expect64 = 5381;
	uint32_t expect32 = 5381;
	for (const char *p = "a fairly long text that wraps the hash"; *p; p++) {
		// The reference values are built with the same step in both widths, and unsigned
		// arithmetic wraps by definition. The last check of the test makes sure that the text is
		// long enough for the two widths to differ.
		expect64 = expect64 * 33 + uint8_t(*p);
		expect32 = expect32 * 33 + uint8_t(*p);
	}
	EXPECT_EQ(long_text.hash64(), expect64);
	EXPECT_EQ(long_text.hash(), expect32);
	EXPECT_NE(uint64_t(expect32), expect64);
}

TEST(StringHash, CStringHashMatchesStringHash) {
	// The bytes above 0x7F matter here. Taken as signed, E9 would add -23 instead of 233 and no
	// longer match the hash of the String built from the same bytes.
	for (const char *text : { "", "a", "hello world", "caf\xE9", "\x80\xFF\x7F" }) {
		SCOPED_TRACE(text);
		EXPECT_EQ(String::hash(text), String(text).hash());
		EXPECT_EQ(String::hash(text, int(strlen(text))), String(text).hash());
	}
	EXPECT_EQ(String::hash(U"\U0001F600x"), String(U"\U0001F600x").hash());
	// The length stops the hash after two characters, so the c has no effect on it.
	EXPECT_EQ(String::hash(U"abc", 2), String("ab").hash());
	// A null pointer hashes like an empty text, to the starting value alone.
	EXPECT_EQ(String::hash(static_cast<const char *>(nullptr)), 5381u);
}

} // namespace
