// Fuzzes the zip pack source: the input is mounted as a zip archive (served from memory), then
// every registered entry is opened, read to its end, and read again after seeking back.
#include "core/io/file_access_memory.h"
#include "core/io/file_access_pack.h"
#include "core/io/file_access_zip.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	FileAccess::make_default<FileAccessMemory>(FileAccess::ACCESS_FILESYSTEM);
	return 0;
}

namespace {

void read_tree(PackedData::PackedDir *p_dir, const String &p_path, int p_depth) {
	for (const String &name : p_dir->files) {
		Ref<FileAccess> f = FileAccess::open(p_path.path_join(name), FileAccess::READ);
		if (f.is_valid()) {
			uint8_t chunk[512];
			uint64_t total = 0;
			uint64_t got = 0;
			// A lying size field cannot make this loop forever: reads stop at the entry's end.
			while ((got = f->get_buffer(chunk, sizeof(chunk))) == sizeof(chunk) && total < (uint64_t(64) << 20)) {
				total += got;
			}
			f->seek(1);
			f->get_buffer(chunk, 7);
		}
	}
	if (p_depth > 64) {
		return;
	}
	for (const KeyValue<String, PackedData::PackedDir *> &E : p_dir->subdirs) {
		read_tree(E.value, p_path.path_join(E.key), p_depth + 1);
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Vector<uint8_t> bytes;
	bytes.resize(int64_t(size));
	if (size) {
		memcpy(bytes.ptrw(), data, size);
	}
	FileAccessMemory::register_file("/fuzz.zip", bytes);
	{
		PackedData packs;
		packs.add_source(ZipArchive::get_singleton());
		if (packs.mount_pack("/fuzz.zip") == OK) {
			read_tree(packs.get_root(), "res://", 0);
		}
	}
	FileAccessMemory::clear_registered_files();
	return 0;
}
