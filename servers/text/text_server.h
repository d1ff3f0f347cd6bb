// TextServer: the abstract text server. Every font, shaping, layout and string operation of the
// system is one of its virtual operations (text_server_api.inc lists them all, with their script
// bindings); the base class gives the layout algorithms that work from the glyph array alone.
#pragma once

#include "core/io/image.h"
#include "core/math/rect2.h"
#include "core/math/transform_2d.h"
#include "core/object/ref_counted.h"
#include "core/templates/hash_map.h"
#include "core/templates/rid.h"
#include "core/variant/typed_array.h"
#include "servers/rendering/rendering_server_api_macros.h"
#include "servers/text/text_server_enums.h"


class TextServer : public RefCounted {
	ZCLASS(TextServer, RefCounted);

public:
	// The enumerations, each a member type (TextServer.<Name> to scripts).
#define ZN_TS_ENUMERATOR(m_name, m_value) m_name = m_value,
#define ZN_TS_DECLARE_ENUM(m_name, m_bitfield) \
	enum m_name : int {                       \
		ZN_TS_ENUM_##m_name(ZN_TS_ENUMERATOR)  \
	};
	ZN_TS_ENUMERATIONS(ZN_TS_DECLARE_ENUM)
#undef ZN_TS_DECLARE_ENUM
#undef ZN_TS_ENUMERATOR

	// One glyph of a shaped text: the fixed 48-byte record that native extensions exchange.
	struct Glyph {
		int start = -1; // First source position of the glyph's grapheme.
		int end = -1; // One past its last source position.
		uint8_t count = 0; // Glyphs in the grapheme, on its first glyph only; 0 on the others.
		uint8_t repeat = 1; // Copies drawn in a row, each moving the pen by the advance.
		uint16_t flags = 0; // GraphemeFlag bits.
		float x_off = 0.f;
		float y_off = 0.f;
		float advance = 0.f;
		RID font_rid; // Null for a glyph no font supplies; then index is the code point.
		int font_size = 0;
		int32_t index = 0;
		int span_index = -1;
	};

	// The carets at one source position; a caret that does not exist is all zero.
	struct CaretInfo {
		Rect2 leading_caret;
		Rect2 trailing_caret;
		Direction leading_direction = DIRECTION_AUTO;
		Direction trailing_direction = DIRECTION_AUTO;
	};

private:
	// Precomposed Latin, Greek and Cyrillic letters to their base letters: filled by the
	// constructor, read without a lock afterwards.
	HashMap<char32_t, char32_t> diacritics_map;

	void _diacritics_map_add(const String &p_from, char32_t p_to);
	void _init_diacritics_map();

protected:
	static void _bind_methods();
	static void _bind_compatibility_methods();

	// Older signatures: each calls the current operation with a fixed value for the newer argument.
#define ZN_TS_COMPAT(m_script_name, m_result, m_member, m_params, ...) m_result m_member(ZN_RS_UNPACK m_params) const;
#include "servers/text/text_server_api.inc"

public:
	// ---- The operations, in list order.
#define ZN_TS_DECLARE_PURE(m_result, m_member, m_constness, m_params) virtual m_result m_member(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) = 0;
#define ZN_TS_DECLARE_BODY(m_result, m_member, m_constness, m_params) virtual m_result m_member(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness);
#define ZN_TS_DECLARE_PLAIN(m_result, m_member, m_constness, m_params) m_result m_member(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness);
#define ZN_TS_METHOD(m_kind, m_script_name, m_result, m_member, m_constness, m_params, ...) ZN_TS_DECLARE_##m_kind(m_result, m_member, m_constness, m_params)
#define ZN_TS_OPERATION(m_kind, m_result, m_member, m_constness, m_params) ZN_TS_DECLARE_##m_kind(m_result, m_member, m_constness, m_params)
#include "servers/text/text_server_api.inc"
#undef ZN_TS_DECLARE_PURE
#undef ZN_TS_DECLARE_BODY
#undef ZN_TS_DECLARE_PLAIN

	// The dictionary forms of the records, as scripts see them.
	static Dictionary glyph_to_dictionary(const Glyph &p_glyph);
	static Dictionary caret_to_dictionary(const CaretInfo &p_caret);

	// The hex code box for a character no font covers, drawn by the base routine whatever the
	// server's own draw_hex_code_box does.
	static void draw_base_hex_code_box(const RID &p_canvas, int64_t p_size, const Vector2 &p_pos, int64_t p_char, const Color &p_color);

	// The number of ranges of the letter table that is_valid_letter searches.
	static int get_letter_range_count();

	// The number of entries of the diacritics table (785 once construction has finished).
	int get_diacritics_count() const { return diacritics_map.size(); }

	TextServer();
	~TextServer() override;
};
