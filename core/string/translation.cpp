// Translation: insertion, look-up, erasure and listing of messages, the "messages" dictionary form,
// the plural rules of the catalogue and the look-up overrides of script and extension subclasses.
#include "core/string/translation.h"

#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "core/object/property_info.h"
#include "core/object/script_language.h"
#include "core/os/memory.h"
#include "core/string/plural_rules.h"
#include "core/string/translation_server.h"
#include "core/variant/array.h"
#include "core/variant/variant.h"

namespace {

// With this rule a count of 1 picks form 0 and any other count, 0 included, picks form 1.
// ensure_plural_rules() falls back to it last.
const char *const DEFAULT_PLURAL_RULES = "nplurals=2; plural=(n != 1);";

// Warns about keys that external tools cannot represent; the message is stored all the same.
void _check_for_incompatibility(const String &p_context, const String &p_source) {
	// An empty source text is only reported when the context is empty too; with a context the pair
	// still makes a distinct key.
	if (p_context.is_empty() && p_source.is_empty()) {
		WARN_MSG("Both context and the untranslated string are empty. This may cause issues with the translation system and external tools.");
	}
	// get_message_list() joins context and source with this same character, so a key that already
	// holds one cannot be split back without doubt.
	if (p_context.contains(String::chr(0x04))) {
		WARN_MSG(vformat("Found EOT character (0x04) within context '%s'. This may cause issues with the translation system and external tools.", p_context));
	}
	if (p_source.contains(String::chr(0x04))) {
		WARN_MSG(vformat("Found EOT character (0x04) within untranslated string '%s'. This may cause issues with the translation system and external tools.", p_source));
	}
}

} // namespace

// The context hash is mixed first and its result seeds the mixing of the source hash, so the order
// counts: a pair with context and source swapped normally lands elsewhere. The final mix spreads
// the bits over the whole word.
uint32_t Translation::MessageKey::hash(const MessageKey &p_key) {
	uint32_t h = hash_murmur3_one_32(p_key.context.hash());
	h = hash_murmur3_one_32(p_key.source.hash(), h);
	return hash_fmix32(h);
}

// ---- Overrides of script and extension subclasses.

ZN_OVERRIDABLE_DEFINE(Translation, get_message, "core/string/translation.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, StringName, StringName, StringName)
ZN_OVERRIDABLE_DEFINE(Translation, get_plural_message, "core/string/translation.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, StringName, StringName, StringName, int, StringName)

bool Translation::_override_get_message(const StringName &p_source, const StringName &p_context, StringName &r_message) const {
	return ZN_OVERRIDABLE_CALL(get_message, &r_message, p_source, p_context);
}

bool Translation::_override_get_plural_message(const StringName &p_source, const StringName &p_plural, int p_n, const StringName &p_context, StringName &r_message) const {
	return ZN_OVERRIDABLE_CALL(get_plural_message, &r_message, p_source, p_plural, p_n, p_context);
}

// ---- Messages.

void Translation::add_message(const StringName &p_source, const StringName &p_translated, const StringName &p_context) {
	_check_for_incompatibility(p_context, p_source);
	Vector<StringName> forms;
	forms.push_back(p_translated);
	message_map[MessageKey{ p_context, p_source }] = forms;
}

// Stores the forms in the order given, which must be the order of the plural rules' indices: with
// the default rules, form 0 is for a count of 1 and form 1 for the rest. The number of forms is
// not compared with the rules here; get_plural_message() checks the index at look-up.
void Translation::add_plural_message(const StringName &p_source, const Vector<String> &p_plural_xlated_texts, const StringName &p_context) {
	// An empty list is refused because get_message() reads form 0 of a found entry without
	// checking the size.
	CHECK_FAIL_MSG(p_plural_xlated_texts.is_empty(), "Parameter vector p_plural_xlated_texts passed in is empty.");
	Vector<StringName> forms;
	for (const String &form : p_plural_xlated_texts) {
		forms.push_back(StringName(form));
	}
	_check_for_incompatibility(p_context, p_source);
	message_map[MessageKey{ p_context, p_source }] = forms;
}

// Asks the subclass override first, then the map. For a plural message this gives form 0, and for
// an unknown key the empty name, which TranslationDomain takes as "no answer" and moves on to
// another catalogue.
StringName Translation::get_message(const StringName &p_source, const StringName &p_context) const {
	StringName answer;
	if (_override_get_message(p_source, p_context, answer)) {
		return answer;
	}
	const Vector<StringName> *forms = message_map.getptr(MessageKey{ p_context, p_source });
	return forms ? (*forms)[0] : StringName();
}

// Like get_message(), but the form is picked by the plural rules. p_plural is not part of the key;
// it is only handed to the override. The override is asked before the check on p_n, so it also
// sees negative counts.
StringName Translation::get_plural_message(const StringName &p_source, const StringName &p_plural, int p_n, const StringName &p_context) const {
	StringName answer;
	if (_override_get_plural_message(p_source, p_plural, p_n, p_context, answer)) {
		return answer;
	}
	CHECK_FAIL_V_MSG(p_n < 0, StringName(), "N passed into translation to get a plural message should not be negative. For negative numbers, use singular translation please. Search \"gettext PO Plural Forms\" online for details on translating negative numbers.");

	const Vector<StringName> *msgstrs = message_map.getptr(MessageKey{ p_context, p_source });
	if (!msgstrs) {
		return StringName();
	}
	// The rules are only built once the message is known to exist, so a miss costs no parsing.
	const int index = ensure_plural_rules()->evaluate(p_n);
	// The rules and the stored list are set independently and may disagree. Under the default
	// rules a count of 5 gives index 1, so an entry made by add_message(), with one form, ends
	// here with an error and the empty name.
	CHECK_INDEX_V_MSG(index, msgstrs->size(), StringName(), "Plural index returned or number of plural translations is not valid.");
	return (*msgstrs)[index];
}

// Removes the entry with all its forms; the context must match the one it was added with.
void Translation::erase_message(const StringName &p_source, const StringName &p_context) {
	message_map.erase(MessageKey{ p_context, p_source });
}

// Appends to r_messages without clearing it. A message with a context is listed as context,
// character 0x04, source, so "Open" in context "menu" stays distinct from a plain "Open".
void Translation::get_message_list(List<StringName> *r_messages) const {
	for (const KeyValue<MessageKey, Vector<StringName>> &E : message_map) {
		if (E.key.context != StringName()) {
			r_messages->push_back(StringName(String(E.key.context) + String::chr(0x04) + String(E.key.source)));
		} else {
			r_messages->push_back(E.key.source);
		}
	}
}

// Goes through the virtual get_message_list(), so a subclass that overrides that one changes this
// list as well.
Vector<String> Translation::_get_message_list() const {
	List<StringName> names;
	get_message_list(&names);
	Vector<String> out;
	for (const StringName &name : names) {
		out.push_back(name);
	}
	return out;
}

// Counts keys, not forms: a message with three plural forms counts once.
int Translation::get_message_count() const {
	return int(message_map.size());
}

// Flattens the forms of all messages into one list, without their keys, so it can be longer than
// get_message_count().
Vector<String> Translation::get_translated_message_list() const {
	Vector<String> out;
	for (const KeyValue<MessageKey, Vector<StringName>> &E : message_map) {
		for (const StringName &form : E.value) {
			out.push_back(form);
		}
	}
	return out;
}

// ---- Dictionary form.

void Translation::_set_messages(const Dictionary &p_messages) {
	message_map.clear();
	for (const Variant &key : p_messages.list_keys()) {
		const Variant value = p_messages[key];
		switch (key.get_type()) {
			case Variant::STRING:
			case Variant::STRING_NAME: {
				const StringName source = key;
				_check_for_incompatibility(String(), source);
				Vector<StringName> forms;
				forms.push_back(StringName(value));
				message_map[MessageKey{ StringName(), source }] = forms;
			} break;
			case Variant::ARRAY: {
				const Array key_array = key;
				if (key_array.size() < 2) {
					// Both the context and the source text are needed to make a key.
					WARN_MSG(vformat("Invalid key in messages dictionary: an Array key needs a context and a source text, got %d element(s).", key_array.size()));
					continue;
				}
				const StringName context = key_array[0];
				const StringName source = key_array[1];
				const Array storage_value = value;
				// Skipping empty form arrays keeps the rule that a stored list has at least one
				// form, as add_plural_message() does.
				CHECK_CONTINUE_MSG(storage_value.is_empty(), vformat("No translated strings for untranslated string '%s' with context '%s'.", source, context));
				Vector<StringName> forms;
				for (int i = 0; i < storage_value.size(); i++) {
					forms.push_back(StringName(storage_value[i]));
				}
				_check_for_incompatibility(context, source);
				message_map[MessageKey{ context, source }] = forms;
			} break;
			default:
				WARN_MSG(vformat("Invalid key type in messages dictionary: %s.", Variant::get_type_name(key.get_type())));
				break;
		}
	}
}

// Writes each entry in the array shape, even one without a context or with a single form, so
// _set_messages() reads the result back through its array case and loses no plural forms.
Dictionary Translation::_get_messages() const {
	Dictionary out;
	for (const KeyValue<MessageKey, Vector<StringName>> &E : message_map) {
		Array key;
		key.push_back(E.key.context);
		key.push_back(E.key.source);
		Array forms;
		for (const StringName &form : E.value) {
			forms.push_back(form);
		}
		out[key] = forms;
	}
	return out;
}

// ---- Locale and plural rules.

void Translation::_clear_plural_rules() const {
	if (cached_plural_rules) {
		memdelete(cached_plural_rules);
		cached_plural_rules = nullptr;
	}
}

std::atomic<uint64_t> Translation::locale_change_count{ 0 };

// Without a server the locale is kept exactly as given. The change count rises after the new
// locale is stored, and rises even if the locale is the same; TranslationDomain compares it to see
// whether its kept choice of catalogues is out of date.
void Translation::set_locale(const String &p_locale) {
	TranslationServer *server = TranslationServer::get_singleton();
	locale = server ? server->standardize_locale(p_locale) : p_locale;
	locale_change_count.fetch_add(1, std::memory_order_acq_rel);
	// Rules from an override do not depend on the locale.
	if (plural_rules_override.is_empty()) {
		_clear_plural_rules();
	}
}

// The new text is not parsed here. Dropping the cache makes the next ensure_plural_rules() read
// it, and setting an empty text brings back the rules of the locale.
void Translation::set_plural_rules_override(const String &p_rules) {
	plural_rules_override = p_rules;
	_clear_plural_rules();
}

// Tries three sources in turn: the override, the server's rules for the locale, the built-in
// default. A source that is empty or leaves the pointer null passes on to the next. The catalogue
// owns the result, so callers must not delete it or keep it past a change of locale or override.
PluralRules *Translation::ensure_plural_rules() const {
	if (cached_plural_rules) {
		return cached_plural_rules;
	}
	if (!plural_rules_override.is_empty()) {
		cached_plural_rules = PluralRules::parse(plural_rules_override);
	}
	if (!cached_plural_rules) {
		TranslationServer *server = TranslationServer::get_singleton();
		const String rules = server ? server->get_plural_rules(locale) : String();
		if (!rules.is_empty()) {
			cached_plural_rules = PluralRules::parse(rules);
		}
	}
	if (!cached_plural_rules) {
		cached_plural_rules = PluralRules::parse(DEFAULT_PLURAL_RULES);
	}
	return cached_plural_rules;
}

int Translation::get_plural_form_count() const {
	return ensure_plural_rules()->get_nplurals();
}

Translation::~Translation() {
	_clear_plural_rules();
}

// A trailing StringName() is the default value of the method's last parameter, the context.
// Methods that take or give string lists are bound through their _bind wrappers, whose signatures
// use PackedStringArray.
void Translation::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("set_locale", &Translation::set_locale);
	ClassDB::bind_method("get_locale", &Translation::get_locale);
	ClassDB::bind_method("add_message", &Translation::add_message, StringName());
	ClassDB::bind_method("add_plural_message", &Translation::_add_plural_message_bind, StringName());
	ClassDB::bind_method("get_message", &Translation::get_message, StringName());
	ClassDB::bind_method("get_plural_message", &Translation::get_plural_message, StringName());
	ClassDB::bind_method("erase_message", &Translation::erase_message, StringName());
	ClassDB::bind_method("get_message_list", &Translation::_get_message_list_bind);
	ClassDB::bind_method("get_translated_message_list", &Translation::_get_translated_message_list_bind);
	ClassDB::bind_method("get_message_count", &Translation::get_message_count);
	ClassDB::bind_method("_set_messages", &Translation::_set_messages);
	ClassDB::bind_method("_get_messages", &Translation::_get_messages);
	ClassDB::bind_method("set_plural_rules_override", &Translation::set_plural_rules_override);
	ClassDB::bind_method("get_plural_rules_override", &Translation::get_plural_rules_override);

	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__get_message_method_info(), { "src_message", "context" }));
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__get_plural_message_method_info(), { "src_message", "src_plural_message", "n", "context" }));

	// Ties the catalogue's contents to the dictionary form, through the two methods above, under
	// the storage and internal usage flags.
	ClassDB::add_property(cls, PropertyInfo(Variant::DICTIONARY, "messages", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_INTERNAL), "_set_messages", "_get_messages");
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "locale", PROPERTY_HINT_LOCALE_ID), "set_locale", "get_locale");
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "plural_rules_override"), "set_plural_rules_override", "get_plural_rules_override");
}
