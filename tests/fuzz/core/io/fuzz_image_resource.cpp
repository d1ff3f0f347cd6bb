// Fuzzes the ".image" resource reader: the magic, the format-name length and name, and the hand-
// over to the image reader named by it. The bytes are written to a temporary file and loaded.
#include "core/io/image.h"
#include "core/io/image_loader.h"
#include "drivers/unix/file_access_unix.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string folder;

// A reader of "png" that takes whatever bytes follow as one grey pixel row.
class RowReader : public ImageFormatLoader {
	ZCLASS(RowReader, ImageFormatLoader);

public:
	Error load_image(Ref<Image> p_image, Ref<FileAccess> p_file, BitField<LoaderFlags>, float) override {
		const uint64_t left = p_file->get_length() - p_file->get_position();
		if (left == 0 || left > 4096) {
			return ERR_FILE_CORRUPT;
		}
		p_image->initialize_data(int(left), 1, false, Image::FORMAT_L8, p_file->get_buffer(int64_t(left)));
		return OK;
	}
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back("png"); }
};

void remove_folder() {
	ImageLoader::cleanup();
	std::remove((folder + "/x.image").c_str());
	rmdir(folder.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	register_unix_file_access();
	ClassDB::register_class<Image>();
	Ref<RowReader> reader;
	reader.instantiate();
	ImageLoader::add_image_format_loader(reader);
	char pattern[] = "/tmp/zunar-fuzz-XXXXXX";
	folder = mkdtemp(pattern);
	std::atexit(remove_folder);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	FILE *f = std::fopen((folder + "/x.image").c_str(), "wb");
	if (!f) {
		return 0;
	}
	std::fwrite(data, 1, size, f);
	std::fclose(f);
	Ref<ResourceFormatLoaderImage> loader;
	loader.instantiate();
	Error err = OK;
	Ref<Resource> r = loader->load(String::parse_utf8((folder + "/x.image").c_str()), String(), &err);
	FUZZ_ASSERT((err == OK) == r.is_valid());
	return 0;
}
