// TextServer: the generic navigation algorithms: word breaks, grapheme and character stops,
// carets, selection, hit tests, dominant direction and drawing of shaped text. Each is one linear
// pass over a glyph array the concrete server provides; counts and arrays may come from scripts or
// extensions, so a null array or a negative count reads as no glyphs.
#include "servers/text/text_server.h"

#include "core/math/math_funcs.h"

namespace {

using Glyph = TextServer::Glyph;

// A glyph array with its count, read through the server: null or negative counts give no glyphs.
struct GlyphView {
	// The defaults are the empty view. Since count stays 0 whenever glyphs is null, a loop bounded
	// by count needs no null test of its own.
	const Glyph *glyphs = nullptr;
	int64_t count = 0;

	GlyphView(const Glyph *p_glyphs, int64_t p_count) {
		if (p_glyphs && p_count > 0) {
			glyphs = p_glyphs;
			count = p_count;
		}
	}
	// Unchecked: the caller keeps p_index between 0 and count - 1.
	const Glyph &operator[](int64_t p_index) const { return glyphs[p_index]; }

	// The sum of the advances of the grapheme's count glyphs from p_index (with their repeats when
	// p_repeats is set); the sum stops at the end of the array.
	double grapheme_advance(int64_t p_index, bool p_repeats) const {
		double a = 0;
		// A count of zero still takes one glyph. With 10 glyphs, index 8 and a grapheme count of
		// 3, last is MIN(10, 11) = 10, so glyphs 8 and 9 are summed.
		const int64_t last = MIN(count, p_index + MAX(int64_t(1), int64_t(glyphs[p_index].count)));
		for (int64_t j = p_index; j < last; j++) {
			a += double(glyphs[j].advance) * (p_repeats ? glyphs[j].repeat : 1);
		}
		return a;
	}
};

// Glyphs in the order they are drawn, left to right or top to bottom, so a running sum of advances
// gives positions along the line.
GlyphView visual_glyphs(const TextServer *p_server, const RID &p_shaped) {
	const int64_t count = p_server->shaped_text_get_glyph_count(p_shaped);
	return GlyphView(count > 0 ? p_server->shaped_text_get_glyphs(p_shaped) : nullptr, count);
}

GlyphView logical_glyphs(const TextServer *p_server, const RID &p_shaped) {
	// The cast is needed because shaped_text_sort_logical isn't const, while the navigation
	// methods that come here are.
	TextServer *server = const_cast<TextServer *>(p_server);
	const int64_t count = server->shaped_text_get_glyph_count(p_shaped);
	return GlyphView(count > 0 ? server->shaped_text_sort_logical(p_shaped) : nullptr, count);
}

bool is_rtl(const Glyph &p_glyph) {
	return p_glyph.flags & TextServer::GRAPHEME_IS_RTL;
}

// Glyph index 0 passes only when it is flagged as a space; selection and grapheme bounds skip the
// others.
bool is_printable(const Glyph &p_glyph) {
	return p_glyph.index != 0 || (p_glyph.flags & TextServer::GRAPHEME_IS_SPACE);
}

// A rectangle given along the main axis and the cross axis, for either orientation.
Rect2 axis_rect(bool p_vertical, double p_main, double p_main_size, double p_cross, double p_cross_size) {
	// Vertical text runs along y, so position and size swap their components together.
	return p_vertical ? Rect2(p_cross, p_main, p_cross_size, p_main_size) : Rect2(p_main, p_cross, p_main_size, p_cross_size);
}

} // namespace

PackedInt32Array TextServer::shaped_text_get_word_breaks(const RID &p_shaped, BitField<GraphemeFlag> p_grapheme_flags, BitField<GraphemeFlag> p_skip_grapheme_flags) const {
	PackedInt32Array words;
	// Runs before the glyphs are fetched, so the view below shows the array as this call leaves
	// it.
	const_cast<TextServer *>(this)->shaped_text_update_justification_ops(p_shaped);
	const Vector2i range = shaped_text_get_range(p_shaped);
	const GlyphView g = logical_glyphs(this, p_shaped);
	if (g.count < 1) {
		return words;
	}
	// Start of the word being collected. A matching glyph closes the word at the end of the glyph
	// before it and opens the next after itself. For range 0 to 5 with a break glyph at 2 to 3,
	// the result is 0, 2, 3, 5: flat pairs of start and end.
	int64_t word_start = range.x;
	for (int64_t i = 0; i < g.count; i++) {
		if (g[i].count > 0 && (g[i].flags & int64_t(p_grapheme_flags)) && !(g[i].flags & int64_t(p_skip_grapheme_flags))) {
			const int64_t boundary = i == 0 ? g[0].start : g[i - 1].end;
			// Two breaks in a row, or one at the very start, leave an empty word, which is not
			// reported.
			if (word_start < boundary) {
				words.push_back(int32_t(word_start));
				words.push_back(int32_t(boundary));
			}
			word_start = g[i].end;
		}
	}
	// The last word has no break after it and is closed by the end of the range; text ending in a
	// break adds nothing here.
	if (word_start != range.y) {
		words.push_back(int32_t(word_start));
		words.push_back(range.y);
	}
	return words;
}

int64_t TextServer::shaped_text_next_grapheme_pos(const RID &p_shaped, int64_t p_pos) const {
	const GlyphView g = visual_glyphs(this, p_shaped);
	for (int64_t i = 0; i < g.count; i++) {
		// The end is excluded here and the start in shaped_text_prev_grapheme_pos, so a position
		// on a boundary moves on to the neighbour instead of staying. For graphemes 0 to 2 and 2
		// to 5, position 2 goes forward to 5 and back to 0. A position that no glyph covers comes
		// back unchanged.
		if (p_pos >= g[i].start && p_pos < g[i].end) {
			return g[i].end;
		}
	}
	return p_pos;
}

int64_t TextServer::shaped_text_prev_grapheme_pos(const RID &p_shaped, int64_t p_pos) const {
	const GlyphView g = visual_glyphs(this, p_shaped);
	for (int64_t i = 0; i < g.count; i++) {
		if (p_pos > g[i].start && p_pos <= g[i].end) {
			return g[i].start;
		}
	}
	return p_pos;
}

int64_t TextServer::shaped_text_next_character_pos(const RID &p_shaped, int64_t p_pos) const {
	const PackedInt32Array stops = shaped_text_get_character_breaks(p_shaped);
	if (stops.is_empty()) {
		return shaped_text_get_range(p_shaped).x;
	}
	// Relies on the stops being in ascending order: the first one beyond p_pos is the nearest.
	// Past the last stop the result stays at that stop.
	for (int32_t stop : stops) {
		if (stop > p_pos) {
			return stop;
		}
	}
	return stops[stops.size() - 1];
}

int64_t TextServer::shaped_text_prev_character_pos(const RID &p_shaped, int64_t p_pos) const {
	const PackedInt32Array stops = shaped_text_get_character_breaks(p_shaped);
	// The range start is the fallback when no stop lies before p_pos.
	int64_t previous = shaped_text_get_range(p_shaped).x;
	for (int32_t stop : stops) {
		if (stop >= p_pos) {
			break;
		}
		previous = stop;
	}
	return previous;
}

int64_t TextServer::shaped_text_closest_character_pos(const RID &p_shaped, int64_t p_pos) const {
	const PackedInt32Array stops = shaped_text_get_character_breaks(p_shaped);
	int64_t previous = shaped_text_get_range(p_shaped).x;
	for (int32_t stop : stops) {
		if (stop == p_pos) {
			return stop;
		}
		if (stop > p_pos) {
			// Compares the distances to both neighbours; a tie goes to the earlier one. Between
			// stops 4 and 8, position 7 gives 8 while position 6 gives 4.
			return (stop - p_pos < p_pos - previous) ? stop : previous;
		}
		previous = stop;
	}
	return previous;
}

Vector2 TextServer::shaped_text_get_grapheme_bounds(const RID &p_shaped, int64_t p_pos) const {
	const GlyphView g = visual_glyphs(this, p_shaped);
	double off = 0;
	for (int64_t i = 0; i < g.count; i++) {
		// Both ends are included, so a position shared by two graphemes yields the bounds of the
		// one that comes first in visual order.
		if (g[i].count > 0 && is_printable(g[i]) && g[i].start <= p_pos && p_pos <= g[i].end) {
			return Vector2(off, off + g.grapheme_advance(i, false));
		}
		off += double(g[i].advance) * g[i].repeat;
	}
	return Vector2();
}

TextServer::Direction TextServer::shaped_text_get_dominant_direction_in_range(const RID &p_shaped, int64_t p_start, int64_t p_end) const {
	if (p_start == p_end) {
		return DIRECTION_AUTO;
	}
	const int64_t lo = MIN(p_start, p_end);
	const int64_t hi = MAX(p_start, p_end);
	const GlyphView g = visual_glyphs(this, p_shaped);
	int64_t rtl = 0;
	int64_t ltr = 0;
	// Counts graphemes, not characters or widths: glyphs with a count of 0 belong to an earlier
	// grapheme and are left out. Equal numbers, also none at all, give DIRECTION_AUTO.
	for (int64_t i = 0; i < g.count; i++) {
		if (g[i].count > 0 && g[i].end > lo && g[i].start < hi) {
			(is_rtl(g[i]) ? rtl : ltr)++;
		}
	}
	if (ltr == rtl) {
		return DIRECTION_AUTO;
	}
	return ltr > rtl ? DIRECTION_LTR : DIRECTION_RTL;
}

TextServer::CaretInfo TextServer::shaped_text_get_carets(const RID &p_shaped, int64_t p_pos) const {
	CaretInfo caret;
	const bool vertical = shaped_text_get_orientation(p_shaped) == ORIENTATION_VERTICAL;
	const Vector2i range = shaped_text_get_range(p_shaped);
	const double ascent = shaped_text_get_ascent(p_shaped);
	// Half of the line's height. Where directions meet, one position can have two places on the
	// line, so the trailing caret takes the upper half and the leading caret the lower; at the
	// range's ends a caret gets the full height.
	const double h = (ascent + shaped_text_get_descent(p_shaped)) / 2.0;
	const GlyphView g = visual_glyphs(this, p_shaped);
	double off = 0;
	// Advance of an embedded object that covers no text, held until the next glyph has been
	// handled; -1 means there is none. With an object of 20 before a glyph of 10 at offset 0, the
	// caret after the glyph is at 10 + 20 = 30.
	double pending = -1;
	for (int64_t i = 0; i < g.count; i++) {
		const Glyph &gl = g[i];
		if (gl.count > 0 && (gl.flags & GRAPHEME_IS_EMBEDDED_OBJECT) && gl.start == gl.end) {
			pending = gl.advance;
			continue;
		}
		if (gl.count > 0 && !(gl.flags & GRAPHEME_IS_VIRTUAL)) {
			const double a = g.grapheme_advance(i, true);
			const int64_t chars = int64_t(gl.end) - gl.start;
			const double c = chars != 0 ? a / double(chars) : a;
			const bool rtl = is_rtl(gl);
			const Direction dir = rtl ? DIRECTION_RTL : DIRECTION_LTR;
			if (p_pos == gl.start) {
				// The width is signed and points from the caret into its character: to the left
				// for right-to-left text, whose start is the right edge.
				caret.trailing_caret = axis_rect(vertical, rtl ? off + a : off, rtl ? -c : c, -ascent, gl.start == range.x ? 2 * h : h);
				caret.trailing_direction = dir;
			}
			if (p_pos == gl.end) {
				const double main = (rtl ? off : off + a) + MAX(0.0, pending);
				const bool at_end = gl.end == range.y;
				caret.leading_caret = axis_rect(vertical, main, rtl ? c : -c, at_end ? -ascent : h - ascent, at_end ? 2 * h : h);
				caret.leading_direction = dir;
			}
			if (p_pos > gl.start && p_pos < gl.end) {
				// Inside a grapheme of several characters the advance is shared out evenly. For 4
				// to 7, 30 wide at offset 100, position 5 is at 110 left to right and at 100 + 10
				// * 2 = 120 right to left. Both carets coincide here, and the directions are not
				// set.
				const double main = rtl ? off + c * double(gl.end - p_pos) : off + c * double(p_pos - gl.start);
				caret.leading_caret = axis_rect(vertical, main, rtl ? -c : c, -ascent, 2 * h);
				caret.trailing_caret = caret.leading_caret;
			}
		}
		off += double(gl.advance) * gl.repeat;
		if (pending >= 0) {
			off += pending;
			pending = -1;
		}
	}
	return caret;
}

PackedVector2Array TextServer::shaped_text_get_selection(const RID &p_shaped, int64_t p_start, int64_t p_end) const {
	PackedVector2Array spans;
	if (p_start == p_end) {
		return spans;
	}
	const double s = double(MIN(p_start, p_end));
	const double e = double(MAX(p_start, p_end));
	const GlyphView g = visual_glyphs(this, p_shaped);
	double off = 0;
	for (int64_t i = 0; i < g.count; i++) {
		const Glyph &gl = g[i];
		// Each repeat is a cell of its own, so the advance is taken without repeats and off moves
		// on by one advance per round.
		for (int r = 0; r < gl.repeat; r++) {
			if (gl.count > 0 && is_printable(gl) && gl.start < e && gl.end > s) {
				const double a = g.grapheme_advance(i, false);
				const double chars = double(gl.end - gl.start);
				const double c = chars != 0 ? a / chars : a;
				Vector2 span;
				const bool rtl = is_rtl(gl);
				// Four cases: the grapheme lies wholly inside the selection, only its start does,
				// only its end does, or the selection lies within it. For 2 to 6, 40 wide at
				// offset 100, with selection 3 to 10, the third case gives 110 to 140 left to
				// right and 100 to 130 right to left.
				if (gl.start >= s && gl.end <= e) {
					span = Vector2(off, off + a);
				} else if (gl.start >= s) {
					span = rtl ? Vector2(off + c * (gl.end - e), off + a) : Vector2(off, off + c * (e - gl.start));
				} else if (gl.end <= e) {
					span = rtl ? Vector2(off, off + c * (gl.end - s)) : Vector2(off + c * (s - gl.start), off + a);
				} else {
					span = rtl ? Vector2(off + c * (gl.end - e), off + c * (gl.end - s)) : Vector2(off + c * (s - gl.start), off + c * (e - gl.start));
				}
				const int last = spans.size() - 1;
				// Touching spans are joined, with a small tolerance for rounding in the summed
				// offsets. Text in mixed directions can still leave several separate spans.
				if (last >= 0 && (spans[last].y == span.x || Math::abs(spans[last].y - span.x) < 0.001f)) {
					spans.write[last].y = span.y;
				} else {
					spans.push_back(span);
				}
			}
			off += gl.advance;
		}
	}
	return spans;
}

int64_t TextServer::shaped_text_hit_test_grapheme(const RID &p_shaped, double p_coords) const {
	const GlyphView g = visual_glyphs(this, p_shaped);
	double off = 0;
	for (int64_t i = 0; i < g.count; i++) {
		for (int r = 0; r < g[i].repeat; r++) {
			// Cells are half-open, so a shared edge belongs to the later glyph. The result is an
			// index into the visual glyph array, not a text position.
			if (p_coords >= off && p_coords < off + g[i].advance) {
				return i;
			}
			off += g[i].advance;
		}
	}
	return -1;
}

int64_t TextServer::shaped_text_hit_test_position(const RID &p_shaped, double p_coords) const {
	const GlyphView g = visual_glyphs(this, p_shaped);
	// Coordinates below 1 count as the line's near edge, and those within one unit of the width as
	// its far edge; the text position there depends on the direction of the outermost glyph.
	if (Math::floor(p_coords) <= 0) {
		if (g.count == 0) {
			return 0;
		}
		return is_rtl(g[0]) ? g[0].end : g[0].start;
	}
	if (Math::ceil(p_coords) >= shaped_text_get_width(p_shaped)) {
		if (g.count == 0) {
			return 0;
		}
		const Glyph &last = g[g.count - 1];
		return is_rtl(last) ? last.start : last.end;
	}
	double off = 0;
	for (int64_t i = 0; i < g.count; i++) {
		const Glyph &gl = g[i];
		if (gl.count > 0) {
			const double a = g.grapheme_advance(i, true);
			const bool rtl = is_rtl(gl);
			const bool inside = off <= p_coords && p_coords < off + a;
			if ((gl.flags & GRAPHEME_IS_VIRTUAL) && inside) {
				return rtl ? gl.end : gl.start;
			}
			if (inside && gl.end > gl.start + 1) {
				// Splits the grapheme into m equal cells and snaps to the nearer edge. For 4 to 7,
				// 30 wide at offset 0, coordinate 12 lies in the first half of cell 1 and gives 5
				// left to right or 6 right to left; coordinate 17 gives 6 or 5. Should rounding
				// leave the coordinate outside every cell, the half test below decides.
				const int64_t m = int64_t(gl.end) - gl.start;
				const double w = a / double(m);
				double sub = off;
				for (int64_t j = 0; j < m; j++) {
					if (sub <= p_coords && p_coords < sub + w / 2) {
						return rtl ? gl.end - j : gl.start + j;
					}
					if (sub + w / 2 <= p_coords && p_coords < sub + w) {
						return rtl ? gl.end - j - 1 : gl.start + j + 1;
					}
					sub += w;
				}
			}
			// The near half maps to the edge where the glyph begins on the line, the far half to
			// the other; direction decides which of them is the start in the text.
			if (off <= p_coords && p_coords < off + a / 2) {
				return rtl ? gl.end : gl.start;
			}
			if (off + a / 2 <= p_coords && p_coords < off + a) {
				return rtl ? gl.start : gl.end;
			}
		}
		off += double(gl.advance) * gl.repeat;
	}
	return -1;
}
