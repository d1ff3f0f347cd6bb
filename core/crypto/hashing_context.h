// HashingContext: the script-facing incremental digest (MD5, SHA-1, SHA-256) over the crypto
// core's hash contexts. finish releases the running state, so one object serves many digests.
#pragma once

#include "core/object/ref_counted.h"
#include "core/templates/vector.h"

class HashingContext : public RefCounted {
	ZCLASS(HashingContext, RefCounted);

public:
	enum HashType : int {
		HASH_MD5,
		HASH_SHA1,
		HASH_SHA256,
	};

private:
	void *ctx = nullptr; // the crypto core context of hash_type; null while idle
	HashType hash_type = HASH_MD5;

	void _create_ctx(HashType p_type);
	void _delete_ctx();

protected:
	static void _bind_methods();

public:
	Error start(HashType p_type);
	Error update(const Vector<uint8_t> &p_chunk);
	Vector<uint8_t> finish();

	HashingContext() {}
	~HashingContext() override;
};
