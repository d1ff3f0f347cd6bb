// PhysicsServer3DDummy: creation, and the two direct states that init makes and finish deletes.
#include "servers/physics_3d/physics_server_3d_dummy.h"

PhysicsServer3D *PhysicsServer3DDummy::create() {
	return memnew(PhysicsServer3DDummy);
}

void PhysicsServer3DDummy::init() {
	space_state = memnew(PhysicsDirectSpaceState3DDummy);
	body_state = memnew(PhysicsDirectBodyState3DDummy(space_state));
}

void PhysicsServer3DDummy::finish() {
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
PhysicsServer3DDummy::~PhysicsServer3DDummy() {
	finish();
}
