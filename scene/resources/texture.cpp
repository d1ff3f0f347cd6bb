// Texture2D: each query and drawing operation asks the script or native-extension override first
// and falls back to the base behaviour; the default drawing is one rendering-server command.
#include "scene/resources/texture.h"

#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "servers/rendering/rendering_server.h"

// The image format crosses filed under its enumeration.
template <>
struct OverridableType<Image::Format> : overridable_detail::EnumType<Image::Format> {
	// The value travels as an integer, and the enum flag with the class name labels it as
	// Image.Format. This specialization must stay above the get_format definition below, which is
	// the first to need it.
	static PropertyInfo info() {
		return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM, StringName("Image.Format"));
	}
};

namespace {
constexpr uint32_t TEXTURE_QUERY = METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST;
// Just get_width and get_height use this set; the other overridables can be left out by an
// implementation.
constexpr uint32_t TEXTURE_REQUIRED = TEXTURE_QUERY | METHOD_FLAG_VIRTUAL_REQUIRED;
} // namespace

// After the flags come the return type and then the parameter types, which have to match what the
// calls below pass. A new overridable needs its slot in the header, a definition here, an
// add_virtual_method() line in _bind_methods() and a call in the C++ method.
ZN_OVERRIDABLE_DEFINE(Texture2D, get_format, "scene/resources/texture", TEXTURE_QUERY, Image::Format)
ZN_OVERRIDABLE_DEFINE(Texture2D, get_mipmap_count, "scene/resources/texture", TEXTURE_QUERY, int)
ZN_OVERRIDABLE_DEFINE(Texture2D, get_width, "scene/resources/texture", TEXTURE_REQUIRED, int)
ZN_OVERRIDABLE_DEFINE(Texture2D, get_height, "scene/resources/texture", TEXTURE_REQUIRED, int)
ZN_OVERRIDABLE_DEFINE(Texture2D, is_pixel_opaque, "scene/resources/texture", TEXTURE_QUERY, bool, int, int)
ZN_OVERRIDABLE_DEFINE(Texture2D, has_alpha, "scene/resources/texture", TEXTURE_QUERY, bool)
ZN_OVERRIDABLE_DEFINE(Texture2D, has_mipmaps, "scene/resources/texture", TEXTURE_QUERY, bool)
ZN_OVERRIDABLE_DEFINE(Texture2D, draw, "scene/resources/texture", TEXTURE_QUERY, void, RID, Vector2, Color, bool)
ZN_OVERRIDABLE_DEFINE(Texture2D, draw_rect, "scene/resources/texture", TEXTURE_QUERY, void, RID, Rect2, bool, Color, bool)
ZN_OVERRIDABLE_DEFINE(Texture2D, draw_rect_region, "scene/resources/texture", TEXTURE_QUERY, void, RID, Rect2, Rect2, Color, bool, bool)
ZN_OVERRIDABLE_DEFINE(Texture2D, get_image, "scene/resources/texture", TEXTURE_QUERY, Ref<Image>)

void Texture2D::_bind_methods() {
	ClassDB::bind_method("get_format", &Texture2D::get_format);
	ClassDB::bind_method("get_mipmap_count", &Texture2D::get_mipmap_count);
	ClassDB::bind_method("get_width", &Texture2D::get_width);
	ClassDB::bind_method("get_height", &Texture2D::get_height);
	ClassDB::bind_method("get_size", &Texture2D::get_size);
	ClassDB::bind_method("has_alpha", &Texture2D::has_alpha);
	ClassDB::bind_method("has_mipmaps", &Texture2D::has_mipmaps);
	// The trailing values are the defaults for p_modulate and p_transpose, repeating the header's.
	// White leaves the texture's colours unchanged.
	ClassDB::bind_method("draw", &Texture2D::draw, Color(1, 1, 1, 1), false);
	ClassDB::bind_method("draw_rect", &Texture2D::draw_rect, Color(1, 1, 1, 1), false);
	ClassDB::bind_method("draw_rect_region", &Texture2D::draw_rect_region, Color(1, 1, 1, 1), false, true);
	ClassDB::bind_method("get_image", &Texture2D::get_image);

	const StringName cls = get_class_static();
	// These register the underscore-prefixed methods that scripts and extensions override,
	// separately from the callable methods bound above.
	ClassDB::add_virtual_method(cls, _qzvirtual__get_format_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__get_mipmap_count_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__get_width_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__get_height_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__is_pixel_opaque_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__has_alpha_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__has_mipmaps_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__draw_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__draw_rect_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__draw_rect_region_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__get_image_method_info());
}

Image::Format Texture2D::get_format() const {
	// The local starts with the fallback answer and keeps it unless an override writes to it. The
	// other getters work the same way. FORMAT_MAX is not a usable image format, so callers have to
	// test for it.
	Image::Format format = Image::FORMAT_MAX;
	ZN_OVERRIDABLE_CALL(get_format, &format);
	return format;
}

int Texture2D::get_mipmap_count() const {
	int count = 0;
	ZN_OVERRIDABLE_CALL(get_mipmap_count, &count);
	return count;
}

int Texture2D::get_width() const {
	int width = 0;
	ZN_OVERRIDABLE_CALL(get_width, &width);
	return width;
}

int Texture2D::get_height() const {
	int height = 0;
	ZN_OVERRIDABLE_CALL(get_height, &height);
	return height;
}

Vector2 Texture2D::get_size() const {
	// The size is built from the virtual getters, so overriding width and height is enough to
	// change it. A 64 by 32 texture gives (64, 32), and draw() uses that as its rectangle's size.
	return Vector2(real_t(get_width()), real_t(get_height()));
}

bool Texture2D::is_pixel_opaque(int p_x, int p_y) const {
	bool opaque = true;
	ZN_OVERRIDABLE_CALL(is_pixel_opaque, &opaque, p_x, p_y);
	return opaque;
}

bool Texture2D::has_alpha() const {
	// This does not consult is_pixel_opaque(): with neither overridden, both answer true, so a
	// class that knows its pixels should override the two consistently.
	bool alpha = true;
	ZN_OVERRIDABLE_CALL(has_alpha, &alpha);
	return alpha;
}

bool Texture2D::has_mipmaps() const {
	bool mipmaps = false;
	ZN_OVERRIDABLE_CALL(has_mipmaps, &mipmaps);
	return mipmaps;
}

RID Texture2D::get_scaled_rid() const {
	// A subclass can return another RID here. The drawing methods below call get_rid() directly,
	// so such an override does not affect them.
	return get_rid();
}

void Texture2D::draw(RID p_canvas_item, const Point2 &p_pos, const Color &p_modulate, bool p_transpose) const {
	// The call yields true when an override ran. Returning then keeps the texture from being drawn
	// a second time by the default command.
	if (ZN_OVERRIDABLE_CALL_VOID(draw, p_canvas_item, Vector2(p_pos), p_modulate, p_transpose)) {
		return;
	}
	RenderingServer *rs = RenderingServer::get_singleton();
	// Without a rendering server there is nothing to record the command, so the call ends here.
	CHECK_NULL(rs);
	// The texture is drawn untiled at its own size: a 64 by 32 texture at (10, 20) covers x from
	// 10 to 74 and y from 20 to 52.
	rs->canvas_item_add_texture_rect(p_canvas_item, Rect2(p_pos, get_size()), get_rid(), false, p_modulate, p_transpose);
}

void Texture2D::draw_rect(RID p_canvas_item, const Rect2 &p_rect, bool p_tile, const Color &p_modulate, bool p_transpose) const {
	if (ZN_OVERRIDABLE_CALL_VOID(draw_rect, p_canvas_item, p_rect, p_tile, p_modulate, p_transpose)) {
		return;
	}
	RenderingServer *rs = RenderingServer::get_singleton();
	CHECK_NULL(rs);
	// Here the caller's rectangle sets the drawn size instead of get_size(), and p_tile decides
	// whether the texture repeats or stretches to fill it.
	rs->canvas_item_add_texture_rect(p_canvas_item, p_rect, get_rid(), p_tile, p_modulate, p_transpose);
}

void Texture2D::draw_rect_region(RID p_canvas_item, const Rect2 &p_rect, const Rect2 &p_src_rect, const Color &p_modulate, bool p_transpose, bool p_clip_uv) const {
	if (ZN_OVERRIDABLE_CALL_VOID(draw_rect_region, p_canvas_item, p_rect, p_src_rect, p_modulate, p_transpose, p_clip_uv)) {
		return;
	}
	RenderingServer *rs = RenderingServer::get_singleton();
	CHECK_NULL(rs);
	// The server takes the destination rectangle, then the RID, then the source rectangle, so the
	// two rectangles are not adjacent as they are in this method's parameters.
	rs->canvas_item_add_texture_rect_region(p_canvas_item, p_rect, get_rid(), p_src_rect, p_modulate, p_transpose, p_clip_uv);
}

bool Texture2D::resolve_rect_region(const Rect2 &p_rect, const Rect2 &p_src_rect, Rect2 &r_rect, Rect2 &r_src_rect) const {
	// The base hands both rectangles back unchanged and agrees to draw. draw_rect_region() above
	// does not call this method, so a subclass that adjusts the rectangles has to apply them in
	// its own drawing too.
	r_rect = p_rect;
	r_src_rect = p_src_rect;
	return true;
}

Ref<Image> Texture2D::get_image() const {
	// The reference starts null and stays so without an override, so callers must check it before
	// reading pixels.
	Ref<Image> image;
	ZN_OVERRIDABLE_CALL(get_image, &image);
	return image;
}
