// The choice and release of the speech driver.

#include "servers/text_to_speech/tts_driver.h"

#include "core/os/memory.h"

TTSDriver **create_tts_driver(TTSDriver **r_slot, const TTSDriverFactory *p_factories, int p_count) {
	*r_slot = nullptr;
	for (int i = 0; i < p_count && !*r_slot; i++) {
		TTSDriver *driver = p_factories[i]();
		if (!driver) {
			continue;
		}
		*r_slot = driver;
		// The slot already holds the driver while init runs, and a failed start empties it again,
		// which is also what lets the loop go on to the next factory.
		if (!driver->init()) {
			memdelete(driver);
			*r_slot = nullptr;
		}
	}
	return r_slot;
}

void delete_tts_driver(TTSDriver **r_slot) {
	if (*r_slot) {
		memdelete(*r_slot);
		*r_slot = nullptr;
	}
}
