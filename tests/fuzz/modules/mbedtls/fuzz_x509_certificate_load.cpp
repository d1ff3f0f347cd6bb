// Fuzzes certificate parsing from memory (one DER certificate or any number of PEM ones). What
// loads is written back as PEM text, which must load again into the same text.
#include "modules/mbedtls/crypto_mbedtls.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 0x7fffffff) {
		return 0;
	}
	Ref<X509Certificate> cert = Ref<X509Certificate>(X509CertificateMbedTLS::create());
	if (cert->load_from_memory(data, int(size)) != OK) {
		return 0;
	}
	const String text = cert->save_to_string();
	if (text.is_empty()) {
		return 0; // nothing held, or a certificate too large for the PEM writer
	}
	Ref<X509Certificate> again = Ref<X509Certificate>(X509CertificateMbedTLS::create());
	FUZZ_ASSERT(again->load_from_string(text) == OK);
	FUZZ_ASSERT(again->save_to_string() == text);
	return 0;
}
