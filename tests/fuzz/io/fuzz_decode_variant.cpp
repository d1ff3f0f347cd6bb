// Feeds arbitrary bytes to the binary value reader, with objects refused and allowed. It must
// never read past the input, never crash, make no object but placeholders while objects are
// refused, and a value it accepts must encode and decode again to the same bytes.
#include "core/io/marshalls.h"
#include "core/io/packed_data_container.h"
#include "core/string/print_string.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void teardown_tables() {
	Variant::unregister_builtin_tables();
}

// Only reference-counted classes can be made from the data, so every object a decoded value
// holds is freed with it.
bool setup() {
	fuzz_setup_engine();
	print_line_enabled = false;
	Variant::register_builtin_tables();
	std::atexit(teardown_tables);
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<Resource>();
	ClassDB::register_class<EncodedObjectAsID>();
	ClassDB::register_class<PackedDataContainer>();
	return true;
}

// Whether the value holds objects, and whether any of them is not a placeholder.
void scan_objects(const Variant &p_value, bool &r_any, bool &r_foreign, int p_depth = 0) {
	if (p_depth > Variant::MAX_RECURSION_DEPTH + 1) {
		return;
	}
	switch (p_value.get_type()) {
		case Variant::OBJECT: {
			// A null object counts too: it goes out again as nil, which may then collide with
			// a nil key of the same dictionary.
			r_any = true;
			const Object *object = p_value.get_validated_object();
			if (object) {
				r_foreign = r_foreign || !Object::down_cast<EncodedObjectAsID>(object);
			}
		} break;
		case Variant::ARRAY:
			for (const Variant &element : Array(p_value)) {
				scan_objects(element, r_any, r_foreign, p_depth + 1);
			}
			break;
		case Variant::DICTIONARY: {
			const Dictionary dict = p_value;
			for (Dictionary::ConstIterator E = dict.first_element(); E; ++E) {
				scan_objects(E.key(), r_any, r_foreign, p_depth + 1);
				scan_objects(E.value(), r_any, r_foreign, p_depth + 1);
			}
		} break;
		default:
			break;
	}
}

void check_mode(const uint8_t *p_data, size_t p_size, bool p_allow_objects) {
	// An exact heap copy: a read past the end is caught.
	std::vector<uint8_t> input(p_data, p_data + p_size);
	Variant value;
	int used = 0;
	if (decode_variant(value, input.data(), int(input.size()), &used, p_allow_objects) != OK) {
		FUZZ_ASSERT(value.get_type() == Variant::NIL);
		return;
	}
	// Only the fill of a trailing byte array may be counted beyond the input.
	FUZZ_ASSERT(used >= 4 && size_t(used) <= p_size + 3);
	bool any = false;
	bool foreign = false;
	scan_objects(value, any, foreign);
	if (!p_allow_objects) {
		FUZZ_ASSERT(!foreign);
	}
	if (any) {
		return; // Placeholders get fresh ids: their bytes change from one round to the next.
	}
	Vector<uint8_t> first;
	if (encode_variant_to_bytes(value, first) != OK) {
		return;
	}
	Variant again;
	FUZZ_ASSERT(decode_variant(again, first.ptr(), int(first.size()), nullptr, p_allow_objects) == OK);
	Vector<uint8_t> second;
	FUZZ_ASSERT(encode_variant_to_bytes(again, second) == OK);
	FUZZ_ASSERT(first == second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = setup();
	(void)ready;
	if (size > (1u << 20)) {
		return 0;
	}
	check_mode(data, size, false);
	check_mode(data, size, true);
	return 0;
}
