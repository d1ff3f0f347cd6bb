// TextServerExtension: the text server that extensions and scripts implement. This first form gives
// every operation the base class leaves abstract a neutral answer (nothing done, zero, empty, null)
// and keeps the base bodies for the others; override dispatch joins with the extension interface.
#pragma once

#include "servers/text/text_server.h"

namespace text_server_extension_detail {
// The neutral value of a result type: zero, empty or null; nothing for void.
template <typename T>
T neutral_result() {
	return T();
}
template <>
inline void neutral_result<void>() {}
} // namespace text_server_extension_detail

class TextServerExtension : public TextServer {
	ZCLASS(TextServerExtension, TextServer);

public:
#define ZN_TS_NEUTRAL_PURE(m_result, m_member, m_constness, m_params) \
	m_result m_member(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness) override { return text_server_extension_detail::neutral_result<m_result>(); }
#define ZN_TS_NEUTRAL_BODY(m_result, m_member, m_constness, m_params)
#define ZN_TS_NEUTRAL_PLAIN(m_result, m_member, m_constness, m_params)
#define ZN_TS_METHOD(m_kind, m_script_name, m_result, m_member, m_constness, m_params, ...) ZN_TS_NEUTRAL_##m_kind(m_result, m_member, m_constness, m_params)
#define ZN_TS_OPERATION(m_kind, m_result, m_member, m_constness, m_params) ZN_TS_NEUTRAL_##m_kind(m_result, m_member, m_constness, m_params)
#include "servers/text/text_server_api.inc"
#undef ZN_TS_NEUTRAL_PURE
#undef ZN_TS_NEUTRAL_BODY
#undef ZN_TS_NEUTRAL_PLAIN
};
