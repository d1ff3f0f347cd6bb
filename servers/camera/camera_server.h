// CameraServer: the list of camera feeds (one per camera or other image source a platform layer
// or a script provides), the ids new feeds take, signals for additions and removals, and the
// monitoring switch that must be on before feeds can be looked up. Start-up creates it through a
// hook a platform module may install, or as a plain CameraServer.
#pragma once

#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/templates/vector.h"
#include "core/variant/typed_array.h"

class CameraFeed;

class CameraServer : public Object {
	ZCLASS(CameraServer, Object);

public:
	// Which of a feed's two textures is meant: three names select the first.
	enum FeedImage : int32_t {
		FEED_RGBA_IMAGE = 0,
		FEED_YCBCR_IMAGE = 0,
		FEED_Y_IMAGE = 0,
		FEED_CBCR_IMAGE = 1,
		FEED_IMAGES = 2,
	};

	typedef CameraServer *(*CreateFunc)();

private:
	static CameraServer *singleton;
	static CreateFunc create_func;

protected:
	bool monitoring_feeds = false;
	// One reference per entry; the same feed may stand more than once.
	Vector<Ref<CameraFeed>> feeds;

	static void _bind_methods();

public:
	static CameraServer *get_singleton() { return singleton; }
	// The creation hook a platform module installs; null for a plain CameraServer.
	static void set_create_func(CreateFunc p_func) { create_func = p_func; }
	static CreateFunc get_create_func() { return create_func; }
	// A new server: through the hook when one is installed.
	static CameraServer *create();

	virtual void set_monitoring_feeds(bool p_monitoring_feeds);
	bool is_monitoring_feeds() const { return monitoring_feeds; }

	// The smallest positive id that no listed feed has.
	int get_free_id();
	int get_feed_index(int p_id);
	Ref<CameraFeed> get_feed_by_id(int p_id);

	void add_feed(const Ref<CameraFeed> &p_feed);
	void remove_feed(const Ref<CameraFeed> &p_feed);

	Ref<CameraFeed> get_feed(int p_index);
	int get_feed_count();
	TypedArray<CameraFeed> get_feeds();

	CameraServer();
	~CameraServer() override;
};
