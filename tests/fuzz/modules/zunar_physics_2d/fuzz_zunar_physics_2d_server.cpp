// Fuzzes the built-in 2D physics server with calls read from the bytes: shapes made and given any
// data (non-finite and negative values included); bodies, areas and joints placed, moved, pushed
// and freed; areas' layers, monitoring, shapes and spaces changed while they overlap; spaces
// switched; shapes freed while bodies use them; steps, flushes, queries and motion tests between.
// Every call works or is refused; a body's state stays readable. Values are read one statement at
// a time, in the order written: the order in which a call's arguments are evaluated is the
// compiler's, and an input must mean the same calls to the libFuzzer build and to the replay.
#include "modules/zunar_physics_2d/zunar_physics_direct_body_state_2d.h"
#include "modules/zunar_physics_2d/zunar_physics_direct_space_state_2d.h"
#include "modules/zunar_physics_2d/zunar_physics_server_2d.h"
#include "core/object/callable_method_pointer.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <vector>

namespace {

// Picks an element of p_list by the next byte; an empty RID when the list is empty.
RID fuzz_physics_pick(FuzzReader &p_reader, const std::vector<RID> &p_list) {
	// The byte is taken before the list is looked at, so a pick uses the same input whether or not
	// there is anything to pick. The modulo keeps the index in range: byte 200 with 24 entries
	// gives 200 % 24 = 8.
	const uint8_t at = p_reader.take<uint8_t>();
	return p_list.empty() ? RID() : p_list[at % p_list.size()];
}

// x and y are read into locals first; as two constructor arguments, their reads would have no
// fixed order.
Vector2 fuzz_physics_vector(FuzzReader &p_reader) {
	const float x = p_reader.take<float>();
	const float y = p_reader.take<float>();
	return Vector2(x, y);
}

// Shape data of the form the shape kind takes (or, for one value in eight, of another form).
Variant fuzz_physics_shape_data(FuzzReader &p_reader, PhysicsServer2D::ShapeType p_type) {
	// The form byte is read for each shape kind. 15 % 8 = 7 gives a plain vector whatever the
	// kind, and for rectangles and capsules that is the usual form as well.
	const uint8_t form = p_reader.take<uint8_t>();
	if (form % 8 == 7) {
		return fuzz_physics_vector(p_reader);
	}
	switch (p_type) {
		case PhysicsServer2D::SHAPE_WORLD_BOUNDARY: {
			Array arr;
			arr.push_back(fuzz_physics_vector(p_reader));
			arr.push_back(p_reader.take<float>());
			return arr;
		}
		case PhysicsServer2D::SHAPE_SEGMENT: {
			// Only the second point may be read inside the Rect2 call; the first needs its own
			// statement to keep its bytes ahead.
			const Vector2 a = fuzz_physics_vector(p_reader);
			return Rect2(a, fuzz_physics_vector(p_reader));
		}
		case PhysicsServer2D::SHAPE_CIRCLE:
			return p_reader.take<float>();
		case PhysicsServer2D::SHAPE_RECTANGLE:
		case PhysicsServer2D::SHAPE_CAPSULE:
			return fuzz_physics_vector(p_reader);
		case PhysicsServer2D::SHAPE_CONVEX_POLYGON:
		case PhysicsServer2D::SHAPE_CONCAVE_POLYGON: {
			PackedVector2Array points;
			// Gives 0 to 8 points, so empty and one- or two-point lists reach both polygon kinds
			// too.
			const int count = p_reader.take<uint8_t>() % 9;
			for (int i = 0; i < count; i++) {
				points.push_back(fuzz_physics_vector(p_reader));
			}
			return points;
		}
		// Of the kinds made by operation 0, only the separation ray has no case of its own and
		// ends here.
		default: {
			Dictionary ray;
			ray["length"] = p_reader.take<float>();
			return ray;
		}
	}
}

int fuzz_physics_area_events = 0;

// Serves as both the body monitor and the area monitor callback, so the two may report only an
// added or a removed status.
void fuzz_physics_area_event(int p_status, RID, ObjectID, int, int) {
	FUZZ_ASSERT(p_status == PhysicsServer2D::AREA_BODY_ADDED || p_status == PhysicsServer2D::AREA_BODY_REMOVED);
	fuzz_physics_area_events++;
}

// Runs one input against a server of its own, so no physics state passes to the next input. The
// lists mirror the handles still alive in the server: each free must also drop the handle here, or
// a later pick would use it and the closing loops would free it again.
void fuzz_physics_run(FuzzReader &p_reader) {
	ZunarPhysicsServer2D *server = memnew(ZunarPhysicsServer2D(false));
	server->init();
	std::vector<RID> shapes, bodies, spaces, areas, joints;
	// This first space stays for the whole run, since operation 10 frees only the last of three.
	// Picks from the spaces therefore never come back empty.
	spaces.push_back(server->space_create());
	server->space_set_active(spaces[0], true);
	// Removes the first match and returns at once, because the erase shifts the later elements. A
	// handle that is not in the list changes nothing.
	const auto forget = [](std::vector<RID> &p_list, const RID &p_rid) {
		for (size_t i = 0; i < p_list.size(); i++) {
			if (p_list[i] == p_rid) {
				p_list.erase(p_list.begin() + i);
				return;
			}
		}
	};
	// The cap of 256 operations bounds the work a long input can ask for.
	for (int op = 0; op < 256 && !p_reader.done(); op++) {
		// The modulo matches cases 0 to 16, which are not written in numeric order; a new
		// operation needs a larger divisor as well as a case. Byte 20 gives 20 % 17 = 3, which
		// adds a shape to a body.
		switch (p_reader.take<uint8_t>() % 17) {
			case 0: {
				// The eight entries must match the % 8 below; reordering them changes which shape
				// existing inputs create.
				RID (ZunarPhysicsServer2D::*const creators[])() = {
					&ZunarPhysicsServer2D::world_boundary_shape_create, &ZunarPhysicsServer2D::separation_ray_shape_create,
					&ZunarPhysicsServer2D::segment_shape_create, &ZunarPhysicsServer2D::circle_shape_create,
					&ZunarPhysicsServer2D::rectangle_shape_create, &ZunarPhysicsServer2D::capsule_shape_create,
					&ZunarPhysicsServer2D::convex_polygon_shape_create, &ZunarPhysicsServer2D::concave_polygon_shape_create
				};
				if (shapes.size() < 16) {
					shapes.push_back((server->*creators[p_reader.take<uint8_t>() % 8])());
				}
			} break;
			case 1: {
				const RID shape = fuzz_physics_pick(p_reader, shapes);
				// The shape's type is looked up to choose the form of its data, so an empty pick
				// stops here.
				if (shape.is_valid()) {
					server->shape_set_data(shape, fuzz_physics_shape_data(p_reader, server->shape_get_type(shape)));
				}
			} break;
			case 2:
				if (bodies.size() < 24) {
					bodies.push_back(server->body_create());
					// The picked space may be an inactive one, and the body has no shape until
					// operation 3 gives it one.
					server->body_set_space(bodies.back(), fuzz_physics_pick(p_reader, spaces));
				}
				break;
			case 3: {
				// Body and shape go on unchecked: while either list is empty, the server gets an
				// empty RID.
				const RID body = fuzz_physics_pick(p_reader, bodies);
				const RID shape = fuzz_physics_pick(p_reader, shapes);
				const float angle = p_reader.take<float>();
				const Vector2 origin = fuzz_physics_vector(p_reader);
				const bool disabled = p_reader.take<uint8_t>() & 1;
				server->body_add_shape(body, shape, Transform2D(angle, origin), disabled);
			} break;
			case 4: {
				const RID body = fuzz_physics_pick(p_reader, bodies);
				const float angle = p_reader.take<float>();
				server->body_set_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM, Transform2D(angle, fuzz_physics_vector(p_reader)));
				server->body_set_state(body, PhysicsServer2D::BODY_STATE_LINEAR_VELOCITY, fuzz_physics_vector(p_reader));
				const Vector2 from = fuzz_physics_vector(p_reader);
				const Vector2 travel = fuzz_physics_vector(p_reader);
				const float margin = p_reader.take<float>();
				PhysicsServer2D::MotionParameters motion(Transform2D(0, from), travel, margin);
				motion.recovery_as_collision = p_reader.take<uint8_t>() & 1;
				PhysicsServer2D::MotionResult result;
				// The body's space may have been freed by operation 10, so the motion test runs
				// only for a body that still has one. The reads all come before this check, so its
				// outcome does not shift the bytes of later operations.
				if (body.is_valid() && server->body_get_space(body).is_valid()) {
					server->body_test_motion(body, motion, &result);
				}
			} break;
			case 5: {
				const RID body = fuzz_physics_pick(p_reader, bodies);
				const PhysicsServer2D::BodyParameter param = PhysicsServer2D::BodyParameter(p_reader.take<uint8_t>() % 11);
				server->body_set_param(body, param, p_reader.take<float>());
			} break;
			case 6: {
				const RID body = fuzz_physics_pick(p_reader, bodies);
				server->body_set_mode(body, PhysicsServer2D::BodyMode(p_reader.take<uint8_t>() % 5));
			} break;
			case 7: {
				// 1 to 8 steps run before a single flush, so the changes of several steps can pile
				// up: byte 255 gives 1 + 255 % 8 = 8. The space is stepped only in this operation,
				// so edits made by the others wait for it.
				const int steps = 1 + p_reader.take<uint8_t>() % 8;
				for (int i = 0; i < steps; i++) {
					server->step(1.0f / 60.0f);
				}
				server->sync();
				server->flush_queries();
				server->end_sync();
			} break;
			case 8: {
				const RID shape = fuzz_physics_pick(p_reader, shapes);
				if (shape.is_valid()) {
					// The pick returned a copy, so the handle stays usable for the erase after the
					// server has freed it.
					server->free_rid(shape);
					forget(shapes, shape);
				}
			} break;
			case 9: {
				const RID body = fuzz_physics_pick(p_reader, bodies);
				if (body.is_valid()) {
					// Joints made with this body stay in their list and can still be picked or
					// freed later.
					server->free_rid(body);
					forget(bodies, body);
				}
			} break;
			case 10:
				// The count goes 1, 2, 3 and then alternates between 2 and 3. Bodies and areas
				// placed in the freed space are not moved out first and stay in their lists.
				if (spaces.size() < 3) {
					spaces.push_back(server->space_create());
					server->space_set_active(spaces.back(), p_reader.take<uint8_t>() & 1);
				} else {
					const RID space = spaces.back();
					server->free_rid(space);
					spaces.pop_back();
				}
				break;
			case 11: {
				const RID body = fuzz_physics_pick(p_reader, bodies);
				const Vector2 impulse = fuzz_physics_vector(p_reader);
				const Vector2 position = fuzz_physics_vector(p_reader);
				server->body_apply_impulse(body, impulse, position);
				server->body_set_collision_mask(body, p_reader.take<uint8_t>());
			} break;
			case 12: {
				const RID space = fuzz_physics_pick(p_reader, spaces);
				// Without a direct state the query bytes are not read, and the next operation
				// starts right after the pick.
				PhysicsDirectSpaceState2D *state = space.is_valid() ? server->space_get_direct_state(space) : nullptr;
				if (state) {
					PhysicsDirectSpaceState2D::RayParameters ray;
					ray.from = fuzz_physics_vector(p_reader);
					ray.to = fuzz_physics_vector(p_reader);
					ray.hit_from_inside = p_reader.take<uint8_t>() & 1;
					PhysicsDirectSpaceState2D::RayResult hit;
					state->intersect_ray(ray, hit);
					PhysicsDirectSpaceState2D::ShapeParameters query;
					// The same query, possibly with an empty shape, serves the cast, the rest info
					// and the collision test.
					query.shape_rid = fuzz_physics_pick(p_reader, shapes);
					query.transform = Transform2D(0, fuzz_physics_vector(p_reader));
					query.motion = fuzz_physics_vector(p_reader);
					real_t safe, unsafe;
					state->cast_motion(query, safe, unsafe);
					PhysicsDirectSpaceState2D::ShapeRestInfo rest;
					state->rest_info(query, &rest);
					// Room for two points per contact: the limit of 4 passed below needs 8
					// vectors, so the two numbers must change together.
					Vector2 pairs[8];
					int count = 0;
					state->collide_shape(query, pairs, 4, count);
					FUZZ_ASSERT(count >= 0 && count <= 4);
				}
			} break;
			case 14:
				if (areas.size() < 8) {
					areas.push_back(server->area_create());
					const RID shape = fuzz_physics_pick(p_reader, shapes);
					const Vector2 origin = fuzz_physics_vector(p_reader);
					server->area_add_shape(areas.back(), shape, Transform2D(0, origin), false);
					server->area_set_space(areas.back(), fuzz_physics_pick(p_reader, spaces));
					server->area_set_monitor_callback(areas.back(), static_function_callable(&fuzz_physics_area_event));
					server->area_set_monitorable(areas.back(), p_reader.take<uint8_t>() & 1);
				} else {
					// This branch runs only with eight areas in the list, so the pick is a real
					// entry and the find cannot return end(), which erase must not be given.
					const RID area = fuzz_physics_pick(p_reader, areas);
					server->free_rid(area);
					areas.erase(std::find(areas.begin(), areas.end(), area));
				}
				break;
			case 15: {
				// Half of the byte values pass a space's handle where an area is expected, so the
				// calls below meet both kinds.
				const RID area = p_reader.take<uint8_t>() & 1 ? fuzz_physics_pick(p_reader, spaces) : fuzz_physics_pick(p_reader, areas);
				const PhysicsServer2D::AreaParameter param = PhysicsServer2D::AreaParameter(p_reader.take<uint8_t>() % 10);
				// The condition is evaluated before the chosen branch, so these reads keep their
				// order even inside an argument.
				server->area_set_param(area, param, p_reader.take<uint8_t>() & 1 ? Variant(fuzz_physics_vector(p_reader)) : Variant(p_reader.take<float>()));
				const float angle = p_reader.take<float>();
				const Vector2 origin = fuzz_physics_vector(p_reader);
				server->area_set_transform(area, Transform2D(angle, origin));
				// What decides an area's pairs: layers, monitorable, disabled shapes, callbacks, space.
				const uint8_t change = p_reader.take<uint8_t>();
				switch (change % 6) {
					case 0:
						server->area_set_collision_layer(area, p_reader.take<uint8_t>());
						server->area_set_collision_mask(area, p_reader.take<uint8_t>());
						break;
					case 1:
						server->area_set_monitorable(area, change & 8);
						break;
					case 2:
						// Index 0 exists only when there is at least one shape.
						if (server->area_get_shape_count(area) > 0) {
							server->area_set_shape_disabled(area, 0, change & 8);
						}
						break;
					case 3:
						server->area_set_area_monitor_callback(area, change & 8 ? static_function_callable(&fuzz_physics_area_event) : Callable());
						break;
					case 4:
						// The handle may be a space's or empty; the space is changed only when the
						// server finds an area for it.
						if (server->get_area(area)) {
							server->area_set_space(area, fuzz_physics_pick(p_reader, spaces));
						}
						break;
					default:
						server->area_set_monitor_callback(area, change & 8 ? static_function_callable(&fuzz_physics_area_event) : Callable());
						break;
				}
			} break;
			case 16: {
				// Kind % 4 makes a pin (0), groove (1) or damped spring (2), or frees a joint (3).
				// With eight joints any kind frees one: 6 would make a spring, but then removes a
				// joint instead.
				const uint8_t kind = p_reader.take<uint8_t>();
				if (kind % 4 == 3 || joints.size() >= 8) {
					const RID joint = fuzz_physics_pick(p_reader, joints);
					if (joint.is_valid()) {
						server->free_rid(joint);
						joints.erase(std::find(joints.begin(), joints.end(), joint));
					}
					break;
				}
				joints.push_back(server->joint_create());
				// The two picks are independent, so both ends may be the same body, or empty when
				// there are no bodies.
				const RID a = fuzz_physics_pick(p_reader, bodies);
				const RID b = fuzz_physics_pick(p_reader, bodies);
				const Vector2 p = fuzz_physics_vector(p_reader);
				const Vector2 q = fuzz_physics_vector(p_reader);
				if (kind % 4 == 0) {
					server->joint_make_pin(joints.back(), p, a, p_reader.take<uint8_t>() & 1 ? b : RID());
					server->pin_joint_set_flag(joints.back(), PhysicsServer2D::PIN_JOINT_FLAG_ANGULAR_LIMIT_ENABLED, p_reader.take<uint8_t>() & 1);
					server->pin_joint_set_flag(joints.back(), PhysicsServer2D::PIN_JOINT_FLAG_MOTOR_ENABLED, p_reader.take<uint8_t>() & 1);
					const PhysicsServer2D::PinJointParam param = PhysicsServer2D::PinJointParam(p_reader.take<uint8_t>() % 4);
					server->pin_joint_set_param(joints.back(), param, p_reader.take<float>());
				} else if (kind % 4 == 1) {
					server->joint_make_groove(joints.back(), p, q, fuzz_physics_vector(p_reader), a, b);
				} else {
					server->joint_make_damped_spring(joints.back(), p, q, a, b);
					const PhysicsServer2D::DampedSpringParam param = PhysicsServer2D::DampedSpringParam(p_reader.take<uint8_t>() % 3);
					server->damped_spring_joint_set_param(joints.back(), param, p_reader.take<float>());
				}
				// Set after the joint has been given its kind, so this common parameter reaches
				// all three kinds.
				const PhysicsServer2D::JointParam param = PhysicsServer2D::JointParam(p_reader.take<uint8_t>() % 3);
				server->joint_set_param(joints.back(), param, p_reader.take<float>());
			} break;
			case 13: {
				const RID body = fuzz_physics_pick(p_reader, bodies);
				const int count = server->body_get_shape_count(body);
				// Guards the modulo, which is undefined for a count of zero, and keeps the index
				// within the body's shapes.
				if (count > 0) {
					server->body_remove_shape(body, p_reader.take<uint8_t>() % count);
				}
			} break;
		}
	}
	// Users go before what they use: joints before bodies, bodies and areas before shapes, and
	// spaces last. The lists hold only handles not yet freed, so each is freed once.
	for (const RID &joint : joints) {
		server->free_rid(joint);
	}
	for (const RID &body : bodies) {
		// Checks the type, not the numbers, since the input may have set a non-finite transform.
		// It must come before the free, while the handle is still known.
		const Variant transform = server->body_get_state(body, PhysicsServer2D::BODY_STATE_TRANSFORM);
		FUZZ_ASSERT(transform.get_type() == Variant::TRANSFORM2D);
		server->free_rid(body);
	}
	for (const RID &area : areas) {
		server->free_rid(area);
	}
	for (const RID &shape : shapes) {
		server->free_rid(shape);
	}
	for (const RID &space : spaces) {
		server->free_rid(space);
	}
	server->finish();
	memdelete(server);
}

} // namespace

// libFuzzer calls this once before the first input, so the engine set-up is shared by all runs
// while each run builds its own server.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	(void)ZunarPhysicsServer2D::get_qztype_static();
	(void)ZunarPhysicsDirectBodyState2D::get_qztype_static();
	(void)ZunarPhysicsDirectSpaceState2D::get_qztype_static();
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	FuzzReader reader{ data, size };
	fuzz_physics_run(reader);
	return 0;
}
