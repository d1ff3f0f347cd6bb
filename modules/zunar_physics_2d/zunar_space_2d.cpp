// ZunarSpace2D: parameters read from the project settings at creation, and the debug contacts.

#include "modules/zunar_physics_2d/zunar_space_2d.h"

#include "core/config/project_settings.h"
#include "core/errors/error_macros.h"
#include "core/math/math_funcs.h"
#include "modules/zunar_physics_2d/zunar_area_2d.h"
#include "modules/zunar_physics_2d/zunar_body_2d.h"
#include "modules/zunar_physics_2d/zunar_broad_phase_2d_bvh.h"
#include "modules/zunar_physics_2d/zunar_collision_solver_2d_sat.h"
#include "modules/zunar_physics_2d/zunar_body_pair_2d.h"
#include "modules/zunar_physics_2d/zunar_physics_direct_space_state_2d.h"
#include "modules/zunar_physics_2d/zunar_shape_2d.h"

#include <algorithm>

namespace {

// The setting's current value, or p_default when the project defines none.
Variant zunar_space_setting(const char *p_name, const Variant &p_default) {
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	if (!settings || !settings->has_setting(p_name)) {
		return p_default;
	}
	return settings->get_setting_with_override(StringName(p_name));
}

} // namespace

ZunarSpace2D::ZunarSpace2D() {
	body_linear_velocity_sleep_threshold = zunar_space_setting("physics/2d/sleep_threshold_linear", 2.0);
	body_angular_velocity_sleep_threshold = zunar_space_setting("physics/2d/sleep_threshold_angular", Math::deg_to_rad(8.0));
	body_time_to_sleep = zunar_space_setting("physics/2d/time_before_sleep", 0.5);
	solver_iterations = int(zunar_space_setting("physics/2d/solver/solver_iterations", 16));
	contact_recycle_radius = zunar_space_setting("physics/2d/solver/contact_recycle_radius", 1.0);
	contact_max_separation = zunar_space_setting("physics/2d/solver/contact_max_separation", 1.5);
	contact_max_allowed_penetration = zunar_space_setting("physics/2d/solver/contact_max_allowed_penetration", 0.3);
	contact_bias = zunar_space_setting("physics/2d/solver/default_contact_bias", 0.8);
	constraint_bias = zunar_space_setting("physics/2d/solver/default_constraint_bias", 0.2);
	direct_state = memnew(ZunarPhysicsDirectSpaceState2D(this));
	broad_phase = ZunarBroadPhase2D::factory ? ZunarBroadPhase2D::factory() : ZunarBroadPhase2DBVH::create_broad_phase_bvh();
	broad_phase->set_pair_callback(_broad_phase_pair, this);
	broad_phase->set_unpair_callback(_broad_phase_unpair, this);
}

// Bodies still here are taken out, so none keeps a pointer to a freed space.
ZunarSpace2D::~ZunarSpace2D() {
	while (!bodies.empty()) {
		bodies.back()->set_space(nullptr);
	}
	while (!areas.empty()) {
		areas.back()->set_space(nullptr);
	}
	memdelete(direct_state);
	memdelete(broad_phase);
}

void ZunarSpace2D::add_body(ZunarBody2D *p_body) {
	bodies.push_back(p_body);
}

void ZunarSpace2D::remove_body(ZunarBody2D *p_body) {
	remove_pairs_of(p_body);
	// The areas it was inside see it leave.
	for (auto it = overlaps.begin(); it != overlaps.end();) {
		if (std::get<2>(it->first) == p_body) {
			std::get<0>(it->first)->queue_body_event({ p_body->get_self(), p_body->get_instance_id(), std::get<3>(it->first), std::get<1>(it->first) }, -1);
			it = overlaps.erase(it);
		} else {
			++it;
		}
	}
	body_areas.erase(p_body);
	bodies.erase(std::remove(bodies.begin(), bodies.end(), p_body), bodies.end());
	state_query_bodies.erase(std::remove(state_query_bodies.begin(), state_query_bodies.end(), p_body), state_query_bodies.end());
}

void ZunarSpace2D::add_area(ZunarArea2D *p_area) {
	areas.push_back(p_area);
}

void ZunarSpace2D::remove_area(ZunarArea2D *p_area) {
	for (auto it = overlaps.begin(); it != overlaps.end();) {
		ZunarArea2D *owner = std::get<0>(it->first);
		if (owner == p_area) {
			it = overlaps.erase(it);
		} else if (std::get<2>(it->first) == p_area) {
			owner->queue_area_event({ p_area->get_self(), p_area->get_instance_id(), std::get<3>(it->first), std::get<1>(it->first) }, -1);
			it = overlaps.erase(it);
		} else {
			++it;
		}
	}
	for (auto &entry : body_areas) {
		entry.second.erase(std::remove(entry.second.begin(), entry.second.end(), p_area), entry.second.end());
	}
	areas.erase(std::remove(areas.begin(), areas.end(), p_area), areas.end());
	monitor_query_areas.erase(std::remove(monitor_query_areas.begin(), monitor_query_areas.end(), p_area), monitor_query_areas.end());
	if (default_area == p_area) {
		default_area = nullptr;
	}
}

void ZunarSpace2D::forget_area_overlaps(ZunarArea2D *p_area) {
	for (auto it = overlaps.begin(); it != overlaps.end();) {
		it = std::get<0>(it->first) == p_area ? overlaps.erase(it) : std::next(it);
	}
}

void ZunarSpace2D::add_monitor_query_area(ZunarArea2D *p_area) {
	if (std::find(monitor_query_areas.begin(), monitor_query_areas.end(), p_area) == monitor_query_areas.end()) {
		monitor_query_areas.push_back(p_area);
	}
}

const std::vector<ZunarArea2D *> *ZunarSpace2D::get_areas_of(ZunarBody2D *p_body) const {
	const auto found = body_areas.find(p_body);
	return found == body_areas.end() ? nullptr : &found->second;
}

void ZunarSpace2D::update_area_overlaps() {
	std::map<OverlapKey, bool> now;
	const auto test = [&](ZunarArea2D *p_area, int p_area_shape, ZunarCollisionObject2D *p_other, int p_other_shape, bool p_other_is_area) {
		const ZunarCollisionObject2D::Shape *ea = p_area->get_shape_entry(p_area_shape);
		const ZunarCollisionObject2D::Shape *eb = p_other->get_shape_entry(p_other_shape);
		if (eb->disabled || !eb->shape->is_separable() || !ea->aabb_cache.intersects(eb->aabb_cache, true)) {
			return;
		}
		if (sat_2d_calculate_penetration(ea->shape, p_area->get_transform() * ea->xform, Vector2(), eb->shape, p_other->get_transform() * eb->xform, Vector2(), nullptr, nullptr)) {
			now.emplace(OverlapKey(p_area, p_area_shape, p_other, p_other_shape), p_other_is_area);
		}
	};
	for (ZunarArea2D *area : areas) {
		const bool watches_bodies = area->has_monitor_callback();
		const bool watches_areas = area->has_area_monitor_callback();
		const bool applies_forces = area->get_gravity_override_mode() != PhysicsServer2D::AREA_SPACE_OVERRIDE_DISABLED || area->get_linear_damp_override_mode() != PhysicsServer2D::AREA_SPACE_OVERRIDE_DISABLED || area->get_angular_damp_override_mode() != PhysicsServer2D::AREA_SPACE_OVERRIDE_DISABLED;
		for (int s = 0; s < area->get_shape_count(); s++) {
			const ZunarCollisionObject2D::Shape *ea = area->get_shape_entry(s);
			if (ea->disabled || !ea->shape->is_separable()) {
				continue;
			}
			if (watches_bodies || applies_forces) {
				for (ZunarBody2D *body : bodies) {
					if (!(area->get_collision_mask() & body->get_collision_layer())) {
						continue;
					}
					for (int bs = 0; bs < body->get_shape_count(); bs++) {
						test(area, s, body, bs, false);
					}
				}
			}
			if (watches_areas) {
				for (ZunarArea2D *other : areas) {
					if (other == area || !other->is_monitorable() || !(area->get_collision_mask() & other->get_collision_layer())) {
						continue;
					}
					for (int os = 0; os < other->get_shape_count(); os++) {
						test(area, s, other, os, true);
					}
				}
			}
		}
	}
	// Exits first, then enters, each in key order.
	for (const auto &entry : overlaps) {
		if (!now.count(entry.first)) {
			ZunarArea2D *area = std::get<0>(entry.first);
			ZunarCollisionObject2D *other = std::get<2>(entry.first);
			const ZunarArea2D::MonitorKey key{ other->get_self(), other->get_instance_id(), std::get<3>(entry.first), std::get<1>(entry.first) };
			if (entry.second) {
				area->queue_area_event(key, -1);
			} else {
				area->queue_body_event(key, -1);
			}
		}
	}
	body_areas.clear();
	for (const auto &entry : now) {
		ZunarArea2D *area = std::get<0>(entry.first);
		ZunarCollisionObject2D *other = std::get<2>(entry.first);
		if (!overlaps.count(entry.first)) {
			const ZunarArea2D::MonitorKey key{ other->get_self(), other->get_instance_id(), std::get<3>(entry.first), std::get<1>(entry.first) };
			if (entry.second) {
				if (area->has_area_monitor_callback()) {
					area->queue_area_event(key, 1);
				}
			} else if (area->has_monitor_callback()) {
				area->queue_body_event(key, 1);
			}
		}
		if (!entry.second) {
			std::vector<ZunarArea2D *> &list = body_areas[static_cast<ZunarBody2D *>(other)];
			if (std::find(list.begin(), list.end(), area) == list.end()) {
				list.push_back(area);
			}
		}
	}
	for (auto &entry : body_areas) {
		std::stable_sort(entry.second.begin(), entry.second.end(), [](const ZunarArea2D *p_a, const ZunarArea2D *p_b) { return p_a->get_priority() > p_b->get_priority(); });
	}
	overlaps = std::move(now);
}

void ZunarSpace2D::add_state_query_body(ZunarBody2D *p_body) {
	if (std::find(state_query_bodies.begin(), state_query_bodies.end(), p_body) == state_query_bodies.end()) {
		state_query_bodies.push_back(p_body);
	}
}

void ZunarSpace2D::call_queries() {
	std::vector<ZunarArea2D *> queued_areas;
	queued_areas.swap(monitor_query_areas);
	for (ZunarArea2D *area : queued_areas) {
		if (area->get_space() == this) {
			area->call_queries();
		}
	}
	std::vector<ZunarBody2D *> queued;
	queued.swap(state_query_bodies);
	for (ZunarBody2D *body : queued) {
		// A callback may take a later body out of this space: only bodies still here are called.
		if (body->get_space() == this) {
			body->call_queries();
		}
	}
}

void ZunarSpace2D::remove_pairs_of(ZunarBody2D *p_body) {
	auto found = broad_phase_ids.find(p_body);
	if (found == broad_phase_ids.end()) {
		return;
	}
	for (const uint32_t id : found->second) {
		if (id) {
			broad_phase->remove(id);
		}
	}
	broad_phase_ids.erase(found);
}

void ZunarSpace2D::sync_broad_phase() {
	for (ZunarBody2D *body : bodies) {
		std::vector<uint32_t> &ids = broad_phase_ids[body];
		ids.resize(body->get_shape_count(), 0);
		const bool is_static = body->get_mode() == PhysicsServer2D::BODY_MODE_STATIC;
		for (int s = 0; s < body->get_shape_count(); s++) {
			const ZunarCollisionObject2D::Shape *entry = body->get_shape_entry(s);
			// Every enabled shape with geometry is culled by the queries; only the convex ones
			// make contact pairs (see the pair callback).
			const bool wanted = !entry->disabled && entry->shape->is_configured();
			if (!wanted) {
				if (ids[s]) {
					broad_phase->remove(ids[s]);
					ids[s] = 0;
				}
				continue;
			}
			if (!ids[s]) {
				ids[s] = broad_phase->create(body, s, entry->aabb_cache, is_static);
				continue;
			}
			broad_phase->set_static(ids[s], is_static);
			broad_phase->move(ids[s], entry->aabb_cache);
		}
	}
}

void ZunarSpace2D::update_pairs() {
	sync_broad_phase();
	broad_phase->update();
}

int ZunarSpace2D::cull_aabb(const Rect2 &p_aabb) {
	sync_broad_phase();
	return broad_phase->cull_aabb(p_aabb, query_results, query_max, query_shape_indices);
}

int ZunarSpace2D::cull_segment(const Vector2 &p_from, const Vector2 &p_to) {
	sync_broad_phase();
	return broad_phase->cull_segment(p_from, p_to, query_results, query_max, query_shape_indices);
}

void *ZunarSpace2D::_broad_phase_pair(ZunarCollisionObject2D *p_A, int p_shape_A, ZunarCollisionObject2D *p_B, int p_shape_B, void *p_self) {
	ZunarSpace2D *self = static_cast<ZunarSpace2D *>(p_self);
	// Only bodies have entries in this broad phase.
	ZunarBody2D *a = static_cast<ZunarBody2D *>(p_A);
	ZunarBody2D *b = static_cast<ZunarBody2D *>(p_B);
	// Only the convex shapes have a narrow phase against each other.
	if (!a->get_shape_entry(p_shape_A)->shape->is_separable() || !b->get_shape_entry(p_shape_B)->shape->is_separable()) {
		return nullptr;
	}
	std::unique_ptr<ZunarBodyPair2D> &slot = self->pairs[PairKey(a, p_shape_A, b, p_shape_B)];
	slot = std::make_unique<ZunarBodyPair2D>(a, p_shape_A, b, p_shape_B, self);
	self->pair_serials[slot.get()] = self->next_pair_serial++;
	return slot.get();
}

void ZunarSpace2D::_broad_phase_unpair(ZunarCollisionObject2D *p_A, int p_shape_A, ZunarCollisionObject2D *p_B, int p_shape_B, void *p_data, void *p_self) {
	ZunarSpace2D *self = static_cast<ZunarSpace2D *>(p_self);
	if (!p_data) {
		return; // shapes without a contact pair
	}
	self->pair_serials.erase(static_cast<ZunarBodyPair2D *>(p_data));
	self->pairs.erase(PairKey(static_cast<ZunarBody2D *>(p_A), p_shape_A, static_cast<ZunarBody2D *>(p_B), p_shape_B));
}

std::vector<ZunarBodyPair2D *> ZunarSpace2D::get_pairs_in_order() const {
	std::vector<std::pair<uint64_t, ZunarBodyPair2D *>> ordered;
	ordered.reserve(pair_serials.size());
	for (const auto &entry : pair_serials) {
		ordered.emplace_back(entry.second, entry.first);
	}
	std::sort(ordered.begin(), ordered.end());
	std::vector<ZunarBodyPair2D *> result;
	result.reserve(ordered.size());
	for (const auto &entry : ordered) {
		result.push_back(entry.second);
	}
	return result;
}

void ZunarSpace2D::set_param(PhysicsServer2D::SpaceParameter p_param, real_t p_value) {
	switch (p_param) {
		case PhysicsServer2D::SPACE_PARAM_CONTACT_RECYCLE_RADIUS:
			contact_recycle_radius = p_value;
			break;
		case PhysicsServer2D::SPACE_PARAM_CONTACT_MAX_SEPARATION:
			contact_max_separation = p_value;
			break;
		case PhysicsServer2D::SPACE_PARAM_CONTACT_MAX_ALLOWED_PENETRATION:
			contact_max_allowed_penetration = p_value;
			break;
		case PhysicsServer2D::SPACE_PARAM_CONTACT_DEFAULT_BIAS:
			contact_bias = p_value;
			break;
		case PhysicsServer2D::SPACE_PARAM_BODY_LINEAR_VELOCITY_SLEEP_THRESHOLD:
			body_linear_velocity_sleep_threshold = p_value;
			break;
		case PhysicsServer2D::SPACE_PARAM_BODY_ANGULAR_VELOCITY_SLEEP_THRESHOLD:
			body_angular_velocity_sleep_threshold = p_value;
			break;
		case PhysicsServer2D::SPACE_PARAM_BODY_TIME_TO_SLEEP:
			body_time_to_sleep = p_value;
			break;
		case PhysicsServer2D::SPACE_PARAM_CONSTRAINT_DEFAULT_BIAS:
			constraint_bias = p_value;
			break;
		case PhysicsServer2D::SPACE_PARAM_SOLVER_ITERATIONS:
			solver_iterations = int(p_value);
			break;
	}
}

real_t ZunarSpace2D::get_param(PhysicsServer2D::SpaceParameter p_param) const {
	switch (p_param) {
		case PhysicsServer2D::SPACE_PARAM_CONTACT_RECYCLE_RADIUS:
			return contact_recycle_radius;
		case PhysicsServer2D::SPACE_PARAM_CONTACT_MAX_SEPARATION:
			return contact_max_separation;
		case PhysicsServer2D::SPACE_PARAM_CONTACT_MAX_ALLOWED_PENETRATION:
			return contact_max_allowed_penetration;
		case PhysicsServer2D::SPACE_PARAM_CONTACT_DEFAULT_BIAS:
			return contact_bias;
		case PhysicsServer2D::SPACE_PARAM_BODY_LINEAR_VELOCITY_SLEEP_THRESHOLD:
			return body_linear_velocity_sleep_threshold;
		case PhysicsServer2D::SPACE_PARAM_BODY_ANGULAR_VELOCITY_SLEEP_THRESHOLD:
			return body_angular_velocity_sleep_threshold;
		case PhysicsServer2D::SPACE_PARAM_BODY_TIME_TO_SLEEP:
			return body_time_to_sleep;
		case PhysicsServer2D::SPACE_PARAM_CONSTRAINT_DEFAULT_BIAS:
			return constraint_bias;
		case PhysicsServer2D::SPACE_PARAM_SOLVER_ITERATIONS:
			return real_t(solver_iterations);
	}
	return 0;
}

void ZunarSpace2D::set_debug_contacts(int p_max_contacts) {
	CHECK_FAIL_MSG(p_max_contacts < 0, "The debug contact count cannot be negative.");
	debug_contacts.resize(p_max_contacts);
	debug_contact_count = MIN(debug_contact_count, p_max_contacts);
}

void ZunarSpace2D::add_debug_contact(const Vector2 &p_contact) {
	if (debug_contact_count < debug_contacts.size()) {
		debug_contacts.write[debug_contact_count++] = p_contact;
	}
}
