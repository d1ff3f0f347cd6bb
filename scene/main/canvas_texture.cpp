// CanvasTexture: the server canvas texture kept in step with the channels and settings.

#include "scene/main/canvas_texture.h"

#include "core/object/class_db.h"
#include "servers/rendering/rendering_server.h"

// Keeps one rendering-server canvas texture in step with this object's members: the constructor
// creates it, the destructor frees it, and its RID stays the same in between. Each setter compares
// the new value with the stored one, returns if they are equal, and otherwise stores it, sends it
// to the server and emits the changed signal, in that order. The source textures go through
// _set_channel, the specular colour and shininess through _send_shading_parameters. The
// constructor sends no member defaults, so the server's own initial values stand until a setter
// sends something.
CanvasTexture::CanvasTexture() {
	canvas_texture = RenderingServer::get_singleton()->canvas_texture_create();
}

// The server singleton may already be gone when the last reference is dropped. Then the error is
// reported and the RID is left alone, as there is nothing to free it with.
CanvasTexture::~CanvasTexture() {
	RenderingServer *rs = RenderingServer::get_singleton();
	if (!rs) {
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Parameter \"RenderingServer::get_singleton()\" is null.");
		return;
	}
	rs->free_rid(canvas_texture);
}

// r_member is one of the three texture members, passed by reference so that one body serves all
// channels. Returns false without a server call or signal when the same texture object is set
// again.
bool CanvasTexture::_set_channel(Ref<Texture2D> &r_member, const Ref<Texture2D> &p_texture, int p_channel) {
	if (r_member == p_texture) {
		return false;
	}
	r_member = p_texture;
	// An empty reference sends an empty RID, which takes the previous source off the channel. The
	// source's RID is read at this moment, from the member just stored.
	RenderingServer::get_singleton()->canvas_texture_set_channel(canvas_texture, RenderingServerEnums::CanvasTextureChannel(p_channel), r_member.is_valid() ? r_member->get_rid() : RID());
	emit_changed();
	return true;
}

// A canvas texture as its own source would recurse through every query; the checks read as the
// documented conditions.
#define CANVAS_TEXTURE_CHECK_SOURCE(m_param, m_text)                                                                                            \
	if (ZN_ERR_UNLIKELY(Object::down_cast<const CanvasTexture>(m_param.ptr()) != nullptr)) {                                                \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"Object::cast_to<CanvasTexture>(" m_text ".ptr()) != nullptr\" is true.", \
				"Can't self-assign a CanvasTexture");                                                                                           \
		return;                                                                                                                                 \
	} else                                                                                                                                      \
		((void)0)

void CanvasTexture::set_diffuse_texture(const Ref<Texture2D> &p_diffuse) {
	// Returns before anything is stored, so a rejected texture leaves the previous one in place.
	// The test is on the type: any CanvasTexture is refused, not just this object.
	CANVAS_TEXTURE_CHECK_SOURCE(p_diffuse, "p_diffuse");
	_set_channel(diffuse_texture, p_diffuse, RenderingServerEnums::CANVAS_TEXTURE_CHANNEL_DIFFUSE);
}

void CanvasTexture::set_normal_texture(const Ref<Texture2D> &p_normal) {
	CANVAS_TEXTURE_CHECK_SOURCE(p_normal, "p_normal");
	_set_channel(normal_texture, p_normal, RenderingServerEnums::CANVAS_TEXTURE_CHANNEL_NORMAL);
}

void CanvasTexture::set_specular_texture(const Ref<Texture2D> &p_specular) {
	CANVAS_TEXTURE_CHECK_SOURCE(p_specular, "p_specular");
	_set_channel(specular_texture, p_specular, RenderingServerEnums::CANVAS_TEXTURE_CHANNEL_SPECULAR);
}

// The server takes colour and shininess in one call, so a change of either sends both. Callers
// must store the new value first, because the members are what is sent.
void CanvasTexture::_send_shading_parameters() {
	RenderingServer::get_singleton()->canvas_texture_set_shading_parameters(canvas_texture, specular_color, specular_shininess);
	emit_changed();
}

void CanvasTexture::set_specular_color(const Color &p_color) {
	// Exact comparison of all four components, with no tolerance: a red of 0.5 against 0.501
	// counts as a change and is sent.
	if (specular_color.r == p_color.r && specular_color.g == p_color.g && specular_color.b == p_color.b && specular_color.a == p_color.a) {
		return;
	}
	specular_color = p_color;
	_send_shading_parameters();
}

// The value is not clamped. The 0 to 1 range in _bind_methods is an editor hint, so 2.0 set from
// code is stored and sent as 2.0.
void CanvasTexture::set_specular_shininess(float p_shininess) {
	if (specular_shininess == p_shininess) {
		return;
	}
	specular_shininess = p_shininess;
	_send_shading_parameters();
}

void CanvasTexture::set_texture_filter(CanvasItem::TextureFilter p_filter) {
	if (texture_filter == p_filter) {
		return;
	}
	texture_filter = p_filter;
	// The cast carries the number over unchanged, so CanvasItem::TextureFilter and the server's
	// enum must number their modes alike.
	RenderingServer::get_singleton()->canvas_texture_set_texture_filter(canvas_texture, RenderingServerEnums::CanvasItemTextureFilter(p_filter));
	emit_changed();
}

void CanvasTexture::set_texture_repeat(CanvasItem::TextureRepeat p_repeat) {
	if (texture_repeat == p_repeat) {
		return;
	}
	texture_repeat = p_repeat;
	// As with the filter, both repeat enums must agree on their numbers for this cast to pick the
	// right mode.
	RenderingServer::get_singleton()->canvas_texture_set_texture_repeat(canvas_texture, RenderingServerEnums::CanvasItemTextureRepeat(p_repeat));
	emit_changed();
}

// Without a diffuse texture the size is 1 by 1, not 0. The normal and specular textures have no
// say: a 64 wide diffuse with a 128 wide normal map reports 64.
int CanvasTexture::get_width() const {
	return diffuse_texture.is_valid() ? diffuse_texture->get_width() : 1;
}

int CanvasTexture::get_height() const {
	return diffuse_texture.is_valid() ? diffuse_texture->get_height() : 1;
}

// Without a diffuse texture no pixel counts as opaque, not even the one that the 1 by 1 size
// suggests.
bool CanvasTexture::is_pixel_opaque(int p_x, int p_y) const {
	return diffuse_texture.is_valid() && diffuse_texture->is_pixel_opaque(p_x, p_y);
}

bool CanvasTexture::has_alpha() const {
	return diffuse_texture.is_valid() && diffuse_texture->has_alpha();
}

// The result is an empty reference when there is no diffuse texture, so callers have to check it
// before use.
Ref<Image> CanvasTexture::get_image() const {
	return diffuse_texture.is_valid() ? diffuse_texture->get_image() : Ref<Image>();
}

void CanvasTexture::_bind_methods() {
	// Methods are bound before the properties below, which refer to their setters and getters by
	// these exact strings.
	ClassDB::bind_method("set_diffuse_texture", &CanvasTexture::set_diffuse_texture);
	ClassDB::bind_method("get_diffuse_texture", &CanvasTexture::get_diffuse_texture);
	ClassDB::bind_method("set_normal_texture", &CanvasTexture::set_normal_texture);
	ClassDB::bind_method("get_normal_texture", &CanvasTexture::get_normal_texture);
	ClassDB::bind_method("set_specular_texture", &CanvasTexture::set_specular_texture);
	ClassDB::bind_method("get_specular_texture", &CanvasTexture::get_specular_texture);
	ClassDB::bind_method("set_specular_color", &CanvasTexture::set_specular_color);
	ClassDB::bind_method("get_specular_color", &CanvasTexture::get_specular_color);
	ClassDB::bind_method("set_specular_shininess", &CanvasTexture::set_specular_shininess);
	ClassDB::bind_method("get_specular_shininess", &CanvasTexture::get_specular_shininess);
	ClassDB::bind_method("set_texture_filter", &CanvasTexture::set_texture_filter);
	ClassDB::bind_method("get_texture_filter", &CanvasTexture::get_texture_filter);
	ClassDB::bind_method("set_texture_repeat", &CanvasTexture::set_texture_repeat);
	ClassDB::bind_method("get_texture_repeat", &CanvasTexture::get_texture_repeat);

	const StringName cls = get_class_static();
	// A group takes in the properties registered after it whose names start with the prefix, so
	// the order of these calls shapes the inspector.
	ClassDB::add_property_group(cls, "Diffuse", "diffuse_");
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "diffuse_texture", PROPERTY_HINT_RESOURCE_TYPE, "Texture2D"), "set_diffuse_texture", "get_diffuse_texture");
	ClassDB::add_property_group(cls, "NormalMap", "normal_");
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "normal_texture", PROPERTY_HINT_RESOURCE_TYPE, "Texture2D"), "set_normal_texture", "get_normal_texture");
	ClassDB::add_property_group(cls, "Specular", "specular_");
	ClassDB::add_property(cls, PropertyInfo(Variant::OBJECT, "specular_texture", PROPERTY_HINT_RESOURCE_TYPE, "Texture2D"), "set_specular_texture", "get_specular_texture");
	// The hint hides alpha in the editor only; set_specular_color still compares and sends it.
	ClassDB::add_property(cls, PropertyInfo(Variant::COLOR, "specular_color", PROPERTY_HINT_COLOR_NO_ALPHA), "set_specular_color", "get_specular_color");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "specular_shininess", PROPERTY_HINT_RANGE, "0,1,0.01"), "set_specular_shininess", "get_specular_shininess");
	ClassDB::add_property_group(cls, "Texture", "texture_");
	// Names map to values by position, from Inherit as 0 to Linear Mipmap Anisotropic as 6, so the
	// list must follow the order of the enum.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "texture_filter", PROPERTY_HINT_ENUM, "Inherit,Nearest,Linear,Nearest Mipmap,Linear Mipmap,Nearest Mipmap Anisotropic,Linear Mipmap Anisotropic"), "set_texture_filter", "get_texture_filter");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "texture_repeat", PROPERTY_HINT_ENUM, "Inherit,Disabled,Enabled,Mirror"), "set_texture_repeat", "get_texture_repeat");
}
