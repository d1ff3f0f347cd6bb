// The project settings files: text and binary saves read back into fresh settings, the exact text
// and bytes of an empty save, key quoting, sections, versions and syntax errors, custom feature
// tags in both forms, and damaged binary files that must apply nothing.
#include "core/config/project_settings.h"

#include "drivers/unix/file_access_unix.h"
#include "tests/core/config/project_settings_test_support.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tests compare whole files against this text, so it has to match the writer character for
// character, blank last line included. A semicolon starts a comment line, so the reader takes no
// settings from it.
const std::string TEXT_HEADER =
		"; Engine configuration file.\n"
		"; It's best edited using the editor UI and not directly,\n"
		"; since the parameters that go here are not all obvious.\n"
		";\n"
		"; Format:\n"
		";   [section] ; section goes between []\n"
		";   param=value ; assign values to parameters\n"
		"\n";

// Mixes an int, a string and a float, so the round trip also shows that each element keeps its own
// type inside an array.
Array sample_array() {
	Array a;
	a.push_back(1);
	a.push_back("two");
	a.push_back(3.5);
	return a;
}

class ProjectSettingsFilesTest : public ProjectSettingsFixture {
protected:
	TempFolder folder;

	// The base fixture has to run first, because the last step here already uses its settings
	// object. The assertion ends the set-up before an empty path could become the resource root.
	void SetUp() override {
		ProjectSettingsFixture::SetUp();
		register_unix_file_access();
		ASSERT_FALSE(folder.get().empty());
		settings->set_resource_path(to_string(folder.get()));
	}

	// Replaces the settings with fresh ones over the same resource root.
	void fresh_settings() {
		// A reload into the same object would prove nothing, since the saved values would still be
		// in memory. The new object doesn't know the resource root, so it's set again. Pointers
		// taken from the old settings are invalid after this.
		memdelete(settings);
		settings = memnew(ProjectSettings);
		settings->set_resource_path(to_string(folder.get()));
	}

	// The settings take an engine String, while the raw file helpers take the std::string from
	// folder.join. Both name the same file.
	String path(const std::string &p_name) const { return to_string(folder.join(p_name)); }
};

TEST_F(ProjectSettingsFilesTest, SavesOfUnchangedSettingsHoldOnlyTheHeader) {
	ASSERT_EQ(settings->save_custom(path("project.zunar")), OK);
	EXPECT_EQ(read_raw(folder.join("project.zunar")), TEXT_HEADER + "config_version=5\n\n");
	// The extension of the path alone picks the form: .zunar writes text and .binary writes the
	// packed form.
	ASSERT_EQ(settings->save_custom(path("project.binary")), OK);
	// The length 8 has to be given, because a string built from the bare literal would end at the
	// first zero byte and hold only the four magic letters. The four zero bytes are the entry
	// count.
	EXPECT_EQ(read_raw(folder.join("project.binary")), std::string("ECFG\0\0\0\0", 8));
	// No temporary file is left behind.
	EXPECT_EQ(read_raw(folder.join("project.zunar.tmp")), "");
}

TEST_F(ProjectSettingsFilesTest, BothFormsRoundTrip) {
	for (const char *file : { "project.zunar", "project.binary" }) {
		SCOPED_TRACE(file);
		// The values and keys are picked to strain the text form: quotes inside a string, a key
		// without a section, a key with a space, a key with a second slash and a feature suffix.
		settings->set_setting("application/config/name", "Tanks \"deluxe\"");
		settings->set_setting("zeta/value", 42);
		settings->set_setting("zeta/list", sample_array());
		settings->set_setting("top_level", true);
		settings->set_setting("alpha/odd key", Vector2(1, 2));
		settings->set_setting("alpha/run/flush.debug", false);
		ASSERT_EQ(settings->save_custom(path(file)), OK);
		fresh_settings();
		const String f = path(file);
		// Calls the reader for one form directly, so a failure can't be hidden by a fallback to
		// the other form.
		ASSERT_EQ(f.ends_with(".binary") ? settings->_load_settings_binary(f) : settings->_load_settings_text(f), OK);
		EXPECT_EQ(settings->get_setting("application/config/name"), Variant("Tanks \"deluxe\""));
		EXPECT_EQ(settings->get_setting("zeta/value"), Variant(42));
		EXPECT_EQ(settings->get_setting("zeta/list"), Variant(sample_array()));
		EXPECT_EQ(settings->get_setting("top_level"), Variant(true));
		EXPECT_EQ(settings->get_setting("alpha/odd key"), Variant(Vector2(1, 2)));
		EXPECT_EQ(settings->get_setting("alpha/run/flush.debug"), Variant(false));
		// Clears what this pass loaded, so the binary pass doesn't start from the values of the
		// text pass.
		fresh_settings();
	}
}

// The part before the first slash becomes the section and the rest the key: s/plain/key.debug is
// written as plain/key.debug under [s]. A key without a slash comes before the first section,
// where no header applies to it.
TEST_F(ProjectSettingsFilesTest, TextLayoutSectionsAndQuotedKeys) {
	settings->set_setting("top", 1);
	settings->set_setting("s/a=b", 2);
	settings->set_setting("s/plain/key.debug", 3);
	settings->set_setting("s/spaced key", 4);
	ASSERT_EQ(settings->save_custom(path("project.zunar")), OK);
	const std::string text = read_raw(folder.join("project.zunar"));
	// A space or an equals sign in a key forces quotes, since a=b=2 could not be split back into
	// key and value. A slash or a dot doesn't, so plain/key.debug stays bare.
	const std::string expected_tail = "config_version=5\n\ntop=1\n\n[s]\n\n\"a=b\"=2\nplain/key.debug=3\n\"spaced key\"=4\n";
	EXPECT_EQ(text, TEXT_HEADER + expected_tail);
	fresh_settings();
	ASSERT_EQ(settings->_load_settings_text(path("project.zunar")), OK);
	EXPECT_EQ(settings->get_setting("s/a=b"), Variant(2));
	EXPECT_EQ(settings->get_setting("s/spaced key"), Variant(4));
	EXPECT_EQ(settings->get_setting("top"), Variant(1));
}

TEST_F(ProjectSettingsFilesTest, TextReaderCases) {
	// A null setting means that only the returned error is checked. The rows share one settings
	// object, so values pile up: s/k is 2 after the first row, and the second row has to change it
	// to 3. The number in config_version counts as the file version only outside a section, which
	// is why 9 under [s] loads while a leading 6 is refused.
	const struct {
		const char *name;
		const char *text;
		Error error;
		const char *setting;
		Variant value;
	} cases[] = {
		{ "later entry wins", "[s]\nk=1\nk=2\n", OK, "s/k", 2 },
		{ "empty header keeps section", "[s]\n[]\nk=3\n", OK, "s/k", 3 },
		{ "config_version inside a section", "[s]\nconfig_version=9\n", OK, "s/config_version", 9 },
		{ "empty file", "", OK, nullptr, Variant() },
		{ "comment only", "; nothing\n", OK, nullptr, Variant() },
		{ "too new", "config_version=6\n", ERR_FILE_CANT_OPEN, nullptr, Variant() },
		{ "current version", "config_version=5\nk=\"v\"\n", OK, "k", "v" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		write_raw(folder.join("t.zunar"), c.text);
		ErrorCapture capture;
		EXPECT_EQ(settings->_load_settings_text(path("t.zunar")), c.error);
		if (c.setting) {
			EXPECT_EQ(settings->get_setting(c.setting), c.value);
		}
	}
	ErrorCapture capture;
	write_raw(folder.join("t.zunar"), "config_version=6\n");
	settings->_load_settings_text(path("t.zunar"));
	// Calling back() on an empty list is undefined, so the test stops here if nothing was
	// reported. The list only grows after this, which keeps the later back() calls valid.
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_NE(capture.errors.back().message.find("its `config_version` (6) is from a more recent and incompatible version of the engine. Expected config version: 5."), std::string::npos);
	write_raw(folder.join("t.zunar"), "k=(\n");
	EXPECT_NE(settings->_load_settings_text(path("t.zunar")), OK);
	// Searching backwards from position 0 can only match at the start, so a result of 0 means the
	// message begins with this text. The line number after it is left open.
	EXPECT_EQ(capture.errors.back().message.rfind("Error parsing '" + folder.join("t.zunar") + "' at line ", 0), 0u);
	EXPECT_EQ(settings->_load_settings_text(path("missing.zunar")), ERR_FILE_NOT_FOUND);
}

// Saving trims each feature and drops its double quotes: " mobile " becomes mobile, and the second
// one loses its quote but keeps its backslash. The empty custom map is passed only to reach the
// features argument.
TEST_F(ProjectSettingsFilesTest, CustomFeaturesInEachForm) {
	Vector<String> features;
	features.push_back(" mobile ");
	features.push_back("back\\slash\"quote");
	ASSERT_EQ(settings->save_custom(path("project.zunar"), ProjectSettings::CustomMap(), features), OK);
	const std::string text = read_raw(folder.join("project.zunar"));
	// In the file the backslash is escaped, so the four in this literal stand for two characters
	// on disk and one after reading.
	EXPECT_NE(text.find("custom_features=\"mobile,back\\\\slashquote\"\n"), std::string::npos);
	fresh_settings();
	ASSERT_EQ(settings->_load_settings_text(path("project.zunar")), OK);
	// The text line reads back whole, as an ordinary setting, and fills no tags.
	EXPECT_EQ(settings->get_setting("custom_features"), Variant("mobile,back\\slashquote"));
	EXPECT_FALSE(settings->has_custom_feature_tag("mobile"));

	// The same features are saved again in binary, where the reader does turn them into tags,
	// already trimmed and without quotes.
	ASSERT_EQ(settings->save_custom(path("project.binary"), ProjectSettings::CustomMap(), features), OK);
	fresh_settings();
	ASSERT_EQ(settings->_load_settings_binary(path("project.binary")), OK);
	EXPECT_TRUE(settings->has_custom_feature_tag("mobile"));
	EXPECT_TRUE(settings->has_custom_feature_tag("back\\slashquote"));
}

TEST_F(ProjectSettingsFilesTest, CustomMapValuesReplaceStoredOnes) {
	settings->set_setting("a/kept", 1);
	settings->set_setting("a/replaced", 1);
	ProjectSettings::CustomMap custom;
	// The custom map wins over a stored value with the same key, so the file gets 2 although the
	// settings hold 1. A key that isn't stored is added to the file.
	custom["a/replaced"] = 2;
	custom["new/entry"] = "x";
	ASSERT_EQ(settings->save_custom(path("project.zunar"), custom), OK);
	fresh_settings();
	ASSERT_EQ(settings->_load_settings_text(path("project.zunar")), OK);
	EXPECT_EQ(settings->get_setting("a/kept"), Variant(1));
	EXPECT_EQ(settings->get_setting("a/replaced"), Variant(2));
	EXPECT_EQ(settings->get_setting("new/entry"), Variant("x"));
	ErrorCapture capture;
	EXPECT_EQ(settings->save_custom(String()), ERR_INVALID_PARAMETER);
	EXPECT_EQ(settings->save_custom(path("project.ini")), ERR_FILE_UNRECOGNIZED);
	// Looks at the last error, which belongs to the .ini save. The empty path before it fails with
	// a different code.
	EXPECT_EQ(capture.errors.back().message, "Unknown config file format: '" + folder.join("project.ini") + "'.");
}

TEST_F(ProjectSettingsFilesTest, BinaryReaderRefusesDamagedFilesWhole) {
	// Copies the four bytes of the number in the order the host keeps them, so on a little-endian
	// machine 3 becomes 03 00 00 00.
	auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
	// One good entry "a/b" = int 7 (type 2, value 7).
	const std::string good_entry = u32(3) + "a/b" + u32(8) + u32(2) + u32(7);
	// The rows with a wrong count or length carry the good entry too, so a reader that applied
	// entries as it went would leave a/b set. In "key past end" the second key claims 1000 bytes
	// where one is left.
	const struct {
		const char *name;
		std::string bytes;
		Error error;
	} cases[] = {
		{ "count 0", "ECFG" + u32(0), OK },
		{ "one entry", "ECFG" + u32(1) + good_entry, OK },
		{ "bad magic", "ECFH" + u32(0), ERR_FILE_CORRUPT },
		{ "short", "ECF", ERR_FILE_CORRUPT },
		{ "huge count", "ECFG" + u32(0xFFFFFFFF) + good_entry, ERR_FILE_CORRUPT },
		{ "count past end", "ECFG" + u32(2) + good_entry, ERR_FILE_CORRUPT },
		{ "key past end", "ECFG" + u32(2) + good_entry + u32(1000) + "x", ERR_FILE_CORRUPT },
		{ "value past end", "ECFG" + u32(2) + good_entry + u32(1) + "y" + u32(0x7FFFFFFF), ERR_FILE_CORRUPT },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// The a/b loaded by the "one entry" row would otherwise still be there in the rows after
		// it.
		fresh_settings();
		write_raw(folder.join("project.binary"), c.bytes);
		ErrorCapture capture;
		EXPECT_EQ(settings->_load_settings_binary(path("project.binary")), c.error);
		// A damaged file applies none of its entries.
		EXPECT_EQ(settings->has_setting("a/b"), std::string(c.name) == "one entry");
	}
	fresh_settings();
	ErrorCapture capture;
	write_raw(folder.join("project.binary"), "ECFH" + u32(0));
	write_raw(folder.join("project.zunar"), "[a]\nb=5\n");
	// The binary file is tried first. Its wrong magic is reported but isn't fatal, and the text
	// file beside it then supplies a/b.
	EXPECT_EQ(settings->_load_settings_text_or_binary(path("project.zunar"), path("project.binary")), OK);
	EXPECT_EQ(settings->get_setting("a/b"), Variant(5));
	// Searches the whole list, as the report needn't be the last one, and compares the error field
	// instead of message.
	bool reported = false;
	for (const CapturedError &e : capture.errors) {
		reported = reported || e.error == "Couldn't load file '" + folder.join("project.binary") + "', error code 16.";
	}
	EXPECT_TRUE(reported);
}

TEST_F(ProjectSettingsFilesTest, OlderFeatureVersionsTurnOnTheCompatibilitySetting) {
	const char *key = "animation/compatibility/default_parent_skeleton_in_mesh_instance_3d";
	// The rows turn the setting on for 4.5 and 4.2 but not for 4.6 or 3.5. Names such as Mobile
	// are passed over, and a 4.1 listed after 4.7 has no effect.
	const struct {
		const char *features;
		bool expected;
	} cases[] = {
		{ "PackedStringArray(\"4.5\", \"Forward Plus\")", true },
		{ "PackedStringArray(\"Mobile\", \"4.2\")", true },
		{ "PackedStringArray(\"4.6\")", false },
		{ "PackedStringArray(\"3.5\")", false },
		{ "PackedStringArray(\"4.7\", \"4.1\")", false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.features);
		fresh_settings();
		write_raw(folder.join("project.zunar"), std::string("[application]\nconfig/features=") + c.features + "\n");
		ASSERT_EQ(settings->_load_settings_text_or_binary(path("project.zunar"), path("project.binary")), OK);
		// The false default makes a key that was never set count as off.
		EXPECT_EQ(settings->get_setting(key, false).booleanize(), c.expected);
	}
}

TEST_F(ProjectSettingsFilesTest, BinaryUndecodableValueIsSkipped) {
	auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
	// The first value is 4 bytes holding only type 999, which can't be decoded. Its size is still
	// valid, so the reader can step over it and go on to a/y, unlike a length that runs past the
	// end.
	const std::string bytes = "ECFG" + u32(2) + u32(3) + "a/x" + u32(4) + u32(999) + u32(3) + "a/y" + u32(8) + u32(2) + u32(9);
	write_raw(folder.join("project.binary"), bytes);
	ErrorCapture capture;
	EXPECT_EQ(settings->_load_settings_binary(path("project.binary")), OK);
	EXPECT_FALSE(settings->has_setting("a/x"));
	EXPECT_EQ(settings->get_setting("a/y"), Variant(9));
	EXPECT_EQ(capture.errors.back().message, "Error decoding property: 'a/x'.");
}

} // namespace
