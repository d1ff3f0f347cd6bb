// The enumerations of the text server, each as one list of its members and values. The class
// declares its member enumerations from these lists, and its registration walks the same lists to
// file every member under its enumeration (TextServer.<Name> to scripts).
#pragma once

// ZN_TS_ENUM_<Name>(V) calls V(MEMBER, VALUE) for every member, in registration order.

#define ZN_TS_ENUM_FontAntialiasing(V) \
	V(FONT_ANTIALIASING_NONE, 0)       \
	V(FONT_ANTIALIASING_GRAY, 1)       \
	V(FONT_ANTIALIASING_LCD, 2)

// The MAX entry is a bound, not a layout: its 5 is the number of real values before it, 0 to 4. A
// new layout goes ahead of MAX, which must then rise by one.
#define ZN_TS_ENUM_FontLCDSubpixelLayout(V) \
	V(FONT_LCD_SUBPIXEL_LAYOUT_NONE, 0)     \
	V(FONT_LCD_SUBPIXEL_LAYOUT_HRGB, 1)     \
	V(FONT_LCD_SUBPIXEL_LAYOUT_HBGR, 2)     \
	V(FONT_LCD_SUBPIXEL_LAYOUT_VRGB, 3)     \
	V(FONT_LCD_SUBPIXEL_LAYOUT_VBGR, 4)     \
	V(FONT_LCD_SUBPIXEL_LAYOUT_MAX, 5)

// AUTO has to stay 0: CaretInfo starts both of its directions there, and a caret that does not
// exist is described as all zero.
#define ZN_TS_ENUM_Direction(V) \
	V(DIRECTION_AUTO, 0)        \
	V(DIRECTION_LTR, 1)         \
	V(DIRECTION_RTL, 2)         \
	V(DIRECTION_INHERITED, 3)

// In the line breaker, VERTICAL makes a soft hyphen's width come from the y of its glyph advance
// instead of the x.
#define ZN_TS_ENUM_Orientation(V) \
	V(ORIENTATION_HORIZONTAL, 0)  \
	V(ORIENTATION_VERTICAL, 1)

// Each value is a separate bit, so choices add up: KASHIDA with WORD_BOUND is 1 + 2 = 3.
#define ZN_TS_ENUM_JustificationFlag(V)                   \
	V(JUSTIFICATION_NONE, 0)                              \
	V(JUSTIFICATION_KASHIDA, 1)                           \
	V(JUSTIFICATION_WORD_BOUND, 2)                        \
	V(JUSTIFICATION_TRIM_EDGE_SPACES, 4)                  \
	V(JUSTIFICATION_AFTER_LAST_TAB, 8)                    \
	V(JUSTIFICATION_CONSTRAIN_ELLIPSIS, 16)               \
	V(JUSTIFICATION_SKIP_LAST_LINE, 32)                   \
	V(JUSTIFICATION_SKIP_LAST_LINE_WITH_VISIBLE_CHARS, 64) \
	V(JUSTIFICATION_DO_NOT_SKIP_SINGLE_LINE, 128)

// These are exclusive modes, not bits: 3 is WORD_SMART, not ARBITRARY with WORD. The line breakers
// take LineBreakFlag values instead.
#define ZN_TS_ENUM_AutowrapMode(V) \
	V(AUTOWRAP_OFF, 0)             \
	V(AUTOWRAP_ARBITRARY, 1)       \
	V(AUTOWRAP_WORD, 2)            \
	V(AUTOWRAP_WORD_SMART, 3)

// BREAK_TRIM_EDGE_SPACES is shorthand: break_lines adds the START and END bits to it, so 16
// becomes 16 + 64 + 128 = 208. ADAPTIVE acts only together with WORD_BOUND and only in the
// one-width form, where it allows a break at any grapheme while no word break has been counted.
// TRIM_INDENT narrows later lines by the measured indentation, capped at 0.6 of the width: with a
// width of 100 and an indentation of 80, they get 100 - 60 = 40.
#define ZN_TS_ENUM_LineBreakFlag(V)        \
	V(BREAK_NONE, 0)                       \
	V(BREAK_MANDATORY, 1)                  \
	V(BREAK_WORD_BOUND, 2)                 \
	V(BREAK_GRAPHEME_BOUND, 4)             \
	V(BREAK_ADAPTIVE, 8)                   \
	V(BREAK_TRIM_EDGE_SPACES, 16)          \
	V(BREAK_TRIM_INDENT, 32)               \
	V(BREAK_TRIM_START_EDGE_SPACES, 64)    \
	V(BREAK_TRIM_END_EDGE_SPACES, 128)

#define ZN_TS_ENUM_VisibleCharactersBehavior(V) \
	V(VC_CHARS_BEFORE_SHAPING, 0)               \
	V(VC_CHARS_AFTER_SHAPING, 1)                \
	V(VC_GLYPHS_AUTO, 2)                        \
	V(VC_GLYPHS_LTR, 3)                         \
	V(VC_GLYPHS_RTL, 4)

// One choice at a time, unlike the TextOverrunFlag bits: 3 here is TRIM_ELLIPSIS, while 3 there is
// TRIM with TRIM_WORD_ONLY. A value of one must not be cast to the other.
#define ZN_TS_ENUM_OverrunBehavior(V)    \
	V(OVERRUN_NO_TRIMMING, 0)            \
	V(OVERRUN_TRIM_CHAR, 1)              \
	V(OVERRUN_TRIM_WORD, 2)              \
	V(OVERRUN_TRIM_ELLIPSIS, 3)          \
	V(OVERRUN_TRIM_WORD_ELLIPSIS, 4)     \
	V(OVERRUN_TRIM_ELLIPSIS_FORCE, 5)    \
	V(OVERRUN_TRIM_WORD_ELLIPSIS_FORCE, 6)

// Both overrun lists become unscoped enumerations inside TextServer, so their members share one
// scope and no name may appear twice; hence NO_TRIM here beside NO_TRIMMING above.
#define ZN_TS_ENUM_TextOverrunFlag(V)   \
	V(OVERRUN_NO_TRIM, 0)               \
	V(OVERRUN_TRIM, 1)                  \
	V(OVERRUN_TRIM_WORD_ONLY, 2)        \
	V(OVERRUN_ADD_ELLIPSIS, 4)          \
	V(OVERRUN_ENFORCE_ELLIPSIS, 8)      \
	V(OVERRUN_JUSTIFICATION_AWARE, 16)  \
	V(OVERRUN_SHORT_STRING_ELLIPSIS, 32)

// Glyph keeps these in a uint16_t, so only 16384 and 32768 remain free; a larger bit would be
// lost. The line breaker trims edges on SPACE, BREAK_HARD or BREAK_SOFT (8 + 16 + 32 = 56). A soft
// hyphen offers a break only if BREAK_SOFT is set as well, and it survives end trimming on a
// wrapped line but not at a hard break.
#define ZN_TS_ENUM_GraphemeFlag(V)                 \
	V(GRAPHEME_IS_VALID, 1)                        \
	V(GRAPHEME_IS_RTL, 2)                          \
	V(GRAPHEME_IS_VIRTUAL, 4)                      \
	V(GRAPHEME_IS_SPACE, 8)                        \
	V(GRAPHEME_IS_BREAK_HARD, 16)                  \
	V(GRAPHEME_IS_BREAK_SOFT, 32)                  \
	V(GRAPHEME_IS_TAB, 64)                         \
	V(GRAPHEME_IS_ELONGATION, 128)                 \
	V(GRAPHEME_IS_PUNCTUATION, 256)                \
	V(GRAPHEME_IS_UNDERSCORE, 512)                 \
	V(GRAPHEME_IS_CONNECTED, 1024)                 \
	V(GRAPHEME_IS_SAFE_TO_INSERT_TATWEEL, 2048)    \
	V(GRAPHEME_IS_EMBEDDED_OBJECT, 4096)           \
	V(GRAPHEME_IS_SOFT_HYPHEN, 8192)

#define ZN_TS_ENUM_Hinting(V) \
	V(HINTING_NONE, 0)        \
	V(HINTING_LIGHT, 1)       \
	V(HINTING_NORMAL, 2)

// The last two are font sizes that bound the automatic mode, registered 20 before 16.
#define ZN_TS_ENUM_SubpixelPositioning(V)          \
	V(SUBPIXEL_POSITIONING_DISABLED, 0)            \
	V(SUBPIXEL_POSITIONING_AUTO, 1)                \
	V(SUBPIXEL_POSITIONING_ONE_HALF, 2)            \
	V(SUBPIXEL_POSITIONING_ONE_QUARTER, 3)         \
	V(SUBPIXEL_POSITIONING_ONE_HALF_MAX_SIZE, 20)  \
	V(SUBPIXEL_POSITIONING_ONE_QUARTER_MAX_SIZE, 16)

// Values are single bits, so several features fit in one integer (1 + 64 = 65), yet
// ZN_TS_ENUMERATIONS files this as a plain enumeration, not a flag set.
#define ZN_TS_ENUM_Feature(V)                            \
	V(FEATURE_SIMPLE_LAYOUT, 1)                          \
	V(FEATURE_BIDI_LAYOUT, 2)                            \
	V(FEATURE_VERTICAL_LAYOUT, 4)                        \
	V(FEATURE_SHAPING, 8)                                \
	V(FEATURE_KASHIDA_JUSTIFICATION, 16)                 \
	V(FEATURE_BREAK_ITERATORS, 32)                       \
	V(FEATURE_FONT_BITMAP, 64)                           \
	V(FEATURE_FONT_DYNAMIC, 128)                         \
	V(FEATURE_FONT_MSDF, 256)                            \
	V(FEATURE_FONT_SYSTEM, 512)                          \
	V(FEATURE_FONT_VARIABLE, 1024)                       \
	V(FEATURE_CONTEXT_SENSITIVE_CASE_CONVERSION, 2048)   \
	V(FEATURE_USE_SUPPORT_DATA, 4096)                    \
	V(FEATURE_UNICODE_IDENTIFIERS, 8192)                 \
	V(FEATURE_UNICODE_SECURITY, 16384)

// Zero is a real tag here, an off-curve conic point, so it cannot serve as a "no tag" test.
#define ZN_TS_ENUM_ContourPointTag(V)  \
	V(CONTOUR_CURVE_TAG_ON, 1)         \
	V(CONTOUR_CURVE_TAG_OFF_CONIC, 0)  \
	V(CONTOUR_CURVE_TAG_OFF_CUBIC, 2)

// SPACING_MAX counts the four kinds above it and is not a spacing itself.
#define ZN_TS_ENUM_SpacingType(V) \
	V(SPACING_GLYPH, 0)           \
	V(SPACING_SPACE, 1)           \
	V(SPACING_TOP, 2)             \
	V(SPACING_BOTTOM, 3)          \
	V(SPACING_MAX, 4)

// Bits again: bold italic is 1 + 2 = 3, and 0, which has no member, means no style is set.
#define ZN_TS_ENUM_FontStyle(V) \
	V(FONT_BOLD, 1)             \
	V(FONT_ITALIC, 2)           \
	V(FONT_FIXED_WIDTH, 4)

#define ZN_TS_ENUM_StructuredTextParser(V) \
	V(STRUCTURED_TEXT_DEFAULT, 0)          \
	V(STRUCTURED_TEXT_URI, 1)              \
	V(STRUCTURED_TEXT_FILE, 2)             \
	V(STRUCTURED_TEXT_EMAIL, 3)            \
	V(STRUCTURED_TEXT_LIST, 4)             \
	V(STRUCTURED_TEXT_QZSCRIPT, 5)         \
	V(STRUCTURED_TEXT_CUSTOM, 6)

// Not a boolean: 1 is INTEGER_ONLY, and ENABLED is 2.
#define ZN_TS_ENUM_FixedSizeScaleMode(V)  \
	V(FIXED_SIZE_SCALE_DISABLE, 0)        \
	V(FIXED_SIZE_SCALE_INTEGER_ONLY, 1)   \
	V(FIXED_SIZE_SCALE_ENABLED, 2)

// E(Name, BITFIELD) for every enumeration, in registration order; BITFIELD is true for flag sets.
#define ZN_TS_ENUMERATIONS(E)             \
	E(FontAntialiasing, false)            \
	E(FontLCDSubpixelLayout, false)       \
	E(Direction, false)                   \
	E(Orientation, false)                 \
	E(JustificationFlag, true)            \
	E(AutowrapMode, false)                \
	E(LineBreakFlag, true)                \
	E(VisibleCharactersBehavior, false)   \
	E(OverrunBehavior, false)             \
	E(TextOverrunFlag, true)              \
	E(GraphemeFlag, true)                 \
	E(Hinting, false)                     \
	E(SubpixelPositioning, false)         \
	E(Feature, false)                     \
	E(ContourPointTag, false)             \
	E(SpacingType, false)                 \
	E(FontStyle, true)                    \
	E(StructuredTextParser, false)        \
	E(FixedSizeScaleMode, false)
