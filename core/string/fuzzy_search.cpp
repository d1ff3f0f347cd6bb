// FuzzySearch: token matching, scoring and the ordering of results.
// Every token of the query must be found in a candidate without overlapping another token's
// find; the score rewards long runs, runs in the file-name part, at word edges and in exact case.
#include "core/string/fuzzy_search.h"

#include "core/templates/local_vector.h"
#include "core/templates/sort_array.h"

#include <climits>
#include <utility>

namespace {

// Each missing token character costs this much; a match that needed case folding costs a bit.
constexpr int64_t MISS_PENALTY = 20;
constexpr int64_t CASE_MISMATCH_PENALTY = 3;
// Bonuses of one run: touching a word boundary, and holding the whole token.
constexpr int64_t BOUNDARY_BONUS = 4;
constexpr int64_t WHOLE_TOKEN_BONUS = 100;
// Results scoring at least this much always survive the cut.
constexpr float CUT_CEILING = 30.0f;
// The cut lies this fraction of the way from the average score to the best one.
constexpr float CUT_FRACTION = 0.1f;
// Order-bonus scratch kept on the stack up to this many tokens.
constexpr int ORDER_SCRATCH_SIZE = 32;

ZN_INLINE bool interval_is_valid(const Vector2i &p_interval) {
	return p_interval.x >= 0 && p_interval.y >= p_interval.x;
}

ZN_INLINE bool intervals_intersect(const Vector2i &p_a, const Vector2i &p_b) {
	return interval_is_valid(p_a) && interval_is_valid(p_b) && p_a.x <= p_b.y && p_b.x <= p_a.y;
}

ZN_INLINE Vector2i extend_interval(const Vector2i &p_a, const Vector2i &p_b) {
	if (!interval_is_valid(p_a)) {
		return p_b;
	}
	if (!interval_is_valid(p_b)) {
		return p_a;
	}
	return Vector2i(MIN(p_a.x, p_b.x), MAX(p_a.y, p_b.y));
}

// Scores are summed in 64 bits and stored saturated, so absurdly long queries cannot wrap them.
ZN_INLINE int saturate_score(int64_t p_score) {
	return int(CLAMP(p_score, int64_t(INT_MIN), int64_t(INT_MAX)));
}

ZN_INLINE bool is_path_word_separator(char32_t p_char) {
	return p_char == '/' || p_char == '\\' || p_char == '-' || p_char == '_' || p_char == '.';
}

// Before the first character, after the last one, or on a separator character.
bool is_on_word_boundary(const String &p_text, int p_pos) {
	if (p_pos == -1 || p_pos == p_text.length()) {
		return true;
	}
	if (p_pos < 0 || p_pos > p_text.length()) {
		return false;
	}
	return is_path_word_separator(p_text[p_pos]);
}

// Longer tokens first so that they claim their positions before shorter ones; equal lengths in
// the order they were typed.
struct TokenOrder {
	bool operator()(const FuzzySearchToken &p_a, const FuzzySearchToken &p_b) const {
		const int len_a = p_a.text.length();
		const int len_b = p_b.text.length();
		if (len_a != len_b) {
			return len_a > len_b;
		}
		return p_a.query_index < p_b.query_index;
	}
};

// Best first: higher score, then shorter text, then code-point order of the text.
struct ResultOrder {
	bool operator()(const FuzzySearchResult &p_a, const FuzzySearchResult &p_b) const {
		if (p_a.score != p_b.score) {
			return p_a.score > p_b.score;
		}
		const int len_a = p_a.target.length();
		const int len_b = p_b.target.length();
		if (len_a != len_b) {
			return len_a < len_b;
		}
		return p_a.target < p_b.target;
	}
};

} // namespace

// ---- FuzzyTokenMatch

void FuzzyTokenMatch::add_substring(int p_start, int p_length) {
	runs.push_back(Vector2i(p_start, p_length));
	found_count += p_length;
	interval = extend_interval(interval, Vector2i(p_start, p_start + p_length - 1));
}

bool FuzzyTokenMatch::intersects(const Vector2i &p_other) const {
	return intervals_intersect(interval, p_other);
}

// ---- FuzzySearchResult

void FuzzySearchResult::score_match(FuzzyTokenMatch &p_match, bool p_case_insensitive) const {
	int64_t score = -MISS_PENALTY * int64_t(p_match.get_miss_count());
	if (p_case_insensitive) {
		score -= CASE_MISMATCH_PENALTY;
	}
	for (const Vector2i &run : std::as_const(p_match.runs)) {
		const int start = run.x;
		const int length = run.y;
		int64_t run_score = int64_t(length) * length;
		if (start > last_slash) {
			// In the file-name part of a path (or anywhere, without a '/').
			run_score *= 2;
		}
		if (is_on_word_boundary(target, start - 1) || is_on_word_boundary(target, start + length)) {
			run_score += BOUNDARY_BONUS;
		}
		if (length == p_match.token_length) {
			run_score += WHOLE_TOKEN_BONUS;
		}
		score += run_score;
	}
	p_match.score = saturate_score(score);
}

void FuzzySearchResult::apply_order_bonus() {
	const int count = int(accepted_matches.size());
	// The starts of the accepted matches, arranged by the position of their token in the query.
	// Tokens are numbered 0 … count - 1, one accepted match each.
	int stack_scratch[ORDER_SCRATCH_SIZE];
	LocalVector<int> heap_scratch;
	int *starts = stack_scratch;
	if (count > ORDER_SCRATCH_SIZE) {
		heap_scratch.resize(count);
		starts = heap_scratch.ptr();
	}
	for (int i = 0; i < count; i++) {
		starts[i] = INT_MIN;
	}
	for (const FuzzyTokenMatch &match : std::as_const(accepted_matches)) {
		CHECK_CONTINUE(match.token_index < 0 || match.token_index >= count);
		starts[match.token_index] = match.interval.x;
	}
	for (int i = 1; i < count; i++) {
		if (starts[i] < starts[i - 1]) {
			return;
		}
	}
	score = saturate_score(int64_t(score) + 1);
}

// ---- FuzzySearch

void FuzzySearch::set_query(const String &p_query, bool p_case_sensitive) {
	tokens.clear();
	case_sensitive = p_case_sensitive;

	const Vector<String> words = p_query.split(" ", false);
	for (const String &word : words) {
		FuzzySearchToken token;
		token.query_index = int(tokens.size());
		token.text = case_sensitive ? word : word.to_lower();
		tokens.push_back(token);
	}
	tokens.sort_custom<TokenOrder>();
}

bool FuzzySearch::_search_subsequence(const FuzzySearchToken &p_token, FuzzyTokenMatch &r_match, const String &p_text, int p_offset, int p_miss_budget) const {
	r_match.token_index = p_token.query_index;
	r_match.token_length = p_token.text.length();

	// The open run; a missing character leaves the offset where it was, so a run may continue
	// across it.
	int run_start = -1;
	int run_length = 0;
	const char32_t *chars = p_token.text.get_data();
	for (int i = 0; i < r_match.token_length; i++) {
		const int pos = p_text.find_char(chars[i], p_offset);
		if (pos < 0) {
			p_miss_budget--;
			if (p_miss_budget < 0) {
				return false;
			}
			continue;
		}
		if (run_length > 0 && pos == p_offset) {
			run_length++;
		} else {
			if (run_length > 0) {
				r_match.add_substring(run_start, run_length);
			}
			run_start = pos;
			run_length = 1;
		}
		p_offset = pos + 1;
	}
	if (run_length > 0) {
		r_match.add_substring(run_start, run_length);
	}
	return true;
}

bool FuzzySearch::search(const String &p_target, FuzzySearchResult &r_result) const {
	// Everything but the caller's candidate_index starts afresh, so a result can be reused.
	r_result.target = p_target;
	r_result.last_slash = p_target.rfind_char('/');
	r_result.misses_left = MAX(max_misses, 0);
	r_result.score = 0;
	r_result.covered_interval = Vector2i(-1, -1);
	r_result.accepted_matches.clear();

	const String compared = case_sensitive ? p_target : p_target.to_lower();
	const char32_t *target_chars = p_target.get_data();
	const char32_t *compared_chars = compared.get_data();
	const int first_offset = MAX(start_offset, 0);

	for (const FuzzySearchToken &token : tokens) {
		int offset = first_offset;
		FuzzyTokenMatch best;
		bool have_best = false;

		// Each try starts one position after the first character of the previous one.
		while (true) {
			FuzzyTokenMatch match;
			if (match_subsequences) {
				if (!_search_subsequence(token, match, compared, offset, r_result.misses_left)) {
					break;
				}
			} else {
				match.token_index = token.query_index;
				match.token_length = token.text.length();
				const int pos = compared.find(token.text, offset);
				if (pos < 0) {
					break;
				}
				match.add_substring(pos, match.token_length);
			}

			bool usable = match.get_miss_count() <= r_result.misses_left;
			if (usable && match.intersects(r_result.covered_interval)) {
				for (const FuzzyTokenMatch &accepted : std::as_const(r_result.accepted_matches)) {
					if (match.intersects(accepted.interval)) {
						usable = false;
						break;
					}
				}
			}
			if (usable) {
				bool case_insensitive = false;
				if (!case_sensitive) {
					for (const Vector2i &run : std::as_const(match.runs)) {
						for (int i = run.x; i < run.x + run.y && !case_insensitive; i++) {
							case_insensitive = target_chars[i] != compared_chars[i];
						}
					}
				}
				r_result.score_match(match, case_insensitive);
				if (!have_best || match.score > best.score) {
					best = match;
					have_best = true;
				}
			}

			if (!interval_is_valid(match.interval)) {
				break;
			}
			offset = match.interval.x + 1;
		}

		if (!have_best) {
			return false;
		}
		r_result.score = saturate_score(int64_t(r_result.score) + best.score);
		r_result.covered_interval = extend_interval(r_result.covered_interval, best.interval);
		r_result.misses_left -= best.get_miss_count();
		r_result.accepted_matches.push_back(std::move(best));
	}

	r_result.apply_order_bonus();
	return true;
}

void FuzzySearch::search_all(const Vector<String> &p_targets, Vector<FuzzySearchResult> &r_results) const {
	r_results.clear();
	CHECK_FAIL_MSG(max_results < 0, "The maximum number of fuzzy search results cannot be negative.");

	const int64_t count = MIN(p_targets.size(), int64_t(INT_MAX));
	for (int64_t i = 0; i < count; i++) {
		FuzzySearchResult result;
		result.candidate_index = int(i);
		if (search(p_targets[i], result)) {
			r_results.push_back(std::move(result));
		}
	}
	_cull_and_sort(r_results);
}

void FuzzySearch::_cull_and_sort(Vector<FuzzySearchResult> &r_results) const {
	int64_t count = r_results.size();
	if (count == 0) {
		return;
	}

	int best = 0;
	int64_t sum = 0;
	for (const FuzzySearchResult &result : std::as_const(r_results)) {
		best = MAX(best, result.score);
		sum += result.score;
	}
	const float average = float(sum) / float(count);
	const float cut = MIN(CUT_CEILING, average + (float(best) - average) * CUT_FRACTION);

	// Drop the results below the cut, filling each hole from the end of the list.
	FuzzySearchResult *results = r_results.ptrw();
	int64_t i = 0;
	while (i < count) {
		if (float(results[i].score) < cut) {
			count--;
			if (i != count) {
				results[i] = std::move(results[count]);
			}
		} else {
			i++;
		}
	}

	// Only the best max_results are put in order (all of them when fewer match).
	const int64_t keep = MIN(count, int64_t(max_results));
	SortArray<FuzzySearchResult, ResultOrder>().partial_sort(0, count, keep, results);
	r_results.resize(keep);
}
