/*
 * Holds one reader in a file-level reference from initialization to shutdown, so that the object
 * taken out of the registry is the same one that was put in.
 */
#include "modules/hdr/register_types.h"

#include "modules/hdr/image_loader_hdr.h"

namespace {
Ref<ImageLoaderHDR> image_loader_hdr;
} // namespace

void initialize_hdr_module(ModuleInitializationLevel p_level) {
	if (p_level != MODULE_INITIALIZATION_LEVEL_SCENE) {
		return;
	}
	image_loader_hdr.instantiate();
	ImageLoader::add_image_format_loader(image_loader_hdr);
}

void uninitialize_hdr_module(ModuleInitializationLevel p_level) {
	if (p_level != MODULE_INITIALIZATION_LEVEL_SCENE) {
		return;
	}
	ImageLoader::remove_image_format_loader(image_loader_hdr);
	image_loader_hdr.unref();
}
