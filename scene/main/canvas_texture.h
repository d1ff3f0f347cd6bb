// CanvasTexture: a 2D texture that bundles the inputs of 2D lighting (diffuse, normal and specular
// textures, a specular colour and shininess, its own filter and repeat) in one rendering-server
// canvas texture. Size, alpha and image queries answer for the diffuse texture.
#pragma once

#include "scene/main/canvas_item.h"
#include "scene/resources/texture.h"

class CanvasTexture : public Texture2D {
	ZCLASS(CanvasTexture, Texture2D);

	Ref<Texture2D> diffuse_texture;
	Ref<Texture2D> normal_texture;
	Ref<Texture2D> specular_texture;
	Color specular_color = Color(1, 1, 1, 1);
	float specular_shininess = 1.0;
	RID canvas_texture;
	CanvasItem::TextureFilter texture_filter = CanvasItem::TEXTURE_FILTER_PARENT_NODE;
	CanvasItem::TextureRepeat texture_repeat = CanvasItem::TEXTURE_REPEAT_PARENT_NODE;

	// Stores one source texture and sends it as the given channel.
	bool _set_channel(Ref<Texture2D> &r_member, const Ref<Texture2D> &p_texture, int p_channel);
	void _send_shading_parameters();

protected:
	static void _bind_methods();

public:
	void set_diffuse_texture(const Ref<Texture2D> &p_diffuse);
	Ref<Texture2D> get_diffuse_texture() const { return diffuse_texture; }
	void set_normal_texture(const Ref<Texture2D> &p_normal);
	Ref<Texture2D> get_normal_texture() const { return normal_texture; }
	void set_specular_texture(const Ref<Texture2D> &p_specular);
	Ref<Texture2D> get_specular_texture() const { return specular_texture; }
	void set_specular_color(const Color &p_color);
	Color get_specular_color() const { return specular_color; }
	void set_specular_shininess(float p_shininess);
	float get_specular_shininess() const { return specular_shininess; }
	void set_texture_filter(CanvasItem::TextureFilter p_filter);
	CanvasItem::TextureFilter get_texture_filter() const { return texture_filter; }
	void set_texture_repeat(CanvasItem::TextureRepeat p_repeat);
	CanvasItem::TextureRepeat get_texture_repeat() const { return texture_repeat; }

	RID get_rid() const override { return canvas_texture; }
	int get_width() const override;
	int get_height() const override;
	bool is_pixel_opaque(int p_x, int p_y) const override;
	bool has_alpha() const override;
	Ref<Image> get_image() const override;

	CanvasTexture();
	~CanvasTexture() override;
};
