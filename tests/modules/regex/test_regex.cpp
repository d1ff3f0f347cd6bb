// RegEx and RegExMatch: compiling, searching with offsets and ends, groups and named groups,
// substitution, character offsets in text beyond ASCII, the reported errors, and the script
// surface registered by the module initialiser.
#include "modules/regex/regex.h"

#include "core/object/class_db.h"
#include "modules/regex/register_types.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class RegExTest : public ObjectLeakCheckTest {};

Ref<RegEx> make(const String &p_pattern) {
	Ref<RegEx> regex = RegEx::create_from_string(p_pattern);
	EXPECT_TRUE(regex->is_valid()) << String(p_pattern).utf8().get_data();
	return regex;
}

} // namespace

TEST_F(RegExTest, SearchFindsTheFirstMatchAndItsGroups) {
	Ref<RegEx> regex = make("(\\w+)@(\\w+)\\.com");
	EXPECT_EQ(regex->get_group_count(), 2);
	EXPECT_EQ(std_string(regex->get_pattern()), "(\\w+)@(\\w+)\\.com");

	Ref<RegExMatch> match = regex->search("mail: ann@home.com, bob@work.com");
	ASSERT_TRUE(match.is_valid());
	EXPECT_EQ(std_string(match->get_subject()), "mail: ann@home.com, bob@work.com");
	EXPECT_EQ(match->get_group_count(), 2);
	EXPECT_EQ(std_string(match->get_string()), "ann@home.com");
	EXPECT_EQ(match->get_start(), 6);
	EXPECT_EQ(match->get_end(), 18);
	EXPECT_EQ(std_string(match->get_string(1)), "ann");
	EXPECT_EQ(std_string(match->get_string(2)), "home");
	EXPECT_EQ(match->get_start(2), 10);
	EXPECT_EQ(match->get_end(2), 14);

	const PackedStringArray strings = match->get_strings();
	ASSERT_EQ(strings.size(), 3);
	EXPECT_EQ(std_string(strings[0]), "ann@home.com");
	EXPECT_EQ(std_string(strings[1]), "ann");
	EXPECT_EQ(std_string(strings[2]), "home");

	EXPECT_TRUE(regex->search("no address here").is_null());
}

TEST_F(RegExTest, OffsetsAreCharacterIndicesBeyondAscii) {
	// Each of these characters takes several bytes in UTF-8 and one code point in a String.
	const String subject = String(U"Grüße, 東京 and 🎵 music");
	Ref<RegEx> regex = make(U"(東京).*(music)");
	Ref<RegExMatch> match = regex->search(subject);
	ASSERT_TRUE(match.is_valid());
	EXPECT_EQ(match->get_start(1), 7);
	EXPECT_EQ(match->get_end(1), 9);
	EXPECT_EQ(match->get_start(2), 16);
	EXPECT_EQ(std_string(match->get_string(1)), "東京");

	// A single non-ASCII character is one unit for '.' and for offsets.
	Ref<RegEx> one = make("^.$");
	EXPECT_TRUE(one->search(String(U"🎵")).is_valid());
	Ref<RegEx> after = make("\\w+");
	Ref<RegExMatch> word = after->search(subject, 8);
	ASSERT_TRUE(word.is_valid());
	EXPECT_EQ(std_string(word->get_string()), "and");
	EXPECT_EQ(word->get_start(), 10);

	EXPECT_EQ(std_string(make(U"ü")->sub(subject, "ue")), std_string(String(U"Grueße, 東京 and 🎵 music")));
	EXPECT_EQ(std_string(make(U"🎵 ")->sub(subject, "", true, 14)), std_string(String(U"Grüße, 東京 and music")));
}

TEST_F(RegExTest, OffsetAndEndBoundTheSearchedText) {
	struct Case {
		const char *pattern;
		const char *subject;
		int offset;
		int end;
		int start; // -1: no match
		int stop;
	};
	const Case cases[] = {
		{ "b+", "abbbc", 0, -1, 1, 4 },
		{ "b+", "abbbc", 2, -1, 2, 4 },
		{ "b+", "abbbc", 0, 3, 1, 3 }, // the end cuts the run short
		{ "b+", "abbbc", 0, 5, 1, 4 }, // end == length: whole subject
		{ "b+", "abbbc", 0, 99, 1, 4 }, // end beyond the length: whole subject
		{ "b+", "abbbc", 0, -7, 1, 4 }, // any negative end: whole subject
		{ "b+", "abbbc", 0, 0, -1, -1 }, // end 0: an empty text
		{ "x*", "abc", 0, 0, 0, 0 }, // ... where only an empty match succeeds
		{ "c$", "abcd", 0, 3, 2, 3 }, // end-of-subject sits at the end
		{ "^b", "abc", 1, -1, -1, -1 }, // start-of-subject does not match at a non-zero offset
		{ "(?<=a)b", "abc", 1, -1, 1, 2 }, // text before the offset stays visible to lookbehind
		{ "x*", "abc", 3, -1, 3, 3 }, // offset == length: empty match there
		{ "x*", "abc", 4, -1, -1, -1 }, // offset beyond the length: no match, no report
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.pattern) + " in " + c.subject + " from " + std::to_string(c.offset) + " to " + std::to_string(c.end));
		ErrorCapture capture;
		Ref<RegExMatch> match = make(c.pattern)->search(c.subject, c.offset, c.end);
		EXPECT_TRUE(capture.errors.empty());
		if (c.start < 0) {
			EXPECT_TRUE(match.is_null());
			continue;
		}
		ASSERT_TRUE(match.is_valid());
		EXPECT_EQ(match->get_start(), c.start);
		EXPECT_EQ(match->get_end(), c.stop);
		// The subject kept is the whole one, not cut at the end.
		EXPECT_EQ(std_string(match->get_subject()), c.subject);
	}
}

TEST_F(RegExTest, GroupsThatTookNoPartAndGroupLookup) {
	Ref<RegEx> regex = make("(?<word>[a-z]+)|(?<number>\\d+)");
	Ref<RegExMatch> match = regex->search("  42");
	ASSERT_TRUE(match.is_valid());
	EXPECT_EQ(match->get_group_count(), 2);
	EXPECT_EQ(match->get_start(1), -1);
	EXPECT_EQ(match->get_end(1), -1);
	EXPECT_EQ(std_string(match->get_string(1)), "");
	EXPECT_EQ(match->get_strings().size(), 3);
	EXPECT_EQ(std_string(match->get_strings()[1]), "");
	EXPECT_EQ(std_string(match->get_strings()[2]), "42");

	// Only the group that took part is named.
	const Dictionary names = match->get_names();
	EXPECT_EQ(names.size(), 1);
	EXPECT_FALSE(names.has("word"));
	EXPECT_EQ(int64_t(names[Variant("number")]), 2);

	struct Lookup {
		Variant group;
		const char *text;
		int start;
	};
	const Lookup lookups[] = {
		{ Variant(2), "42", 2 },
		{ Variant(2.9), "42", 2 }, // a float is truncated to a group number
		{ Variant("number"), "42", 2 },
		{ Variant(StringName("number")), "42", 2 },
		{ Variant("word"), "", -1 }, // a name whose group took no part
		{ Variant("nothing"), "", -1 }, // a name the pattern does not define
		{ Variant(-1), "", -1 },
		{ Variant(99), "", -1 },
		{ Variant(Vector2(1, 2)), "", -1 }, // another type is never a group
	};
	for (const Lookup &l : lookups) {
		SCOPED_TRACE(std_string(l.group.stringify()));
		EXPECT_EQ(std_string(match->get_string(l.group)), l.text);
		EXPECT_EQ(match->get_start(l.group), l.start);
		EXPECT_EQ(match->get_end(l.group), l.start < 0 ? -1 : l.start + 2);
	}

	// A match with fewer groups set still reports the pattern's capture count.
	Ref<RegExMatch> partial = make("(a)(b)?(c)?")->search("a");
	ASSERT_TRUE(partial.is_valid());
	EXPECT_EQ(partial->get_group_count(), 3);
}

TEST_F(RegExTest, DuplicateNamesMapToTheGroupThatTookPart) {
	Ref<RegEx> regex = make("(?<v>a+)x|(?<v>b+)y");
	const PackedStringArray pattern_names = regex->get_names();
	ASSERT_EQ(pattern_names.size(), 1);
	EXPECT_EQ(std_string(pattern_names[0]), "v");

	Ref<RegExMatch> match = regex->search("bby");
	ASSERT_TRUE(match.is_valid());
	EXPECT_EQ(int64_t(match->get_names()[Variant("v")]), 2);
	EXPECT_EQ(std_string(match->get_string("v")), "bb");

	// Pattern names come sorted, once each.
	const PackedStringArray sorted = make("(?<zeta>z)(?<alpha>a)(?<mid>m)")->get_names();
	ASSERT_EQ(sorted.size(), 3);
	EXPECT_EQ(std_string(sorted[0]), "alpha");
	EXPECT_EQ(std_string(sorted[1]), "mid");
	EXPECT_EQ(std_string(sorted[2]), "zeta");
}

TEST_F(RegExTest, SearchAllNeverOverlapsAndStepsOverEmptyMatches) {
	struct Case {
		const char *pattern;
		const char *subject;
		std::vector<std::pair<int, int>> spans;
	};
	const Case cases[] = {
		{ "a*", "aaa", { { 0, 3 }, { 3, 3 } } },
		{ "", "ab", { { 0, 0 }, { 1, 1 }, { 2, 2 } } },
		{ "aa", "aaaaa", { { 0, 2 }, { 2, 4 } } },
		{ "\\d+", "a1b22c333", { { 1, 2 }, { 3, 5 }, { 6, 9 } } },
		{ "z", "abc", {} },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.pattern) + " in " + c.subject);
		const Array all = make(c.pattern)->search_all(c.subject);
		EXPECT_TRUE(all.is_typed());
		EXPECT_EQ(all.get_typed_builtin(), uint32_t(Variant::OBJECT));
		EXPECT_EQ(all.get_typed_class_name(), StringName("RegExMatch"));
		ASSERT_EQ(all.size(), int(c.spans.size()));
		for (int i = 0; i < all.size(); i++) {
			Ref<RegExMatch> match = all[i];
			ASSERT_TRUE(match.is_valid());
			EXPECT_EQ(match->get_start(), c.spans[i].first) << i;
			EXPECT_EQ(match->get_end(), c.spans[i].second) << i;
		}
	}

	// Offset and end bound the search as in search().
	const Array bounded = make("\\d")->search_all("1234567", 2, 5);
	ASSERT_EQ(bounded.size(), 3);
	EXPECT_EQ(Ref<RegExMatch>(bounded[0])->get_start(), 2);
	EXPECT_EQ(Ref<RegExMatch>(bounded[2])->get_end(), 5);
}

TEST_F(RegExTest, SubstitutesFirstOrAllWithinOffsetAndEnd) {
	struct Case {
		const char *pattern;
		const char *subject;
		const char *replacement;
		bool all;
		int offset;
		int end;
		const char *expected;
	};
	const Case cases[] = {
		{ "o", "foo boo", "0", false, 0, -1, "f0o boo" },
		{ "o", "foo boo", "0", true, 0, -1, "f00 b00" },
		{ "z", "foo boo", "0", true, 0, -1, "foo boo" }, // no match: unchanged
		{ "o", "foo boo", "0", true, 3, -1, "foo b00" }, // before the offset: unchanged
		{ "o", "foo boo", "0", true, 0, 6, "f00 b0o" }, // after the end: appended unchanged
		{ "o", "foo boo", "0", true, 2, 6, "fo0 b0o" },
		{ "(\\w+) (\\w+)", "hello world", "$2 $1", false, 0, -1, "world hello" },
		{ "(?<first>\\w+) (?<second>\\w+)", "hello world", "${second}-${first}", false, 0, -1, "world-hello" },
		{ "x", "a x b", "$$", false, 0, -1, "a $ b" },
		{ "(a)|(b)", "b", "[$1]", false, 0, -1, "[]" }, // an unset group inserts nothing
		// A result much longer than the subject: the buffer grows once.
		{ ".", "abc", "0123456789", true, 0, -1, "012345678901234567890123456789" },
		{ "^", "", "start", false, 0, -1, "start" }, // an empty subject: capacity 1
		{ "x", "", "y", true, 0, -1, "" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.pattern) + " in \"" + c.subject + "\"");
		ErrorCapture capture;
		EXPECT_EQ(std_string(make(c.pattern)->sub(c.subject, c.replacement, c.all, c.offset, c.end)), c.expected);
		EXPECT_TRUE(capture.errors.empty());
	}
}

TEST_F(RegExTest, SubReferenceToAnUndefinedGroupReportsAndInsertsNothing) {
	Ref<RegEx> regex = make("(b)");
	ErrorCapture capture;
	EXPECT_EQ(std_string(regex->sub("abc", "<$9|$1>", false)), "a<|b>c");
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error.rfind("PCRE2 Error: ", 0), 0u) << capture.errors[0].error;
	EXPECT_GT(capture.errors[0].error.size(), std::string("PCRE2 Error: ").size());
}

TEST_F(RegExTest, RefusedPatternKeepsTheTextAndReportsTheOffset) {
	Ref<RegEx> regex;
	regex.instantiate();
	EXPECT_FALSE(regex->is_valid());
	EXPECT_EQ(std_string(regex->get_pattern()), "");

	{
		ErrorCapture capture;
		EXPECT_EQ(regex->compile("ab(c"), FAILED);
		ASSERT_EQ(capture.errors.size(), 1u);
		// "<offset>: <library text>"; the unclosed group is noticed at the end of the pattern.
		EXPECT_EQ(capture.errors[0].error.rfind("4: ", 0), 0u) << capture.errors[0].error;
		EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_ERROR);
	}
	EXPECT_FALSE(regex->is_valid());
	EXPECT_EQ(std_string(regex->get_pattern()), "ab(c");

	{
		ErrorCapture capture;
		EXPECT_EQ(regex->compile("[z-a]", false), FAILED);
		Ref<RegEx> quiet = RegEx::create_from_string("*", false);
		EXPECT_TRUE(quiet.is_valid());
		EXPECT_FALSE(quiet->is_valid());
		EXPECT_EQ(std_string(quiet->get_pattern()), "*");
		EXPECT_TRUE(capture.errors.empty());
	}

	// A good pattern afterwards makes the object usable again.
	EXPECT_EQ(regex->compile("c+"), OK);
	EXPECT_TRUE(regex->is_valid());
}

TEST_F(RegExTest, InvalidObjectAndNegativeOffsetsAreReported) {
	Ref<RegEx> regex = make("a");
	regex->clear();
	EXPECT_FALSE(regex->is_valid());
	EXPECT_EQ(std_string(regex->get_pattern()), "a");

	struct Report {
		const char *error;
		const char *message;
	};
	auto expect_one = [](ErrorCapture &p_capture, const Report &p_report) {
		ASSERT_EQ(p_capture.errors.size(), 1u);
		EXPECT_EQ(p_capture.errors[0].error, p_report.error);
		EXPECT_EQ(p_capture.errors[0].message, p_report.message);
		p_capture.errors.clear();
	};

	ErrorCapture capture;
	EXPECT_TRUE(regex->search("a").is_null());
	expect_one(capture, { "Condition \"!is_valid()\" is true. Returning: nullptr", "" });
	EXPECT_TRUE(regex->search_all("a").is_empty());
	expect_one(capture, { "Condition \"!is_valid()\" is true. Returning: nullptr", "" });
	EXPECT_EQ(std_string(regex->sub("a", "b")), "");
	expect_one(capture, { "Condition \"!is_valid()\" is true. Returning: String()", "" });
	EXPECT_EQ(regex->get_group_count(), 0);
	expect_one(capture, { "Condition \"!is_valid()\" is true. Returning: 0", "" });
	EXPECT_TRUE(regex->get_names().is_empty());
	expect_one(capture, { "Condition \"!is_valid()\" is true. Returning: result", "" });

	Ref<RegEx> valid = make("a");
	EXPECT_TRUE(valid->search("a", -1).is_null());
	expect_one(capture, { "Condition \"p_offset < 0\" is true. Returning: nullptr", "RegEx search offset must be >= 0" });
	const Array none = valid->search_all("a", -1);
	EXPECT_TRUE(none.is_empty());
	EXPECT_TRUE(none.is_typed());
	expect_one(capture, { "Condition \"p_offset < 0\" is true. Returning: TypedArray<RegExMatch>()", "RegEx search offset must be >= 0" });
	EXPECT_EQ(std_string(valid->sub("a", "b", false, -1)), "");
	expect_one(capture, { "Condition \"p_offset < 0\" is true. Returning: String()", "RegEx sub offset must be >= 0" });
}

TEST_F(RegExTest, StripsTerminalColourSequences) {
	// The log-file writer removes terminal colour codes with this pattern.
	Ref<RegEx> regex;
	regex.instantiate();
	ASSERT_EQ(regex->compile(String(U"\u001b\\[((?:\\d|;)*)([a-zA-Z])")), OK);
	const String coloured = String(U"\u001b[1;31mERROR:\u001b[0m disk \u001b[33mfull\u001b[K!");
	EXPECT_EQ(std_string(regex->sub(coloured, "", true)), "ERROR: disk full!");
	// Without all, only the first sequence goes.
	EXPECT_EQ(std_string(regex->sub(coloured, "", false)), std_string(String(U"ERROR:\u001b[0m disk \u001b[33mfull\u001b[K!")));
	EXPECT_EQ(std_string(regex->sub("plain text", "", true)), "plain text");
}

TEST_F(RegExTest, ConcurrentSearchesShareOneCompiledPattern) {
	Ref<RegEx> regex = make("(\\d+)-(\\d+)");
	std::vector<std::thread> threads;
	std::vector<int> failures(4, 0);
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&, t]() {
			for (int i = 0; i < 200; i++) {
				const String subject = "id " + String::num_int64(t) + "-" + String::num_int64(i);
				Ref<RegExMatch> match = regex->search(subject);
				if (match.is_null() || match->get_string(2) != String::num_int64(i) || regex->sub(subject, "$2", true) != "id " + String::num_int64(i)) {
					failures[t]++;
				}
			}
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	for (int t = 0; t < 4; t++) {
		EXPECT_EQ(failures[t], 0) << t;
	}
}

TEST_F(RegExTest, ModuleRegistersBothClassesAtTheSceneLevelOnly) {
	// Classes are known once set up, but only the initialiser exposes them.
	RegEx::initialize_class();
	for (ModuleInitializationLevel level : { MODULE_INITIALIZATION_LEVEL_CORE, MODULE_INITIALIZATION_LEVEL_SERVERS, MODULE_INITIALIZATION_LEVEL_EDITOR }) {
		initialize_regex_module(level);
		EXPECT_FALSE(ClassDB::is_class_exposed("RegEx")) << int(level);
	}
	initialize_regex_module(MODULE_INITIALIZATION_LEVEL_SCENE);
	uninitialize_regex_module(MODULE_INITIALIZATION_LEVEL_SCENE);
	for (const char *cls : { "RegEx", "RegExMatch" }) {
		EXPECT_TRUE(ClassDB::is_class_exposed(cls)) << cls;
		EXPECT_TRUE(ClassDB::can_instantiate(cls)) << cls;
		EXPECT_TRUE(ClassDB::is_parent_class(cls, "RefCounted")) << cls;
	}
	for (const char *method : { "create_from_string", "clear", "compile", "search", "search_all", "sub", "is_valid", "get_pattern", "get_group_count", "get_names" }) {
		EXPECT_TRUE(ClassDB::has_method("RegEx", method, true)) << method;
	}
	for (const char *method : { "get_subject", "get_group_count", "get_names", "get_strings", "get_string", "get_start", "get_end" }) {
		EXPECT_TRUE(ClassDB::has_method("RegExMatch", method, true)) << method;
	}
	for (const char *property : { "subject", "names", "strings" }) {
		EXPECT_TRUE(ClassDB::has_property("RegExMatch", property, true)) << property;
		EXPECT_EQ(ClassDB::get_property_setter("RegExMatch", property), StringName()) << property;
	}
	EXPECT_EQ(ClassDB::get_method_argument_count("RegEx", "sub"), 5);

	// A RegExMatch made directly is empty: no groups, nothing found.
	Object *made = ClassDB::instantiate("RegExMatch");
	ASSERT_NE(made, nullptr);
	Ref<RegExMatch> empty(Object::down_cast<RegExMatch>(made));
	EXPECT_EQ(empty->get_group_count(), 0);
	EXPECT_EQ(empty->get_start(0), -1);
	EXPECT_TRUE(empty->get_strings().is_empty());
}

TEST_F(RegExTest, ScriptCallsUseTheBoundDefaults) {
	Ref<RegEx> regex = make("o");
	Callable::CallError error;
	const Variant subject("foo");
	const Variant replacement("0");
	const Variant *args[] = { &subject, &replacement };
	// all defaults to false: only the first match is replaced.
	const Variant first = regex->callp("sub", args, 2, error);
	ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(std_string(String(first)), "f0o");

	const Variant found = regex->callp("search", args, 1, error);
	ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
	Ref<RegExMatch> match = found;
	ASSERT_TRUE(match.is_valid());
	EXPECT_EQ(match->get_start(), 1);

	Variant strings;
	ASSERT_TRUE(ClassDB::get_property(match.ptr(), "strings", strings));
	EXPECT_EQ(PackedStringArray(strings).size(), 1);
}
