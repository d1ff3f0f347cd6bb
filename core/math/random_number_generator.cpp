// The script surface of RandomNumberGenerator: its two integer properties and its draws.
#include "core/math/random_number_generator.h"

#include "core/object/class_db.h"

// Exposes the generator to scripts by binding its methods under their script names, then tying two
// setter and getter pairs to integer properties. The draws share one generator, so their results
// depend on the order of calls.
void RandomNumberGenerator::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("set_seed", &RandomNumberGenerator::set_seed);
	ClassDB::bind_method("get_seed", &RandomNumberGenerator::get_seed);
	ClassDB::bind_method("set_state", &RandomNumberGenerator::set_state);
	ClassDB::bind_method("get_state", &RandomNumberGenerator::get_state);
	ClassDB::bind_method("randi", &RandomNumberGenerator::randi);
	ClassDB::bind_method("randf", &RandomNumberGenerator::randf);
	// The two values are the default mean and deviation, matching those of the C++ declaration.
	ClassDB::bind_method("randfn", &RandomNumberGenerator::randfn, 0.0, 1.0);
	ClassDB::bind_method("randf_range", &RandomNumberGenerator::randf_range);
	ClassDB::bind_method("randi_range", &RandomNumberGenerator::randi_range);
	ClassDB::bind_method("rand_weighted", &RandomNumberGenerator::rand_weighted);
	ClassDB::bind_method("randomize", &RandomNumberGenerator::randomize);
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "seed"), "set_seed", "get_seed");
	// Setting the seed also recomputes the state, so resuming a saved sequence needs seed first
	// and state second.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "state"), "set_state", "get_state");
}
