// Where a load really reads from: translation variants chosen by locale, ".remap" redirections,
// and ".import" files followed to the imported resource (with their queries and UID rewrite).

#include "tests/core/io/resource_format_test_support.h"
#include "tests/error_capture.h"

#include "core/io/resource_format_binary.h"
#include "core/io/resource_importer.h"
#include "core/io/resource_uid.h"
#include "core/string/translation_server.h"

#include <filesystem>

namespace {

// Fixture for the redirect tests. SetUp creates the translation server and the UID table when no
// singleton exists yet, and the two pointers stay null otherwise, so TearDown deletes just what
// this fixture made.
class ResourceRemapTest : public ResourceTestBase {
protected:
	// Test files are written under this folder, and the paths handed to the loader are built from
	// it through path() and touch().
	TempFolder dir;
	TranslationServer *server = nullptr;
	ResourceUID *uid_table = nullptr;

	void SetUp() override {
		ResourceTestBase::SetUp();
		register_resource_format_test_classes();
		if (!TranslationServer::get_singleton()) {
			server = memnew(TranslationServer);
		}
		if (!ResourceUID::get_singleton()) {
			uid_table = memnew(ResourceUID);
		}
	}
	void TearDown() override {
		// The list of variants is static and outlives the test object, so an entry left here would
		// redirect the same path in a later test.
		ResourceLoader::translation_remaps.clear();
		if (server) {
			memdelete(server);
		}
		if (uid_table) {
			memdelete(uid_table);
		}
		ResourceTestBase::TearDown();
	}
	// Gives the engine's String form of a file in the test folder. Expected and actual paths both
	// go through it, so they compare equal without further conversion.
	String path(const char *p_name) const { return to_engine(dir.join(p_name)); }
	// The default content is a placeholder: the locale test needs its variants to exist but does
	// not load them.
	void touch(const char *p_name, const std::string &p_text = "x") { write_file_bytes(dir.join(p_name), p_text); }
};

TEST_F(ResourceRemapTest, TranslationVariantsFollowTheLocale) {
	touch("a_de.png");
	touch("a_de_at.png");
	touch("a_fr.png");
	touch("a_hant.png");
	touch("a_hans.png");
	// A variant is written as "file:locale". The loop passes the whole text through path(), which
	// puts the folder in front and leaves the locale suffix at the end.
	struct Case {
		const char *locale;
		std::vector<const char *> variants;
		const char *want; // file name, or "" for the source path
		bool flagged;
	};
	// The rows pin the scoring. For de_CH, "de" beats "de_AT" although the latter comes second,
	// while two entries both tagged "de" go to the second one. In the first "fr" row the spaces
	// around the locale are ignored and an entry without a colon does not spoil the match.
	const Case cases[] = {
		{ "de_AT", { "a_de.png:de", "a_de_at.png:de_AT" }, "a_de_at.png", true },
		{ "de_AT", { "a_de_at.png:de_AT", "a_de.png:de" }, "a_de_at.png", true }, // identical ends the search
		{ "de_CH", { "a_de.png:de", "a_de_at.png:de_AT" }, "a_de.png", true }, // the bare language fits better than another country
		{ "de_CH", { "a_de_at.png:de", "a_de.png:de" }, "a_de.png", true }, // equal scores: the later wins
		{ "zh_TW", { "a_hant.png:zh_Hant", "a_hans.png:zh_Hans" }, "a_hant.png", true }, // the country implies its script
		{ "ja", { "a_de.png:de", "a_fr.png:fr" }, "", true }, // no match: the source, still flagged
		{ "fr", { "a_fr.png: fr ", "broken entry" }, "a_fr.png", true },
		{ "fr", { "a_missing.png:fr" }, "", true }, // the variant does not exist: fall back
	};
	// The source a.png is not written to disk, so the fallback rows show that path_remap hands it
	// back without needing the file.
	const String source = path("a.png");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.locale);
		TranslationServer::get_singleton()->set_locale(c.locale);
		Vector<String> variants;
		for (const char *v : c.variants) {
			variants.push_back(path(v));
		}
		// Assigning replaces the list of the previous row, so a variant from one case cannot win
		// in the next.
		ResourceLoader::translation_remaps[source] = variants;
		ErrorCapture capture;
		bool flagged = false;
		const String got = ResourceLoader::path_remap(source, &flagged);
		EXPECT_EQ(got, *c.want ? path(c.want) : source);
		EXPECT_EQ(flagged, c.flagged);
	}
	// A locale that is too short: reported, and the path stays.
	TranslationServer::get_singleton()->set_locale("d");
	ErrorCapture capture;
	bool flagged = false;
	EXPECT_EQ(ResourceLoader::path_remap(source, &flagged), source);
	EXPECT_FALSE(flagged);
	ASSERT_FALSE(capture.errors.empty());
	// The message holds the path as the test folder spells it, so the expected text is built at
	// run time and searched for inside the message.
	EXPECT_NE(capture.errors.back().message.find("Could not remap path '" + dir.join("a.png") + "' for translation as configured locale 'd' is invalid."), std::string::npos);
	// Paths without a list are not flagged.
	EXPECT_EQ(ResourceLoader::path_remap(path("other.png"), &flagged), path("other.png"));
	EXPECT_FALSE(flagged);
}

// Rewrites one.zres.remap for each row and asks where one.zres leads. Neither one.zres nor
// other.zres is created, so the answer depends on the ".remap" text alone and not on the target
// being there.
TEST_F(ResourceRemapTest, RemapFilesRedirect) {
	struct Case {
		const char *what;
		std::string text;
		bool redirected;
	};
	// The redirect holds when "path" is the first key met after the remap tag, and a repeated tag
	// does not matter. With "foo" in front, with a different section, or with text that cannot be
	// parsed, the original path comes back.
	const Case cases[] = {
		{ "path in a remap section", "[remap]\n\npath=\"" + dir.join("other.zres") + "\"\n", true },
		{ "two remap tags first", "[remap]\n[remap]\npath=\"" + dir.join("other.zres") + "\"\n", true },
		{ "another key first", "[remap]\nfoo=1\npath=\"" + dir.join("other.zres") + "\"\n", false },
		{ "another section", "[params]\npath=\"" + dir.join("other.zres") + "\"\n", false },
		{ "malformed", "[remap]\npath=\n", false },
		{ "empty", "", false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		write_file_bytes(dir.join("one.zres.remap"), c.text);
		ErrorCapture capture;
		EXPECT_EQ(ResourceLoader::path_remap(path("one.zres")), c.redirected ? path("other.zres") : path("one.zres"));
	}
}

// An importer that writes no file: its resources need no path in the ".import" file.
class FilelessImporter : public ResourceImporter {
	ZCLASS(FilelessImporter, ResourceImporter);

public:
	// ImportFileRules names this importer in its "importer=" key, so the two spellings must stay
	// the same.
	String get_importer_name() const override { return "fileless"; }
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back("txt"); }
	String get_save_extension() const override { return ""; }
	String get_resource_type() const override { return "TestDataResource"; }
};

// Adds the import loader, its UID writer and the binary loader to the remap fixture. The tests
// mostly call the importer directly. The binary loader is registered so that the imported ".res"
// file can be read once the ".import" file has been followed.
class ResourceImportTest : public ResourceRemapTest {
protected:
	Ref<ResourceFormatImporter> importer;
	Ref<ResourceFormatImporterSaver> importer_saver;
	Ref<ResourceFormatLoaderBinary> binary_loader;

	void SetUp() override {
		ResourceRemapTest::SetUp();
		importer.instantiate();
		importer_saver.instantiate();
		binary_loader.instantiate();
		ResourceLoader::add_resource_format_loader(binary_loader);
		ResourceLoader::add_resource_format_loader(importer);
	}
	// The loaders are unregistered while the references are still held, because removal identifies
	// them by reference. The loader list is static, so a loader left in it would take part in
	// later tests.
	void TearDown() override {
		ResourceLoader::remove_resource_format_loader(binary_loader);
		ResourceLoader::remove_resource_format_loader(importer);
		importer.unref();
		importer_saver.unref();
		binary_loader.unref();
		ResourceRemapTest::TearDown();
	}
};

// Saves a real resource, points icon.png.import at it and checks each query before loading. The
// picture itself is not written: the ".import" file next to its path is enough for the importer to
// accept it.
TEST_F(ResourceImportTest, ImportedSourceLoadsTheImportedFile) {
	Ref<TestDataResource> imported;
	imported.instantiate();
	imported->set_value(31);
	ResourceFormatSaverBinaryInstance saver;
	ASSERT_EQ(saver.save(path("imported.res"), imported, 0), OK);
	// The uid text is malformed on purpose. It must read as INVALID_ID further down without
	// spoiling the keys after it, and the [deps] section must not disturb what was read from
	// [remap].
	write_file_bytes(dir.join("icon.png.import"), "[remap]\n\nimporter=\"texture\"\ntype=\"TestDataResource\"\nuid=\"uid://bogus!\"\npath=\"" + dir.join("imported.res") + "\"\ngroup_file=\"g\"\nmetadata={\"a\": 1}\n\n[deps]\nsource_file=\"icon.png\"\n");

	EXPECT_TRUE(importer->recognize_path(path("icon.png")));
	EXPECT_TRUE(importer->is_imported(path("icon.png")));
	EXPECT_FALSE(importer->recognize_path(path("nothing.png")));
	EXPECT_EQ(importer->get_resource_type(path("icon.png")), "TestDataResource");
	EXPECT_EQ(importer->get_imported_path(path("icon.png")), path("imported.res"));
	EXPECT_EQ(importer->get_resource_uid(path("icon.png")), ResourceUID::INVALID_ID);
	EXPECT_TRUE(importer->is_import_valid(path("icon.png")));
	EXPECT_EQ(importer->get_import_group_file(path("icon.png")), "g");
	// The metadata arrives as a parsed Dictionary, not as text, so its entry compares equal to the
	// integer 1.
	EXPECT_EQ(Dictionary(importer->get_import_metadata(path("icon.png")))["a"], Variant(1));

	// Starts as FAILED so that the OK checked below has to come from load().
	Error err = FAILED;
	Ref<TestDataResource> loaded = importer->load(path("icon.png"), String(), &err);
	ASSERT_EQ(err, OK);
	ASSERT_TRUE(loaded.is_valid());
	EXPECT_EQ(loaded->get_value(), 31);
}

// Writes one ".import" text per row and checks the type, the valid flag and, where reading fails,
// the error that load() gives back.
TEST_F(ResourceImportTest, ImportFileRules) {
	struct Case {
		const char *what;
		const char *text;
		Error read; // the result of reading the remap section
		const char *type; // what get_resource_type answers
		bool valid;
	};
	// The first two rows differ only in the [deps] tag: a missing type is an error when another
	// section follows, but not when the file ends inside [remap]. A missing path is accepted when
	// the named importer is registered and writes no file. Rows that fail to read still count as
	// valid, since only "valid=false" clears that flag.
	const Case cases[] = {
		{ "only a remap section, no type", "[remap]\npath=\"res://x.res\"\n", OK, "", true },
		{ "another section without a type", "[remap]\npath=\"res://x.res\"\n[deps]\n", ERR_FILE_CORRUPT, "", true },
		{ "type without path or importer", "[remap]\ntype=\"TestDataResource\"\n[deps]\n", ERR_FILE_CORRUPT, "", true },
		{ "unknown importer without path", "[remap]\nimporter=\"nobody\"\ntype=\"TestDataResource\"\n[deps]\n", ERR_FILE_CORRUPT, "", true },
		{ "importer that writes no file", "[remap]\nimporter=\"fileless\"\ntype=\"TestDataResource\"\n[deps]\n", OK, "TestDataResource", true },
		{ "marked invalid", "[remap]\ntype=\"TestDataResource\"\npath=\"res://x.res\"\nvalid=false\n", OK, "TestDataResource", false },
		{ "first path wins", "[remap]\ntype=\"TestDataResource\"\npath=\"res://first.res\"\npath=\"res://second.res\"\n", OK, "TestDataResource", true },
		{ "syntax error", "[remap]\npath=\"res://x.res\"\ntype=Vector2(1,\n", ERR_PARSE_ERROR, "", true },
	};
	Ref<FilelessImporter> fileless;
	fileless.instantiate();
	// Must come before the loop: the "fileless" row is accepted because this importer can be found
	// by name, unlike "nobody".
	importer->add_importer(fileless);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		write_file_bytes(dir.join("src.txt.import"), c.text);
		ErrorCapture capture;
		EXPECT_EQ(importer->get_resource_type(path("src.txt")), c.type);
		EXPECT_EQ(importer->is_import_valid(path("src.txt")), c.valid);
		if (!c.valid) {
			EXPECT_EQ(importer->get_import_group_file(path("src.txt")), "");
		}
		// The rows that read well name no file this test writes, so loading is tried only for
		// those that must fail.
		if (c.read != OK) {
			Error err = OK;
			Ref<Resource> r = importer->load(path("src.txt"), String(), &err);
			EXPECT_EQ(err, c.read);
			EXPECT_TRUE(r.is_null());
			EXPECT_EQ(importer->get_imported_path(path("src.txt")), "");
		}
	}
	// Written again because the loop ended on the row with the syntax error.
	write_file_bytes(dir.join("src.txt.import"), "[remap]\ntype=\"TestDataResource\"\npath=\"res://first.res\"\npath=\"res://second.res\"\n");
	EXPECT_EQ(importer->get_imported_path(path("src.txt")), "res://first.res");
	// other.txt has no ".import" file, so the default order is the answer.
	EXPECT_EQ(importer->get_import_order(path("other.txt")), ResourceImporter::IMPORT_ORDER_DEFAULT);
	// The importer registered "txt" in lower case, so this shows that the extension match ignores
	// case.
	EXPECT_TRUE(importer->find_importer_for_file(path("SHOUT.TXT")) == fileless);
	importer->remove_importer(fileless);
}

// The file starts without a uid key. set_uid has to add one that the importer can read back, and
// the type read afterwards shows that the existing keys survive the rewrite.
TEST_F(ResourceImportTest, SetUidWritesTheImportFile) {
	write_file_bytes(dir.join("pic.png.import"), "[remap]\n\nimporter=\"texture\"\ntype=\"TestDataResource\"\npath=\"res://x.res\"\n");
	const ResourceUID::ID uid = ResourceUID::get_singleton()->create_id();
	ASSERT_EQ(importer_saver->set_uid(path("pic.png"), uid), OK);
	EXPECT_EQ(importer->get_resource_uid(path("pic.png")), uid);
	EXPECT_EQ(importer->get_resource_type(path("pic.png")), "TestDataResource");
	// Without a readable ".import" file nothing is written and the error comes back.
	EXPECT_NE(importer_saver->set_uid(path("none.png"), uid), OK);
	EXPECT_FALSE(std::filesystem::exists(dir.join("none.png.import")));
}

} // namespace
