// The least 2D textures: Texture2D's queries and drawing through script overrides and their
// defaults, and ImageTexture made from an image (its size, its image given back from the
// rendering server, replacement behind one RID, in-place updates and their checks).

#include "scene/resources/image_texture.h"

#include "core/object/class_db.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Keeps the image of every texture it makes, as a renderer keeps the pixels.
class TextureKeepingServer : public RecordingRenderingServer {
public:
	// Keyed by the RID's id. The entries share the caller's image by reference and do not copy its
	// pixels.
	std::map<uint64_t, Ref<Image>> images;
	RID texture_2d_create(const Ref<Image> &p_image) override {
		const RID rid = RecordingRenderingServer::texture_2d_create(p_image);
		images[rid.get_id()] = p_image;
		return rid;
	}
	// The replaced texture keeps its RID and takes over the other's image, then the other's entry
	// goes. Replacing 3 by 7 leaves the image of 7 under 3 and nothing under 7, so the copy must
	// precede the erase.
	void texture_replace(RID p_texture, RID p_by) override {
		RecordingRenderingServer::texture_replace(p_texture, p_by);
		images[p_texture.get_id()] = images[p_by.get_id()];
		images.erase(p_by.get_id());
	}
	// Stores the whole new image whatever the layer; the layer goes just to the recorded call.
	void texture_2d_update(RID p_texture, const Ref<Image> &p_image, int p_layer) override {
		RecordingRenderingServer::texture_2d_update(p_texture, p_image, p_layer);
		images[p_texture.get_id()] = p_image;
	}
	// Uses find() since the method is const and an unknown RID must give a null image without
	// adding an entry.
	Ref<Image> texture_2d_get(RID p_texture) const override {
		const auto found = images.find(p_texture.get_id());
		return found == images.end() ? Ref<Image>() : found->second;
	}
};

class ImageTextureTest : public ObjectLeakCheckTest {
protected:
	TextureKeepingServer *server = nullptr;
	static void SetUpTestSuite() {
		ClassDB::register_abstract_class<RenderingServer>();
		ClassDB::register_class<Image>();
		ClassDB::register_class<ImageTexture>();
	}
	// The base is set up first and torn down last, so the server's whole life falls between the
	// two.
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_builtin_tables();
		server = memnew(TextureKeepingServer);
	}
	void TearDown() override {
		// Textures are local to the test bodies and already destroyed here, so they could still
		// release their RIDs through the server.
		memdelete(server);
		ObjectLeakCheckTest::TearDown();
	}
};

// The fill has full alpha, so every pixel counts as opaque; the opacity test relies on that when
// it swaps its image for this one.
Ref<Image> texture_test_image(int p_width, int p_height, Image::Format p_format, bool p_mipmaps = false) {
	Ref<Image> image = Image::create_empty(p_width, p_height, p_mipmaps, p_format);
	image->fill(Color(0.5f, 0.25f, 1.0f, 1.0f));
	return image;
}

TEST_F(ImageTextureTest, MadeFromAnImageItReportsItsSizeAndGivesTheImageBack) {
	const Ref<Image> image = texture_test_image(32, 16, Image::FORMAT_RGBA8);
	const Ref<ImageTexture> texture = ImageTexture::create_from_image(image);
	ASSERT_TRUE(texture.is_valid());
	EXPECT_EQ(texture->get_width(), 32);
	EXPECT_EQ(texture->get_height(), 16);
	EXPECT_EQ(texture->get_size(), Vector2(32, 16));
	EXPECT_EQ(texture->get_format(), Image::FORMAT_RGBA8);
	// Alpha is reported for the format: this RGBA8 image is fully opaque and still answers true,
	// while an RGB8 one answers false in the drawing test.
	EXPECT_TRUE(texture->has_alpha());
	EXPECT_FALSE(texture->has_mipmaps());
	const Ref<Image> back = texture->get_image();
	ASSERT_TRUE(back.is_valid());
	// The pixels come back by way of the server, which hands out the image it kept under the
	// texture's RID.
	EXPECT_EQ(back->get_data(), image->get_data());
	EXPECT_EQ(server->count_calls("texture_2d_create"), 1);
}

TEST_F(ImageTextureTest, ReplacementKeepsTheRIDAndUpdatesAreChecked) {
	Ref<ImageTexture> texture;
	texture.instantiate();
	// A fresh texture takes a null image silently and holds nothing.
	ErrorCapture capture;
	texture->set_image(Ref<Image>());
	EXPECT_TRUE(capture.errors.empty());
	EXPECT_TRUE(texture->get_image().is_null());
	// Asked for before any image was held. Both images set next must appear behind this same RID,
	// even though the second differs in size and format.
	const RID placeholder = texture->get_rid();
	texture->set_image(texture_test_image(8, 8, Image::FORMAT_RGB8));
	texture->set_image(texture_test_image(4, 2, Image::FORMAT_RGBA8));
	EXPECT_EQ(texture->get_rid(), placeholder);
	EXPECT_EQ(texture->get_size(), Vector2(4, 2));
	EXPECT_EQ(texture->get_image()->get_width(), 4);
	EXPECT_FALSE(capture.errors.size());

	struct Case {
		Ref<Image> image;
		const char *message;
	};
	// The texture now holds a 4 x 2 RGBA8 image without mipmaps. After the null case, each entry
	// departs from it in a single respect, so each check is met on its own.
	const Case cases[] = {
		{ Ref<Image>(), "Invalid image" },
		{ texture_test_image(4, 3, Image::FORMAT_RGBA8), "The new image dimensions must match the texture size." },
		{ texture_test_image(4, 2, Image::FORMAT_RGB8), "The new image format must match the texture's image format." },
		{ texture_test_image(4, 2, Image::FORMAT_RGBA8, true), "The new image mipmaps configuration must match the texture's image mipmaps configuration" },
	};
	for (const Case &c : cases) {
		ErrorCapture refused;
		texture->update(c.image);
		ASSERT_EQ(refused.errors.size(), 1u);
		EXPECT_EQ(refused.errors[0].message, c.message);
	}
	// None of the refused updates reached the server; the matching image below brings the count
	// from 0 to 1.
	EXPECT_EQ(server->count_calls("texture_2d_update"), 0);
	texture->update(texture_test_image(4, 2, Image::FORMAT_RGBA8));
	EXPECT_EQ(server->count_calls("texture_2d_update"), 1);
	// After an image was held, a null one is refused with a report and the old one stays.
	ErrorCapture after;
	texture->set_image(Ref<Image>());
	EXPECT_EQ(after.errors.size(), 1u);
	EXPECT_EQ(texture->get_width(), 4);
}

TEST_F(ImageTextureTest, NullAndEmptyImagesMakeNoTexture) {
	ErrorCapture capture;
	EXPECT_TRUE(ImageTexture::create_from_image(Ref<Image>()).is_null());
	// A bare Image is a valid object without size or data, so it passes the null check and must be
	// caught by the emptiness check, which has its own message.
	EXPECT_TRUE(ImageTexture::create_from_image(memnew(Image)).is_null());
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].message, "Invalid image: null");
	EXPECT_EQ(capture.errors[1].message, "Invalid image: image is empty");
}

TEST_F(ImageTextureTest, DrawingIssuesOneCommandAndNothingWhenEmpty) {
	Ref<ImageTexture> empty;
	empty.instantiate();
	// With no image there is nothing to draw, so no command may be issued.
	empty->draw(RID::from_uint64(5), Point2(1, 2));
	EXPECT_EQ(server->count_calls("canvas_item_add_texture_rect"), 0);
	const Ref<ImageTexture> texture = ImageTexture::create_from_image(texture_test_image(6, 3, Image::FORMAT_RGB8));
	EXPECT_FALSE(texture->has_alpha());
	texture->draw(RID::from_uint64(5), Point2(1, 2));
	const RecordingRenderingServer::Call *call = server->last_call_of("canvas_item_add_texture_rect");
	ASSERT_NE(call, nullptr);
	// The rectangle joins the given position (1, 2) with the texture's own size, 6 x 3.
	EXPECT_EQ(Rect2(call->args[1]), Rect2(1, 2, 6, 3));
	EXPECT_EQ(RID(call->args[2]), texture->get_rid());
}

TEST_F(ImageTextureTest, OpacityComesFromTheImageAlphaInTheReportedSize) {
	// 10 x 10, the left half transparent.
	Ref<Image> image = Image::create_empty(10, 10, false, Image::FORMAT_RGBA8);
	image->fill(Color(1, 1, 1, 1));
	// Covers columns 0 to 4. The alpha of 0.05 is not zero, yet such faint pixels must count as
	// transparent.
	image->fill_rect(Rect2i(0, 0, 5, 10), Color(1, 1, 1, 0.05f));
	const Ref<ImageTexture> texture = ImageTexture::create_from_image(image);
	EXPECT_FALSE(texture->is_pixel_opaque(2, 3));
	EXPECT_TRUE(texture->is_pixel_opaque(7, 3));
	EXPECT_FALSE(texture->is_pixel_opaque(-5, 1000)); // Clamped to the cell (0, 9).
	// Clamped to the cell (9, 0), in the opaque half.
	EXPECT_TRUE(texture->is_pixel_opaque(1000, -5));
	// Twice as wide as reported: x 12 of 20 reads column 6.
	texture->set_size_override(Size2i(20, 0));
	// A zero in the override leaves that side alone, so the height stays 10.
	EXPECT_EQ(texture->get_size(), Vector2(20, 10));
	EXPECT_TRUE(texture->is_pixel_opaque(12, 0));
	// x 8 of 20 reads column 4, the last transparent one.
	EXPECT_FALSE(texture->is_pixel_opaque(8, 0));
	// New pixels give a new mask.
	texture->set_image(texture_test_image(10, 10, Image::FORMAT_RGBA8));
	// This pixel was transparent in the old image, so a mask kept from before would answer false.
	EXPECT_TRUE(texture->is_pixel_opaque(2, 3));
	Ref<ImageTexture> fresh;
	fresh.instantiate();
	// A texture without an image has no mask to consult and answers opaque.
	EXPECT_TRUE(fresh->is_pixel_opaque(0, 0));
}

TEST_F(ImageTextureTest, ScriptTexturesAnswerThroughTheirOverrides) {
	Ref<Texture2D> texture;
	texture.instantiate();
	ScriptedInstance *script = memnew(ScriptedInstance);
	script->answer("_get_width", int64_t(64));
	// A string on purpose: the script's answer must be converted to the integer the height needs.
	script->answer("_get_height", String("32"));
	texture->set_script_instance(script);
	EXPECT_EQ(texture->get_size(), Vector2(64, 32));
	// The script overrides just the two sizes, so the queries from here on show the defaults:
	// unknown format, alpha assumed, no mipmaps and no image.
	EXPECT_EQ(texture->get_format(), Image::FORMAT_MAX);
	EXPECT_TRUE(texture->has_alpha());
	EXPECT_FALSE(texture->has_mipmaps());
	EXPECT_EQ(texture->get_mipmap_count(), 0);
	EXPECT_TRUE(texture->get_image().is_null());
	// Default drawing builds its rectangle from the overridden sizes, so 64 x 32 appears at the
	// given position.
	texture->draw(RID::from_uint64(9), Point2(3, 4));
	const RecordingRenderingServer::Call *call = server->last_call_of("canvas_item_add_texture_rect");
	ASSERT_NE(call, nullptr);
	EXPECT_EQ(Rect2(call->args[1]), Rect2(3, 4, 64, 32));
	Rect2 rect, source;
	// By default the rectangles pass through unchanged and the answer is true.
	EXPECT_TRUE(texture->resolve_rect_region(Rect2(1, 1, 2, 2), Rect2(0, 0, 1, 1), rect, source));
	EXPECT_EQ(rect, Rect2(1, 1, 2, 2));
	EXPECT_EQ(source, Rect2(0, 0, 1, 1));
}

TEST_F(ImageTextureTest, AMissingRequiredSizeIsReportedOnce) {
	Ref<Texture2D> texture;
	texture.instantiate();
	texture->set_script_instance(memnew(ScriptedInstance));
	ErrorCapture capture;
	EXPECT_EQ(texture->get_width(), 0);
	// The repeated call falls back to 0 again but must not add a second report.
	EXPECT_EQ(texture->get_width(), 0);
	ASSERT_EQ(capture.errors.size(), 1u);
	// Joined so that the search works whichever of the two fields carries the text.
	const std::string text = capture.errors[0].error + capture.errors[0].message;
	EXPECT_NE(text.find("Required virtual method Texture2D::_get_width must be overridden before calling."), std::string::npos) << text;
}

} // namespace
