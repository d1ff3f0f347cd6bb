// RendererCompositorStorage: compositor effects (a callback a scene renderer runs at one point of
// its frame, with the buffers it needs) and compositors (ordered lists of effects) behind RIDs. It
// stores data only and counts the enabled effects that need motion vectors.
#pragma once

#include "core/templates/rid_owner.h"
#include "core/templates/vector.h"
#include "core/variant/callable.h"
#include "servers/rendering/rendering_server_enums.h"

class RendererCompositorStorage {
public:
	struct CompositorEffect {
		bool is_enabled = true;
		RenderingServerEnums::CompositorEffectCallbackType callback_type = RenderingServerEnums::COMPOSITOR_EFFECT_CALLBACK_TYPE_PRE_OPAQUE;
		Callable callback;
		uint64_t flags = 0; // CompositorEffectFlags bits.
	};

	struct Compositor {
		// In the order the renderer runs them.
		Vector<RID> compositor_effects;
	};

	// What compositor_effect_get_callback_type answers for an effect that does not resolve: one
	// past the last callback type.
	static constexpr int32_t INVALID_CALLBACK_TYPE = 5;

private:
	static RendererCompositorStorage *singleton;

	// Enabled effects with the motion-vector flag: the mesh and particle storages read it.
	int num_compositor_effects_with_motion_vectors = 0;
	mutable RID_Owner<CompositorEffect, true> compositor_effect_owner;
	mutable RID_Owner<Compositor, true> compositor_owner;

public:
	static RendererCompositorStorage *get_singleton() { return singleton; }
	int get_num_compositor_effects_with_motion_vectors() const { return num_compositor_effects_with_motion_vectors; }

	RID compositor_effect_allocate();
	void compositor_effect_initialize(RID p_rid);
	void compositor_effect_free(RID p_rid);
	bool is_compositor_effect(RID p_rid) const { return compositor_effect_owner.owns(p_rid); }

	void compositor_effect_set_callback(RID p_effect, RenderingServerEnums::CompositorEffectCallbackType p_callback_type, const Callable &p_callback);
	void compositor_effect_set_enabled(RID p_effect, bool p_enabled);
	bool compositor_effect_get_enabled(RID p_effect) const;
	RenderingServerEnums::CompositorEffectCallbackType compositor_effect_get_callback_type(RID p_effect) const;
	Callable compositor_effect_get_callback(RID p_effect) const;
	void compositor_effect_set_flag(RID p_effect, RenderingServerEnums::CompositorEffectFlags p_flag, bool p_set);
	bool compositor_effect_get_flag(RID p_effect, RenderingServerEnums::CompositorEffectFlags p_flag) const;

	RID compositor_allocate();
	void compositor_initialize(RID p_rid);
	void compositor_free(RID p_rid);
	bool is_compositor(RID p_rid) const { return compositor_owner.owns(p_rid); }

	void compositor_set_compositor_effects(RID p_compositor, const Vector<RID> &p_effects);
	// The compositor's effects of one callback type (COMPOSITOR_EFFECT_CALLBACK_TYPE_ANY: all),
	// optionally only the enabled ones, in list order.
	Vector<RID> compositor_get_compositor_effects(RID p_compositor, RenderingServerEnums::CompositorEffectCallbackType p_callback_type = RenderingServerEnums::COMPOSITOR_EFFECT_CALLBACK_TYPE_ANY, bool p_enabled_only = true) const;

	RendererCompositorStorage();
	virtual ~RendererCompositorStorage();
};
