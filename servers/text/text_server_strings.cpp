// TextServer: drawing of shaped text, the letter test and the structured-text parser. The parser
// takes script text: every index it reads stays below the text's length.
#include "servers/text/text_server.h"

#include "core/string/char_case.h"

namespace {

// Pairs of first and last code point, both inclusive. The binary search in is_valid_letter needs
// them ascending and without overlap.
const int32_t letter_ranges[][2] = {
#include "servers/text/text_server_letters.inc"
};

} // namespace

bool TextServer::is_valid_letter(uint64_t p_unicode) const {
	int lo = 0;
	int hi = int(std::size(letter_ranges)) - 1;
	// Halves the range of candidate pairs until one contains the code point; lo passing hi means
	// that it falls into a gap or beyond the table.
	while (lo <= hi) {
		const int mid = (lo + hi) / 2;
		if (p_unicode < uint64_t(letter_ranges[mid][0])) {
			hi = mid - 1;
		} else if (p_unicode > uint64_t(letter_ranges[mid][1])) {
			lo = mid + 1;
		} else {
			return true;
		}
	}
	return false;
}

int TextServer::get_letter_range_count() {
	return int(std::size(letter_ranges));
}

// ---- Drawing.

namespace {

// Draws one glyph (or its outline) at the pen position; a glyph without a font is a hex code box
// when p_hex is set, unless it is virtual or an embedded object.
struct GlyphPainter {
	const TextServer *server;
	RID canvas;
	Vector2 pos;
	bool vertical;
	bool hex;
	int64_t outline_size; // Negative: fill, not outline.
	Color color;
	float oversampling;

	void draw(const TextServer::Glyph &p_glyph, double p_ofs) const {
		// The offset runs along the line, down for vertical text; the glyph's own x_off and y_off
		// are added unrotated.
		const Vector2 main = vertical ? Vector2(0, p_ofs) : Vector2(p_ofs, 0);
		const Vector2 point = pos + main + Vector2(p_glyph.x_off, p_glyph.y_off);
		if (p_glyph.font_rid.is_valid()) {
			if (outline_size < 0) {
				server->font_draw_glyph(p_glyph.font_rid, canvas, p_glyph.font_size, point, p_glyph.index, color, oversampling);
			} else {
				server->font_draw_glyph_outline(p_glyph.font_rid, canvas, p_glyph.font_size, outline_size, point, p_glyph.index, color, oversampling);
			}
		} else if (hex && outline_size < 0 && !(p_glyph.flags & (TextServer::GRAPHEME_IS_VIRTUAL | TextServer::GRAPHEME_IS_EMBEDDED_OBJECT))) {
			TextServer::draw_base_hex_code_box(canvas, p_glyph.font_size, point, p_glyph.index, color);
		}
	}
};

void draw_shaped(const TextServer *p_server, const RID &p_shaped, const GlyphPainter &p_painter, bool p_rtl, double p_clip_l, double p_clip_r) {
	const int64_t ellipsis_pos = p_server->shaped_text_get_ellipsis_pos(p_shaped);
	const int64_t trim_pos = p_server->shaped_text_get_trim_pos(p_shaped);
	// A negative count is raised to 0 and its array is not requested, so the loops below never
	// index with it.
	const int64_t ellipsis_count = MAX(int64_t(0), p_server->shaped_text_get_ellipsis_glyph_count(p_shaped));
	const TextServer::Glyph *ellipsis = ellipsis_count > 0 ? p_server->shaped_text_get_ellipsis_glyphs(p_shaped) : nullptr;
	const int64_t count = MAX(int64_t(0), p_server->shaped_text_get_glyph_count(p_shaped));
	const TextServer::Glyph *glyphs = count > 0 ? p_server->shaped_text_get_glyphs(p_shaped) : nullptr;
	const bool show_ellipsis = ellipsis && ellipsis_pos >= 0;
	// Distance from the painter's position, shared by the ellipsis and the text: whatever is drawn
	// first pushes the rest along. The clip limits are compared with this value, not with canvas
	// coordinates.
	double ofs = 0;
	auto draw_ellipsis = [&](bool p_backwards) {
		for (int64_t k = 0; k < ellipsis_count; k++) {
			// Right-to-left text takes the ellipsis glyphs from last to first, since the pen still
			// moves from left to right.
			const TextServer::Glyph &g = ellipsis[p_backwards ? ellipsis_count - 1 - k : k];
			for (int r = 0; r < g.repeat; r++) {
				p_painter.draw(g, ofs);
				ofs += g.advance;
			}
		}
	};
	// In right-to-left text the trimmed end is on the left, so the ellipsis comes before the
	// glyphs.
	if (p_rtl && show_ellipsis) {
		draw_ellipsis(true);
	}
	for (int64_t i = 0; glyphs && i < count; i++) {
		const TextServer::Glyph &g = glyphs[i];
		if (trim_pos >= 0) {
			// With 10 glyphs and trim_pos 6, left-to-right text draws 0 to 5 and can stop there,
			// while right-to-left text skips those and draws 6 to 9. Skipped glyphs don't move the
			// pen. A negative trim_pos means no trimming.
			if (p_rtl ? i < trim_pos : i >= trim_pos) {
				if (p_rtl) {
					continue;
				}
				break;
			}
		}
		for (int r = 0; r < g.repeat; r++) {
			// A limit of zero or less turns clipping off on that side. A glyph that would cross
			// the right limit ends the whole drawing, a following ellipsis included.
			if (p_clip_r > 0 && ofs + g.advance > p_clip_r) {
				return;
			}
			// A glyph that begins before the left limit is not drawn, but its advance still
			// counts, so the later ones keep their places.
			if (p_clip_l > 0 && ofs < p_clip_l) {
				ofs += g.advance;
				continue;
			}
			p_painter.draw(g, ofs);
			ofs += g.advance;
		}
	}
	if (!p_rtl && show_ellipsis) {
		draw_ellipsis(false);
	}
}

} // namespace

void TextServer::shaped_text_draw(const RID &p_shaped, const RID &p_canvas, const Vector2 &p_pos, double p_clip_l, double p_clip_r, const Color &p_color, float p_oversampling) const {
	const bool hex = shaped_text_get_preserve_control(p_shaped) || shaped_text_get_preserve_invalid(p_shaped);
	const GlyphPainter painter{ this, p_canvas, p_pos, shaped_text_get_orientation(p_shaped) == ORIENTATION_VERTICAL, hex, -1, p_color, p_oversampling };
	draw_shaped(this, p_shaped, painter, shaped_text_get_direction(p_shaped) == DIRECTION_RTL, p_clip_l, p_clip_r);
}

void TextServer::shaped_text_draw_outline(const RID &p_shaped, const RID &p_canvas, const Vector2 &p_pos, double p_clip_l, double p_clip_r, int64_t p_outline_size, const Color &p_color, float p_oversampling) const {
	// The size is raised to at least 0 because the painter reads a negative one as fill. Hex boxes
	// are off, as they have no outline form.
	const GlyphPainter painter{ this, p_canvas, p_pos, shaped_text_get_orientation(p_shaped) == ORIENTATION_VERTICAL, false, MAX(int64_t(0), p_outline_size), p_color, p_oversampling };
	draw_shaped(this, p_shaped, painter, shaped_text_get_inferred_direction(p_shaped) == DIRECTION_RTL, p_clip_l, p_clip_r);
}

// ---- Structured text.

namespace {

// Collects half-open ranges (from, to, direction) over the text; prev is where the content not yet
// written begins.
struct RangeWriter {
	TypedArray<Vector3i> ranges;
	int64_t prev = 0;

	void add(int64_t p_from, int64_t p_to, int p_direction) { ranges.push_back(Vector3i(int(p_from), int(p_to), p_direction)); }
	// Writes the pending content, or nothing when it is empty, and leaves prev alone: a caller
	// that goes on must move it, as separator does.
	void content_until(int64_t p_at) {
		if (prev != p_at) {
			add(prev, p_at, TextServer::DIRECTION_AUTO);
		}
	}
	// For "a/b" the call at 1 writes (0, 1) as content and (1, 2) as left to right; close then
	// adds (2, 3).
	void separator(int64_t p_at) {
		content_until(p_at);
		add(p_at, p_at + 1, TextServer::DIRECTION_LTR);
		prev = p_at + 1;
	}
	void close(int64_t p_length) { content_until(p_length); }
};

TypedArray<Vector3i> split_at(const String &p_text, const char32_t *p_separators) {
	RangeWriter w;
	const int64_t length = p_text.length();
	for (int64_t i = 0; i < length; i++) {
		// The separator list ends at its zero character. Leaving on the first match keeps one
		// character from being written twice.
		for (const char32_t *s = p_separators; *s; s++) {
			if (p_text[i] == *s) {
				w.separator(i);
				break;
			}
		}
	}
	w.close(length);
	return w.ranges;
}

TypedArray<Vector3i> split_email(const String &p_text) {
	RangeWriter w;
	const int64_t length = p_text.length();
	bool after_at = false;
	for (int64_t i = 0; i < length; i++) {
		if (!after_at && p_text[i] == '@') {
			w.add(w.prev, i, TextServer::DIRECTION_AUTO);
			w.add(i, i + 1, TextServer::DIRECTION_LTR);
			w.prev = i + 1;
			after_at = true;
		} else if (after_at && p_text[i] == '.') {
			w.separator(i);
		}
	}
	w.close(length);
	return w.ranges;
}

TypedArray<Vector3i> split_list(const Array &p_args, const String &p_text) {
	TypedArray<Vector3i> ranges;
	// Needs exactly one argument, a String or StringName holding the separator; otherwise the
	// result has no ranges.
	if (p_args.size() != 1 || (p_args[0].get_type() != Variant::STRING && p_args[0].get_type() != Variant::STRING_NAME)) {
		return ranges;
	}
	// Empty parts are kept because pos is rebuilt from the part lengths: dropping one would shift
	// the ranges after it.
	const Vector<String> parts = p_text.split(String(p_args[0]), true);
	int64_t pos = 0;
	for (const String &part : parts) {
		const int64_t n = part.length();
		if (n > 0) {
			ranges.push_back(Vector3i(int(pos), int(pos + n), TextServer::DIRECTION_INHERITED));
		}
		// The separator after each part, also after the last one, just past the end of the text.
		ranges.push_back(Vector3i(int(pos + n), int(pos + n + 1), TextServer::DIRECTION_INHERITED));
		pos += n + 1;
	}
	return ranges;
}

TypedArray<Vector3i> split_script(const String &p_text) {
	enum State {
		PLAIN,
		IDENTIFIER,
		DOUBLE_QUOTED,
		SINGLE_QUOTED,
	};
	RangeWriter w;
	const int64_t length = p_text.length();
	// Identifiers, quote marks, string contents and the text between them become separate ranges.
	// For x = "a" these are 0 to 1, 1 to 4, 4 to 5, 5 to 6 and 6 to 7, with the two quote marks
	// left to right.
	State state = PLAIN;
	for (int64_t i = 0; i < length; i++) {
		const char32_t c = p_text[i];
		switch (state) {
			case PLAIN:
				if (is_unicode_identifier_start(c)) {
					w.content_until(i);
					w.prev = i;
					state = IDENTIFIER;
				} else if (c == '"' || c == '\'') {
					w.separator(i);
					state = c == '"' ? DOUBLE_QUOTED : SINGLE_QUOTED;
				} else if (c == '#') {
					// A comment takes the rest of the text as one range, line breaks included, so
					// the scan ends here. Within quotes '#' has no such effect.
					w.content_until(i);
					w.add(i, length, TextServer::DIRECTION_AUTO);
					return w.ranges;
				}
				break;
			case IDENTIFIER:
				if (!is_unicode_identifier_continue(c)) {
					w.content_until(i);
					w.prev = i;
					state = PLAIN;
				}
				break;
			case DOUBLE_QUOTED:
			case SINGLE_QUOTED:
				if (c == '\\') {
					// The escape skips the next code point, but never past the end of the text.
					if (i + 1 < length) {
						i++;
					}
				} else if (c == (state == DOUBLE_QUOTED ? '"' : '\'')) {
					w.separator(i);
					state = PLAIN;
				}
				break;
		}
	}
	// Writes what is still open at the end, such as an unclosed string. After a closing quote in
	// last place prev equals length and nothing is added.
	if (w.prev < length) {
		w.add(w.prev, length, TextServer::DIRECTION_AUTO);
	}
	return w.ranges;
}

} // namespace

TypedArray<Vector3i> TextServer::parse_structured_text(StructuredTextParser p_parser_type, const Array &p_args, const String &p_text) const {
	switch (p_parser_type) {
		case STRUCTURED_TEXT_URI:
			return split_at(p_text, U"\\/.:&=@?#");
		case STRUCTURED_TEXT_FILE:
			return split_at(p_text, U"\\/:");
		case STRUCTURED_TEXT_EMAIL:
			return split_email(p_text);
		case STRUCTURED_TEXT_LIST:
			return split_list(p_args, p_text);
		case STRUCTURED_TEXT_QZSCRIPT:
			return split_script(p_text);
		default: {
			TypedArray<Vector3i> ranges;
			// Parser types without a case of their own give one range over the whole text, with
			// the direction inherited.
			ranges.push_back(Vector3i(0, p_text.length(), DIRECTION_INHERITED));
			return ranges;
		}
	}
}
