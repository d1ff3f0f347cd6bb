// Tests of TranslationDomain: the choice among catalogues by locale score, the fallback locale,
// the catalogue set, pseudolocalization, and objects translating through their domain.
#include "tests/core/string/translation_test_support.h"

#include "core/os/thread.h"

#include <atomic>
#include <string>

namespace {

// Each test gets a new domain made directly rather than through server->get_or_add_domain. It
// still takes its current locale from the server, so tests steer the choice of catalogue with
// server->set_locale.
class TranslationDomainTest : public TranslationTest {
protected:
	Ref<TranslationDomain> domain;
	void SetUp() override {
		TranslationTest::SetUp();
		domain.instantiate();
	}
	void TearDown() override {
		domain.unref();
		TranslationTest::TearDown();
	}
};

// These tests call pseudolocalize on the domain itself, so they need neither a catalogue nor the
// enabled switch.
class Pseudolocalization : public TranslationDomainTest {
protected:
	String pseudo(const char32_t *p_message) const { return domain->pseudolocalize(StringName(String(p_message))); }
};

// Pseudolocalization is on as well, so the plain results show that a disabled domain skips both
// the catalogues and the distortion. The plural choice left is the English one: 1 takes the
// singular, while 0, 2 and -1 take the plural.
TEST_F(TranslationDomainTest, DisabledDomainTranslatesNothing) {
	domain->add_translation(catalogue("en", { { "Hello", "Hi" } }));
	domain->set_pseudolocalization_enabled(true);
	domain->set_enabled(false);
	EXPECT_EQ(text_of(domain->translate("Hello")), "Hello");
	EXPECT_EQ(text_of(domain->translate_plural("apple", "apples", 1)), "apple");
	EXPECT_EQ(text_of(domain->translate_plural("apple", "apples", 0)), "apples");
	EXPECT_EQ(text_of(domain->translate_plural("apple", "apples", 2)), "apples");
	EXPECT_EQ(text_of(domain->translate_plural("apple", "apples", -1)), "apples");
}

TEST_F(TranslationDomainTest, BestMatchingCatalogueAnswers) {
	const Ref<Translation> de = catalogue("de", { { "Hello", "Hallo de" }, { "Bye", "Tschuss de" } });
	const Ref<Translation> de_de = catalogue("de_DE", { { "Hello", "Hallo de_DE" } });
	const Ref<Translation> fr = catalogue("fr", { { "Hello", "Bonjour" }, { "Only", "Seulement" } });
	domain->add_translation(de);
	domain->add_translation(de_de);
	domain->add_translation(fr);
	server->set_locale("de_DE");
	EXPECT_EQ(text_of(domain->translate("Hello")), "Hallo de_DE") << "the exact locale wins";
	EXPECT_EQ(text_of(domain->translate("Bye")), "Tschuss de") << "a catalogue that lacks the message gives way";
	EXPECT_EQ(text_of(domain->translate("Only")), "Only") << "another language never answers";
	EXPECT_EQ(domain->get_translation_object("de_DE"), de_de);
	// Against de_AT the catalogue de scores 5, as a missing country counts neither way, while
	// de_DE scores 4 because its country differs.
	EXPECT_EQ(domain->get_translation_object("de_AT"), de) << "no country scores above another country";
	EXPECT_EQ(domain->get_translation_object("ja"), Ref<Translation>());
}

// Both catalogues score alike, so only the order of add_translation separates them. For de each
// scores 10, which stops the search at the first. For de_AT each scores 5, and an equal score
// replaces the earlier pick.
TEST_F(TranslationDomainTest, TiesBetweenCataloguesOfOneLocale) {
	const Ref<Translation> first = catalogue("de", { { "Hello", "first" } });
	const Ref<Translation> second = catalogue("de", { { "Hello", "second" } });
	domain->add_translation(first);
	domain->add_translation(second);
	server->set_locale("de");
	EXPECT_EQ(text_of(domain->translate("Hello")), "first") << "an exact match ends the walk";
	server->set_locale("de_AT");
	EXPECT_EQ(text_of(domain->translate("Hello")), "second") << "a partial match lets the last one win";
}

// The choice of catalogues made for a locale follows every later change: a catalogue's locale, the
// set, and many catalogues of one language (more than a choice keeps).
TEST_F(TranslationDomainTest, ChoiceFollowsLaterChanges) {
	const Ref<Translation> first = catalogue("it", { { "Hello", "Ciao" } });
	const Ref<Translation> second = catalogue("es", { { "Hello", "Hola" } });
	domain->add_translation(first);
	domain->add_translation(second);
	server->set_locale("es");
	EXPECT_EQ(text_of(domain->translate("Hello")), "Hola");
	// The look-up above has already made a choice for es, and the catalogue now changes its locale
	// while staying in the set. The domain must notice without the catalogue being added again, or
	// the old choice would still answer.
	second->set_locale("pt");
	EXPECT_EQ(text_of(domain->translate("Hello")), "Hello") << "the catalogue left the locale";
	first->set_locale("es");
	EXPECT_EQ(text_of(domain->translate("Hello")), "Ciao") << "another catalogue joined it";
	domain->remove_translation(first);
	EXPECT_EQ(text_of(domain->translate("Hello")), "Hello") << "removed from the set";
	domain->add_translation(catalogue("es", { { "Hello", "Buenas" } }));
	EXPECT_EQ(text_of(domain->translate("Hello")), "Buenas") << "added to the set";
	domain->clear();
	EXPECT_EQ(text_of(domain->translate("Hello")), "Hello") << "the set cleared";

	// Twelve catalogues of one language, the one with the message last.
	for (int i = 0; i < 11; i++) {
		domain->add_translation(catalogue("es_MX", { { "Other", "Otro" } }));
	}
	// The locale is still es, so all twelve are partial matches. Hello is only in the last and
	// Other only in the eleven before it, so from whichever end the search starts, one look-up has
	// to pass over catalogues that lack its message.
	domain->add_translation(catalogue("es_ES", { { "Hello", "Hola ES" } }));
	EXPECT_EQ(text_of(domain->translate("Hello")), "Hola ES");
	EXPECT_EQ(text_of(domain->translate("Other")), "Otro");
}

TEST_F(TranslationDomainTest, NoFallbackBeforeTheSettings) {
	// The fallback locale is set by apply_project_settings, which has not run here. Since ja
	// scores 0 against en, the source texts come back.
	domain->add_translation(catalogue("en", { { "Hello", "Hello (en)" } }));
	server->set_locale("ja");
	EXPECT_EQ(text_of(domain->translate("Hello")), "Hello");
	EXPECT_EQ(text_of(domain->translate_plural("Hello", "Hellos", 2)), "Hellos");
}

TEST_F(TranslationDomainTest, LocaleOverride) {
	domain->add_translation(catalogue("fr", { { "Hello", "Bonjour" } }));
	domain->add_translation(catalogue("es", { { "Hello", "Hola" } }));
	server->set_locale("es");
	// The override is stored in standard form and outranks the server's locale, so fr answers as a
	// partial match for fr_CA. An empty string withdraws it and the server's es counts again.
	domain->set_locale_override("fr-CA");
	EXPECT_EQ(to_std(domain->get_locale_override()), "fr_CA");
	EXPECT_EQ(text_of(domain->translate("Hello")), "Bonjour");
	domain->set_locale_override("");
	EXPECT_EQ(text_of(domain->translate("Hello")), "Hola");
}

TEST_F(TranslationDomainTest, CatalogueSet) {
	const Ref<Translation> en = catalogue("en", {});
	const Ref<Translation> en_us = catalogue("en_US", {});
	domain->add_translation(en);
	// Adding the same object twice keeps one entry, hence the size of 2 below.
	domain->add_translation(en);
	domain->add_translation(en_us);
	EXPECT_EQ(domain->get_translations().size(), 2);
	EXPECT_EQ(domain->find_translations("en", true).size(), 1);
	EXPECT_EQ(domain->find_translations("en", false).size(), 2);
	EXPECT_TRUE(domain->has_translation_for_locale("en_GB", false));
	EXPECT_FALSE(domain->has_translation_for_locale("en_GB", true));

	{
		ErrorCapture capture;
		domain->add_translation(Ref<Translation>());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_translation.is_null()\" is true.");
		EXPECT_EQ(capture.errors[0].message, "Invalid translation provided.");
		// Removing a catalogue that is not in the set is silent, so the count stays at the one
		// error from the null catalogue.
		domain->remove_translation(catalogue("xx", {}));
		EXPECT_EQ(capture.errors.size(), 1u);
	}

	domain->clear();
	domain->add_translation(catalogue("fr", {}));
	domain->add_translation(catalogue("de", {}));
	domain->add_translation(catalogue("fr", {}));
	// Each locale is listed once, in the order in which it was first added.
	EXPECT_EQ(domain->get_loaded_locales(), PackedStringArray({ "fr", "de" }));
}

TEST_F(TranslationDomainTest, PseudolocalizationOfTranslateOnly) {
	domain->set_pseudolocalization_enabled(true);
	EXPECT_TRUE(same_text(domain->translate("Hello"), U"[\u0124\u00E9\u0142\u0142\u00F4]")) << "an unknown message is distorted too";
	EXPECT_EQ(text_of(domain->translate_plural("Hello", "Hellos", 2)), "Hellos");
}

TEST_F(Pseudolocalization, Defaults) {
	EXPECT_TRUE(same_text(pseudo(U"Hello"), U"[\u0124\u00E9\u0142\u0142\u00F4]")) << display_text(pseudo(U"Hello"));
	// The placeholder %d is kept whole. The m turns into two code points, the letter and a
	// combining mark, so the result can be longer than the message even without expansion.
	EXPECT_TRUE(same_text(pseudo(U"%d items"), U"[%d \u00ED\u0167\u00E9m\u0300\u0161]")) << display_text(pseudo(U"%d items"));
	// An empty message stays empty and gets no brackets.
	EXPECT_TRUE(same_text(pseudo(U""), U""));
	EXPECT_TRUE(same_text(pseudo(U"12 ,.!\u00E9\u0416"), U"[12 ,.!\u00E9\u0416]"));
	// A % at the end has no letter after it, so it is ordinary text.
	EXPECT_TRUE(same_text(pseudo(U"100%"), U"[100%]"));
}

TEST_F(Pseudolocalization, StepsAndOptions) {
	struct Case {
		const char *what;
		bool accents, doubled, bidi, override_, skip;
		float ratio;
		const char32_t *message;
		const char32_t *expected;
	};
	// Expansion puts length times ratio, halved and cut to a whole number, of underscores on each
	// side: 5 * 0.5 / 2 = 1.25 gives 1, 5 * 0.3 / 2 = 0.75 gives 0, and 2 * 4 / 2 gives 4.
	// Override writes one asterisk for each character outside a kept placeholder. Fake bidi closes
	// its run before a line feed or placeholder and opens a new one after it, which leaves an
	// empty pair when nothing follows.
	const Case cases[] = {
		{ "skip off", true, false, false, false, false, 0.0f, U"%d", U"[%d\u0301]" },
		{ "doubled vowels", true, true, false, false, true, 0.0f, U"Hello", U"[\u0124\u00E9\u00E9\u0142\u0142\u00F4\u00F4]" },
		{ "ratio 0.5", false, false, false, false, true, 0.5f, U"Hello", U"[_Hello_]" },
		{ "ratio 0.3", false, false, false, false, true, 0.3f, U"Hello", U"[Hello]" },
		{ "ratio 4", false, false, false, false, true, 4.0f, U"ab", U"[____ab____]" },
		{ "override", false, false, false, true, true, 0.0f, U"a %s b%", U"[**%s***]" },
		{ "override without skip", true, true, false, true, false, 0.0f, U"%s", U"[**]" },
		{ "% and another letter", false, false, false, true, true, 0.0f, U"%q", U"[**]" },
		{ "fake bidi", false, false, true, false, true, 0.0f, U"ab\ncd", U"[\u202Eab\u202C\n\u202Ecd\u202C]" },
		{ "fake bidi placeholder", false, false, true, false, true, 0.0f, U"a%s", U"[\u202Ea\u202C%s\u202E\u202C]" },
		{ "fake bidi final line feed", false, false, true, false, true, 0.0f, U"a\n", U"[\u202Ea\u202C\n\u202E\u202C]" },
	};
	for (const Case &c : cases) {
		// Every case sets all six options, because the domain is shared by the cases and would
		// carry a setting over.
		domain->set_pseudolocalization_accents_enabled(c.accents);
		domain->set_pseudolocalization_double_vowels_enabled(c.doubled);
		domain->set_pseudolocalization_fake_bidi_enabled(c.bidi);
		domain->set_pseudolocalization_override_enabled(c.override_);
		domain->set_pseudolocalization_skip_placeholders_enabled(c.skip);
		domain->set_pseudolocalization_expansion_ratio(c.ratio);
		const String got = pseudo(c.message);
		EXPECT_TRUE(same_text(got, c.expected)) << c.what << ": " << display_text(got);
	}
}

TEST_F(Pseudolocalization, PrefixSuffixAndNegativeRatio) {
	domain->set_pseudolocalization_accents_enabled(false);
	domain->set_pseudolocalization_prefix("<<");
	domain->set_pseudolocalization_suffix(">>");
	EXPECT_TRUE(same_text(pseudo(U"x"), U"<<x>>"));
	domain->set_pseudolocalization_expansion_ratio(-1.0f);
	{
		ErrorCapture capture;
		EXPECT_TRUE(same_text(pseudo(U"x"), U"<<x>>"));
		EXPECT_TRUE(capture.errors.empty()) << "length 1 with ratio -1 gives a count of 0";
	}
	ErrorCapture capture;
	// Here 4 * -1 / 2 gives a count of -2, which is reported, and the text comes back without
	// underscores.
	EXPECT_TRUE(same_text(pseudo(U"abcd"), U"<<abcd>>"));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Parameter count should be a positive number.");
}

TEST_F(Pseudolocalization, EveryLetterHasItsAccent) {
	const String got = pseudo(U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
	// Nine letters (F, Q, X, d, f, h, m, q, x) become the letter plus a combining mark, so the
	// result has 52 + 9 code points and two brackets.
	const char32_t *expected = U"[\u00C5\u00DF\u00C7\u00D0\u00C9F\u0301\u011C\u0124\u0128\u0134\u0138\u0141\u1E3E\u0439\u00D6\u1E54Q\u0301\u0158\u015C\u0166\u0168\u1E7C\u0174X\u0301\u0178\u017D"
								 U"\u00E1\u1E05\u0107d\u0301\u00E9f\u0301\u01F5h\u0300\u00ED\u01F0\u1E31\u0142m\u0300\u1F75\u00F4\u1E55q\u0301\u0155\u0161\u0167\u00FC\u1E7D\u0175x\u0301\u00FD\u017A]";
	EXPECT_TRUE(same_text(got, expected)) << display_text(got);
}

// ---- Objects translate through the domain that they name.

TEST_F(TranslationDomainTest, ObjectTranslationFollowsTheServer) {
	server->add_translation(catalogue("de", { { "Hello", "Hallo" } }));
	// A second catalogue of the same locale holds only the plural message, so tr and tr_n each
	// have to find the one that knows their text.
	const Ref<Translation> de_plural = catalogue("de", {});
	PackedStringArray forms;
	// Forms are stored in the order of the plural rule's results: index 0 serves a count of 1 and
	// index 1 a count of 4.
	forms.push_back("Apfel");
	forms.push_back(String::parse_utf8("\xc3\x84pfel"));
	de_plural->add_plural_message("apple", forms);
	server->add_translation(de_plural);
	server->get_or_add_domain("menus")->add_translation(catalogue("de", { { "Hello", "Servus" } }));

	Object *object = memnew(Object);
	EXPECT_EQ(to_std(object->tr("Hello")), "Hello");
	server->set_locale("de_DE");
	EXPECT_EQ(to_std(object->tr("Hello")), "Hallo");
	EXPECT_EQ(to_std(object->tr_n("apple", "apples", 1)), "Apfel");
	EXPECT_EQ(to_std(object->tr_n("apple", "apples", 4)), "\xc3\x84pfel");

	server->set_pseudolocalization_enabled(true);
	// The distortion is applied to the translated text: the second letter is the accented a of
	// Hallo, not the e of Hello.
	EXPECT_TRUE(same_text(object->tr("Hello"), U"[\u0124\u00E1\u0142\u0142\u00F4]"));
	server->set_pseudolocalization_enabled(false);

	object->set_translation_domain("menus");
	EXPECT_EQ(to_std(object->tr("Hello")), "Servus");
	// With message translation off the object returns the source text, although its domain has an
	// answer.
	object->set_message_translation(false);
	EXPECT_EQ(to_std(object->tr("Hello")), "Hello");
	memdelete(object);
}

// Objects translate from any thread while the locale changes: the locale, the domain map and the
// comparison memo are shared state (run under ThreadSanitizer in the sanitizer build).
TEST_F(TranslationDomainTest, TranslationFromSeveralThreads) {
	server->add_translation(catalogue("de", { { "Hello", "Hallo" } }));
	server->add_translation(catalogue("fr", { { "Hello", "Bonjour" } }));
	struct Shared {
		std::atomic<int> unexpected{ 0 };
		std::atomic<bool> stop{ false };
	} shared;
	const auto worker = [](void *p_data) {
		Shared *s = static_cast<Shared *>(p_data);
		Object *object = memnew(Object);
		for (int i = 0; i < 300; i++) {
			// The rounds rotate through the main domain, a and b. Nothing adds catalogues to a or
			// b, so Hello is as valid a result as the two translations.
			object->set_translation_domain(i % 3 == 0 ? StringName() : StringName(i % 3 == 1 ? "a" : "b"));
			const String t = object->tr("Hello");
			if (t != "Hallo" && t != "Bonjour" && t != "Hello") {
				s->unexpected++;
			}
			// Seven different pairs repeat over 300 rounds, so the threads both fill the
			// comparison memo and read it.
			TranslationServer::get_singleton()->compare_locales("de_" + itos(i % 7), "de");
		}
		memdelete(object);
	};
	Thread threads[3];
	for (Thread &thread : threads) {
		thread.start(worker, &shared);
	}
	// Meanwhile this thread switches the locale in every round, registers a or b, and removes a in
	// rounds 0, 50, 100 and 150, so the workers' look-ups meet a changing domain map.
	for (int i = 0; i < 200; i++) {
		server->set_locale(i % 2 ? "de" : "fr");
		server->get_or_add_domain(i % 2 ? "a" : "b");
		if (i % 50 == 0) {
			server->remove_domain("a");
		}
	}
	// The workers hold a pointer to shared, a local variable, and use the server, so they must be
	// joined before either goes away.
	for (Thread &thread : threads) {
		thread.wait_to_finish();
	}
	EXPECT_EQ(shared.unexpected.load(), 0);
}

} // namespace
