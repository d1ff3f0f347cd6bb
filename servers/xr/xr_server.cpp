// XRServer: the server pointer and the XR mode.
#include "servers/xr/xr_server.h"

XRServer *XRServer::singleton = nullptr;
XRServer::XRMode XRServer::xr_mode = XRServer::XRMODE_DEFAULT;

void XRServer::_bind_methods() {
}

XRServer::XRServer() {
	singleton = this;
}

XRServer::~XRServer() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
