// The shared bodies behind Array and Dictionary handles, for the files that implement the two
// containers (their element operations, algorithms, bulk operations and typing). Engine code
// outside those files uses the handles only.
#pragma once

#include "core/templates/hash_map.h"
#include "core/templates/vector.h"
#include "core/variant/container_type_validate.h"
#include "core/variant/variant.h"

#include <atomic>

// Deep operations over nested containers (equality, hashing, duplication) stop with a report
// past this recursion count, so a container that holds itself cannot exhaust the stack.
constexpr int CONTAINER_RECURSION_LIMIT = 100;

struct ArrayShared {
	// Handles pointing at this body; 1 when created.
	std::atomic<uint32_t> refcount{ 1 };
	Vector<Variant> array;
	// Null while writable; otherwise the scratch value the writable accessors hand out.
	Variant *read_only = nullptr;
	// The element type; untyped ("container") when created, typed once at most.
	ContainerTypeValidate typed;
};

typedef HashMap<Variant, Variant, HashMapHasherDefault, StringLikeVariantComparator> DictionaryMap;

struct DictionaryShared {
	// Handles pointing at this body; 1 when created.
	std::atomic<uint32_t> refcount{ 1 };
	// Null while writable; otherwise the scratch slot the writable accessors hand out.
	Variant *read_only = nullptr;
	DictionaryMap variant_map;
	ContainerTypeValidate typed_key;
	ContainerTypeValidate typed_value;
	// Null until operator [] first meets a key that fails the key check; then the slot it returns
	// for such keys, reset to the value side's default each time.
	Variant *rejected_key_fallback = nullptr;
	// Where the last read found its key: a write of the same key right after (the counting idiom
	// `d[k] = d.get(k, 0) + 1`) goes there without hashing it again. Only a hint, checked before
	// use; atomic because reads that store it may run on several threads at once.
	mutable std::atomic<uint32_t> remembered_slot{ 0 };
};
