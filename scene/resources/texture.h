// Texture and Texture2D: the bases of the texture resources. Texture2D is the interface of every
// 2D texture (format, size, mipmaps, alpha, opacity, its image, drawing itself onto a canvas
// item); scripts and native extensions implement one through its overridable "_get_width" ...
// methods, and the concrete textures derive from it.
#pragma once

#include "core/io/image.h"
#include "core/io/resource.h"
#include "core/math/color.h"
#include "core/math/rect2.h"
#include "core/object/overridable_slot.h"

class Texture : public Resource {
	ZCLASS(Texture, Resource);
};

class Texture2D : public Texture {
	ZCLASS(Texture2D, Texture);

protected:
	static void _bind_methods();

public:
	ZN_OVERRIDABLE(get_format)
	ZN_OVERRIDABLE(get_mipmap_count)
	ZN_OVERRIDABLE(get_width)
	ZN_OVERRIDABLE(get_height)
	ZN_OVERRIDABLE(is_pixel_opaque)
	ZN_OVERRIDABLE(has_alpha)
	ZN_OVERRIDABLE(has_mipmaps)
	ZN_OVERRIDABLE(draw)
	ZN_OVERRIDABLE(draw_rect)
	ZN_OVERRIDABLE(draw_rect_region)
	ZN_OVERRIDABLE(get_image)

	// Without an override: FORMAT_MAX, 0 mipmaps, width and height 0 (after a report: they are
	// required), every pixel opaque, alpha, no mipmaps, no image.
	virtual Image::Format get_format() const;
	virtual int get_mipmap_count() const;
	virtual int get_width() const;
	virtual int get_height() const;
	// (get_width(), get_height()) as floats.
	virtual Vector2 get_size() const;
	virtual bool is_pixel_opaque(int p_x, int p_y) const;
	virtual bool has_alpha() const;
	virtual bool has_mipmaps() const;
	// The texture to draw at the current drawing scale: get_rid() here.
	virtual RID get_scaled_rid() const;
	// Without an override each draws one rendering-server command on the canvas item with get_rid().
	virtual void draw(RID p_canvas_item, const Point2 &p_pos, const Color &p_modulate = Color(1, 1, 1), bool p_transpose = false) const;
	virtual void draw_rect(RID p_canvas_item, const Rect2 &p_rect, bool p_tile = false, const Color &p_modulate = Color(1, 1, 1), bool p_transpose = false) const;
	virtual void draw_rect_region(RID p_canvas_item, const Rect2 &p_rect, const Rect2 &p_src_rect, const Color &p_modulate = Color(1, 1, 1),
			bool p_transpose = false, bool p_clip_uv = true) const;
	// The rectangles to draw a part of the texture with its own RID; false: draw nothing.
	virtual bool resolve_rect_region(const Rect2 &p_rect, const Rect2 &p_src_rect, Rect2 &r_rect, Rect2 &r_src_rect) const;
	// The texture's pixels; null when it has none.
	virtual Ref<Image> get_image() const;
};
