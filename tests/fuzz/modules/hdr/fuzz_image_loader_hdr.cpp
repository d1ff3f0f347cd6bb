// Fuzzes the Radiance HDR reader over a file holding the fuzz bytes: a load either fails and
// leaves the image as it was, or gives an RGBE9995 image whose data has exactly its size.
#include "core/io/file_access.h"
#include "core/io/image.h"
#include "drivers/unix/file_access_unix.h"
#include "modules/hdr/image_loader_hdr.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string input_path;

void remove_file() {
	std::remove(input_path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	// The class records first: the pool that releases them at exit must outlive the clean-up
	// that fuzz_setup_engine registers.
	(void)ImageLoaderHDR::get_qztype_static();
	(void)Image::get_qztype_static();
	fuzz_setup_engine();
	register_unix_file_access();
	(void)FileAccess::create(FileAccess::ACCESS_FILESYSTEM);
	{
		Ref<Image> warm = memnew(Image);
		Ref<ImageLoaderHDR> loader = memnew(ImageLoaderHDR);
	}
	const char *tmp = std::getenv("TMPDIR");
	std::string folder = (tmp && tmp[0]) ? tmp : "/tmp";
	if (!(tmp && tmp[0]) && access("/dev/shm", W_OK) == 0) {
		folder = "/dev/shm";
	}
	input_path = folder + "/zunar_fuzz_hdr_" + std::to_string(getpid()) + ".hdr";
	std::atexit(remove_file);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	FILE *out = std::fopen(input_path.c_str(), "wb");
	if (!out) {
		return 0;
	}
	const bool written = std::fwrite(data, 1, size, out) == size;
	std::fclose(out);
	if (!written) {
		return 0;
	}
	Ref<FileAccess> f = FileAccess::open(String::parse_utf8(input_path.c_str()), FileAccess::READ);
	if (f.is_null()) {
		return 0;
	}
	Ref<Image> image = Image::create_empty(1, 1, false, Image::FORMAT_L8);
	Ref<ImageLoaderHDR> loader = memnew(ImageLoaderHDR);
	const int flags = size > 0 ? (data[size - 1] & 1) : 0;
	const Error err = loader->load_image(image, f, BitField<ImageFormatLoader::LoaderFlags>(flags), 1.0f);
	if (err == OK) {
		FUZZ_ASSERT(image->get_format() == Image::FORMAT_RGBE9995);
		FUZZ_ASSERT(image->get_data_size() == int64_t(image->get_width()) * image->get_height() * 4);
		// Only the file's own bytes back the image: a few pixels per byte at most.
		FUZZ_ASSERT(image->get_data_size() <= int64_t(size) * 128 + 1024);
	} else {
		FUZZ_ASSERT(image->get_format() == Image::FORMAT_L8 && image->get_data_size() == 1);
	}
	return 0;
}
