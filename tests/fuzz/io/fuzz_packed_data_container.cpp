// Feeds arbitrary bytes to a PackedDataContainer as its stored buffer, then makes every read a
// script can make (size, index and key lookups, iteration, views of nested records a few levels
// down): none may read outside the buffer or crash.
#include "core/io/marshalls.h"
#include "core/io/packed_data_container.h"
#include "core/string/print_string.h"
#include "core/variant/array.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>

namespace {

void teardown_tables() {
	Variant::unregister_builtin_tables();
}

bool setup() {
	fuzz_setup_engine();
	print_line_enabled = false;
	Variant::register_builtin_tables();
	std::atexit(teardown_tables);
	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<Resource>();
	ClassDB::register_class<EncodedObjectAsID>();
	ClassDB::register_class<PackedDataContainer>();
	ClassDB::register_abstract_class<PackedDataContainerRef>();
	return true;
}

void read_all(const Variant &p_container, int p_levels) {
	const Object *object = p_container.get_validated_object();
	if (!object) {
		return;
	}
	Variant container = p_container;
	container.call("size");
	const Variant keys[] = { Variant(0), Variant(1), Variant(2.5), Variant(-1), Variant("a"), Variant("key"), Variant(StringName("a")), Variant() };
	for (const Variant &key : keys) {
		bool valid = false;
		const Variant value = object->get_keyed(key, &valid);
		if (p_levels > 0) {
			read_all(value, p_levels - 1);
		}
	}
	Array iter;
	iter.push_back(Variant());
	int steps = 0;
	for (bool more = bool(container.call("_iter_init", iter)); more && steps < 32; more = bool(container.call("_iter_next", iter)), steps++) {
		const Variant element = container.call("_iter_get", iter[0]);
		if (p_levels > 0) {
			read_all(element, p_levels - 1);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = setup();
	(void)ready;
	if (size > (1u << 20)) {
		return 0;
	}
	PackedByteArray bytes;
	bytes.resize(int64_t(size));
	for (size_t i = 0; i < size; i++) {
		bytes.write[int64_t(i)] = data[i];
	}
	Ref<PackedDataContainer> container;
	container.instantiate();
	container->_set_data(bytes);
	read_all(Variant(container), 3);
	return 0;
}
