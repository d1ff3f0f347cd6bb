// Identity, hash and order of method-pointer callables: everything is decided by the bytes of the
// identity record, compared as unsigned bytes in memory order, shorter records first.

#include "core/object/callable_method_pointer.h"

#include "core/templates/hashfuncs.h"

void CallableCustomMethodPointerBase::setup_comparison(const void *p_identity, uint32_t p_size_bytes) {
	identity_words = static_cast<const uint32_t *>(p_identity);
	identity_word_count = p_size_bytes / 4;
	if (identity_word_count == 0) {
		return;
	}
	uint32_t h = hash_murmur3_one_32(identity_words[0], HASH_MURMUR3_SEED);
	for (uint32_t i = 1; i < identity_word_count; i++) {
		h = hash_murmur3_one_32(identity_words[i], h);
	}
	identity_hash = h;
}

bool CallableCustomMethodPointerBase::compare_equal(const CallableCustom *p_a, const CallableCustom *p_b) {
	// Only ever called with two wrappers that report this same function.
	const CallableCustomMethodPointerBase *a = static_cast<const CallableCustomMethodPointerBase *>(p_a);
	const CallableCustomMethodPointerBase *b = static_cast<const CallableCustomMethodPointerBase *>(p_b);
	if (a->identity_word_count != b->identity_word_count) {
		return false;
	}
	return std::memcmp(a->identity_words, b->identity_words, size_t(a->identity_word_count) * 4) == 0;
}

bool CallableCustomMethodPointerBase::compare_less(const CallableCustom *p_a, const CallableCustom *p_b) {
	const CallableCustomMethodPointerBase *a = static_cast<const CallableCustomMethodPointerBase *>(p_a);
	const CallableCustomMethodPointerBase *b = static_cast<const CallableCustomMethodPointerBase *>(p_b);
	if (a->identity_word_count != b->identity_word_count) {
		return a->identity_word_count < b->identity_word_count;
	}
	return std::memcmp(a->identity_words, b->identity_words, size_t(a->identity_word_count) * 4) < 0;
}
