// The accessibility server's enumerations in their own scope, AccessibilityServerEnums, so that
// other layers can name them without the server class. Declared from the shared member lists.
#pragma once

#include "core/variant/type_info.h"
#include "servers/display/accessibility_enum_lists.h"

#include <cstdint>

namespace AccessibilityServerEnums {

#define ZN_AS_ENUMERATOR(m_name, m_value) m_name = m_value,
#define ZN_AS_DECLARE_ENUM(m_name)                        \
	enum m_name : int32_t {                               \
		ZN_ACCESSIBILITY_ENUM_##m_name(ZN_AS_ENUMERATOR) \
	};
ZN_ACCESSIBILITY_ENUMERATIONS(ZN_AS_DECLARE_ENUM)
#undef ZN_AS_DECLARE_ENUM
#undef ZN_AS_ENUMERATOR

} // namespace AccessibilityServerEnums

// Scripts see each enumeration as a member of AccessibilityServer.
namespace accessibility_server_enums_detail {
PropertyInfo enum_info(const char *p_name);
} // namespace accessibility_server_enums_detail

#define ZN_AS_ENUM_TYPE_INFO(m_name)                                                                          \
	template <>                                                                                               \
	struct GetTypeInfo<AccessibilityServerEnums::m_name> {                                                    \
		static constexpr Variant::Type VARIANT_TYPE = Variant::INT;                                           \
		static constexpr TypeMetadata METADATA = TYPE_METADATA_NONE;                                          \
		static PropertyInfo get_class_info() { return accessibility_server_enums_detail::enum_info(#m_name); } \
	};
ZN_ACCESSIBILITY_ENUMERATIONS(ZN_AS_ENUM_TYPE_INFO)
#undef ZN_AS_ENUM_TYPE_INFO
