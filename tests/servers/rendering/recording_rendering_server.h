// RecordingRenderingServer: a rendering server for tests that implements every operation of the
// operation list by recording the call (its operation name and its arguments as Variants) and
// answering with a reply the test set for that operation, or a neutral value. Operations that fill
// a list fill it from the reply; creators without a reply hand out fresh RIDs.
#pragma once

#include "core/object/property_info.h"
#include "core/templates/local_vector.h"
#include "core/variant/dictionary.h"
#include "servers/rendering/rendering_server.h"

#include <type_traits>

// The operation list included at the end of the class generates one override for each pure
// operation. Each override calls record(), which stores the call, fills output lists and picks the
// answer. A test sets replies beforehand and inspects calls afterwards.
class RecordingRenderingServer : public RenderingServer {
public:
	struct Call {
		StringName name; // The operation's name (the member, not the script name).
		Array args;
	};

	// Kept in call order and not emptied by the class; a test that wants a fresh start clears it.
	LocalVector<Call> calls;
	// Per operation: the value it answers with (converted to its result type), or the list it fills.
	HashMap<StringName, Variant> replies;
	// Used only when an operation returning a RID has no reply: the first gets 1000, the next
	// 1001, so they are distinct and not null.
	uint64_t next_rid = 1000;

	// The records the memory listings and the frame profile answer with.
	List<RenderingServerTypes::TextureInfo> texture_usage;
	List<RenderingServerTypes::MeshInfo> mesh_usage;
	Vector<RenderingServerTypes::FrameProfileArea> frame_profile;
	// Answered by get_frame_profile_frame in place of an entry in replies.
	uint64_t frame_profile_frame = 0;

	// Points into the vector, so a further recorded call may move the storage and leave the
	// pointer dangling.
	const Call *last_call() const { return calls.is_empty() ? nullptr : &calls[calls.size() - 1]; }
	// The last call of an operation, or null.
	const Call *last_call_of(const StringName &p_name) const {
		// The index is signed: with no calls it starts at -1 and the loop is skipped, where an
		// unsigned one would wrap round.
		for (int64_t i = int64_t(calls.size()) - 1; i >= 0; i--) {
			if (calls[i].name == p_name) {
				return &calls[i];
			}
		}
		return nullptr;
	}
	int count_calls(const StringName &p_name) const {
		int count = 0;
		for (const Call &call : calls) {
			count += call.name == p_name ? 1 : 0;
		}
		return count;
	}

	// ---- Arguments as recorded.
	template <typename T>
	Variant recorded(const T &p_value) {
		using D = std::remove_cvref_t<T>;
		// The choice is made on the bare type, without const or reference. Enums and bit fields
		// are recorded as integers, so a test compares them as numbers.
		if constexpr (std::is_enum_v<D>) {
			return Variant(int64_t(p_value));
		} else if constexpr (std::is_same_v<D, BitField<RSE::ArrayFormat>>) {
			return Variant(int64_t(p_value));
		} else if constexpr (std::is_same_v<D, Ref<Image>>) {
			return Variant(static_cast<Object *>(p_value.ptr()));
		} else if constexpr (std::is_same_v<D, Vector<Ref<Image>>>) {
			Array images;
			for (const Ref<Image> &image : p_value) {
				images.push_back(Variant(static_cast<Object *>(image.ptr())));
			}
			return images;
		} else if constexpr (std::is_same_v<D, RenderingServerTypes::SurfaceData>) {
			// Surfaces are recorded in their dictionary form, which a Variant can hold and a test
			// can look into by key.
			return _surface_to_dict(p_value);
		} else if constexpr (std::is_same_v<D, Vector<RenderingServerTypes::SurfaceData>>) {
			Array surfaces;
			for (const RenderingServerTypes::SurfaceData &surface : p_value) {
				surfaces.push_back(_surface_to_dict(surface));
			}
			return surfaces;
		} else if constexpr (std::is_same_v<D, Vector<Transform3D>> || std::is_same_v<D, Vector<Plane>>) {
			Array values;
			for (const auto &value : p_value) {
				values.push_back(value);
			}
			return values;
		} else if constexpr (std::is_pointer_v<D>) {
			// The empty value keeps the list's place, so the arguments after it stay at their own
			// positions.
			return Variant(); // An output list: filled by fill_output.
		} else {
			return Variant(p_value);
		}
	}

	// ---- Output lists.
	template <typename T>
	void fill_output(const StringName &, const T &) {}
	// The plain overloads win over the template above for these list types; other arguments fall
	// through to the template, which does nothing. Entries are added to what the list already
	// holds.
	void fill_output(const StringName &p_name, List<PropertyInfo> *p_list) {
		const Variant *reply = replies.getptr(p_name);
		if (p_list && reply) {
			const Array infos = *reply;
			for (int i = 0; i < infos.size(); i++) {
				p_list->push_back(PropertyInfo::from_dict(infos[i]));
			}
		}
	}
	void fill_output(const StringName &, List<RenderingServerTypes::TextureInfo> *p_list) {
		for (const RenderingServerTypes::TextureInfo &info : texture_usage) {
			p_list->push_back(info);
		}
	}
	void fill_output(const StringName &, List<RenderingServerTypes::MeshInfo> *p_list) {
		for (const RenderingServerTypes::MeshInfo &info : mesh_usage) {
			p_list->push_back(info);
		}
	}

	// ---- Results.
	template <typename R>
	R reply(const StringName &p_name) {
		// Null when the test set no reply; each branch below then falls back to its own neutral
		// value.
		const Variant *value = replies.getptr(p_name);
		if constexpr (std::is_same_v<R, RID>) {
			return value ? value->operator ::RID() : RID::from_uint64(next_rid++);
		} else if constexpr (std::is_same_v<R, Vector<Ref<Image>>>) {
			Vector<Ref<Image>> images;
			if (value) {
				const Array array = *value;
				for (int i = 0; i < array.size(); i++) {
					images.push_back(Ref<Image>(array[i]));
				}
			}
			return images;
		} else if constexpr (std::is_same_v<R, RenderingServerTypes::SurfaceData>) {
			return value ? _dict_to_surf(*value) : RenderingServerTypes::SurfaceData();
		} else if constexpr (std::is_same_v<R, Vector<ObjectID>>) {
			Vector<ObjectID> ids;
			if (value) {
				// The ids travel as signed 64-bit integers, since a Variant has no unsigned kind,
				// and are cast back here.
				const PackedInt64Array raw = *value;
				for (int64_t id : raw) {
					ids.push_back(ObjectID(uint64_t(id)));
				}
			}
			return ids;
		} else if constexpr (std::is_same_v<R, Vector<StringName>>) {
			Vector<StringName> names;
			if (value) {
				const Array array = *value;
				for (int i = 0; i < array.size(); i++) {
					names.push_back(array[i]);
				}
			}
			return names;
		} else if constexpr (std::is_same_v<R, Vector<RenderingServerTypes::FrameProfileArea>>) {
			return frame_profile;
		} else if constexpr (std::is_same_v<R, uint64_t>) {
			if (p_name == StringName("get_frame_profile_frame")) {
				return frame_profile_frame;
			}
			return value ? uint64_t(value->operator int64_t()) : 0;
		} else if constexpr (std::is_enum_v<R>) {
			// Without a reply this is the enumerator with value 0, whether or not that has a name.
			return value ? R(value->operator int64_t()) : R(0);
		} else if constexpr (std::is_same_v<R, Ref<Image>>) {
			return value ? Ref<Image>(*value) : Ref<Image>();
		} else {
			return value ? VariantArg<R>::convert(*value) : R();
		}
	}

	// The order matters: the arguments are stored before any output list is filled, and the call
	// is in the list before the reply is chosen. The arguments are used twice, so they are passed
	// on as lvalues and not moved.
	template <typename R, typename... A>
	R record(const char *p_name, A &&...p_args) {
		const StringName name(p_name);
		Call call;
		call.name = name;
		(call.args.push_back(recorded(p_args)), ...);
		calls.push_back(call);
		(fill_output(name, p_args), ...);
		// Operations without a result stop here; for them reply() is not even instantiated.
		if constexpr (!std::is_void_v<R>) {
			return reply<R>(name);
		}
	}

// Const operations have to be recorded too, hence the cast: recording appends to calls and may
// advance next_rid. The member's name as text becomes the key for replies and calls.
#define ZN_RS_RECORD_PURE(m_result, m_member, m_constness, m_params) \
	m_result m_member(ZN_RS_NAMED_PARAMS m_params) ZN_RS_QUALIFIER(m_constness) override { \
		return const_cast<RecordingRenderingServer *>(this)->record<m_result>(#m_member ZN_RS_TRAILING_PARAM_NAMES m_params); \
	}
// The BODY and PLAIN kinds expand to nothing, so those operations keep what the base class does
// and are not recorded themselves.
#define ZN_RS_RECORD_BODY(m_result, m_member, m_constness, m_params)
#define ZN_RS_RECORD_PLAIN(m_result, m_member, m_constness, m_params)
// The kind is pasted into the macro's name to pick one of the three above. The script name and the
// trailing arguments are dropped, so calls go by the member's name.
#define ZN_RS_METHOD(m_kind, m_script_name, m_result, m_member, m_constness, m_params, ...) ZN_RS_RECORD_##m_kind(m_result, m_member, m_constness, m_params)
#define ZN_RS_OPERATION(m_kind, m_result, m_member, m_constness, m_params) ZN_RS_RECORD_##m_kind(m_result, m_member, m_constness, m_params)
#include "servers/rendering/rendering_server_api.inc"
#undef ZN_RS_RECORD_PURE
#undef ZN_RS_RECORD_BODY
#undef ZN_RS_RECORD_PLAIN
};
