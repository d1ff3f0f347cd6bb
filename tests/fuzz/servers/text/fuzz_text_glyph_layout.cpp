// Builds a glyph array, its range and line widths from the input and runs the text server's
// generic layout over it: line and word breaking, carets, selection, hit tests and navigation.
// Nothing may read outside the array; results come in pairs and hits name a glyph or none.
#include "core/string/print_string.h"
#include "servers/text/text_server_extension.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// A text server over one input-built glyph array, in both orders.
class FuzzGlyphTextServer : public TextServerExtension {
public:
	std::vector<TextServer::Glyph> glyphs;
	// Chosen apart from the glyphs, so it may be negative, reversed or unrelated to their start
	// and end values.
	Vector2i range;
	bool vertical = false;

	const Glyph *shaped_text_get_glyphs(const RID &) const override { return glyphs.empty() ? nullptr : glyphs.data(); }
	// Hands out the same array as the visual order, without sorting it, so the layout also meets
	// glyphs whose starts are out of order.
	const Glyph *shaped_text_sort_logical(const RID &) override { return glyphs.empty() ? nullptr : glyphs.data(); }
	int64_t shaped_text_get_glyph_count(const RID &) const override { return int64_t(glyphs.size()); }
	Vector2i shaped_text_get_range(const RID &) const override { return range; }
	Orientation shaped_text_get_orientation(const RID &) const override { return vertical ? ORIENTATION_VERTICAL : ORIENTATION_HORIZONTAL; }
	// The line metrics are constants, so the width does not agree with the sum of the glyph
	// advances.
	double shaped_text_get_width(const RID &) const override { return 100; }
	double shaped_text_get_ascent(const RID &) const override { return 8; }
	double shaped_text_get_descent(const RID &) const override { return 2; }
};

struct LayoutReader {
	const uint8_t *data;
	size_t size;
	size_t pos = 0;

	// Past the end it returns 0 and stays put, so a truncated input still fills each field.
	uint8_t byte() { return pos < size ? data[pos++] : 0; }
	int16_t word() { return int16_t(uint16_t(byte()) | uint16_t(byte()) << 8); }
};

FuzzGlyphTextServer *layout_server = nullptr;

void teardown() {
	memdelete(layout_server);
}

bool setup() {
	fuzz_setup_engine();
	print_line_enabled = false;
	print_error_enabled = false;
	layout_server = memnew(FuzzGlyphTextServer);
	// Registered after the server is made, so the teardown finds it.
	std::atexit(teardown);
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = setup();
	(void)ready;
	LayoutReader r{ data, size };
	FuzzGlyphTextServer &ts = *layout_server;
	ts.vertical = r.byte() & 1;
	ts.range = Vector2i(int8_t(r.byte()), int8_t(r.byte()));
	const BitField<TextServer::LineBreakFlag> flags = r.byte();
	PackedFloat32Array widths;
	// Counts down to and including 0, so there are one to four widths and widths[0] below is
	// always present. A byte of 6 gives 6 % 4 = 2, hence three widths.
	for (int i = r.byte() % 4; i >= 0; i--) {
		widths.push_back(float(int8_t(r.byte())));
	}
	const bool once = r.byte() & 1;
	// One signed byte, -128 to 127, serves as text position, caret and hit coordinate below, so
	// many calls get a position outside the range.
	const int64_t pos = int8_t(r.byte());
	ts.glyphs.clear();
	// Each glyph takes 8 bytes, and the end is tested only between glyphs: the last one may be
	// completed with zeros. An input used up by the header leaves the array empty.
	while (r.pos < r.size && ts.glyphs.size() < 256) {
		TextServer::Glyph g;
		g.start = int8_t(r.byte());
		g.end = int8_t(r.byte());
		g.count = r.byte() % 5;
		g.repeat = r.byte() % 3;
		g.flags = uint16_t(r.word());
		// Advances run from -32 to 31.75 in quarter steps, so a line can also shrink as glyphs are
		// added.
		g.advance = float(int8_t(r.byte())) / 4.0f;
		g.index = r.byte() % 3;
		ts.glyphs.push_back(g);
	}
	const int64_t n = int64_t(ts.glyphs.size());
	FUZZ_ASSERT(ts.shaped_text_get_line_breaks(RID(), widths[0], pos, flags).size() % 2 == 0);
	FUZZ_ASSERT(ts.shaped_text_get_line_breaks_adv(RID(), widths, pos, once, flags).size() % 2 == 0);
	// Reuses the line-break byte two bits higher as grapheme flags, which leaves the lowest two
	// bits clear.
	FUZZ_ASSERT(ts.shaped_text_get_word_breaks(RID(), int64_t(flags) << 2, 4).size() % 2 == 0);
	ts.shaped_text_get_carets(RID(), pos);
	ts.shaped_text_get_selection(RID(), pos, pos + 3);
	const int64_t hit = ts.shaped_text_hit_test_grapheme(RID(), double(pos));
	// With no glyphs n is 0, and -1 is the only answer that passes.
	FUZZ_ASSERT(hit >= -1 && hit < n);
	// The results from here on are not checked; the calls only have to return for these positions.
	ts.shaped_text_hit_test_position(RID(), double(pos) / 2.0);
	ts.shaped_text_get_grapheme_bounds(RID(), pos);
	ts.shaped_text_next_grapheme_pos(RID(), pos);
	ts.shaped_text_prev_grapheme_pos(RID(), pos);
	ts.shaped_text_get_dominant_direction_in_range(RID(), pos, pos + 2);
	ts.shaped_text_has_visible_chars(RID());
	return 0;
}
