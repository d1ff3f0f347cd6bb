// TranslationDomain: choice of the best catalogue for a locale, the fallback locale, the catalogue
// set, and pseudolocalization (asterisks, doubled vowels, accents, fake right-to-left, padding).
#include "core/string/translation_domain.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "core/string/translation_server.h"

namespace {

// Accented replacements of the ASCII letters, capitals first; a letter followed by a combining
// accent where no precomposed form exists.
struct AccentRow {
	// Matched as an exact code point, so capitals and small letters need rows of their own.
	char32_t letter;
	const char32_t *replacement;
};

// One row per letter, 26 capitals and 26 small ones. Where the replacement is the letter plus
// U+0301 or U+0300 it is two code points long, which is why the column holds strings and not
// single characters.
const AccentRow ACCENTS[52] = {
	{ U'A', U"\u00C5" }, { U'B', U"\u00DF" }, { U'C', U"\u00C7" }, { U'D', U"\u00D0" }, { U'E', U"\u00C9" },
	{ U'F', U"F\u0301" }, { U'G', U"\u011C" }, { U'H', U"\u0124" }, { U'I', U"\u0128" }, { U'J', U"\u0134" },
	{ U'K', U"\u0138" }, { U'L', U"\u0141" }, { U'M', U"\u1E3E" }, { U'N', U"\u0439" }, { U'O', U"\u00D6" },
	{ U'P', U"\u1E54" }, { U'Q', U"Q\u0301" }, { U'R', U"\u0158" }, { U'S', U"\u015C" }, { U'T', U"\u0166" },
	{ U'U', U"\u0168" }, { U'V', U"\u1E7C" }, { U'W', U"\u0174" }, { U'X', U"X\u0301" }, { U'Y', U"\u0178" },
	{ U'Z', U"\u017D" },
	{ U'a', U"\u00E1" }, { U'b', U"\u1E05" }, { U'c', U"\u0107" }, { U'd', U"d\u0301" }, { U'e', U"\u00E9" },
	{ U'f', U"f\u0301" }, { U'g', U"\u01F5" }, { U'h', U"h\u0300" }, { U'i', U"\u00ED" }, { U'j', U"\u01F0" },
	{ U'k', U"\u1E31" }, { U'l', U"\u0142" }, { U'm', U"m\u0300" }, { U'n', U"\u1F75" }, { U'o', U"\u00F4" },
	{ U'p', U"\u1E55" }, { U'q', U"q\u0301" }, { U'r', U"\u0155" }, { U's', U"\u0161" }, { U't', U"\u0167" },
	{ U'u', U"\u00FC" }, { U'v', U"\u1E7D" }, { U'w', U"\u0175" }, { U'x', U"x\u0301" }, { U'y', U"\u00FD" },
	{ U'z', U"\u017A" },
};

// Scans the table from the start and returns null for a character without a row, such as a digit,
// a space or an already accented letter; the caller then keeps the character as it is.
const char32_t *accented(char32_t p_char) {
	for (const AccentRow &row : ACCENTS) {
		if (row.letter == p_char) {
			return row.replacement;
		}
	}
	return nullptr;
}

// Knows only the ten ASCII vowels. An accented vowel does not count, so vowels have to be doubled
// before accents are applied.
bool is_vowel(char32_t p_char) {
	switch (p_char) {
		case U'a':
		case U'e':
		case U'i':
		case U'o':
		case U'u':
		case U'A':
		case U'E':
		case U'I':
		case U'O':
		case U'U':
			return true;
		default:
			return false;
	}
}

} // namespace

// ---- Catalogue choice.

String TranslationDomain::_lookup_locale() const {
	if (!locale_override.is_empty()) {
		return locale_override;
	}
	TranslationServer *server = TranslationServer::get_singleton();
	return server ? server->get_locale() : String("en");
}

// Finds the best answer for one locale in two stages: first the catalogues whose locale matches
// are taken from a kept choice, or scored anew, then p_lookup is run on them in order. The empty
// name means that no matching catalogue answered. translate() and translate_plural() differ only
// in the look-up they pass in.
template <typename Lookup>
StringName TranslationDomain::_best_answer(const String &p_locale, const Lookup &p_lookup) const {
	TranslationServer *server = TranslationServer::get_singleton();
	if (!server) {
		return StringName();
	}
	// The candidates are copied out of the choice, so that the catalogues (which a script may
	// extend) are asked without the lock held.
	Ref<Translation> candidates[CHOICE_INLINE_CANDIDATES];
	int scores[CHOICE_INLINE_CANDIDATES];
	// Stays -1 when the matching catalogues do not fit the fixed arrays; the whole set is then
	// walked at the end.
	int count = -1;
	{
		MutexLock guard(choice_lock);
		// Read before the catalogues' locales are compared, so a change counted while the choice
		// is being filled leaves it out of date and the next call fills it again.
		const uint64_t locale_changes = Translation::get_locale_change_count();
		LocaleChoice *choice = nullptr;
		for (LocaleChoice &C : choices) {
			// A kept choice holds only while the catalogue set, every catalogue's locale and the
			// locale asked for are all as they were when it was made. A mismatch in one of them
			// means scoring again.
			if (C.valid && C.set_changes == set_changes && C.locale_changes == locale_changes && C.locale == p_locale) {
				choice = &C;
				break;
			}
		}
		if (!choice) {
			// The two slots are overwritten in turn, 0, 1, 0 and so on, so the choices for the
			// wanted locale and for the fallback locale can be kept side by side.
			choice = &choices[next_choice];
			next_choice = (next_choice + 1) % 2;
			*choice = LocaleChoice();
			choice->locale = p_locale;
			choice->set_changes = set_changes;
			choice->locale_changes = locale_changes;
			choice->valid = true;
			for (const Ref<Translation> &E : catalogues) {
				const int score = server->compare_locales(p_locale, E->get_locale());
				// A score of 0 or less means the locales do not match, so the catalogue is never
				// asked.
				if (score <= 0) {
					continue;
				}
				// One match more than fits marks the choice as overflowing. It stays valid in that
				// state, so later calls learn at once that they must walk the set instead of
				// filling it again.
				if (choice->count == CHOICE_INLINE_CANDIDATES) {
					choice->too_many = true;
					break;
				}
				choice->candidates[choice->count] = E;
				choice->scores[choice->count] = score;
				choice->count++;
			}
		}
		if (!choice->too_many) {
			count = choice->count;
			for (int i = 0; i < count; i++) {
				// Copying the references also keeps these catalogues alive while they are asked,
				// even if _set_changed() empties the slots meanwhile.
				candidates[i] = choice->candidates[i];
				scores[i] = choice->scores[i];
			}
		}
	}

	StringName result;
	int best = 0;
	// Returns true when the search can stop. Only a catalogue that answers raises the bar, so one
	// with a high score but no such message does not shut out a lower one. Example: with scores 5,
	// 7 and 5, where the second has no answer, the bar stays at 5 and the third replaces the
	// first, because a tie goes to the later catalogue.
	const auto consider = [&](const Ref<Translation> &p_translation, int p_score) {
		if (p_score > 0 && p_score >= best) {
			const StringName answer = p_lookup(p_translation);
			if (answer == StringName()) {
				return false;
			}
			result = answer;
			// 10 is treated as the top score: the first catalogue that answers with it ends the
			// search.
			if (p_score == 10) {
				return true;
			}
			best = p_score;
		}
		return false;
	};
	if (count >= 0) {
		for (int i = 0; i < count; i++) {
			if (consider(candidates[i], scores[i])) {
				break;
			}
		}
		return result;
	}
	// Reached only for an overflowing choice. Scores are worked out on every call here, with the
	// same rules for ties and for stopping.
	for (const Ref<Translation> &E : catalogues) {
		if (consider(E, server->compare_locales(p_locale, E->get_locale()))) {
			break;
		}
	}
	return result;
}

// Picks a catalogue by locale alone, using the scoring rules of _best_answer() but not its kept
// choices. As no message is looked up, the catalogue returned may lack a given text that another
// one would have answered. Gives a null reference when nothing matches or there is no server.
Ref<Translation> TranslationDomain::get_translation_object(const String &p_locale) const {
	TranslationServer *server = TranslationServer::get_singleton();
	if (!server) {
		return Ref<Translation>();
	}
	Ref<Translation> result;
	int best = 0;
	for (const Ref<Translation> &E : catalogues) {
		const int score = server->compare_locales(p_locale, E->get_locale());
		if (score > 0 && score >= best) {
			result = E;
			if (score == 10) {
				break;
			}
			best = score;
		}
	}
	return result;
}

// Tries the wanted locale, then the fallback locale, then settles for the source text.
// Pseudolocalization comes last and so also alters texts that have no translation; a disabled
// domain returns the message untouched, before any of this.
StringName TranslationDomain::translate(const StringName &p_message, const StringName &p_context) const {
	if (!enabled) {
		return p_message;
	}
	const auto lookup = [&](const Ref<Translation> &p_translation) { return p_translation->get_message(p_message, p_context); };
	StringName result = _best_answer(_lookup_locale(), lookup);
	if (result == StringName()) {
		TranslationServer *server = TranslationServer::get_singleton();
		const String fallback = server ? server->get_fallback_locale() : String();
		// An empty fallback, or one of a single character, counts as no fallback.
		if (fallback.length() >= 2) {
			result = _best_answer(fallback, lookup);
		}
	}
	if (result == StringName()) {
		result = p_message;
	}
	if (pseudolocalization_enabled) {
		result = pseudolocalize(result);
	}
	return result;
}

// Follows the same path as translate() with the count passed along. Without a translation the
// choice between the two source texts is the plain one: p_message for exactly 1, p_message_plural
// for everything else, 0 and negative counts included.
StringName TranslationDomain::translate_plural(const StringName &p_message, const StringName &p_message_plural, int p_n, const StringName &p_context) const {
	const StringName untranslated = p_n == 1 ? p_message : p_message_plural;
	if (!enabled) {
		return untranslated;
	}
	const auto lookup = [&](const Ref<Translation> &p_translation) { return p_translation->get_plural_message(p_message, p_message_plural, p_n, p_context); };
	StringName result = _best_answer(_lookup_locale(), lookup);
	if (result == StringName()) {
		TranslationServer *server = TranslationServer::get_singleton();
		const String fallback = server ? server->get_fallback_locale() : String();
		if (fallback.length() >= 2) {
			result = _best_answer(fallback, lookup);
		}
	}
	return result == StringName() ? untranslated : result;
}

// ---- Catalogue set.

void TranslationDomain::add_translation(const Ref<Translation> &p_translation) {
	CHECK_FAIL_MSG(p_translation.is_null(), "Invalid translation provided.");
	catalogues.insert(p_translation);
	_set_changed();
}

// The kept choices are dropped even if the catalogue was not in the set.
void TranslationDomain::remove_translation(const Ref<Translation> &p_translation) {
	catalogues.erase(p_translation);
	_set_changed();
}

void TranslationDomain::clear() {
	catalogues.clear();
	_set_changed();
}

// The raised count makes choices made for the old set unusable, and emptying the slots releases
// their references, so that a removed catalogue is not kept alive by them.
void TranslationDomain::_set_changed() {
	MutexLock guard(choice_lock);
	set_changes++;
	// The kept choices hold references to catalogues: let them go with the set.
	for (LocaleChoice &C : choices) {
		C = LocaleChoice();
	}
}

// Builds a new array on each call; changing it does not change the domain's set.
TypedArray<Translation> TranslationDomain::get_translations() const {
	TypedArray<Translation> out;
	for (const Ref<Translation> &E : catalogues) {
		out.push_back(E);
	}
	return out;
}

// An exact search compares the locale texts as they are, without standardizing p_locale. Otherwise
// any positive score counts, so several related locales may be returned, in set order and not by
// score. Without a server an inexact search finds nothing.
TypedArray<Translation> TranslationDomain::find_translations(const String &p_locale, bool p_exact) const {
	TypedArray<Translation> out;
	TranslationServer *server = TranslationServer::get_singleton();
	for (const Ref<Translation> &E : catalogues) {
		const bool match = p_exact ? E->get_locale() == p_locale : (server && server->compare_locales(p_locale, E->get_locale()) > 0);
		if (match) {
			out.push_back(E);
		}
	}
	return out;
}

// Applies the same test as find_translations() but stops at the first match.
bool TranslationDomain::has_translation_for_locale(const String &p_locale, bool p_exact) const {
	TranslationServer *server = TranslationServer::get_singleton();
	for (const Ref<Translation> &E : catalogues) {
		if (p_exact ? E->get_locale() == p_locale : (server && server->compare_locales(p_locale, E->get_locale()) > 0)) {
			return true;
		}
	}
	return false;
}

// Asks for this very catalogue object, not for one with an equal locale.
bool TranslationDomain::has_translation(const Ref<Translation> &p_translation) const {
	return catalogues.has(p_translation);
}

// Lists each locale once, even if several catalogues share it.
Vector<String> TranslationDomain::get_loaded_locales() const {
	Vector<String> locales;
	for (const Ref<Translation> &E : catalogues) {
		const String locale = E->get_locale();
		if (!locales.has(locale)) {
			locales.push_back(locale);
		}
	}
	return locales;
}

// An empty text removes the override. The kept choices need no reset here, since each one records
// the locale it was made for and simply fails to match another.
void TranslationDomain::set_locale_override(const String &p_locale) {
	TranslationServer *server = TranslationServer::get_singleton();
	locale_override = (p_locale.is_empty() || !server) ? p_locale : server->standardize_locale(p_locale);
}

// ---- Pseudolocalization.

bool TranslationDomain::_is_placeholder(const String &p_text, int p_index) const {
	// The length test comes before the characters are read: a '%' at the very end has no type
	// letter, and the switch below may then rely on p_index + 1 being inside the text.
	if (!pseudolocalization_skip_placeholders_enabled || p_index >= p_text.length() - 1 || p_text[p_index] != U'%') {
		return false;
	}
	switch (p_text[p_index + 1]) {
		case U's':
		case U'c':
		case U'd':
		case U'o':
		case U'x':
		case U'X':
		case U'f':
			return true;
		default:
			return false;
	}
}

// Replaces every character outside placeholders, spaces and line breaks included: with skipping
// on, "Hi %s" becomes "***%s".
String TranslationDomain::_replace_with_asterisks(const String &p_message) const {
	String out;
	for (int i = 0; i < p_message.length(); i++) {
		if (_is_placeholder(p_message, i)) {
			out += p_message.substr(i, 2);
			i++;
			continue;
		}
		out += U'*';
	}
	return out;
}

// Writes each ASCII vowel twice: with skipping on, "Open %d" becomes "OOpeen %d".
String TranslationDomain::_double_vowels(const String &p_message) const {
	String out;
	for (int i = 0; i < p_message.length(); i++) {
		if (_is_placeholder(p_message, i)) {
			out += p_message.substr(i, 2);
			i++;
			continue;
		}
		out += p_message[i];
		if (is_vowel(p_message[i])) {
			out += p_message[i];
		}
	}
	return out;
}

// The result can be longer than the input, as some replacements take two code points: "Fix" has 3
// characters and comes out with 5, since F and x each gain a combining accent.
String TranslationDomain::_replace_with_accented_string(const String &p_message) const {
	String out;
	for (int i = 0; i < p_message.length(); i++) {
		if (_is_placeholder(p_message, i)) {
			out += p_message.substr(i, 2);
			i++;
			continue;
		}
		const char32_t *replacement = accented(p_message[i]);
		if (replacement) {
			out += replacement;
		} else {
			out += p_message[i];
		}
	}
	return out;
}

// Wraps the text in U+202E, the Unicode right-to-left override, and U+202C, which ends it. The
// override does not carry over a paragraph break, so it is closed before each newline and opened
// again after it. Placeholders are left outside in the same way, which keeps their two characters
// in reading order. Example: "a\nb" becomes open, a, close, newline, open, b, close.
String TranslationDomain::_wrap_with_fakebidi_characters(const String &p_message) const {
	const char32_t open = 0x202E;
	const char32_t close = 0x202C;
	String out;
	out += open;
	for (int i = 0; i < p_message.length(); i++) {
		if (p_message[i] == U'\n') {
			out += close;
			out += U'\n';
			out += open;
		} else if (_is_placeholder(p_message, i)) {
			out += close;
			out += p_message.substr(i, 2);
			out += open;
			i++;
		} else {
			out += p_message[i];
		}
	}
	out += close;
	return out;
}

// p_length is the length the expansion is measured from, not that of p_message. Half of the extra
// goes on each side, rounded down: a length of 10 with a ratio of 0.5 gives 5, halved to 2.5, so
// two underscores before and two after. The prefix and suffix go outside the underscores and are
// not counted in the expansion.
String TranslationDomain::_add_padding(const String &p_message, int p_length) const {
	const float product = float(p_length) * pseudolocalization_expansion_ratio;
	const int count = int(product / 2.0);
	const String underscores = String("_").repeat(count);
	return pseudolocalization_prefix + underscores + p_message + underscores + pseudolocalization_suffix;
}

// Runs the enabled steps in a fixed order, each on the result of the one before. Padding, prefix
// and suffix are added whichever steps are on. The empty name comes back unchanged, so an empty
// text gains no decoration.
StringName TranslationDomain::pseudolocalize(const StringName &p_message) const {
	if (p_message == StringName() || String(p_message).is_empty()) {
		return p_message;
	}
	String text = p_message;
	// Taken before the steps run, so doubled vowels, combining accents and direction marks do not
	// enlarge the padding.
	const int length = text.length();
	// Comes first and leaves only asterisks and skipped placeholders, so with it on the vowel and
	// accent steps find nothing to change.
	if (pseudolocalization_override_enabled) {
		text = _replace_with_asterisks(text);
	}
	// Must come before the accents, which would turn the vowels into characters is_vowel() does
	// not know. With both steps on, "o" becomes "oo" and then two accented letters.
	if (pseudolocalization_double_vowels_enabled) {
		text = _double_vowels(text);
	}
	if (pseudolocalization_accents_enabled) {
		text = _replace_with_accented_string(text);
	}
	// Wrapped after the letters are final and before the padding, so the underscores, prefix and
	// suffix stay outside the direction marks.
	if (pseudolocalization_fake_bidi_enabled) {
		text = _wrap_with_fakebidi_characters(text);
	}
	return StringName(_add_padding(text, length));
}

// The StringName() given for translate and translate_plural is the default of their last
// parameter, the context, so scripts may leave it out.
void TranslationDomain::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("get_translation_object", &TranslationDomain::get_translation_object);
	ClassDB::bind_method("add_translation", &TranslationDomain::add_translation);
	ClassDB::bind_method("remove_translation", &TranslationDomain::remove_translation);
	ClassDB::bind_method("clear", &TranslationDomain::clear);
	ClassDB::bind_method("get_translations", &TranslationDomain::get_translations);
	ClassDB::bind_method("has_translation_for_locale", &TranslationDomain::has_translation_for_locale);
	ClassDB::bind_method("has_translation", &TranslationDomain::has_translation);
	ClassDB::bind_method("find_translations", &TranslationDomain::find_translations);
	ClassDB::bind_method("translate", &TranslationDomain::translate, StringName());
	ClassDB::bind_method("translate_plural", &TranslationDomain::translate_plural, StringName());
	ClassDB::bind_method("get_locale_override", &TranslationDomain::get_locale_override);
	ClassDB::bind_method("set_locale_override", &TranslationDomain::set_locale_override);
	ClassDB::bind_method("is_enabled", &TranslationDomain::is_enabled);
	ClassDB::bind_method("set_enabled", &TranslationDomain::set_enabled);
	ClassDB::bind_method("is_pseudolocalization_enabled", &TranslationDomain::is_pseudolocalization_enabled);
	ClassDB::bind_method("set_pseudolocalization_enabled", &TranslationDomain::set_pseudolocalization_enabled);
	ClassDB::bind_method("is_pseudolocalization_accents_enabled", &TranslationDomain::is_pseudolocalization_accents_enabled);
	ClassDB::bind_method("set_pseudolocalization_accents_enabled", &TranslationDomain::set_pseudolocalization_accents_enabled);
	ClassDB::bind_method("is_pseudolocalization_double_vowels_enabled", &TranslationDomain::is_pseudolocalization_double_vowels_enabled);
	ClassDB::bind_method("set_pseudolocalization_double_vowels_enabled", &TranslationDomain::set_pseudolocalization_double_vowels_enabled);
	ClassDB::bind_method("is_pseudolocalization_fake_bidi_enabled", &TranslationDomain::is_pseudolocalization_fake_bidi_enabled);
	ClassDB::bind_method("set_pseudolocalization_fake_bidi_enabled", &TranslationDomain::set_pseudolocalization_fake_bidi_enabled);
	ClassDB::bind_method("is_pseudolocalization_override_enabled", &TranslationDomain::is_pseudolocalization_override_enabled);
	ClassDB::bind_method("set_pseudolocalization_override_enabled", &TranslationDomain::set_pseudolocalization_override_enabled);
	ClassDB::bind_method("is_pseudolocalization_skip_placeholders_enabled", &TranslationDomain::is_pseudolocalization_skip_placeholders_enabled);
	ClassDB::bind_method("set_pseudolocalization_skip_placeholders_enabled", &TranslationDomain::set_pseudolocalization_skip_placeholders_enabled);
	ClassDB::bind_method("get_pseudolocalization_expansion_ratio", &TranslationDomain::get_pseudolocalization_expansion_ratio);
	ClassDB::bind_method("set_pseudolocalization_expansion_ratio", &TranslationDomain::set_pseudolocalization_expansion_ratio);
	ClassDB::bind_method("get_pseudolocalization_prefix", &TranslationDomain::get_pseudolocalization_prefix);
	ClassDB::bind_method("set_pseudolocalization_prefix", &TranslationDomain::set_pseudolocalization_prefix);
	ClassDB::bind_method("get_pseudolocalization_suffix", &TranslationDomain::get_pseudolocalization_suffix);
	ClassDB::bind_method("set_pseudolocalization_suffix", &TranslationDomain::set_pseudolocalization_suffix);
	ClassDB::bind_method("pseudolocalize", &TranslationDomain::pseudolocalize);

	// Each property names its setter first and its getter second, as text; the names must be the
	// ones bound above, so renaming a bound method means changing it here too.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "enabled"), "set_enabled", "is_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "pseudolocalization_enabled"), "set_pseudolocalization_enabled", "is_pseudolocalization_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "pseudolocalization_accents_enabled"), "set_pseudolocalization_accents_enabled", "is_pseudolocalization_accents_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "pseudolocalization_double_vowels_enabled"), "set_pseudolocalization_double_vowels_enabled", "is_pseudolocalization_double_vowels_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "pseudolocalization_fake_bidi_enabled"), "set_pseudolocalization_fake_bidi_enabled", "is_pseudolocalization_fake_bidi_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "pseudolocalization_override_enabled"), "set_pseudolocalization_override_enabled", "is_pseudolocalization_override_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "pseudolocalization_skip_placeholders_enabled"), "set_pseudolocalization_skip_placeholders_enabled", "is_pseudolocalization_skip_placeholders_enabled");
	ClassDB::add_property(cls, PropertyInfo(Variant::FLOAT, "pseudolocalization_expansion_ratio"), "set_pseudolocalization_expansion_ratio", "get_pseudolocalization_expansion_ratio");
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "pseudolocalization_prefix"), "set_pseudolocalization_prefix", "get_pseudolocalization_prefix");
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "pseudolocalization_suffix"), "set_pseudolocalization_suffix", "get_pseudolocalization_suffix");
}
