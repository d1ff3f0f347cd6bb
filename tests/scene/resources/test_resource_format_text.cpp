// The text resource format: round trips of every value type that load back equal (also equal to
// a binary load) and save again byte for byte, the exact text the saver writes, the header and
// dependency queries, the UID and dependency rewrites, and malformed files that must fail with
// the format's error and line.

#include "tests/core/io/resource_format_test_support.h"
#include "tests/error_capture.h"

#include "core/io/resource_format_binary.h"
#include "core/io/resource_uid.h"
#include "scene/resources/resource_format_text.h"

#include <filesystem>

namespace {

// Registers the text and binary formats with the resource loader and saver for each test, and
// gives the tests a folder of their own. Most tests call the text loader and saver directly;
// registration matters where a file's dependencies are loaded.
class ResourceFormatTextTest : public ResourceTestBase {
protected:
	TempFolder dir;
	Ref<ResourceFormatLoaderText> loader;
	Ref<ResourceFormatSaverText> saver;
	Ref<ResourceFormatLoaderBinary> binary_loader;
	Ref<ResourceFormatSaverBinary> binary_saver;
	// Set just when this fixture made the UID singleton itself, so that TearDown() deletes what it
	// owns and leaves an existing table alone.
	ResourceUID *uid_table = nullptr;

	void SetUp() override {
		ResourceTestBase::SetUp();
		register_resource_format_test_classes();
		loader.instantiate();
		saver.instantiate();
		binary_loader.instantiate();
		binary_saver.instantiate();
		// The true flag puts the text format ahead of formats registered earlier; the binary pair
		// below is added without it.
		ResourceLoader::add_resource_format_loader(loader, true);
		ResourceSaver::add_resource_format_saver(saver, true);
		ResourceLoader::add_resource_format_loader(binary_loader);
		ResourceSaver::add_resource_format_saver(binary_saver);
		if (!ResourceUID::get_singleton()) {
			uid_table = memnew(ResourceUID);
		}
	}
	void TearDown() override {
		if (uid_table) {
			memdelete(uid_table);
			uid_table = nullptr;
		}
		// The registries hold references as well, so the formats must be taken out of them before
		// the fixture lets go of its own.
		ResourceLoader::remove_resource_format_loader(loader);
		ResourceSaver::remove_resource_format_saver(saver);
		ResourceLoader::remove_resource_format_loader(binary_loader);
		ResourceSaver::remove_resource_format_saver(binary_saver);
		loader.unref();
		saver.unref();
		binary_loader.unref();
		binary_saver.unref();
		ResourceTestBase::TearDown();
	}

	String path(const char *p_name) const { return to_engine(dir.join(p_name)); }

	// Calls the text loader directly and by default ignores the cache, so a test reads what the
	// file says and not an object left from the save. The error and progress outputs may be null.
	Ref<Resource> load(const String &p_path, Error *r_err = nullptr, ResourceFormatLoader::CacheMode p_mode = ResourceFormatLoader::CACHE_MODE_IGNORE, std::atomic<float> *r_progress = nullptr) {
		return loader->load(p_path, String(), r_err, false, r_progress, p_mode);
	}

};

TEST_F(ResourceFormatTextTest, EveryValueTypeRoundTripsAndMatchesABinaryLoad) {
	Ref<AllTypesResource> graph = make_graph();
	ASSERT_EQ(saver->save(graph, path("all.zres"), 0), OK);
	// The saver writes to a sibling file with this suffix first, and none may remain after a
	// successful save.
	EXPECT_FALSE(std::filesystem::exists(dir.join("all.zres.saving")));
	const std::string first = read_file_bytes(dir.join("all.zres"));
	// A byte array longer than 64 and a 4-component vector array need format 4.
	EXPECT_EQ(first.rfind("[qz_resource type=\"AllTypesResource\" format=4]\n\n", 0), 0u) << first.substr(0, 80);

	Error err = FAILED;
	Ref<Resource> loaded = load(path("all.zres"), &err);
	ASSERT_EQ(err, OK);
	expect_same_values(graph, loaded);
	// Saving the loaded graph over the same file must give identical bytes, which catches values
	// that compare equal but are written differently, and any unstable order or id.
	ASSERT_EQ(saver->save(loaded, path("all.zres"), 0), OK);
	// Compared inside EXPECT_TRUE so that a failure prints the short note and not two whole files.
	EXPECT_TRUE(read_file_bytes(dir.join("all.zres")) == first) << "second save differs";

	// The same graph through the binary format loads to equal properties.
	ASSERT_EQ(binary_saver->save(graph, path("all.res"), 0), OK);
	Ref<Resource> from_binary = binary_loader->load(path("all.res"), String(), &err, false, nullptr, ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_EQ(err, OK);
	expect_same_values(Ref<AllTypesResource>(loaded), from_binary);

	// Drops the references held in the values, since resources that refer to each other would
	// otherwise keep themselves alive after the test.
	Ref<AllTypesResource>(loaded)->values.clear();
	Ref<AllTypesResource>(from_binary)->values.clear();
	graph->values.clear();
}

TEST_F(ResourceFormatTextTest, SavedTextHasTheFormatsLayout) {
	Ref<TestDataResource> sub;
	sub.instantiate();
	sub->set_value(2);
	// A fixed id makes the expected text exact; the saver uses the id the sub-resource already
	// has.
	sub->set_scene_unique_id("abc");
	Ref<TestDataResource> main;
	main.instantiate();
	main->set_value(1);
	main->set_sub(sub);
	ASSERT_EQ(saver->save(main, path("layout.zres"), 0), OK);
	// The sub-resource must come before the main section, as references resolve just to sections
	// already read. Properties left at their defaults, such as the unset second link and the list,
	// do not appear.
	EXPECT_EQ(read_file_bytes(dir.join("layout.zres")),
			"[qz_resource type=\"TestDataResource\" format=3]\n"
			"\n"
			"[sub_resource type=\"TestDataResource\" id=\"abc\"]\n"
			"value = 2\n"
			"\n"
			"[resource]\n"
			"value = 1\n"
			"sub = SubResource(\"abc\")\n");
	// Unlinks the sub-resource so that nothing stays referenced through the main one.
	main->set_sub(Ref<Resource>());
}

TEST_F(ResourceFormatTextTest, ByteArraysChooseTheFormatVersion) {
	struct Case {
		int size;
		const char *header;
	};
	// The two sizes sit on either side of the limit: 64 bytes still fit format 3, and 65 need
	// format 4.
	const Case cases[] = { { 64, "format=3]" }, { 65, "format=4]" } };
	for (const Case &c : cases) {
		Ref<TestDataResource> r;
		r.instantiate();
		Array list;
		Vector<uint8_t> bytes;
		bytes.resize(c.size);
		// The bytes lie inside an array, so the saver has to look into nested values to choose the
		// version.
		list.push_back(bytes);
		r->set_list(list);
		ASSERT_EQ(saver->save(r, path("bytes.zres"), 0), OK);
		const std::string text = read_file_bytes(dir.join("bytes.zres"));
		EXPECT_NE(text.find(c.header), std::string::npos) << text.substr(0, 80);
	}
}

TEST_F(ResourceFormatTextTest, ReaderAcceptsOldFormsAndOrderRules) {
	struct Case {
		const char *what;
		const char *text;
		int value;
	};
	// The number in each row is the main resource's value after loading. Each row also differs, so
	// a result left over from an earlier row would be noticed.
	const Case cases[] = {
		{ "no format key", "[qz_resource type=\"TestDataResource\"]\n[resource]\nvalue = 3\n", 3 },
		{ "format 1", "[qz_resource type=\"TestDataResource\" format=1]\n[resource]\nvalue = 4\n", 4 },
		{ "byte-order mark", "\xEF\xBB\xBF[qz_resource type=\"TestDataResource\" format=3]\n[resource]\nvalue = 5\n", 5 },
		{ "numeric sub-resource id", "[qz_resource type=\"TestDataResource\" format=3]\n[sub_resource type=\"TestDataResource\" id=2]\nvalue = 8\n[resource]\nsub = SubResource(\"2\")\nvalue = 6\n", 6 },
		{ "comments and spacing", "; leading comment\n[qz_resource type=\"TestDataResource\" format=3]\n\n[resource]\n  value   =   7 ; trailing\n", 7 },
		{ "quoted property name", "[qz_resource type=\"TestDataResource\" format=3]\n[resource]\n\"value\" = 9\n", 9 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		write_file_bytes(dir.join("ok.zres"), c.text);
		Error err = FAILED;
		Ref<TestDataResource> r = load(path("ok.zres"), &err);
		ASSERT_EQ(err, OK);
		ASSERT_TRUE(r.is_valid());
		EXPECT_EQ(r->get_value(), c.value);
		// Holds just for the row with a sub-resource, whose id is written as the number 2 and
		// referred to as the string "2". Its value 8 shows that both forms name the same section.
		if (r->get_sub().is_valid()) {
			EXPECT_EQ(Ref<TestDataResource>(r->get_sub())->get_value(), 8);
			r->set_sub(Ref<Resource>());
		}
	}
}

TEST_F(ResourceFormatTextTest, MalformedFilesFailWithTheFormatsErrors) {
	// Each row gives a whole file, the error code the load must return and a part of the report. A
	// fragment such as ":3 - " pins the line number as well.
	struct Case {
		const char *what;
		const char *text;
		Error code;
		const char *message; // the report's text, file and line included ("" when not checked)
	};
	// Codes differ between similar faults: a file that ends after its header is ERR_FILE_CORRUPT,
	// while one that ends inside a sub-resource is ERR_FILE_EOF. Keep the code and the text of a
	// row in step with the loader.
	const Case cases[] = {
		{ "newer format", "[qz_resource type=\"TestDataResource\" format=5]\n[resource]\n", ERR_FILE_UNRECOGNIZED, ":1 - Parse Error: Saved with newer format version." },
		{ "unknown header", "[something type=\"X\"]\n[resource]\n", ERR_PARSE_ERROR, ":1 - Parse Error: Unrecognized file type 'something'." },
		{ "header without type", "[qz_resource format=3]\n[resource]\n", ERR_PARSE_ERROR, ":1 - Parse Error: Missing 'type' field in 'qz_resource' tag." },
		{ "ends after the header", "[qz_resource type=\"TestDataResource\" format=3]\n", ERR_FILE_CORRUPT, "Parse Error: Unexpected end of file." },
		{ "external without path", "[qz_resource type=\"TestDataResource\" format=3]\n[ext_resource type=\"Resource\" id=\"1\"]\n[resource]\n", ERR_FILE_CORRUPT, ":2 - Parse Error: Missing 'path' in external resource tag." },
		{ "external without type", "[qz_resource type=\"TestDataResource\" format=3]\n[ext_resource path=\"res://a.zres\" id=\"1\"]\n[resource]\n", ERR_FILE_CORRUPT, "Parse Error: Missing 'type' in external resource tag." },
		{ "external without id", "[qz_resource type=\"TestDataResource\" format=3]\n[ext_resource path=\"res://a.zres\" type=\"Resource\"]\n[resource]\n", ERR_FILE_CORRUPT, "Parse Error: Missing 'id' in external resource tag." },
		{ "sub-resource of unknown class", "[qz_resource type=\"TestDataResource\" format=3]\n[sub_resource type=\"NoSuchClass\" id=\"a\"]\n[resource]\n", ERR_FILE_CORRUPT, "Parse Error: Can't create sub resource of type 'NoSuchClass'." },
		{ "sub-resource that is no resource", "[qz_resource type=\"TestDataResource\" format=3]\n[sub_resource type=\"PlainTestObject\" id=\"a\"]\n[resource]\n", ERR_FILE_CORRUPT, "Parse Error: Can't create sub resource of type 'PlainTestObject' as it's not a resource type." },
		{ "main resource of unknown class", "[qz_resource type=\"NoSuchClass\" format=3]\n[resource]\n", ERR_FILE_CORRUPT, "Parse Error: Can't create sub resource of type 'NoSuchClass'." },
		{ "reference to a sub-resource below", "[qz_resource type=\"TestDataResource\" format=3]\n[sub_resource type=\"TestDataResource\" id=\"a\"]\nsub = SubResource(\"b\")\n[sub_resource type=\"TestDataResource\" id=\"b\"]\n[resource]\n", ERR_INVALID_PARAMETER, "" },
		{ "unknown external id", "[qz_resource type=\"TestDataResource\" format=3]\n[resource]\nsub = ExtResource(\"9\")\n", ERR_PARSE_ERROR, ":3 - Parse Error: Can't load cached ext-resource id: 9." },
		{ "reference not closed", "[qz_resource type=\"TestDataResource\" format=3]\n[sub_resource type=\"TestDataResource\" id=\"a\"]\n[resource]\nsub = SubResource(\"a\" x\n", ERR_PARSE_ERROR, "Parse Error: Expected ')'." },
		{ "reference argument of another kind", "[qz_resource type=\"TestDataResource\" format=3]\n[resource]\nsub = SubResource([])\n", ERR_PARSE_ERROR, "Parse Error: Expected number (old style sub-resource index) or string." },
		{ "external after a sub-resource", "[qz_resource type=\"TestDataResource\" format=3]\n[sub_resource type=\"TestDataResource\" id=\"a\"]\n[ext_resource type=\"Resource\" path=\"res://x.zres\" id=\"1\"]\n[resource]\n", ERR_FILE_CORRUPT, "Parse Error: Unknown tag 'ext_resource' in file." },
		{ "extra tag after the main resource", "[qz_resource type=\"TestDataResource\" format=3]\n[resource]\nvalue = 1\n[resource]\n", ERR_FILE_CORRUPT, ":4 - Parse Error: Extra tag found when parsing main resource file." },
		{ "node in a resource file", "[qz_resource type=\"TestDataResource\" format=3]\n[node name=\"n\"]\n", ERR_FILE_CORRUPT, "Parse Error: Unexpected 'node' tag in a resource file." },
		{ "ends inside a sub-resource", "[qz_resource type=\"TestDataResource\" format=3]\n[sub_resource type=\"TestDataResource\" id=\"a\"]\nvalue = 1\n", ERR_FILE_EOF, "" },
		{ "bad value", "[qz_resource type=\"TestDataResource\" format=3]\n[resource]\nvalue = Vector2(1,\n", ERR_PARSE_ERROR, "" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		write_file_bytes(dir.join("bad.zres"), c.text);
		ErrorCapture capture;
		// Starts as OK, so a load that fails without setting the code is noticed.
		Error err = OK;
		Ref<Resource> r = load(path("bad.zres"), &err);
		EXPECT_TRUE(r.is_null());
		EXPECT_EQ(err, c.code);
		ASSERT_FALSE(capture.errors.empty());
		// An empty message means that the row checks the code and that something was reported, but
		// not the wording.
		if (*c.message) {
			bool found = false;
			for (const CapturedError &e : capture.errors) {
				// One and the same report must hold both the message and the temporary folder's
				// path, which proves that it names the file. All reports are searched, as a
				// failure may be reported more than once on its way up.
				found = found || (e.error.find(c.message) != std::string::npos && e.error.find(dir.get()) != std::string::npos);
			}
			EXPECT_TRUE(found) << "last report: " << capture.last_error();
		}
	}
}

TEST_F(ResourceFormatTextTest, ProgressCountsSectionsOfTheFile) {
	write_file_bytes(dir.join("progress.zres"),
			"[qz_resource type=\"TestDataResource\" format=3]\n"
			"[sub_resource type=\"TestDataResource\" id=\"a\"]\n"
			"[sub_resource type=\"TestDataResource\" id=\"b\"]\n"
			"[sub_resource type=\"TestDataResource\" id=\"c\"]\n"
			"[resource]\nsub = SubResource(\"a\")\nother = SubResource(\"c\")\n");
	// Starts at a value no progress can have, so the final 1.0 must have been written by the
	// loader.
	std::atomic<float> progress{ -1.0f };
	Error err = FAILED;
	Ref<TestDataResource> r = load(path("progress.zres"), &err, ResourceFormatLoader::CACHE_MODE_IGNORE, &progress);
	ASSERT_EQ(err, OK);
	// The file has four sections after the header, and the sub-resource "b" is never referred to.
	// Progress must still end at exactly 1.
	EXPECT_FLOAT_EQ(progress.load(), 1.0f);
	r->break_links();
}

TEST_F(ResourceFormatTextTest, CachedSubResourcesFollowTheCacheMode) {
	const char *text = "[qz_resource type=\"TestDataResource\" format=3]\n"
					   "[sub_resource type=\"TestDataResource\" id=\"s\"]\nvalue = 10\n"
					   "[resource]\nsub = SubResource(\"s\")\n";
	write_file_bytes(dir.join("cache.zres"), text);
	Ref<TestDataResource> cached;
	cached.instantiate();
	cached->set_value(99);
	// A built-in sub-resource is cached under its file's path, "::" and its id, so this puts the
	// object where the loader will look for the section "s".
	cached->set_path(path("cache.zres") + "::s");

	// Reuse: the cached object is used unchanged.
	Error err = FAILED;
	// The file says 10 and the cached object 99, so the value afterwards tells whether the section
	// was applied to the cached object.
	Ref<TestDataResource> r = load(path("cache.zres"), &err, ResourceFormatLoader::CACHE_MODE_REUSE);
	ASSERT_EQ(err, OK);
	EXPECT_TRUE(r->get_sub() == cached);
	EXPECT_EQ(cached->get_value(), 99);
	r.unref();

	// Replace: the same object is reset and refilled.
	const int resets = cached->reset_calls;
	r = load(path("cache.zres"), &err, ResourceFormatLoader::CACHE_MODE_REPLACE);
	ASSERT_EQ(err, OK);
	// Identity is checked as well as the value: holders of the cached object must see the new
	// contents without being handed another object.
	EXPECT_TRUE(r->get_sub() == cached);
	EXPECT_EQ(cached->get_value(), 10);
	EXPECT_EQ(cached->reset_calls, resets + 1);
	r.unref();

	// Ignore: a fresh object.
	r = load(path("cache.zres"), &err, ResourceFormatLoader::CACHE_MODE_IGNORE);
	ASSERT_EQ(err, OK);
	// The cached object is still alive under the same path, so getting a different one shows that
	// the cache was not consulted.
	EXPECT_FALSE(r->get_sub() == cached);
	r.unref();
}

TEST_F(ResourceFormatTextTest, HeaderQueriesAndDependencies) {
	const ResourceUID::ID uid = uid_table ? uid_table->create_id() : ResourceUID::get_singleton()->create_id();
	const String uid_text = ResourceUID::get_singleton()->id_to_text(uid);
	// The same UID serves the file's header and its second dependency. It is created but not added
	// to the table, so the queries have to work from the text alone.
	const std::string text = std::string("[qz_resource type=\"TestDataResource\" script_class=\"MyThing\" format=3 uid=\"") + uid_text.utf8().get_data() + "\"]\n\n"
																																		  "[ext_resource type=\"Resource\" path=\"res://art/a.zres\" id=\"1\"]\n"
																																		  "[ext_resource type=\"Resource\" uid=\"" +
			uid_text.utf8().get_data() + "\" path=\"res://b.zres\" id=\"2\"]\n\n[resource]\n";
	write_file_bytes(dir.join("q.zres"), text);
	EXPECT_EQ(loader->get_resource_type(path("q.zres")), "TestDataResource");
	EXPECT_EQ(loader->get_resource_script_class(path("q.zres")), "MyThing");
	EXPECT_EQ(loader->get_resource_uid(path("q.zres")), uid);
	// No such file exists: the type of a scene follows from the extension, whose case does not
	// matter.
	EXPECT_EQ(loader->get_resource_type(path("x.ZSCN")), "PackedScene");
	// An unknown extension gives an empty type and an invalid UID, without the file having to
	// exist.
	EXPECT_EQ(loader->get_resource_type(path("x.other")), "");
	EXPECT_EQ(loader->get_resource_uid(path("x.other")), ResourceUID::INVALID_ID);

	struct Case {
		bool add_types;
		std::vector<std::string> want;
	};
	const std::string u = uid_text.utf8().get_data();
	// A dependency without a UID is listed as its path, with "::" and the type when asked for. One
	// with a UID has three fields, UID, type and path, and keeps an empty middle field when types
	// are not wanted, hence the four colons.
	const Case cases[] = {
		{ true, { "res://art/a.zres::Resource", u + "::Resource::res://b.zres" } },
		{ false, { "res://art/a.zres", u + "::::res://b.zres" } },
	};
	for (const Case &c : cases) {
		List<String> deps;
		loader->get_dependencies(path("q.zres"), &deps, c.add_types);
		std::vector<std::string> got;
		for (const String &d : deps) {
			got.push_back(d.utf8().get_data());
		}
		EXPECT_EQ(got, c.want);
	}

	// Without packed scenes no class but "PackedScene" itself asks for scene files.
	List<String> exts;
	loader->get_recognized_extensions_for_type("Resource", &exts);
	ASSERT_EQ(exts.size(), 1);
	EXPECT_EQ(exts.front()->get(), "zres");
	// The query appends to the list, so it is emptied before each further question.
	exts.clear();
	loader->get_recognized_extensions_for_type("PackedScene", &exts);
	ASSERT_EQ(exts.size(), 1);
	EXPECT_EQ(exts.front()->get(), "zscn");
	exts.clear();
	loader->get_recognized_extensions_for_type("", &exts);
	// An empty type means no filter, so both the resource and the scene extension are listed.
	EXPECT_EQ(exts.size(), 2);
	exts.clear();
	loader->get_recognized_extensions_for_type("QZExtension", &exts);
	// This type is excluded although it would otherwise fall under resources, so the list stays
	// empty.
	EXPECT_EQ(exts.size(), 0);
}

TEST_F(ResourceFormatTextTest, SetUidRewritesOnlyTheHeader) {
	// Starts with the line break that ends the header, so it is everything the rewrite must copy
	// untouched, the trailing comment included.
	const std::string body = "\n[ext_resource type=\"Resource\" path=\"res://x.zres\" id=\"1\"]\n\n[resource]\nvalue = 4 ; kept as is\n";
	write_file_bytes(dir.join("u.zres"), std::string("[qz_resource type=\"TestDataResource\" other=1 format=2]") + body);
	const ResourceUID::ID uid = ResourceUID::get_singleton()->create_id();
	ASSERT_EQ(saver->set_uid(path("u.zres"), uid), OK);
	EXPECT_FALSE(std::filesystem::exists(dir.join("u.zres.uidren")));
	// The header is written anew from what the reader knows: the unknown key "other" is dropped,
	// format 2 is kept and not raised, and the UID is added at the end.
	const std::string want = std::string("[qz_resource type=\"TestDataResource\" format=2 uid=\"") + ResourceUID::get_singleton()->id_to_text(uid).utf8().get_data() + "\"]" + body;
	EXPECT_EQ(read_file_bytes(dir.join("u.zres")), want);
	// An extension that is not the format's own is refused.
	EXPECT_EQ(saver->set_uid(path("u.txt"), uid), ERR_FILE_UNRECOGNIZED);
}

TEST_F(ResourceFormatTextTest, RenameDependenciesRewritesPathsAndKeepsTheRest) {
	// Everything after the last external tag must survive byte for byte, including the unquoted
	// reference and the spaces at the end of a line.
	const std::string rest = "\n[sub_resource type=\"TestDataResource\" id=\"s\"]\nvalue = 1\n\n[resource]\nsub = ExtResource(1)  ; trailing  \n";
	write_file_bytes(dir.join("levels_one.zres"),
			std::string("[qz_resource type=\"TestDataResource\" junk=\"x\" format=3]\n\n") +
					"[ext_resource type=\"Resource\" path=\"../art/a.png\" id=1]\n" +
					"[ext_resource type=\"Resource\" path=\"res://art/a.png\" id=\"2\"]" + rest);
	// The file stands in a folder "levels" below the temporary one: relative paths resolve there.
	std::filesystem::create_directory(dir.join("levels"));
	std::filesystem::rename(dir.join("levels_one.zres"), dir.join("levels/one.zres"));
	HashMap<String, String> map;
	// The keys are full paths. Seen from the folder "levels", "../art/a.png" resolves to art/a.png
	// in the temporary folder, matches this key, and is written back in relative form as
	// "../gfx/a.png".
	map[to_engine(dir.join("art/a.png"))] = to_engine(dir.join("gfx/a.png"));
	map["res://art/a.png"] = "res://gfx/a.png";
	ASSERT_EQ(loader->rename_dependencies(to_engine(dir.join("levels/one.zres")), map), OK);
	EXPECT_FALSE(std::filesystem::exists(dir.join("levels/one.zres.depren")));
	// The tags in front are rebuilt: the unknown key "junk" disappears and the numeric id=1
	// becomes a quoted "1". The reference in the body keeps its old form, which the reader accepts
	// too.
	EXPECT_EQ(read_file_bytes(dir.join("levels/one.zres")),
			std::string("[qz_resource type=\"TestDataResource\" format=3]\n\n") +
					"[ext_resource type=\"Resource\" path=\"../gfx/a.png\" id=\"1\"]\n" +
					"[ext_resource type=\"Resource\" path=\"res://gfx/a.png\" id=\"2\"]" + rest);

	// No external resources: nothing is written.
	const std::string plain = "[qz_resource type=\"TestDataResource\" format=3]\n\n[resource]\nvalue = 1\n";
	write_file_bytes(dir.join("plain.zres"), plain);
	ASSERT_EQ(loader->rename_dependencies(path("plain.zres"), map), OK);
	EXPECT_EQ(read_file_bytes(dir.join("plain.zres")), plain);
	// With nothing to rewrite, the temporary file must not be left behind either.
	EXPECT_FALSE(std::filesystem::exists(dir.join("plain.zres.depren")));
}

TEST_F(ResourceFormatTextTest, ExternalResourcesAreReferencedAndLoaded) {
	Ref<TestDataResource> ext;
	ext.instantiate();
	ext->set_value(3);
	ASSERT_EQ(saver->save(ext, path("ext.zres"), 0), OK);
	// A resource with a file path of its own is saved as a reference to that file; without one it
	// would be embedded as a sub-resource.
	ext->set_path(path("ext.zres"));
	Ref<TestDataResource> main;
	main.instantiate();
	main->set_sub(ext);
	main->set_other(ext);
	ASSERT_EQ(saver->save(main, path("main.zres"), 0), OK);
	const std::string text = read_file_bytes(dir.join("main.zres"));
	const std::string ext_line = "[ext_resource type=\"TestDataResource\" path=\"" + dir.join("ext.zres") + "\" id=\"1\"]\n\n";
	// Both properties hold the same resource, so there is one external tag, and both references
	// below use its id "1".
	EXPECT_NE(text.find(ext_line), std::string::npos) << text;
	EXPECT_NE(text.find("sub = ExtResource(\"1\")\nother = ExtResource(\"1\")\n"), std::string::npos) << text;
	main->break_links();
	// Releases the last reference held here, so the load below has to read the dependency from its
	// file.
	ext.unref();

	// Loading goes through the resource loader for the dependency.
	Error err = FAILED;
	Ref<TestDataResource> loaded = load(path("main.zres"), &err);
	ASSERT_EQ(err, OK);
	ASSERT_TRUE(Ref<TestDataResource>(loaded->get_sub()).is_valid());
	EXPECT_EQ(Ref<TestDataResource>(loaded->get_sub())->get_value(), 3);
	// Two references to one id must give one shared object, not two equal ones.
	EXPECT_TRUE(loaded->get_sub() == loaded->get_other());
	loaded->break_links();

	// A registered UID wins over the tag's path; the file's own path is relative to it.
	const ResourceUID::ID uid = ResourceUID::get_singleton()->create_id();
	ResourceUID::get_singleton()->add_id(uid, path("ext.zres"));
	// The tag's path points to a file this test does not create, so the load can succeed only
	// through the UID. The unquoted 7 in the reference also has to match the quoted id.
	write_file_bytes(dir.join("by_uid.zres"), "[qz_resource type=\"TestDataResource\" format=3]\n[ext_resource type=\"TestDataResource\" uid=\"" + std::string(ResourceUID::get_singleton()->id_to_text(uid).utf8().get_data()) + "\" path=\"res://elsewhere.zres\" id=\"7\"]\n[resource]\nsub = ExtResource(7)\n");
	loaded = load(path("by_uid.zres"), &err);
	ASSERT_EQ(err, OK);
	EXPECT_EQ(Ref<TestDataResource>(loaded->get_sub())->get_value(), 3);
	loaded->break_links();
	// The table may belong to the whole process, so the entry is removed before it can outlive the
	// temporary file.
	ResourceUID::get_singleton()->remove_id(uid);

	// A dependency that cannot load fails the file while missing resources abort loads.
	write_file_bytes(dir.join("broken.zres"), "[qz_resource type=\"TestDataResource\" format=3]\n[ext_resource type=\"TestDataResource\" path=\"missing.zres\" id=\"1\"]\n[resource]\nsub = ExtResource(\"1\")\n");
	// Collects the reports the failed load is expected to make.
	ErrorCapture capture;
	loaded = load(path("broken.zres"), &err);
	EXPECT_TRUE(loaded.is_null());
	EXPECT_NE(err, OK);

	HashSet<StringName> classes;
	// Reads the class names from the file written earlier, whose objects have been released by
	// now.
	loader->get_classes_used(path("main.zres"), &classes);
	EXPECT_TRUE(classes.has("TestDataResource"));
}

// A save that cannot finish leaves the old file as it was.
TEST_F(ResourceFormatTextTest, FailedSaveKeepsTheOldFile) {
	Ref<TestDataResource> r;
	r.instantiate();
	r->set_value(1);
	ASSERT_EQ(saver->save(r, path("keep.zres"), 0), OK);
	const std::string before = read_file_bytes(dir.join("keep.zres"));
	// A folder now occupies the name the saver writes to first, so it cannot open its temporary
	// file and the save has to fail.
	std::filesystem::create_directory(dir.join("keep.zres.saving"));
	// Changes the value so that any write reaching the real file would show up in the comparison
	// of bytes.
	r->set_value(2);
	ErrorCapture capture;
	EXPECT_NE(saver->save(r, path("keep.zres"), 0), OK);
	EXPECT_EQ(read_file_bytes(dir.join("keep.zres")), before);
	// Scene files need packed scenes: refused without creating anything.
	EXPECT_EQ(saver->save(r, path("s.zscn"), 0), ERR_FILE_UNRECOGNIZED);
	EXPECT_FALSE(std::filesystem::exists(dir.join("s.zscn")));
}

} // namespace
