// The process-wide rendering device pointer.
#include "servers/rendering/rendering_device.h"

RenderingDevice *RenderingDevice::singleton = nullptr;

RenderingDevice::~RenderingDevice() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
