// The audio classes that the class database knows: the server (made by start-up, never by
// scripts), the stream and effect bases that scripts extend, the bus layout resource and the
// sample descriptions. One list, used by the server registration (and by tests that bring up
// the audio server alone).
#pragma once

void register_audio_server_classes();
