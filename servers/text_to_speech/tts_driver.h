// TTSDriver: the interface a platform's speech service implements for the display server, and
// the choice among a platform's drivers: the first whose start-up succeeds is kept, and none means
// the game has no speech.
#pragma once

#include "core/object/object.h"
#include "core/string/ustring.h"
#include "core/variant/array.h"

#include <cstdint>

class TTSDriver : public Object {
	ZCLASS(TTSDriver, Object);

public:
	virtual bool is_speaking() const = 0;
	virtual bool is_paused() const = 0;
	// Voice descriptions: dictionaries with "id", "name" and "language".
	virtual Array get_voices() const = 0;
	virtual void speak(const String &p_text, const String &p_voice, int p_volume, float p_pitch, float p_rate, int64_t p_utterance_id, bool p_interrupt) = 0;
	virtual void pause() = 0;
	virtual void resume() = 0;
	virtual void stop() = 0;
	// Starts the next queued utterance when the driver is free; called once a frame.
	virtual void process_events() = 0;
	// Connects to the platform's speech service; a driver that answers false is discarded.
	virtual bool init() = 0;
};

// Makes one driver (with memnew), not yet started.
typedef TTSDriver *(*TTSDriverFactory)();

// Fills the slot with the first of p_factories' drivers whose init succeeds, deleting each that
// fails, or with null when none works; returns the slot.
TTSDriver **create_tts_driver(TTSDriver **r_slot, const TTSDriverFactory *p_factories, int p_count);
// Deletes the driver in the slot, if any, and empties it.
void delete_tts_driver(TTSDriver **r_slot);
