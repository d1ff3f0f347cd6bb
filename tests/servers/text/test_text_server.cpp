// Tests of the text server interface: the base string helpers, the structured-text parser, the
// generic layout algorithms over fixed glyph arrays, the dummy server and the manager.
#include "core/object/callable_method_pointer.h"
#include "servers/text/text_server_dummy.h"
#include "servers/text/text_server_manager.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A text server whose shaped text is one fixed glyph array (logical order equals visual order).
class FixedGlyphTextServer : public TextServerExtension {
public:
	std::vector<TextServer::Glyph> glyphs;
	// Held apart from the glyphs: whoever changes the array has to set the matching character
	// range as well, with its end exclusive.
	Vector2i range;
	double ascent = 8;
	double descent = 2;
	bool vertical = false;

	// The RID is ignored in all these overrides, so the tests can pass an empty RID() and still
	// reach the one text.
	double shaped_text_get_ascent(const RID &) const override { return ascent; }
	double shaped_text_get_descent(const RID &) const override { return descent; }
	Orientation shaped_text_get_orientation(const RID &) const override { return vertical ? ORIENTATION_VERTICAL : ORIENTATION_HORIZONTAL; }

	const Glyph *shaped_text_get_glyphs(const RID &) const override { return glyphs.empty() ? nullptr : glyphs.data(); }
	const Glyph *shaped_text_sort_logical(const RID &) override { return glyphs.empty() ? nullptr : glyphs.data(); }
	int64_t shaped_text_get_glyph_count(const RID &) const override { return int64_t(glyphs.size()); }
	Vector2i shaped_text_get_range(const RID &) const override { return range; }
	// A glyph counts once for each repeat: an advance of 10 with repeat 3 adds 30, and repeat 0
	// adds nothing.
	double shaped_text_get_width(const RID &) const override {
		double w = 0;
		for (const Glyph &g : glyphs) {
			w += g.advance * g.repeat;
		}
		return w;
	}
};

// One glyph per character of p_text, each 10 wide; spaces are soft breaks, '\n' a hard break.
void fill_text_server_glyphs(FixedGlyphTextServer &p_server, const char *p_text) {
	p_server.glyphs.clear();
	int i = 0;
	for (; p_text[i]; i++) {
		TextServer::Glyph g;
		g.start = i;
		g.end = i + 1;
		g.count = 1;
		g.advance = 10;
		g.index = p_text[i];
		g.flags = TextServer::GRAPHEME_IS_VALID;
		// The cases exclude one another: a line feed is a hard break but not a space, and a comma
		// is punctuation but no break. Any other character, a tab included, stays a plain valid
		// glyph.
		if (p_text[i] == ' ') {
			g.flags |= TextServer::GRAPHEME_IS_SPACE | TextServer::GRAPHEME_IS_BREAK_SOFT;
		} else if (p_text[i] == '\n') {
			g.flags |= TextServer::GRAPHEME_IS_BREAK_HARD;
		} else if (p_text[i] == ',') {
			g.flags |= TextServer::GRAPHEME_IS_PUNCTUATION;
		}
		p_server.glyphs.push_back(g);
	}
	// i has stopped at the terminating zero and so equals the length: "aa bb cc" gives the range 0
	// to 8.
	p_server.range = Vector2i(0, i);
}

std::vector<int> text_server_ints(const PackedInt32Array &p_array) {
	std::vector<int> out;
	for (int32_t v : p_array) {
		out.push_back(v);
	}
	return out;
}

std::vector<std::vector<int>> text_server_ranges(const TypedArray<Vector3i> &p_ranges) {
	std::vector<std::vector<int>> out;
	for (int i = 0; i < p_ranges.size(); i++) {
		// x is the start, y the exclusive end and z the direction value of one range.
		const Vector3i v = p_ranges[i];
		out.push_back({ v.x, v.y, v.z });
	}
	return out;
}

} // namespace

TEST(TextServerStrings, TagsPackFourBytesAndIgnoreTheCustomPrefix) {
	Ref<TextServerDummy> ts;
	ts.instantiate();
	EXPECT_EQ(ts->name_to_tag("custom_abc"), ts->name_to_tag("abc"));
	// Short names are filled up with spaces to four bytes, the first letter highest: "abc" becomes
	// 0x61626320.
	EXPECT_EQ(ts->name_to_tag("abc"), int64_t(('a' << 24) | ('b' << 16) | ('c' << 8) | ' '));
	EXPECT_EQ(ts->name_to_tag(""), 0);
	// The way back is not an exact inverse: the prefix is added and the padding space stays.
	EXPECT_EQ(ts->tag_to_name(ts->name_to_tag("abc")), String("custom_abc "));
	EXPECT_EQ(ts->string_get_character_breaks("abc", ""), PackedInt32Array({ 1, 2, 3 }));
	EXPECT_TRUE(ts->string_get_character_breaks("", "").is_empty());
	EXPECT_EQ(ts->is_confusable("a", PackedStringArray()), -1);
	EXPECT_FALSE(ts->spoof_check("a"));
}

TEST(TextServerStrings, DiacriticsAreStrippedByTableAndRange) {
	Ref<TextServerDummy> ts;
	ts.instantiate();
	EXPECT_EQ(ts->get_diacritics_count(), 785);
	// A letter may lose several marks at once, as U+1EA4 gives a plain A, and a combining mark
	// such as U+0301 is dropped. U+02B0 goes while U+02AF and U+0370 stay, which tests the borders
	// of the dropped range. Letters without an entry come back unchanged.
	const struct {
		const char32_t *in;
		const char32_t *out;
	} cases[] = {
		{ U"\u00FF", U"y" }, { U"\u0178", U"\u0178" }, { U"\u01F0", U"\u01F0" }, { U"\u04C1", U"\u04C1" },
		{ U"\u0131\u0138\u017F\u1E9B\u0149", U"ikssn" }, { U"\u00D8\u0110\u0141\u00DF", U"\u00D8\u0110\u0141\u00DF" },
		{ U"e\u0301", U"e" }, { U"\u02B0\u02AF\u0370", U"\u02AF\u0370" }, { U"", U"" },
		{ U"\u1EA4\u0390\u0401\u01E2", U"A\u03B9\u0415\u00C6" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(String(c.in).utf8().get_data());
		EXPECT_EQ(ts->strip_diacritics(c.in), String(c.out));
	}
}

// Every entry maps a letter to another one, so the letters a block's entries hold are those that
// stripping changes.
TEST(TextServerStrings, DiacriticsEntriesPerBlock) {
	Ref<TextServerDummy> ts;
	ts.instantiate();
	// The entries of the seven blocks add up to 785, the count the table reports in the test
	// above, so the blocks cover the whole table.
	const struct {
		char32_t first, last;
		int entries;
	} blocks[] = {
		{ 0x0080, 0x00FF, 53 }, { 0x0100, 0x017F, 113 }, { 0x0180, 0x024F, 82 }, { 0x0370, 0x03FF, 22 },
		{ 0x0400, 0x04FF, 48 }, { 0x1E00, 0x1EFF, 250 }, { 0x1F00, 0x1FFF, 217 },
	};
	for (const auto &b : blocks) {
		int changed = 0;
		// The last character belongs to the block. The blocks leave out U+0250 to U+036F, where
		// marks dropped by range would be counted as if they were table entries.
		for (char32_t c = b.first; c <= b.last; c++) {
			const String letter = String::chr(c);
			changed += ts->strip_diacritics(letter) != letter ? 1 : 0;
		}
		EXPECT_EQ(changed, b.entries) << std::hex << uint32_t(b.first);
	}
}

TEST(TextServerStrings, StructuredTextIsSplitIntoRanges) {
	Ref<TextServerDummy> ts;
	ts.instantiate();
	// The list parser takes its separator from the arguments; without one it gives no ranges at
	// all, as a row below shows.
	Array comma;
	comma.push_back(",");
	// In "a/b" the separator at offset 1 gets a range of its own, between the text ranges 0 to 1
	// and 2 to 3. A slash at the end of a URI adds no empty range after it, but an "@" at the
	// start of an address leaves the empty range 0 to 0 before it. In the script row the quotes at
	// 4 and 6 stand alone, and the part from "#" at 8 runs to the end at 11.
	const struct {
		TextServer::StructuredTextParser kind;
		Array args;
		const char *text;
		std::vector<std::vector<int>> expected;
	} cases[] = {
		{ TextServer::STRUCTURED_TEXT_URI, Array(), "a/b", { { 0, 1, 0 }, { 1, 2, 1 }, { 2, 3, 0 } } },
		{ TextServer::STRUCTURED_TEXT_URI, Array(), "a/", { { 0, 1, 0 }, { 1, 2, 1 } } },
		{ TextServer::STRUCTURED_TEXT_EMAIL, Array(), "@b.c", { { 0, 0, 0 }, { 0, 1, 1 }, { 1, 2, 0 }, { 2, 3, 1 }, { 3, 4, 0 } } },
		{ TextServer::STRUCTURED_TEXT_LIST, comma, "a,b", { { 0, 1, 3 }, { 1, 2, 3 }, { 2, 3, 3 }, { 3, 4, 3 } } },
		{ TextServer::STRUCTURED_TEXT_LIST, comma, ",a", { { 0, 1, 3 }, { 1, 2, 3 }, { 2, 3, 3 } } },
		{ TextServer::STRUCTURED_TEXT_LIST, Array(), "a,b", {} },
		{ TextServer::STRUCTURED_TEXT_QZSCRIPT, Array(), "x = \"y\" # z", { { 0, 1, 0 }, { 1, 4, 0 }, { 4, 5, 1 }, { 5, 6, 0 }, { 6, 7, 1 }, { 7, 8, 0 }, { 8, 11, 0 } } },
		// A string that ends in a backslash stops at the end of the text.
		{ TextServer::STRUCTURED_TEXT_QZSCRIPT, Array(), "\"a\\", { { 0, 1, 1 }, { 1, 3, 0 } } },
		{ TextServer::STRUCTURED_TEXT_DEFAULT, Array(), "", { { 0, 0, 3 } } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(text_server_ranges(ts->parse_structured_text(c.kind, c.args, c.text)), c.expected);
	}
}

TEST(TextServerLayout, LinesBreakAtSpacesAndHardBreaks) {
	Ref<FixedGlyphTextServer> ts;
	ts.instantiate();
	// The characters sit at offsets 0 to 7 with spaces at 2 and 5. The result is a flat list of
	// start and end pairs, one per line, where a line's end includes its space.
	fill_text_server_glyphs(*ts.ptr(), "aa bb cc");
	// A space counts towards the width: "aa bb " needs 60, so width 55 breaks after the first space
	// and width 65 after the second.
	EXPECT_EQ(text_server_ints(ts->shaped_text_get_line_breaks(RID(), 55.0, 0, TextServer::BREAK_MANDATORY | TextServer::BREAK_WORD_BOUND)), (std::vector<int>{ 0, 3, 3, 8 }));
	EXPECT_EQ(text_server_ints(ts->shaped_text_get_line_breaks(RID(), 65.0, 0, TextServer::BREAK_MANDATORY | TextServer::BREAK_WORD_BOUND)), (std::vector<int>{ 0, 6, 6, 8 }));
	EXPECT_EQ(text_server_ints(ts->shaped_text_get_line_breaks(RID(), 1000.0, 0, TextServer::BREAK_MANDATORY | TextServer::BREAK_WORD_BOUND)), (std::vector<int>{ 0, 8 }));
	// A word wider than the line is not split.
	EXPECT_EQ(text_server_ints(ts->shaped_text_get_line_breaks(RID(), 5.0, 0, TextServer::BREAK_MANDATORY | TextServer::BREAK_WORD_BOUND)), (std::vector<int>{ 0, 3, 3, 6, 6, 8 }));
	fill_text_server_glyphs(*ts.ptr(), "a\nb");
	// The hard break belongs to the line it ends, and it breaks although the width has plenty of
	// room.
	EXPECT_EQ(text_server_ints(ts->shaped_text_get_line_breaks(RID(), 1000.0, 0, TextServer::BREAK_MANDATORY | TextServer::BREAK_WORD_BOUND)), (std::vector<int>{ 0, 2, 2, 3 }));
	ts->glyphs.clear();
	// The range is still 0 to 3 here, but without glyphs the answer is one empty line and not an
	// empty list.
	EXPECT_EQ(text_server_ints(ts->shaped_text_get_line_breaks(RID(), 10.0, 0, TextServer::BREAK_MANDATORY | TextServer::BREAK_WORD_BOUND)), (std::vector<int>{ 0, 0 }));
	ErrorCapture capture;
	// A width list without entries leaves no width to use: it is an error with an empty result,
	// unlike the empty text above.
	EXPECT_TRUE(ts->shaped_text_get_line_breaks_adv(RID(), PackedFloat32Array(), 0, true, 3).is_empty());
	EXPECT_FALSE(capture.errors.empty());
}

TEST(TextServerLayout, WordBreaksCaretsAndHitTests) {
	Ref<FixedGlyphTextServer> ts;
	ts.instantiate();
	fill_text_server_glyphs(*ts.ptr(), "a, b");
	EXPECT_EQ(text_server_ints(ts->shaped_text_get_word_breaks(RID(), 264, 4)), (std::vector<int>{ 0, 1, 3, 4 }));
	EXPECT_EQ(ts->shaped_text_hit_test_grapheme(RID(), 15.0), 1);
	EXPECT_EQ(ts->shaped_text_hit_test_grapheme(RID(), 100.0), -1);
	// 16 is past the middle of the glyph from 10 to 20, so the nearer position is the one after
	// it. Points outside the text go to the nearest end, 0 or 4.
	EXPECT_EQ(ts->shaped_text_hit_test_position(RID(), 16.0), 2);
	EXPECT_EQ(ts->shaped_text_hit_test_position(RID(), -3.0), 0);
	EXPECT_EQ(ts->shaped_text_hit_test_position(RID(), 50.0), 4);
	EXPECT_EQ(ts->shaped_text_get_grapheme_bounds(RID(), 1), Vector2(0, 10));
	EXPECT_EQ(ts->shaped_text_next_grapheme_pos(RID(), 1), 2);
	EXPECT_EQ(ts->shaped_text_prev_grapheme_pos(RID(), 1), 0);
	EXPECT_EQ(ts->shaped_text_get_selection(RID(), 1, 3), PackedVector2Array({ Vector2(10, 30) }));
	EXPECT_EQ(ts->shaped_text_get_dominant_direction_in_range(RID(), 3, 0), TextServer::DIRECTION_LTR);
	const TextServer::CaretInfo caret = ts->shaped_text_get_carets(RID(), 0);
	EXPECT_EQ(caret.trailing_direction, TextServer::DIRECTION_LTR);
	// At the start there is no grapheme before the caret, so the leading half keeps its unset
	// values.
	EXPECT_EQ(caret.leading_direction, TextServer::DIRECTION_AUTO);
	EXPECT_EQ(caret.leading_caret, Rect2());
	EXPECT_TRUE(ts->shaped_text_has_visible_chars(RID()));
}

TEST(TextServerDummyAnswers, TheDummyIsEmpty) {
	Ref<TextServerDummy> ts;
	ts.instantiate();
	EXPECT_EQ(ts->get_name(), String("Dummy"));
	EXPECT_FALSE(ts->create_font().is_valid());
	EXPECT_EQ(ts->shaped_text_get_trim_pos(RID()), -1);
	EXPECT_EQ(ts->shaped_text_get_ellipsis_glyph_count(RID()), -1);
	EXPECT_EQ(ts->get_features(), 0);
	EXPECT_EQ(ts->shaped_text_get_width(RID()), 0.0);
	EXPECT_FALSE(ts->shaped_text_has_visible_chars(RID()));
	EXPECT_EQ(text_server_ints(ts->shaped_text_get_line_breaks(RID(), 100.0, 0, TextServer::BREAK_MANDATORY | TextServer::BREAK_WORD_BOUND)), (std::vector<int>{ 0, 0 }));
	EXPECT_EQ(ts->font_get_global_oversampling(), 1.0);
	EXPECT_EQ(ts->get_hex_code_box_size(30, 0x41), Vector2(16, 30));
}

namespace {

// Global, because the signals are connected to a plain function without state; the test clears it
// first.
std::vector<std::string> text_server_signal_log;

// Logs a signal's name argument with the count the manager reports while the signal runs.
void text_server_log_signal(const String &p_name) {
	text_server_signal_log.push_back(std::string(p_name.utf8().get_data()) + " " + std::to_string(TextServerManager::get_singleton()->get_interface_count()));
}

} // namespace

TEST(TextServerManagerRegistry, SignalsSeeTheServerInTheList) {
	TextServerManager *manager = memnew(TextServerManager);
	text_server_signal_log.clear();
	manager->connect("interface_added", static_function_callable(&text_server_log_signal));
	manager->connect("interface_removed", static_function_callable(&text_server_log_signal));
	Ref<TextServerDummy> dummy;
	dummy.instantiate();
	manager->add_interface(dummy);
	{
		ErrorCapture capture;
		manager->add_interface(dummy);
	}
	manager->remove_interface(dummy);
	// Both counts are 1: the server is in the list before interface_added is sent and leaves it
	// only after interface_removed. The refused duplicate sent no signal.
	EXPECT_EQ(text_server_signal_log, (std::vector<std::string>{ "Dummy 1", "Dummy 1" }));
	memdelete(manager);
}

TEST(TextServerManagerRegistry, AddFindRemoveAndPrimary) {
	TextServerManager *manager = memnew(TextServerManager);
	ASSERT_EQ(TextServerManager::get_singleton(), manager);
	Ref<TextServerDummy> dummy;
	dummy.instantiate();
	{
		ErrorCapture capture;
		manager->add_interface(Ref<TextServer>());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_interface.is_null()\" is true.");
	}
	manager->add_interface(dummy);
	{
		ErrorCapture capture;
		manager->add_interface(dummy);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "TextServer: Interface was already added.");
		EXPECT_EQ(capture.errors[0].message, "");
	}
	EXPECT_EQ(manager->get_interface_count(), 1);
	EXPECT_EQ(manager->find_interface("Dummy"), Ref<TextServer>(dummy));
	EXPECT_EQ(manager->get_interfaces().size(), 1);
	manager->set_primary_interface(dummy);
	{
		ErrorCapture capture;
		manager->remove_interface(dummy);
		EXPECT_EQ(manager->get_interface(5), Ref<TextServer>());
		EXPECT_EQ(manager->find_interface("Advanced"), Ref<TextServer>());
		// The three calls fail in turn: removing the primary, index 5 in a list of one, and an
		// unknown name. errors[1] is covered by the count alone.
		ASSERT_EQ(capture.errors.size(), 3u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_interface == primary_interface\" is true.");
		EXPECT_EQ(capture.errors[0].message, "TextServer: Can't remove primary interface.");
		EXPECT_EQ(capture.errors[2].error, "Condition \"idx == -1\" is true. Returning: nullptr");
		EXPECT_EQ(capture.errors[2].message, "Interface not found.");
	}
	// A second manager, as a script could make, does not take or clear the singleton.
	TextServerManager *second = memnew(TextServerManager);
	memdelete(second);
	EXPECT_EQ(TextServerManager::get_singleton(), manager);
	// The primary has to be cleared first, as the refusal above shows; only then can the server be
	// removed.
	manager->set_primary_interface(Ref<TextServer>());
	manager->remove_interface(dummy);
	EXPECT_EQ(manager->get_interface_count(), 0);
	memdelete(manager);
	EXPECT_EQ(TextServerManager::get_singleton(), nullptr);
}

namespace {

// getline keeps an empty part between two separators but yields none after a trailing one: "a||b"
// gives three parts, "a|" one and an empty line none.
std::vector<std::string> text_server_split(const std::string &p_line, char p_separator) {
	std::vector<std::string> parts;
	std::stringstream stream(p_line);
	std::string part;
	while (std::getline(stream, part, p_separator)) {
		parts.push_back(part);
	}
	return parts;
}

} // namespace

// The generic line breaker against an independent greedy breaker (tools/gen_text_line_breaks.py)
// on synthetic glyph arrays, in the one-width and the width-list forms.
TEST(TextServerLayout, LineBreaksMatchTheGreedyReference) {
	std::ifstream file(ZUNAR_TEST_DATA_DIR "/servers/text_line_breaks.txt");
	ASSERT_TRUE(file.good());
	Ref<FixedGlyphTextServer> ts;
	ts.instantiate();
	std::string line;
	int cases = 0;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		SCOPED_TRACE(line);
		// The five fields are the form, the glyphs, the widths, a switch for the list form and the
		// expected offsets.
		const std::vector<std::string> f = text_server_split(line, '|');
		ASSERT_EQ(f.size(), 5u);
		ts->glyphs.clear();
		int offset = 0;
		// Each word is one glyph of one character, a kind letter followed by the advance: "s10" is
		// a space 10 wide, "h" starts a hard break and any other letter a plain glyph.
		for (const std::string &word : text_server_split(f[1], ' ')) {
			TextServer::Glyph g;
			g.start = offset;
			g.end = ++offset;
			g.count = 1;
			g.index = 1;
			g.advance = float(std::stoi(word.substr(1)));
			g.flags = TextServer::GRAPHEME_IS_VALID;
			if (word[0] == 's') {
				g.flags |= TextServer::GRAPHEME_IS_SPACE | TextServer::GRAPHEME_IS_BREAK_SOFT;
			} else if (word[0] == 'h') {
				g.flags |= TextServer::GRAPHEME_IS_BREAK_HARD;
			}
			ts->glyphs.push_back(g);
		}
		ts->range = Vector2i(0, offset);
		PackedFloat32Array widths;
		for (const std::string &w : text_server_split(f[2], ' ')) {
			widths.push_back(float(std::stoi(w)));
		}
		std::vector<int> expected;
		for (const std::string &v : text_server_split(f[4], ' ')) {
			expected.push_back(std::stoi(v));
		}
		const BitField<TextServer::LineBreakFlag> flags = TextServer::BREAK_MANDATORY | TextServer::BREAK_WORD_BOUND;
		// The one-width form reads the first width only and does not use the switch.
		const PackedInt32Array got = f[0] == "one" ? ts->shaped_text_get_line_breaks(RID(), widths[0], 0, flags)
												   : ts->shaped_text_get_line_breaks_adv(RID(), widths, 0, f[3] == "1", flags);
		EXPECT_EQ(text_server_ints(got), expected);
		cases++;
	}
	// Without this count an empty or shortened data file would pass with few or no comparisons.
	EXPECT_EQ(cases, 300);
}

// The indentation's end is kept as a glyph index: a range that does not start at offset 0 still
// breaks at its spaces, and continuation lines are narrowed by the indentation.
TEST(TextServerLayout, IndentationOfATextNotAtOffsetZero) {
	Ref<FixedGlyphTextServer> ts;
	ts.instantiate();
	fill_text_server_glyphs(*ts.ptr(), "\t\taa bb cc");
	for (size_t i = 0; i < 2; i++) {
		ts->glyphs[i].flags |= TextServer::GRAPHEME_IS_TAB;
	}
	for (TextServer::Glyph &g : ts->glyphs) {
		g.start += 100;
		g.end += 100;
	}
	ts->range = Vector2i(100, 110);
	const BitField<TextServer::LineBreakFlag> flags = TextServer::BREAK_MANDATORY | TextServer::BREAK_WORD_BOUND | TextServer::BREAK_TRIM_INDENT;
	// The first line takes 50, more than the 45 allowed, but offers no earlier break and so runs
	// to the end of its space at 105. "bb cc" would take 50 as well, so the next break is at 108.
	const std::vector<int> expected = { 100, 105, 105, 108, 108, 110 };
	EXPECT_EQ(text_server_ints(ts->shaped_text_get_line_breaks(RID(), 45.0, 0, flags)), expected);
	PackedFloat32Array widths;
	widths.push_back(45);
	EXPECT_EQ(text_server_ints(ts->shaped_text_get_line_breaks_adv(RID(), widths, 0, false, flags)), expected);
}

// Glyph arrays from scripts or extension servers may hold any values: every algorithm stays
// inside the array and answers something neutral.
TEST(TextServerLayout, ArbitraryGlyphArraysAreReadWithinBounds) {
	Ref<FixedGlyphTextServer> ts;
	ts.instantiate();
	uint32_t seed = 12345;
	auto next = [&seed]() {
		seed = seed * 1664525u + 1013904223u;
		// The product wraps at 32 bits, which is defined for unsigned values. The low bits of such
		// a generator repeat after a short period, so they are dropped before remainders are
		// taken.
		return seed >> 8;
	};
	for (int round = 0; round < 300; round++) {
		ts->glyphs.clear();
		const int n = int(next() % 12);
		for (int i = 0; i < n; i++) {
			TextServer::Glyph g;
			// Start and end are drawn separately from -5 to 14, so a glyph may begin before the
			// range, or end before it starts.
			g.start = int(next() % 20) - 5;
			g.end = int(next() % 20) - 5;
			// About one glyph in four claims a count of 255, far more than the at most 11 glyphs
			// present. The others get 0 to 2.
			g.count = uint8_t(next() % 4 == 0 ? 255 : next() % 3);
			g.repeat = uint8_t(next() % 3);
			g.flags = uint16_t(next());
			g.advance = float(int(next() % 30) - 5);
			g.index = int(next() % 3);
			ts->glyphs.push_back(g);
		}
		// The range is drawn without regard to the glyphs and may be reversed, as in 7 to 0.
		ts->range = Vector2i(int(next() % 10) - 2, int(next() % 20));
		const int64_t pos = int64_t(next() % 25) - 5;
		PackedFloat32Array widths;
		widths.push_back(float(next() % 50));
		widths.push_back(float(next() % 50) - 10);
		const BitField<TextServer::LineBreakFlag> flags = int64_t(next() % 256);
		// Lines and words come as pairs; a hit names a glyph of the array or none.
		EXPECT_EQ(ts->shaped_text_get_line_breaks(RID(), widths[0], pos, flags).size() % 2, 0);
		EXPECT_EQ(ts->shaped_text_get_line_breaks_adv(RID(), widths, pos, next() % 2, flags).size() % 2, 0);
		EXPECT_EQ(ts->shaped_text_get_word_breaks(RID(), int64_t(next() % 16384), int64_t(next() % 16384)).size() % 2, 0);
		// Calls without an expectation only have to return without reading outside the array;
		// their values are left open for such input.
		ts->shaped_text_get_carets(RID(), pos);
		ts->shaped_text_get_selection(RID(), pos, int64_t(next() % 25) - 5);
		const int64_t hit = ts->shaped_text_hit_test_grapheme(RID(), double(int(next() % 200) - 20));
		EXPECT_TRUE(hit >= -1 && hit < n) << hit;
		ts->shaped_text_hit_test_position(RID(), double(int(next() % 200) - 20));
		ts->shaped_text_get_grapheme_bounds(RID(), pos);
		ts->shaped_text_next_grapheme_pos(RID(), pos);
		ts->shaped_text_prev_grapheme_pos(RID(), pos);
		ts->shaped_text_get_dominant_direction_in_range(RID(), pos, int64_t(next() % 25));
	}
}

// Carets by the written rules: ascent 8 and descent 2 give a half height of 5; a caret between two
// graphemes is split (trailing upper half, leading lower half); at the ends it is full height.
TEST(TextServerLayout, CaretsSplitBetweenGraphemesAndFollowDirection) {
	Ref<FixedGlyphTextServer> ts;
	ts.instantiate();
	fill_text_server_glyphs(*ts.ptr(), "ab");
	// The two glyphs span 0 to 10 and 10 to 20, and y runs from -8 at the top to 2. At position 1
	// the trailing caret takes y -8 to -3 and reaches right over "b"; the leading one takes -3 to
	// 2 and has width -10, reaching back over "a".
	const struct {
		int64_t pos;
		Rect2 leading;
		Rect2 trailing;
		TextServer::Direction leading_direction;
		TextServer::Direction trailing_direction;
	} ltr[] = {
		{ 0, Rect2(), Rect2(0, -8, 10, 10), TextServer::DIRECTION_AUTO, TextServer::DIRECTION_LTR },
		{ 1, Rect2(10, -3, -10, 5), Rect2(10, -8, 10, 5), TextServer::DIRECTION_LTR, TextServer::DIRECTION_LTR },
		{ 2, Rect2(20, -8, -10, 10), Rect2(), TextServer::DIRECTION_LTR, TextServer::DIRECTION_AUTO },
	};
	for (const auto &c : ltr) {
		SCOPED_TRACE(c.pos);
		const TextServer::CaretInfo caret = ts->shaped_text_get_carets(RID(), c.pos);
		EXPECT_EQ(caret.leading_caret, c.leading);
		EXPECT_EQ(caret.trailing_caret, c.trailing);
		EXPECT_EQ(caret.leading_direction, c.leading_direction);
		EXPECT_EQ(caret.trailing_direction, c.trailing_direction);
	}
	// Vertical text exchanges the axes.
	ts->vertical = true;
	EXPECT_EQ(ts->shaped_text_get_carets(RID(), 0).trailing_caret, Rect2(-8, 0, 10, 10));
	ts->vertical = false;

	// One right-to-left ligature of two characters, 20 wide: a character is 10.
	ts->glyphs.resize(1);
	// The glyph keeps its start at 0, so it now covers both characters, and the range 0 to 2 still
	// fits.
	ts->glyphs[0].end = 2;
	ts->glyphs[0].advance = 20;
	ts->glyphs[0].flags |= TextServer::GRAPHEME_IS_RTL;
	// Position 1 lies inside the grapheme, at 20 / 2 = 10. There is no border to split at, so both
	// carets are full height and equal, with negative width because right-to-left characters
	// extend to the left.
	const TextServer::CaretInfo inside = ts->shaped_text_get_carets(RID(), 1);
	EXPECT_EQ(inside.leading_caret, Rect2(10, -8, -10, 10));
	EXPECT_EQ(inside.trailing_caret, Rect2(10, -8, -10, 10));
	EXPECT_EQ(inside.leading_direction, TextServer::DIRECTION_AUTO);
	const TextServer::CaretInfo start = ts->shaped_text_get_carets(RID(), 0);
	EXPECT_EQ(start.trailing_caret, Rect2(20, -8, -10, 10));
	EXPECT_EQ(start.trailing_direction, TextServer::DIRECTION_RTL);
	// Hits inside the ligature go to the nearer character boundary, counted from the right.
	EXPECT_EQ(ts->shaped_text_hit_test_position(RID(), 3.0), 2);
	// Position 0 is at x 20, 1 at 10 and 2 at 0. 7 and 13 are both nearest to 10, while 3 is
	// nearest to 0.
	EXPECT_EQ(ts->shaped_text_hit_test_position(RID(), 7.0), 1);
	EXPECT_EQ(ts->shaped_text_hit_test_position(RID(), 13.0), 1);
	EXPECT_EQ(ts->shaped_text_get_selection(RID(), 0, 1), PackedVector2Array({ Vector2(10, 20) }));
	EXPECT_EQ(ts->shaped_text_get_dominant_direction_in_range(RID(), 0, 2), TextServer::DIRECTION_RTL);
	EXPECT_EQ(ts->shaped_text_get_dominant_direction_in_range(RID(), 1, 1), TextServer::DIRECTION_AUTO);
}

// A grapheme of two glyphs (a base and a mark): its width is the sum, and only its first glyph
// counts as a grapheme.
TEST(TextServerLayout, MultiGlyphGraphemesAreMeasuredWhole) {
	Ref<FixedGlyphTextServer> ts;
	ts.instantiate();
	fill_text_server_glyphs(*ts.ptr(), "a b");
	// Copied before glyph 0 is changed, so the mark keeps the same character offsets and flags.
	TextServer::Glyph mark = ts->glyphs[0];
	// A count of 0 marks a glyph that continues the grapheme begun before it; the first glyph
	// holds the number of glyphs, here 2, and the mark must follow it directly.
	mark.count = 0;
	mark.advance = 4;
	ts->glyphs[0].count = 2;
	ts->glyphs[0].advance = 6;
	ts->glyphs.insert(ts->glyphs.begin() + 1, mark);
	EXPECT_EQ(ts->shaped_text_get_grapheme_bounds(RID(), 0), Vector2(0, 10));
	EXPECT_EQ(ts->shaped_text_next_grapheme_pos(RID(), 0), 1);
	EXPECT_EQ(ts->shaped_text_get_carets(RID(), 1).leading_caret, Rect2(10, -3, -10, 5));
	EXPECT_EQ(text_server_ints(ts->shaped_text_get_word_breaks(RID(), 264, 4)), (std::vector<int>{ 0, 1, 2, 3 }));
	// "a " takes 20 and exceeds 15, but the only break lies after the space, so the first line
	// ends at 2.
	EXPECT_EQ(text_server_ints(ts->shaped_text_get_line_breaks(RID(), 15.0, 0, TextServer::BREAK_MANDATORY | TextServer::BREAK_WORD_BOUND)),
			(std::vector<int>{ 0, 2, 2, 3 }));
}
