// TranslationServer and TranslationDomain: named domains and the untranslated fall-back look-ups.
// A single server instance registers itself as the singleton for its lifetime.

#include "core/string/translation_server.h"

#include "core/errors/error_macros.h"
#include "core/os/memory.h"

TranslationServer *TranslationServer::singleton = nullptr;

StringName TranslationDomain::translate(const StringName &p_message, const StringName &p_context) const {
	(void)p_context;
	return p_message;
}

StringName TranslationDomain::translate_plural(const StringName &p_message, const StringName &p_message_plural, int p_n, const StringName &p_context) const {
	(void)p_context;
	return p_n == 1 ? p_message : p_message_plural;
}

TranslationDomain *TranslationServer::get_or_add_domain(const StringName &p_domain) {
	if (p_domain == StringName()) {
		return main_domain;
	}
	TranslationDomain **found = custom_domains.getptr(p_domain);
	if (found) {
		return *found;
	}
	TranslationDomain *domain = memnew(TranslationDomain(p_domain));
	custom_domains.insert(p_domain, domain);
	return domain;
}

bool TranslationServer::has_domain(const StringName &p_domain) const {
	return p_domain == StringName() || custom_domains.has(p_domain);
}

TranslationServer::TranslationServer() {
	main_domain = memnew(TranslationDomain(StringName()));
	CHECK_FAIL_MSG(singleton != nullptr, "A TranslationServer already exists.");
	singleton = this;
}

TranslationServer::~TranslationServer() {
	for (KeyValue<StringName, TranslationDomain *> &E : custom_domains) {
		memdelete(E.value);
	}
	custom_domains.clear();
	memdelete(main_domain);
	if (singleton == this) {
		singleton = nullptr;
	}
}
