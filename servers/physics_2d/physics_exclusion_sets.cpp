// The exclusion sets of physics queries and motion tests.
#include "servers/physics_2d/physics_exclusion_sets.h"

namespace physics_exclusion {

// Converts between script arrays and the hash sets of excluded RIDs and object ids. Filling
// replaces the earlier content, and duplicates collapse into one entry, so an array read back may
// be shorter than the one put in.
void set_rids(HashSet<RID> &r_set, const TypedArray<RID> &p_array) {
	if (r_set.size()) {
		r_set.clear();
	}
	for (int i = 0; i < p_array.size(); i++) {
		r_set.insert(p_array[i].operator ::RID());
	}
}

TypedArray<RID> get_rids(const HashSet<RID> &p_set) {
	TypedArray<RID> array;
	array.resize(int(p_set.size()));
	int i = 0;
	for (const RID &rid : p_set) {
		array[i++] = rid;
	}
	return array;
}

} // namespace physics_exclusion

namespace physics_exclusion {

void set_object_ids(HashSet<ObjectID> &r_set, const TypedArray<uint64_t> &p_array) {
	if (r_set.size()) {
		r_set.clear();
	}
	for (int i = 0; i < p_array.size(); i++) {
		const ObjectID object_id = p_array[i].operator ObjectID();
		// Skips only this element; the ids after it are still inserted.
		CHECK_CONTINUE(object_id.is_null());
		r_set.insert(object_id);
	}
}

TypedArray<uint64_t> get_object_ids(const HashSet<ObjectID> &p_set) {
	TypedArray<uint64_t> array;
	// Sized up front because the loop assigns by index.
	array.resize(int(p_set.size()));
	int i = 0;
	for (const ObjectID &id : p_set) {
		array[i++] = id;
	}
	return array;
}

} // namespace physics_exclusion
