// The translation of the fixed words in input texts: through the translation service with an
// empty context, unchanged when there is no service.
#pragma once

#include "core/string/translation_domain.h"
#include "core/string/translation_server.h"
#include "core/string/ustring.h"

inline String input_translate(const char *p_text) {
	TranslationServer *server = TranslationServer::get_singleton();
	if (!server) {
		return String(p_text);
	}
	return server->get_or_add_domain(StringName())->translate(StringName(p_text), StringName());
}
