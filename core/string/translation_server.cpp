// TranslationServer: the locale model over the constant locale tables, the current and fallback
// locales, the domains, locale digits and the project settings of translation. Message look-ups
// are the domains' work; the server only hands them on.
#include "core/string/translation_server.h"

#include "core/config/project_settings.h"
#include "core/errors/error_macros.h"
#include "core/io/resource_loader.h"
#include "core/object/class_db.h"
#include "core/os/memory.h"
#include "core/os/main_loop.h"
#include "core/os/os.h"
#include "core/string/char_utils.h"
#include "core/string/translation.h"
#include "core/string/translation_domain.h"

#include "core/string/locale_tables.inc"

// Answers questions about locale codes and keeps the state that chooses a translation. Nearly
// every locale question goes through _parse_locale(), which splits a code into language, script,
// country and variant using static maps that init_locale_info() fills from the constructor; the
// methods then read those maps without a lock. state_lock guards what changes later: the current
// and fallback locales, the custom domains and the cache of comparison scores. A main domain,
// created with the server, takes the message calls, and a change of locale or pseudolocalization
// ends in _notify_translation_changed().
TranslationServer *TranslationServer::singleton = nullptr;

HashMap<String, String> TranslationServer::language_names;
HashMap<String, String> TranslationServer::script_names;
HashMap<String, String> TranslationServer::country_names;
// Old or alternative language code to the code used instead. _parse_locale() applies it once, so a
// replacement that is itself a key here is not followed further.
HashMap<String, String> TranslationServer::locale_renames;
HashMap<String, String> TranslationServer::country_renames;
// Lower-case variant to the one language it belongs to; _parse_locale() ignores a variant written
// after another language.
HashMap<String, String> TranslationServer::variant_languages;
HashMap<String, HashSet<String>> TranslationServer::language_scripts;
// A vector and not a map, because a language can have several rows and their order matters:
// _parse_locale() takes the first row that fits as the default.
Vector<TranslationServer::LocaleScriptInfo> TranslationServer::locale_script_infos;
HashMap<String, String> TranslationServer::plural_rules_by_locale;
// Locale to an index in number_systems. Several locales can share one row, and a locale without an
// entry keeps its numbers unchanged.
HashMap<String, int> TranslationServer::number_system_of_locale;
Vector<TranslationServer::NumberSystem> TranslationServer::number_systems;

namespace {

// Tests only the shape, and case counts: "Latn" passes, "latn" and "LATN" do not. Whether the
// script is a known one is checked later against script_names.
bool is_script_code(const String &p_piece) {
	return p_piece.length() == 4 && is_ascii_upper_case(p_piece[0]) && is_ascii_lower_case(p_piece[1]) &&
			is_ascii_lower_case(p_piece[2]) && is_ascii_lower_case(p_piece[3]);
}

// Also a test of shape alone: "US" passes, "us" does not, so "en_us" parses as plain "en". Unlike
// a script, a country missing from the table is kept.
bool is_country_code(const String &p_piece) {
	return p_piece.length() == 2 && is_ascii_upper_case(p_piece[0]) && is_ascii_upper_case(p_piece[1]);
}

PackedStringArray keys_of(const HashMap<String, String> &p_map) {
	PackedStringArray keys;
	for (const KeyValue<String, String> &E : p_map) {
		keys.push_back(E.key);
	}
	return keys;
}

// An unknown code comes back as its own name, so callers building display text need no separate
// error case.
String name_or_code(const HashMap<String, String> &p_map, const String &p_code) {
	const String *name = p_map.getptr(p_code);
	return name ? *name : p_code;
}

} // namespace

// ---- Locale tables.

void TranslationServer::init_locale_info() {
	// Each container is cleared before it is filled, so a second server starts from the same
	// content instead of appending to the vectors. The readers take no lock, so this must not run
	// while another thread is asking about locales. The tables end at a row whose first pointer is
	// null.
	language_names.clear();
	for (int i = 0; locale_language_table[i][0]; i++) {
		language_names[String(locale_language_table[i][0])] = String::parse_utf8(locale_language_table[i][1]);
	}

	locale_script_infos.clear();
	for (int i = 0; locale_script_default_table[i][0]; i++) {
		LocaleScriptInfo info;
		info.language = locale_script_default_table[i][0];
		info.script = locale_script_default_table[i][1];
		info.default_country = locale_script_default_table[i][2];
		// Empty pieces are dropped, so a row with no countries gives an empty set and not a set
		// holding an empty string.
		for (const String &country : String(locale_script_default_table[i][3]).split(",", false)) {
			info.supported_countries.insert(country);
		}
		locale_script_infos.push_back(info);
	}

	script_names.clear();
	for (int i = 0; locale_script_table[i][0]; i++) {
		// The columns are the other way round from the language and country tables: the code is in
		// column 1 and the name in column 0.
		script_names[String(locale_script_table[i][1])] = String::parse_utf8(locale_script_table[i][0]);
	}

	variant_languages.clear();
	for (int i = 0; locale_variant_table[i][0]; i++) {
		variant_languages[String(locale_variant_table[i][0])] = String(locale_variant_table[i][1]);
	}

	locale_renames.clear();
	for (int i = 0; locale_language_rename_table[i][0]; i++) {
		// A row without a replacement is left out; stored, it would make _parse_locale() swap a
		// language for an empty string.
		if (locale_language_rename_table[i][1][0] != '\0') {
			locale_renames[String(locale_language_rename_table[i][0])] = String(locale_language_rename_table[i][1]);
		}
	}

	language_scripts.clear();
	for (int i = 0; locale_language_script_table[i][0]; i++) {
		HashSet<String> &scripts = language_scripts[String(locale_language_script_table[i][0])];
		for (const String &script : String(locale_language_script_table[i][1]).split(" ", false)) {
			scripts.insert(script);
		}
	}

	country_names.clear();
	for (int i = 0; locale_country_table[i][0]; i++) {
		country_names[String(locale_country_table[i][0])] = String::parse_utf8(locale_country_table[i][1]);
	}

	country_renames.clear();
	for (int i = 0; locale_country_rename_table[i][0]; i++) {
		// Skipped for the same reason as an empty language replacement: it would erase the country
		// of a parsed locale.
		if (locale_country_rename_table[i][1][0] != '\0') {
			country_renames[String(locale_country_rename_table[i][0])] = String(locale_country_rename_table[i][1]);
		}
	}

	plural_rules_by_locale.clear();
	for (int i = 0; locale_plural_rule_table[i][0]; i++) {
		const String rule(locale_plural_rule_table[i][1]);
		// One row serves several locales separated by spaces. A locale listed in two rows gets the
		// rule of the later one.
		for (const String &locale : String(locale_plural_rule_table[i][0]).split(" ", false)) {
			plural_rules_by_locale[locale] = rule;
		}
	}

	number_system_of_locale.clear();
	number_systems.clear();
	for (int i = 0; locale_number_system_table[i].locales; i++) {
		const LocaleNumberSystemRow &row = locale_number_system_table[i];
		for (const String &locale : String(row.locales).split(" ", false)) {
			// The table row number also serves as the index in number_systems, which holds only as
			// long as the loop appends exactly one system for each row.
			number_system_of_locale[locale] = i;
		}
		NumberSystem system;
		system.digits = String(row.digits);
		system.percent_sign = String(row.percent_sign);
		system.exponent_lower = String(row.exponent_lower);
		system.exponent_upper = String(row.exponent_upper);
		number_systems.push_back(system);
	}
}

// ---- Locale model.

TranslationServer::LocaleParts TranslationServer::_parse_locale(const String &p_locale, bool p_add_defaults) const {
	LocaleParts parts;
	// Both separators are accepted by turning "-" into "_" first, so "zh-Hant-TW" and "zh_Hant_TW"
	// parse alike. What follows "@" is set aside for the second pass below.
	const String univ = p_locale.replace("-", "_");
	const int at = univ.find("@");
	const String head = at == -1 ? univ : univ.substr(0, at);

	const Vector<String> pieces = head.split("_");
	// The language is taken as written, without a change of case, and is the only part not checked
	// for shape.
	parts.language = pieces[0];
	// Accepts a piece as the variant only when the table ties it to this language. It compares
	// with the language as written, because renames are applied further down. The lower-case form
	// is stored, so the case of the input does not affect later comparisons.
	const auto variant_of = [&](const String &p_piece) -> bool {
		const String lower = p_piece.to_lower();
		const String *language = variant_languages.getptr(lower);
		if (language && *language == parts.language) {
			parts.variant = lower;
			return true;
		}
		return false;
	};
	// The second piece can be a script or a country, told apart by shape. The third is a country
	// or else a variant, and the fourth only a variant. Pieces that fit none of these are dropped
	// without an error.
	if (pieces.size() > 1) {
		if (is_script_code(pieces[1])) {
			parts.script = pieces[1];
		} else if (is_country_code(pieces[1])) {
			parts.country = pieces[1];
		}
	}
	if (pieces.size() > 2) {
		if (is_country_code(pieces[2])) {
			parts.country = pieces[2];
		} else {
			variant_of(pieces[2]);
		}
	}
	if (pieces.size() > 3) {
		variant_of(pieces[3]);
	}

	// Reads the POSIX-style modifier. "sr_RS@latin" has no script piece, so "latin" supplies
	// "Latn" and the joined result is "sr_Latn_RS", given that the script table knows "Latn". A
	// script word overrides a script found earlier and ends the loop; other pieces are tried as
	// variants. Text after a second "@" is ignored.
	if (at != -1) {
		String tail = univ.substr(at + 1);
		const int second = tail.find("@");
		if (second != -1) {
			tail = tail.substr(0, second);
		}
		for (const String &piece : tail.split(";")) {
			const String lower = piece.to_lower();
			if (lower == "cyrillic") {
				parts.script = "Cyrl";
				break;
			} else if (lower == "latin") {
				parts.script = "Latn";
				break;
			} else if (lower == "devanagari") {
				parts.script = "Deva";
				break;
			}
			variant_of(lower);
		}
	}

	// Renames come before the defaults, since the default rows are searched by the final language
	// and country.
	if (const String *renamed = locale_renames.getptr(parts.language)) {
		parts.language = *renamed;
	}
	if (const String *renamed = country_renames.getptr(parts.country)) {
		parts.country = *renamed;
	}
	// A well-formed but unknown script is cleared here, before the defaults, so that it can still
	// be replaced by the language's default script.
	if (!script_names.has(parts.script)) {
		parts.script = String();
	}

	if (p_add_defaults) {
		// The script is settled first because the default country depends on it. With a country
		// given, only a row that supports that country may supply the script; if none does, the
		// script stays empty. Without a country, the first row of the language decides.
		if (parts.script.is_empty()) {
			for (const LocaleScriptInfo &info : locale_script_infos) {
				if (info.language == parts.language && (parts.country.is_empty() || info.supported_countries.has(parts.country))) {
					parts.script = info.script;
					break;
				}
			}
		}
		// Reached with a script that was either given or just filled in. A language with no script
		// row therefore gets no country either.
		if (!parts.script.is_empty() && parts.country.is_empty()) {
			for (const LocaleScriptInfo &info : locale_script_infos) {
				if (info.language == parts.language && info.script == parts.script) {
					parts.country = info.default_country;
					break;
				}
			}
		}
	}
	return parts;
}

// Empty parts leave no gap, so language "sr" with country "RS" alone gives "sr_RS". The fixed
// order of script, country, variant is what get_locale_name() relies on when it splits the result
// again.
String TranslationServer::_join_locale(const LocaleParts &p_parts) {
	String out = p_parts.language;
	for (const String *part : { &p_parts.script, &p_parts.country, &p_parts.variant }) {
		if (!part->is_empty()) {
			out += "_" + *part;
		}
	}
	return out;
}

String TranslationServer::standardize_locale(const String &p_locale, bool p_add_defaults) const {
	return _join_locale(_parse_locale(p_locale, p_add_defaults));
}

// Scores how well two locales match: 0 for different languages, 10 for the same locale, and 2 to 7
// for the same language with differing parts. Callers use "above 0" to mean usable and 10 to mean
// exact.
int TranslationServer::compare_locales(const String &p_locale_a, const String &p_locale_b) const {
	if (p_locale_a == p_locale_b) {
		return 10;
	}
	// The key keeps the order of the arguments, so (a, b) and (b, a) take two entries, although
	// both get the same score.
	const String key = p_locale_a + "|" + p_locale_b;
	{
		MutexLock guard(state_lock);
		if (const int *cached = locale_compare_cache.getptr(key)) {
			return *cached;
		}
	}

	// Parsing runs without the lock. Two threads may then work out the same pair at once, which
	// does no harm because both store the same score. Defaults are added so that a short code can
	// equal its full form.
	const LocaleParts a = _parse_locale(p_locale_a, true);
	const LocaleParts b = _parse_locale(p_locale_b, true);
	int score;
	if (a.language != b.language) {
		score = 0;
	} else if (a.script == b.script && a.country == b.country && a.variant == b.variant) {
		score = 10;
	} else {
		// A part counts only when both sides have it. Same script but different countries gives 6
		// - 1 = 5; different scripts and different countries give 4 - 1 = 3. A script known on one
		// side only leaves the neutral 5. The lowest result is 4 - 1 - 1 = 2, so a shared language
		// never drops to 0.
		score = 5;
		if (!a.script.is_empty() && !b.script.is_empty()) {
			score = a.script == b.script ? 6 : 4;
		}
		if (!a.country.is_empty() && !b.country.is_empty()) {
			score += a.country == b.country ? 1 : -1;
		}
		if (!a.variant.is_empty() && !b.variant.is_empty()) {
			score += a.variant == b.variant ? 1 : -1;
		}
	}

	MutexLock guard(state_lock);
	locale_compare_cache[key] = score;
	return score;
}

PackedStringArray TranslationServer::get_all_languages() const {
	return keys_of(language_names);
}

String TranslationServer::get_language_name(const String &p_language) const {
	return name_or_code(language_names, p_language);
}

PackedStringArray TranslationServer::get_all_scripts() const {
	return keys_of(script_names);
}

String TranslationServer::get_script_name(const String &p_script) const {
	return name_or_code(script_names, p_script);
}

PackedStringArray TranslationServer::get_all_countries() const {
	return keys_of(country_names);
}

String TranslationServer::get_country_name(const String &p_country) const {
	return name_or_code(country_names, p_country);
}

// Builds "Language (Script), Country", leaving out the parts that are absent. Standardizing first
// applies the renames, so a renamed code shows the name of its replacement. A variant is not
// shown.
String TranslationServer::get_locale_name(const String &p_locale) const {
	const Vector<String> pieces = standardize_locale(p_locale).split("_");
	const String language = pieces[0];
	String script;
	String country;
	if (pieces.size() > 1) {
		if (is_script_code(pieces[1])) {
			script = pieces[1];
		} else if (is_country_code(pieces[1])) {
			country = pieces[1];
		}
	}
	if (pieces.size() > 2 && is_country_code(pieces[2])) {
		country = pieces[2];
	}

	String name = get_language_name(language);
	if (!script.is_empty()) {
		name += " (" + get_script_name(script) + ")";
	}
	if (!country.is_empty()) {
		name += ", " + get_country_name(country);
	}
	return name;
}

// Looks from the most specific key to the least: the locale as given, then language and country,
// then the language alone. "pt-BR" is thus also tried as "pt_BR" and then "pt". A script takes no
// part in the later steps, and an empty string means that no rule is known.
String TranslationServer::get_plural_rules(const String &p_locale) const {
	if (const String *rules = plural_rules_by_locale.getptr(p_locale)) {
		return *rules;
	}
	const LocaleParts parts = _parse_locale(p_locale, false);
	if (!parts.country.is_empty()) {
		if (const String *rules = plural_rules_by_locale.getptr(parts.language + "_" + parts.country)) {
			return *rules;
		}
	}
	if (const String *rules = plural_rules_by_locale.getptr(parts.language)) {
		return *rules;
	}
	return String();
}

// True for the script the locale resolves to, defaults included, and also for any other script
// listed for its language, whatever the country.
bool TranslationServer::locale_uses_script(const String &p_locale, const String &p_script) const {
	const LocaleParts parts = _parse_locale(p_locale, true);
	if (parts.script == p_script) {
		return true;
	}
	const HashSet<String> *scripts = language_scripts.getptr(parts.language);
	return scripts && scripts->has(p_script);
}

// ---- Locales.

void TranslationServer::_notify_translation_changed() {
	// Resources loaded through a translation remap now hold the wrong locale's variant.
	ResourceLoader::reload_translation_remaps();
	// Sent after the reload, so that listeners refreshing themselves find the new variants.
	// Without an OS or a main loop there is nobody to tell, and the reload alone is done.
	OS *os = OS::get_singleton();
	MainLoop *main_loop = os ? os->get_main_loop() : nullptr;
	if (main_loop) {
		main_loop->notification(MainLoop::NOTIFICATION_TRANSLATION_CHANGED);
	}
}

void TranslationServer::set_locale(const String &p_locale) {
	CHECK_FAIL_MSG(p_locale.is_empty(), "Locale cannot be an empty string.");
	const String standard = standardize_locale(p_locale);
	{
		MutexLock guard(state_lock);
		// Compared in standard form, so setting "en-US" while "en_US" is current changes nothing
		// and spares the reload and the notification.
		if (standard == locale) {
			return;
		}
		locale = standard;
	}
	// Called after the lock's scope has ended: code reacting to the change is likely to call
	// get_locale(), which takes state_lock itself.
	_notify_translation_changed();
}

String TranslationServer::get_locale() const {
	// The returned String is built before the guard is released, so a concurrent set_locale()
	// cannot change it halfway.
	MutexLock guard(state_lock);
	return locale;
}

String TranslationServer::get_fallback_locale() const {
	MutexLock guard(state_lock);
	return fallback;
}

String TranslationServer::get_tool_locale() {
	const String current = get_locale();
	Ref<Translation> best;
	int best_score = 0;
	// Finds the catalogue locale closest to the current one, over a copy of the main domain's set.
	// An equal score replaces the earlier pick, so with scores 5, 7, 7 the third catalogue wins.
	for (const Ref<Translation> &E : main_domain->get_translation_set()) {
		const int score = compare_locales(current, E->get_locale());
		if (score > 0 && score >= best_score) {
			best = E;
			if (score == 10) {
				// An exact match returns the current locale and not the catalogue's own spelling,
				// which may be shorter, since scores are made with defaults added.
				return current;
			}
			best_score = score;
		}
	}
	// The fallback locale is used only when no catalogue shares the current language.
	return best.is_valid() ? best->get_locale() : get_fallback_locale();
}

// ---- Domains.

Ref<TranslationDomain> TranslationServer::get_or_add_domain(const StringName &p_domain) {
	// The empty name stands for the main domain, which is never stored in custom_domains;
	// has_domain() and remove_domain() follow the same rule.
	if (p_domain == StringName()) {
		return main_domain;
	}
	// Held over both the search and the insertion, so two threads asking for the same new name
	// receive the same domain.
	MutexLock guard(state_lock);
	if (const Ref<TranslationDomain> *found = custom_domains.getptr(p_domain)) {
		if (found->is_valid()) {
			return *found;
		}
		ERROR_MSG("Bug (please report): Found invalid translation domain.");
	}
	Ref<TranslationDomain> domain;
	domain.instantiate();
	custom_domains[p_domain] = domain;
	return domain;
}

bool TranslationServer::has_domain(const StringName &p_domain) const {
	if (p_domain == StringName()) {
		return true;
	}
	MutexLock guard(state_lock);
	return custom_domains.has(p_domain);
}

void TranslationServer::remove_domain(const StringName &p_domain) {
	CHECK_FAIL_MSG(p_domain == StringName(), "Cannot remove main translation domain.");
	Ref<TranslationDomain> removed; // Released after the lock.
	MutexLock guard(state_lock);
	if (Ref<TranslationDomain> *found = custom_domains.getptr(p_domain)) {
		// Copied before the erase, because found points into the map entry that the erase
		// destroys. Callers still holding a reference keep a working domain, but the next
		// get_or_add_domain() with this name creates a fresh one.
		removed = *found;
		custom_domains.erase(p_domain);
	}
}

// ---- The main domain.

void TranslationServer::add_translation(const Ref<Translation> &p_translation) {
	main_domain->add_translation(p_translation);
}

void TranslationServer::remove_translation(const Ref<Translation> &p_translation) {
	main_domain->remove_translation(p_translation);
}

Ref<Translation> TranslationServer::get_translation_object(const String &p_locale) {
	return main_domain->get_translation_object(p_locale);
}

TypedArray<Translation> TranslationServer::get_translations() const {
	return main_domain->get_translations();
}

TypedArray<Translation> TranslationServer::find_translations(const String &p_locale, bool p_exact) const {
	return main_domain->find_translations(p_locale, p_exact);
}

bool TranslationServer::has_translation(const Ref<Translation> &p_translation) const {
	return main_domain->has_translation(p_translation);
}

bool TranslationServer::has_translation_for_locale(const String &p_locale, bool p_exact) const {
	return main_domain->has_translation_for_locale(p_locale, p_exact);
}

PackedStringArray TranslationServer::get_loaded_locales() const {
	return main_domain->get_loaded_locales();
}

void TranslationServer::clear() {
	main_domain->clear();
}

StringName TranslationServer::translate(const StringName &p_message, const StringName &p_context) const {
	return main_domain->translate(p_message, p_context);
}

StringName TranslationServer::translate_plural(const StringName &p_message, const StringName &p_message_plural, int p_n, const StringName &p_context) const {
	return main_domain->translate_plural(p_message, p_message_plural, p_n, p_context);
}

// ---- Pseudolocalization.

bool TranslationServer::is_pseudolocalization_enabled() const {
	return main_domain->is_pseudolocalization_enabled();
}

// Notifies on each call, even when the value stays the same, unlike set_locale().
void TranslationServer::set_pseudolocalization_enabled(bool p_enabled) {
	main_domain->set_pseudolocalization_enabled(p_enabled);
	_notify_translation_changed();
}

// Reads the detailed options again but not the on/off switch, which keeps its current value. The
// domain's setters only store, so the single notification at the end covers them all; it is sent
// even when there are no project settings.
void TranslationServer::reload_pseudolocalization() {
	ProjectSettings *settings = ProjectSettings::get_singleton();
	if (settings) {
		const auto get = [settings](const char *p_name) { return settings->get_setting_with_override(StringName(p_name)); };
		main_domain->set_pseudolocalization_accents_enabled(get("internationalization/pseudolocalization/replace_with_accents"));
		main_domain->set_pseudolocalization_double_vowels_enabled(get("internationalization/pseudolocalization/double_vowels"));
		main_domain->set_pseudolocalization_fake_bidi_enabled(get("internationalization/pseudolocalization/fake_bidi"));
		main_domain->set_pseudolocalization_override_enabled(get("internationalization/pseudolocalization/override"));
		main_domain->set_pseudolocalization_expansion_ratio(float(get("internationalization/pseudolocalization/expansion_ratio")));
		main_domain->set_pseudolocalization_prefix(get("internationalization/pseudolocalization/prefix"));
		main_domain->set_pseudolocalization_suffix(get("internationalization/pseudolocalization/suffix"));
		main_domain->set_pseudolocalization_skip_placeholders_enabled(get("internationalization/pseudolocalization/skip_placeholders"));
	}
	_notify_translation_changed();
}

StringName TranslationServer::pseudolocalize(const StringName &p_message) const {
	return main_domain->pseudolocalize(p_message);
}

// ---- Locale digits.

String TranslationServer::format_number(const String &p_string, const String &p_locale) const {
	CHECK_FAIL_V(p_locale.is_empty(), p_string);
	// The locale must be spelled as in the table; it is neither standardized nor shortened to its
	// language here. An empty locale is reported as an error and the text comes back unchanged.
	const int *row = number_system_of_locale.getptr(p_locale);
	if (!row) {
		return p_string;
	}
	const NumberSystem &system = number_systems[*row];
	// The exponent signs go first because a replacement may change the length of the string; the
	// pointer for the in-place loop is taken only after that.
	String out = p_string.replace("e", system.exponent_lower).replace("E", system.exponent_upper);
	char32_t *chars = out.ptrw();
	for (int i = 0; i < out.length(); i++) {
		if (chars[i] >= U'0' && chars[i] <= U'9') {
			// digits holds the ten digits followed by the decimal separator at index 10, so "12.5"
			// becomes digits[1], digits[2], digits[10], digits[5].
			chars[i] = system.digits[chars[i] - U'0'];
		} else if (chars[i] == U'.' || chars[i] == U',') {
			chars[i] = system.digits[10];
		}
	}
	return out;
}

String TranslationServer::parse_number(const String &p_string, const String &p_locale) const {
	CHECK_FAIL_V(p_locale.is_empty(), p_string);
	const int *row = number_system_of_locale.getptr(p_locale);
	if (!row) {
		return p_string;
	}
	const NumberSystem &system = number_systems[*row];
	// Undoes format_number(), with the exponent signs again replaced before the pointer is taken.
	// The separator always comes back as ".", so "1,5" formatted and parsed again gives "1.5".
	// Characters outside the system are left alone, so plain ASCII digits pass through.
	String out = p_string.replace(system.exponent_lower, "e").replace(system.exponent_upper, "E");
	char32_t *chars = out.ptrw();
	for (int i = 0; i < out.length(); i++) {
		if (chars[i] == system.digits[10]) {
			chars[i] = U'.';
			continue;
		}
		for (int k = 0; k < 10; k++) {
			if (chars[i] == system.digits[k]) {
				chars[i] = char32_t(U'0' + k);
				break;
			}
		}
	}
	return out;
}

String TranslationServer::get_percent_sign(const String &p_locale) const {
	CHECK_FAIL_V(p_locale.is_empty(), "%");
	const int *row = number_system_of_locale.getptr(p_locale);
	return row ? number_systems[*row].percent_sign : String("%");
}

// ---- Project settings.

void TranslationServer::apply_project_settings() {
	const auto define = [](const char *p_name, const Variant &p_default) {
		return ProjectSettings::define_global(p_name, p_default, false, false, false, false);
	};
	// A test locale wins over the system's. Stripping the edges makes a setting of blanks count as
	// unset, which also keeps an empty string away from set_locale().
	const String test_locale = String(define("internationalization/locale/test", String())).strip_edges();
	if (!test_locale.is_empty()) {
		set_locale(test_locale);
	} else if (OS::get_singleton()) {
		set_locale(OS::get_singleton()->get_locale());
	}
	{
		// The setting is fetched before the lock is taken, so state_lock covers only the
		// assignment.
		const String fallback_locale = define("internationalization/locale/fallback", "en");
		MutexLock guard(state_lock);
		fallback = fallback_locale;
	}
	// These go straight to the domain and so send no notification, unlike the server's own setter.
	// The defaults given here repeat the initial values of the fields in TranslationDomain; change
	// the two together.
	main_domain->set_pseudolocalization_enabled(define("internationalization/pseudolocalization/use_pseudolocalization", false));
	main_domain->set_pseudolocalization_accents_enabled(define("internationalization/pseudolocalization/replace_with_accents", true));
	main_domain->set_pseudolocalization_double_vowels_enabled(define("internationalization/pseudolocalization/double_vowels", false));
	main_domain->set_pseudolocalization_fake_bidi_enabled(define("internationalization/pseudolocalization/fake_bidi", false));
	main_domain->set_pseudolocalization_override_enabled(define("internationalization/pseudolocalization/override", false));
	main_domain->set_pseudolocalization_expansion_ratio(float(define("internationalization/pseudolocalization/expansion_ratio", 0.0)));
	main_domain->set_pseudolocalization_prefix(define("internationalization/pseudolocalization/prefix", "["));
	main_domain->set_pseudolocalization_suffix(define("internationalization/pseudolocalization/suffix", "]"));
	main_domain->set_pseudolocalization_skip_placeholders_enabled(define("internationalization/pseudolocalization/skip_placeholders", true));
}

void TranslationServer::load_setting_translations(const Ref<TranslationDomain> &p_domain) {
	CHECK_FAIL(p_domain.is_null());
	// Cleared before the settings are looked at, so a project without a translation list leaves
	// the domain empty instead of keeping its former catalogues.
	p_domain->clear();
	ProjectSettings *settings = ProjectSettings::get_singleton();
	if (!settings || !settings->has_setting("internationalization/locale/translations")) {
		return;
	}
	const PackedStringArray paths = settings->get_setting_with_override("internationalization/locale/translations");
	for (const String &path : paths) {
		const Ref<Translation> translation = ResourceLoader::load(path, String(), ResourceFormatLoader::CACHE_MODE_REUSE);
		// A path that does not yield a Translation is passed over, and the rest of the list is
		// still loaded.
		if (translation.is_valid()) {
			p_domain->add_translation(translation);
		}
	}
}

String TranslationServer::translate_text(const String &p_text, const String &p_context) {
	// Static, so it can be called before the server exists or after it is gone; the text then
	// comes back untranslated.
	if (!singleton) {
		return p_text;
	}
	return String(singleton->translate(StringName(p_text), StringName(p_context)));
}

// ---- Life.

TranslationServer::TranslationServer() {
	// A second instance stops here, leaving the first registered and its own main domain unset.
	CHECK_FAIL_MSG(singleton != nullptr, "A TranslationServer already exists.");
	singleton = this;
	main_domain.instantiate();
	init_locale_info();
	// Scripts reach the server once the core singleton registration publishes it, in its place
	// among the other core singletons; the server never publishes or withdraws itself.
}

TranslationServer::~TranslationServer() {
	locale_compare_cache.clear();
	custom_domains.clear();
	main_domain.unref();
	// The check keeps a rejected second instance from withdrawing the first one when it is
	// destroyed.
	if (singleton == this) {
		singleton = nullptr;
	}
}

void TranslationServer::_bind_methods() {
	// The strings are the names scripts call, so changing one breaks those scripts. Values after
	// the method pointer are defaults for the last parameters, such as false for p_add_defaults.
	ClassDB::bind_method("set_locale", &TranslationServer::set_locale);
	ClassDB::bind_method("get_locale", &TranslationServer::get_locale);
	ClassDB::bind_method("get_tool_locale", &TranslationServer::get_tool_locale);
	ClassDB::bind_method("compare_locales", &TranslationServer::compare_locales);
	ClassDB::bind_method("standardize_locale", &TranslationServer::standardize_locale, false);
	ClassDB::bind_method("get_all_languages", &TranslationServer::get_all_languages);
	ClassDB::bind_method("get_language_name", &TranslationServer::get_language_name);
	ClassDB::bind_method("get_all_scripts", &TranslationServer::get_all_scripts);
	ClassDB::bind_method("get_script_name", &TranslationServer::get_script_name);
	ClassDB::bind_method("get_all_countries", &TranslationServer::get_all_countries);
	ClassDB::bind_method("get_country_name", &TranslationServer::get_country_name);
	ClassDB::bind_method("get_locale_name", &TranslationServer::get_locale_name);
	ClassDB::bind_method("get_plural_rules", &TranslationServer::get_plural_rules);
	ClassDB::bind_method("translate", &TranslationServer::translate, StringName());
	ClassDB::bind_method("translate_plural", &TranslationServer::translate_plural, StringName());
	ClassDB::bind_method("add_translation", &TranslationServer::add_translation);
	ClassDB::bind_method("remove_translation", &TranslationServer::remove_translation);
	ClassDB::bind_method("get_translation_object", &TranslationServer::get_translation_object);
	ClassDB::bind_method("get_translations", &TranslationServer::get_translations);
	ClassDB::bind_method("find_translations", &TranslationServer::find_translations);
	ClassDB::bind_method("has_translation_for_locale", &TranslationServer::has_translation_for_locale);
	ClassDB::bind_method("has_translation", &TranslationServer::has_translation);
	ClassDB::bind_method("has_domain", &TranslationServer::has_domain);
	ClassDB::bind_method("get_or_add_domain", &TranslationServer::get_or_add_domain);
	ClassDB::bind_method("remove_domain", &TranslationServer::remove_domain);
	ClassDB::bind_method("clear", &TranslationServer::clear);
	ClassDB::bind_method("get_loaded_locales", &TranslationServer::get_loaded_locales);
	ClassDB::bind_method("format_number", &TranslationServer::format_number);
	ClassDB::bind_method("get_percent_sign", &TranslationServer::get_percent_sign);
	ClassDB::bind_method("parse_number", &TranslationServer::parse_number);
	ClassDB::bind_method("is_pseudolocalization_enabled", &TranslationServer::is_pseudolocalization_enabled);
	ClassDB::bind_method("set_pseudolocalization_enabled", &TranslationServer::set_pseudolocalization_enabled);
	ClassDB::bind_method("reload_pseudolocalization", &TranslationServer::reload_pseudolocalization);
	ClassDB::bind_method("pseudolocalize", &TranslationServer::pseudolocalize);
	// The setter and getter are given by name and must match the methods bound above.
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::BOOL, "pseudolocalization_enabled"), "set_pseudolocalization_enabled", "is_pseudolocalization_enabled");
}

void TranslationServer::_bind_compatibility_methods() {
	ClassDB::bind_compatibility_method("standardize_locale", &TranslationServer::_standardize_locale_compat);
}
