// The image reader registry as the resource formats use it: every reader tried for a file starts
// where the file stood when it was handed in, and ".image" resource files pick their reader by the
// format name in their header, whose length is checked against the file.

#include "tests/core/io/resource_format_test_support.h"
#include "tests/error_capture.h"

#include "core/io/image.h"
#include "core/io/image_loader.h"

namespace {

// Reads one byte and answers a fixed code; records where the file stood when it was called.
class ProbeReader : public ImageFormatLoader {
	ZCLASS(ProbeReader, ImageFormatLoader);

public:
	String extension;
	Error answer = OK;
	int calls = 0;
	uint64_t position_seen = 0;
	uint8_t byte_seen = 0;

	Error load_image(Ref<Image> p_image, Ref<FileAccess> p_file, BitField<LoaderFlags>, float) override {
		calls++;
		position_seen = p_file->get_position();
		byte_seen = p_file->get_8();
		p_file->get_8();
		if (answer == OK) {
			p_image->initialize_data(1, 1, false, Image::FORMAT_L8, Vector<uint8_t>({ byte_seen }));
		}
		return answer;
	}
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back(extension); }
};

class ImageLoaderResourceTest : public ResourceTestBase {
protected:
	TempFolder dir;
	Ref<ProbeReader> first, second;

	void SetUp() override {
		ResourceTestBase::SetUp();
		register_resource_format_test_classes();
		static bool registered = false;
		if (!registered) {
			registered = true;
			ClassDB::register_class<Image>();
		}
		first.instantiate();
		second.instantiate();
		first->extension = "png";
		second->extension = "PNG";
		ImageLoader::add_image_format_loader(first);
		ImageLoader::add_image_format_loader(second);
	}
	void TearDown() override {
		ImageLoader::cleanup();
		first.unref();
		second.unref();
		ResourceTestBase::TearDown();
	}
	String path(const char *p_name) const { return to_engine(dir.join(p_name)); }
};

TEST_F(ImageLoaderResourceTest, EveryReaderStartsWhereTheDataStarts) {
	write_file_bytes(dir.join("pic.Png"), "ABCD");
	first->answer = ERR_FILE_UNRECOGNIZED;
	Ref<Image> image;
	image.instantiate();
	ErrorCapture capture;
	EXPECT_EQ(ImageLoader::load_image(path("pic.Png"), image), OK);
	EXPECT_EQ(first->calls, 1);
	EXPECT_EQ(second->calls, 1);
	EXPECT_EQ(second->position_seen, 0u);
	EXPECT_EQ(second->byte_seen, 'A');
	EXPECT_EQ(capture.errors.size(), 1u); // one report for the reader that declined

	// A caller's file positioned inside its data: each reader starts at that position.
	Ref<FileAccess> f = FileAccess::open(path("pic.Png"), FileAccess::READ);
	f->seek(2);
	EXPECT_EQ(ImageLoader::load_image(path("pic.Png"), image, f), OK);
	EXPECT_EQ(first->position_seen, 2u);
	EXPECT_EQ(second->position_seen, 2u);
	EXPECT_EQ(second->byte_seen, 'C');

	// Another failure stops the search.
	first->answer = ERR_FILE_CORRUPT;
	EXPECT_EQ(ImageLoader::load_image(path("pic.Png"), image), ERR_FILE_CORRUPT);
	EXPECT_EQ(second->calls, 2);
	// No extension: no reader, no report.
	write_file_bytes(dir.join("noext"), "AB");
	ErrorCapture quiet;
	EXPECT_EQ(ImageLoader::load_image(path("noext"), image), ERR_FILE_UNRECOGNIZED);
	EXPECT_TRUE(quiet.errors.empty());
}

TEST_F(ImageLoaderResourceTest, ImageResourceFiles) {
	auto file = [](const std::string &p_name, const std::string &p_data) {
		const uint32_t n = uint32_t(p_name.size());
		return std::string("QZIM") + std::string{ char(n), char(n >> 8), char(n >> 16), char(n >> 24) } + p_name + p_data;
	};
	struct Case {
		const char *what;
		std::string bytes;
		Error code;
		uint8_t pixel;
	};
	const Case cases[] = {
		{ "upper-case format name", file("PNG", "Zx"), OK, 'Z' },
		{ "lower-case format name", file("png", "Qx"), OK, 'Q' },
		{ "unknown format", file("tga", "Zx"), ERR_FILE_UNRECOGNIZED, 0 },
		{ "empty format name", file("", "Zx"), ERR_FILE_UNRECOGNIZED, 0 },
		{ "other magic", "QZIX" + file("png", "Zx").substr(4), ERR_FILE_UNRECOGNIZED, 0 },
		{ "shorter than the magic", "QZ", ERR_FILE_UNRECOGNIZED, 0 },
		{ "name length beyond the file", std::string("QZIM") + std::string("\xff\xff\xff\x7f", 4) + "png", ERR_FILE_UNRECOGNIZED, 0 },
		{ "name length cut short", std::string("QZIM") + std::string("\x03\x00", 2), ERR_FILE_UNRECOGNIZED, 0 },
	};
	Ref<ResourceFormatLoaderImage> loader;
	loader.instantiate();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		write_file_bytes(dir.join("x.image"), c.bytes);
		ErrorCapture capture;
		Error err = FAILED;
		Ref<Image> image = loader->load(path("x.image"), String(), &err);
		EXPECT_EQ(err, c.code);
		if (c.code == OK) {
			ASSERT_TRUE(image.is_valid());
			EXPECT_EQ(image->get_data()[0], c.pixel);
		} else {
			EXPECT_TRUE(image.is_null());
		}
	}
	Error err = OK;
	EXPECT_TRUE(loader->load(path("missing.image"), String(), &err).is_null());
	EXPECT_EQ(err, ERR_CANT_OPEN);
	EXPECT_EQ(loader->get_resource_type(path("a.IMAGE")), "Image");
	EXPECT_TRUE(loader->handles_type("Image"));
	EXPECT_FALSE(loader->handles_type("Resource"));
}

} // namespace
