// RenderingDevice: the explicit graphics device of the renderers that have one. Only what the
// rendering server reaches today: the process-wide device (none while the system renders without
// one), the creation of a local device beside it, and the device type enumeration.
#pragma once

#include "core/object/object.h"
#include "core/variant/type_info.h"

namespace RenderingDeviceEnums {

// The kind of the chosen physical device.
enum DeviceType : int32_t {
	DEVICE_TYPE_OTHER = 0,
	DEVICE_TYPE_INTEGRATED_GPU = 1,
	DEVICE_TYPE_DISCRETE_GPU = 2,
	DEVICE_TYPE_VIRTUAL_GPU = 3,
	DEVICE_TYPE_CPU = 4,
	DEVICE_TYPE_MAX = 5,
};

} // namespace RenderingDeviceEnums

// Scripts see the device type as a member of RenderingDevice.
template <>
struct GetTypeInfo<RenderingDeviceEnums::DeviceType> {
	static constexpr Variant::Type VARIANT_TYPE = Variant::INT;
	static constexpr TypeMetadata METADATA = TYPE_METADATA_NONE;
	static PropertyInfo get_class_info() {
		return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM, StringName("RenderingDevice.DeviceType"));
	}
};

class RenderingDevice : public Object {
	ZCLASS(RenderingDevice, Object);

	static RenderingDevice *singleton;

public:
	using DeviceType = RenderingDeviceEnums::DeviceType;

	// The device of the system; null when it renders without one.
	static RenderingDevice *get_singleton() { return singleton; }

	// A new device on the same rendering context, without a window; null when it cannot be made.
	// The caller owns it.
	virtual RenderingDevice *create_local_device() { return nullptr; }

	// A device made as the system's device becomes the singleton until it is destroyed.
	void make_current_device() { singleton = this; }
	~RenderingDevice() override;
};
