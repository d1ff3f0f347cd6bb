// Compiled catalogue tables from arbitrary bytes: the first byte gives the slot count, the next
// bytes fill the slot table and the bucket table word by word, the rest is the text bytes. Look-ups
// of a few sources and the list of texts read nothing outside the three arrays (the sanitizers
// check that) and never fail.
#include "core/string/optimized_translation.h"
#include "core/string/print_string.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	Variant::register_builtin_tables();
	print_line_enabled = false;
	print_error_enabled = false;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 2) {
		return 0;
	}
	const int slots = data[0] % 8;
	const int bucket_words = data[1] % 32;
	size_t at = 2;
	const auto word = [&]() -> int32_t {
		int32_t w = 0;
		const size_t n = size - at < 4 ? size - at : 4;
		std::memcpy(&w, data + at, n);
		at += n;
		return w;
	};
	Vector<int32_t> hash_table;
	for (int i = 0; i < slots; i++) {
		hash_table.push_back(word() % 64);
	}
	Vector<int32_t> bucket_table;
	for (int i = 0; i < bucket_words; i++) {
		bucket_table.push_back(word());
	}
	Vector<uint8_t> strings;
	for (; at < size; at++) {
		strings.push_back(data[at]);
	}

	Ref<OptimizedTranslation> t;
	t.instantiate();
	t->set("hash_table", hash_table);
	t->set("bucket_table", bucket_table);
	t->set("strings", strings);
	for (const char *source : { "", "a", "Hello", "The house", "\xc3\xa9" }) {
		t->get_message(source);
	}
	t->get_translated_message_list();

	// The decoder on its own: the result is the bytes written, or the capacity plus one.
	char out[64];
	const int written = OptimizedTranslation::smaz_decompress(data, int(size), out, 40);
	FUZZ_ASSERT(written >= 0 && written <= 41);
	return 0;
}
