// QZExtensionSpecialCompatHashes: a fixed table mapping the signature hash an older extension asks
// for a method with to the hash under which the same method is bound now, consulted when the class
// database knows the method by name but has no bind with the requested hash.
#pragma once

#include "core/string/string_name.h"
#include "core/templates/hash_map.h"
#include "core/templates/local_vector.h"

class QZExtensionSpecialCompatHashes {
public:
	struct Mapping {
		StringName method;
		uint32_t legacy_hash;
		uint32_t current_hash;
	};

private:
	static HashMap<StringName, LocalVector<Mapping>> mappings;

public:
	// Fills the table once (the extension manager's constructor); finalize empties it.
	static void initialize();
	static void finalize();
	// The current hash for an old one of this class's method; r_current_hash is written only on
	// success. Allocates nothing.
	static bool find_current_hash(const StringName &p_class, const StringName &p_method, uint32_t p_legacy_hash, uint32_t *r_current_hash);
	static int64_t get_class_count() { return mappings.size(); }
};
