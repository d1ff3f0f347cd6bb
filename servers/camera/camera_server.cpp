// CameraServer: the feed list, id hand-out, lookups behind the monitoring switch, the signals and
// the script API.
#include "servers/camera/camera_server.h"

#include "core/object/class_db.h"
#include "core/string/print_string.h"
#include "core/variant/constant_enum_name.h"
#include "servers/camera/camera_feed.h"

// Keeps the list of camera feeds and announces each addition and removal with a signal carrying
// the feed's id. Feeds take their id from get_free_id when they are constructed and become visible
// to lookups after add_feed. The lookups fail with an error until set_monitoring_feeds(true) has
// been called, while adding and removing work regardless. A creation hook has to be installed
// before create() runs to have an effect on the server it makes.
CameraServer *CameraServer::singleton = nullptr;
CameraServer::CreateFunc CameraServer::create_func = nullptr;

CameraServer::CameraServer() {
	singleton = this;
}

CameraServer::~CameraServer() {
	feeds.clear();
	singleton = nullptr;
}

CameraServer *CameraServer::create() {
	return create_func ? create_func() : memnew(CameraServer);
}

// Only the flag changes: feeds stay listed while monitoring is off and can be looked up again once
// it is back on.
void CameraServer::set_monitoring_feeds(bool p_monitoring_feeds) {
	monitoring_feeds = p_monitoring_feeds;
}

// The list is in no particular id order, so each hit moves to the next candidate and restarts the
// scan. With ids 2 and 1 listed, candidate 1 hits the second entry, candidate 2 hits the first,
// and 3 survives a full pass. An id counts as taken once its feed is listed.
int CameraServer::get_free_id() {
	int candidate = 1;
	bool taken = true;
	while (taken) {
		taken = false;
		for (const Ref<CameraFeed> &feed : feeds) {
			if (feed->get_id() == candidate) {
				candidate++;
				taken = true;
				break;
			}
		}
	}
	return candidate;
}

// Gives -1 both for an unknown id and, after an error, while monitoring is off.
int CameraServer::get_feed_index(int p_id) {
	CHECK_FAIL_V_MSG(!monitoring_feeds, -1, "CameraServer is not actively monitoring feeds; call set_monitoring_feeds(true) first.");
	for (int i = 0; i < feeds.size(); i++) {
		if (feeds[i]->get_id() == p_id) {
			return i;
		}
	}
	return -1;
}

Ref<CameraFeed> CameraServer::get_feed_by_id(int p_id) {
	CHECK_FAIL_V_MSG(!monitoring_feeds, nullptr, "CameraServer is not actively monitoring feeds; call set_monitoring_feeds(true) first.");
	const int index = get_feed_index(p_id);
	return index == -1 ? Ref<CameraFeed>() : feeds[index];
}

// No check for duplicates is made; a feed added twice needs two removals.
void CameraServer::add_feed(const Ref<CameraFeed> &p_feed) {
	CHECK_FAIL(p_feed.is_null());
	feeds.push_back(p_feed);
	print_verbose("CameraServer: Registered camera " + p_feed->get_name() + " with ID " + itos(p_feed->get_id()) + " and position " +
			itos(p_feed->get_position()) + " at index " + itos(feeds.size() - 1));
	// Emitted at once, after the list has changed, so a listener already finds the feed in it.
	emit_signal("camera_feed_added", p_feed->get_id());
}

// Removes the first matching entry only; a feed that isn't listed is ignored without a signal.
void CameraServer::remove_feed(const Ref<CameraFeed> &p_feed) {
	for (int i = 0; i < feeds.size(); i++) {
		if (feeds[i] == p_feed) {
			// Saved first because p_feed may refer to the list's own entry, which is gone by the
			// time the signal needs the id.
			const int id = p_feed->get_id();
			print_verbose("CameraServer: Removed camera " + p_feed->get_name() + " with ID " + itos(id) + " and position " + itos(p_feed->get_position()));
			// May drop the last reference, which destroys the feed.
			feeds.remove_at(i);
			emit_signal("camera_feed_removed", id);
			return;
		}
	}
}

Ref<CameraFeed> CameraServer::get_feed(int p_index) {
	CHECK_FAIL_V_MSG(!monitoring_feeds, nullptr, "CameraServer is not actively monitoring feeds; call set_monitoring_feeds(true) first.");
	CHECK_INDEX_V(p_index, feeds.size(), nullptr);
	return feeds[p_index];
}

int CameraServer::get_feed_count() {
	CHECK_FAIL_V_MSG(!monitoring_feeds, 0, "CameraServer is not actively monitoring feeds; call set_monitoring_feeds(true) first.");
	return feeds.size();
}

TypedArray<CameraFeed> CameraServer::get_feeds() {
	CHECK_FAIL_V_MSG(!monitoring_feeds, {}, "CameraServer is not actively monitoring feeds; call set_monitoring_feeds(true) first.");
	TypedArray<CameraFeed> result;
	const int count = get_feed_count();
	result.resize(count);
	for (int i = 0; i < count; i++) {
		result[i] = get_feed(i);
	}
	return result;
}

void CameraServer::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("set_monitoring_feeds", &CameraServer::set_monitoring_feeds);
	ClassDB::bind_method("is_monitoring_feeds", &CameraServer::is_monitoring_feeds);
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "monitoring_feeds"), "set_monitoring_feeds", "is_monitoring_feeds");
	ClassDB::bind_method("get_feed", &CameraServer::get_feed);
	ClassDB::bind_method("get_feed_count", &CameraServer::get_feed_count);
	ClassDB::bind_method("feeds", &CameraServer::get_feeds);
	ClassDB::bind_method("add_feed", &CameraServer::add_feed);
	ClassDB::bind_method("remove_feed", &CameraServer::remove_feed);

	ClassDB::add_signal(cls, MethodInfo("camera_feed_added", PropertyInfo(Variant::INT, "id")));
	ClassDB::add_signal(cls, MethodInfo("camera_feed_removed", PropertyInfo(Variant::INT, "id")));
	ClassDB::add_signal(cls, MethodInfo("camera_feeds_updated"));

	const StringName feed_image = constant_enum_name<FeedImage>(0);
	// Three of these names share the value 0, since a single-texture feed and the Y plane both use
	// the first slot.
	ClassDB::bind_integer_constant(cls, feed_image, "FEED_RGBA_IMAGE", FEED_RGBA_IMAGE);
	ClassDB::bind_integer_constant(cls, feed_image, "FEED_YCBCR_IMAGE", FEED_YCBCR_IMAGE);
	ClassDB::bind_integer_constant(cls, feed_image, "FEED_Y_IMAGE", FEED_Y_IMAGE);
	ClassDB::bind_integer_constant(cls, feed_image, "FEED_CBCR_IMAGE", FEED_CBCR_IMAGE);
}
