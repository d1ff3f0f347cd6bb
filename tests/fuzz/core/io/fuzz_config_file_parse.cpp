// ConfigFile::parse over the input text. What was read (also before a parse error) must encode to
// text that parses into the same content, whenever the names survive the trip (no "]" or "\" in
// section names, no blanks at their ends, no empty keys: those are the format's known losses).
#include "core/io/config_file.h"
#include "core/object/class_db.h"
#include "core/variant/variant.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

namespace {

void setup_once() {
	static bool ready = false;
	if (!ready) {
		fuzz_setup_engine();
		Variant::register_builtin_tables();
		ClassDB::register_class<Object>();
		ClassDB::register_class<RefCounted>();
		ClassDB::register_class<ConfigFile>();
		ready = true;
	}
}

bool names_survive(const Ref<ConfigFile> &p_config) {
	for (const String &section : p_config->get_sections()) {
		if (section.contains("]") || section.contains("\\") || section != section.strip_edges()) {
			return false;
		}
		for (const String &key : p_config->get_section_keys(section)) {
			if (key.is_empty()) {
				return false;
			}
		}
	}
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	setup_once();
	Ref<ConfigFile> config;
	config.instantiate();
	config->parse(fuzz_text(data, size));
	const String encoded = config->encode_to_text();
	if (!names_survive(config)) {
		return 0;
	}
	Ref<ConfigFile> again;
	again.instantiate();
	FUZZ_ASSERT(again->parse(encoded) == OK);
	FUZZ_ASSERT(again->encode_to_text() == encoded);
	return 0;
}
