// PhysicsServer2DDummy: creation, and the two direct states that init makes and finish deletes.
#include "servers/physics_2d/physics_server_2d_dummy.h"

PhysicsServer2D *PhysicsServer2DDummy::create() {
	return memnew(PhysicsServer2DDummy);
}

void PhysicsServer2DDummy::init() {
	space_state = memnew(PhysicsDirectSpaceState2DDummy);
	body_state = memnew(PhysicsDirectBodyState2DDummy(space_state));
}

void PhysicsServer2DDummy::finish() {
	if (body_state) {
		memdelete(body_state);
		body_state = nullptr;
	}
	if (space_state) {
		memdelete(space_state);
		space_state = nullptr;
	}
}

// A server deleted without finish still frees its direct states.
PhysicsServer2DDummy::~PhysicsServer2DDummy() {
	finish();
}
