// Fuzzes the binary resource reader over an in-memory file: header, tables (plain and "RSCC"
// compressed), every value tag, references and property records, then the header queries.
#include "core/io/file_access_memory.h"
#include "core/io/resource.h"
#include "core/io/resource_format_binary.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	ClassDB::register_class<Resource>();
	return 0;
}

namespace {

Ref<FileAccessMemory> memory_file(std::vector<uint8_t> &p_bytes) {
	Ref<FileAccessMemory> mem;
	mem.instantiate();
	mem->open_buffer(p_bytes.data(), p_bytes.size());
	return mem;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::vector<uint8_t> bytes(data, data + size);
	{
		ResourceLoaderBinary loader;
		loader.local_path = "res://fuzz.res";
		loader.naming_path = loader.local_path;
		loader.cache_mode = ResourceFormatLoader::CACHE_MODE_IGNORE;
		loader.open(memory_file(bytes));
		if (loader.load() == OK) {
			FUZZ_ASSERT(loader.main_resource.is_valid());
		}
	}
	{
		ResourceLoaderBinary loader;
		loader.local_path = "res://fuzz.res";
		List<String> deps;
		loader.get_dependencies(memory_file(bytes), &deps, true);
	}
	{
		ResourceLoaderBinary loader;
		loader.read_type_only(memory_file(bytes));
	}
	{
		ResourceLoaderBinary loader;
		loader.read_script_class_only(memory_file(bytes));
	}
	return 0;
}
