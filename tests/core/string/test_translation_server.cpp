// Tests of TranslationServer: standard locale forms and similarity scores, the locale tables and
// their look-ups, locale digits, the current locale, domains and the tool locale.
#include "tests/core/string/translation_test_support.h"

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/message_queue.h"
#include "core/io/resource.h"
#include "core/os/main_loop.h"
#include "platform/linux/os_linux.h"

#include <functional>
#include <string>

namespace {

// These four fixtures add nothing to the base and only group the tests by name.
class TranslationServerLocales : public TranslationTest {};
class TranslationServerTables : public TranslationTest {};
class TranslationServerNumbers : public TranslationTest {};
class TranslationServerState : public TranslationTest {};

// Each row gives the standard form twice, without and with the language's default script and
// country. The two differ only where the language has defaults that the input leaves open.
TEST_F(TranslationServerLocales, StandardFormsWithAndWithoutDefaults) {
	struct Case {
		const char *input;
		const char *plain;
		const char *with_defaults;
	};
	// Parts are told apart by their exact spelling: the lower-case us in en-us is no country and
	// is dropped, while EN is kept as written. A modifier such as @latin turns into a script and
	// moves ahead of the country, so sr_RS@latin gives sr_Latn_RS. Old codes are replaced, as in
	// iw to he and UK to GB. A default script can depend on the country: zh alone takes Hans, but
	// zh_TW takes Hant.
	const Case cases[] = {
		{ "en-US", "en_US", "en_US" },
		{ "en-us", "en", "en" },
		{ "EN_us", "EN", "EN" },
		{ "zh", "zh", "zh_Hans_CN" },
		{ "zh_TW", "zh_TW", "zh_Hant_TW" },
		{ "zh_SG", "zh_SG", "zh_Hans_SG" },
		{ "sr", "sr", "sr_Cyrl" },
		{ "sr@latin", "sr_Latn", "sr_Latn" },
		{ "sr_RS@latin", "sr_Latn_RS", "sr_Latn_RS" },
		{ "pa", "pa", "pa_Arab_PK" },
		{ "pa_IN", "pa_IN", "pa_Guru_IN" },
		{ "az", "az", "az_Latn" },
		{ "ca@valencia", "ca_valencia", "ca_valencia" },
		{ "ca_ES_valencia", "ca_ES_valencia", "ca_ES_valencia" },
		{ "es_ES_tradnl", "es_ES_tradnl", "es_ES_tradnl" },
		{ "in", "id", "id" },
		{ "iw_IL", "he_IL", "he_IL" },
		{ "no_NO", "nb_NO", "nb_NO" },
		{ "C", "en", "en" },
		{ "en_UK", "en_GB", "en_GB" },
		{ "ja_Jpan", "ja", "ja" },
		{ "de_DE.UTF-8", "de", "de" },
		{ "es_419", "es", "es" },
		// A variant belongs to one language only; another language's variant is dropped.
		{ "de_DE_valencia", "de_DE", "de_DE" },
		{ "hi@devanagari", "hi_Deva", "hi_Deva" },
		{ "uz@cyrillic", "uz_Cyrl", "uz_Cyrl" },
		{ "", "", "" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(to_std(server->standardize_locale(c.input)), c.plain) << c.input;
		EXPECT_EQ(to_std(server->standardize_locale(c.input, true)), c.with_defaults) << c.input;
	}
}

TEST_F(TranslationServerLocales, SimilarityScores) {
	struct Case {
		const char *a;
		const char *b;
		int score;
	};
	// Equal full forms score 10 and different languages 0. The other rows add up from 5, plus 1
	// for each further part that agrees and minus 1 for each that differs, where a part missing on
	// one side counts nothing. Defaults are filled in first: zh_TW and zh_HK share Hant but not
	// the country, so 5 + 1 - 1 = 5, while zh_CN and zh_TW differ in both, giving 3.
	const Case cases[] = {
		{ "en_US", "en_GB", 4 },
		{ "en", "en_US", 5 },
		{ "zh_TW", "zh_HK", 5 },
		{ "zh_CN", "zh_TW", 3 },
		{ "sr", "sr_Latn", 4 },
		{ "sr_RS", "sr_ME", 3 },
		{ "ca_ES_valencia", "ca_ES", 6 },
		{ "zh", "zh_CN", 10 },
		{ "en_US", "en-US", 10 },
		{ "pt", "es", 0 },
		{ "fr_CA", "fr_CA", 10 },
		{ "", "", 10 },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(server->compare_locales(c.a, c.b), c.score) << c.a << " / " << c.b;
		// The pair in the other order is scored alike.
		EXPECT_EQ(server->compare_locales(c.b, c.a), c.score) << c.b << " / " << c.a;
		// A second look-up (from the memo) gives the same score.
		EXPECT_EQ(server->compare_locales(c.a, c.b), c.score) << c.a << " / " << c.b;
	}
}

TEST_F(TranslationServerLocales, LocaleNames) {
	struct Case {
		const char *locale;
		const char *name;
	};
	// The name is built from the standard form without defaults, so en_US shows no script. An
	// unknown code stands for itself, and a variant such as valencia is left out.
	const Case cases[] = {
		{ "zh_Hant_TW", "Chinese (Traditional Han), Taiwan" },
		{ "xx_YY", "xx, YY" },
		{ "sr@latin", "Serbian (Latin)" },
		{ "en_US", "English, United States of America" },
		{ "pt-BR", "Portuguese, Brazil" },
		{ "ca_ES_valencia", "Catalan, Spain" },
		{ "nb", "Norwegian Bokm\xc3\xa5l" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(to_std(server->get_locale_name(c.locale)), c.name) << c.locale;
	}
}

TEST_F(TranslationServerLocales, PluralRulesOfLocales) {
	EXPECT_EQ(to_std(server->get_plural_rules("pt_BR")), "nplurals=2; plural=(n > 1);");
	EXPECT_EQ(to_std(server->get_plural_rules("pt_PT")), "nplurals=2; plural=(n != 1);");
	EXPECT_EQ(to_std(server->get_plural_rules("pt-BR")), "nplurals=2; plural=(n > 1);") << "the language and country are tried after the exact text";
	// Worked through the rule, 21 gives form 0, 22 gives form 1, and 11 and 25 give form 2.
	EXPECT_EQ(to_std(server->get_plural_rules("ru_RU")), "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);");
	EXPECT_EQ(to_std(server->get_plural_rules("ja")), "nplurals=1; plural=0;");
	// An unknown language has no rule, and the result is an empty string.
	EXPECT_EQ(to_std(server->get_plural_rules("xx")), "");
	// Scottish Gaelic, whose code is spelled in pieces in the sources.
	const String gaelic = String("g") + "d";
	EXPECT_EQ(to_std(server->get_plural_rules(gaelic)), "nplurals=4; plural=(n==1 || n==11 ? 0 : n==2 || n==12 ? 1 : (n>=3 && n<=10) || (n>=13 && n<=19) ? 2 : 3);");
	EXPECT_EQ(to_std(server->get_language_name(gaelic)), "Scottish Gaelic");
	// The same two letters in upper case are a country code, looked up in a separate table.
	EXPECT_EQ(to_std(server->get_country_name(gaelic.to_upper())), "Grenada");
}

TEST_F(TranslationServerLocales, ScriptsOfLocales) {
	struct Case {
		const char *locale;
		const char *script;
		bool uses;
	};
	// A language can be written in several scripts, and each of them counts when the locale names
	// none: sr matches Latn and Cyrl, not just its default. A script named in the locale counts
	// even for the unknown language xx.
	const Case cases[] = {
		{ "sr", "Latn", true },
		{ "sr", "Cyrl", true },
		{ "zh_TW", "Hant", true },
		{ "en", "Cyrl", false },
		{ "en", "Latn", true }, // English lists Dsrt, Latn and Shaw.
		{ "nan", "Latn", true }, // nan has the scripts of both of its rows.
		{ "nan", "Hani", true },
		{ "xx_Cyrl", "Cyrl", true },
		{ "ja", "latn", false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(server->locale_uses_script(c.locale, c.script), c.uses) << c.locale << " " << c.script;
	}
}

TEST_F(TranslationServerTables, CodesNamesAndCounts) {
	const PackedStringArray languages = server->get_all_languages();
	// The exact counts and positions pin the tables down, so adding, removing or moving an entry
	// means updating these numbers.
	ASSERT_EQ(languages.size(), 616);
	EXPECT_EQ(to_std(languages[0]), "aa");
	EXPECT_EQ(to_std(languages[1]), "ab");
	EXPECT_EQ(to_std(languages[2]), "ace");
	EXPECT_EQ(to_std(languages[3]), "ach");
	// The order is not strictly alphabetical: ain comes before agr, and further down CQ directly
	// follows CR. Callers see the table order as it is.
	EXPECT_LT(languages.find("ain"), languages.find("agr"));
	EXPECT_EQ(to_std(languages[languages.size() - 1]), "zza");

	const PackedStringArray scripts = server->get_all_scripts();
	ASSERT_EQ(scripts.size(), 191);
	EXPECT_EQ(to_std(scripts[0]), "Adlm");
	EXPECT_EQ(to_std(scripts[190]), "Zanb");

	const PackedStringArray countries = server->get_all_countries();
	ASSERT_EQ(countries.size(), 261);
	EXPECT_EQ(countries.find("CR") + 1, countries.find("CQ"));

	struct Name {
		const char *code;
		const char *name;
	};
	// Names are compared as UTF-8 bytes. Some literals are split after an escape, because a hex
	// escape takes in every hex digit that follows: in \xa7 followed by al, the a would become
	// part of the escape. The unknown code qq comes back unchanged, like Qaaa and ZZ in the tables
	// below.
	const Name language_names[] = {
		{ "aa", "Afar" }, { "ab", "Abkhazian" }, { "ace", "Achinese" }, { "zh", "Chinese" }, { "en", "English" },
		{ "nan", "Min Nan Chinese" }, { "ase", "American Sign Language" }, { "tok", "Toki Pona" },
		{ "gom", "Goan Konkani" }, { "gwi", "Gwich\xca\xbc" "in" }, { "mgo", "Meta\xca\xbc" }, { "mi", "M\xc4\x81ori" },
		{ "miq", "M\xc3\xadskito" }, { "nb", "Norwegian Bokm\xc3\xa5l" }, { "pro", "Old Proven\xc3\xa7" "al" },
		{ "vo", "Volap\xc3\xbck" }, { "vro", "V\xc3\xb5ro" }, { "de", "German" }, { "fr", "French" },
		{ "qq", "qq" },
	};
	for (const Name &n : language_names) {
		EXPECT_EQ(to_std(server->get_language_name(n.code)), n.name) << n.code;
	}
	const Name script_names[] = {
		{ "Adlm", "Adlam" }, { "Arab", "Arabic" }, { "Cyrl", "Cyrillic" }, { "Deva", "Devanagari" },
		{ "Latn", "Latin" }, { "Hans", "Simplified Han" }, { "Hant", "Traditional Han" }, { "Bugi", "Buginese" },
		{ "Aghb", "Caucasian Albanian" }, { "Nshu", "N\xc3\xbcshu" }, { "Grek", "Greek" }, { "Qaaa", "Qaaa" },
	};
	for (const Name &n : script_names) {
		EXPECT_EQ(to_std(server->get_script_name(n.code)), n.name) << n.code;
	}
	const Name country_names[] = {
		{ "US", "United States of America" }, { "GB", "United Kingdom" }, { "TW", "Taiwan" },
		{ "CD", "Congo - Kinshasa" }, { "CG", "Congo - Brazzaville" }, { "SH", "St. Helena, Ascension and Tristan da Cunha" },
		{ "AC", "Ascension Island" }, { "AN", "Netherlands Antilles" }, { "CP", "Clipperton Island" },
		{ "CQ", "Island of Sark" }, { "DG", "Diego Garcia" }, { "EA", "Ceuta and Melilla" },
		{ "EU", "European Union" }, { "EZ", "Eurozone" }, { "FX", "France, Metropolitan" },
		{ "IC", "Canary Islands" }, { "TA", "Tristan da Cunha" }, { "XK", "Kosovo" },
		{ "AX", "\xc3\x85land Islands" }, { "BL", "St. Barth\xc3\xa9lemy" }, { "CI", "C\xc3\xb4te d'Ivoire" },
		{ "CW", "Cura\xc3\xa7" "ao" }, { "RE", "R\xc3\xa9union" }, { "DE", "Germany" }, { "ZZ", "ZZ" },
	};
	for (const Name &n : country_names) {
		EXPECT_EQ(to_std(server->get_country_name(n.code)), n.name) << n.code;
	}
}

// Every language, script and country name is the iso-codes name or one of the overrides the
// generator lists; the generator's output is what the server holds.
TEST_F(TranslationServerTables, NamesAreDecodedFromUtf8) {
	for (const String &code : server->get_all_languages()) {
		const String name = server->get_language_name(code);
		EXPECT_FALSE(name.is_empty()) << to_std(code);
		// U+FFFD is the replacement character that a failed UTF-8 decoding leaves behind.
		EXPECT_FALSE(name.contains(String::chr(0xFFFD))) << to_std(code);
	}
	for (const String &code : server->get_all_countries()) {
		// An unknown country returns its own code, so a name equal to the code would mean that the
		// entry is missing.
		EXPECT_NE(server->get_country_name(code), code) << to_std(code);
	}
}

TEST_F(TranslationServerTables, TablesAreRebuiltIdenticallyBySecondServer) {
	const PackedStringArray before = server->get_all_languages();
	// The tables are filled a second time while the server is alive. They have to be replaced and
	// not extended, or the script count would grow beyond 191.
	TranslationServer::init_locale_info();
	EXPECT_EQ(server->get_all_languages(), before);
	EXPECT_EQ(server->get_all_scripts().size(), 191);
}

TEST_F(TranslationServerNumbers, LocaleDigits) {
	// Both the comma and the point become U+066B in Arabic, and the e becomes two letters. Parsing
	// can therefore not tell the separators apart and returns a point for each: -1,234.5e3 comes
	// back as -1.234.5e3.
	const String arabic = server->format_number("-1,234.5e3", "ar");
	EXPECT_TRUE(same_text(arabic, U"-\u0661\u066B\u0662\u0663\u0664\u066B\u0665\u0627\u0633\u0663")) << display_text(arabic);
	EXPECT_EQ(to_std(server->parse_number(arabic, "ar")), "-1.234.5e3");

	struct Case {
		const char *locale;
		const char *number;
		const char32_t *formatted;
	};
	// Each locale replaces only the characters its row lists. Bengali changes the digits but keeps
	// the point and the E, and Persian keeps the percent sign, which get_percent_sign supplies
	// separately.
	const Case cases[] = {
		{ "fa", "12.5%", U"\u06F1\u06F2\u066B\u06F5%" },
		{ "bn", "0.9E2", U"\u09E6.\u09EFE\u09E8" },
		{ "ff", "7e1", U"\U0001E957\U0001E909\U0001E951" },
		{ "ccp_BD", "42", U"\U0001113A\U00011138" },
		{ "ar-EG", "12", U"12" }, // Matched by exact text only.
		{ "ar_EG", "12", U"\u0661\u0662" },
		{ "de", "1.5", U"1.5" },
	};
	for (const Case &c : cases) {
		const String formatted = server->format_number(c.number, c.locale);
		EXPECT_TRUE(same_text(formatted, c.formatted)) << c.locale << ": " << display_text(formatted);
		if (std::string(c.locale) != "ar-EG") {
			EXPECT_EQ(to_std(server->parse_number(formatted, c.locale)), c.number) << c.locale;
		}
	}

	EXPECT_TRUE(same_text(server->get_percent_sign("fa"), U"\u066A"));
	EXPECT_EQ(to_std(server->get_percent_sign("de")), "%");
	EXPECT_EQ(to_std(server->get_percent_sign("bn")), "%");
}

TEST_F(TranslationServerNumbers, EmptyLocaleIsReported) {
	ErrorCapture capture;
	EXPECT_EQ(to_std(server->format_number("12", "")), "12");
	EXPECT_EQ(to_std(server->parse_number("12", "")), "12");
	EXPECT_EQ(to_std(server->get_percent_sign("")), "%");
	// The three calls each report once and hand back a usable default: the input text, or a plain
	// percent sign.
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_locale.is_empty()\" is true. Returning: p_string");
	EXPECT_EQ(capture.errors[2].error, "Condition \"p_locale.is_empty()\" is true. Returning: \"%\"");
}

TEST_F(TranslationServerNumbers, LocalesWithScriptPartsHaveDigits) {
	const char *number_locales[] = { "ar", "sd_Arab_PK", "ff_Adlm_SN", "uz_Arab_AF", "mni_Beng_IN", "sat_Olck_IN", "dz_BT", "my_MM" };
	for (const char *locale : number_locales) {
		// A changed 0 shows that the locale has digits of its own. These names must match the
		// number table letter for letter, script part included, because the look-up does not
		// standardise them.
		EXPECT_NE(to_std(server->format_number("0", locale)), "0") << locale;
	}
}

TEST_F(TranslationServerState, SetLocaleStandardizesAndRejectsEmpty) {
	EXPECT_EQ(to_std(server->get_locale()), "en");
	server->set_locale("en-US");
	EXPECT_EQ(to_std(server->get_locale()), "en_US");
	{
		ErrorCapture capture;
		server->set_locale("");
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_locale.is_empty()\" is true.");
		EXPECT_EQ(capture.errors[0].message, "Locale cannot be an empty string.");
	}
	// The rejected empty locale leaves the earlier one in place.
	EXPECT_EQ(to_std(server->get_locale()), "en_US");
}

TEST_F(TranslationServerState, Domains) {
	// The empty name stands for the main domain, which exists from the start and cannot be
	// removed.
	EXPECT_EQ(server->get_or_add_domain(StringName()), server->get_main_domain());
	EXPECT_TRUE(server->has_domain(StringName()));
	EXPECT_FALSE(server->has_domain("menus"));
	const Ref<TranslationDomain> menus = server->get_or_add_domain("menus");
	EXPECT_TRUE(menus.is_valid());
	EXPECT_EQ(server->get_or_add_domain("menus"), menus);
	EXPECT_TRUE(server->has_domain("menus"));

	{
		ErrorCapture capture;
		server->remove_domain("never-added");
		EXPECT_TRUE(capture.errors.empty());
		server->remove_domain(StringName());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_domain == StringName()\" is true.");
		EXPECT_EQ(capture.errors[0].message, "Cannot remove main translation domain.");
	}
	server->remove_domain("menus");
	EXPECT_FALSE(server->has_domain("menus"));
	EXPECT_TRUE(menus.is_valid()) << "a removed domain lives on while referenced";
	// The variable menus still holds the old domain, so its address cannot be reused and the
	// comparison proves that a new object was made.
	EXPECT_NE(server->get_or_add_domain("menus"), menus);
}

TEST_F(TranslationServerState, ToolLocale) {
	EXPECT_EQ(to_std(server->get_tool_locale()), "") << "no translations and no fallback before the settings are applied";
	server->set_locale("de_AT");
	server->add_translation(catalogue("fr", {}));
	server->add_translation(catalogue("de", {}));
	// For de_AT, fr scores 0 and de matches in part, so de is the best loaded locale. The exact
	// de_AT added next takes over from it.
	EXPECT_EQ(to_std(server->get_tool_locale()), "de");
	server->add_translation(catalogue("de_AT", {}));
	EXPECT_EQ(to_std(server->get_tool_locale()), "de_AT");
	server->clear();
	EXPECT_TRUE(server->get_translations().is_empty());
}

TEST_F(TranslationServerState, MainDomainForwarding) {
	const Ref<Translation> de = catalogue("de", { { "Hello", "Hallo" } });
	server->add_translation(de);
	EXPECT_TRUE(server->has_translation(de));
	EXPECT_TRUE(server->has_translation_for_locale("de_DE", false));
	EXPECT_FALSE(server->has_translation_for_locale("de_DE", true));
	// The server hands these calls to its main domain, so partial matching works as it does there:
	// de serves de_CH when no closer catalogue is loaded.
	EXPECT_EQ(server->get_translation_object("de_CH"), de);
	EXPECT_EQ(server->find_translations("de", true).size(), 1);
	EXPECT_EQ(server->get_loaded_locales(), PackedStringArray({ "de" }));

	server->set_locale("de");
	EXPECT_EQ(text_of(server->translate("Hello")), "Hallo");
	// translate_text is static and finds the server through its singleton, so it gives the same
	// answer as the member call.
	EXPECT_EQ(to_std(TranslationServer::translate_text("Hello")), "Hallo");
	server->remove_translation(de);
	EXPECT_EQ(text_of(server->translate("Hello")), "Hello");
}

// Only the unit is looked up as a message; the number keeps its point in French too. 1536 bytes
// are 1.5 * 1024, and 1610612736 are 1.5 * 1024^3. The catalogue has no GiB, so that unit stays as
// it is.
TEST_F(TranslationServerState, SizeUnitsAreTranslated) {
	server->add_translation(catalogue("fr", { { "KiB", "Kio" }, { "B", "o" } }));
	EXPECT_EQ(to_std(String::humanize_size(1536)), "1.50 KiB");
	server->set_locale("fr_FR");
	EXPECT_EQ(to_std(String::humanize_size(1536)), "1.50 Kio");
	EXPECT_EQ(to_std(String::humanize_size(12)), "12 o");
	EXPECT_EQ(to_std(String::humanize_size(1610612736)), "1.50 GiB");
}

TEST_F(TranslationServerState, ExpressionMessagesAreTranslated) {
	// The key is the English error text itself, so changing the wording in Expression would leave
	// this entry unmatched.
	server->add_translation(catalogue("de", { { "self can't be used because instance is null (not passed)", "self ohne Objekt" } }));
	server->set_locale("de");
	Ref<Expression> expression;
	expression.instantiate();
	// Parsing self succeeds without an object. The missing instance shows only on execution.
	ASSERT_EQ(expression->parse("self"), OK);
	ErrorCapture capture;
	expression->execute(Array(), nullptr, false);
	EXPECT_TRUE(expression->has_execute_failed());
	EXPECT_EQ(to_std(expression->get_error_text()), "self ohne Objekt");
}

// The core singleton registration publishes the server by name; the server itself neither adds
// the entry when it is made nor removes it when it goes.
TEST_F(TranslationServerState, NeverPublishesOrWithdrawsItself) {
	EXPECT_EQ(TranslationServer::get_singleton(), server);
	Engine *engine = memnew(Engine);
	// The fixture's server is replaced while an Engine exists, so that one published by its
	// constructor would show up in has_singleton.
	memdelete(server);
	server = memnew(TranslationServer);
	EXPECT_EQ(TranslationServer::get_singleton(), server);
	EXPECT_FALSE(engine->has_singleton("TranslationServer"));
	engine->add_singleton(Engine::Singleton("TranslationServer", server));
	memdelete(server);
	// The entry outlives the server it points to, so the test asks only for its presence and does
	// not fetch the object.
	EXPECT_TRUE(engine->has_singleton("TranslationServer"));
	// A new server goes into the fixture's field, which would otherwise point to the deleted one
	// during teardown.
	server = memnew(TranslationServer);
	memdelete(engine);
}

// Written without a fixture, so that no server exists. The assertion also catches a server left
// over from an earlier test.
TEST(TranslationServerAbsent, TextsStayUntranslated) {
	ASSERT_EQ(TranslationServer::get_singleton(), nullptr);
	EXPECT_EQ(to_std(TranslationServer::translate_text("Hello")), "Hello");
	EXPECT_EQ(to_std(String::humanize_size(1536)), "1.50 KiB");
}

} // namespace

// ---- Project settings, with this machine's OS and a fresh settings store.


namespace {

// Adds an OS, a message queue and a settings store to the base fixture. They are built in that
// order and deleted in reverse, so that each can rely on the ones made before it.
class TranslationServerSettings : public TranslationTest {
protected:
	OS_Linux *os = nullptr;
	MessageQueue *queue = nullptr;
	ProjectSettings *settings = nullptr;

	static void do_nothing() {}

	void SetUp() override {
		TranslationTest::SetUp();
		os = memnew(OS_Linux);
		queue = memnew(MessageQueue(1));
		queue->push_callable(static_function_callable(&do_nothing));
		queue->flush();
		settings = memnew(ProjectSettings);
		// Runs whatever the making of the settings has queued, so that a test starts with an empty
		// queue.
		queue->flush();
	}
	void TearDown() override {
		memdelete(settings);
		// Calls still waiting are dropped rather than run, because the settings they might refer
		// to are already gone.
		queue->clear();
		memdelete(queue);
		memdelete(os);
		TranslationTest::TearDown();
	}
};

TEST_F(TranslationServerSettings, DefaultsAreDefinedAndApplied) {
	// The value is trimmed and standardised on its way to the current locale: the spaces go and
	// the hyphen becomes an underscore.
	settings->set_setting("internationalization/locale/test", "  de-AT ");
	server->apply_project_settings();
	EXPECT_EQ(to_std(server->get_locale()), "de_AT");
	EXPECT_EQ(to_std(server->get_fallback_locale()), "en");
	EXPECT_EQ(to_std(String(settings->get_setting("internationalization/pseudolocalization/prefix"))), "[");
	// Nothing here has set this key, so its presence shows that applying the settings also defines
	// the ones that are missing.
	EXPECT_TRUE(settings->has_setting("internationalization/pseudolocalization/skip_placeholders"));
	EXPECT_FALSE(server->is_pseudolocalization_enabled());

	// The fallback catalogue answers when no catalogue of the locale does.
	server->add_translation(catalogue("en", { { "Hello", "Hello (en)" } }));
	server->add_translation(catalogue("de", { { "Bye", "Tschuss" } }));
	EXPECT_EQ(text_of(server->translate("Hello")), "Hello (en)");
	EXPECT_EQ(text_of(server->translate("Bye")), "Tschuss");
	EXPECT_EQ(to_std(server->get_tool_locale()), "de");

	settings->set_setting("internationalization/locale/fallback", "x");
	server->apply_project_settings();
	EXPECT_EQ(text_of(server->translate("Hello")), "Hello") << "a fallback of one character is not used";
}

TEST_F(TranslationServerSettings, EmptyTestLocaleTakesTheOsLocale) {
	// The environment belongs to the whole process, so the old value is saved and put back for the
	// tests that follow. An empty value counts as unset.
	const String saved = os->get_environment("LC_ALL");
	os->set_environment("LC_ALL", "pt_BR.UTF-8");
	server->apply_project_settings();
	// The encoding is cut off before the locale is standardised: standardize_locale alone would
	// lose the country too, as it turns de_DE.UTF-8 into de.
	EXPECT_EQ(to_std(server->get_locale()), "pt_BR");
	if (saved.is_empty()) {
		os->unset_environment("LC_ALL");
	} else {
		os->set_environment("LC_ALL", saved);
	}
}

TEST_F(TranslationServerSettings, PseudolocalizationSettings) {
	settings->set_setting("internationalization/pseudolocalization/use_pseudolocalization", true);
	settings->set_setting("internationalization/pseudolocalization/replace_with_accents", false);
	settings->set_setting("internationalization/pseudolocalization/prefix", "{");
	server->apply_project_settings();
	EXPECT_TRUE(server->is_pseudolocalization_enabled());
	// The suffix was not set, so the default bracket closes the text.
	EXPECT_EQ(to_std(String(server->pseudolocalize("Hi"))), "{Hi]");

	settings->set_setting("internationalization/pseudolocalization/double_vowels", true);
	settings->set_setting("internationalization/pseudolocalization/suffix", "}");
	// Changed settings take effect only when they are read again. The prefix and the accents
	// setting from before still hold, so Hi gains only the doubled i and the new suffix.
	server->reload_pseudolocalization();
	EXPECT_EQ(to_std(String(server->pseudolocalize("Hi"))), "{Hii}");
	EXPECT_EQ(to_std(String(server->translate("Hi"))), "{Hii}");
}

TEST_F(TranslationServerSettings, SettingTranslationsReplaceTheDomainsCatalogues) {
	// The catalogue added beforehand is what the clearing is measured by.
	server->add_translation(catalogue("de", {}));
	server->load_setting_translations(server->get_main_domain());
	EXPECT_TRUE(server->get_translations().is_empty()) << "cleared also when the setting is missing";

	PackedStringArray paths;
	paths.push_back("res://missing.translation");
	settings->set_setting("internationalization/locale/translations", paths);
	server->add_translation(catalogue("de", {}));
	ErrorCapture capture; // The loader reports the missing file itself.
	server->load_setting_translations(server->get_main_domain());
	// A file that fails to load adds no entry, not even a null one, and the old catalogue is gone
	// all the same.
	EXPECT_TRUE(server->get_translations().is_empty());
}


// A main loop that counts the translation-changed notifications it receives.
class CountingMainLoop : public MainLoop {
	ZCLASS(CountingMainLoop, MainLoop);

public:
	int changes = 0;
	// Other notifications are ignored, so the count rises only with changes of translation.
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_TRANSLATION_CHANGED) {
			changes++;
		}
	}
};

// A resource that counts how often it is asked to reload its locale's variant.
class CountingRemappedResource : public Resource {
	ZCLASS(CountingRemappedResource, Resource);

public:
	int reloads = 0;
	void reload_from_path() override { reloads++; }
};

TEST_F(TranslationServerSettings, LocaleChangesReloadRemappedResourcesAndNotifyTheMainLoop) {
	server->apply_project_settings(); // defines the pseudolocalization settings read below
	// Moves away from the locale taken from the settings before the main loop and the resources
	// exist, so both counters start at 0.
	server->set_locale("ja");
	CountingMainLoop *main_loop = memnew(CountingMainLoop);
	os->set_main_loop(main_loop);
	Ref<CountingRemappedResource> remapped;
	remapped.instantiate();
	// Only a marked resource is reloaded on a change; the second one stays unmarked for
	// comparison.
	remapped->mark_translation_remapped(true);
	Ref<CountingRemappedResource> plain;
	plain.instantiate();

	struct Step {
		const char *what;
		std::function<void()> run;
		// The counts are running totals, and the same number is expected of notifications and
		// reloads. Setting de twice leaves both at 1, because an unchanged locale triggers
		// nothing.
		int changes; // counts after the step
	};
	const Step steps[] = {
		{ "new locale", [&] { server->set_locale("de"); }, 1 },
		{ "same locale after standardising", [&] { server->set_locale("de"); }, 1 },
		{ "another locale", [&] { server->set_locale("fr-CA"); }, 2 },
		{ "pseudolocalization switched on", [&] { server->set_pseudolocalization_enabled(true); }, 3 },
		{ "pseudolocalization reloaded", [&] { server->reload_pseudolocalization(); }, 4 },
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.what);
		step.run();
		EXPECT_EQ(main_loop->changes, step.changes);
		EXPECT_EQ(remapped->reloads, step.changes);
	}
	EXPECT_EQ(plain->reloads, 0);

	// Without a main loop the reload still happens.
	os->set_main_loop(nullptr);
	server->set_locale("it");
	// The reload count goes on from 4 to 5, while the detached loop stays at 4.
	EXPECT_EQ(remapped->reloads, 5);
	EXPECT_EQ(main_loop->changes, 4);

	remapped->mark_translation_remapped(false);
	// The OS was given a null main loop above, so it no longer points to this one when it is
	// deleted.
	memdelete(main_loop);
}

} // namespace
