// CameraFeed: the two textures made once and replaced in place as frames change size or kind,
// the deferred signals, the capture hooks answered by a script or a native extension, and the
// script API.
#include "servers/camera/camera_feed.h"

#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/object/overridable_call.h"
#include "core/variant/constant_enum_name.h"
#include "servers/rendering/rendering_server.h"

// Writes camera frames into two textures and announces them with deferred signals. The image
// setters check their images and pass them to _set_frame, which drops them unless set_active has
// switched the feed on; set_external builds its texture itself. Both paths compare the frame with
// the stored datatype, base_width and base_height to decide whether format_changed is due, and
// then queue frame_changed. The hooks defined first let a script or extension answer for
// activation and formats, and the C++ methods of the same names supply the default when none does.
ZN_OVERRIDABLE_DEFINE(CameraFeed, activate_feed, "servers/camera/camera_feed", METHOD_FLAG_VIRTUAL, bool)
ZN_OVERRIDABLE_DEFINE(CameraFeed, deactivate_feed, "servers/camera/camera_feed", METHOD_FLAG_VIRTUAL, void)
ZN_OVERRIDABLE_DEFINE(CameraFeed, get_formats, "servers/camera/camera_feed", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, Array)
ZN_OVERRIDABLE_DEFINE(CameraFeed, set_format, "servers/camera/camera_feed", METHOD_FLAG_VIRTUAL, bool, int, Dictionary)

CameraFeed::CameraFeed() :
		format_changed_signal_name("format_changed"),
		frame_changed_signal_name("frame_changed") {
	// Made without a camera server the feed has id 0, which no listed feed can have.
	CameraServer *server = CameraServer::get_singleton();
	id = server ? server->get_free_id() : 0;
	// Without a rendering server the feed has no textures: the slots stay empty RIDs.
	CHECK_NULL(RenderingServer::get_singleton());
	// Placeholders give both slots a RID before any frame arrives; later frames replace what
	// stands behind that RID.
	for (RID &slot : texture) {
		slot = RenderingServer::get_singleton()->texture_2d_placeholder_create();
	}
}

CameraFeed::~CameraFeed() {
	CHECK_NULL(RenderingServer::get_singleton());
	for (const RID &slot : texture) {
		// A slot is still an empty RID when the feed was made without a rendering server.
		if (slot.is_valid()) {
			RenderingServer::get_singleton()->free_rid(slot);
		}
	}
}

// Deferring keeps listeners from running inside the setter. This matters in _set_frame, which
// queues format_changed before it stores the new datatype.
void CameraFeed::_defer_signal(const StringName &p_signal) {
	call_deferred("emit_signal", p_signal);
}

// The flag changes only after the hook has run. A refused activation leaves the feed inactive, so
// a later set_active(true) asks again. Frames set from within activate_feed are dropped, because
// active is still false there, while those set from within deactivate_feed are still taken.
void CameraFeed::set_active(bool p_is_active) {
	if (p_is_active == active) {
		return;
	}
	if (!p_is_active) {
		deactivate_feed();
		active = false;
	} else if (activate_feed()) {
		active = true;
	}
}

RID CameraFeed::get_texture(CameraServer::FeedImage p_which) {
	CHECK_INDEX_V(int(p_which), int(CameraServer::FEED_IMAGES), RID());
	return texture[p_which];
}

// Returns 0 for an index out of range and when there is no rendering server.
uint64_t CameraFeed::get_texture_tex_id(CameraServer::FeedImage p_which) {
	CHECK_INDEX_V(int(p_which), int(CameraServer::FEED_IMAGES), 0);
	RenderingServer *rs = RenderingServer::get_singleton();
	CHECK_NULL_V(rs, 0);
	return rs->texture_get_native_handle(texture[p_which], false);
}

// Callers guarantee non-null planes and a count of at most two. Example: a new feed holds FEED_RGB
// at 0x0, so a first 640x480 RGB frame differs in size, gets a new texture and queues both
// signals. A second such frame is updated in place and queues only frame_changed. A FEED_YCBCR
// frame of 640x480 then differs in kind and is replaced again.
void CameraFeed::_set_frame(FeedDataType p_datatype, const Ref<Image> *p_planes, int p_plane_count) {
	if (!active) {
		return;
	}
	// The size is the first plane's; a second plane's is neither compared nor stored.
	const int width = p_planes[0]->get_width();
	const int height = p_planes[0]->get_height();
	const bool same_format = datatype == p_datatype && base_width == width && base_height == height;
	if (!same_format) {
		base_width = width;
		base_height = height;
	}
	// In place when the kind and size are those the textures were made for; otherwise into new
	// textures put in the same slots, so the slots' RIDs never change.
	if (RenderingServer *rs = RenderingServer::get_singleton()) {
		for (int i = 0; i < p_plane_count; i++) {
			if (same_format) {
				rs->texture_2d_update(texture[i], p_planes[i], 0);
			} else {
				rs->texture_replace(texture[i], rs->texture_2d_create(p_planes[i]));
			}
		}
	}
	// Queued ahead of frame_changed, so listeners hear of the new layout before the frame that
	// uses it.
	if (!same_format) {
		_defer_signal(format_changed_signal_name);
	}
	datatype = p_datatype;
	_defer_signal(frame_changed_signal_name);
}

void CameraFeed::set_rgb_image(const Ref<Image> &p_rgb_img) {
	CHECK_FAIL(p_rgb_img.is_null());
	_set_frame(FEED_RGB, &p_rgb_img, 1);
}

void CameraFeed::set_ycbcr_image(const Ref<Image> &p_ycbcr_img) {
	CHECK_FAIL(p_ycbcr_img.is_null());
	_set_frame(FEED_YCBCR, &p_ycbcr_img, 1);
}

void CameraFeed::set_ycbcr_images(const Ref<Image> &p_y_img, const Ref<Image> &p_cbcr_img) {
	CHECK_FAIL(p_y_img.is_null());
	CHECK_FAIL(p_cbcr_img.is_null());
	// The order matters: index 0 lands in the FEED_Y_IMAGE slot and index 1 in FEED_CBCR_IMAGE,
	// and the feed's size is taken from the Y plane.
	const Ref<Image> planes[2] = { p_y_img, p_cbcr_img };
	_set_frame(FEED_YCBCR_SEP, planes, 2);
}

// No pixels are passed, only a size. A repeated call with the same size skips the texture work and
// just queues frame_changed; a change of size, or a switch from another datatype, makes a new
// external texture behind the first slot's RID.
void CameraFeed::set_external(int p_width, int p_height) {
	if (datatype != FEED_EXTERNAL || base_width != p_width || base_height != p_height) {
		base_width = p_width;
		base_height = p_height;
		if (RenderingServer *rs = RenderingServer::get_singleton()) {
			const RID made = rs->texture_external_create(p_width, p_height, 0);
			rs->texture_replace(texture[CameraServer::FEED_RGBA_IMAGE], made);
		}
		_defer_signal(format_changed_signal_name);
	}
	datatype = FEED_EXTERNAL;
	_defer_signal(frame_changed_signal_name);
}

bool CameraFeed::set_format(int p_index, const Dictionary &p_parameters) {
	bool result = false;
	// The macro yields true only when a script or extension answered; otherwise the format counts
	// as refused.
	if (ZN_OVERRIDABLE_CALL(set_format, &result, p_index, p_parameters)) {
		return result;
	}
	return false;
}

Array CameraFeed::get_formats() const {
	Array result;
	// The call's outcome needs no check, since the empty array is already the default answer.
	ZN_OVERRIDABLE_CALL(get_formats, &result);
	return result;
}

// The base class reports a blank format of size 0x0; subclasses override this to give a real one.
CameraFeed::FeedFormat CameraFeed::get_current_format() const {
	return FeedFormat();
}

// With no hook implemented activation succeeds, so a plain feed can be switched on and fed images
// directly.
bool CameraFeed::activate_feed() {
	bool result = true;
	if (ZN_OVERRIDABLE_CALL(activate_feed, &result)) {
		return result;
	}
	return true;
}

void CameraFeed::deactivate_feed() {
	ZN_OVERRIDABLE_CALL_VOID(deactivate_feed);
}

void CameraFeed::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("get_id", &CameraFeed::get_id);
	ClassDB::bind_method("is_active", &CameraFeed::is_active);
	ClassDB::bind_method("set_active", &CameraFeed::set_active);
	ClassDB::bind_method("get_name", &CameraFeed::get_name);
	ClassDB::bind_method("set_name", &CameraFeed::set_name);
	ClassDB::bind_method("get_position", &CameraFeed::get_position);
	ClassDB::bind_method("set_position", &CameraFeed::set_position);
	ClassDB::bind_method("get_transform", &CameraFeed::get_transform);
	ClassDB::bind_method("set_transform", &CameraFeed::set_transform);
	ClassDB::bind_method("set_rgb_image", &CameraFeed::set_rgb_image);
	ClassDB::bind_method("set_ycbcr_image", &CameraFeed::set_ycbcr_image);
	ClassDB::bind_method("set_ycbcr_images", &CameraFeed::set_ycbcr_images);
	ClassDB::bind_method("set_external", &CameraFeed::set_external);
	ClassDB::bind_method("get_texture_tex_id", &CameraFeed::get_texture_tex_id);
	ClassDB::bind_method("get_datatype", &CameraFeed::get_datatype);
	ClassDB::bind_method("get_formats", &CameraFeed::get_formats);
	ClassDB::bind_method("set_format", &CameraFeed::set_format);

	ClassDB::add_virtual_method(cls, _qzvirtual__activate_feed_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__deactivate_feed_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__get_formats_method_info());
	ClassDB::add_virtual_method(cls, _qzvirtual__set_format_method_info());

	// These names must match the two StringNames set in the constructor, which _defer_signal emits
	// by name.
	ClassDB::add_signal(cls, MethodInfo("frame_changed"));
	ClassDB::add_signal(cls, MethodInfo("format_changed"));

	ClassDB::add_property_group(cls, "Feed", "feed_");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "feed_is_active"), "set_active", "is_active");
	ClassDB::add_property(cls, PropertyInfo(Variant::TRANSFORM2D, "feed_transform"), "set_transform", "get_transform");
	// The empty setter name makes the property read-only.
	ClassDB::add_property(cls, PropertyInfo(Variant::ARRAY, "formats"), StringName(), "get_formats");

	const StringName datatype_enum = constant_enum_name<FeedDataType>(0);
	ClassDB::bind_integer_constant(cls, datatype_enum, "FEED_NOIMAGE", FEED_NOIMAGE);
	ClassDB::bind_integer_constant(cls, datatype_enum, "FEED_RGB", FEED_RGB);
	ClassDB::bind_integer_constant(cls, datatype_enum, "FEED_YCBCR", FEED_YCBCR);
	ClassDB::bind_integer_constant(cls, datatype_enum, "FEED_YCBCR_SEP", FEED_YCBCR_SEP);
	ClassDB::bind_integer_constant(cls, datatype_enum, "FEED_EXTERNAL", FEED_EXTERNAL);
	const StringName position_enum = constant_enum_name<FeedPosition>(0);
	ClassDB::bind_integer_constant(cls, position_enum, "FEED_UNSPECIFIED", FEED_UNSPECIFIED);
	ClassDB::bind_integer_constant(cls, position_enum, "FEED_FRONT", FEED_FRONT);
	ClassDB::bind_integer_constant(cls, position_enum, "FEED_BACK", FEED_BACK);
}
