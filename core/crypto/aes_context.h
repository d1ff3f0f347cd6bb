// AESContext: the script-facing AES cipher in ECB or CBC mode, encrypting or decrypting, with a
// 128- or 256-bit key. Data goes through in whole 16-byte blocks; callers pad it themselves.
#pragma once

#include "core/crypto/crypto_core.h"
#include "core/object/ref_counted.h"
#include "core/templates/vector.h"

class AESContext : public RefCounted {
	ZCLASS(AESContext, RefCounted);

public:
	enum Mode : int {
		MODE_ECB_ENCRYPT,
		MODE_ECB_DECRYPT,
		MODE_CBC_ENCRYPT,
		MODE_CBC_DECRYPT,
		MODE_MAX,
	};

private:
	Mode mode = MODE_MAX; // MODE_MAX while not started
	CryptoCore::AESContext ctx;
	Vector<uint8_t> iv; // the CBC chaining value, carried from one update to the next

protected:
	static void _bind_methods();

public:
	Error start(Mode p_mode, const Vector<uint8_t> &p_key, const Vector<uint8_t> &p_iv = Vector<uint8_t>());
	Vector<uint8_t> update(const Vector<uint8_t> &p_src);
	Vector<uint8_t> get_iv_state();
	void finish();

	AESContext() {}
};
