// TextServer: construction (the text settings and the diacritics table), the registration of the
// script API from the operation list, the script-facing record conversions, and the base bodies of
// the font, general and string operations. The layout algorithms are in text_server_layout.cpp.
#include "servers/text/text_server.h"

#include "core/config/project_settings.h"
#include "core/io/image.h"
#include "core/object/class_db.h"
#include "core/string/translation_server.h"
#include "core/variant/constant_enum_name.h"
#include "servers/rendering/rendering_server.h"

namespace {

// One text setting: a row with a hint string is defined with its property description.
struct TextSettingRecord {
	const char *key;
	Variant::Type type;
	// Rows of type BOOL store 0 or 1 here, and `define_text_settings` turns that into a real
	// boolean.
	int64_t default_value;
	const char *hint_string; // nullptr: defined without a property description.
	// Read only for rows with a hint string; the others leave it 0.
	uint32_t usage;
	// Handed to the project settings apart from `usage`, so a hinted row that needs a restart sets
	// both this and the restart flag in `usage`.
	bool restart_if_changed;
	bool basic;
};

// Enumeration labels count from 0 in the order of the hint string, so a default of 1 means
// "Grayscale" for antialiasing, "Light" for hinting and "Auto" for subpixel positioning. Inserting
// a label in the middle would shift the meaning of the defaults and of values already saved.
const TextSettingRecord text_settings[] = {
	{ "gui/theme/default_font_antialiasing", Variant::INT, 1, "None,Grayscale,LCD Subpixel", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_RESTART_IF_CHANGED, true, false },
	{ "gui/theme/default_font_hinting", Variant::INT, 1, "None,Light,Normal", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_RESTART_IF_CHANGED, true, false },
	{ "gui/theme/default_font_subpixel_positioning", Variant::INT, 1, "Disabled,Auto,One Half of a Pixel,One Quarter of a Pixel", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_RESTART_IF_CHANGED, true, false },
	{ "gui/theme/default_font_multichannel_signed_distance_field", Variant::BOOL, 0, nullptr, 0, true, false },
	{ "gui/theme/default_font_generate_mipmaps", Variant::BOOL, 0, nullptr, 0, true, false },
	{ "gui/theme/lcd_subpixel_layout", Variant::INT, 1, "Disabled,Horizontal RGB,Horizontal BGR,Vertical RGB,Vertical BGR", PROPERTY_USAGE_DEFAULT, false, false },
	{ "internationalization/locale/include_text_server_data", Variant::BOOL, 0, nullptr, 0, false, true },
	{ "internationalization/locale/line_breaking_strictness", Variant::INT, 0, "Auto,Loose,Normal,Strict", PROPERTY_USAGE_DEFAULT, false, true },
};

// Runs in each TextServer construction and does nothing without project settings, so a server can
// also be built where they do not exist.
void define_text_settings() {
	if (!ProjectSettings::get_singleton()) {
		return;
	}
	for (const TextSettingRecord &row : text_settings) {
		const Variant value = row.type == Variant::BOOL ? Variant(row.default_value != 0) : Variant(row.default_value);
		if (row.hint_string) {
			ProjectSettings::define_global_with_info(PropertyInfo(row.type, row.key, PROPERTY_HINT_ENUM, row.hint_string, row.usage),
					value, row.restart_if_changed, false, row.basic, false);
		} else {
			ProjectSettings::define_global(row.key, value, row.restart_if_changed, false, row.basic, false);
		}
	}
}

// Seven-segment digits of the hex code box: bit 64 top, 32 upper right, 16 lower right, 8 bottom,
// 4 lower left, 2 upper left, 1 middle.
const uint8_t hex_digit_segments[16] = { 126, 48, 109, 121, 51, 91, 95, 112, 127, 123, 119, 31, 78, 61, 79, 71 };

// Each segment's offset and size in units of the scale, from bit 64 down to bit 1.
const struct {
	// Together the rects fill a digit 3 units wide and 5 high, with the middle bar at row 2. Their
	// order must match the bits tested in `draw_hex_digit`.
	int x, y, w, h;
} hex_segment_rects[7] = { { 0, 0, 3, 1 }, { 2, 0, 1, 3 }, { 2, 2, 1, 3 }, { 0, 4, 3, 1 }, { 0, 2, 1, 3 }, { 0, 0, 1, 3 }, { 0, 2, 3, 1 } };

// `p_cell` is the top left corner of the digit. Only the low four bits of `p_digit` count, which
// keeps the table index within 0 to 15.
void draw_hex_digit(RenderingServer *p_rs, const RID &p_canvas, int p_scale, const Vector2 &p_cell, int p_digit, const Color &p_color) {
	const uint8_t mask = hex_digit_segments[p_digit & 15];
	for (int i = 0; i < 7; i++) {
		// Index 0 tests bit 64 and index 6 tests bit 1. Digit 1 has mask 48, that is 32 + 16, so
		// only indices 1 and 2 draw: the two right-hand strokes.
		if (mask & (64 >> i)) {
			const auto &r = hex_segment_rects[i];
			p_rs->canvas_item_add_rect(p_canvas, Rect2(p_cell + Vector2(r.x * p_scale, r.y * p_scale), Size2(r.w * p_scale, r.h * p_scale)), p_color, false);
		}
	}
}

// The box's scale and its number of digit pairs (1, 2 or 3) for a font size and a character.
void hex_box_metrics(int64_t p_size, int64_t p_char, int &r_scale, int &r_pairs) {
	// The box is 15 units high, so this picks the whole-number scale nearest to the font size: 16
	// gives 1 and 40 gives 3 (2.67 rounded). The lower bound of 1 keeps tiny sizes from collapsing
	// the box to nothing.
	r_scale = MAX(1, int(Math::round(double(p_size) / 15.0)));
	// For example U+0041 takes one pair, U+20AC two and U+1F600 three.
	r_pairs = (p_char <= 0xFF) ? 1 : ((p_char <= 0xFFFF) ? 2 : 3);
}

} // namespace

TextServer::TextServer() {
	define_text_settings();
	_init_diacritics_map();
}

TextServer::~TextServer() = default;

// Maps each character of `p_from` to the same base. A character added twice keeps the base given
// last.
void TextServer::_diacritics_map_add(const String &p_from, char32_t p_to) {
	for (int i = 0; i < p_from.length(); i++) {
		diacritics_map[p_from[i]] = p_to;
	}
}

void TextServer::_init_diacritics_map() {
	// Starting from an empty table lets the function run again without leaving old entries behind.
	diacritics_map.clear();
// Each row of the included list expands to one `_diacritics_map_add` call, so new letters are
// added in that list and not here.
#define ZN_TS_DIACRITICS(m_base, m_letters) _diacritics_map_add(String(m_letters), char32_t(m_base));
#include "servers/text/text_server_diacritics.inc"
#undef ZN_TS_DIACRITICS
}

// ---- Registration of the script API, in the order of the operation list.

void TextServer::_bind_methods() {
	// Used by the enumerator macro below, which expects a local of exactly this name.
	const StringName cls = get_class_static();
// Turns each method row of the included list into one binding. Any extra row arguments are passed
// on to `bind_method`, and `__VA_OPT__` adds the comma only when there are some.
#define ZN_TS_METHOD(m_kind, m_script_name, m_result, m_member, m_constness, m_params, ...) \
	ClassDB::bind_method(#m_script_name, &TextServer::m_member __VA_OPT__(, ) __VA_ARGS__);
#include "servers/text/text_server_api.inc"

// Relies on `enum_name` and `bitfield`, which the block of `ZN_TS_BIND_ENUM` declares. That block
// gives every enumeration its own scope, so the two names can be declared again for the next one.
#define ZN_TS_BIND_ENUMERATOR(m_name, m_value) ClassDB::bind_integer_constant(cls, enum_name, #m_name, int64_t(m_name), bitfield);
#define ZN_TS_BIND_ENUM(m_name, m_bitfield)                                      \
	{                                                                            \
		const StringName enum_name = constant_enum_name<TextServer::m_name>(0); \
		const bool bitfield = m_bitfield;                                        \
		ZN_TS_ENUM_##m_name(ZN_TS_BIND_ENUMERATOR)                               \
	}
	ZN_TS_ENUMERATIONS(ZN_TS_BIND_ENUM)
#undef ZN_TS_BIND_ENUM
#undef ZN_TS_BIND_ENUMERATOR
}

void TextServer::_bind_compatibility_methods() {
// The list read by `_bind_methods` is included again, this time with the macro for compatibility
// rows defined, so both registrations draw on one source.
#define ZN_TS_COMPAT(m_script_name, m_result, m_member, m_params, ...) \
	ClassDB::bind_compatibility_method(#m_script_name, &TextServer::m_member __VA_OPT__(, ) __VA_ARGS__);
#include "servers/text/text_server_api.inc"
}

// ---- Older signatures.

void TextServer::_font_draw_glyph_compat(const RID &p_font, const RID &p_canvas, int64_t p_size, const Vector2 &p_pos, int64_t p_index, const Color &p_color) const {
	// The older signature lacks the last argument, and 0.0f is passed in its place. The other draw
	// forms below do the same, and the word break form passes 0.
	font_draw_glyph(p_font, p_canvas, p_size, p_pos, p_index, p_color, 0.0f);
}

void TextServer::_font_draw_glyph_outline_compat(const RID &p_font, const RID &p_canvas, int64_t p_size, int64_t p_outline_size, const Vector2 &p_pos, int64_t p_index, const Color &p_color) const {
	font_draw_glyph_outline(p_font, p_canvas, p_size, p_outline_size, p_pos, p_index, p_color, 0.0f);
}

void TextServer::_shaped_text_draw_compat(const RID &p_shaped, const RID &p_canvas, const Vector2 &p_pos, double p_clip_l, double p_clip_r, const Color &p_color) const {
	shaped_text_draw(p_shaped, p_canvas, p_pos, p_clip_l, p_clip_r, p_color, 0.0f);
}

void TextServer::_shaped_text_draw_outline_compat(const RID &p_shaped, const RID &p_canvas, const Vector2 &p_pos, double p_clip_l, double p_clip_r, int64_t p_outline_size, const Color &p_color) const {
	shaped_text_draw_outline(p_shaped, p_canvas, p_pos, p_clip_l, p_clip_r, p_outline_size, p_color, 0.0f);
}

PackedInt32Array TextServer::_shaped_text_get_word_breaks_compat(const RID &p_shaped, BitField<GraphemeFlag> p_grapheme_flags) const {
	return shaped_text_get_word_breaks(p_shaped, p_grapheme_flags, 0);
}

// ---- Records as scripts see them.

Dictionary TextServer::glyph_to_dictionary(const Glyph &p_glyph) {
	// Scripts look the values up by these keys, so renaming one breaks them even though the C++
	// code still compiles.
	Dictionary d;
	d["start"] = p_glyph.start;
	d["end"] = p_glyph.end;
	d["repeat"] = p_glyph.repeat;
	d["count"] = p_glyph.count;
	d["flags"] = p_glyph.flags;
	// The two offsets become one vector under a single key.
	d["offset"] = Vector2(p_glyph.x_off, p_glyph.y_off);
	d["advance"] = double(p_glyph.advance);
	d["font_rid"] = p_glyph.font_rid;
	d["font_size"] = p_glyph.font_size;
	d["index"] = p_glyph.index;
	d["span_index"] = p_glyph.span_index;
	return d;
}

Dictionary TextServer::caret_to_dictionary(const CaretInfo &p_caret) {
	Dictionary d;
	// The key names differ from the fields here: scripts see `leading_rect` and `trailing_rect`
	// for the two caret rectangles.
	d["leading_rect"] = p_caret.leading_caret;
	d["leading_direction"] = int64_t(p_caret.leading_direction);
	d["trailing_rect"] = p_caret.trailing_caret;
	d["trailing_direction"] = int64_t(p_caret.trailing_direction);
	return d;
}

namespace {

// A glyph array read through its count: a null array or a negative count gives no records.
TypedArray<Dictionary> glyphs_to_array(const TextServer::Glyph *p_glyphs, int64_t p_count) {
	TypedArray<Dictionary> result;
	if (!p_glyphs) {
		return result;
	}
	for (int64_t i = 0; i < p_count; i++) {
		result.push_back(TextServer::glyph_to_dictionary(p_glyphs[i]));
	}
	return result;
}

} // namespace

TypedArray<Dictionary> TextServer::_shaped_text_get_glyphs_wrapper(const RID &p_shaped) const {
	// The array is fetched before the count, so the count used is the one in force after the
	// fetch.
	const Glyph *glyphs = shaped_text_get_glyphs(p_shaped);
	return glyphs_to_array(glyphs, shaped_text_get_glyph_count(p_shaped));
}

TypedArray<Dictionary> TextServer::_shaped_text_sort_logical_wrapper(const RID &p_shaped) {
	// The sorted array is read with the ordinary glyph count, so an implementation must return at
	// least that many records here, or null.
	const Glyph *glyphs = shaped_text_sort_logical(p_shaped);
	return glyphs_to_array(glyphs, shaped_text_get_glyph_count(p_shaped));
}

TypedArray<Dictionary> TextServer::_shaped_text_get_ellipsis_glyphs_wrapper(const RID &p_shaped) const {
	const Glyph *glyphs = shaped_text_get_ellipsis_glyphs(p_shaped);
	return glyphs_to_array(glyphs, shaped_text_get_ellipsis_glyph_count(p_shaped));
}

Dictionary TextServer::_shaped_text_get_carets_wrapper(const RID &p_shaped, int64_t p_position) const {
	return caret_to_dictionary(shaped_text_get_carets(p_shaped, p_position));
}

bool TextServer::shaped_text_has_visible_chars(const RID &p_shaped) const {
	const int64_t count = shaped_text_get_glyph_count(p_shaped);
	if (count <= 0) {
		return false;
	}
	const Glyph *glyphs = shaped_text_get_glyphs(p_shaped);
	if (!glyphs) {
		return false;
	}
	for (int64_t i = 0; i < count; i++) {
		// Glyphs with index 0 and virtual ones do not count as visible, so a text made only of
		// these gives false. The first glyph that passes both tests settles the answer.
		if (glyphs[i].index != 0 && (glyphs[i].flags & GRAPHEME_IS_VIRTUAL) == 0) {
			return true;
		}
	}
	return false;
}

// ---- Base bodies of the general and font operations.

bool TextServer::is_locale_using_support_data(const String &) const {
	return false;
}

// Packs the first four characters into 32 bits, the first one highest: "wght" becomes 0x77676874.
// Further characters are ignored, and an empty name gives 0.
int64_t TextServer::name_to_tag(const String &p_name) const {
	// Removing the prefix lets names made by `tag_to_name` convert back to their tag.
	const CharString ascii = p_name.replace("custom_", "").ascii();
	if (ascii.length() == 0) {
		return 0;
	}
	uint32_t tag = 0;
	for (int i = 0; i < 4; i++) {
		// Short names are padded with spaces, so "ab" becomes 0x61622020.
		const uint8_t byte = i < ascii.length() ? uint8_t(ascii.get_data()[i]) : uint8_t(' ');
		tag = (tag << 8) | byte;
	}
	return int64_t(tag);
}

// Unpacks the low 32 bits from the highest byte down and stops at the first zero byte. Padding
// spaces are kept, so 0x61622020 gives "custom_ab" followed by two spaces; tag 0 gives the bare
// prefix, which `name_to_tag` turns back into 0.
String TextServer::tag_to_name(int64_t p_tag) const {
	String name = "custom_";
	for (int shift = 24; shift >= 0; shift -= 8) {
		const char32_t byte = char32_t((uint64_t(p_tag) >> shift) & 0xFF);
		if (byte == 0) {
			break;
		}
		name += byte;
	}
	return name;
}

Dictionary TextServer::font_get_ot_name_strings(const RID &) const {
	return Dictionary();
}

void TextServer::font_clear_system_fallback_cache() {}

// Fixed in the base class, whose setter ignores its argument: a value set there does not show up
// here unless a subclass overrides both.
double TextServer::font_get_global_oversampling() const {
	return 1.0;
}

void TextServer::font_set_global_oversampling(double) {}

void TextServer::reference_oversampling_level(double) {}

void TextServer::unreference_oversampling_level(double) {}

// One unit wider than the box that `draw_base_hex_code_box` draws, which leaves a gap before
// whatever follows. At size 16, U+0041 reports 8 by 15 while the drawn box is 7 by 15.
Vector2 TextServer::get_hex_code_box_size(int64_t p_size, int64_t p_char) const {
	int scale = 1;
	int pairs = 1;
	hex_box_metrics(p_size, p_char, scale, pairs);
	return Vector2(scale * (4 * pairs + 4), scale * 15);
}

// Forwards to the static body, which can also be called without a server object and stays
// reachable from a subclass that overrides this method.
void TextServer::draw_hex_code_box(const RID &p_canvas, int64_t p_size, const Vector2 &p_pos, int64_t p_char, const Color &p_color) const {
	draw_base_hex_code_box(p_canvas, p_size, p_pos, p_char, p_color);
}

void TextServer::draw_base_hex_code_box(const RID &p_canvas, int64_t p_size, const Vector2 &p_pos, int64_t p_char, const Color &p_color) {
	// Character 0 draws nothing, although `get_hex_code_box_size` still reports a one-pair box for
	// it.
	if (p_char == 0) {
		return;
	}
	RenderingServer *rs = RenderingServer::get_singleton();
	CHECK_NULL(rs);
	int s = 1;
	int n = 1;
	hex_box_metrics(p_size, p_char, s, n);
	// The width is a border and a gap on each side, digits 3 units wide and 1 unit between them:
	// two columns need 1 + 1 + 3 + 1 + 3 + 1 + 1 = 11 units, which is 4 * 2 + 3.
	const Size2 size(s * (4 * n + 3), 15 * s);
	// Raises the box by 85% of its height, cut to a whole number: at scale 1 it starts 12 above
	// `p_pos` and reaches 3 below it.
	const Vector2 origin = p_pos - Vector2(0, int(15 * s * 0.85));
	// The frame is four filled bars one unit thick: left, right, top and bottom.
	rs->canvas_item_add_rect(p_canvas, Rect2(origin, Size2(s, size.y)), p_color, false);
	rs->canvas_item_add_rect(p_canvas, Rect2(origin + Vector2(size.x - s, 0), Size2(s, size.y)), p_color, false);
	rs->canvas_item_add_rect(p_canvas, Rect2(origin, Size2(size.x, s)), p_color, false);
	rs->canvas_item_add_rect(p_canvas, Rect2(origin + Vector2(0, size.y - s), Size2(size.x, s)), p_color, false);
	// The digits from the highest nibble: the upper row first, then the lower row.
	const int digits = 2 * n;
	for (int i = 0; i < digits; i++) {
		// U+20AC has two pairs, so the shifts are 12, 8, 4 and 0: 2 and 0 fill the upper row, A
		// and C the lower one.
		const int nibble = int((uint64_t(p_char) >> (4 * (digits - 1 - i))) & 0xF);
		const int column = i % n;
		const int row = i / n;
		// The first digit starts 2 units in, past border and gap. Columns are 4 units apart and
		// rows 6, one more than a digit's width and height, so the rows start at 2 and 8 and the
		// lower one ends a unit short of the bottom border.
		draw_hex_digit(rs, p_canvas, s, origin + Vector2((2 + 4 * column) * s, (2 + 6 * row) * s), nibble, p_color);
	}
}

// ---- Base bodies of the string operations.

namespace {

// An explicit language wins; otherwise the tool locale is used, or an empty string when there is
// no translation server.
String number_locale(const String &p_language) {
	if (!p_language.is_empty()) {
		return p_language;
	}
	TranslationServer *ts = TranslationServer::get_singleton();
	return ts ? ts->get_tool_locale() : String();
}

} // namespace

String TextServer::format_number(const String &p_string, const String &p_language) const {
	TranslationServer *ts = TranslationServer::get_singleton();
	// Without a translation server the text comes back unchanged, and `parse_number` behaves the
	// same way.
	return ts ? ts->format_number(p_string, number_locale(p_language)) : p_string;
}

String TextServer::parse_number(const String &p_string, const String &p_language) const {
	TranslationServer *ts = TranslationServer::get_singleton();
	return ts ? ts->parse_number(p_string, number_locale(p_language)) : p_string;
}

String TextServer::percent_sign(const String &p_language) const {
	TranslationServer *ts = TranslationServer::get_singleton();
	return ts ? ts->get_percent_sign(number_locale(p_language)) : String("%");
}

// Treats every character as a unit of its own and ignores the language. The values are end
// positions, so "abc" gives 1, 2, 3 and an empty string gives an empty array.
PackedInt32Array TextServer::string_get_character_breaks(const String &p_string, const String &) const {
	PackedInt32Array breaks;
	const int length = p_string.length();
	breaks.resize(length);
	// Taken after the resize, since resizing can move the storage the pointer refers to.
	int32_t *w = breaks.ptrw();
	for (int i = 0; i < length; i++) {
		w[i] = i + 1;
	}
	return breaks;
}

// The base class compares nothing, and -1 stands for no match since valid list indices start at 0.
int64_t TextServer::is_confusable(const String &, const PackedStringArray &) const {
	return -1;
}

bool TextServer::spoof_check(const String &) const {
	return false;
}

String TextServer::strip_diacritics(const String &p_string) const {
	String result;
	for (int i = 0; i < p_string.length(); i++) {
		const char32_t c = p_string[i];
		// Drops spacing modifier letters and combining marks outright, so "e" followed by U+0301
		// becomes "e". The test comes before the table lookup, so a table entry within this range
		// would have no effect.
		if (c >= 0x02B0 && c <= 0x036F) {
			continue;
		}
		const char32_t *base = diacritics_map.getptr(c);
		// Characters without an entry pass through unchanged. A replacement is not looked up
		// again, so the table must map straight to the final base letter.
		result += base ? *base : c;
	}
	return result;
}

bool TextServer::is_valid_identifier(const String &p_string) const {
	return p_string.is_valid_unicode_identifier();
}

void TextServer::cleanup() {}
