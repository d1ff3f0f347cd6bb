// CameraFeed: one source of camera images. It owns two rendering-server textures whose RIDs stay
// the same for the feed's whole life; each new frame is written into them. Starting and stopping
// capture and the capture formats are hooks a script or a native extension implements.
#pragma once

#include "core/io/image.h"
#include "core/math/transform_2d.h"
#include "core/object/overridable_slot.h"
#include "core/object/ref_counted.h"
#include "core/templates/rid.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "servers/camera/camera_server.h"

class CameraFeed : public RefCounted {
	ZCLASS(CameraFeed, RefCounted);

public:
	enum FeedDataType : int32_t {
		FEED_NOIMAGE = 0,
		FEED_RGB = 1,
		FEED_YCBCR = 2,
		FEED_YCBCR_SEP = 3,
		FEED_EXTERNAL = 4,
	};

	enum FeedPosition : int32_t {
		FEED_UNSPECIFIED = 0,
		FEED_FRONT = 1,
		FEED_BACK = 2,
	};

	// A capture format: its size, a format name, the frame rate as a fraction and the pixel format.
	struct FeedFormat {
		int width = 0;
		int height = 0;
		String format;
		int frame_numerator = 0;
		int frame_denominator = 0;
		uint32_t pixel_format = 0;
	};

private:
	int id;
	StringName format_changed_signal_name;
	StringName frame_changed_signal_name;

protected:
	String name = "???";
	FeedDataType datatype = FEED_RGB;
	FeedPosition position = FEED_UNSPECIFIED;
	Transform2D transform = Transform2D(1.0, 0.0, 0.0, -1.0, 0.0, 1.0);
	int base_width = 0;
	int base_height = 0;
	Vector<FeedFormat> formats;
	Dictionary parameters;
	int selected_format = -1;
	bool active = false;
	RID texture[CameraServer::FEED_IMAGES];

	static void _bind_methods();
	// Queues a deferred emission of the signal on the calling thread's (or the main) queue.
	void _defer_signal(const StringName &p_signal);
	// A new frame of the given kind, in one or two planes (slots 0 and 1); nothing while inactive.
	void _set_frame(FeedDataType p_datatype, const Ref<Image> *p_planes, int p_plane_count);

public:
	ZN_OVERRIDABLE(activate_feed)
	ZN_OVERRIDABLE(deactivate_feed)
	ZN_OVERRIDABLE(get_formats)
	ZN_OVERRIDABLE(set_format)

	int get_id() const { return id; }
	bool is_active() const { return active; }
	void set_active(bool p_is_active);

	String get_name() const { return name; }
	void set_name(String p_name) { name = p_name; }
	FeedPosition get_position() const { return position; }
	void set_position(FeedPosition p_position) { position = p_position; }
	Transform2D get_transform() const { return transform; }
	void set_transform(const Transform2D &p_transform) { transform = p_transform; }

	// The texture in a slot (a FeedImage value); the empty RID, after an index error, for another.
	RID get_texture(CameraServer::FeedImage p_which);
	uint64_t get_texture_tex_id(CameraServer::FeedImage p_which);
	FeedDataType get_datatype() const { return datatype; }

	void set_rgb_image(const Ref<Image> &p_rgb_img);
	void set_ycbcr_image(const Ref<Image> &p_ycbcr_img);
	void set_ycbcr_images(const Ref<Image> &p_y_img, const Ref<Image> &p_cbcr_img);
	void set_external(int p_width, int p_height);

	virtual bool set_format(int p_index, const Dictionary &p_parameters);
	virtual Array get_formats() const;
	virtual FeedFormat get_current_format() const;
	virtual bool activate_feed();
	virtual void deactivate_feed();

	CameraFeed();
	~CameraFeed() override;
};
