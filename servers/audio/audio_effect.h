// The bases of bus effects: AudioEffect (a resource holding settings that makes one instance per
// bus channel) and AudioEffectInstance (the running state of one effect on one channel, which turns
// one block of frames into another). Scripts and extensions override "_instantiate", "_process"
// and "_process_silence".
#pragma once

#include "core/io/resource.h"
#include "core/object/overridable_slot.h"
#include "servers/audio/audio_frame.h"

class AudioEffectInstance : public RefCounted {
	ZCLASS(AudioEffectInstance, RefCounted);

	ZN_OVERRIDABLE(process)
	ZN_OVERRIDABLE(process_silence)

protected:
	static void _bind_methods();

public:
	// Reads p_frame_count frames from p_src and writes as many to p_dst (never overlapping).
	virtual void process(const AudioFrame *p_src, AudioFrame *p_dst, int p_frame_count);
	// Whether the instance wants to run on a channel that carries no signal.
	virtual bool process_silence() const;
};

class AudioEffect : public Resource {
	ZCLASS(AudioEffect, Resource);

	ZN_OVERRIDABLE(instantiate)

protected:
	static void _bind_methods();

public:
	virtual Ref<AudioEffectInstance> instantiate();
};
