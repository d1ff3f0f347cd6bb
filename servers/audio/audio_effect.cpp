// The effect bases: the overridable instancing and processing, asked of the script first, then of
// the native extension; without either the required ones report once per run.

#include "servers/audio/audio_effect.h"

#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "servers/audio/audio_stream.h"

using ConstAudioFrameAddress = NativeAddress<ConstAudioFrameAddressTag>;
using MutableAudioFrameAddress = NativeAddress<AudioFrameAddressTag>;

// Lets a script or extension supply an audio effect: the base versions of these virtual methods
// pass the call on to an override and return its result. A native effect overrides the C++ method
// instead, so the server calls both kinds in the same way. The slots defined here are also
// registered with ClassDB, which makes them known as overridable methods.
ZN_OVERRIDABLE_DEFINE(AudioEffectInstance, process, "servers/audio/audio_effect.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, void, ConstAudioFrameAddress, MutableAudioFrameAddress, int)
ZN_OVERRIDABLE_DEFINE(AudioEffectInstance, process_silence, "servers/audio/audio_effect.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, bool)
ZN_OVERRIDABLE_DEFINE(AudioEffect, instantiate, "servers/audio/audio_effect.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, Ref<AudioEffectInstance>)

void AudioEffectInstance::process(const AudioFrame *p_src, AudioFrame *p_dst, int p_frame_count) {
	ZN_OVERRIDABLE_CALL_VOID(process, ConstAudioFrameAddress(static_cast<const void *>(p_src)), MutableAudioFrameAddress(static_cast<const void *>(p_dst)), p_frame_count);
}

bool AudioEffectInstance::process_silence() const {
	// The value when nothing overrides the method: the effect does not run on a silent channel.
	bool ret = false;
	ZN_OVERRIDABLE_CALL(process_silence, &ret);
	return ret;
}

void AudioEffectInstance::_bind_methods() {
	const StringName cls = get_class_static();
	// The slot is defined with argument types only, so the names are added here, in the order of
	// process().
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__process_method_info(), { "src_buffer", "dst_buffer", "frame_count" }), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__process_silence_method_info(), true);
}

Ref<AudioEffectInstance> AudioEffect::instantiate() {
	// Stays null without an override; the server's mix skips such an effect.
	Ref<AudioEffectInstance> ret;
	ZN_OVERRIDABLE_CALL(instantiate, &ret);
	return ret;
}

void AudioEffect::_bind_methods() {
	ClassDB::add_virtual_method(get_class_static(), _qzvirtual__instantiate_method_info(), true);
}
