// Translation: one locale's message catalogue. For each context and source text it keeps the
// translated forms (form 0 the singular), and it owns the plural rules that pick a form for a count.
// Script and extension subclasses may answer look-ups themselves through _get_message and
// _get_plural_message.
#pragma once

#include "core/io/resource.h"
#include "core/object/overridable_slot.h"
#include "core/string/string_name.h"
#include "core/templates/hash_map.h"
#include "core/variant/dictionary.h"

#include <atomic>

class PluralRules;
class Translation;

// Catalogue references hash by the identity of the object they hold.
template <>
struct HashMapHasherFor<Ref<Translation>> {
	static uint32_t hash(const Ref<Translation> &p_ref) { return hash_uint64_to_32(uint64_t(uintptr_t(p_ref.ptr()))); }
};

class Translation : public Resource {
	ZCLASS(Translation, Resource);

public:
	// The key of a message: its context (the empty name when none) and its source text. Names are
	// interned, so equality is identity and the hash only combines the names' stored hashes.
	struct MessageKey {
		StringName context;
		StringName source;

		bool operator==(const MessageKey &p_other) const { return context == p_other.context && source == p_other.source; }
		static uint32_t hash(const MessageKey &p_key);
	};

	struct MessageKeyHasher {
		static uint32_t hash(const MessageKey &p_key) { return MessageKey::hash(p_key); }
	};

private:
	String locale = "en";
	static std::atomic<uint64_t> locale_change_count;
	HashMap<MessageKey, Vector<StringName>, MessageKeyHasher> message_map;
	mutable PluralRules *cached_plural_rules = nullptr;
	String plural_rules_override;
	// The look-ups a script or a native extension subclass may answer.
	ZN_OVERRIDABLE(get_message)
	ZN_OVERRIDABLE(get_plural_message)

	void _clear_plural_rules() const;
	bool _override_get_message(const StringName &p_source, const StringName &p_context, StringName &r_message) const;
	bool _override_get_plural_message(const StringName &p_source, const StringName &p_plural, int p_n, const StringName &p_context, StringName &r_message) const;
	PackedStringArray _get_message_list_bind() const { return _get_message_list(); }
	PackedStringArray _get_translated_message_list_bind() const { return get_translated_message_list(); }
	void _add_plural_message_bind(const StringName &p_source, const PackedStringArray &p_forms, const StringName &p_context) { add_plural_message(p_source, p_forms, p_context); }

protected:
	static void _bind_methods();

public:
	virtual Vector<String> _get_message_list() const;
	virtual Dictionary _get_messages() const;
	virtual void _set_messages(const Dictionary &p_messages);
	virtual void add_message(const StringName &p_source, const StringName &p_translated, const StringName &p_context = StringName());
	virtual void add_plural_message(const StringName &p_source, const Vector<String> &p_forms, const StringName &p_context = StringName());
	virtual StringName get_message(const StringName &p_source, const StringName &p_context = StringName()) const;
	virtual StringName get_plural_message(const StringName &p_source, const StringName &p_plural, int p_n, const StringName &p_context = StringName()) const;
	virtual void erase_message(const StringName &p_source, const StringName &p_context = StringName());
	virtual void get_message_list(List<StringName> *r_messages) const;
	virtual int get_message_count() const;
	virtual Vector<String> get_translated_message_list() const;

	void set_locale(const String &p_locale);
	String get_locale() const { return locale; }
	// Counts the locale changes of all catalogues, so that a choice of catalogues made for a
	// locale can tell that it may be out of date.
	static uint64_t get_locale_change_count() { return locale_change_count.load(std::memory_order_acquire); }
	void set_plural_rules_override(const String &p_rules);
	String get_plural_rules_override() const { return plural_rules_override; }

	// The catalogue's plural rules, made on first need; never null.
	PluralRules *ensure_plural_rules() const;
	// The number of plural forms the plural rules declare.
	int get_plural_form_count() const;

	Translation() {}
	~Translation() override;
};
