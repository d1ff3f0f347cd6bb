// The image reader registry and the ".image" resource loader. Each reader tried for a file
// starts where the file stood when it was handed in, whatever the reader before it consumed.
#include "core/io/image_loader.h"

#include "core/io/resource_uid.h"
#include "core/object/class_db.h"
#include "core/object/overridable_call.h"

// Keeps one process-wide list of image readers and uses it in two ways. ImageLoader::load_image
// picks readers by the file's extension and tries them in turn, while
// ResourceFormatLoaderImage::load reads the format name from a short header and hands the rest of
// the file to a single reader. Scripted readers enter through ImageFormatLoaderExtension, which
// forwards the virtual calls and converts their results. The list is touched only under the lock,
// but readers are called on a copy with the lock released, so a reader may call back into the
// registry.
BinaryMutex ImageLoader::lock;
Vector<Ref<ImageFormatLoader>> ImageLoader::loaders;

// Compares whole extensions without regard to case, so "PNG" matches a listed "png". The list is
// asked for again on each call, which for a scripted reader means running its override every time.
bool ImageFormatLoader::recognize(const String &p_extension) const {
	List<String> extensions;
	get_recognized_extensions(&extensions);
	for (const String &E : extensions) {
		if (E.nocasecmp_to(p_extension) == 0) {
			return true;
		}
	}
	return false;
}

void ImageFormatLoader::_bind_methods() {
	const StringName cls = get_class_static();
	// The values are bits, so 1 | 2 = 3 asks for both conversions at once.
	ClassDB::bind_integer_constant(cls, "LoaderFlags", "FLAG_NONE", FLAG_NONE, true);
	ClassDB::bind_integer_constant(cls, "LoaderFlags", "FLAG_FORCE_LINEAR", FLAG_FORCE_LINEAR, true);
	ClassDB::bind_integer_constant(cls, "LoaderFlags", "FLAG_CONVERT_COLORS", FLAG_CONVERT_COLORS, true);
}

// ---- ImageFormatLoaderExtension

ZN_OVERRIDABLE_DEFINE(ImageFormatLoaderExtension, load_image, "core/io/image_loader.h", METHOD_FLAG_VIRTUAL, int, Ref<Image>, Ref<FileAccess>, BitField<ImageFormatLoader::LoaderFlags>, float)
ZN_OVERRIDABLE_DEFINE(ImageFormatLoaderExtension, get_recognized_extensions, "core/io/image_loader.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, PackedStringArray)

Error ImageFormatLoaderExtension::load_image(Ref<Image> p_image, Ref<FileAccess> p_fileaccess, BitField<LoaderFlags> p_flags, float p_scale) {
	int ret = ERR_UNAVAILABLE; // Kept when nothing answers.
	ZN_OVERRIDABLE_CALL(load_image, &ret, p_image, p_fileaccess, p_flags, p_scale);
	// The override's integer becomes the Error unchanged. ERR_FILE_UNRECOGNIZED makes
	// ImageLoader::load_image go on to the next reader, while the default ERR_UNAVAILABLE ends its
	// search.
	return Error(ret);
}

void ImageFormatLoaderExtension::get_recognized_extensions(List<String> *p_extensions) const {
	PackedStringArray extensions;
	ZN_OVERRIDABLE_CALL(get_recognized_extensions, &extensions);
	// Appends without clearing, because ImageLoader::get_recognized_extensions passes the same
	// list through all readers.
	for (const String &extension : extensions) {
		p_extensions->push_back(extension);
	}
}

void ImageFormatLoaderExtension::add_format_loader() {
	// The registry then holds a reference of its own, so the reader stays alive until it is
	// removed or cleanup() runs.
	ImageLoader::add_image_format_loader(Ref<ImageFormatLoader>(this));
}

void ImageFormatLoaderExtension::remove_format_loader() {
	ImageLoader::remove_image_format_loader(Ref<ImageFormatLoader>(this));
}

void ImageFormatLoaderExtension::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::add_virtual_method(cls, _qzvirtual__get_recognized_extensions_method_info());
	// The argument names must stay in the parameter order of load_image, since they are paired by
	// position.
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__load_image_method_info(), { "image", "fileaccess", "flags", "scale" }));
	ClassDB::bind_method("add_format_loader", &ImageFormatLoaderExtension::add_format_loader);
	ClassDB::bind_method("remove_format_loader", &ImageFormatLoaderExtension::remove_format_loader);
}

Vector<Ref<ImageFormatLoader>> ImageLoader::get_loaders() {
	// The copy is made under the lock, so the caller can walk it afterwards without holding
	// anything.
	MutexLock guard(lock);
	return loaders;
}

Error ImageLoader::load_image(const String &p_file, Ref<Image> p_image, Ref<FileAccess> p_custom, BitField<ImageFormatLoader::LoaderFlags> p_flags, float p_scale) {
	CHECK_FAIL_V_MSG(p_image.is_null(), ERR_INVALID_PARAMETER, "Can't load an image: invalid Image object.");
	// Resolved even when p_custom supplies the data, because the extension that selects the
	// readers is taken from the path.
	const String path = ResourceUID::ensure_path(p_file);
	Ref<FileAccess> f = p_custom;
	if (f.is_null()) {
		Error err;
		f = FileAccess::open(path, FileAccess::READ, &err);
		CHECK_FAIL_V_MSG(f.is_null(), err, vformat("Error opening file '%s'.", path));
	}
	const String extension = path.get_extension();
	// Not necessarily 0: if p_custom is handed in at byte 100, each reader is rewound to byte 100.
	const uint64_t start = f->get_position();
	// A snapshot: a reader may register or remove readers while it runs.
	const Vector<Ref<ImageFormatLoader>> current = get_loaders();
	for (int i = 0; i < current.size(); i++) {
		if (!current[i]->recognize(extension)) {
			continue;
		}
		// Every reader sees the data from its start, not where the previous reader stopped.
		f->seek(start);
		const Error err = current[i]->load_image(p_image, f, p_flags, p_scale);
		if (err == OK) {
			return OK;
		}
		ERROR_MSG(vformat("Error loading image: '%s'.", path));
		// Only an unrecognized format moves on to the next reader. Any other error means that this
		// reader accepted the format but failed on the data, so its error is the result.
		if (err != ERR_FILE_UNRECOGNIZED) {
			return err;
		}
	}
	// Reached when no reader claims the extension, or when those that do all answered
	// ERR_FILE_UNRECOGNIZED.
	return ERR_FILE_UNRECOGNIZED;
}

void ImageLoader::add_image_format_loader(Ref<ImageFormatLoader> p_loader) {
	// The loops over the registry dereference each entry unchecked, so a null must never get in.
	CHECK_FAIL(p_loader.is_null());
	MutexLock guard(lock);
	Vector<Ref<ImageFormatLoader>> next = loaders;
	next.push_back(p_loader);
	loaders = next;
}

void ImageLoader::remove_image_format_loader(Ref<ImageFormatLoader> p_loader) {
	// A load that took its snapshot earlier still holds a reference to the reader and may call it
	// after this returns.
	MutexLock guard(lock);
	Vector<Ref<ImageFormatLoader>> next = loaders;
	next.erase(p_loader);
	loaders = next;
}

void ImageLoader::get_recognized_extensions(List<String> *p_extensions) {
	// Readers run outside the lock here too, since the mutex is not recursive and a scripted one
	// may call the registry. An extension claimed by two readers is appended twice.
	const Vector<Ref<ImageFormatLoader>> current = get_loaders();
	for (int i = 0; i < current.size(); i++) {
		current[i]->get_recognized_extensions(p_extensions);
	}
}

void ImageLoader::cleanup() {
	Vector<Ref<ImageFormatLoader>> dropped;
	{
		MutexLock guard(lock);
		// This second set of references keeps the readers alive through loaders.clear(), so no
		// destructor runs while the lock is held.
		dropped = loaders;
		loaders.clear();
	}
	// The readers are released outside the lock (a reader's destructor may use the registry).
	dropped.clear();
}

// ---- ".image" resource files.

Ref<Resource> ResourceFormatLoaderImage::load(const String &p_path, const String &, Error *r_error, bool, std::atomic<float> *, CacheMode) {
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	if (f.is_null()) {
		if (r_error) {
			*r_error = ERR_CANT_OPEN;
		}
		return Ref<Resource>();
	}
	uint8_t header[4] = {};
	const uint64_t got = f->get_buffer(header, 4);
	if (got != 4 || header[0] != 'Q' || header[1] != 'Z' || header[2] != 'I' || header[3] != 'M') {
		if (r_error) {
			*r_error = ERR_FILE_UNRECOGNIZED;
		}
		FAIL_V(Ref<Resource>());
	}
	// The name's length is checked against the bytes left before anything is read.
	const uint64_t left = f->get_length() - f->get_position();
	const uint32_t name_length = left >= 4 ? f->get_32() : 0;
	// The test left < 4 comes first, so left - 4 cannot wrap below zero. For a 20-byte file, 16
	// bytes are left after the magic, and a name may take at most 12 of them.
	if (left < 4 || name_length > ResourceFormatLoaderImage::MAX_FORMAT_NAME || name_length > left - 4) {
		if (r_error) {
			*r_error = ERR_FILE_UNRECOGNIZED;
		}
		FAIL_V(Ref<Resource>());
	}
	String extension;
	if (name_length > 0) {
		const Vector<uint8_t> name = f->get_buffer(name_length);
		extension = String::parse_utf8(reinterpret_cast<const char *>(name.ptr()), int(name.size()));
	}
	Ref<ImageFormatLoader> reader;
	for (const Ref<ImageFormatLoader> &candidate : ImageLoader::get_loaders()) {
		// The first reader in registration order that claims the name is the only one tried. An
		// empty name selects none and ends as ERR_FILE_UNRECOGNIZED.
		if (!extension.is_empty() && candidate->recognize(extension)) {
			reader = candidate;
			break;
		}
	}
	if (reader.is_null()) {
		if (r_error) {
			*r_error = ERR_FILE_UNRECOGNIZED;
		}
		FAIL_V(Ref<Resource>());
	}
	Ref<Image> image;
	image.instantiate();
	// The file now stands just behind the name, at byte 11 for "png" (4 + 4 + 3). A reader must
	// therefore work from the current position and not from byte 0.
	const Error err = reader->load_image(image, f, ImageFormatLoader::FLAG_NONE, 1.0);
	if (r_error) {
		*r_error = err;
	}
	// An image that a failing reader filled in part is dropped here and never reaches the caller.
	if (err != OK) {
		return Ref<Resource>();
	}
	return image;
}

void ResourceFormatLoaderImage::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("image");
}

bool ResourceFormatLoaderImage::handles_type(const String &p_type) const {
	return p_type == "Image";
}

String ResourceFormatLoaderImage::get_resource_type(const String &p_path) const {
	return p_path.get_extension().to_lower() == "image" ? "Image" : String();
}
