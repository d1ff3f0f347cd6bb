// Gettext catalogues from arbitrary bytes, read as PO text or (with the MO magic) as a compiled
// file: the reader either refuses the input or gives a translation with a standardised locale
// (possibly empty), without reading outside the file or asking for memory the file cannot back.
#include "core/io/file_access_memory.h"
#include "core/io/translation_loader_po.h"
#include "core/math/expression.h"
#include "core/object/class_db.h"
#include "core/string/print_string.h"
#include "core/string/translation.h"
#include "core/string/translation_server.h"
#include "core/variant/variant.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
TranslationServer *server = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	Variant::register_builtin_tables();
	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<Resource>();
	ClassDB::register_class<Expression>();
	ClassDB::register_class<Translation>();
	ClassDB::register_abstract_class<TranslationServer>();
	// Lives for the whole run (standardising a locale needs its tables); freed before the engine.
	server = memnew(TranslationServer);
	std::atexit([] { memdelete(server); });
	print_line_enabled = false;
	print_error_enabled = false;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::vector<uint8_t> bytes(data, data + size);
	Ref<FileAccessMemory> f;
	f.instantiate();
	if (f->open_buffer(bytes.data(), bytes.size()) != OK) {
		return 0;
	}
	Error err = FAILED;
	Ref<Resource> res = TranslationLoaderPO::load_translation(f, &err);
	FUZZ_ASSERT(res.is_valid() == (err == OK));
	if (res.is_valid()) {
		Ref<Translation> t = res;
		FUZZ_ASSERT(t.is_valid());
		// The locale is the default or what the header's "Language:" gave, standardised: an empty
		// value sets the empty locale. Either way standardising it again changes nothing.
		const String locale = t->get_locale();
		FUZZ_ASSERT(server->standardize_locale(locale) == locale);
	}
	return 0;
}
