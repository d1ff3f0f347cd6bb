// ConfigFile: the section map and its messages, the text layout, merging loads with their parse
// errors, files plain and encrypted, and saves that fail (no file, a bad key, a write refused by
// the file-size limit) without touching the file that was there before.

#include "core/io/config_file.h"

#include "core/io/file_access_encrypted.h"
#include "core/object/class_db.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "drivers/unix/file_access_unix.h"
#include "platform/linux/os_linux.h"

#include "tests/class_db_test_support.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

std::vector<std::string> texts(const PackedStringArray &p_strings) {
	std::vector<std::string> out;
	for (const String &s : p_strings) {
		out.push_back(std_string(s));
	}
	return out;
}

class ConfigFileTest : public ObjectLeakCheckTest {
protected:
	OS_Linux os;
	TempFolder folder;
	Ref<ConfigFile> cf;

	static void SetUpTestSuite() {
		free_class_db_at_exit();
		Variant::register_builtin_tables();
		static bool registered = false;
		if (!registered) {
			registered = true;
			ClassDB::register_class<Object>();
			ClassDB::register_class<RefCounted>();
			ClassDB::register_class<ConfigFile>();
		}
	}
	static void TearDownTestSuite() { Variant::unregister_builtin_tables(); }
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_unix_file_access();
		ASSERT_FALSE(folder.get().empty());
		cf.instantiate();
	}
	void TearDown() override {
		cf.unref();
		FileAccessEncrypted::deinitialize();
		ObjectLeakCheckTest::TearDown();
	}
	String path(const char *p_name) const { return to_string(folder.join(p_name)); }
	// The files in the folder, to see that no temporary file is left behind.
	std::vector<std::string> folder_files() const {
		std::vector<std::string> names;
		for (const auto &entry : std::filesystem::directory_iterator(folder.get())) {
			names.push_back(entry.path().filename().string());
		}
		std::sort(names.begin(), names.end());
		return names;
	}
};

class ConfigFileValues : public ConfigFileTest {};
class ConfigFileText : public ConfigFileTest {};
class ConfigFileFiles : public ConfigFileTest {};

// ---- The section map

TEST_F(ConfigFileValues, SetGetAndErase) {
	cf->set_value("s", "a", 1);
	cf->set_value("s", "b", "two");
	cf->set_value("t", "c", 3.5);
	EXPECT_EQ(cf->get_value("s", "a"), Variant(1));
	EXPECT_EQ(cf->get_value("s", "missing", 9), Variant(9));
	EXPECT_TRUE(cf->has_section("t"));
	EXPECT_TRUE(cf->has_section_key("s", "b"));
	EXPECT_FALSE(cf->has_section_key("s", "c"));
	EXPECT_EQ(texts(cf->get_sections()), (std::vector<std::string>{ "s", "t" }));
	EXPECT_EQ(texts(cf->get_section_keys("s")), (std::vector<std::string>{ "a", "b" }));

	// A null value erases the key, and the section with its last key; nothing is reported.
	ErrorCapture capture;
	cf->set_value("t", "c", Variant());
	EXPECT_FALSE(cf->has_section("t"));
	cf->set_value("nowhere", "k", Variant());
	EXPECT_FALSE(cf->has_section_key("nowhere", "k"));
	EXPECT_TRUE(capture.errors.empty());

	// Replacing keeps the key's place; erasing and setting again moves it to the end.
	cf->set_value("s", "a", 10);
	EXPECT_EQ(texts(cf->get_section_keys("s")), (std::vector<std::string>{ "a", "b" }));
	cf->erase_section_key("s", "a");
	cf->set_value("s", "a", 11);
	EXPECT_EQ(texts(cf->get_section_keys("s")), (std::vector<std::string>{ "b", "a" }));

	// The section without a name is always the first.
	cf->set_value("", "top", true);
	EXPECT_EQ(texts(cf->get_sections()), (std::vector<std::string>{ "", "s" }));

	cf->erase_section("s");
	EXPECT_EQ(texts(cf->get_sections()), (std::vector<std::string>{ "" }));
	cf->clear();
	EXPECT_TRUE(cf->get_sections().is_empty());
}

TEST_F(ConfigFileValues, MisusesReportAndChangeNothing) {
	cf->set_value("s", "a", 1);
	ErrorCapture capture;
	struct Expected {
		const char *condition;
		const char *message;
	};
	std::vector<Expected> expected;

	EXPECT_EQ(cf->get_value("s", "nope"), Variant());
	expected.push_back({ "Condition \"p_default.get_type() == Variant::NIL\" is true. Returning: Variant()", "Couldn't find the given section \"s\" and key \"nope\", and no default was given." });
	cf->erase_section("x");
	expected.push_back({ "Condition \"!values.has(p_section)\" is true.", "Cannot erase nonexistent section \"x\"." });
	cf->erase_section_key("x", "k");
	expected.push_back({ "Condition \"!values.has(p_section)\" is true.", "Cannot erase key \"k\" from nonexistent section \"x\"." });
	cf->erase_section_key("s", "k");
	expected.push_back({ "Condition \"!values[p_section].has(p_key)\" is true.", "Cannot erase nonexistent key \"k\" from section \"s\"." });
	EXPECT_TRUE(cf->get_section_keys("x").is_empty());
	expected.push_back({ "Condition \"!values.has(p_section)\" is true. Returning: keys", "Cannot get keys from nonexistent section \"x\"." });

	ASSERT_EQ(capture.errors.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		EXPECT_EQ(capture.errors[i].error, expected[i].condition);
		EXPECT_EQ(capture.errors[i].message, expected[i].message);
	}
	EXPECT_EQ(texts(cf->get_sections()), (std::vector<std::string>{ "s" }));
	EXPECT_FALSE(cf->has_section_key("x", "k"));
}

// ---- Text

TEST_F(ConfigFileText, LayoutOfSectionsAndKeys) {
	EXPECT_EQ(std_string(cf->encode_to_text()), "");
	cf->set_value("general", "name", "abc");
	cf->set_value("general", "count", 3);
	cf->set_value("extra", "on", true);
	EXPECT_EQ(std_string(cf->encode_to_text()), "[general]\n\nname=\"abc\"\ncount=3\n\n[extra]\n\non=true\n");

	cf->clear();
	cf->set_value("", "top", 1);
	cf->set_value("s", "a b", Dictionary());
	cf->set_value("s", U"cl\u00e9", -std::numeric_limits<double>::infinity());
	cf->set_value("s", "quote\"d", PackedByteArray({ 1, 2 }));
	cf->set_value("s", "arr[0]", "x");
	EXPECT_EQ(std_string(cf->encode_to_text()),
			"top=1\n\n[s]\n\n\"a b\"={}\n\"cl\u00e9\"=inf_neg\n\"quote\\\"d\"=PackedByteArray(1, 2)\n\"arr[0]\"=\"x\"\n");
}

TEST_F(ConfigFileText, ParseMergesAndReportsErrors) {
	cf->set_value("keep", "old", 1);
	cf->set_value("s", "gone", 1);
	ASSERT_EQ(cf->parse("early = 1\n[s]\ngone = null\nnew = [1,\n2]\n[]\nstill_s = 3\n[empty]\n=7\n[ spaced ]\nv = 2\n"), OK);
	EXPECT_EQ(texts(cf->get_sections()), (std::vector<std::string>{ "", "keep", "s", "spaced" }));
	EXPECT_EQ(texts(cf->get_section_keys("s")), (std::vector<std::string>{ "new", "still_s" }));
	EXPECT_EQ(cf->get_value("s", "new"), Variant(Array({ 1, 2 })));
	EXPECT_FALSE(cf->has_section("empty")); // A header alone creates nothing; "=7" is ignored.
	EXPECT_EQ(cf->get_value("", "early"), Variant(1));

	// Statements before an error stay; the message names the source and the line breaks read.
	ErrorCapture capture;
	EXPECT_EQ(cf->parse("a = 1\nb = 2\nc = Vector2(1)\nd = 4\n"), ERR_PARSE_ERROR);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "ConfigFile parse error at <string>:2: Expected 2 arguments for constructor.");
	EXPECT_EQ(cf->get_value("", "b"), Variant(2));
	EXPECT_FALSE(cf->has_section_key("", "d"));

	capture.errors.clear();
	EXPECT_EQ(cf->parse("x = !"), ERR_PARSE_ERROR);
	// The value reader sees the failed token, and names it.
	EXPECT_EQ(capture.errors[0].error, "ConfigFile parse error at <string>:0: Expected value, got 'ERROR'.");
}

// Text written by encode_to_text (and files written by save) parse back to the same content.
TEST_F(ConfigFileText, EncodedTextParsesBack) {
	cf->set_value("", "top", Vector3(1, 2, 3));
	cf->set_value("a]b", "k", 1);
	cf->set_value("s", "blank key", "v");
	cf->set_value("s", U"\u00e9", Dictionary());
	cf->set_value("s", "nums", PackedFloat64Array({ 0.1, 1e300 }));
	const String encoded = cf->encode_to_text();
	EXPECT_NE(std_string(encoded).find("[a]b]"), std::string::npos); // Written unchanged here.

	Ref<ConfigFile> back;
	back.instantiate();
	ASSERT_EQ(back->parse(encoded.replace("[a]b]", "[a\\]b]")), OK);
	EXPECT_EQ(back->encode_to_text(), encoded);
}

// ---- Files

TEST_F(ConfigFileFiles, SaveAndLoad) {
	cf->set_value("", "top", 1);
	cf->set_value("x]y", "k", "v");
	cf->set_value("s", U"cl\u00e9 =", Array({ 1.5, "t" }));
	ASSERT_EQ(cf->save(path("a.cfg")), OK);
	EXPECT_EQ(read_raw(folder.join("a.cfg")), "top=1\n\n[x\\]y]\n\nk=\"v\"\n\n[s]\n\n\"cl\xC3\xA9 =\"=[1.5, \"t\"]\n");
	EXPECT_EQ(folder_files(), std::vector<std::string>{ "a.cfg" });

	Ref<ConfigFile> back;
	back.instantiate();
	ASSERT_EQ(back->load(path("a.cfg")), OK);
	EXPECT_EQ(back->encode_to_text(), cf->encode_to_text());
	EXPECT_EQ(back->get_value("x]y", "k"), Variant("v"));

	// Loading merges: a second file replaces equal keys in place and appends new ones.
	write_raw(folder.join("b.cfg"), "[s]\nnew=2\n");
	ASSERT_EQ(back->load(path("b.cfg")), OK);
	EXPECT_EQ(texts(back->get_section_keys("s")), (std::vector<std::string>{ "cl\xC3\xA9 =", "new" }));

	EXPECT_EQ(back->load(path("absent.cfg")), ERR_FILE_NOT_FOUND);

	// An empty object writes an empty file.
	Ref<ConfigFile> empty;
	empty.instantiate();
	ASSERT_EQ(empty->save(path("empty.cfg")), OK);
	EXPECT_EQ(read_raw(folder.join("empty.cfg")), "");

	// A parse error in a file names the file.
	write_raw(folder.join("bad.cfg"), "[s]\na = (\n");
	ErrorCapture capture;
	EXPECT_EQ(back->load(path("bad.cfg")), ERR_PARSE_ERROR);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "ConfigFile parse error at " + folder.join("bad.cfg") + ":1: Expected value, got ''(''.");
}

TEST_F(ConfigFileFiles, EncryptedWithKeyAndPassword) {
	Vector<uint8_t> key;
	for (int i = 0; i < 32; i++) {
		key.push_back(uint8_t(i * 7));
	}
	cf->set_value("secret", "v", 42);
	ASSERT_EQ(cf->save_encrypted(path("k.cfg"), key), OK);
	ASSERT_EQ(cf->save_encrypted_pass(path("p.cfg"), "hunter2"), OK);
	EXPECT_EQ(read_raw(folder.join("k.cfg")).find("secret"), std::string::npos);
	EXPECT_EQ(folder_files(), (std::vector<std::string>{ "k.cfg", "p.cfg" }));

	Ref<ConfigFile> back;
	back.instantiate();
	ASSERT_EQ(back->load_encrypted(path("k.cfg"), key), OK);
	EXPECT_EQ(back->get_value("secret", "v"), Variant(42));
	back->clear();
	ASSERT_EQ(back->load_encrypted_pass(path("p.cfg"), "hunter2"), OK);
	EXPECT_EQ(back->get_value("secret", "v"), Variant(42));

	back->clear();
	ErrorCapture capture;
	EXPECT_NE(back->load_encrypted_pass(path("p.cfg"), "wrong"), OK);
	EXPECT_TRUE(back->get_sections().is_empty());
	EXPECT_EQ(back->load_encrypted(path("absent.cfg"), key), ERR_FILE_NOT_FOUND);
}

// A failed save returns its error and leaves the old file as it was, with no temporary file.
TEST_F(ConfigFileFiles, FailedSavesKeepTheOldFile) {
	const std::string target = folder.join("keep.cfg");
	write_raw(target, "[old]\nv=1\n");
	cf->set_value("new", "v", 2);

	ErrorCapture capture;
	// A key of the wrong size: refused before anything is written.
	EXPECT_EQ(cf->save_encrypted(to_string(target), Vector<uint8_t>({ 1, 2, 3 })), ERR_INVALID_PARAMETER);
	EXPECT_EQ(read_raw(target), "[old]\nv=1\n");
	EXPECT_EQ(folder_files(), std::vector<std::string>{ "keep.cfg" });

	// A folder that does not exist: the open error.
	EXPECT_NE(cf->save(path("no/such/dir.cfg")), OK);

	// Writes refused by the file-size limit: ERR_FILE_CANT_WRITE, the old file untouched.
	for (int i = 0; i < 3000; i++) {
		cf->set_value("new", "key" + itos(i), "a value long enough to pass the stream buffer");
	}
	struct rlimit old_limit;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
	void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
	struct rlimit small = old_limit;
	small.rlim_cur = 64;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
	const Error plain = cf->save(to_string(target));
	Vector<uint8_t> key;
	key.resize(32);
	const Error encrypted = cf->save_encrypted(to_string(target), key);
	setrlimit(RLIMIT_FSIZE, &old_limit);
	std::signal(SIGXFSZ, old_handler);
	EXPECT_EQ(plain, ERR_FILE_CANT_WRITE);
	EXPECT_EQ(encrypted, ERR_FILE_CANT_WRITE);
	EXPECT_EQ(read_raw(target), "[old]\nv=1\n");
	EXPECT_EQ(folder_files(), std::vector<std::string>{ "keep.cfg" });

	// With room again the save replaces the file.
	ASSERT_EQ(cf->save(to_string(target)), OK);
	Ref<ConfigFile> back;
	back.instantiate();
	ASSERT_EQ(back->load(to_string(target)), OK);
	EXPECT_FALSE(back->has_section("old"));
	EXPECT_EQ(back->get_section_keys("new").size(), 3001);
}

// Saving through a symbolic link replaces the file it points at and keeps the link: relative
// and absolute links and a chain of them, with no temporary file left beside link or target.
TEST_F(ConfigFileFiles, SavesThroughSymbolicLinksKeepTheLinks) {
	std::filesystem::create_directories(folder.join("data"));
	std::filesystem::create_directories(folder.join("links"));
	const std::string target = folder.join("data/real.cfg");
	std::filesystem::create_symlink("../data/real.cfg", folder.join("links/relative.cfg"));
	std::filesystem::create_symlink(target, folder.join("links/absolute.cfg"));
	std::filesystem::create_symlink("relative.cfg", folder.join("links/chain.cfg"));

	int round = 0;
	for (const char *link : { "links/relative.cfg", "links/absolute.cfg", "links/chain.cfg" }) {
		SCOPED_TRACE(link);
		write_raw(target, "[old]\nv=1\n");
		cf->set_value("s", "round", ++round);
		ASSERT_EQ(cf->save(path(link)), OK);
		EXPECT_TRUE(std::filesystem::is_symlink(folder.join(link)));
		EXPECT_EQ(read_raw(target), "[s]\n\nround=" + std::to_string(round) + "\n");
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.join("data")), std::filesystem::directory_iterator()), 1);
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.join("links")), std::filesystem::directory_iterator()), 3);
	}

	// A link to a file not yet there: the save creates the target.
	std::filesystem::create_symlink("../data/new.cfg", folder.join("links/dangling.cfg"));
	ASSERT_EQ(cf->save(path("links/dangling.cfg")), OK);
	EXPECT_TRUE(std::filesystem::is_symlink(folder.join("links/dangling.cfg")));
	EXPECT_EQ(read_raw(folder.join("data/new.cfg")), "[s]\n\nround=3\n");
}

TEST_F(ConfigFileValues, ScriptsReachTheMethods) {
	for (const char *method : { "set_value", "get_value", "has_section", "has_section_key", "get_sections", "get_section_keys", "erase_section",
				 "erase_section_key", "load", "parse", "save", "encode_to_text", "load_encrypted", "load_encrypted_pass", "save_encrypted",
				 "save_encrypted_pass", "clear" }) {
		EXPECT_TRUE(ClassDB::has_method("ConfigFile", method)) << method;
	}
	Callable::CallError error;
	const Variant section = "s", key = "k", value = 5;
	const Variant *set_args[3] = { &section, &key, &value };
	cf->callp("set_value", set_args, 3, error);
	ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
	const Variant *get_args[2] = { &section, &key };
	EXPECT_EQ(cf->callp("get_value", get_args, 2, error), Variant(5));
}

} // namespace
