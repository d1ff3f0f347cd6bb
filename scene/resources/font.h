// Font: the base of the font resources. Here is what canvas items draw with: a string, a
// paragraph, their outlines and single characters, each drawn by the font into a canvas item.
// Shaping, caches and the concrete fonts come with the font work.
#pragma once

#include "core/io/resource.h"
#include "core/math/color.h"
#include "core/math/math_defs.h"
#include "servers/text/text_server.h"

class Font : public Resource {
	ZCLASS(Font, Resource);

public:
	using JustificationFlags = BitField<TextServer::JustificationFlag>;
	using LineBreakFlags = BitField<TextServer::LineBreakFlag>;

	// The text starts at the baseline point p_pos (the first line's, for a paragraph).
	virtual void draw_string(RID p_canvas_item, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, const Color &p_modulate, JustificationFlags p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation, float p_oversampling) const = 0;
	virtual void draw_multiline_string(RID p_canvas_item, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, int p_max_lines, const Color &p_modulate, LineBreakFlags p_brk_flags, JustificationFlags p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation, float p_oversampling) const = 0;
	virtual void draw_string_outline(RID p_canvas_item, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, int p_size, const Color &p_modulate, JustificationFlags p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation, float p_oversampling) const = 0;
	virtual void draw_multiline_string_outline(RID p_canvas_item, const Vector2 &p_pos, const String &p_text, HorizontalAlignment p_alignment, float p_width, int p_font_size, int p_max_lines, int p_size, const Color &p_modulate, LineBreakFlags p_brk_flags, JustificationFlags p_jst_flags, TextServer::Direction p_direction, TextServer::Orientation p_orientation, float p_oversampling) const = 0;
	// The advance of the glyph drawn; 0 (and nothing drawn) when no font of the chain has it.
	virtual real_t draw_char(RID p_canvas_item, const Vector2 &p_pos, char32_t p_char, int p_font_size, const Color &p_modulate, float p_oversampling) const = 0;
	virtual real_t draw_char_outline(RID p_canvas_item, const Vector2 &p_pos, char32_t p_char, int p_font_size, int p_size, const Color &p_modulate, float p_oversampling) const = 0;
};
