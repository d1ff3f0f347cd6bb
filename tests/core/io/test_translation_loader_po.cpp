// Gettext catalogues through the resource loader: the PO text and the MO file compiled from it by
// GNU msgfmt (tools/make_translation_mo_fixtures.sh) give the same messages, plurals, contexts and
// locale; fuzzy entries are skipped; damaged files fail with the line that broke them.

#include "tests/core/io/resource_format_test_support.h"
#include "tests/error_capture.h"

#include "core/io/file_access.h"
#include "core/io/translation_loader_po.h"
#include "core/math/expression.h"
#include "core/string/translation.h"
#include "core/string/translation_server.h"

#include <string>
#include <vector>

namespace {

// Holds a gettext loader to exact results: good input must give the expected locale and messages,
// bad input a null translation with a given error code and message. Inline PO text is written to
// one file in the fixture's temporary folder and loaded back by path, so the path inside an
// expected message is known beforehand. Compiled input is a fixture from the test data folder, a
// byte-patched copy of it, or a file built in memory. The tests that read the good catalogue share
// one checker, so the text form, the compiled form and an already open file answer to the same
// tables.
std::string po_fixture_path(const char *p_name) {
	return std::string(ZUNAR_TEST_DATA_DIR) + "/translation_po/" + p_name;
}

// GoogleTest builds a new fixture object for each test, so the folder and loader are not shared
// between tests; inside one test, successive cases overwrite the same file.
class TranslationLoaderPOTest : public ResourceTestBase {
protected:
	TempFolder dir;
	Ref<TranslationLoaderPO> loader;
	// Stays null when a translation server already existed, which tells TearDown to delete only a
	// server made here.
	TranslationServer *server = nullptr;

	void SetUp() override {
		ResourceTestBase::SetUp();
		register_resource_format_test_classes();
		// SetUp runs before each test but class registration lasts for the whole process, so the
		// static flag lets it happen once.
		static bool registered = false;
		if (!registered) {
			registered = true;
			ClassDB::register_class<Expression>();
			ClassDB::register_class<Translation>();
		}
		if (!TranslationServer::get_singleton()) {
			server = memnew(TranslationServer);
		}
		loader.instantiate();
	}
	void TearDown() override {
		// Undoes SetUp in reverse: the loader is released while the server and the base class's
		// state still exist.
		loader.unref();
		if (server) {
			memdelete(server);
		}
		ResourceTestBase::TearDown();
	}
	String path(const char *p_name) const { return to_engine(dir.join(p_name)); }

	// Writes p_text as a PO file and loads it; r_error receives the load's error.
	Ref<Translation> load_po(const std::string &p_text, Error *r_error = nullptr) {
		write_file_bytes(dir.join("t.po"), p_text);
		// Starts as FAILED so that an OK seen by the caller must have been written by the load.
		Error err = FAILED;
		Ref<Translation> t = loader->load(path("t.po"), String(), &err);
		if (r_error) {
			*r_error = err;
		}
		return t;
	}
};

// The catalogue fixture, read from either format, holds the same translation.
void expect_catalogue(const Ref<Translation> &t) {
	// A failed ASSERT here leaves only this helper; the calling test carries on, for instance with
	// the next format.
	ASSERT_TRUE(t.is_valid());
	EXPECT_EQ(t->get_locale(), "de");
	struct Message {
		const char *source;
		const char *context;
		const char *want;
	};
	// The context is part of the key: "Open" gives "Öffnen" under "menu" and "Offen" without a
	// context.
	const Message messages[] = {
		{ "Hello", "", "Hallo" },
		{ "After fuzzy", "", "Nach unsicher" },
		{ "Open", "menu", "Öffnen" },
		{ "Open", "", "Offen" },
		{ "Quote \"and\" tab\t", "", "Zitat \"und\" Tab\t\\" },
		{ "Hello world", "", "Hallo Welt" },
	};
	for (const Message &m : messages) {
		SCOPED_TRACE(m.source);
		EXPECT_EQ(String(t->get_message(String::parse_utf8(m.source), m.context)), String::parse_utf8(m.want));
	}
	// The fuzzy entry is not stored.
	EXPECT_EQ(String(t->get_message("Unsure")), "");
	struct Plural {
		const char *source;
		const char *context;
		int n;
		const char *want;
	};
	// n selects the form: 1 takes the first, while 0, 3 and 7 take the second. The "%d" comes back
	// as it stands, since the lookup does not insert the number.
	const Plural plurals[] = {
		{ "One file", "", 1, "Eine Datei" },
		{ "One file", "", 0, "%d Dateien" },
		{ "One file", "", 7, "%d Dateien" },
		{ "One item", "disk", 1, "Ein Stück" },
		{ "One item", "disk", 3, "%d Stücke" },
	};
	for (const Plural &p : plurals) {
		SCOPED_TRACE(std::string(p.source) + " " + std::to_string(p.n));
		// The plural source text is passed empty, so the entry has to be found by singular text
		// and context alone.
		EXPECT_EQ(String(t->get_plural_message(p.source, "", p.n, p.context)), String::parse_utf8(p.want));
	}
	// This message exists only under the context "disk"; asking without a context gives an empty
	// string and does not fall back to that entry.
	EXPECT_EQ(String(t->get_plural_message("One item", "", 3)), "");
}

TEST_F(TranslationLoaderPOTest, TextAndCompiledCataloguesGiveTheSameTranslation) {
	for (const char *name : { "catalogue.po", "catalogue.mo" }) {
		SCOPED_TRACE(name);
		Error err = FAILED;
		Ref<Translation> t = loader->load(to_engine(po_fixture_path(name)), String(), &err);
		EXPECT_EQ(err, OK);
		expect_catalogue(t);
	}
}

TEST_F(TranslationLoaderPOTest, LoaderDescribesItsFormats) {
	List<String> extensions;
	loader->get_recognized_extensions(&extensions);
	ASSERT_EQ(extensions.size(), 2);
	EXPECT_EQ(extensions.front()->get(), "po");
	EXPECT_EQ(extensions.back()->get(), "mo");
	EXPECT_TRUE(loader->handles_type("Translation"));
	EXPECT_FALSE(loader->handles_type("Resource"));
	// The extension is matched without regard to case and as a whole, so "PO" counts but "pot"
	// does not.
	EXPECT_EQ(loader->get_resource_type("res://a/b.PO"), "Translation");
	EXPECT_EQ(loader->get_resource_type("res://a/b.mo"), "Translation");
	EXPECT_EQ(loader->get_resource_type("res://a/b.pot"), "");
	EXPECT_EQ(loader->get_resource_uid("res://a/b.po"), ResourceUID::INVALID_ID);
	EXPECT_TRUE(loader->has_custom_uid_support());
}

TEST_F(TranslationLoaderPOTest, HeaderSetsLocaleAndFuzzyMarksSkipTheNextEntry) {
	struct Case {
		const char *what;
		std::string text;
		const char *locale;
		std::vector<std::pair<const char *, const char *>> messages; // source, wanted translation
	};
	// Without a language line the locale is "en"; of "Language" and "X-Language" the later line
	// wins, in either order. A fuzzy mark drops one entry, so "c" still loads after the skipped
	// "a", and it never drops the header. Escapes are read in pairs: in "x\\" the second backslash
	// belongs to the first, so the next quote closes the string and "y" is ignored. Likewise \\n
	// gives a backslash and the letter n, not a line feed.
	const Case cases[] = {
		{ "no language", "msgid \"\"\nmsgstr \"Project-Id-Version: x\\n\"\n\nmsgid \"a\"\nmsgstr \"b\"\n", "en", { { "a", "b" } } },
		{ "later line wins", "msgid \"\"\nmsgstr \"Language: de\\nX-Language: fr\\n\"\n", "fr", {} },
		{ "X-Language first", "msgid \"\"\nmsgstr \"X-Language: pt_BR\\n\"\n\"Language: it\\n\"\n", "it", {} },
		{ "fuzzy header still read", "#, fuzzy\nmsgid \"\"\nmsgstr \"Language: de\\n\"\n\nmsgid \"a\"\nmsgstr \"b\"\n", "de", { { "a", "b" } } },
		{ "fuzzy anywhere in a comment", "msgid \"\"\nmsgstr \"Language: de\\n\"\n\n# this one is fuzzy too\nmsgid \"a\"\nmsgstr \"b\"\n\n# plain comment\nmsgid \"c\"\nmsgstr \"d\"\n", "de", { { "a", "" }, { "c", "d" } } },
		{ "fuzzy last entry", "msgid \"\"\nmsgstr \"Language: de\\n\"\n\n#, fuzzy\nmsgid \"a\"\nmsgstr \"b\"", "de", { { "a", "" } } },
		{ "empty translation stored", "msgid \"\"\nmsgstr \"Language: de\\n\"\n\nmsgid \"a\"\nmsgstr \"\"\n", "de", { { "a", "" } } },
		{ "text after the quote ignored, no final line feed", "msgid \"\"\nmsgstr \"Language: de\\n\"\nmsgid \"a\"  trailing\nmsgstr \"x\\\\\" \"y\"", "de", { { "a", "x\\" } } },
		{ "continuation lines", "msgid \"\"\nmsgstr \"Language: de\\n\"\n\nmsgid \"\"\n\"Hello \"\n\"world\"\nmsgstr \"\"\n\"Hallo \"\n\"Welt\"\n", "de", { { "Hello world", "Hallo Welt" } } },
		{ "escapes", "msgid \"\"\nmsgstr \"Language: de\\n\"\nmsgid \"a\\nb\\\"c\"\nmsgstr \"\\t\\\\n\"\n", "de", { { "a\nb\"c", "\t\\n" } } },
		{ "header last, without a line after", "msgid \"a\"\nmsgstr \"b\"\nmsgid \"\"\nmsgstr \"Language: es\\n\"", "es", { { "a", "b" } } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Error err = FAILED;
		Ref<Translation> t = load_po(c.text, &err);
		EXPECT_EQ(err, OK);
		ASSERT_TRUE(t.is_valid());
		EXPECT_EQ(t->get_locale(), c.locale);
		for (const auto &m : c.messages) {
			// An empty wanted text covers both a skipped entry and one stored with an empty
			// translation, as the lookup returns an empty string for either.
			EXPECT_EQ(String(t->get_message(m.first)), m.second) << m.first;
		}
	}
}

TEST_F(TranslationLoaderPOTest, PluralFormsFollowTheHeaderRules) {
	// Three forms, and a context that applies to a plural entry.
	const std::string text = "msgid \"\"\nmsgstr \"Language: pl\\n\"\n\"Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n\n"
							 "msgctxt \"c\"\nmsgid \"file\"\nmsgid_plural \"files\"\n\"ignored continuation\"\nmsgstr[0] \"plik\"\nmsgstr[1] \"pliki\"\nmsgstr[2] \"pli\"\n\"ków\"\n";
	Error err = FAILED;
	Ref<Translation> t = load_po(text, &err);
	ASSERT_EQ(err, OK);
	ASSERT_TRUE(t.is_valid());
	EXPECT_EQ(t->get_locale(), "pl");
	// 24 ends in 4 and 24 % 100 is at least 20, so it takes form 1. 12 ends in 2, but 12 % 100
	// lies between 10 and 19, so it falls through to form 2, as 5 does. "plików" also shows that
	// the continuation line was joined to msgstr[2].
	const std::pair<int, const char *> cases[] = { { 1, "plik" }, { 2, "pliki" }, { 24, "pliki" }, { 5, "plików" }, { 12, "plików" } };
	for (const auto &c : cases) {
		EXPECT_EQ(String(t->get_plural_message("file", "files", c.first, "c")), String::parse_utf8(c.second)) << c.first;
	}
}

TEST_F(TranslationLoaderPOTest, DamagedFilesFailWithTheirLine) {
	struct Case {
		std::string text;
		std::string message; // the reported message, with "%P" for the file path
	};
	const std::string two = "msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"; // lines 1-2
	const Case cases[] = {
		{ "msgid \"a\"\nmsgstr \"b\"\n", "No config found in file: '%P'." },
		{ "", "No config found in file: '%P'." },
		{ two + "msgid \"a\"\n", "Unexpected EOF while reading PO file at: %P:4." },
		{ two + "msgctxt \"x\"\n", "Unexpected EOF while reading PO file at: %P:4." },
		{ two + "msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[0] \"c\"\n", "Unexpected EOF while reading PO file at: %P:6." },
		{ "msgctxt \"x\"\n", "Unexpected 'msgctxt', was expecting 'msgid_plural' or 'msgstr' before 'msgctxt' while parsing: %P:1." },
		{ two + "msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[0] \"c\"\nmsgid \"d\"\nmsgstr \"e\"\n", "Number of 'msgstr[]' doesn't match with number of plural forms: %P:6." },
		{ two + "msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[0] \"c\"\nmsgstr[1] \"c\"\nmsgstr[2] \"c\"\n", "Unexpected plural form while parsing: %P:7." },
		{ "msgid \"\"\nmsgstr \"Language: de\\n\"\nmsgid \"a\"\nmsgid_plural \"b\"\n", "PO file uses 'msgid_plural' but 'Plural-Forms' is invalid or missing in header: %P:4." },
		// The header's forms are known from the msgid that follows it.
		{ two + "msgid_plural \"b\"\n", "PO file uses 'msgid_plural' but 'Plural-Forms' is invalid or missing in header: %P:3." },
		{ two + "msgid \"a\"\nmsgstr \"b\"\nmsgid_plural \"c\"\n", "Unexpected 'msgid_plural', was expecting 'msgid' before 'msgid_plural' while parsing: %P:5." },
		{ "msgid \"a\"\nmsgid \"b\"\n", "Unexpected 'msgid', was expecting 'msgstr' while parsing: %P:2." },
		{ two + "msgid \"a\"\nmsgstr[0] \"b\"\n", "Unexpected 'msgstr[]', was expecting 'msgid_plural' before 'msgstr[]' while parsing: %P:4." },
		{ "msgstr \"b\"\n", "Unexpected 'msgstr', was expecting 'msgid' before 'msgstr' while parsing: %P:1." },
		{ "msgid \"\"\nmsgstr \"Language: de\\n\"\nbogus line\n", "Invalid line 'bogus line' while parsing: %P:3." },
		{ "\"orphan string\"\n", "Invalid line '\"orphan string\"' while parsing: %P:1." },
		{ "msgid \"a\\\"\n", "Expected '\"' at end of message while parsing: %P:1." },
	};
	const std::string po_path = dir.join("t.po");
	for (const Case &c : cases) {
		std::string want = c.message;
		// Each message in the table must contain "%P": replace throws if find returns npos.
		want.replace(want.find("%P"), 2, po_path);
		SCOPED_TRACE(want);
		ErrorCapture capture;
		// Starts as OK, the opposite of the success tests, so the error code must come from the
		// load.
		Error err = OK;
		Ref<Translation> t = load_po(c.text, &err);
		EXPECT_TRUE(t.is_null());
		EXPECT_EQ(err, ERR_FILE_CORRUPT);
		ASSERT_FALSE(capture.errors.empty());
		EXPECT_EQ(capture.errors.back().message, want);
	}

	// A file that cannot be opened has its own error code, distinct from a damaged one, and its
	// message carries no line number.
	ErrorCapture capture;
	Error err = OK;
	EXPECT_TRUE(loader->load(path("missing.po"), String(), &err).is_null());
	EXPECT_EQ(err, ERR_CANT_OPEN);
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().message, "Cannot open file '" + dir.join("missing.po") + "'.");
}

TEST_F(TranslationLoaderPOTest, DamagedCompiledFilesFail) {
	std::string mo = read_file_bytes(po_fixture_path("catalogue.mo"));
	// Keeps the patched header bytes inside the file and makes the 30-byte cut below a real
	// shortening.
	ASSERT_GT(mo.size(), 40u);
	struct Case {
		const char *what;
		std::string bytes;
		const char *message; // start of the reported message
	};
	std::string version2 = mo;
	// Byte 4 ends up before the dot in the reported version and byte 6 after it, giving "2.3".
	version2[4] = 2;
	version2[6] = 3;
	std::string past_end = mo;
	past_end[12] = char(0xf0); // the source table starts far past the end of the file
	past_end[13] = char(0xff);
	std::string huge_length = mo;
	{
		// The first source entry claims almost 4 GiB.
		const uint32_t table = uint8_t(mo[12]) | (uint8_t(mo[13]) << 8) | (uint8_t(mo[14]) << 16) | (uint32_t(uint8_t(mo[15])) << 24);
		// The length is the first word of an entry and becomes 0xffffffff. Adding any nonzero
		// offset to it overflows 32 bits, so a bounds check done in that width would wrap and let
		// it pass.
		for (int i = 0; i < 4; i++) {
			huge_length[table + i] = char(0xff);
		}
	}
	std::string truncated = mo.substr(0, 30);
	// Every entry of one shared table points at the whole file: reading them all would take work
	// that grows with the square of the file size.
	std::string overlapping;
	{
		const uint32_t count = 4000;
		// 28 header bytes plus 4000 entries of 8 bytes make 32028, the exact file size. Each entry
		// (length 32028, offset 0) therefore fits on its own; only together, about 128 MB for one
		// pass over the table, are they unreasonable.
		const uint32_t length = 28 + 8 * count;
		// Both table offsets are 28, so source and translation entries share the same bytes.
		const uint32_t header[7] = { 0x950412de, 0, count, 28, 28, 0, 0 };
		overlapping.append(reinterpret_cast<const char *>(header), sizeof(header));
		for (uint32_t i = 0; i < count; i++) {
			const uint32_t entry[2] = { length, 0 };
			overlapping.append(reinterpret_cast<const char *>(entry), sizeof(entry));
		}
	}
	const Case cases[] = {
		{ "major version 2", version2, "Unsupported MO file %P, version 2.3." },
		{ "table past the end", past_end, "Corrupted MO file %P" },
		{ "entry length past the end", huge_length, "Corrupted MO file %P" },
		{ "truncated", truncated, "Corrupted MO file %P" },
		{ "entries overlapping the whole file", overlapping, "Corrupted MO file %P" },
		{ "big-endian is read as text", read_file_bytes(po_fixture_path("catalogue_big_endian.mo")), "Invalid line" },
	};
	const std::string mo_path = dir.join("t.mo");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		std::string want = c.message;
		// The last case's message has no "%P", so the replacement must be guarded here.
		if (want.find("%P") != std::string::npos) {
			want.replace(want.find("%P"), 2, mo_path);
		}
		write_file_bytes(mo_path, c.bytes);
		ErrorCapture capture;
		Error err = OK;
		Ref<Translation> t = loader->load(path("t.mo"), String(), &err);
		EXPECT_TRUE(t.is_null());
		EXPECT_EQ(err, ERR_FILE_CORRUPT);
		ASSERT_FALSE(capture.errors.empty());
		// rfind with position 0 can match only at the start, which makes this a prefix test; the
		// rest of the message is free.
		EXPECT_EQ(capture.errors.back().message.rfind(want, 0), 0u) << capture.errors.back().message;
	}
}

TEST_F(TranslationLoaderPOTest, ReadsAnAlreadyOpenFile) {
	Ref<FileAccess> f = FileAccess::open(to_engine(po_fixture_path("catalogue.po")), FileAccess::READ);
	ASSERT_TRUE(f.is_valid());
	f->get_line(); // the reader starts from the beginning whatever the position
	Error err = FAILED;
	// A static call on an open handle, so the fixture's loader object takes no part.
	Ref<Translation> t = TranslationLoaderPO::load_translation(f, &err);
	EXPECT_EQ(err, OK);
	expect_catalogue(t);
}

} // namespace
