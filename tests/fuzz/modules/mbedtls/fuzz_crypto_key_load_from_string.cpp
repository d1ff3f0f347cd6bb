// Fuzzes key parsing from text: the first byte picks a full (private) or a public-only load, the
// rest is the key text. A key that loads is written back in both forms and must load again.
#include "modules/mbedtls/crypto_mbedtls.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 1) {
		return 0;
	}
	const bool public_only = (data[0] & 1) != 0;
	const String text = fuzz_text(data + 1, size - 1);
	Ref<CryptoKey> key = Ref<CryptoKey>(CryptoKeyMbedTLS::create());
	if (key->load_from_string(text, public_only) != OK) {
		return 0;
	}
	FUZZ_ASSERT(key->is_public_only() == public_only);
	const String pub = key->save_to_string(true);
	Ref<CryptoKey> again = Ref<CryptoKey>(CryptoKeyMbedTLS::create());
	FUZZ_ASSERT(again->load_from_string(pub, true) == OK);
	FUZZ_ASSERT(again->save_to_string(true) == pub);
	if (!public_only) {
		const String priv = key->save_to_string(false);
		Ref<CryptoKey> full = Ref<CryptoKey>(CryptoKeyMbedTLS::create());
		FUZZ_ASSERT(full->load_from_string(priv, false) == OK);
	}
	return 0;
}
