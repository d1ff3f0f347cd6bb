// Tests of PluralRules: parsing of the rules text and its errors, the test tree against Python's
// gettext for every rule of the locale tables, malformed conditionals, and the memo of counts.
#include "tests/core/string/translation_test_support.h"

#include "core/string/plural_rules.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class PluralRulesTest : public TranslationTest {
protected:
	// Index for each n, or -2 when the rules text fails to parse.
	static std::vector<int> indices(const char *p_rules, std::initializer_list<int> p_counts) {
		PluralRules *rules = PluralRules::parse(p_rules);
		std::vector<int> out;
		for (int n : p_counts) {
			out.push_back(rules ? rules->evaluate(n) : -2);
		}
		if (rules) {
			memdelete(rules);
		}
		return out;
	}
};

TEST_F(PluralRulesTest, EdgeCasesOfTheRulesText) {
	EXPECT_EQ(indices("nplurals=1; plural=0;", { 0, 1, 2, 100 }), std::vector<int>({ 0, 0, 0, 0 }));
	EXPECT_EQ(indices("nplurals=2; plural=(n != 1);", { 0, 1, 2 }), std::vector<int>({ 1, 0, 1 }));
	EXPECT_EQ(indices("nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;", { 1, 2, 3, 4, 5 }), std::vector<int>({ 0, 1, 1, 1, 2 }));
	EXPECT_EQ(indices("a=2; b=n>1;", { 0, 1, 2 }), std::vector<int>({ 0, 0, 1 })) << "the key words are not read";
	EXPECT_EQ(indices("nplurals=3; plural=(n==0 ? 0 : n==1 ? 1 : 2);", { 0, 1, 7 }), std::vector<int>({ 0, 1, 2 }));
}

TEST_F(PluralRulesTest, MissingFinalSemicolonWarns) {
	ErrorCapture capture;
	EXPECT_EQ(indices("nplurals=2; plural=n != 1", { 0, 1, 2 }), std::vector<int>({ 1, 0, 1 }));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors[0].error, "Invalid plural rules format. Missing semicolon at the end of `plural` expression. Assuming ends at the end of the string.");
}

TEST_F(PluralRulesTest, MalformedTextsAreRefused) {
	struct Case {
		const char *rules;
		const char *check;
		const char *message;
	};
	const Case cases[] = {
		{ "nplurals 2", "Condition \"nplurals_eq == -1\" is true. Returning: nullptr", "Invalid plural rules format. Missing equal sign for `nplurals`." },
		{ "nplurals=2", "Condition \"nplurals_semi_col == -1\" is true. Returning: nullptr", "Invalid plural rules format. Missing semicolon for `nplurals`." },
		{ "nplurals=x; plural=0;", "Condition \"!nplurals_str.is_valid_int()\" is true. Returning: nullptr", "Invalid plural rules format. `nplurals` should be an integer." },
		{ "nplurals=0; plural=0;", "Condition \"nplurals < 1\" is true. Returning: nullptr", "Invalid plural rules format. `nplurals` should be at least 1." },
		{ "nplurals=2; plural 0;", "Condition \"expression_eq == -1\" is true. Returning: nullptr", "Invalid plural rules format. Missing equal sign for `plural`." },
		{ "nplurals=2; plural=;", "Condition \"expression_end <= expression_start\" is true. Returning: nullptr", "Invalid plural rules format. `plural` expression is empty." },
	};
	for (const Case &c : cases) {
		ErrorCapture capture;
		PluralRules *rules = PluralRules::parse(c.rules);
		EXPECT_EQ(rules, nullptr) << c.rules;
		if (rules) {
			memdelete(rules);
		}
		ASSERT_FALSE(capture.errors.empty()) << c.rules;
		EXPECT_EQ(capture.errors.back().error, c.check) << c.rules;
		EXPECT_EQ(capture.errors.back().message, c.message) << c.rules;
	}
}

// Conditionals with a "?" or ":" that has no partner, or nested beyond the bound, are refused at
// parse time instead of recursing on their own text.
TEST_F(PluralRulesTest, UnbalancedOrDeepConditionalsAreRefused) {
	std::string deep = "nplurals=2; plural=";
	for (int i = 0; i <= PluralRules::MAX_CONDITIONAL_DEPTH; i++) {
		deep += "n==" + std::to_string(i) + " ? 0 : ";
	}
	deep += "1;";
	const std::string refused[] = {
		"nplurals=2; plural=n>1 ? 1;",
		"nplurals=2; plural=n>1 : 1;",
		"nplurals=3; plural=n==1 ? 0 : n==2 ? 1;",
		"nplurals=3; plural=(n==1 ? 0 : 1) : 2;",
		deep,
	};
	for (const std::string &text : refused) {
		ErrorCapture capture;
		PluralRules *rules = PluralRules::parse(text.c_str());
		EXPECT_EQ(rules, nullptr) << text;
		if (rules) {
			memdelete(rules);
		}
		ASSERT_FALSE(capture.errors.empty()) << text;
		EXPECT_EQ(capture.errors.back().message, "Invalid plural rules format. Unmatched `?` or `:`, or conditions nested too deeply, in `plural` expression.");
	}
}

// Nested conditionals inside parentheses and in the true branch take their own ":".
TEST_F(PluralRulesTest, NestedConditionalsFollowC) {
	EXPECT_EQ(indices("nplurals=3; plural=n==1 ? ((n>0) ? 0 : 1) : 2;", { 0, 1, 2 }), std::vector<int>({ 2, 0, 2 }));
	EXPECT_EQ(indices("nplurals=4; plural=n<10 ? n<5 ? 0 : 1 : n<20 ? 2 : 3;", { 1, 7, 12, 30 }), std::vector<int>({ 0, 1, 2, 3 }));
}

TEST_F(PluralRulesTest, CallsInRuleTextsAreNotRun) {
	ErrorCapture capture;
	// Rule texts come from catalogues: only constant calls may run, so a method that changes its
	// value (here it would give n back) fails the evaluation and gives form 0.
	EXPECT_EQ(indices("nplurals=4; plural=[n].pop_back();", { 3 }), std::vector<int>({ 0 }));
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().message, "Cannot evaluate expression \"[n].pop_back()\".");
}

TEST_F(PluralRulesTest, UnparsableExpressionGivesZeroOncePerCount) {
	PluralRules *rules = PluralRules::parse("nplurals=2; plural=n ==;");
	ASSERT_NE(rules, nullptr);
	ErrorCapture capture;
	EXPECT_EQ(rules->evaluate(5), 0);
	EXPECT_EQ(rules->evaluate(5), 0);
	ASSERT_EQ(capture.errors.size(), 1u) << "a cached count is not parsed again";
	EXPECT_EQ(capture.errors[0].error, "Condition \"err != OK\" is true. Returning: 0");
	EXPECT_EQ(capture.errors[0].message.rfind("Cannot parse expression \"n ==\". Error: ", 0), 0u) << capture.errors[0].message;
	memdelete(rules);
}

TEST_F(PluralRulesTest, MemoKeepsTheLast64Counts) {
	PluralRules *rules = PluralRules::parse("nplurals=2; plural=n ==;");
	ASSERT_NE(rules, nullptr);
	ErrorCapture capture;
	for (int n = 0; n < 65; n++) {
		rules->evaluate(n);
	}
	ASSERT_EQ(capture.errors.size(), 65u);
	rules->evaluate(64); // Still held.
	EXPECT_EQ(capture.errors.size(), 65u);
	rules->evaluate(0); // Evicted by the 65th count.
	EXPECT_EQ(capture.errors.size(), 66u);
	memdelete(rules);
}

// Every rule text of the locale tables against gettext's own evaluation (the table is written by
// tools/gen_plural_rule_cases.py): counts 0..10000 and large counts.
TEST_F(PluralRulesTest, TableRulesAgreeWithGettext) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/string/plural_rule_cases.txt");
	ASSERT_TRUE(file.good());
	std::string line;
	int rows = 0;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::istringstream fields(line);
		std::string rule, runs, large;
		std::getline(fields, rule, '\t');
		std::getline(fields, runs, '\t');
		std::getline(fields, large, '\t');
		PluralRules *rules = PluralRules::parse(String::parse_utf8(rule.c_str()));
		ASSERT_NE(rules, nullptr) << rule;

		int n = 0;
		int mismatches = 0;
		std::istringstream run_list(runs);
		std::string run;
		while (std::getline(run_list, run, ',')) {
			const int index = std::stoi(run.substr(0, run.find('*')));
			const int count = std::stoi(run.substr(run.find('*') + 1));
			for (int k = 0; k < count; k++, n++) {
				const int got = rules->evaluate(n);
				if (got != index && mismatches++ < 3) {
					ADD_FAILURE() << rule << " n=" << n << ": " << got << " where gettext gives " << index;
				}
			}
		}
		EXPECT_EQ(n, 10001) << rule;
		std::istringstream large_list(large);
		std::string item;
		while (std::getline(large_list, item, ',')) {
			const int count = std::stoi(item.substr(0, item.find('=')));
			const int index = std::stoi(item.substr(item.find('=') + 1));
			EXPECT_EQ(rules->evaluate(count), index) << rule << " n=" << count;
		}
		EXPECT_GE(rules->get_nplurals(), 1);
		memdelete(rules);
		rows++;
	}
	EXPECT_EQ(rows, 30);
}

TEST(LRUCacheTest, EvictsLeastRecentlyUsed) {
	LRUCache<int, int> cache(2);
	cache.insert(1, 10);
	cache.insert(2, 20);
	ASSERT_NE(cache.getptr(1), nullptr); // 1 becomes the most recent.
	cache.insert(3, 30); // Evicts 2.
	EXPECT_EQ(cache.getptr(2), nullptr);
	ASSERT_NE(cache.getptr(1), nullptr);
	EXPECT_EQ(*cache.getptr(1), 10);
	EXPECT_EQ(*cache.getptr(3), 30);
	cache.insert(3, 31); // Replaces in place of a new entry.
	EXPECT_EQ(cache.size(), 2);
	EXPECT_EQ(*cache.getptr(3), 31);
}

} // namespace
