// Texture2D: the image of a texture through its overridable hook, and the class registration.
#include "scene/resources/texture.h"

#include "core/object/class_db.h"
#include "core/object/overridable_call.h"

ZN_OVERRIDABLE_DEFINE(Texture2D, get_image, "scene/resources/texture", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, Ref<Image>)

void Texture2D::_bind_methods() {
	ClassDB::bind_method("get_image", &Texture2D::get_image);
	ClassDB::add_virtual_method(get_class_static(), _qzvirtual__get_image_method_info());
}

Ref<Image> Texture2D::get_image() const {
	Ref<Image> image;
	ZN_OVERRIDABLE_CALL(get_image, &image);
	return image;
}
