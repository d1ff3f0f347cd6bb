// TranslationServer: the process-wide owner of the current and fallback locales, of the main and the
// named translation domains, and of the locale model (standard forms, similarity scores, names,
// plural rules, locale digits) built from the constant locale tables.
#pragma once

#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/os/mutex.h"
#include "core/string/string_name.h"
#include "core/string/translation_domain.h"
#include "core/string/ustring.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/variant/typed_array.h"

class TranslationServer : public Object {
	ZCLASS(TranslationServer, Object);

public:
	// A locale taken apart; any part may be empty.
	struct LocaleParts {
		String language;
		String script;
		String country;
		String variant;
	};

	// Script defaults of a language written in several scripts.
	struct LocaleScriptInfo {
		String language;
		String script;
		String default_country;
		HashSet<String> supported_countries;
	};

	// Locale digits: the ten digits and the decimal separator, the percent sign and the two
	// exponent marks of one number system.
	struct NumberSystem {
		String digits;
		String percent_sign;
		String exponent_lower;
		String exponent_upper;
	};

private:
	static TranslationServer *singleton;

	// Tables shared by every server, filled by init_locale_info and read-only afterwards.
	static HashMap<String, String> language_names;
	static HashMap<String, String> script_names;
	static HashMap<String, String> country_names;
	static HashMap<String, String> locale_renames;
	static HashMap<String, String> country_renames;
	static HashMap<String, String> variant_languages;
	static HashMap<String, HashSet<String>> language_scripts;
	static Vector<LocaleScriptInfo> locale_script_infos;
	static HashMap<String, String> plural_rules_by_locale;
	static HashMap<String, int> number_system_of_locale;
	static Vector<NumberSystem> number_systems;

	String locale = "en";
	String fallback;
	Ref<TranslationDomain> main_domain;
	HashMap<StringName, Ref<TranslationDomain>> custom_domains;
	// Memo of compare_locales keyed by "a|b"; only grows.
	mutable HashMap<String, int> locale_compare_cache;
	// Objects translate from any thread: the locale strings, the domain map and the comparison
	// memo are read and written under this lock (held only for the map or string access).
	mutable BinaryMutex state_lock;

	LocaleParts _parse_locale(const String &p_locale, bool p_add_defaults) const;
	static String _join_locale(const LocaleParts &p_parts);
	// Reloads the resources loaded through a translation remap and tells the main loop.
	void _notify_translation_changed();

protected:
	static void _bind_methods();
	static void _bind_compatibility_methods();

public:
	static TranslationServer *get_singleton() { return singleton; }

	// ---- Locale model.
	String standardize_locale(const String &p_locale, bool p_add_defaults = false) const;
	String _standardize_locale_compat(const String &p_locale) const { return standardize_locale(p_locale, false); }
	int compare_locales(const String &p_locale_a, const String &p_locale_b) const;
	PackedStringArray get_all_languages() const;
	String get_language_name(const String &p_language) const;
	PackedStringArray get_all_scripts() const;
	String get_script_name(const String &p_script) const;
	PackedStringArray get_all_countries() const;
	String get_country_name(const String &p_country) const;
	String get_locale_name(const String &p_locale) const;
	String get_plural_rules(const String &p_locale) const;
	bool locale_uses_script(const String &p_locale, const String &p_script) const;
	static void init_locale_info();

	// ---- Locales.
	void set_locale(const String &p_locale);
	String get_locale() const;
	String get_fallback_locale() const;
	String get_tool_locale();

	// ---- Domains.
	Ref<TranslationDomain> get_or_add_domain(const StringName &p_domain);
	bool has_domain(const StringName &p_domain) const;
	void remove_domain(const StringName &p_domain);
	Ref<TranslationDomain> get_main_domain() const { return main_domain; }

	// ---- The main domain's catalogues and look-ups.
	void add_translation(const Ref<Translation> &p_translation);
	void remove_translation(const Ref<Translation> &p_translation);
	Ref<Translation> get_translation_object(const String &p_locale);
	TypedArray<Translation> get_translations() const;
	TypedArray<Translation> find_translations(const String &p_locale, bool p_exact) const;
	bool has_translation(const Ref<Translation> &p_translation) const;
	bool has_translation_for_locale(const String &p_locale, bool p_exact) const;
	PackedStringArray get_loaded_locales() const;
	void clear();
	StringName translate(const StringName &p_message, const StringName &p_context = StringName()) const;
	StringName translate_plural(const StringName &p_message, const StringName &p_message_plural, int p_n, const StringName &p_context = StringName()) const;

	// ---- Pseudolocalization of the main domain.
	bool is_pseudolocalization_enabled() const;
	void set_pseudolocalization_enabled(bool p_enabled);
	void reload_pseudolocalization();
	StringName pseudolocalize(const StringName &p_message) const;

	// ---- Locale digits.
	String format_number(const String &p_string, const String &p_locale) const;
	String parse_number(const String &p_string, const String &p_locale) const;
	String get_percent_sign(const String &p_locale) const;

	// ---- Project settings.
	void apply_project_settings();
	void load_setting_translations(const Ref<TranslationDomain> &p_domain);

	// Translation of the engine's own texts held as plain strings; the text itself without a server.
	static String translate_text(const String &p_text, const String &p_context = String());

	TranslationServer();
	~TranslationServer() override;
	TranslationServer(const TranslationServer &) = delete;
	TranslationServer &operator=(const TranslationServer &) = delete;
};
