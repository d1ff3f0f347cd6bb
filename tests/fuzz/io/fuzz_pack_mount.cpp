// Fuzzes the pack reader: the input is mounted as a pack file (served from memory), then every
// registered file is opened and read and every directory listed. A refused pack must leave the
// registry empty.
#include "core/io/dir_access.h"
#include "core/io/file_access_memory.h"
#include "core/io/file_access_pack.h"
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
			uint8_t chunk[256];
			while (f->get_buffer(chunk, sizeof(chunk)) == sizeof(chunk)) {
			}
			f->seek(0);
			f->get_buffer(chunk, 3);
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
	FileAccessMemory::register_file("/fuzz.pck", bytes);
	{
		PackedData packs;
		const Error err = packs.mount_pack("/fuzz.pck");
		if (err != OK) {
			FUZZ_ASSERT(packs.get_root()->files.is_empty() && packs.get_root()->subdirs.is_empty());
		} else {
			read_tree(packs.get_root(), "res://", 0);
			Ref<DirAccess> da = packs.open_packed_directory("res://");
			FUZZ_ASSERT(da.is_valid());
			da->list_dir_begin();
			while (!da->next_entry().is_empty()) {
			}
		}
	}
	FileAccessMemory::clear_registered_files();
	return 0;
}
