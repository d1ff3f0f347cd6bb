// The three base64 decoders of the script-facing Marshalls over arbitrary text. The first byte
// chooses whether whole objects may be read; the rest is the text, one character per byte (so
// characters above 127 occur too). Bad text must give the neutral value; decoded bytes must
// survive re-encoding; without permission no object other than an id record may appear.
#include "core/core_bind/core_bind_marshalls.h"
#include "core/io/marshalls.h"
#include "core/object/class_db.h"
#include "core/object/ref_counted.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

namespace {

CoreBind::Marshalls *marshalls = nullptr;

void cleanup() {
	memdelete(marshalls);
	marshalls = nullptr;
}

void setup_once() {
	static bool ready = false;
	if (!ready) {
		fuzz_setup_engine();
		Variant::register_builtin_tables();
		ClassDB::register_class<Object>();
		ClassDB::register_class<RefCounted>();
		ClassDB::register_class<EncodedObjectAsID>();
		ClassDB::register_class<CoreBind::Marshalls>();
		marshalls = memnew(CoreBind::Marshalls);
		std::atexit(cleanup); // runs before the engine clean-up registered earlier
		ready = true;
	}
}

// Every object in the value; plain objects read whole are freed here (the caller owns them).
// p_allowed false: only id records may appear.
void check_objects(const Variant &p_value, bool p_allowed, int p_depth = 0) {
	if (p_depth > 2 * Variant::MAX_RECURSION_DEPTH) {
		return;
	}
	switch (p_value.get_type()) {
		case Variant::OBJECT: {
			Object *obj = p_value.get_validated_object();
			if (obj) {
				FUZZ_ASSERT(p_allowed || Object::down_cast<EncodedObjectAsID>(obj) != nullptr);
				if (!obj->is_ref_counted()) {
					memdelete(obj);
				}
			}
		} break;
		case Variant::ARRAY: {
			const Array a = p_value;
			for (int i = 0; i < a.size(); i++) {
				check_objects(a[i], p_allowed, p_depth + 1);
			}
		} break;
		case Variant::DICTIONARY: {
			const Dictionary d = p_value;
			const Array keys = d.keys();
			for (int i = 0; i < keys.size(); i++) {
				check_objects(keys[i], p_allowed, p_depth + 1);
				check_objects(d[keys[i]], p_allowed, p_depth + 1);
			}
		} break;
		default:
			break;
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	setup_once();
	if (size == 0 || size > 4096) {
		return 0;
	}
	const bool allow_objects = (data[0] & 1) != 0;
	String text;
	for (size_t i = 1; i < size; i++) {
		text += char32_t(data[i]);
	}

	const Variant raw_value = Variant(marshalls).call("base64_to_raw", text);
	FUZZ_ASSERT(raw_value.get_type() == Variant::PACKED_BYTE_ARRAY);
	const PackedByteArray raw = raw_value;
	if (!raw.is_empty()) {
		const String again = marshalls->raw_to_base64(raw);
		FUZZ_ASSERT(marshalls->base64_to_raw(again) == raw);
	}

	const Variant utf8 = Variant(marshalls).call("base64_to_utf8", text);
	FUZZ_ASSERT(utf8.get_type() == Variant::STRING);
	FUZZ_ASSERT(!raw.is_empty() || String(utf8).is_empty());

	const Variant value = Variant(marshalls).call("base64_to_variant", text, allow_objects);
	if (raw.is_empty()) {
		FUZZ_ASSERT(value.get_type() == Variant::NIL);
	}
	check_objects(value, allow_objects);
	return 0;
}
