// TranslationServer and TranslationDomain: the message-translation service that objects ask for
// their texts. For now it holds only named domains with a locale override and the current locale;
// no translation catalogue can be loaded yet, so every look-up gives the message back unchanged.
#pragma once

#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/templates/hash_map.h"

// One named set of translations. The empty name is the main domain.
class TranslationDomain {
	StringName name;
	String locale_override;

public:
	StringName get_name() const { return name; }

	// Translation of a message in a context; the message itself when there is none.
	StringName translate(const StringName &p_message, const StringName &p_context) const;
	// Plural-aware translation; without a translation the singular form for a count of 1 and the
	// plural form for any other count.
	StringName translate_plural(const StringName &p_message, const StringName &p_message_plural, int p_n, const StringName &p_context) const;

	// The locale this domain's texts are shaped for instead of the server's; empty when not set.
	String get_locale_override() const { return locale_override; }
	void set_locale_override(const String &p_locale) { locale_override = p_locale; }

	explicit TranslationDomain(const StringName &p_name) :
			name(p_name) {}
};

// The process-wide server. It may be absent (no instance created yet): callers check
// `get_singleton()` and fall back to the untranslated message.
class TranslationServer {
	static TranslationServer *singleton;

	String locale = "en";
	TranslationDomain *main_domain = nullptr;
	// Named domains other than the main one; owned, freed with the server.
	HashMap<StringName, TranslationDomain *> custom_domains;

public:
	static TranslationServer *get_singleton() { return singleton; }

	// The domain of a name, created when missing; the empty name gives the main domain.
	TranslationDomain *get_or_add_domain(const StringName &p_domain);
	// Whether a domain of that name exists; the empty name (the main domain) always does.
	bool has_domain(const StringName &p_domain) const;

	void set_locale(const String &p_locale) { locale = p_locale; }
	String get_locale() const { return locale; }

	TranslationServer();
	~TranslationServer();
	TranslationServer(const TranslationServer &) = delete;
	TranslationServer &operator=(const TranslationServer &) = delete;
};
