// HashingContext over CryptoCore's MD5, SHA-1 and SHA-256 contexts. The running context is kept
// untyped and cast by the stored hash type; it exists exactly while a digest is in progress.
#include "core/crypto/hashing_context.h"

#include "core/crypto/crypto_core.h"
#include "core/errors/error_macros.h"
#include "core/object/class_db.h"

// Runs one incremental digest at a time behind an untyped pointer. start creates the context for
// the chosen algorithm, update feeds it chunks, and finish returns the digest and frees the
// context, after which start may be called again. Every cast relies on hash_type naming the type
// that ctx was created with, so the two have to change together. A new algorithm needs a case in
// each of the switches here.
void HashingContext::_create_ctx(HashType p_type) {
	switch (p_type) {
		case HASH_MD5:
			ctx = memnew(CryptoCore::MD5Context);
			break;
		case HASH_SHA1:
			ctx = memnew(CryptoCore::SHA1Context);
			break;
		case HASH_SHA256:
			ctx = memnew(CryptoCore::SHA256Context);
			break;
		// A value outside the enum leaves ctx null, which start turns into ERR_UNAVAILABLE.
		default:
			ctx = nullptr;
	}
}

// The cast back to the concrete class is what makes its destructor run; a void pointer carries no
// type to destroy. hash_type must therefore still hold the value set when the context was created.
void HashingContext::_delete_ctx() {
	switch (hash_type) {
		case HASH_MD5:
			memdelete(static_cast<CryptoCore::MD5Context *>(ctx));
			break;
		case HASH_SHA1:
			memdelete(static_cast<CryptoCore::SHA1Context *>(ctx));
			break;
		case HASH_SHA256:
			memdelete(static_cast<CryptoCore::SHA256Context *>(ctx));
			break;
	}
	ctx = nullptr;
}

Error HashingContext::start(HashType p_type) {
	// A digest in progress is not replaced: the caller has to finish it before starting another.
	CHECK_FAIL_V(ctx != nullptr, ERR_ALREADY_IN_USE);
	_create_ctx(p_type);
	CHECK_NULL_V(ctx, ERR_UNAVAILABLE);
	hash_type = p_type;
	switch (hash_type) {
		case HASH_MD5:
			return static_cast<CryptoCore::MD5Context *>(ctx)->start();
		case HASH_SHA1:
			return static_cast<CryptoCore::SHA1Context *>(ctx)->start();
		case HASH_SHA256:
			return static_cast<CryptoCore::SHA256Context *>(ctx)->start();
	}
	return ERR_UNAVAILABLE;
}

Error HashingContext::update(const Vector<uint8_t> &p_chunk) {
	CHECK_NULL_V(ctx, ERR_UNCONFIGURED);
	const size_t len = size_t(p_chunk.size());
	// An empty chunk is refused but leaves the running digest as it was, so later chunks can still
	// be added.
	CHECK_FAIL_V(len == 0, FAILED);
	const uint8_t *r = p_chunk.ptr();
	switch (hash_type) {
		case HASH_MD5:
			return static_cast<CryptoCore::MD5Context *>(ctx)->update(r, len);
		case HASH_SHA1:
			return static_cast<CryptoCore::SHA1Context *>(ctx)->update(r, len);
		case HASH_SHA256:
			return static_cast<CryptoCore::SHA256Context *>(ctx)->update(r, len);
	}
	return ERR_UNAVAILABLE;
}

Vector<uint8_t> HashingContext::finish() {
	CHECK_NULL_V(ctx, Vector<uint8_t>());
	Vector<uint8_t> out;
	Error err = FAILED;
	switch (hash_type) {
		case HASH_MD5:
			// The buffer gets its full digest size first, as the core's finish writes straight
			// into it.
			out.resize(CryptoCore::MD5_SIZE);
			err = static_cast<CryptoCore::MD5Context *>(ctx)->finish(out.ptrw());
			break;
		case HASH_SHA1:
			out.resize(CryptoCore::SHA1_SIZE);
			err = static_cast<CryptoCore::SHA1Context *>(ctx)->finish(out.ptrw());
			break;
		case HASH_SHA256:
			out.resize(CryptoCore::SHA256_SIZE);
			err = static_cast<CryptoCore::SHA256Context *>(ctx)->finish(out.ptrw());
			break;
	}
	// The state goes whether or not the digest came out.
	_delete_ctx();
	// Checked only after the release, so a failed digest gives an empty array and still leaves the
	// object idle.
	CHECK_FAIL_V(err != OK, Vector<uint8_t>());
	return out;
}

// Covers an object dropped between start and finish, whose context would otherwise leak.
HashingContext::~HashingContext() {
	if (ctx) {
		_delete_ctx();
	}
}

void HashingContext::_bind_methods() {
	ClassDB::bind_method("start", &HashingContext::start);
	ClassDB::bind_method("update", &HashingContext::update);
	ClassDB::bind_method("finish", &HashingContext::finish);
	const StringName cls = get_class_static();
	ClassDB::bind_integer_constant(cls, "HashType", "HASH_MD5", HASH_MD5);
	ClassDB::bind_integer_constant(cls, "HashType", "HASH_SHA1", HASH_SHA1);
	ClassDB::bind_integer_constant(cls, "HashType", "HASH_SHA256", HASH_SHA256);
}
