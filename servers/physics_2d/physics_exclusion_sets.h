// The exclusion sets of physics queries and motion tests, filled from and read back as script
// arrays; shared by the 2D and the 3D query and motion-test objects.
#pragma once

#include "core/object/object_id.h"
#include "core/templates/hash_set.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/rid.h"
#include "core/variant/variant.h"
#include "core/variant/typed_array.h"

// The exclusion sets hash RIDs and object ids as their 64-bit values.
template <>
struct HashMapHasherFor<RID> {
	static uint32_t hash(const RID &p_rid) { return hash_uint64_to_32(p_rid.get_id()); }
};
template <>
struct HashMapHasherFor<ObjectID> {
	static uint32_t hash(const ObjectID &p_id) { return hash_uint64_to_32(uint64_t(p_id)); }
};

namespace physics_exclusion {

// Empties the set (keeping its storage) and inserts every element converted to an RID, in order.
void set_rids(HashSet<RID> &r_set, const TypedArray<RID> &p_array);
// The set's RIDs in insertion order, as an array typed to RID.
TypedArray<RID> get_rids(const HashSet<RID> &p_set);

} // namespace physics_exclusion

namespace physics_exclusion {

// Empties the set and inserts every element converted to an object id (an integer its value, an
// object its id); a null id is reported and skipped.
void set_object_ids(HashSet<ObjectID> &r_set, const TypedArray<uint64_t> &p_array);
// The set's ids in insertion order, as an array typed to int.
TypedArray<uint64_t> get_object_ids(const HashSet<ObjectID> &p_set);

} // namespace physics_exclusion
