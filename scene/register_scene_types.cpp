// Registers the scene-side classes and puts the text resource format's loader and saver at the
// front of the resource loader's and saver's lists, so text files are tried before the rest.
#include "scene/register_scene_types.h"

#include "core/object/class_db.h"
#include "scene/resources/resource_format_text.h"

namespace {

Ref<ResourceFormatLoaderText> resource_loader_text;
Ref<ResourceFormatSaverText> resource_saver_text;

} // namespace

void register_scene_types() {
	ClassDB::register_class<ResourceFormatLoaderText>();
	ClassDB::register_class<ResourceFormatSaverText>();
	resource_loader_text.instantiate();
	ResourceLoader::add_resource_format_loader(resource_loader_text, true);
	resource_saver_text.instantiate();
	ResourceSaver::add_resource_format_saver(resource_saver_text, true);
}

void unregister_scene_types() {
	ResourceLoader::remove_resource_format_loader(resource_loader_text);
	resource_loader_text.unref();
	ResourceSaver::remove_resource_format_saver(resource_saver_text);
	resource_saver_text.unref();
}
