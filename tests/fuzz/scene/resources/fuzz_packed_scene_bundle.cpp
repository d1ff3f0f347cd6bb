// Fuzzes the scene dictionary: the bytes are decoded as one value (objects refused), handed to a
// scene state as its dictionary and instantiated; a tree that comes out is packed again and
// freed. Nothing may crash, leak or half-build a tree; seeds: tools/gen_packed_scene_seeds.py.
#include "core/io/marshalls.h"
#include "core/object/class_db.h"
#include "core/os/thread_safe_for_nodes.h"
#include "core/variant/dictionary.h"
#include "scene/main/node.h"
#include "scene/resources/packed_scene.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	set_thread_safe_for_nodes(true);
	Node::node_hrcr_count.store(1);
	// Instantiation makes nodes by class name.
	ClassDB::register_class<Node>();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Variant value;
	if (size > (1 << 20) || decode_variant(value, data, int(size), nullptr, false) != OK || value.get_type() != Variant::DICTIONARY) {
		return 0;
	}
	const uint32_t objects_before = ObjectDB::get_object_count();
	{
		Ref<SceneState> state;
		state.instantiate();
		state->set_bundled_scene(value);
		Node *root = state->instantiate(SceneState::GEN_EDIT_STATE_DISABLED);
		if (root) {
			FUZZ_ASSERT(root->get_parent() == nullptr);
			Ref<SceneState> again;
			again.instantiate();
			again->pack(root);
			memdelete(root);
		}
	}
	// Every node made by a failed or successful instantiation is gone again.
	FUZZ_ASSERT(ObjectDB::get_object_count() == objects_before);
	return 0;
}
