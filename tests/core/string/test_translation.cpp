// Tests of Translation: insertion and look-up with contexts and plural forms, the warnings of keys
// that external tools cannot hold, the "messages" dictionary form and the plural rules a catalogue
// picks for its locale or override.
#include "tests/core/string/translation_test_support.h"

#include <string>

namespace {

// Exercises Translation through a fixture that gives each test a fresh catalogue in `t`. A test
// stores texts, looks them up again and compares the text, the counts and the reports gathered by
// an ErrorCapture, which is opened just before the calls it watches. Later tests put a script
// instance or a native extension in front of the stored messages and show that its answer wins.
// The last one recomputes the hash of a message key by hand.
class TranslationCatalogue : public TranslationTest {
protected:
	Ref<Translation> t;
	// The base class is set up first and torn down last, so the catalogue is created and released
	// while the base set-up is in force.
	void SetUp() override {
		TranslationTest::SetUp();
		t.instantiate();
	}
	void TearDown() override {
		t.unref();
		TranslationTest::TearDown();
	}
	static PackedStringArray forms(std::initializer_list<const char *> p_forms) {
		PackedStringArray out;
		for (const char *f : p_forms) {
			out.push_back(f);
		}
		return out;
	}
};

TEST_F(TranslationCatalogue, NewCatalogue) {
	EXPECT_EQ(to_std(t->get_locale()), "en");
	EXPECT_EQ(t->get_message_count(), 0);
	ErrorCapture capture;
	// A miss gives the empty name, not the source text, and reports nothing, so a caller can tell
	// "no translation" from a failure.
	EXPECT_EQ(t->get_message("anything"), StringName());
	EXPECT_EQ(t->get_plural_message("apple", "apples", 2), StringName());
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(TranslationCatalogue, MessagesAndContexts) {
	t->add_message("Open", "Offnen");
	// Same source and context, so this replaces the first text and the count stays 1. The literal
	// is split because a hex escape takes in every hex digit that follows: unsplit, the "ff" of
	// "ffnen" would become part of \x96.
	t->add_message("Open", String::parse_utf8("\xc3\x96" "ffnen"));
	EXPECT_EQ(t->get_message_count(), 1);
	EXPECT_EQ(text_of(t->get_message("Open")), "\xc3\x96" "ffnen");

	// The context is part of the key, so this is a second message beside the first. A look-up with
	// an unknown context does not fall back to the message without one.
	t->add_message("Open", "Offen", "state");
	EXPECT_EQ(t->get_message_count(), 2);
	EXPECT_EQ(text_of(t->get_message("Open", "state")), "Offen");
	EXPECT_EQ(t->get_message("Open", "other"), StringName());

	// Keys are listed in the order of insertion. A message without context is listed as its bare
	// source; with one, the context, U+0004 and the source are joined, which is why that character
	// inside either part draws a warning in the next test.
	const PackedStringArray keys = t->_get_message_list();
	ASSERT_EQ(keys.size(), 2);
	EXPECT_EQ(to_std(keys[0]), "Open");
	EXPECT_TRUE(same_text(keys[1], U"state\u0004Open"));

	t->erase_message("Open", "state");
	// Erasing a key that was never stored changes nothing: the count drops from 2 to 1 through the
	// first erase alone.
	t->erase_message("Missing");
	EXPECT_EQ(t->get_message_count(), 1);
	EXPECT_EQ(t->get_message("Open", "state"), StringName());
}

TEST_F(TranslationCatalogue, KeyWarningsStillStore) {
	ErrorCapture capture;
	t->add_message("", "empty");
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors[0].error, "Both context and the untranslated string are empty. This may cause issues with the translation system and external tools.");
	EXPECT_EQ(text_of(t->get_message("")), "empty");

	t->add_message("a", "b", String("x") + String::chr(4) + "y");
	ASSERT_EQ(capture.errors.size(), 2u);
	// rfind with position 0 can match only at the start, so this is a prefix test. The prefix ends
	// at the "x", just before the control character in the context.
	EXPECT_EQ(capture.errors[1].error.rfind("Found EOT character (0x04) within context 'x", 0), 0u);
	t->add_message(String("p") + String::chr(4) + "q", "r");
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[2].error.rfind("Found EOT character (0x04) within untranslated string 'p", 0), 0u);
	// All three questionable keys were stored; the warnings refuse nothing.
	EXPECT_EQ(t->get_message_count(), 3);
}

TEST_F(TranslationCatalogue, PluralForms) {
	{
		ErrorCapture capture;
		// Unlike a questionable key, an empty list of forms is an error and leaves the catalogue
		// untouched.
		t->add_plural_message("apple", PackedStringArray());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_plural_xlated_texts.is_empty()\" is true.");
		EXPECT_EQ(capture.errors[0].message, "Parameter vector p_plural_xlated_texts passed in is empty.");
		EXPECT_EQ(t->get_message_count(), 0);
	}
	// Three forms are stored although the default rules pick only index 0 or 1. The singular
	// look-up takes form 0, and the third form is reached only once the override below yields
	// index 2.
	t->add_plural_message("apple", forms({ "Apfel", "Apfel-n", "Apfel-3" }));
	EXPECT_EQ(text_of(t->get_message("apple")), "Apfel");
	EXPECT_EQ(t->get_translated_message_list(), forms({ "Apfel", "Apfel-n", "Apfel-3" }));

	// Default rules: n != 1.
	EXPECT_EQ(text_of(t->get_plural_message("apple", "apples", 1)), "Apfel");
	EXPECT_EQ(text_of(t->get_plural_message("apple", "apples", 0)), "Apfel-n");
	EXPECT_EQ(text_of(t->get_plural_message("apple", "apples", 2)), "Apfel-n");
	// The count comes from the rules, not from the three forms stored for "apple".
	EXPECT_EQ(t->get_plural_form_count(), 2);
	{
		ErrorCapture capture;
		EXPECT_EQ(t->get_plural_message("apple", "apples", -1), StringName());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_n < 0\" is true. Returning: StringName()");
		EXPECT_EQ(capture.errors[0].message, "N passed into translation to get a plural message should not be negative. For negative numbers, use singular translation please. Search \"gettext PO Plural Forms\" online for details on translating negative numbers.");
	}
	// Rules giving an index beyond the stored forms.
	t->add_plural_message("pear", forms({ "Birne", "Birnen" }));
	// These rules map 1 to index 0, 2 to index 1 and everything else to index 2. With n = 5,
	// "pear" has only indices 0 and 1, so the look-up reports and returns the empty name, while
	// "apple" has a third form and answers "Apfel-3".
	t->set_plural_rules_override("nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;");
	{
		ErrorCapture capture;
		EXPECT_EQ(t->get_plural_message("pear", "pears", 5), StringName());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Index index = 2 is out of bounds (msgstrs->size() = 2).");
		EXPECT_EQ(capture.errors[0].message, "Plural index returned or number of plural translations is not valid.");
	}
	EXPECT_EQ(text_of(t->get_plural_message("apple", "apples", 5)), "Apfel-3");
}

TEST_F(TranslationCatalogue, PluralRulesFollowLocaleAndOverride) {
	t->add_plural_message("file", forms({ "one", "few", "many" }));
	// The locale is stored with an underscore, and the region does not keep the Russian rules from
	// being found.
	t->set_locale("ru-RU");
	EXPECT_EQ(to_std(t->get_locale()), "ru_RU");
	EXPECT_EQ(t->get_plural_form_count(), 3);
	// In Russian, 21 ends in 1 without being 11 and takes form 0; 3 takes form 1; 11 is one of the
	// teens and takes form 2.
	EXPECT_EQ(text_of(t->get_plural_message("file", "files", 21)), "one");
	EXPECT_EQ(text_of(t->get_plural_message("file", "files", 3)), "few");
	EXPECT_EQ(text_of(t->get_plural_message("file", "files", 11)), "many");

	// The Russian rules have already been used here, so a change of locale must replace them. If
	// they stayed, the count would still be 3 and n = 3 would give "few".
	t->set_locale("ja");
	EXPECT_EQ(t->get_plural_form_count(), 1) << "without an override the rules follow the locale";
	EXPECT_EQ(text_of(t->get_plural_message("file", "files", 3)), "one");

	// With (n > 1), 1 gives index 0 and 2 gives index 1. "few" is simply the second stored form.
	t->set_plural_rules_override("nplurals=2; plural=(n > 1);");
	EXPECT_EQ(text_of(t->get_plural_message("file", "files", 1)), "one");
	EXPECT_EQ(text_of(t->get_plural_message("file", "files", 2)), "few");
	t->set_locale("ru");
	EXPECT_EQ(t->get_plural_form_count(), 2) << "an override does not depend on the locale";

	{
		ErrorCapture capture;
		// The locale is still "ru", hence 3 forms after the fallback. The capture spans both
		// calls, so the test does not depend on which of them reports the parse failure.
		t->set_plural_rules_override("nplurals=x;");
		EXPECT_EQ(t->get_plural_form_count(), 3) << "an override that fails to parse gives way to the locale's rules";
		EXPECT_FALSE(capture.errors.empty());
	}
	{
		ErrorCapture capture;
		t->set_locale("xx");
		t->set_plural_rules_override("broken");
		EXPECT_EQ(t->get_plural_form_count(), 2) << "and to n != 1 when the locale has none";
	}
}

TEST_F(TranslationCatalogue, DictionaryForm) {
	Dictionary in;
	// The short form: a bare string key is a source without context, and a bare string value is
	// its single translation. Reading it back gives the full form, an array of context and source
	// mapped to an array of forms.
	in["hello"] = "hola";
	t->_set_messages(in);
	const Dictionary out = t->_get_messages();
	ASSERT_EQ(out.size(), 1);
	Array key;
	key.push_back(StringName());
	key.push_back(StringName("hello"));
	ASSERT_TRUE(out.has(key));
	const Array value = out[key];
	ASSERT_EQ(value.size(), 1);
	EXPECT_EQ(text_of(StringName(value[0])), "hola");

	// The written form reads back to the same catalogue.
	Ref<Translation> copy;
	copy.instantiate();
	// The key parts are plain strings here, not names, and are accepted as well.
	Array plural_key;
	plural_key.push_back("ctx");
	plural_key.push_back("cat");
	Array plural_forms;
	plural_forms.push_back("Katze");
	plural_forms.push_back("Katzen");
	// The entry is added to a duplicate, so `out` keeps its single message.
	Dictionary more = out.duplicate();
	more[plural_key] = plural_forms;
	copy->_set_messages(more);
	EXPECT_EQ(copy->get_message_count(), 2);
	// The copy has the default rules, so n = 2 selects index 1, "Katzen".
	EXPECT_EQ(text_of(copy->get_plural_message("cat", "cats", 2, "ctx")), "Katzen");
	EXPECT_EQ(copy->_get_messages().size(), 2);
	EXPECT_EQ(Dictionary(copy->get("messages")).size(), 2);
}

TEST_F(TranslationCatalogue, DictionaryFormBadEntriesAreSkipped) {
	Dictionary in;
	// Three unusable entries come before a good one: a key of the wrong type, an empty list of
	// forms and a key array with one element. Each costs one report, in this order, and reading
	// goes on to "kept".
	in[5] = "five";
	Array no_forms_key;
	no_forms_key.push_back("");
	no_forms_key.push_back("empty");
	in[no_forms_key] = Array();
	Array short_key;
	short_key.push_back("only-one");
	in[short_key] = "x";
	in["kept"] = "behalten";

	ErrorCapture capture;
	t->_set_messages(in);
	EXPECT_EQ(t->get_message_count(), 1);
	EXPECT_EQ(text_of(t->get_message("kept")), "behalten");
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].error, "Invalid key type in messages dictionary: int.");
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors[1].error, "Condition \"storage_value.is_empty()\" is true. Continuing.");
	EXPECT_EQ(capture.errors[1].message, "No translated strings for untranslated string 'empty' with context ''.");
	EXPECT_NE(capture.errors[2].error.find("Array key needs a context and a source text"), std::string::npos) << capture.errors[2].error;
}

// A subclass whose script answers the look-up virtuals.
class AnsweringScript : public InertScriptInstance {
public:
	// Answers only when both the name and the argument count match. Anything else is marked as an
	// invalid method, which tells the caller that the script has no answer, as opposed to an empty
	// one.
	Variant callp(const StringName &p_method, const Variant **p_args, int p_count, Callable::CallError &r_error) override {
		if (p_method == StringName("_get_message") && p_count == 2) {
			r_error.error = Callable::CallError::CALL_OK;
			return "script:" + String(*p_args[0]);
		}
		if (p_method == StringName("_get_plural_message") && p_count == 4) {
			r_error.error = Callable::CallError::CALL_OK;
			return "plural:" + itos(int(*p_args[2]));
		}
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
	Ref<Script> get_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() override { return nullptr; }
};

TEST_F(TranslationCatalogue, ScriptAnswersLookups) {
	// The catalogue holds no messages, so the answers below can come only from the script. The
	// test does not delete the instance after handing it over.
	t->set_script_instance(memnew(AnsweringScript));
	EXPECT_EQ(text_of(t->get_message("unknown")), "script:unknown");
	EXPECT_EQ(text_of(t->get_plural_message("unknown", "unknowns", -4)), "plural:-4") << "a script answer is taken even for a negative n";
}

// ---- A native extension subclass answering the look-ups: each implementation receives the names
// by address (n as a 64-bit integer) and writes a name to the result location.
struct FakeCatalogueExtension {
	// What the latest call received. Both functions write last_context, so it has to be checked
	// before the next look-up.
	std::string last_source;
	std::string last_context;
	int64_t last_n = 0;
	// The hashes the look-up was asked with, kept for comparison with the expected signatures.
	uint32_t message_hash = 0;
	uint32_t plural_hash = 0;
};

// p_instance is the pointer given to attach. The result is assigned, not constructed in place, so
// r_ret must already hold a live StringName.
void ext_get_message(void *p_instance, const void **p_args, void *r_ret) {
	FakeCatalogueExtension *state = static_cast<FakeCatalogueExtension *>(p_instance);
	state->last_source = to_std(String(*static_cast<const StringName *>(p_args[0])));
	state->last_context = to_std(String(*static_cast<const StringName *>(p_args[1])));
	*static_cast<StringName *>(r_ret) = StringName("native:" + String(*static_cast<const StringName *>(p_args[0])));
}

void ext_get_plural_message(void *p_instance, const void **p_args, void *r_ret) {
	FakeCatalogueExtension *state = static_cast<FakeCatalogueExtension *>(p_instance);
	state->last_n = *static_cast<const int64_t *>(p_args[2]);
	state->last_context = to_std(String(*static_cast<const StringName *>(p_args[3])));
	*static_cast<StringName *>(r_ret) = StringName(String(*static_cast<const StringName *>(p_args[1])) + "#" + itos(state->last_n));
}

// catalogue_lookup ignores its first argument and finds the state through this pointer, so it must
// be set before either virtual is looked up.
FakeCatalogueExtension *catalogue_extension = nullptr;
// Returns the implementation's address for the two known names and null for others. The hash is
// recorded rather than checked here, leaving the comparison to the test.
void *catalogue_lookup(void *, const StringName *p_name, uint32_t p_hash) {
	const String name = *p_name;
	if (name == "_get_message") {
		catalogue_extension->message_hash = p_hash;
		return reinterpret_cast<void *>(&ext_get_message);
	}
	if (name == "_get_plural_message") {
		catalogue_extension->plural_hash = p_hash;
		return reinterpret_cast<void *>(&ext_get_plural_message);
	}
	return nullptr;
}

class ExtendedTranslation : public Translation {
	ZCLASS(ExtendedTranslation, Translation);

public:
	// Gives the test a public way to bind an extension record to one object; p_instance comes back
	// as the first argument of the ext_ functions.
	void attach(ObjectQZExtension *p_record, void *p_instance) { _set_extension(p_record, p_instance); }
};

TEST_F(TranslationCatalogue, NativeExtensionAnswersLookups) {
	ExtendedTranslation::initialize_class();
	FakeCatalogueExtension state;
	catalogue_extension = &state;
	ObjectQZExtension record;
	record.class_name = StringName("NativeCatalogue");
	record.parent_class_name = ExtendedTranslation::get_class_static();
	record.virtual_by_hash = catalogue_lookup;
	record.create_qztype();
	{
		// The inner block releases the object before `record` and `state`, whose addresses it was
		// given, go out of scope.
		Ref<ExtendedTranslation> native;
		native.instantiate();
		native->attach(&record, &state);
		native->add_message("stored", "kept");

		EXPECT_EQ(text_of(native->get_message("stored", "menu")), "native:stored") << "the extension answers before the catalogue";
		EXPECT_EQ(state.last_source, "stored");
		EXPECT_EQ(state.last_context, "menu");
		EXPECT_EQ(text_of(native->get_plural_message("apple", "apples", 5, "shop")), "apples#5");
		EXPECT_EQ(state.last_context, "shop");

		// The signatures an extension registers: const look-ups with names in and a name out.
		MethodInfo message_info(Variant::STRING_NAME, "_get_message", PropertyInfo(Variant::STRING_NAME, "src_message"), PropertyInfo(Variant::STRING_NAME, "context"));
		message_info.flags = METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST;
		MethodInfo plural_info(Variant::STRING_NAME, "_get_plural_message", PropertyInfo(Variant::STRING_NAME, "src_message"), PropertyInfo(Variant::STRING_NAME, "src_plural_message"), PropertyInfo(Variant::INT, "n"), PropertyInfo(Variant::STRING_NAME, "context"));
		plural_info.flags = METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST;
		// Virtuals are requested by name and hash, so a change to an argument or return type in
		// the engine's declaration would show up here as a different hash.
		EXPECT_EQ(state.message_hash, message_info.get_compatibility_hash());
		EXPECT_EQ(state.plural_hash, plural_info.get_compatibility_hash());
	}
}

TEST_F(TranslationCatalogue, ScriptPropertiesRoundTrip) {
	// Setting by property name normalises the locale just as set_locale does.
	t->set("locale", "pt-BR");
	EXPECT_EQ(to_std(t->get_locale()), "pt_BR");
	t->set("plural_rules_override", "nplurals=1; plural=0;");
	EXPECT_EQ(to_std(String(t->get("plural_rules_override"))), "nplurals=1; plural=0;");
	t->add_message("a", "b");
	const Dictionary stored = t->get("messages");
	EXPECT_EQ(stored.size(), 1);
}

TEST_F(TranslationCatalogue, MessageKeyHash) {
	// The two names' stored hashes through one Murmur3 step each, context first, then the finaliser.
	const StringName ctx("menu");
	const StringName src("Open");
	uint32_t h = 0x7F07C65;
	for (uint32_t k : { ctx.hash(), src.hash() }) {
		k *= 0xcc9e2d51u;
		// A rotation left by 15 bits (15 + 17 = 32); the one by 13 below works the same way. Each
		// step depends on the value left by the one before, so swapping context and source would
		// give another hash.
		k = (k << 15) | (k >> 17);
		k *= 0x1b873593u;
		h ^= k;
		h = (h << 13) | (h >> 19);
		h = h * 5 + 0xe6546b64u;
	}
	h ^= h >> 16;
	h *= 0x85ebca6bu;
	h ^= h >> 13;
	h *= 0xc2b2ae35u;
	h ^= h >> 16;
	EXPECT_EQ(Translation::MessageKey::hash({ ctx, src }), h);
	// A default name and one made from "" are the same null name, so a key without context hashes
	// the same however its empty context was written.
	EXPECT_EQ(Translation::MessageKey::hash({ StringName(), src }), Translation::MessageKey::hash({ StringName(""), src }));
}

} // namespace
