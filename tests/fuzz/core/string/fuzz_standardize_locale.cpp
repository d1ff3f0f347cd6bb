// Locale text from arbitrary bytes: the standard form (with and without defaults), the similarity
// score, the locale name, the plural rules and the locale digits never fail, and every score lies
// between 0 and 10.
#include "core/string/print_string.h"
#include "core/string/translation_server.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

namespace {

TranslationServer *server = nullptr;

void free_server() {
	memdelete(server);
	server = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	print_line_enabled = false;
	print_error_enabled = false;
	server = memnew(TranslationServer);
	std::atexit(free_server);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const String text = fuzz_text(data, size);
	const String plain = server->standardize_locale(text);
	const String full = server->standardize_locale(text, true);
	FUZZ_ASSERT(server->compare_locales(text, text) == 10);
	FUZZ_ASSERT(server->compare_locales(text, "en") >= 0 && server->compare_locales(text, "en") <= 10);
	FUZZ_ASSERT(server->compare_locales(plain, full) >= 0);
	server->get_locale_name(text);
	server->get_plural_rules(text);
	server->locale_uses_script(text, "Latn");
	server->format_number("1.5e3", text.is_empty() ? String("ar") : text);
	return 0;
}
