// AESContext over the crypto core's AES context: ECB block by block, CBC in one call per update
// with the chaining value updated in place so that consecutive updates continue one chain.
#include "core/crypto/aes_context.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"

// Runs AES over whole 16-byte blocks, holding one key, one mode and so one direction at a time.
// start() checks its arguments and loads the key, update() transforms each array it is given, and
// finish() puts mode back to MODE_MAX so that start() is accepted again. In the CBC modes start()
// fills iv, update() advances it and get_iv_state() reads it; ECB carries nothing from one block
// to the next.
Error AESContext::start(Mode p_mode, const Vector<uint8_t> &p_key, const Vector<uint8_t> &p_iv) {
	CHECK_FAIL_V_MSG(mode != MODE_MAX, ERR_ALREADY_IN_USE, "AESContext already started. Call 'finish' before starting a new one.");
	CHECK_FAIL_V_MSG(p_mode < 0 || p_mode >= MODE_MAX, ERR_INVALID_PARAMETER, "Invalid mode requested.");
	// The size is compared in bits: 16 bytes give 128 and 32 give 256, while a 24-byte key gives
	// 192 and is refused.
	const int key_bits = int(p_key.size()) * 8;
	CHECK_FAIL_V_MSG(key_bits != 128 && key_bits != 256, ERR_INVALID_PARAMETER, "AES key must be either 16 or 32 bytes");
	// ECB has no chaining value, so p_iv is ignored in those modes whatever its length.
	if (p_mode == MODE_CBC_ENCRYPT || p_mode == MODE_CBC_DECRYPT) {
		CHECK_FAIL_V_MSG(p_iv.size() != 16, ERR_INVALID_PARAMETER, "The initialization vector (IV) must be exactly 16 bytes.");
		iv.clear();
		iv.append_array(p_iv);
	}
	// The length was checked above, so setting the key cannot fail.
	if (p_mode == MODE_ECB_DECRYPT || p_mode == MODE_CBC_DECRYPT) {
		ctx.set_decode_key(p_key.ptr(), key_bits);
	} else {
		ctx.set_encode_key(p_key.ptr(), key_bits);
	}
	// Set only once the checks have passed, so a refused start() leaves the context unstarted.
	mode = p_mode;
	return OK;
}

Vector<uint8_t> AESContext::update(const Vector<uint8_t> &p_src) {
	CHECK_FAIL_V_MSG(mode < 0 || mode >= MODE_MAX, Vector<uint8_t>(), "AESContext not started. Call 'start' before calling 'update'.");
	const int64_t len = p_src.size();
	// Empty input passes, since 0 % 16 is 0, and gives an empty result, the same value that a
	// failure returns.
	CHECK_FAIL_V_MSG(len % 16, Vector<uint8_t>(), "The number of bytes to be encrypted must be multiple of 16. Add padding if needed");
	Vector<uint8_t> out;
	out.resize(len);
	const uint8_t *src = p_src.ptr();
	uint8_t *dst = out.ptrw();
	switch (mode) {
		case MODE_ECB_ENCRYPT:
		case MODE_ECB_DECRYPT:
			for (int64_t i = 0; i < len; i += 16) {
				const Error err = mode == MODE_ECB_ENCRYPT ? ctx.encrypt_ecb(src + i, dst + i) : ctx.decrypt_ecb(src + i, dst + i);
				CHECK_FAIL_V(err != OK, Vector<uint8_t>());
			}
			break;
		// After 32 bytes of input, iv holds the second ciphertext block, which the next update()
		// mixes into its first block.
		case MODE_CBC_ENCRYPT: {
			const Error err = ctx.encrypt_cbc(size_t(len), iv.ptrw(), src, dst);
			CHECK_FAIL_V(err != OK, Vector<uint8_t>());
		} break;
		// Here iv ends up as the last ciphertext block of p_src, not as decrypted data.
		case MODE_CBC_DECRYPT: {
			const Error err = ctx.decrypt_cbc(size_t(len), iv.ptrw(), src, dst);
			CHECK_FAIL_V(err != OK, Vector<uint8_t>());
		} break;
		default:
			break;
	}
	return out;
}

Vector<uint8_t> AESContext::get_iv_state() {
	CHECK_FAIL_V_MSG(mode != MODE_CBC_ENCRYPT && mode != MODE_CBC_DECRYPT, Vector<uint8_t>(), "Calling 'get_iv_state' only makes sense when the context is started in CBC mode.");
	Vector<uint8_t> out;
	out.append_array(iv);
	return out;
}

void AESContext::finish() {
	mode = MODE_MAX;
	iv.clear();
}

void AESContext::_bind_methods() {
	// The default fills the last parameter, p_iv, so a script using ECB can leave it out.
	ClassDB::bind_method("start", &AESContext::start, Vector<uint8_t>());
	ClassDB::bind_method("update", &AESContext::update);
	ClassDB::bind_method("get_iv_state", &AESContext::get_iv_state);
	ClassDB::bind_method("finish", &AESContext::finish);
	const StringName cls = get_class_static();
	ClassDB::bind_integer_constant(cls, "Mode", "MODE_ECB_ENCRYPT", MODE_ECB_ENCRYPT);
	ClassDB::bind_integer_constant(cls, "Mode", "MODE_ECB_DECRYPT", MODE_ECB_DECRYPT);
	ClassDB::bind_integer_constant(cls, "Mode", "MODE_CBC_ENCRYPT", MODE_CBC_ENCRYPT);
	ClassDB::bind_integer_constant(cls, "Mode", "MODE_CBC_DECRYPT", MODE_CBC_DECRYPT);
	ClassDB::bind_integer_constant(cls, "Mode", "MODE_MAX", MODE_MAX);
}
