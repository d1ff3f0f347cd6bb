// TextServerDummy: the always-available first text server. It accepts every call and does
// nothing: it creates no fonts or shaped texts, and every size and width is zero, so text controls
// run, empty, on it.
#pragma once

#include "servers/text/text_server_extension.h"

class TextServerDummy : public TextServerExtension {
	ZCLASS(TextServerDummy, TextServerExtension);

public:
	String get_name() const override { return "Dummy"; }
	int64_t shaped_text_get_trim_pos(const RID &) const override { return -1; }
	int64_t shaped_text_get_ellipsis_pos(const RID &) const override { return -1; }
	int64_t shaped_text_get_ellipsis_glyph_count(const RID &) const override { return -1; }
	int64_t shaped_text_get_object_glyph(const RID &, const Variant &) const override { return -1; }
	TypedArray<Vector2i> font_get_size_cache_list(const RID &) const override { return TypedArray<Vector2i>(); }
	TypedArray<Dictionary> font_get_size_cache_info(const RID &) const override { return TypedArray<Dictionary>(); }
};
