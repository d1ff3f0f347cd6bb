// Calls RenderingServer's script methods by name on the recording server with input-chosen
// methods (current ones and older signatures), argument counts and values, and replies for the
// operations whose results the script-facing forms convert. Every call must either be refused
// for its count or reach the server without crashing, whatever the values are.
#include "core/io/image.h"
#include "core/math/plane.h"
#include "core/string/print_string.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "servers/rendering/rendering_server.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Cursor over one input, which it does not own. Reading past the end gives zeros instead of
// failing, so a call cut off halfway still decodes, with null for each missing value.
struct CallReader {
	const uint8_t *data;
	size_t size;
	size_t pos = 0;

	uint8_t byte() { return pos < size ? data[pos++] : 0; }
	// A first byte picks the range: signed 8-bit, signed 16-bit, a single set bit, or eight raw
	// bytes with the most significant first. Bytes 2 and 40, for example, give 1 << 40.
	int64_t integer() {
		switch (byte() % 4) {
			case 0:
				return int64_t(int8_t(byte()));
			case 1:
				return int64_t(int16_t(uint16_t(byte()) | uint16_t(byte()) << 8));
			case 2:
				return int64_t(1) << (byte() % 64);
			default: {
				uint64_t v = 0;
				for (int i = 0; i < 8; i++) {
					v = (v << 8) | byte();
				}
				return int64_t(v);
			}
		}
	}
	// Steps of 1/16 from -2048 to just under 2048, so this is never NaN or infinite.
	double number() { return double(int16_t(uint16_t(byte()) | uint16_t(byte()) << 8)) / 16.0; }
};

// Made once by setup() and shared by every input. Its replies and call log are cleared for each
// input, so one input's results do not reach the next.
RecordingRenderingServer *server = nullptr;
Ref<Image> image;
std::vector<StringName> methods;
// Borrowed pointers: ClassDB keeps the binds and teardown() does not free them.
std::vector<MethodBind *> compat_binds;

// Builds one value of a kind chosen by the next byte. p_depth bounds the recursion: containers at
// depth 0 and 1 may hold elements, those at depth 2 stay empty and read no count byte. Without
// that bound the input could nest until the stack ran out.
Variant make_value(CallReader &r, int p_depth = 0) {
	switch (r.byte() % 18) {
		case 0:
			return Variant();
		case 1:
			return bool(r.byte() & 1);
		case 2:
			return r.integer();
		case 3:
			return r.number();
		case 4:
			return String("text") + itos(r.byte());
		case 5:
			return StringName("name");
		case 6:
			return RID::from_uint64(uint64_t(r.integer()));
		case 7:
			return Color(r.number(), r.number(), r.number(), r.number());
		case 8:
			return Vector2(r.number(), r.number());
		case 9:
			return Vector3(r.number(), r.number(), r.number());
		case 10:
			return Rect2(r.number(), r.number(), r.number(), r.number());
		case 11:
			return Plane(Vector3(r.number(), r.number(), r.number()), r.number());
		case 12:
			return Transform3D(Basis(), Vector3(r.number(), r.number(), r.number()));
		case 13:
			return image;
		case 14: {
			Array array;
			const int count = p_depth < 2 ? r.byte() % 5 : 0;
			for (int i = 0; i < count; i++) {
				array.push_back(make_value(r, p_depth + 1));
			}
			return array;
		}
		case 15: {
			Dictionary dict;
			static const char *const keys[] = { "primitive", "format", "vertex_data", "vertex_count", "aabb", "index_data",
				"index_count", "lods", "bone_aabbs", "uv_scale", "material", "edge_length", "name", "type" };
			const int count = p_depth < 2 ? r.byte() % 8 : 0;
			// A key drawn twice overwrites its earlier value, so the dictionary may end up with
			// fewer than count entries. The 14 must match the length of keys.
			for (int i = 0; i < count; i++) {
				dict[keys[r.byte() % 14]] = make_value(r, p_depth + 1);
			}
			return dict;
		}
		case 16: {
			PackedByteArray bytes;
			const int count = r.byte() % 16;
			for (int i = 0; i < count; i++) {
				bytes.push_back(r.byte());
			}
			return bytes;
		}
		default: {
			PackedVector2Array points;
			const int count = r.byte() % 4;
			for (int i = 0; i < count; i++) {
				points.push_back(Vector2(r.number(), r.number()));
			}
			return points;
		}
	}
}

// Registered after the globals were constructed, so it runs before their destructors. The image is
// released here because its own destructor would run only after the built-in tables are gone.
void teardown() {
	image.unref();
	memdelete(server);
	Variant::unregister_builtin_tables();
}

// Returns a value only so that it can initialise a function-local static. The class has to be
// registered before its methods are listed and before the server is made.
bool setup() {
	fuzz_setup_engine();
	print_line_enabled = false;
	print_error_enabled = false;
	Variant::register_builtin_tables();
	ClassDB::register_abstract_class<RenderingServer>();
	List<MethodInfo> list;
	ClassDB::get_method_list("RenderingServer", &list, true);
	for (const MethodInfo &info : list) {
		methods.push_back(StringName(info.name));
	}
	// One name can have several older signatures, so they are flattened into a single list that a
	// number can index. The lookup result is dereferenced unchecked, which relies on the
	// registration above.
	for (const KeyValue<StringName, LocalVector<MethodBind *>> &entry : ClassDB::classes.getptr("RenderingServer")->compatibility_methods) {
		for (MethodBind *bind : entry.value) {
			compat_binds.push_back(bind);
		}
	}
	server = memnew(RecordingRenderingServer);
	image = Image::create_empty(2, 2, false, Image::FORMAT_RGBA8);
	std::atexit(teardown);
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = setup();
	(void)ready;
	CallReader r{ data, size };

	// Replies the script-facing forms convert back.
	server->replies.clear();
	static const char *const replied[] = { "mesh_get_surface", "texture_3d_get", "shader_get_parameter_list", "instances_cull_aabb",
		"global_shader_parameter_get_list", "texture_2d_get", "instance_create" };
	const int reply_count = r.byte() % 3;
	// Reply values are not matched to the operation, so the conversions also meet wrong types. If
	// the same name comes up twice, the later reply stays.
	for (int i = 0; i < reply_count; i++) {
		server->replies[replied[r.byte() % 7]] = make_value(r);
	}

	const int calls = 1 + r.byte() % 4;
	// An input that is already used up makes no call at all, whatever the count says.
	for (int c = 0; c < calls && r.pos < r.size; c++) {
		const uint16_t choice = uint16_t(r.byte()) | uint16_t(r.byte()) << 8;
		Variant args[16];
		const Variant *argptrs[16];
		// 0 to 16 arguments, exactly what the arrays hold. Entries of argptrs from argcount on are
		// left unset, so a callee may read only the first argcount.
		const int argcount = r.byte() % 17;
		for (int i = 0; i < argcount; i++) {
			args[i] = make_value(r);
			argptrs[i] = &args[i];
		}
		Callable::CallError error;
		if (choice % 16 == 15 && !compat_binds.empty()) {
			// The low four bits are fixed at 15 here, so they are divided away before indexing. A
			// choice of 47 has remainder 15 and picks entry 2, wrapped to the list's size.
			MethodBind *bind = compat_binds[(choice / 16) % compat_binds.size()];
			bind->call(server, argptrs, argcount, error);
		} else {
			const StringName &method = methods[choice % methods.size()];
			const size_t before = server->calls.size();
			server->callp(method, argptrs, argcount, error);
			// A refused call reaches nothing.
			if (error.error == Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS) {
				FUZZ_ASSERT(server->calls.size() == before);
			} else {
				// Too few arguments is the one error accepted. Surplus arguments and values of the
				// wrong type must still end in CALL_OK.
				FUZZ_ASSERT(error.error == Callable::CallError::CALL_OK);
			}
		}
	}
	// The server outlives this input, so its log would otherwise grow for the whole run.
	server->calls.clear();
	return 0;
}
