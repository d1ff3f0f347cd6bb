// TranslationDomain: a set of catalogues that translates messages for a locale. It picks the
// catalogue whose locale best matches, falls back to the server's fallback locale, and can distort
// results for testing layouts (pseudolocalization).
#pragma once

#include "core/object/ref_counted.h"
#include "core/os/mutex.h"
#include "core/string/string_name.h"
#include "core/string/translation.h"
#include "core/string/ustring.h"
#include "core/templates/hash_set.h"
#include "core/variant/typed_array.h"

class TranslationDomain : public RefCounted {
	ZCLASS(TranslationDomain, RefCounted);

	bool enabled = true;
	String locale_override;
	HashSet<Ref<Translation>> catalogues;
	// Counts the changes of the catalogue set.
	uint64_t set_changes = 0;

	// The catalogues that can answer for one locale (score above 0), in set order with their
	// scores: scoring every catalogue on every look-up would cost one locale comparison each.
	// The last two locales asked for (the locale and the fallback) are kept; a choice made before
	// the set or any catalogue's locale changed is made again.
	static constexpr int CHOICE_INLINE_CANDIDATES = 8;
	struct LocaleChoice {
		String locale;
		uint64_t set_changes = 0;
		uint64_t locale_changes = 0;
		bool valid = false;
		// More candidates than the inline room: the look-up scores every catalogue instead.
		bool too_many = false;
		int count = 0;
		Ref<Translation> candidates[CHOICE_INLINE_CANDIDATES];
		int scores[CHOICE_INLINE_CANDIDATES] = {};
	};
	mutable BinaryMutex choice_lock;
	mutable LocaleChoice choices[2];
	mutable int next_choice = 0;

	bool pseudolocalization_enabled = false;
	bool pseudolocalization_accents_enabled = true;
	bool pseudolocalization_double_vowels_enabled = false;
	bool pseudolocalization_fake_bidi_enabled = false;
	bool pseudolocalization_override_enabled = false;
	bool pseudolocalization_skip_placeholders_enabled = true;
	float pseudolocalization_expansion_ratio = 0.0f;
	String pseudolocalization_prefix = "[";
	String pseudolocalization_suffix = "]";

	// Records a change of the catalogue set and drops the kept choices.
	void _set_changed();
	// The locale a look-up is made for: the override when set, else the server's locale.
	String _lookup_locale() const;
	// The answer of the best-matching catalogue for p_locale; the empty name when none answers.
	template <typename Lookup>
	StringName _best_answer(const String &p_locale, const Lookup &p_lookup) const;

	// The steps of pseudolocalization, in the order they are applied.
	bool _is_placeholder(const String &p_text, int p_index) const;
	String _replace_with_asterisks(const String &p_message) const;
	String _double_vowels(const String &p_message) const;
	String _replace_with_accented_string(const String &p_message) const;
	String _wrap_with_fakebidi_characters(const String &p_message) const;
	String _add_padding(const String &p_message, int p_length) const;

protected:
	static void _bind_methods();

public:
	Ref<Translation> get_translation_object(const String &p_locale) const;
	void add_translation(const Ref<Translation> &p_translation);
	void remove_translation(const Ref<Translation> &p_translation);
	void clear();
	TypedArray<Translation> get_translations() const;
	bool has_translation_for_locale(const String &p_locale, bool p_exact) const;
	bool has_translation(const Ref<Translation> &p_translation) const;
	TypedArray<Translation> find_translations(const String &p_locale, bool p_exact) const;
	// The distinct locales of the catalogues, in the order they first appear.
	Vector<String> get_loaded_locales() const;
	// A copy of the catalogue set, in set order.
	HashSet<Ref<Translation>> get_translation_set() const { return catalogues; }

	StringName translate(const StringName &p_message, const StringName &p_context = StringName()) const;
	StringName translate_plural(const StringName &p_message, const StringName &p_message_plural, int p_n, const StringName &p_context = StringName()) const;

	String get_locale_override() const { return locale_override; }
	void set_locale_override(const String &p_locale);
	bool is_enabled() const { return enabled; }
	void set_enabled(bool p_enabled) { enabled = p_enabled; }

	bool is_pseudolocalization_enabled() const { return pseudolocalization_enabled; }
	void set_pseudolocalization_enabled(bool p_enabled) { pseudolocalization_enabled = p_enabled; }
	bool is_pseudolocalization_accents_enabled() const { return pseudolocalization_accents_enabled; }
	void set_pseudolocalization_accents_enabled(bool p_enabled) { pseudolocalization_accents_enabled = p_enabled; }
	bool is_pseudolocalization_double_vowels_enabled() const { return pseudolocalization_double_vowels_enabled; }
	void set_pseudolocalization_double_vowels_enabled(bool p_enabled) { pseudolocalization_double_vowels_enabled = p_enabled; }
	bool is_pseudolocalization_fake_bidi_enabled() const { return pseudolocalization_fake_bidi_enabled; }
	void set_pseudolocalization_fake_bidi_enabled(bool p_enabled) { pseudolocalization_fake_bidi_enabled = p_enabled; }
	bool is_pseudolocalization_override_enabled() const { return pseudolocalization_override_enabled; }
	void set_pseudolocalization_override_enabled(bool p_enabled) { pseudolocalization_override_enabled = p_enabled; }
	bool is_pseudolocalization_skip_placeholders_enabled() const { return pseudolocalization_skip_placeholders_enabled; }
	void set_pseudolocalization_skip_placeholders_enabled(bool p_enabled) { pseudolocalization_skip_placeholders_enabled = p_enabled; }
	float get_pseudolocalization_expansion_ratio() const { return pseudolocalization_expansion_ratio; }
	void set_pseudolocalization_expansion_ratio(float p_ratio) { pseudolocalization_expansion_ratio = p_ratio; }
	String get_pseudolocalization_prefix() const { return pseudolocalization_prefix; }
	void set_pseudolocalization_prefix(const String &p_prefix) { pseudolocalization_prefix = p_prefix; }
	String get_pseudolocalization_suffix() const { return pseudolocalization_suffix; }
	void set_pseudolocalization_suffix(const String &p_suffix) { pseudolocalization_suffix = p_suffix; }

	StringName pseudolocalize(const StringName &p_message) const;

	TranslationDomain() {}
};
