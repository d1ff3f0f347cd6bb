// TextServer: the generic layout algorithms every text server inherits. They read only the glyph
// arrays, flags and range the concrete server provides, so an implementation that supplies those
// gets line and word breaking, carets, selection, hit tests and drawing without further work.
// Glyph arrays and counts may come from scripts or extensions: every index stays inside the array.
#include "servers/text/text_server.h"

#include "core/math/math_funcs.h"
#include "core/templates/local_vector.h"

namespace {

using Glyph = TextServer::Glyph;

constexpr uint16_t EDGE_SPACE = TextServer::GRAPHEME_IS_SPACE | TextServer::GRAPHEME_IS_BREAK_HARD | TextServer::GRAPHEME_IS_BREAK_SOFT;
constexpr uint16_t INDENT_SPACE = TextServer::GRAPHEME_IS_SPACE | TextServer::GRAPHEME_IS_TAB;

double glyph_width(const Glyph &p_glyph) {
	return double(p_glyph.advance) * p_glyph.repeat;
}

// The width of the grapheme that begins at glyph p_index: every following glyph with its range.
double grapheme_width(const Glyph *p_glyphs, int64_t p_count, int64_t p_index) {
	double width = 0;
	for (int64_t j = p_index; j < p_count && p_glyphs[j].start == p_glyphs[p_index].start && p_glyphs[j].end == p_glyphs[p_index].end; j++) {
		width += glyph_width(p_glyphs[j]);
	}
	return width;
}

// A glyph count as a step of the trimming walks: at least one glyph, so a walk always moves.
int64_t grapheme_step(const Glyph &p_glyph) {
	return MAX(int64_t(1), int64_t(p_glyph.count));
}

// The state and steps shared by the one-width and the width-list line breakers.
struct LineBreaker {
	const TextServer *server;
	const Glyph *glyphs;
	int64_t count;
	bool vertical;
	BitField<TextServer::LineBreakFlag> flags;
	PackedInt32Array lines;

	int64_t last_end = 0;
	bool trim_next = false;

	bool has(TextServer::LineBreakFlag p_flag) const { return flags.has_flag(p_flag); }
	bool trims() const { return has(TextServer::BREAK_TRIM_START_EDGE_SPACES) || has(TextServer::BREAK_TRIM_END_EDGE_SPACES); }

	bool is_edge_space(int64_t p_index, bool p_soft_hyphens_too) const {
		const uint16_t f = glyphs[p_index].flags;
		if ((f & EDGE_SPACE) == 0) {
			return false;
		}
		return p_soft_hyphens_too || (f & TextServer::GRAPHEME_IS_SOFT_HYPHEN) == 0;
	}

	// Appends the line from glyph p_from to glyph p_to, trimmed as the flags say; p_end is the
	// offset recorded as the last end (the end of p_to, or of the hard break itself).
	void append_trimmed(int64_t p_from, int64_t p_to, bool p_hard, int64_t p_end_glyph) {
		int64_t s = CLAMP(p_from, int64_t(0), count - 1);
		int64_t e = CLAMP(p_to, int64_t(0), count - 1);
		if (has(TextServer::BREAK_TRIM_START_EDGE_SPACES) && trim_next) {
			while (s < e && is_edge_space(s, p_hard)) {
				s = MIN(s + grapheme_step(glyphs[s]), count - 1);
			}
		}
		if (has(TextServer::BREAK_TRIM_END_EDGE_SPACES)) {
			while (s <= e && e > 0 && is_edge_space(e, p_hard)) {
				e = MAX(e - grapheme_step(glyphs[e]), int64_t(0));
			}
		}
		if (last_end <= glyphs[s].start && glyphs[s].start != glyphs[e].end) {
			lines.push_back(glyphs[s].start);
			lines.push_back(glyphs[e].end);
			last_end = glyphs[p_hard ? p_end_glyph : e].end;
		}
		trim_next = true;
	}

	void append_plain(int64_t p_line_start, int64_t p_glyph) {
		if (last_end <= p_line_start) {
			lines.push_back(int32_t(p_line_start));
			lines.push_back(glyphs[p_glyph].end);
			last_end = glyphs[p_glyph].end;
		}
	}

	// The first glyph after the grapheme boundary at p_index whose end is not p_line_start.
	int64_t skip_to_line(int64_t p_index, int64_t p_line_start) const {
		while (p_index < count && glyphs[p_index].end == p_line_start) {
			p_index++;
		}
		return p_index;
	}

	// The width of the soft hyphen the grapheme at p_index would show, in its own font.
	double soft_hyphen_width(int64_t p_index) const {
		const Glyph &g = glyphs[p_index];
		const int64_t index = server->font_get_glyph_index(g.font_rid, g.font_size, 0x00AD, 0);
		const Vector2 advance = server->font_get_glyph_advance(g.font_rid, g.font_size, index);
		return vertical ? advance.y : advance.x;
	}

	// Measures the indentation from glyph p_from against p_reference: r_indent is its width (at
	// most 0.6 of the reference) and r_indent_end the glyph index just past it. Keeping the end as
	// a glyph index, never a character offset, keeps every later use inside the array.
	void scan_indent(int64_t p_from, double p_reference, double &r_indent, int64_t &r_indent_end) const {
		for (int64_t j = MAX(p_from, int64_t(0)); j < count && (glyphs[j].flags & INDENT_SPACE); j++) {
			const double w = glyph_width(glyphs[j]);
			if (r_indent + w > p_reference) {
				r_indent = 0;
			}
			r_indent += w;
			r_indent_end = j + 1;
		}
		r_indent = MIN(r_indent, 0.6 * p_reference);
	}

	void close(int64_t p_range_end, int64_t p_line_start, int64_t p_prev_safe_break) {
		if (!lines.is_empty() && (lines[lines.size() - 1] >= p_range_end || p_prev_safe_break >= count)) {
			return;
		}
		if (has(TextServer::BREAK_TRIM_START_EDGE_SPACES)) {
			int64_t s = CLAMP(p_prev_safe_break, int64_t(0), count - 1);
			if (last_end > glyphs[s].start) {
				lines.push_back(int32_t(last_end));
			} else {
				if (trim_next) {
					while (s < count - 1 && is_edge_space(s, true)) {
						s = MIN(s + grapheme_step(glyphs[s]), count - 1);
					}
				}
				lines.push_back(glyphs[s].start);
			}
		} else {
			lines.push_back(int32_t(MAX(p_line_start, last_end)));
		}
		lines.push_back(int32_t(p_range_end));
	}
};

} // namespace

// One breaker serves both forms: p_widths holds p_width_count widths (one for the one-width form,
// p_single), at least one.
static PackedInt32Array break_lines(const TextServer *p_server, const RID &p_shaped, const double *p_widths, int p_width_count, bool p_single,
		int64_t p_start, bool p_once, BitField<TextServer::LineBreakFlag> p_flags) {
	if (p_flags.has_flag(TextServer::BREAK_TRIM_EDGE_SPACES)) {
		p_flags.set_flag(TextServer::BREAK_TRIM_START_EDGE_SPACES);
		p_flags.set_flag(TextServer::BREAK_TRIM_END_EDGE_SPACES);
	}
	TextServer *server = const_cast<TextServer *>(p_server);
	server->shaped_text_update_breaks(p_shaped);
	const Vector2i range = server->shaped_text_get_range(p_shaped);
	const bool vertical = server->shaped_text_get_orientation(p_shaped) == TextServer::ORIENTATION_VERTICAL;
	const int64_t count = server->shaped_text_get_glyph_count(p_shaped);
	const Glyph *glyphs = count > 0 ? server->shaped_text_sort_logical(p_shaped) : nullptr;
	if (count < 1 || !glyphs) {
		PackedInt32Array lines;
		lines.push_back(0);
		lines.push_back(0);
		return lines;
	}
	LineBreaker b{ p_server, glyphs, count, vertical, p_flags, PackedInt32Array() };
	const bool trim_indent = p_flags.has_flag(TextServer::BREAK_TRIM_INDENT);
	const int width_count = p_width_count;

	int64_t line_start = MAX(p_start, int64_t(range.x));
	b.last_end = line_start;
	int64_t prev_safe_break = 0;
	int64_t last_safe_break = -1;
	int64_t word_count = 0;
	double width = 0;
	double indent = 0;
	int64_t indent_end = 0;
	int chunk = 0;
	int prev_chunk = -1;
	double line_width = p_widths[0];
	bool narrowed = false;
	if (p_single && trim_indent) {
		b.scan_indent(0, p_widths[0], indent, indent_end);
	}

	for (int64_t i = 0; i < count; i++) {
		const Glyph &g = glyphs[i];
		const double full_width = p_widths[chunk];
		if (!p_single) {
			if (trim_indent && chunk != prev_chunk) {
				b.scan_indent(indent_end, full_width, indent, indent_end);
				prev_chunk = chunk;
			}
			line_width = (trim_indent && full_width > indent && i > indent_end) ? full_width - indent : full_width;
		}
		if (g.start < p_start) {
			prev_safe_break = i + 1;
			continue;
		}
		if (g.count == 0) {
			width += glyph_width(g);
			continue;
		}
		const double adv = grapheme_width(glyphs, count, i);

		if (line_width > 0 && width + adv > line_width && last_safe_break >= 0) {
			if (b.trims()) {
				b.append_trimmed(prev_safe_break, last_safe_break, false, last_safe_break);
			} else {
				b.append_plain(line_start, last_safe_break);
			}
			if (p_single && trim_indent && !narrowed && indent < p_widths[0] && i > indent_end) {
				line_width = p_widths[0] - indent;
				narrowed = true;
			}
			line_start = glyphs[last_safe_break].end;
			prev_safe_break = b.skip_to_line(last_safe_break + 1, line_start);
			i = last_safe_break; // The loop resumes at the glyph after the break.
			width = 0;
			last_safe_break = -1;
			word_count = 0;
			if (!p_single && ++chunk >= width_count) {
				if (p_once) {
					return b.lines;
				}
				chunk = 0;
			}
			continue;
		}

		if (p_flags.has_flag(TextServer::BREAK_MANDATORY) && (g.flags & TextServer::GRAPHEME_IS_BREAK_HARD)) {
			if (b.trims()) {
				b.append_trimmed(prev_safe_break, i, true, i);
			} else {
				b.append_plain(line_start, i);
			}
			if (p_single && trim_indent && !narrowed && indent < p_widths[0] && i > indent_end) {
				line_width = p_widths[0] - indent;
				narrowed = true;
			}
			line_start = g.end;
			prev_safe_break = b.skip_to_line(i + 1, line_start);
			width = 0;
			last_safe_break = -1;
			if (!p_single) {
				if (p_once) {
					return b.lines;
				}
				chunk = 0;
			}
			continue;
		}

		if (p_flags.has_flag(TextServer::BREAK_WORD_BOUND)) {
			if (g.flags & TextServer::GRAPHEME_IS_BREAK_SOFT) {
				if (g.flags & TextServer::GRAPHEME_IS_SOFT_HYPHEN) {
					const double h = b.soft_hyphen_width(i);
					if (width + adv + h <= full_width || h >= full_width) {
						last_safe_break = i;
						word_count++;
					}
				} else if (i >= indent_end) {
					last_safe_break = i;
					word_count++;
				}
			}
			if (p_single && p_flags.has_flag(TextServer::BREAK_ADAPTIVE) && word_count == 0) {
				last_safe_break = i;
			}
		}
		if (p_flags.has_flag(TextServer::BREAK_GRAPHEME_BOUND) && (p_single || word_count == 0)) {
			last_safe_break = i;
		}
		width += glyph_width(g);
	}
	b.close(range.y, line_start, prev_safe_break);
	return b.lines;
}

PackedInt32Array TextServer::shaped_text_get_line_breaks_adv(const RID &p_shaped, const PackedFloat32Array &p_width, int64_t p_start, bool p_once, BitField<LineBreakFlag> p_break_flags) const {
	PackedInt32Array lines;
	CHECK_FAIL_V(p_width.is_empty(), lines);
	LocalVector<double> widths;
	for (float w : p_width) {
		widths.push_back(w);
	}
	return break_lines(this, p_shaped, widths.ptr(), int(widths.size()), false, p_start, p_once, p_break_flags);
}

PackedInt32Array TextServer::shaped_text_get_line_breaks(const RID &p_shaped, double p_width, int64_t p_start, BitField<LineBreakFlag> p_break_flags) const {
	return break_lines(this, p_shaped, &p_width, 1, true, p_start, true, p_break_flags);
}
