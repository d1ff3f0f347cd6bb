// Registration of the audio classes with the class database.

#include "servers/audio/register_audio_types.h"

#include "core/object/class_db.h"
#include "servers/audio/audio_bus_layout.h"
#include "servers/audio/audio_effect.h"
#include "servers/audio/audio_server.h"
#include "servers/audio/audio_stream.h"
#include "servers/audio/audio_stream_playback_resampled.h"

// Adds the audio types to the class database so that they can be found by name. AudioServer is
// registered as abstract, which keeps the class database from instantiating it; the other eight go
// through register_class and carry no such restriction.
void register_audio_server_classes() {
	ClassDB::register_abstract_class<AudioServer>();
	ClassDB::register_class<AudioStream>();
	ClassDB::register_class<AudioStreamPlayback>();
	ClassDB::register_class<AudioEffect>();
	ClassDB::register_class<AudioEffectInstance>();
	ClassDB::register_class<AudioBusLayout>();
	ClassDB::register_class<AudioSample>();
	ClassDB::register_class<AudioSamplePlayback>();
	ClassDB::register_class<AudioStreamPlaybackResampled>();
}
