#include "core/io/image_loader.h"



Vector<Ref<ImageFormatLoader>> ImageLoader::loaders;

bool ImageFormatLoader::recognize(const String &p_extension) const {
	List<String> extensions;
	get_recognized_extensions(&extensions);
	const String ext = p_extension.to_lower();
	for (const String &E : extensions) {
		if (E.to_lower() == ext) {
			return true;
		}
	}
	return false;
}

Error ImageLoader::load_image(const String &p_file, Ref<Image> p_image, Ref<FileAccess> p_custom, BitField<ImageFormatLoader::LoaderFlags> p_flags, float p_scale) {
	CHECK_FAIL_V_MSG(p_image.is_null(), ERR_INVALID_PARAMETER, "Can't load an image: invalid Image object.");
	Ref<FileAccess> f = p_custom;
	if (f.is_null()) {
		Error err;
		f = FileAccess::open(p_file, FileAccess::READ, &err);
		CHECK_FAIL_V_MSG(f.is_null(), err, vformat("Error opening file '%s'.", p_file));
	}
	const String extension = p_file.get_extension();
	// A snapshot: a reader may register or remove readers while it runs.
	const Vector<Ref<ImageFormatLoader>> current = loaders;
	for (int i = 0; i < current.size(); i++) {
		if (!current[i]->recognize(extension)) {
			continue;
		}
		const Error err = current[i]->load_image(p_image, f, p_flags, p_scale);
		if (err != OK) {
			ERROR_MSG(vformat("Error loading image: '%s'.", p_file));
		}
		if (err != ERR_FILE_UNRECOGNIZED) {
			return err;
		}
		// The next reader starts from the beginning of the file.
		f->seek(0);
	}
	return ERR_FILE_UNRECOGNIZED;
}

void ImageLoader::add_image_format_loader(Ref<ImageFormatLoader> p_loader) {
	CHECK_FAIL(p_loader.is_null());
	loaders.push_back(p_loader);
}

void ImageLoader::remove_image_format_loader(Ref<ImageFormatLoader> p_loader) {
	loaders.erase(p_loader);
}

void ImageLoader::get_recognized_extensions(List<String> *p_extensions) {
	for (int i = 0; i < loaders.size(); i++) {
		loaders[i]->get_recognized_extensions(p_extensions);
	}
}

void ImageLoader::cleanup() {
	loaders.clear();
}
