// FuzzySearch: matches a typed query against candidate texts (file paths, menu items) for search
// boxes. The query is cut into words; each word must be found in a candidate as a substring, or
// as its characters in order with a few missing, and every find is scored; best results first.
#pragma once

#include "core/math/vector2i.h"
#include "core/string/ustring.h"
#include "core/templates/vector.h"

// One word of the query.
struct FuzzySearchToken {
	// Position of the word in the query, from 0.
	int query_index = -1;
	// The word, lower-cased unless the search is case-sensitive.
	String text;
};

// One way of finding one token in a candidate: the runs of consecutive characters found.
// Intervals are (first, last) positions, both inclusive; (-1, -1) is the empty interval.
class FuzzyTokenMatch {
public:
	// Number of token characters found.
	int found_count = 0;
	int token_length = 0;
	// The token's query_index; -1 while the match is not set up.
	int token_index = -1;
	// Union of the intervals of the runs.
	Vector2i interval = Vector2i(-1, -1);
	int score = 0;
	// The runs found: x is the start position, y the length.
	Vector<Vector2i> runs;

	ZN_INLINE int get_miss_count() const { return token_length - found_count; }
	// Records p_length characters found from p_start on.
	void add_substring(int p_start, int p_length);
	// True when both intervals are valid and overlap.
	bool intersects(const Vector2i &p_other) const;
};

// One candidate that matched every token.
class FuzzySearchResult {
	friend class FuzzySearch;

	// Scores p_match against this result's target and stores the score in the match.
	void score_match(FuzzyTokenMatch &p_match, bool p_case_insensitive) const;
	// One more point when the tokens were found in the order they were typed.
	void apply_order_bonus();

public:
	// Misses still allowed for the tokens not yet matched.
	int misses_left = 0;
	// Union of the accepted matches' intervals.
	Vector2i covered_interval = Vector2i(-1, -1);
	// The candidate text as given.
	String target;
	int score = 0;
	// Position of the candidate in the searched list.
	int candidate_index = -1;
	// Position of the last '/' in the target, -1 when there is none.
	int last_slash = -1;
	// The accepted match of each token, in the order the tokens were matched.
	Vector<FuzzyTokenMatch> accepted_matches;
};

class FuzzySearch {
	// The query's words, longest first (equal lengths in query order).
	Vector<FuzzySearchToken> tokens;
	bool case_sensitive = false;

	// Finds p_token's characters in order from p_offset, allowing up to p_miss_budget of them to
	// be absent; false when more are absent.
	bool _search_subsequence(const FuzzySearchToken &p_token, FuzzyTokenMatch &r_match, const String &p_text, int p_offset, int p_miss_budget) const;
	// Drops the results scoring far below the best, keeps the max_results best, best first.
	void _cull_and_sort(Vector<FuzzySearchResult> &r_results) const;

public:
	// First position of a candidate where a token may be found (a negative value counts as 0).
	int start_offset = 0;
	// Most results search_all returns; must not be negative.
	int max_results = 100;
	// Misses allowed over all tokens of one candidate.
	int max_misses = 2;
	// Tokens may be found as subsequences, not only as exact substrings.
	bool match_subsequences = true;

	// Splits p_query at spaces into the tokens to search for.
	void set_query(const String &p_query, bool p_case_sensitive = false);
	const Vector<FuzzySearchToken> &get_tokens() const { return tokens; }
	bool is_case_sensitive() const { return case_sensitive; }

	// Matches one candidate; fills r_result (its candidate_index is kept) and returns true when
	// every token was found.
	bool search(const String &p_target, FuzzySearchResult &r_result) const;
	// Matches every candidate; r_results gets the matching ones, best first, at most max_results.
	void search_all(const Vector<String> &p_targets, Vector<FuzzySearchResult> &r_results) const;
};
