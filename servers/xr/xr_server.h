// XRServer: the XR server, in the form the rest of the engine reaches today: the XR mode chosen on
// the command line, the one server object, and the per-frame steps the rendering server calls
// around a frame. XR interfaces and trackers join it when they are built.
#pragma once

#include "core/object/object.h"

class XRServer : public Object {
	ZCLASS(XRServer, Object);

public:
	// The "--xr-mode" choice: 0 "default", 1 "off", 2 "on".
	enum XRMode : int32_t {
		XRMODE_DEFAULT = 0,
		XRMODE_OFF = 1,
		XRMODE_ON = 2,
	};

private:
	static XRServer *singleton;
	static XRMode xr_mode;

protected:
	static void _bind_methods();

public:
	static XRMode get_xr_mode() { return xr_mode; }
	static void set_xr_mode(XRMode p_mode) { xr_mode = p_mode; }

	// The server of the system, or null when none exists.
	static XRServer *get_singleton() { return singleton; }

	// Before a frame is drawn and after it: each initialised interface prepares and ends its frame.
	// No XR interface exists in this build, so there is nothing to step.
	void pre_render() {}
	void end_frame() {}

	XRServer();
	~XRServer() override;
};
