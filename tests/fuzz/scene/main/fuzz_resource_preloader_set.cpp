// Feeds decoded values (objects refused, so arrays of names and placeholders) to the resource
// preloader's saved-form setter. Whatever the value, the preloader must end with unique names
// and no null resource, its saved form must read back the same, and nothing may leak.
#include "core/io/marshalls.h"
#include "core/string/print_string.h"
#include "scene/main/resource_preloader.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>

namespace {
void fuzz_preloader_teardown_tables() {
	Variant::unregister_builtin_tables();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	print_line_enabled = false;
	Variant::register_builtin_tables();
	std::atexit(fuzz_preloader_teardown_tables);
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<Resource>();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Variant decoded;
	if (decode_variant(decoded, data, int(size), nullptr, false) != OK) {
		return 0;
	}
	const uint32_t objects_before = ObjectDB::get_object_count();
	{
		ResourcePreloader *preloader = memnew(ResourcePreloader);
		// Some resources of our own, so that the setter has live ones to store.
		Array data_array = decoded.get_type() == Variant::ARRAY ? decoded.operator Array() : Array();
		if (data_array.size() == 2 && data_array[1].get_type() == Variant::ARRAY) {
			Array resources = data_array[1];
			for (int i = 0; i < resources.size(); i += 2) {
				Ref<Resource> resource;
				resource.instantiate();
				resources[i] = resource;
			}
		}
		preloader->_set_resources(decoded.get_type() == Variant::ARRAY ? data_array : Array());

		const Vector<String> names = preloader->get_resource_list();
		for (const String &name : names) {
			FUZZ_ASSERT(preloader->get_resource(name).is_valid());
		}
		const Array saved = preloader->_get_resources();
		ResourcePreloader *copy = memnew(ResourcePreloader);
		copy->_set_resources(saved);
		FUZZ_ASSERT(copy->get_resource_list().size() == names.size());
		for (const String &name : names) {
			FUZZ_ASSERT(copy->get_resource(name) == preloader->get_resource(name));
		}
		memdelete(copy);
		memdelete(preloader);
	}
	decoded = Variant(); // It shares the arrays that hold our resources.
	FUZZ_ASSERT(ObjectDB::get_object_count() == objects_before);
	return 0;
}
