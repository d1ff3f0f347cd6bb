// The registry of image file readers: Image::load and the image resources open a file here, and
// every reader that claims its extension tries it in registration order.
#pragma once

#include "core/io/file_access.h"
#include "core/io/image.h"
#include "core/templates/list.h"
#include "core/templates/vector.h"
#include "core/variant/type_info.h"

class ImageFormatLoader : public RefCounted {
	ZCLASS(ImageFormatLoader, RefCounted);

public:
	enum LoaderFlags {
		FLAG_NONE = 0,
		FLAG_FORCE_LINEAR = 1,
		FLAG_CONVERT_COLORS = 2,
	};

	// Fills p_image from the open file. ERR_FILE_UNRECOGNIZED lets the next reader try.
	virtual Error load_image(Ref<Image> p_image, Ref<FileAccess> p_fileaccess, BitField<LoaderFlags> p_flags = FLAG_NONE, float p_scale = 1.0) = 0;
	virtual void get_recognized_extensions(List<String> *p_extensions) const = 0;
	bool recognize(const String &p_extension) const;
};

class ImageLoader {
	static Vector<Ref<ImageFormatLoader>> loaders;

public:
	static Error load_image(const String &p_file, Ref<Image> p_image, Ref<FileAccess> p_custom = Ref<FileAccess>(), BitField<ImageFormatLoader::LoaderFlags> p_flags = ImageFormatLoader::FLAG_NONE, float p_scale = 1.0);
	static void add_image_format_loader(Ref<ImageFormatLoader> p_loader);
	static void remove_image_format_loader(Ref<ImageFormatLoader> p_loader);
	static void get_recognized_extensions(List<String> *p_extensions);
	static int get_loader_count() { return int(loaders.size()); }
	// Drops every registered reader (at shutdown).
	static void cleanup();
};
