// A native menu and an accessibility server for tests: every operation of the operation lists
// records its name and arguments (as Variants) and answers through a function the test sets, or
// with the neutral value of its result type.
#pragma once

#include "servers/display/accessibility_server.h"
#include "servers/display/native_menu.h"

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

struct RecordedCall {
	std::string name;
	Array args;
};

namespace recording_detail {

template <typename T>
Variant to_variant(const T &p_value) {
	using D = std::remove_cvref_t<T>;
	if constexpr (std::is_enum_v<D>) {
		return Variant(int64_t(p_value));
	} else if constexpr (std::is_pointer_v<D>) {
		return Variant(int64_t(uintptr_t(p_value)));
	} else if constexpr (std::is_same_v<D, Ref<Texture2D>>) {
		return Variant(static_cast<Object *>(p_value.ptr()));
	} else {
		return Variant(p_value);
	}
}

template <typename R>
R from_variant(const Variant &p_value) {
	if constexpr (std::is_void_v<R>) {
		return;
	} else if constexpr (std::is_enum_v<R>) {
		return R(int64_t(p_value));
	} else if constexpr (std::is_same_v<R, Ref<Texture2D>>) {
		return Ref<Texture2D>(Object::down_cast<Texture2D>(p_value.operator Object *()));
	} else if constexpr (std::is_same_v<R, RID>) {
		return p_value.operator ::RID();
	} else if constexpr (std::is_same_v<R, Variant>) {
		return p_value;
	} else {
		if (p_value.get_type() == Variant::NIL) {
			return R();
		}
		return p_value.operator R();
	}
}

} // namespace recording_detail

// The journal and the answer function shared by the recording servers.
class CallRecorder {
public:
	mutable std::vector<RecordedCall> calls;
	std::function<Variant(const std::string &, const Array &)> answer;

	template <typename R, typename... A>
	R record(const char *p_name, const A &...p_args) const {
		RecordedCall call{ p_name, Array() };
		(call.args.push_back(recording_detail::to_variant(p_args)), ...);
		calls.push_back(call);
		const Variant reply = answer ? answer(p_name, call.args) : Variant();
		return recording_detail::from_variant<R>(reply);
	}
};

// The answer function receives the operation's name and arguments; a null Variant means "the
// neutral value of the result type".
class RecordingNativeMenu : public NativeMenu, public CallRecorder {
public:

	std::vector<std::string> names() const {
		std::vector<std::string> result;
		for (const RecordedCall &call : calls) {
			result.push_back(call.name);
		}
		return result;
	}

	// The operations with code of their own in NativeMenu (system-menu names, the submenu search)
	// keep it: they are built on the recorded ones.
#define ZN_RECORDING_NM_WARN(m_result, m_name, m_constness, m_params)                             \
	m_result m_name(ZN_RS_NAMED_PARAMS m_params) ZN_RS_QUALIFIER(m_constness) override {          \
		return record<m_result>(#m_name ZN_RS_TRAILING_PARAM_NAMES m_params);                     \
	}
#define ZN_RECORDING_NM_QUIET ZN_RECORDING_NM_WARN
#define ZN_RECORDING_NM_OWN(m_result, m_name, m_constness, m_params)
#define ZN_NM_OP(m_kind, m_result, m_name, m_constness, m_params, m_neutral) ZN_RECORDING_NM_##m_kind(m_result, m_name, m_constness, m_params)
#include "servers/display/native_menu_operations.inc"
#undef ZN_RECORDING_NM_WARN
#undef ZN_RECORDING_NM_QUIET
#undef ZN_RECORDING_NM_OWN
};

class RecordingAccessibilityServer : public AccessibilityServer, public CallRecorder {
public:

#define ZN_AS_OP(m_forward, m_result, m_name, m_constness, m_params, m_neutral)                     \
	m_result m_name(ZN_RS_NAMED_PARAMS m_params) ZN_RS_QUALIFIER(m_constness) override {          \
		return record<m_result>(#m_name ZN_RS_TRAILING_PARAM_NAMES m_params);                     \
	}
#include "servers/display/accessibility_operations.inc"
};
