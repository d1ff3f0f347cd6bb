// The camera server and its feeds: ids handed out, the monitoring switch in front of every lookup,
// the added and removed signals, duplicate entries, the script constants; feeds: their textures
// made once and replaced in place, the deferred signals, the capture hooks' defaults, and feeds
// made without a camera or rendering server.
#include "servers/camera/camera_feed.h"
#include "servers/camera/camera_server.h"

#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/string/print_string.h"
#include "tests/class_db_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/servers/display/display_test_support.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include <gtest/gtest.h>

namespace {

// Each test drives one CameraServer and the feeds made while it is current, and reads the outcome
// from signal journals, captured errors and recorded rendering calls. A feed takes its id when it
// is instantiated, so the server has to exist first, and lookups need monitoring switched on.
// CameraFeedTest adds a rendering server, whose calls show what happens to the two texture slots,
// and a message queue, which must be flushed before a feed's own signals reach their journal. The
// server's added and removed signals are recorded without a flush.
Ref<CameraFeed> camera_feed_with_id(CameraServer *p_server, int p_id) {
	// A feed takes the free id of the current server; the list is arranged so that it is p_id.
	Ref<CameraFeed> feed;
	feed.instantiate();
	EXPECT_EQ(feed->get_id(), p_id);
	(void)p_server;
	return feed;
}

// p_count says how many of the three values go in, because an omitted argument is just a default
// Variant. It has to be raised along with the arguments, up to 3: camera_array(320, 240, 0, 3)
// holds three elements, while camera_array(320, 240, 0) would hold only the 320.
Array camera_array(const Variant &p_a, const Variant &p_b = Variant(), const Variant &p_c = Variant(), int p_count = 1) {
	Array array;
	const Variant *values[3] = { &p_a, &p_b, &p_c };
	for (int i = 0; i < p_count; i++) {
		array.push_back(*values[i]);
	}
	return array;
}

std::vector<int> camera_ids(const std::vector<Array> &p_calls) {
	std::vector<int> ids;
	for (const Array &call : p_calls) {
		// A call that did not carry exactly one argument becomes -1, so a signal with the wrong
		// arguments fails the comparison with the expected ids instead of being read out of range.
		ids.push_back(call.size() == 1 ? int(call[0]) : -1);
	}
	return ids;
}

class CameraServerTest : public ObjectLeakCheckTest {
protected:
	// Google Test runs this once per suite, and CameraFeedTest inherits it, so these registrations
	// are repeated when both suites run in one process.
	static void SetUpTestSuite() {
		free_class_db_at_exit();
		ClassDB::register_class<Object>();
		ClassDB::register_class<CameraServer>();
		ClassDB::register_class<CameraFeed>();
	}
	CameraServer *server = nullptr;
	std::shared_ptr<CallJournal> added = std::make_shared<CallJournal>();
	std::shared_ptr<CallJournal> removed = std::make_shared<CallJournal>();

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		server = CameraServer::create();
		// The journals are connected before a test can add a feed, so they hold every add and
		// remove signal of that test in order.
		server->connect("camera_feed_added", RecordingCallable::make(added));
		server->connect("camera_feed_removed", RecordingCallable::make(removed));
	}
	void TearDown() override {
		// A test must leave a live server here. The one test that deletes it early creates another
		// for this line.
		memdelete(server);
		EXPECT_EQ(CameraServer::get_singleton(), nullptr);
		ObjectLeakCheckTest::TearDown();
	}
};

TEST_F(CameraServerTest, LookupsWaitForMonitoring) {
	EXPECT_EQ(CameraServer::get_singleton(), server);
	EXPECT_FALSE(server->is_monitoring_feeds());
	Ref<CameraFeed> feed;
	feed.instantiate();
	ErrorCapture capture;
	// Adding is not held back by the monitoring switch: the feed is stored without an error, which
	// is why the count is 1 as soon as monitoring is turned on below.
	server->add_feed(feed);
	EXPECT_EQ(server->get_feed_count(), 0);
	EXPECT_TRUE(server->get_feed(0).is_null());
	EXPECT_TRUE(server->get_feed_by_id(1).is_null());
	EXPECT_EQ(server->get_feed_index(1), -1);
	const TypedArray<CameraFeed> none = server->get_feeds();
	EXPECT_TRUE(none.is_empty());
	// The refused call still returns an array typed for CameraFeed, not a plain empty one.
	EXPECT_EQ(none.get_typed_class_name(), StringName("CameraFeed"));
	ASSERT_EQ(capture.errors.size(), 5u);
	// One entry per lookup above, in the order of the calls, so a new lookup has to be put at the
	// same place in both lists.
	const char *const returning[] = { "0", "nullptr", "nullptr", "-1", "{}" };
	for (size_t i = 0; i < 5; i++) {
		EXPECT_EQ(capture.errors[i].error, std::string("Condition \"!monitoring_feeds\" is true. Returning: ") + returning[i]);
		EXPECT_EQ(capture.errors[i].message, "CameraServer is not actively monitoring feeds; call set_monitoring_feeds(true) first.");
	}
	server->set_monitoring_feeds(true);
	EXPECT_EQ(server->get_feed_count(), 1);
	EXPECT_EQ(server->get_feed(0), feed);
	EXPECT_EQ(server->get_feeds().size(), 1);
}

TEST_F(CameraServerTest, FreeIdsAreTheSmallestUnused) {
	server->set_monitoring_feeds(true);
	EXPECT_EQ(server->get_free_id(), 1);
	// Feeds of ids 1, 2 and 4 listed (the feed made as 3 is removed again).
	Ref<CameraFeed> one = camera_feed_with_id(server, 1);
	server->add_feed(one);
	Ref<CameraFeed> two = camera_feed_with_id(server, 2);
	server->add_feed(two);
	// Getting id 3 needs 1 and 2 in the list already, and listing this feed is what makes the next
	// one take 4.
	Ref<CameraFeed> three = camera_feed_with_id(server, 3);
	server->add_feed(three);
	Ref<CameraFeed> four = camera_feed_with_id(server, 4);
	server->add_feed(four);
	server->remove_feed(three);
	EXPECT_EQ(server->get_free_id(), 3);
	server->remove_feed(one);
	// Ids 2 and 4: 1 is free again.
	EXPECT_EQ(server->get_free_id(), 1);
	// The list is now 2, 4, so id 4 sits at index 1: removal closes the gap and keeps the order,
	// and an index is a position, not an id.
	EXPECT_EQ(server->get_feed_index(4), 1);
	EXPECT_EQ(server->get_feed_by_id(4), four);
	EXPECT_EQ(camera_ids(added->snapshot()), (std::vector<int>{ 1, 2, 3, 4 }));
	EXPECT_EQ(camera_ids(removed->snapshot()), (std::vector<int>{ 3, 1 }));
}

TEST_F(CameraServerTest, DuplicatesUnknownFeedsAndBadIndices) {
	server->set_monitoring_feeds(true);
	Ref<CameraFeed> feed;
	feed.instantiate();
	server->add_feed(feed);
	// The same feed is accepted twice, giving two entries and a second signal with the same id.
	// The removal below takes out just one of them.
	server->add_feed(feed);
	EXPECT_EQ(server->get_feed_count(), 2);
	EXPECT_EQ(camera_ids(added->snapshot()), (std::vector<int>{ 1, 1 }));
	server->remove_feed(feed);
	EXPECT_EQ(server->get_feed_count(), 1);

	Ref<CameraFeed> stranger;
	// The remaining entry still holds id 1, so this feed gets another id. Removing it, though it
	// was never listed, emits nothing and leaves the journal at the one earlier removal.
	stranger.instantiate();
	server->remove_feed(stranger);
	EXPECT_EQ(camera_ids(removed->snapshot()), (std::vector<int>{ 1 }));

	ErrorCapture capture;
	server->add_feed(Ref<CameraFeed>());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_feed.is_null()\" is true.");
	EXPECT_TRUE(server->get_feed(-1).is_null());
	// One entry is left, so index 1 is the first position past the end. With the null feed and
	// index -1 this makes three errors.
	EXPECT_TRUE(server->get_feed(1).is_null());
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_NE(capture.errors[2].error.find("Index p_index = 1 is out of bounds (feeds.size() = 1)."), std::string::npos);
	// An id no feed has: null, silently.
	EXPECT_TRUE(server->get_feed_by_id(99).is_null());
	EXPECT_EQ(capture.errors.size(), 3u);
	// The refused null feed emitted no signal, so only the two adds from the start are recorded.
	EXPECT_EQ(camera_ids(added->snapshot()).size(), 2u);
}

TEST_F(CameraServerTest, VerboseLineNamesTheIndex) {
	server->set_monitoring_feeds(true);
	Ref<CameraFeed> first;
	first.instantiate();
	server->add_feed(first);
	// The second entry for the same feed pushes the next one to index 2, while its id is 2 because
	// only id 1 is in use.
	server->add_feed(first);
	Ref<CameraFeed> third;
	third.instantiate();
	third->set_name("Back camera");
	third->set_position(CameraFeed::FEED_BACK);
	EXPECT_EQ(third->get_id(), 2);
	// The exchange turns verbose printing on and keeps the old value, which is put back after the
	// capture so that later tests print as before.
	const bool was_verbose = verbose_printing_enabled.exchange(true);
	testing::internal::CaptureStdout();
	server->add_feed(third);
	const std::string printed = testing::internal::GetCapturedStdout();
	verbose_printing_enabled = was_verbose;
	EXPECT_NE(printed.find("CameraServer: Registered camera Back camera with ID 2 and position 2 at index 2"), std::string::npos) << printed;
}

TEST_F(CameraServerTest, ScriptConstantsAndSignals) {
	const StringName cls("CameraServer");
	const char *const names[] = { "FEED_RGBA_IMAGE", "FEED_YCBCR_IMAGE", "FEED_Y_IMAGE", "FEED_CBCR_IMAGE" };
	// The first three names share slot 0 and only the CbCr image has slot 1, so an RGBA, a YCbCr
	// and a Y image use the same texture.
	const int64_t values[] = { 0, 0, 0, 1 };
	for (int i = 0; i < 4; i++) {
		// Needed because a constant may be 0: the flag tells a real 0 from a name that was not
		// found.
		bool found = false;
		EXPECT_EQ(ClassDB::get_integer_constant(cls, names[i], &found), values[i]);
		EXPECT_TRUE(found);
		EXPECT_EQ(ClassDB::get_integer_constant_enum(cls, names[i], true), StringName("FeedImage"));
	}
	for (const char *signal : { "camera_feed_added", "camera_feed_removed", "camera_feeds_updated" }) {
		EXPECT_TRUE(ClassDB::has_signal(cls, signal)) << signal;
	}
	EXPECT_EQ(ClassDB::get_property_setter(cls, "monitoring_feeds"), StringName("set_monitoring_feeds"));
	EXPECT_EQ(ClassDB::get_property_getter(cls, "monitoring_feeds"), StringName("is_monitoring_feeds"));
	// Scripts switch monitoring through the virtual operation.
	Callable::CallError error;
	const Variant on = true;
	const Variant *arguments[1] = { &on };
	server->callp("set_monitoring_feeds", arguments, 1, error);
	EXPECT_TRUE(server->is_monitoring_feeds());
	// A refused lookup would return 0 as well, so this result means something only because the
	// line before has shown that monitoring is on.
	EXPECT_EQ(int(server->callp("get_feed_count", nullptr, 0, error)), 0);
}

class CameraFeedTest : public CameraServerTest {
protected:
	RecordingRenderingServer *rs = nullptr;
	MessageQueue *queue = nullptr;
	std::shared_ptr<CallJournal> signals = std::make_shared<CallJournal>();

	void SetUp() override {
		CameraServerTest::SetUp();
		rs = memnew(RecordingRenderingServer);
		queue = new MessageQueue(1);
	}
	void TearDown() override {
		// Calls still waiting in the queue are delivered while the rendering server and the camera
		// server exist; both are deleted further down.
		queue->flush();
		delete queue;
		memdelete(rs);
		CameraServerTest::TearDown();
	}
	// Connects both signals to one journal: each call records the signal's name.
	void watch(const Ref<CameraFeed> &p_feed) {
		// The bound name comes after the signal's own arguments, so flushed_signals() can read it
		// as the last element whatever the signal passes.
		p_feed->connect("format_changed", RecordingCallable::make(signals).bindv(camera_array("format_changed")));
		p_feed->connect("frame_changed", RecordingCallable::make(signals).bindv(camera_array("frame_changed")));
	}
	std::vector<std::string> flushed_signals() {
		queue->flush();
		std::vector<std::string> names;
		for (const Array &call : signals->snapshot()) {
			names.push_back(String(call[call.size() - 1]).utf8().get_data());
		}
		// Emptying the journal makes each result cover just the signals since the previous call.
		signals->calls.clear();
		return names;
	}
	static Ref<Image> image(int p_width, int p_height) { return Image::create_empty(p_width, p_height, false, Image::FORMAT_RGBA8); }
};

TEST_F(CameraFeedTest, NewFeedsHoldTwoPlaceholderTexturesAndDefaults) {
	Ref<CameraFeed> feed;
	feed.instantiate();
	EXPECT_EQ(feed->get_id(), 1);
	EXPECT_EQ(feed->get_name(), "???");
	EXPECT_EQ(feed->get_datatype(), CameraFeed::FEED_RGB);
	EXPECT_EQ(feed->get_position(), CameraFeed::FEED_UNSPECIFIED);
	// This transform flips the vertical axis within the unit square: y becomes 1 - y, so 0.25 maps
	// to 0.75, and x stays as it is.
	EXPECT_EQ(feed->get_transform(), Transform2D(1, 0, 0, -1, 0, 1));
	EXPECT_FALSE(feed->is_active());
	EXPECT_EQ(rs->count_calls("texture_2d_placeholder_create"), 2);
	EXPECT_TRUE(feed->get_texture(CameraServer::FEED_RGBA_IMAGE).is_valid());
	EXPECT_TRUE(feed->get_texture(CameraServer::FEED_CBCR_IMAGE).is_valid());
	EXPECT_NE(feed->get_texture(CameraServer::FEED_Y_IMAGE), feed->get_texture(CameraServer::FEED_CBCR_IMAGE));
	// Hooks without an implementation: activation succeeds, no formats, no format set.
	EXPECT_TRUE(feed->get_formats().is_empty());
	EXPECT_FALSE(feed->set_format(0, Dictionary()));
	feed->set_active(true);
	EXPECT_TRUE(feed->is_active());
	// The RIDs are read now because the feed is gone after unref(), and the frees are then
	// compared with them in slot order.
	const RID first = feed->get_texture(CameraServer::FEED_RGBA_IMAGE);
	const RID second = feed->get_texture(CameraServer::FEED_CBCR_IMAGE);
	feed.unref();
	EXPECT_EQ(rs->count_calls("free_rid"), 2);
	EXPECT_EQ(rs->calls[rs->calls.size() - 2].args[0].operator ::RID(), first);
	EXPECT_EQ(rs->calls[rs->calls.size() - 1].args[0].operator ::RID(), second);
}

TEST_F(CameraFeedTest, FramesReplaceTexturesOnlyWhenKindOrSizeChanges) {
	Ref<CameraFeed> feed;
	feed.instantiate();
	watch(feed);
	const RID slot0 = feed->get_texture(CameraServer::FEED_RGBA_IMAGE);
	const RID slot1 = feed->get_texture(CameraServer::FEED_CBCR_IMAGE);

	// Inactive: nothing happens.
	feed->set_rgb_image(image(4, 4));
	EXPECT_TRUE(flushed_signals().empty());
	EXPECT_EQ(rs->count_calls("texture_2d_create"), 0);

	feed->set_active(true);
	feed->set_rgb_image(image(4, 4));
	// The kind is RGB from the start, so here it is the new size that brings format_changed. It
	// comes before frame_changed.
	EXPECT_EQ(flushed_signals(), (std::vector<std::string>{ "format_changed", "frame_changed" }));
	EXPECT_EQ(rs->count_calls("texture_replace"), 1);
	// The new texture is swapped in under the slot's existing RID, so whoever holds that RID keeps
	// a valid one.
	EXPECT_EQ(rs->last_call_of("texture_replace")->args[0].operator ::RID(), slot0);
	feed->set_rgb_image(image(4, 4));
	EXPECT_EQ(flushed_signals(), (std::vector<std::string>{ "frame_changed" }));
	EXPECT_EQ(rs->count_calls("texture_2d_update"), 1);
	// Same size, another kind: re-created.
	feed->set_ycbcr_image(image(4, 4));
	EXPECT_EQ(flushed_signals(), (std::vector<std::string>{ "format_changed", "frame_changed" }));
	EXPECT_EQ(feed->get_datatype(), CameraFeed::FEED_YCBCR);
	// Separate planes: both slots; then a CbCr plane of a new size with the old Y size updates in place.
	feed->set_ycbcr_images(image(8, 8), image(4, 4));
	EXPECT_EQ(flushed_signals(), (std::vector<std::string>{ "format_changed", "frame_changed" }));
	EXPECT_EQ(rs->last_call_of("texture_replace")->args[0].operator ::RID(), slot1);
	feed->set_ycbcr_images(image(8, 8), image(2, 2));
	EXPECT_EQ(flushed_signals(), (std::vector<std::string>{ "frame_changed" }));
	// One update came from the second RGB frame and two from the planes just sent, 1 + 2 = 3. The
	// CbCr plane went from 4x4 to 2x2 without format_changed, since the Y size stayed 8x8.
	EXPECT_EQ(rs->count_calls("texture_2d_update"), 3);
	// The slots' RIDs never change.
	EXPECT_EQ(feed->get_texture(CameraServer::FEED_RGBA_IMAGE), slot0);
	EXPECT_EQ(feed->get_texture(CameraServer::FEED_CBCR_IMAGE), slot1);
}

TEST_F(CameraFeedTest, ExternalTexturesWorkWhileInactive) {
	Ref<CameraFeed> feed;
	feed.instantiate();
	watch(feed);
	feed->set_external(320, 240);
	EXPECT_EQ(flushed_signals(), (std::vector<std::string>{ "format_changed", "frame_changed" }));
	EXPECT_EQ(feed->get_datatype(), CameraFeed::FEED_EXTERNAL);
	ASSERT_NE(rs->last_call_of("texture_external_create"), nullptr);
	EXPECT_EQ(rs->last_call_of("texture_external_create")->args, camera_array(320, 240, 0, 3));
	feed->set_external(320, 240);
	EXPECT_EQ(flushed_signals(), (std::vector<std::string>{ "frame_changed" }));
}

TEST_F(CameraFeedTest, RefusesNullImagesAndSlotsOutsideTheTwo) {
	Ref<CameraFeed> feed;
	feed.instantiate();
	// An inactive feed ignores images, so it is activated to make sure the null checks are what
	// refuses them.
	feed->set_active(true);
	ErrorCapture capture;
	feed->set_rgb_image(Ref<Image>());
	feed->set_ycbcr_image(Ref<Image>());
	// Y is checked before CbCr and the call stops at the first null, so two null planes give one
	// error. A valid Y with a null CbCr uploads nothing either.
	feed->set_ycbcr_images(Ref<Image>(), Ref<Image>());
	feed->set_ycbcr_images(image(2, 2), Ref<Image>());
	ASSERT_EQ(capture.errors.size(), 4u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_rgb_img.is_null()\" is true.");
	EXPECT_EQ(capture.errors[1].error, "Condition \"p_ycbcr_img.is_null()\" is true.");
	EXPECT_EQ(capture.errors[2].error, "Condition \"p_y_img.is_null()\" is true.");
	EXPECT_EQ(capture.errors[3].error, "Condition \"p_cbcr_img.is_null()\" is true.");
	EXPECT_EQ(rs->count_calls("texture_2d_create"), 0);
	for (int slot : { -1, 2 }) {
		EXPECT_FALSE(feed->get_texture(CameraServer::FeedImage(slot)).is_valid());
		EXPECT_EQ(feed->get_texture_tex_id(CameraServer::FeedImage(slot)), 0u);
	}
	// Four errors from the images plus two slots with two lookups each, 4 + 2 * 2 = 8.
	EXPECT_EQ(capture.errors.size(), 8u);
	EXPECT_EQ(rs->count_calls("texture_get_native_handle"), 0);
}

TEST_F(CameraServerTest, FeedsWithoutServersNeverReachNull) {
	// No rendering server: reported, no textures; no camera server: id 0.
	ErrorCapture capture;
	CameraServer *saved = server;
	memdelete(server);
	server = nullptr;
	{
		// The inner block destroys the feed while neither server exists, so its destruction is
		// covered too and its errors still land in the capture.
		Ref<CameraFeed> feed;
		feed.instantiate();
		// Ids handed out by a server start at 1, so 0 marks a feed made without one.
		EXPECT_EQ(feed->get_id(), 0);
		EXPECT_FALSE(feed->get_texture(CameraServer::FEED_RGBA_IMAGE).is_valid());
		feed->set_active(true);
		feed->set_rgb_image(Image::create_empty(2, 2, false, Image::FORMAT_RGBA8));
		feed->set_external(2, 2);
		EXPECT_EQ(feed->get_texture_tex_id(CameraServer::FEED_RGBA_IMAGE), 0u);
	}
	(void)saved;
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors[0].error, "Parameter \"RenderingServer::get_singleton()\" is null.");
	EXPECT_EQ(capture.errors.back().error, "Parameter \"RenderingServer::get_singleton()\" is null.");
	// Nothing is connected to this server; it exists for TearDown to delete.
	server = CameraServer::create();
}

} // namespace
