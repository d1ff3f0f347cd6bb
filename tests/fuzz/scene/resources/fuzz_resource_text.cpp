// Fuzzes the text resource reader over an in-memory file: the header, external and sub-resource
// sections, property values with their references, and the header and dependency queries.
#include "core/io/file_access_memory.h"
#include "core/io/resource.h"
#include "scene/resources/resource_format_text.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	ClassDB::register_class<Resource>();
	return 0;
}

namespace {

// Every call opens a new file object over the bytes, so each reader starts at the beginning,
// wherever another one stopped.
Ref<FileAccessMemory> memory_file(std::vector<uint8_t> &p_bytes) {
	Ref<FileAccessMemory> mem;
	mem.instantiate();
	mem->open_buffer(p_bytes.data(), p_bytes.size());
	return mem;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	// Declared outside the blocks so that the storage whose pointer goes to open_buffer outlives
	// every loader below.
	std::vector<uint8_t> bytes(data, data + size);
	{
		// Each block builds its own loader, so nothing left by one parse, even a failed one,
		// reaches the next.
		ResourceLoaderText loader;
		loader.local_path = "res://fuzz.zres";
		loader.cache_mode = ResourceFormatLoader::CACHE_MODE_IGNORE;
		loader.stream.buffered = true;
		loader.open(memory_file(bytes));
		// A rejected input is a normal outcome; only OK promises a resource.
		if (loader.load() == OK) {
			FUZZ_ASSERT(loader.resource.is_valid());
		}
	}
	{
		ResourceLoaderText loader;
		loader.local_path = "res://fuzz.zres";
		List<String> deps;
		loader.get_dependencies(memory_file(bytes), &deps, true);
	}
	{
		ResourceLoaderText loader;
		loader.local_path = "res://fuzz.zres";
		// The class query works on a loader that is already open, while the dependency and header
		// queries take the file as an argument.
		loader.open(memory_file(bytes));
		HashSet<StringName> classes;
		loader.get_classes_used(&classes);
	}
	{
		ResourceLoaderText loader;
		loader.read_header_type(memory_file(bytes));
		ResourceLoaderText uid_loader;
		uid_loader.read_header_uid(memory_file(bytes));
	}
	return 0;
}
