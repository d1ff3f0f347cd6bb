// Fuzzes the readers of ".import" and ".remap" files: the bytes are written as both files beside
// a temporary source path, then every import query and the path remapping read them.
#include "core/io/resource_importer.h"
#include "core/io/resource_loader.h"
#include "drivers/unix/file_access_unix.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string folder;

void write_bytes(const std::string &p_path, const uint8_t *p_data, size_t p_size) {
	FILE *f = std::fopen(p_path.c_str(), "wb");
	if (f) {
		std::fwrite(p_data, 1, p_size, f);
		std::fclose(f);
	}
}

void remove_folder() {
	std::remove((folder + "/src.png.import").c_str());
	std::remove((folder + "/src.png.remap").c_str());
	rmdir(folder.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	register_unix_file_access();
	char pattern[] = "/tmp/zunar-fuzz-XXXXXX";
	folder = mkdtemp(pattern);
	std::atexit(remove_folder);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	write_bytes(folder + "/src.png.import", data, size);
	write_bytes(folder + "/src.png.remap", data, size);
	const String source = String::parse_utf8((folder + "/src.png").c_str());
	Ref<ResourceFormatImporter> importer;
	importer.instantiate();
	importer->get_resource_type(source);
	importer->get_resource_uid(source);
	importer->is_import_valid(source);
	importer->get_import_group_file(source);
	importer->get_import_metadata(source);
	importer->get_imported_path(source);
	ResourceLoader::path_remap(source);
	return 0;
}
