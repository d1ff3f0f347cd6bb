// RendererCompositorStorage: effect and compositor records, the motion-vector count, and the
// filtered effect lists the scene renderers ask for.
#include "servers/rendering/storage/compositor_storage.h"

#include "core/errors/error_macros.h"
#include "core/templates/local_vector.h"

namespace RSE = RenderingServerEnums;

// Keeps effects and compositors as separate records linked only by RIDs: a compositor lists
// effects but does not own them. Setters resolve the RID first and leave everything unchanged when
// it is unknown. The motion-vector count is maintained incrementally by the enable, flag and free
// paths, so any new code that alters an effect's enabled state or flags must adjust it too.
// Renderers read the lists through a filter on callback type and enabled state.
RendererCompositorStorage *RendererCompositorStorage::singleton = nullptr;

RendererCompositorStorage::RendererCompositorStorage() {
	singleton = this;
}

RendererCompositorStorage::~RendererCompositorStorage() {
	// Clears the pointer only if it still refers to this object, so destroying an older storage
	// does not disconnect a newer one.
	if (singleton == this) {
		singleton = nullptr;
	}
}

RID RendererCompositorStorage::compositor_effect_allocate() {
	return compositor_effect_owner.allocate_rid();
}

void RendererCompositorStorage::compositor_effect_initialize(RID p_rid) {
	compositor_effect_owner.initialize_rid(p_rid, CompositorEffect());
}

void RendererCompositorStorage::compositor_effect_free(RID p_rid) {
	CompositorEffect *effect = compositor_effect_owner.get_or_null(p_rid);
	// Returns here for an unknown RID, before any list or the count is touched.
	CHECK_NULL(effect);
	// Every compositor that lists the effect drops its first occurrence.
	for (const RID &compositor_rid : compositor_owner.get_owned_list()) {
		Compositor *compositor = compositor_owner.get_or_null(compositor_rid);
		if (compositor) {
			const int64_t index = compositor->compositor_effects.find(p_rid);
			if (index != -1) {
				compositor->compositor_effects.remove_at(index);
			}
		}
	}
	// Must come before the free, because effect points into the record that the free destroys. A
	// disabled effect was never in the count, so it is not subtracted.
	if (effect->is_enabled && (effect->flags & RSE::COMPOSITOR_EFFECT_FLAG_NEEDS_MOTION_VECTORS)) {
		num_compositor_effects_with_motion_vectors--;
	}
	compositor_effect_owner.free(p_rid);
}

void RendererCompositorStorage::compositor_effect_set_callback(RID p_effect, RSE::CompositorEffectCallbackType p_callback_type, const Callable &p_callback) {
	CompositorEffect *effect = compositor_effect_owner.get_or_null(p_effect);
	CHECK_NULL(effect);
	effect->callback_type = p_callback_type;
	effect->callback = p_callback;
}

void RendererCompositorStorage::compositor_effect_set_enabled(RID p_effect, bool p_enabled) {
	CompositorEffect *effect = compositor_effect_owner.get_or_null(p_effect);
	CHECK_NULL(effect);
	// Counts only real transitions: enabling a flagged effect twice adds 1 once. The old state is
	// compared here, so the assignment has to follow.
	if (effect->is_enabled != p_enabled && (effect->flags & RSE::COMPOSITOR_EFFECT_FLAG_NEEDS_MOTION_VECTORS)) {
		num_compositor_effects_with_motion_vectors += p_enabled ? 1 : -1;
	}
	effect->is_enabled = p_enabled;
}

bool RendererCompositorStorage::compositor_effect_get_enabled(RID p_effect) const {
	CompositorEffect *effect = compositor_effect_owner.get_or_null(p_effect);
	CHECK_NULL_V(effect, false);
	return effect->is_enabled;
}

RSE::CompositorEffectCallbackType RendererCompositorStorage::compositor_effect_get_callback_type(RID p_effect) const {
	CompositorEffect *effect = compositor_effect_owner.get_or_null(p_effect);
	// This value matches no real callback type, so an unresolved effect fails a filter for a
	// specific type.
	CHECK_NULL_V(effect, RSE::CompositorEffectCallbackType(INVALID_CALLBACK_TYPE));
	return effect->callback_type;
}

Callable RendererCompositorStorage::compositor_effect_get_callback(RID p_effect) const {
	CompositorEffect *effect = compositor_effect_owner.get_or_null(p_effect);
	CHECK_NULL_V(effect, Callable());
	return effect->callback;
}

void RendererCompositorStorage::compositor_effect_set_flag(RID p_effect, RSE::CompositorEffectFlags p_flag, bool p_set) {
	CompositorEffect *effect = compositor_effect_owner.get_or_null(p_effect);
	CHECK_NULL(effect);
	// A disabled effect skips the count; its flag is still stored below, and
	// compositor_effect_set_enabled adds it when the effect is switched on.
	if (effect->is_enabled && p_flag == RSE::COMPOSITOR_EFFECT_FLAG_NEEDS_MOTION_VECTORS) {
		const bool was_set = (effect->flags & RSE::COMPOSITOR_EFFECT_FLAG_NEEDS_MOTION_VECTORS) != 0;
		// Setting a flag that is already set, or clearing one that is already clear, leaves the
		// count alone.
		if (was_set != p_set) {
			num_compositor_effects_with_motion_vectors += p_set ? 1 : -1;
		}
	}
	if (p_set) {
		effect->flags |= uint64_t(p_flag);
	} else {
		effect->flags &= ~uint64_t(p_flag);
	}
}

bool RendererCompositorStorage::compositor_effect_get_flag(RID p_effect, RSE::CompositorEffectFlags p_flag) const {
	CompositorEffect *effect = compositor_effect_owner.get_or_null(p_effect);
	CHECK_NULL_V(effect, false);
	return (effect->flags & uint64_t(p_flag)) != 0;
}

RID RendererCompositorStorage::compositor_allocate() {
	return compositor_owner.allocate_rid();
}

void RendererCompositorStorage::compositor_initialize(RID p_rid) {
	compositor_owner.initialize_rid(p_rid, Compositor());
}

void RendererCompositorStorage::compositor_free(RID p_rid) {
	// The listed effects stay alive, since the compositor held only their RIDs.
	compositor_owner.free(p_rid);
}

void RendererCompositorStorage::compositor_set_compositor_effects(RID p_compositor, const Vector<RID> &p_effects) {
	Compositor *compositor = compositor_owner.get_or_null(p_compositor);
	CHECK_NULL(compositor);
	// The new list replaces the old one, so an empty p_effects removes every effect.
	compositor->compositor_effects.clear();
	for (const RID &effect : p_effects) {
		// RIDs that are not effects are skipped without an error, and the rest keep their relative
		// order.
		if (compositor_effect_owner.owns(effect)) {
			compositor->compositor_effects.push_back(effect);
		}
	}
}

Vector<RID> RendererCompositorStorage::compositor_get_compositor_effects(RID p_compositor, RSE::CompositorEffectCallbackType p_callback_type, bool p_enabled_only) const {
	Compositor *compositor = compositor_owner.get_or_null(p_compositor);
	CHECK_NULL_V(compositor, Vector<RID>());
	// With no filter in force the stored list is returned as it is. Asking for any type with
	// p_enabled_only set still goes through the loop, which drops disabled effects.
	if (!p_enabled_only && p_callback_type == RSE::COMPOSITOR_EFFECT_CALLBACK_TYPE_ANY) {
		return compositor->compositor_effects;
	}
	Vector<RID> effects;
	for (const RID &effect : compositor->compositor_effects) {
		if (p_enabled_only && !compositor_effect_get_enabled(effect)) {
			continue;
		}
		if (p_callback_type != RSE::COMPOSITOR_EFFECT_CALLBACK_TYPE_ANY && compositor_effect_get_callback_type(effect) != p_callback_type) {
			continue;
		}
		effects.push_back(effect);
	}
	return effects;
}
