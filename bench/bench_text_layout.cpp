// The text server's generic line breaker on a 1 MB synthetic shaped text, beside ICU's line
// BreakIterator with a greedy width fill over the same text and widths; and caret and hit-test
// queries on one line of 1000 glyphs.
//
// Same input and output on both sides: one glyph of known advance per character, lines as pairs of
// character offsets. Remaining difference: the engine reads break opportunities from flags that
// shaping stored on the glyphs, while ICU finds them with its line-break rules while iterating.
#include "bench/bench_support.h"
#include "servers/text/text_server_extension.h"

#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double LINE_WIDTH = 600.0;

class BenchGlyphTextServer : public TextServerExtension {
public:
	std::vector<TextServer::Glyph> glyphs;
	Vector2i range;

	const Glyph *shaped_text_get_glyphs(const RID &) const override { return glyphs.data(); }
	const Glyph *shaped_text_sort_logical(const RID &) override { return glyphs.data(); }
	int64_t shaped_text_get_glyph_count(const RID &) const override { return int64_t(glyphs.size()); }
	Vector2i shaped_text_get_range(const RID &) const override { return range; }
	double shaped_text_get_ascent(const RID &) const override { return 8; }
	double shaped_text_get_descent(const RID &) const override { return 2; }
	double shaped_text_get_width(const RID &) const override { return 1e9; }
};

float char_advance(char c) {
	return float(5 + (c % 7));
}

// Words of 1 to 10 lowercase letters separated by spaces, a newline about every 80 words.
std::string synthetic_text(size_t p_size) {
	std::mt19937 rng(42);
	std::string text;
	int words = 0;
	while (text.size() < p_size) {
		const int length = 1 + int(rng() % 10);
		for (int i = 0; i < length; i++) {
			text.push_back(char('a' + rng() % 26));
		}
		text.push_back(++words % 80 == 0 ? '\n' : ' ');
	}
	return text;
}

void fill_bench_glyphs(BenchGlyphTextServer &p_server, const std::string &p_text) {
	p_server.glyphs.clear();
	p_server.glyphs.reserve(p_text.size());
	for (size_t i = 0; i < p_text.size(); i++) {
		TextServer::Glyph g;
		g.start = int(i);
		g.end = int(i + 1);
		g.count = 1;
		g.index = 1;
		g.advance = char_advance(p_text[i]);
		g.flags = TextServer::GRAPHEME_IS_VALID;
		if (p_text[i] == ' ') {
			g.flags |= TextServer::GRAPHEME_IS_SPACE | TextServer::GRAPHEME_IS_BREAK_SOFT;
		} else if (p_text[i] == '\n') {
			g.flags |= TextServer::GRAPHEME_IS_BREAK_HARD;
		}
		p_server.glyphs.push_back(g);
	}
	p_server.range = Vector2i(0, int(p_text.size()));
}

const std::string &bench_text() {
	static const std::string text = synthetic_text(1 << 20);
	return text;
}

void BM_EngineLineBreaks(benchmark::State &state) {
	BenchGlyphTextServer *server = memnew(BenchGlyphTextServer);
	fill_bench_glyphs(*server, bench_text());
	size_t lines = 0;
	for (auto _ : state) {
		const PackedInt32Array breaks = server->shaped_text_get_line_breaks(RID(), LINE_WIDTH, 0, TextServer::BREAK_MANDATORY | TextServer::BREAK_WORD_BOUND);
		lines = size_t(breaks.size() / 2);
		benchmark::DoNotOptimize(breaks.ptr());
	}
	state.counters["lines"] = double(lines);
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bench_text().size()));
	memdelete(server);
}

// ICU finds the break opportunities; the fill keeps a line while the text up to the next
// opportunity fits, as the engine's breaker does, and ends a line at every hard break.
void BM_IcuLineBreaks(benchmark::State &state) {
	const std::string &text = bench_text();
	const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
	std::vector<double> prefix(text.size() + 1, 0.0);
	for (size_t i = 0; i < text.size(); i++) {
		prefix[i + 1] = prefix[i] + char_advance(text[i]);
	}
	UErrorCode status = U_ZERO_ERROR;
	std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getUS(), status));
	if (U_FAILURE(status)) {
		state.SkipWithError("no ICU line iterator");
		return;
	}
	size_t lines = 0;
	for (auto _ : state) {
		std::vector<int32_t> breaks;
		it->setText(unicode);
		int32_t line_start = 0;
		int32_t last_opportunity = -1;
		for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
			const bool hard = it->getRuleStatus() >= UBRK_LINE_HARD;
			if (last_opportunity > line_start && prefix[b] - prefix[line_start] > LINE_WIDTH) {
				breaks.push_back(line_start);
				breaks.push_back(last_opportunity);
				line_start = last_opportunity;
			}
			if (hard) {
				breaks.push_back(line_start);
				breaks.push_back(b);
				line_start = b;
				last_opportunity = -1;
			} else {
				last_opportunity = b;
			}
		}
		if (line_start < unicode.length()) {
			breaks.push_back(line_start);
			breaks.push_back(unicode.length());
		}
		lines = breaks.size() / 2;
		benchmark::DoNotOptimize(breaks.data());
	}
	state.counters["lines"] = double(lines);
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_EngineCaretQueries(benchmark::State &state) {
	BenchGlyphTextServer *server = memnew(BenchGlyphTextServer);
	fill_bench_glyphs(*server, bench_text().substr(0, 1000));
	int64_t pos = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(server->shaped_text_get_carets(RID(), pos));
		pos = (pos + 397) % 1000;
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
	memdelete(server);
}

void BM_EngineHitTests(benchmark::State &state) {
	BenchGlyphTextServer *server = memnew(BenchGlyphTextServer);
	fill_bench_glyphs(*server, bench_text().substr(0, 1000));
	double x = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(server->shaped_text_hit_test_position(RID(), x));
		x = x + 3917.0 > 8000.0 ? x + 3917.0 - 8000.0 : x + 3917.0;
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
	memdelete(server);
}

} // namespace

BENCHMARK(BM_EngineLineBreaks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuLineBreaks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineCaretQueries);
BENCHMARK(BM_EngineHitTests);

int main(int argc, char **argv) {
	return run_benchmarks(argc, argv, start_object_runtime, finish_object_runtime);
}
