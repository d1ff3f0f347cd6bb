// CanvasTexture: the server canvas texture kept in step with its channels and shading settings,
// the queries answered for the diffuse texture, the refusal of a canvas texture as a source, and
// the change notices.

#include "tests/scene/2d/canvas_2d_test_support.h"

#include "scene/main/canvas_texture.h"

namespace {

// A source texture of a fixed size with a server RID of its own.
class CanvasTextureTestSource : public Texture2D {
	ZCLASS(CanvasTextureTestSource, Texture2D);

public:
	// The RID is made up and no server resource stands behind it. The tests only compare it with
	// what was sent.
	RID rid = RID::from_uint64(777);
	// Width and height differ from each other and from the 1 by 1 fallback, so a swapped or
	// unforwarded query shows up.
	int width = 64;
	int height = 32;
	RID get_rid() const override { return rid; }
	int get_width() const override { return width; }
	int get_height() const override { return height; }
	bool has_alpha() const override { return true; }
	// The answer depends on x, so a caller can tell whether its coordinate was passed on: 11 is
	// opaque and 10 is not.
	bool is_pixel_opaque(int p_x, int) const override { return p_x > 10; }
};

class CanvasTextureChangeCounter : public Object {
	ZCLASS(CanvasTextureChangeCounter, Object);

public:
	int count = 0;
	void on_changed() { count++; }
};

class CanvasTextureTest : public CanvasTestBase {
protected:
	Ref<CanvasTexture> texture;
	CanvasTextureChangeCounter *changes = nullptr;

	void SetUp() override {
		CanvasTestBase::SetUp();
		texture.instantiate();
		changes = memnew(CanvasTextureChangeCounter);
		texture->connect("changed", callable_mp(changes, &CanvasTextureChangeCounter::on_changed));
		// Creating the texture may send calls of its own, so they are dropped here and each test
		// counts from zero.
		clear_calls();
	}
	void TearDown() override {
		// The texture goes before the counter connected to its signal, and both go before the base
		// fixture, because releasing the texture still sends a call to the recording server. A
		// test that has already released it only makes this a no-op.
		texture.unref();
		memdelete(changes);
		CanvasTestBase::TearDown();
	}
	// The lookup asks the texture for its RID, so it works only while the reference is held.
	std::vector<Array> sent(const char *p_operation) const { return calls_for(p_operation, texture->get_rid()); }
};

TEST_F(CanvasTextureTest, ANewTextureAnswersForNoDiffuse) {
	// With no diffuse texture to ask, the size falls back to 1 by 1, so callers that divide by it
	// do not meet a zero.
	EXPECT_EQ(texture->get_width(), 1);
	EXPECT_EQ(texture->get_height(), 1);
	EXPECT_EQ(texture->get_size(), Vector2(1, 1));
	EXPECT_FALSE(texture->has_alpha());
	EXPECT_FALSE(texture->is_pixel_opaque(0, 0));
	EXPECT_TRUE(texture->get_image().is_null());
	EXPECT_TRUE(texture->get_rid().is_valid());
	EXPECT_EQ(texture->get_specular_color(), Color(1, 1, 1, 1));
	EXPECT_EQ(texture->get_specular_shininess(), 1.0f);
	EXPECT_EQ(texture->get_texture_filter(), CanvasItem::TEXTURE_FILTER_PARENT_NODE);
	EXPECT_EQ(texture->get_texture_repeat(), CanvasItem::TEXTURE_REPEAT_PARENT_NODE);
}

TEST_F(CanvasTextureTest, ChannelsCarryTheSourceRidsOnce) {
	Ref<CanvasTextureTestSource> diffuse;
	diffuse.instantiate();
	texture->set_diffuse_texture(diffuse);
	texture->set_diffuse_texture(diffuse);
	// The second call passes the texture already set, so it sends nothing and emits nothing: one
	// channel call and one change in all.
	ASSERT_EQ(sent("canvas_texture_set_channel").size(), 1u);
	EXPECT_EQ(int(sent("canvas_texture_set_channel")[0][1]), 0);
	EXPECT_EQ(RID(sent("canvas_texture_set_channel")[0][2]), diffuse->get_rid());
	EXPECT_EQ(changes->count, 1);
	// Only the size, alpha and opacity queries are passed on to the diffuse texture. The RID stays
	// the canvas texture's own, and the source's RID appears only as a channel value.
	EXPECT_NE(texture->get_rid(), diffuse->get_rid());
	EXPECT_EQ(texture->get_width(), 64);
	EXPECT_EQ(texture->get_height(), 32);
	EXPECT_TRUE(texture->has_alpha());
	EXPECT_TRUE(texture->is_pixel_opaque(11, 0));

	Ref<CanvasTextureTestSource> normal;
	normal.instantiate();
	texture->set_normal_texture(normal);
	texture->set_specular_texture(normal);
	// Calls are recorded in order, so entry 0 is still the diffuse one, and entries 1 and 2 are
	// normal and specular. One source may serve two channels.
	EXPECT_EQ(int(sent("canvas_texture_set_channel")[1][1]), 1);
	EXPECT_EQ(int(sent("canvas_texture_set_channel")[2][1]), 2);

	texture->set_diffuse_texture(Ref<Texture2D>());
	EXPECT_EQ(RID(sent("canvas_texture_set_channel").back()[2]), RID()) << "clearing clears the channel";
	EXPECT_EQ(texture->get_width(), 1);
}

TEST_F(CanvasTextureTest, ACanvasTextureIsNoSource) {
	Ref<CanvasTexture> other;
	other.instantiate();
	struct Case {
		std::function<void()> call;
		const char *error;
	};
	// The refusal goes by type and not by identity: another canvas texture is turned away just
	// like the texture itself, which the middle row passes.
	const Case cases[] = {
		{ [&] { texture->set_diffuse_texture(other); }, "Condition \"Object::cast_to<CanvasTexture>(p_diffuse.ptr()) != nullptr\" is true." },
		{ [&] { texture->set_normal_texture(texture); }, "Condition \"Object::cast_to<CanvasTexture>(p_normal.ptr()) != nullptr\" is true." },
		{ [&] { texture->set_specular_texture(other); }, "Condition \"Object::cast_to<CanvasTexture>(p_specular.ptr()) != nullptr\" is true." },
	};
	for (const Case &c : cases) {
		ErrorCapture capture;
		c.call();
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, c.error);
		EXPECT_EQ(capture.errors[0].message, "Can't self-assign a CanvasTexture");
	}
	EXPECT_TRUE(texture->get_diffuse_texture().is_null());
	EXPECT_TRUE(texture->get_normal_texture().is_null());
	// A refused source leaves the channel empty and emits no change.
	EXPECT_EQ(changes->count, 0);
}

TEST_F(CanvasTextureTest, ShadingParametersTravelTogether) {
	texture->set_specular_shininess(0.5f);
	// The server call takes colour and shininess together, so changing either one has to send the
	// current value of the other.
	const Array first = sent("canvas_texture_set_shading_parameters").back();
	EXPECT_EQ(Color(first[1]), Color(1, 1, 1, 1)) << "the colour goes with the new shininess";
	EXPECT_EQ(float(first[2]), 0.5f);
	texture->set_specular_shininess(0.5f);
	texture->set_specular_color(Color(1, 1, 1, 1));
	EXPECT_EQ(changes->count, 1) << "unchanged values send and emit nothing";
	texture->set_specular_color(Color(0.5f, 0.25f, 1, 0.5f));
	EXPECT_EQ(texture->get_specular_color().a, 0.5f) << "the alpha is kept";
	texture->set_specular_shininess(NAN);
	texture->set_specular_shininess(NAN);
	// The count goes 1 for the first shininess, 2 for the colour and 4 after the two NaN calls.
	// The two repeated values in between add nothing.
	EXPECT_EQ(changes->count, 4) << "NaN never equals itself";
	EXPECT_EQ(sent("canvas_texture_set_shading_parameters").size(), 4u);

	texture->set_texture_filter(CanvasItem::TEXTURE_FILTER_NEAREST);
	texture->set_texture_filter(CanvasItem::TEXTURE_FILTER_NEAREST);
	texture->set_texture_repeat(CanvasItem::TEXTURE_REPEAT_MIRROR);
	EXPECT_EQ(sent("canvas_texture_set_texture_filter").size(), 1u);
	EXPECT_EQ(int(sent("canvas_texture_set_texture_repeat").back()[1]), 3);
	// The filter adds one, its repeat adds none and the repeat mode adds one, so 4 becomes 6.
	EXPECT_EQ(changes->count, 6);
}

TEST_F(CanvasTextureTest, TheServerTextureIsFreedWithTheResource) {
	// The RID is read while the texture still exists. After unref() there is nothing left to ask,
	// so the loop goes through the raw call list instead of using sent().
	const RID rid = texture->get_rid();
	texture.unref();
	bool freed = false;
	for (const RecordingRenderingServer::Call &call : rs->calls) {
		freed = freed || (call.name == StringName("free_rid") && RID(call.args[0]) == rid);
	}
	EXPECT_TRUE(freed);
}

} // namespace
