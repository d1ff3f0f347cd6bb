// JSON files through the resource system: loading (with the parse error's line), saving as the
// kept source text or as tab-indented JSON, and what the saver accepts.

#include "tests/core/io/resource_format_test_support.h"
#include "tests/error_capture.h"

#include "core/io/json.h"
#include "core/io/file_access.h"
#include "core/io/json_resource_format.h"

#include <filesystem>

namespace {

class JSONResourceFormatTest : public ResourceTestBase {
protected:
	TempFolder dir;
	Ref<ResourceFormatLoaderJSON> loader;
	Ref<ResourceFormatSaverJSON> saver;

	void SetUp() override {
		ResourceTestBase::SetUp();
		register_resource_format_test_classes();
		static bool registered = false;
		if (!registered) {
			registered = true;
			ClassDB::register_class<JSON>();
		}
		loader.instantiate();
		saver.instantiate();
	}
	void TearDown() override {
		loader.unref();
		saver.unref();
		ResourceTestBase::TearDown();
	}
	String path(const char *p_name) const { return to_engine(dir.join(p_name)); }
};

TEST_F(JSONResourceFormatTest, LoadsAndSavesAgainAsIndentedText) {
	write_file_bytes(dir.join("data.json"), "{\"b\": [1, 2.5, \"x\"], \"a\": {\"k\": null}}");
	Error err = FAILED;
	Ref<JSON> json = loader->load(path("data.json"), String(), &err);
	ASSERT_EQ(err, OK);
	ASSERT_TRUE(json.is_valid());
	EXPECT_EQ(json->get_parsed_text(), "");
	ASSERT_EQ(saver->save(json, path("out.json"), 0), OK);
	EXPECT_FALSE(std::filesystem::exists(dir.join("out.json.saving")));
	// Keys in their stored order, one tab per level, numbers (parsed as floats) at full precision,
	// no line end added.
	EXPECT_EQ(read_file_bytes(dir.join("out.json")), "{\n\t\"b\": [\n\t\t1.0,\n\t\t2.5,\n\t\t\"x\"\n\t],\n\t\"a\": {\n\t\t\"k\": null\n\t}\n}");

	// A JSON that kept its source text is written as exactly that text.
	Ref<JSON> kept;
	kept.instantiate();
	ASSERT_EQ(kept->parse("[1,   2]", true), OK);
	ASSERT_EQ(saver->save(kept, path("kept.json"), 0), OK);
	EXPECT_EQ(read_file_bytes(dir.join("kept.json")), "[1,   2]");
}

TEST_F(JSONResourceFormatTest, FailuresAndQueries) {
	write_file_bytes(dir.join("bad.json"), "{\n\"a\": 1,\n\"b\": ]\n}");
	{
		ErrorCapture capture;
		Error err = OK;
		Ref<Resource> r = loader->load(path("bad.json"), String(), &err);
		EXPECT_TRUE(r.is_null());
		EXPECT_NE(err, OK);
		ASSERT_FALSE(capture.errors.empty());
		// The line is the one the JSON parser gives for the same text.
		Ref<JSON> probe;
		probe.instantiate();
		ASSERT_NE(probe->parse(FileAccess::get_file_as_string(path("bad.json"))), OK);
		const std::string want = "Error parsing JSON file at '" + dir.join("bad.json") + "', on line " + std::to_string(probe->get_error_line()) + ": " + probe->get_error_message().utf8().get_data();
		EXPECT_EQ(capture.last_error(), want);
	}
	{
		ErrorCapture capture;
		Error err = OK;
		EXPECT_TRUE(loader->load(path("missing.json"), String(), &err).is_null());
		EXPECT_EQ(err, ERR_FILE_NOT_FOUND);
		EXPECT_TRUE(capture.errors.empty());
	}
	Ref<TestDataResource> other;
	other.instantiate();
	{
		ErrorCapture capture;
		EXPECT_EQ(saver->save(other, path("x.json"), 0), ERR_INVALID_PARAMETER);
	}
	EXPECT_FALSE(saver->recognize(other));
	Ref<JSON> json;
	json.instantiate();
	EXPECT_TRUE(saver->recognize(json));
	List<String> exts;
	saver->get_recognized_extensions(other, &exts);
	EXPECT_EQ(exts.size(), 0);
	saver->get_recognized_extensions(json, &exts);
	EXPECT_EQ(exts.size(), 1);
	EXPECT_EQ(loader->get_resource_type(path("A.JSON")), "JSON");
	EXPECT_EQ(loader->get_resource_type(path("a.txt")), "");
	EXPECT_TRUE(loader->handles_type("JSON"));
	EXPECT_FALSE(loader->handles_type("Resource"));
}

} // namespace
