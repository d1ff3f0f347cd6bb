// FuzzySearch: query tokens, the matching and scoring of one candidate (a table of cases), the
// shared miss budget, the cut of weak results, the limit and the order of results over a small
// list of project file paths.
#include "core/string/fuzzy_search.h"

#include "tests/core/string/string_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

String from_u8(const char *p_text) {
	return String::parse_utf8(p_text);
}

Vector<String> to_strings(const std::vector<const char *> &p_texts) {
	Vector<String> result;
	for (const char *text : p_texts) {
		result.push_back(from_u8(text));
	}
	return result;
}

std::vector<int> candidate_indices(const Vector<FuzzySearchResult> &p_results) {
	std::vector<int> indices;
	for (const FuzzySearchResult &result : p_results) {
		indices.push_back(result.candidate_index);
	}
	return indices;
}

std::vector<std::string> result_targets(const Vector<FuzzySearchResult> &p_results) {
	std::vector<std::string> targets;
	for (const FuzzySearchResult &result : p_results) {
		targets.push_back(to_std(result.target));
	}
	return targets;
}

// Each result ranks before or equal to the next: higher score, then shorter text, then code
// points ascending.
void expect_best_first(const Vector<FuzzySearchResult> &p_results) {
	for (int64_t i = 1; i < p_results.size(); i++) {
		const FuzzySearchResult &a = p_results[i - 1];
		const FuzzySearchResult &b = p_results[i];
		SCOPED_TRACE(to_std(a.target) + " before " + to_std(b.target));
		ASSERT_GE(a.score, b.score);
		if (a.score == b.score) {
			ASSERT_LE(a.target.length(), b.target.length());
			if (a.target.length() == b.target.length()) {
				ASSERT_FALSE(b.target < a.target);
			}
		}
	}
}

std::vector<std::pair<int, int>> runs_of(const FuzzyTokenMatch &p_match) {
	std::vector<std::pair<int, int>> runs;
	for (const Vector2i &run : p_match.runs) {
		runs.emplace_back(run.x, run.y);
	}
	return runs;
}

// A small game project, as a file dialog or quick-open box would list it.
const std::vector<const char *> PROJECT_FILES = {
	"project.zunar", // 0
	"icon.svg",
	"scenes/main.zscn",
	"scenes/player.zscn",
	"scenes/enemy.zscn",
	"scenes/ui/hud.zscn", // 5
	"scenes/ui/pause_menu.zscn",
	"scenes/ui/main_menu.zscn",
	"scenes/levels/level_01.zscn",
	"scenes/levels/level_02.zscn",
	"scenes/levels/level_boss.zscn", // 10
	"scripts/player.qz",
	"scripts/player_controller.qz",
	"scripts/enemy_ai.qz",
	"scripts/game_state.qz",
	"scripts/ui/hud.qz", // 15
	"scripts/ui/main_menu.qz",
	"scripts/autoload/save_manager.qz",
	"scripts/autoload/audio_manager.qz",
	"assets/sprites/player/idle.png",
	"assets/sprites/player/run.png", // 20
	"assets/sprites/player/jump.png",
	"assets/sprites/enemies/slime.png",
	"assets/sprites/enemies/bat.png",
	"assets/tilesets/forest.zres",
	"assets/tilesets/cave.zres", // 25
	"assets/audio/music/theme.ogg",
	"assets/audio/sfx/jump.wav",
	"assets/audio/sfx/hit.wav",
	"assets/audio/sfx/coin.wav",
	"assets/fonts/pixel.ttf", // 30
	"assets/shaders/outline.zshader",
	"assets/shaders/water.zshader",
	"resources/player_stats.zres",
	"resources/enemy_stats.zres",
	"addons/dialogue/plugin.cfg", // 35
	"addons/dialogue/dialogue_box.zscn",
	"tests/test_player.qz",
	"export_presets.cfg",
	"README.md",
};

// ---- Tokens

TEST(FuzzySearch, QueryIsSplitAtSpacesLongestTokenFirst) {
	FuzzySearch search;
	search.set_query("  ui Main  MENU x ", false);
	EXPECT_FALSE(search.is_case_sensitive());
	const Vector<FuzzySearchToken> &tokens = search.get_tokens();
	ASSERT_EQ(tokens.size(), 4);
	// Longest first; "main" and "menu" keep their query order, as do the rest.
	EXPECT_EQ(to_std(tokens[0].text), "main");
	EXPECT_EQ(tokens[0].query_index, 1);
	EXPECT_EQ(to_std(tokens[1].text), "menu");
	EXPECT_EQ(tokens[1].query_index, 2);
	EXPECT_EQ(to_std(tokens[2].text), "ui");
	EXPECT_EQ(tokens[2].query_index, 0);
	EXPECT_EQ(to_std(tokens[3].text), "x");
	EXPECT_EQ(tokens[3].query_index, 3);

	// Setting the query again replaces the tokens; case is kept when case-sensitive, and only
	// the space separates words.
	search.set_query(from_u8("Caf\xC3\x89\tBar"), true);
	EXPECT_TRUE(search.is_case_sensitive());
	ASSERT_EQ(search.get_tokens().size(), 1);
	EXPECT_EQ(to_std(search.get_tokens()[0].text), "Caf\xC3\x89\tBar");

	search.set_query(from_u8("Caf\xC3\x89"), false);
	ASSERT_EQ(search.get_tokens().size(), 1);
	EXPECT_EQ(to_std(search.get_tokens()[0].text), "caf\xC3\xA9");

	search.set_query("   ", false);
	EXPECT_TRUE(search.get_tokens().is_empty());
}

// ---- Matches and intervals

TEST(FuzzySearch, TokenMatchRunsAndIntervals) {
	FuzzyTokenMatch match;
	EXPECT_EQ(match.token_index, -1);
	EXPECT_EQ(match.interval, Vector2i(-1, -1));
	match.token_length = 5;
	EXPECT_EQ(match.get_miss_count(), 5);
	// The empty interval intersects nothing, not even itself.
	EXPECT_FALSE(match.intersects(Vector2i(-1, -1)));
	EXPECT_FALSE(match.intersects(Vector2i(0, 10)));

	match.add_substring(4, 2);
	EXPECT_EQ(match.interval, Vector2i(4, 5));
	match.add_substring(1, 1);
	EXPECT_EQ(match.interval, Vector2i(1, 5));
	EXPECT_EQ(match.found_count, 3);
	EXPECT_EQ(match.get_miss_count(), 2);
	EXPECT_EQ(runs_of(match), (std::vector<std::pair<int, int>>{ { 4, 2 }, { 1, 1 } }));

	EXPECT_TRUE(match.intersects(Vector2i(5, 9))); // Touches the last position.
	EXPECT_TRUE(match.intersects(Vector2i(0, 1)));
	EXPECT_TRUE(match.intersects(Vector2i(2, 3))); // Inside the union, between the runs.
	EXPECT_FALSE(match.intersects(Vector2i(6, 9)));
	EXPECT_FALSE(match.intersects(Vector2i(0, 0)));
	EXPECT_FALSE(match.intersects(Vector2i(3, 2))); // Not a valid interval.
	EXPECT_FALSE(match.intersects(Vector2i(-1, -1)));
}

// ---- One candidate

struct MatchCase {
	const char *name;
	const char *query;
	const char *target;
	bool case_sensitive;
	bool subsequences;
	int max_misses;
	bool matches;
	int score;
	// Runs of the first accepted match (x start, y length).
	std::vector<std::pair<int, int>> first_runs;
};

TEST(FuzzySearch, ScoresOfSingleCandidates) {
	const std::vector<MatchCase> cases = {
		// 2 x 2 doubled (no '/', so in the file name), +4 at the end, +100 whole token, +1 order.
		{ "substring at the end", "ab", "xab", false, true, 2, true, 113, { { 1, 2 } } },
		// Last '/' at 1: 1 doubled, +4 after the '/', +100, +1.
		{ "file name after slash", "b", "a/b", false, false, 2, true, 107, { { 2, 1 } } },
		// Before the last '/' nothing is doubled; the later find scores more and wins.
		{ "best of several finds", "b", "b/a/b", false, false, 2, true, 107, { { 4, 1 } } },
		{ "exact case", "ab", "ab", false, true, 2, true, 113, { { 0, 2 } } },
		{ "other case costs 3", "ab", "AB", false, true, 2, true, 110, { { 0, 2 } } },
		{ "upper-case query folded", "AB", "xAB", false, false, 2, true, 110, { { 1, 2 } } },
		{ "case-sensitive hit", "AB", "xAB", true, false, 2, true, 113, { { 1, 2 } } },
		{ "case-sensitive miss", "AB", "xab", true, false, 2, false, 0, {} },
		// One run of 2 found with one miss: -20 + 4 doubled + 4 at the start, +1.
		{ "run continues across a miss", "abc", "ac", false, true, 2, true, -7, { { 0, 2 } } },
		{ "query longer than target", "abcdef", "abc", false, true, 2, false, 0, {} },
		// One run of 3 touching both ends, not the whole token: 3 x 3 doubled + 4, three misses, +1.
		{ "query longer, enough misses", "abcdef", "abc", false, true, 3, true, 18 + 4 - 60 + 1, { { 0, 3 } } },
		{ "query longer, exact only", "abcdef", "abc", false, false, 3, false, 0, {} },
		// Three runs of one letter, each touching an '_' or an end: 3 x (2 + 4), +1.
		{ "scattered subsequence", "abc", "a_b_c", false, true, 2, true, 19, { { 0, 1 }, { 2, 1 }, { 4, 1 } } },
		{ "scattered, exact only", "abc", "a_b_c", false, false, 2, false, 0, {} },
		// Equal scores: the first find is kept.
		{ "tie keeps first find", "a", "xaxax", false, false, 2, true, 103, { { 1, 1 } } },
		{ "word boundary underscore", "b", "a_bc", false, false, 2, true, 107, { { 2, 1 } } },
		{ "word boundary hyphen", "b", "a-bc", false, false, 2, true, 107, { { 2, 1 } } },
		{ "word boundary full stop", "b", "a.bc", false, false, 2, true, 107, { { 2, 1 } } },
		{ "word boundary backslash", "b", "a\\bc", false, false, 2, true, 107, { { 2, 1 } } },
		{ "space is no boundary", "b", "a bc", false, false, 2, true, 103, { { 2, 1 } } },
		{ "case change is no boundary", "B", "aBc", true, false, 2, true, 103, { { 1, 1 } } },
		// 4 x 4 doubled, +4, +100, -3 for the folded É, +1.
		{ "non-ASCII case folding", "caf\xC3\xA9", "CAF\xC3\x89.txt", false, true, 2, true, 134, { { 0, 4 } } },
		// A token no longer than the miss budget never fails: no character found, -20 each.
		{ "nothing found within budget", "zz", "abc", false, true, 2, true, -39, {} },
		{ "nothing found beyond budget", "zzz", "abc", false, true, 2, false, 0, {} },
		{ "no misses allowed", "abc", "ac", false, true, 0, false, 0, {} },
		// A negative miss allowance counts as none.
		{ "negative misses as none", "ab", "ab", false, true, -5, true, 113, { { 0, 2 } } },
		{ "empty target", "a", "", false, false, 2, false, 0, {} },
		{ "empty target within budget", "a", "", false, true, 2, true, -19, {} },
	};

	for (const MatchCase &c : cases) {
		SCOPED_TRACE(c.name);
		FuzzySearch search;
		search.match_subsequences = c.subsequences;
		search.max_misses = c.max_misses;
		search.set_query(from_u8(c.query), c.case_sensitive);

		FuzzySearchResult result;
		result.candidate_index = 7;
		const bool matched = search.search(from_u8(c.target), result);
		ASSERT_EQ(matched, c.matches);
		EXPECT_EQ(to_std(result.target), c.target);
		EXPECT_EQ(result.candidate_index, 7);
		if (!c.matches) {
			continue;
		}
		EXPECT_EQ(result.score, c.score);
		ASSERT_EQ(result.accepted_matches.size(), 1);
		const FuzzyTokenMatch &match = result.accepted_matches[0];
		EXPECT_EQ(match.token_index, 0);
		EXPECT_EQ(runs_of(match), c.first_runs);
		EXPECT_EQ(result.misses_left, MAX(c.max_misses, 0) - match.get_miss_count());
		EXPECT_EQ(result.covered_interval, match.interval);
	}
}

TEST(FuzzySearch, LastSlashAndOffset) {
	FuzzySearch search;
	search.match_subsequences = false;
	search.set_query("ab");

	FuzzySearchResult result;
	ASSERT_TRUE(search.search("dir/sub/abxab", result));
	EXPECT_EQ(result.last_slash, 7);
	// Both finds score alike; the first is kept.
	EXPECT_EQ(runs_of(result.accepted_matches[0]), (std::vector<std::pair<int, int>>{ { 8, 2 } }));

	search.start_offset = 9;
	ASSERT_TRUE(search.search("dir/sub/abxab", result));
	EXPECT_EQ(runs_of(result.accepted_matches[0]), (std::vector<std::pair<int, int>>{ { 11, 2 } }));

	search.start_offset = 12;
	EXPECT_FALSE(search.search("dir/sub/abxab", result));
	search.start_offset = 100;
	EXPECT_FALSE(search.search("dir/sub/abxab", result));

	// A negative offset counts as the start of the text, not from its end.
	search.start_offset = -2;
	ASSERT_TRUE(search.search("abxab", result));
	EXPECT_EQ(runs_of(result.accepted_matches[0]), (std::vector<std::pair<int, int>>{ { 0, 2 } }));

	search.start_offset = 0;
	ASSERT_TRUE(search.search("xab", result));
	EXPECT_EQ(result.last_slash, -1);
}

TEST(FuzzySearch, TokensMayNotOverlapAndOrderBonus) {
	FuzzySearch search;
	search.set_query("ab ba");

	FuzzySearchResult result;
	ASSERT_TRUE(search.search("abba", result));
	ASSERT_EQ(result.accepted_matches.size(), 2);
	// Equal lengths: "ab" is matched first and claims 0-1; "ba" at 1-2 would overlap it.
	EXPECT_EQ(result.accepted_matches[0].token_index, 0);
	EXPECT_EQ(result.accepted_matches[0].interval, Vector2i(0, 1));
	EXPECT_EQ(result.accepted_matches[1].token_index, 1);
	EXPECT_EQ(result.accepted_matches[1].interval, Vector2i(2, 3));
	EXPECT_EQ(result.covered_interval, Vector2i(0, 3));
	EXPECT_EQ(result.score, 112 + 112 + 1);

	// Found in the reverse of the typed order: no bonus.
	ASSERT_TRUE(search.search("ba ab", result));
	ASSERT_EQ(result.accepted_matches.size(), 2);
	EXPECT_EQ(result.accepted_matches[0].interval, Vector2i(3, 4));
	EXPECT_EQ(result.accepted_matches[1].interval, Vector2i(0, 1));
	EXPECT_EQ(result.score, 112 + 112);

	// "ba" whole would overlap "ab"; only its 'a' after it is left, with one miss:
	// 112 + (-20 + 2 + 4) + 1.
	ASSERT_TRUE(search.search("aba", result));
	EXPECT_EQ(runs_of(result.accepted_matches[1]), (std::vector<std::pair<int, int>>{ { 2, 1 } }));
	EXPECT_EQ(result.score, 99);
	search.match_subsequences = false;
	EXPECT_FALSE(search.search("aba", result));
}

TEST(FuzzySearch, OrderBonusWithManyTokens) {
	// 40 one-letter tokens against "a_a_…a_": every 'a' sits between word boundaries and scores
	// 2 + 4 + 100; each token takes the first 'a' the earlier ones left free.
	String query;
	String target;
	for (int i = 0; i < 40; i++) {
		query += "a ";
		target += "a_";
	}
	FuzzySearch search;
	search.set_query(query);
	FuzzySearchResult result;
	ASSERT_TRUE(search.search(target, result));
	ASSERT_EQ(result.accepted_matches.size(), 40);
	EXPECT_EQ(result.accepted_matches[39].interval, Vector2i(78, 78));
	EXPECT_EQ(result.score, 40 * 106 + 1);

	// A first word found at the very end breaks the typed order.
	search.set_query(String("b ") + query);
	ASSERT_TRUE(search.search(target + "b", result));
	ASSERT_EQ(result.accepted_matches.size(), 41);
	EXPECT_EQ(result.score, 41 * 106);
}

TEST(FuzzySearch, MissingTokenWithinBudget) {
	FuzzySearch search;
	search.set_query("ab x");
	FuzzySearchResult result;
	ASSERT_TRUE(search.search("abc", result));
	ASSERT_EQ(result.accepted_matches.size(), 2);
	const FuzzyTokenMatch &x = result.accepted_matches[1];
	EXPECT_EQ(x.token_index, 1);
	EXPECT_EQ(x.found_count, 0);
	EXPECT_TRUE(x.runs.is_empty());
	EXPECT_EQ(x.interval, Vector2i(-1, -1));
	EXPECT_EQ(x.score, -20);
	// "ab" scores 112; x's start of -1 comes before ab's 0, so no order bonus.
	EXPECT_EQ(result.score, 112 - 20);
	EXPECT_EQ(result.misses_left, 1);
	EXPECT_EQ(result.covered_interval, Vector2i(0, 1));

	search.match_subsequences = false;
	EXPECT_FALSE(search.search("abc", result));
}

TEST(FuzzySearch, MissBudgetIsShared) {
	FuzzySearch search; // max_misses 2
	FuzzySearchResult result;

	// Each token alone fits in the budget ...
	search.set_query("azz");
	ASSERT_TRUE(search.search("ab", result));
	EXPECT_EQ(result.misses_left, 0);
	search.set_query("byy");
	ASSERT_TRUE(search.search("ab", result));
	EXPECT_EQ(result.misses_left, 0);
	// ... both together do not.
	search.set_query("azz byy");
	EXPECT_FALSE(search.search("ab", result));

	search.max_misses = 4;
	ASSERT_TRUE(search.search("ab", result));
	EXPECT_EQ(result.misses_left, 0);
	// azz: -40 + 2 + 4 (start); byy: -40 + 2 + 4 (end); in typed order, +1.
	EXPECT_EQ(result.score, -34 - 34 + 1);
}

TEST(FuzzySearch, EmptyQueryMatchesEverything) {
	FuzzySearch search;
	search.set_query("");
	FuzzySearchResult result;
	ASSERT_TRUE(search.search("anything/at/all.txt", result));
	EXPECT_EQ(result.score, 1);
	EXPECT_TRUE(result.accepted_matches.is_empty());
	ASSERT_TRUE(search.search("", result));
	EXPECT_EQ(result.score, 1);

	Vector<FuzzySearchResult> results;
	search.search_all(to_strings({ "bb", "a", "c", "ab" }), results);
	// All score 1: shorter first, then by code points.
	EXPECT_EQ(result_targets(results), (std::vector<std::string>{ "a", "c", "ab", "bb" }));
	EXPECT_EQ(candidate_indices(results), (std::vector<int>{ 1, 2, 3, 0 }));
}

TEST(FuzzySearch, ResultCanBeReused) {
	FuzzySearch search;
	search.set_query("ab");
	FuzzySearchResult result;
	result.candidate_index = 3;
	ASSERT_TRUE(search.search("xab", result));
	ASSERT_TRUE(search.search("ab", result));
	// Nothing of the first search is left over.
	EXPECT_EQ(result.score, 113);
	ASSERT_EQ(result.accepted_matches.size(), 1);
	EXPECT_EQ(result.covered_interval, Vector2i(0, 1));
	EXPECT_EQ(result.misses_left, 2);
	EXPECT_EQ(result.candidate_index, 3);
	EXPECT_EQ(to_std(result.target), "ab");

	// The same query can be searched again without being set again.
	ASSERT_TRUE(search.search("xab", result));
	EXPECT_EQ(result.score, 113);
	EXPECT_EQ(result.accepted_matches[0].interval, Vector2i(1, 2));
}

// ---- Lists: the cut, the limit and the order

TEST(FuzzySearch, WeakResultsAreCut) {
	FuzzySearch search;
	Vector<FuzzySearchResult> results;

	// A lone negative result is cut: the best counts as 0, the average is -7, the cut -6.3.
	search.set_query("abc");
	search.search_all(to_strings({ "ac" }), results);
	EXPECT_TRUE(results.is_empty());

	// A lone weak positive result is its own best and average, and stays.
	search.search_all(to_strings({ "a_b_c" }), results);
	ASSERT_EQ(results.size(), 1);
	EXPECT_EQ(results[0].score, 19);

	// Beside a strong one (scores 19, 123, -7: average 45) the cut is 30: only 123 stays.
	search.search_all(to_strings({ "a_b_c", "abc", "ac" }), results);
	ASSERT_EQ(results.size(), 1);
	EXPECT_EQ(results[0].candidate_index, 1);
	EXPECT_EQ(results[0].score, 123);

	// Below 30 but above a cut pulled down by a very weak result: kept, best first.
	search.search_all(to_strings({ "ac", "a_b_c", "a_b_c_" }), results);
	EXPECT_EQ(candidate_indices(results), (std::vector<int>{ 1, 2 }));
}

TEST(FuzzySearch, MaxResults) {
	// 150 strong results given in a scrambled order; all score alike and have the same length,
	// so the best are the smallest names.
	Vector<String> targets;
	for (int i = 0; i < 150; i++) {
		const int n = (i * 37) % 150;
		targets.push_back(String("level_") + char32_t('0' + n / 100) + char32_t('0' + n / 10 % 10) + char32_t('0' + n % 10) + ".zscn");
	}
	FuzzySearch search;
	search.set_query("level");
	Vector<FuzzySearchResult> results;
	search.search_all(targets, results);
	ASSERT_EQ(results.size(), 100); // The default limit.
	for (int i = 0; i < 100; i++) {
		const String expected = String("level_") + char32_t('0' + i / 100) + char32_t('0' + i / 10 % 10) + char32_t('0' + i % 10) + ".zscn";
		ASSERT_EQ(to_std(results[i].target), to_std(expected)) << "at " << i;
		ASSERT_TRUE(targets[results[i].candidate_index] == results[i].target);
	}

	search.max_results = 1;
	search.search_all(targets, results);
	ASSERT_EQ(results.size(), 1);
	EXPECT_EQ(to_std(results[0].target), "level_000.zscn");

	search.max_results = 150;
	search.search_all(targets, results);
	ASSERT_EQ(results.size(), 150);
	EXPECT_EQ(to_std(results[149].target), "level_149.zscn");
	expect_best_first(results);

	search.max_results = 0;
	search.search_all(targets, results);
	EXPECT_TRUE(results.is_empty());
}

TEST(FuzzySearch, NegativeMaxResultsIsRejected) {
	FuzzySearch search;
	search.set_query("a");
	search.max_results = -1;
	Vector<FuzzySearchResult> results;
	results.push_back(FuzzySearchResult());
	{
		ErrorCapture capture;
		search.search_all(to_strings({ "a", "ab" }), results);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "FuzzySearch::search_all");
		EXPECT_EQ(capture.errors[0].error, "Condition \"max_results < 0\" is true.");
		EXPECT_EQ(capture.errors[0].message, "The maximum number of fuzzy search results cannot be negative.");
	}
	EXPECT_TRUE(results.is_empty());
}

TEST(FuzzySearch, ProjectFilesSingleWord) {
	FuzzySearch search;
	search.set_query("Player");
	Vector<FuzzySearchResult> results;
	search.search_all(to_strings(PROJECT_FILES), results);

	// "player" whole in the file name scores 36 doubled + 4 + 100 + 1 = 177; ties by length.
	// Inside a folder name it is not doubled: 141, ties of equal length by code points.
	EXPECT_EQ(candidate_indices(results), (std::vector<int>{ 11, 3, 37, 33, 12, 20, 19, 21 }));
	ASSERT_EQ(results.size(), 8);
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(results[i].score, 177) << to_std(results[i].target);
	}
	for (int i = 5; i < 8; i++) {
		EXPECT_EQ(results[i].score, 141) << to_std(results[i].target);
	}
	// In "scripts/player.qz" the 'p' of "scripts" starts an earlier, weaker try; the whole word wins.
	EXPECT_EQ(runs_of(results[0].accepted_matches[0]), (std::vector<std::pair<int, int>>{ { 8, 6 } }));
	expect_best_first(results);

	search.max_results = 3;
	search.search_all(to_strings(PROJECT_FILES), results);
	EXPECT_EQ(candidate_indices(results), (std::vector<int>{ 11, 3, 37 }));
}

TEST(FuzzySearch, ProjectFilesSeveralWords) {
	FuzzySearch search;
	search.set_query("UI menu");
	Vector<FuzzySearchResult> results;
	search.search_all(to_strings(PROJECT_FILES), results);

	// "menu" whole in the file name: 16 doubled + 4 + 100 = 136; "ui" whole in a folder name:
	// 4 + 4 + 100 = 108; typed order kept, +1.
	ASSERT_GE(results.size(), 3);
	EXPECT_EQ(result_targets(results)[0], "scripts/ui/main_menu.qz");
	EXPECT_EQ(result_targets(results)[1], "scenes/ui/main_menu.zscn");
	EXPECT_EQ(result_targets(results)[2], "scenes/ui/pause_menu.zscn");
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(results[i].score, 245) << to_std(results[i].target);
		EXPECT_EQ(results[i].accepted_matches.size(), 2);
	}
	// The partial finds elsewhere ("hud" with a stray 'u', "audio_manager", ...) score below
	// zero and are cut.
	EXPECT_EQ(candidate_indices(results), (std::vector<int>{ 16, 7, 6 }));
	FuzzySearchResult hud;
	ASSERT_TRUE(search.search("scenes/ui/hud.zscn", hud));
	EXPECT_LT(hud.score, 0);

	// With exact substrings only, just the three contain both words.
	search.match_subsequences = false;
	search.search_all(to_strings(PROJECT_FILES), results);
	EXPECT_EQ(candidate_indices(results), (std::vector<int>{ 16, 7, 6 }));
}

TEST(FuzzySearch, ProjectFilesCaseSensitive) {
	FuzzySearch search;
	search.match_subsequences = false;
	search.set_query("README", true);
	Vector<FuzzySearchResult> results;
	search.search_all(to_strings(PROJECT_FILES), results);
	EXPECT_EQ(candidate_indices(results), (std::vector<int>{ 39 }));

	search.set_query("readme", true);
	search.search_all(to_strings(PROJECT_FILES), results);
	EXPECT_TRUE(results.is_empty());

	// Case-insensitive, the same word matches and pays the case penalty.
	search.set_query("readme", false);
	search.search_all(to_strings(PROJECT_FILES), results);
	ASSERT_EQ(results.size(), 1);
	EXPECT_EQ(results[0].score, 36 * 2 + 4 + 100 - 3 + 1);
}

TEST(FuzzySearch, EmptyCandidateList) {
	FuzzySearch search;
	search.set_query("x");
	Vector<FuzzySearchResult> results;
	results.push_back(FuzzySearchResult());
	search.search_all(Vector<String>(), results);
	EXPECT_TRUE(results.is_empty());
}

} // namespace
