// The registry of image file readers: Image::load and the image resources open a file here, and
// every reader that claims its extension tries it in registration order. Also the format loader
// of ".image" resource files, which wrap one image file behind a short header.
#pragma once

#include "core/io/file_access.h"
#include "core/io/image.h"
#include "core/io/resource_loader.h"
#include "core/object/overridable_slot.h"
#include "core/os/mutex.h"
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

protected:
	static void _bind_methods();
};

// A reader written by a script or a native extension: "_load_image" and
// "_get_recognized_extensions" are its overridable operations, and it puts itself into the
// registry ("add_format_loader") and takes itself out ("remove_format_loader").
class ImageFormatLoaderExtension : public ImageFormatLoader {
	ZCLASS(ImageFormatLoaderExtension, ImageFormatLoader);

	ZN_OVERRIDABLE(load_image)
	ZN_OVERRIDABLE(get_recognized_extensions)

protected:
	static void _bind_methods();

public:
	// ERR_UNAVAILABLE when nothing implements "_load_image".
	Error load_image(Ref<Image> p_image, Ref<FileAccess> p_fileaccess, BitField<LoaderFlags> p_flags = FLAG_NONE, float p_scale = 1.0) override;
	// Appends the implementation's extensions in order; none without one.
	void get_recognized_extensions(List<String> *p_extensions) const override;
	void add_format_loader();
	void remove_format_loader();
};

class ImageLoader {
	// Copy-on-write under the lock: loads on other threads work on a stable snapshot while scripts
	// or modules add and remove readers.
	static BinaryMutex lock;
	static Vector<Ref<ImageFormatLoader>> loaders;

public:
	// The registered readers as they stand now.
	static Vector<Ref<ImageFormatLoader>> get_loaders();
	static Error load_image(const String &p_file, Ref<Image> p_image, Ref<FileAccess> p_custom = Ref<FileAccess>(), BitField<ImageFormatLoader::LoaderFlags> p_flags = ImageFormatLoader::FLAG_NONE, float p_scale = 1.0);
	static void add_image_format_loader(Ref<ImageFormatLoader> p_loader);
	static void remove_image_format_loader(Ref<ImageFormatLoader> p_loader);
	static void get_recognized_extensions(List<String> *p_extensions);
	static int get_loader_count() { return int(get_loaders().size()); }
	// Drops every registered reader (at shutdown).
	static void cleanup();
};

// ".image" files: the magic "QZIM", a 32-bit little-endian length and that many bytes naming the
// embedded format (its file extension), then a whole image file of that format.
class ResourceFormatLoaderImage : public ResourceFormatLoader {
	ZCLASS(ResourceFormatLoaderImage, ResourceFormatLoader);

public:
	// Longest format name accepted; real names are a few characters.
	static constexpr uint32_t MAX_FORMAT_NAME = 256;

	Ref<Resource> load(const String &p_path, const String &p_original_path = String(), Error *r_error = nullptr, bool p_use_sub_threads = false, std::atomic<float> *r_progress = nullptr, CacheMode p_cache_mode = CACHE_MODE_REUSE) override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
	bool handles_type(const String &p_type) const override;
	String get_resource_type(const String &p_path) const override;
};
