// RendererCompositor: the process-wide instance, the registered creation function and whether
// shaders are built with XR support.
#include "servers/rendering/renderer_compositor.h"

#include "core/config/project_settings.h"
#include "core/errors/error_macros.h"
#include "servers/xr/xr_server.h"

RendererCompositor *RendererCompositor::singleton = nullptr;
RendererCompositor::CreateFunction RendererCompositor::create_func = nullptr;

RendererCompositor *RendererCompositor::create() {
	CHECK_NULL_V_MSG(create_func, nullptr, "No renderer compositor creation function is registered.");
	return create_func();
}

RendererCompositor::RendererCompositor() {
	xr_enabled = false;
	CHECK_FAIL_MSG(singleton != nullptr, "A RendererCompositor singleton already exists.");
	singleton = this;
	// The command line's XR mode decides; by default the project setting does.
	const XRServer::XRMode mode = XRServer::get_xr_mode();
	if (mode != XRServer::XRMODE_DEFAULT) {
		xr_enabled = mode == XRServer::XRMODE_ON;
	} else {
		ProjectSettings *settings = ProjectSettings::get_singleton();
		xr_enabled = settings && settings->has_setting("xr/shaders/enabled") && bool(settings->get_setting_with_override("xr/shaders/enabled"));
	}
}

RendererCompositor::~RendererCompositor() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
