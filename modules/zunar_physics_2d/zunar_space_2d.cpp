// ZunarSpace2D: membership of bodies and areas, the broad phase and the pairs it makes, the query
// flush, parameters read from the project settings at creation, and the debug contacts.

#include "modules/zunar_physics_2d/zunar_space_2d.h"

#include "core/config/project_settings.h"
#include "core/errors/error_macros.h"
#include "core/math/math_funcs.h"
#include "modules/zunar_physics_2d/zunar_area_2d.h"
#include "modules/zunar_physics_2d/zunar_area_pair_2d.h"
#include "modules/zunar_physics_2d/zunar_body_2d.h"
#include "modules/zunar_physics_2d/zunar_broad_phase_2d_bvh.h"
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
	// What the broad phase still pairs (nothing, once every object left) goes with the space.
	area_pairs.clear();
	memdelete(direct_state);
	memdelete(broad_phase);
}

void ZunarSpace2D::add_body(ZunarBody2D *p_body) {
	bodies.push_back(p_body);
}

// Its pairs end first, so the areas it was inside see it leave.
void ZunarSpace2D::remove_body(ZunarBody2D *p_body) {
	remove_pairs_of(p_body);
	bodies.erase(std::remove(bodies.begin(), bodies.end(), p_body), bodies.end());
	state_query_bodies.erase(std::remove(state_query_bodies.begin(), state_query_bodies.end(), p_body), state_query_bodies.end());
}

void ZunarSpace2D::add_area(ZunarArea2D *p_area) {
	areas.push_back(p_area);
}

void ZunarSpace2D::remove_area(ZunarArea2D *p_area) {
	remove_pairs_of(p_area);
	areas.erase(std::remove(areas.begin(), areas.end(), p_area), areas.end());
	if (p_area->is_monitor_queued()) {
		p_area->set_monitor_queued(false);
		monitor_query_areas.erase(std::remove(monitor_query_areas.begin(), monitor_query_areas.end(), p_area), monitor_query_areas.end());
	}
	if (default_area == p_area) {
		default_area = nullptr;
	}
}

void ZunarSpace2D::add_monitor_query_area(ZunarArea2D *p_area) {
	if (!p_area->is_monitor_queued()) {
		p_area->set_monitor_queued(true);
		monitor_query_areas.push_back(p_area);
	}
}

std::vector<ZunarConstraint2D *> ZunarSpace2D::get_area_pairs_in_order() const {
	std::vector<ZunarConstraint2D *> result;
	result.reserve(area_pairs.size());
	for (const auto &entry : area_pairs) {
		result.push_back(entry.second.get());
	}
	return result;
}

void ZunarSpace2D::add_state_query_body(ZunarBody2D *p_body) {
	if (std::find(state_query_bodies.begin(), state_query_bodies.end(), p_body) == state_query_bodies.end()) {
		state_query_bodies.push_back(p_body);
	}
}

void ZunarSpace2D::call_queries() {
	std::vector<ZunarBody2D *> queued;
	queued.swap(state_query_bodies);
	for (ZunarBody2D *body : queued) {
		// A callback may take a later body out of this space: only bodies still here are called.
		if (body->get_space() == this) {
			body->call_queries();
		}
	}
	std::vector<ZunarArea2D *> queued_areas;
	queued_areas.swap(monitor_query_areas);
	for (ZunarArea2D *area : queued_areas) {
		area->set_monitor_queued(false);
	}
	for (ZunarArea2D *area : queued_areas) {
		// The same for areas; an area queued again by a callback waits for the next flush.
		if (area->get_space() == this) {
			area->call_queries();
		}
	}
}

void ZunarSpace2D::remove_pairs_of(ZunarCollisionObject2D *p_object) {
	auto found = broad_phase_ids.find(p_object);
	if (found == broad_phase_ids.end()) {
		return;
	}
	// Removing an entry ends its pairs, whose destructors may queue events: walk a copy.
	const std::vector<uint32_t> ids = std::move(found->second);
	broad_phase_ids.erase(found);
	for (const uint32_t id : ids) {
		if (id) {
			broad_phase->remove(id);
		}
	}
}

void ZunarSpace2D::_sync_object(ZunarCollisionObject2D *p_object, bool p_static) {
	std::vector<uint32_t> &ids = broad_phase_ids[p_object];
	// Defence only: every change of an object's shape list takes its ids out first (see
	// remove_pairs_of), so it has none here or one per entry. Ids past its entries would name
	// entries that are gone: they are reported, and leave the broad phase with their pairs.
	if (ids.size() > size_t(p_object->get_shape_count())) {
		ERROR_MSG("Broad-phase elements outlived the shape entries they were made for.");
		for (size_t s = size_t(p_object->get_shape_count()); s < ids.size(); s++) {
			if (ids[s]) {
				broad_phase->remove(ids[s]);
			}
		}
	}
	ids.resize(p_object->get_shape_count(), 0);
	for (int s = 0; s < p_object->get_shape_count(); s++) {
		const ZunarCollisionObject2D::Shape *entry = p_object->get_shape_entry(s);
		// Every enabled shape with geometry is culled by the queries; only the convex ones
		// make pairs (see the pair callback).
		const bool wanted = !entry->disabled && entry->shape->is_configured();
		if (!wanted) {
			if (ids[s]) {
				broad_phase->remove(ids[s]);
				ids[s] = 0;
			}
			continue;
		}
		if (!ids[s]) {
			ids[s] = broad_phase->create(p_object, s, entry->aabb_cache, p_static);
			continue;
		}
		broad_phase->set_static(ids[s], p_static);
		broad_phase->move(ids[s], entry->aabb_cache);
	}
}

void ZunarSpace2D::sync_broad_phase() {
	for (ZunarBody2D *body : bodies) {
		_sync_object(body, body->get_mode() == PhysicsServer2D::BODY_MODE_STATIC);
	}
	// An area that is not monitorable is static: other static elements never see it.
	for (ZunarArea2D *area : areas) {
		_sync_object(area, !area->is_monitorable());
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
	// Areas first; two objects of one kind keep the broad phase's order.
	if (p_A->get_type() > p_B->get_type()) {
		std::swap(p_A, p_B);
		std::swap(p_shape_A, p_shape_B);
	}
	// Defence only: an object takes its elements out of the broad phase before its shape list
	// changes, so an element always names a live entry. Should that ever break, the index is
	// reported (by get_shape_entry) and no pair is made.
	const ZunarCollisionObject2D::Shape *entry_A = p_A->get_shape_entry(p_shape_A);
	const ZunarCollisionObject2D::Shape *entry_B = p_B->get_shape_entry(p_shape_B);
	if (!entry_A || !entry_B) {
		return nullptr;
	}
	// Only the convex shapes have a narrow phase against each other.
	if (!entry_A->shape->is_separable() || !entry_B->shape->is_separable()) {
		return nullptr;
	}
	if (p_A->get_type() == ZunarCollisionObject2D::TYPE_BODY) {
		ZunarBody2D *a = static_cast<ZunarBody2D *>(p_A);
		ZunarBody2D *b = static_cast<ZunarBody2D *>(p_B);
		std::unique_ptr<ZunarBodyPair2D> &slot = self->pairs[PairKey(a, p_shape_A, b, p_shape_B)];
		slot = std::make_unique<ZunarBodyPair2D>(a, p_shape_A, b, p_shape_B, self);
		self->pair_serials[slot.get()] = self->next_pair_serial++;
		return slot.get();
	}
	std::unique_ptr<ZunarConstraint2D> pair;
	if (p_B->get_type() == ZunarCollisionObject2D::TYPE_BODY) {
		pair = std::make_unique<ZunarAreaPair2D>(static_cast<ZunarBody2D *>(p_B), p_shape_B, static_cast<ZunarArea2D *>(p_A), p_shape_A);
	} else {
		// Of two areas, the one the broad phase reported second comes first.
		pair = std::make_unique<ZunarArea2Pair2D>(static_cast<ZunarArea2D *>(p_B), p_shape_B, static_cast<ZunarArea2D *>(p_A), p_shape_A);
	}
	ZunarConstraint2D *data = pair.get();
	const uint64_t serial = self->next_area_pair_serial++;
	self->area_pairs.emplace(serial, std::move(pair));
	self->area_pair_serials.emplace(data, serial);
	return data;
}

void ZunarSpace2D::_broad_phase_unpair(ZunarCollisionObject2D *p_A, int p_shape_A, ZunarCollisionObject2D *p_B, int p_shape_B, void *p_data, void *p_self) {
	ZunarSpace2D *self = static_cast<ZunarSpace2D *>(p_self);
	if (!p_data) {
		return; // shapes without a pair
	}
	if (p_A->get_type() == ZunarCollisionObject2D::TYPE_BODY && p_B->get_type() == ZunarCollisionObject2D::TYPE_BODY) {
		self->pair_serials.erase(static_cast<ZunarBodyPair2D *>(p_data));
		self->pairs.erase(PairKey(static_cast<ZunarBody2D *>(p_A), p_shape_A, static_cast<ZunarBody2D *>(p_B), p_shape_B));
		return;
	}
	// The pair leaves the space's lists before its destructor reports the exits.
	const auto found = self->area_pair_serials.find(static_cast<ZunarConstraint2D *>(p_data));
	CHECK_FAIL(found == self->area_pair_serials.end());
	const auto owned = self->area_pairs.find(found->second);
	std::unique_ptr<ZunarConstraint2D> pair = std::move(owned->second);
	self->area_pairs.erase(owned);
	self->area_pair_serials.erase(found);
	pair.reset();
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
