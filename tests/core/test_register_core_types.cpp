// Start-up registration of the core classes: after register_core_types every core class is
// known to the class database with its registration kind, methods and constants, the native
// structures are recorded, and unregister_core_types leaves nothing behind. Its own program,
// since the class database cannot be filled again after it was freed.

#include "core/core_constants.h"
#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/time.h"
#include "core/register_core_types.h"

#include "core/io/resource_uid.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each kind fixes the answers to two queries in the loop below: can_instantiate must be false for
// ABSTRACT and true for the other two, and is_virtual must be true for VIRTUAL and false for the
// rest.
enum Kind {
	CONCRETE,
	ABSTRACT,
	VIRTUAL, // Concrete, but implemented by extensions.
};

// One expected entry of the class database. The pointers refer to string literals, so nothing here
// needs freeing.
struct CoreClass {
	const char *name;
	// Compared as exact text with get_parent_class, so this must be the direct parent and not a
	// more distant one. Object has no parent and uses the empty string.
	const char *parent;
	Kind kind;
	// A null pointer makes the loop skip the member check for that row.
	const char *member; // A bound method, or an integer constant where the class binds none.
};

// The rows are checked independently, so their order does not matter. The length is not compared
// with the number of registered classes: a new core class is covered only once it has a row here.
const CoreClass core_classes[] = {
	{ "Object", "", CONCRETE, "get_class" },
	{ "RefCounted", "Object", CONCRETE, "reference" },
	{ "WeakRef", "RefCounted", CONCRETE, "get_ref" },
	{ "Time", "Object", CONCRETE, "get_datetime_dict_from_unix_time" },
	{ "Resource", "RefCounted", CONCRETE, "get_path" },
	{ "MissingResource", "Resource", CONCRETE, "get_original_class" },
	{ "Image", "Resource", CONCRETE, "get_pixel" },
	{ "ImageFormatLoader", "RefCounted", ABSTRACT, "FLAG_CONVERT_COLORS" },
	{ "ImageFormatLoaderExtension", "ImageFormatLoader", CONCRETE, "add_format_loader" },
	{ "ResourceFormatLoader", "RefCounted", CONCRETE, "CACHE_MODE_REUSE" },
	{ "ResourceFormatSaver", "RefCounted", CONCRETE, nullptr },
	{ "ResourceUID", "Object", ABSTRACT, "id_to_text" },
	{ "Script", "Resource", ABSTRACT, nullptr },
	{ "ScriptLanguage", "Object", ABSTRACT, nullptr },
	{ "ScriptBacktrace", "RefCounted", CONCRETE, "get_frame_count" },
	{ "ScriptLanguageExtension", "ScriptLanguage", VIRTUAL, "LOOKUP_RESULT_CLASS" },
	{ "InputEvent", "Resource", ABSTRACT, "get_device" },
	{ "InputEventMIDI", "InputEvent", CONCRETE, "get_channel" },
	{ "WorkerThreadPool", "Object", ABSTRACT, "add_task" },
	{ "MainLoop", "Object", CONCRETE, nullptr },
	{ "UndoRedo", "Object", CONCRETE, "create_action" },
	{ "TriangleMesh", "RefCounted", CONCRETE, "intersect_segment" },
	{ "FileAccess", "RefCounted", ABSTRACT, nullptr },
	{ "DirAccess", "RefCounted", ABSTRACT, nullptr },
	{ "AStar3D", "RefCounted", CONCRETE, "get_id_path" },
	{ "AStar2D", "RefCounted", CONCRETE, "get_point_path" },
	{ "AStarGrid2D", "RefCounted", CONCRETE, "get_point_data_in_region" },
	{ "EngineProfiler", "RefCounted", CONCRETE, nullptr },
	{ "EngineDebugger", "Object", CONCRETE, "register_message_capture" },
	{ "ConfigFile", "RefCounted", CONCRETE, "encode_to_text" },
	{ "JSON", "Resource", CONCRETE, "to_native" },
	{ "Expression", "RefCounted", CONCRETE, "execute" },
	{ "Translation", "Resource", CONCRETE, "get_plural_message" },
	{ "OptimizedTranslation", "Translation", CONCRETE, "generate" },
	{ "TranslationDomain", "RefCounted", CONCRETE, "pseudolocalize" },
	{ "TranslationServer", "Object", ABSTRACT, "standardize_locale" },
	{ "Input", "Object", ABSTRACT, "parse_input_event" },
	{ "ProjectSettings", "Object", CONCRETE, "has_setting" },
	{ "EncodedObjectAsID", "RefCounted", CONCRETE, "get_object_id" },
	{ "PackedDataContainer", "Resource", CONCRETE, "pack" },
	{ "PackedDataContainerRef", "RefCounted", ABSTRACT, "size" },
	{ "StreamPeer", "RefCounted", ABSTRACT, "get_var" },
	{ "StreamPeerBuffer", "StreamPeer", CONCRETE, "seek" },
	{ "StreamPeerExtension", "StreamPeer", CONCRETE, nullptr },
	{ "StreamPeerSocket", "StreamPeer", ABSTRACT, "STATUS_CONNECTED" },
	{ "StreamPeerTCP", "StreamPeerSocket", CONCRETE, "get_local_port" },
	{ "StreamPeerUDS", "StreamPeerSocket", CONCRETE, "get_connected_path" },
	{ "SocketServer", "RefCounted", ABSTRACT, "take_socket_connection" },
	{ "TCPServer", "SocketServer", CONCRETE, "listen" },
	{ "UDSServer", "SocketServer", CONCRETE, "listen" },
	{ "PacketPeer", "RefCounted", ABSTRACT, "put_var" },
	{ "PacketPeerExtension", "PacketPeer", CONCRETE, nullptr },
	{ "PacketPeerStream", "PacketPeer", CONCRETE, "set_stream_peer" },
	{ "PacketPeerUDP", "PacketPeer", CONCRETE, "set_dest_address" },
	{ "UDPServer", "RefCounted", CONCRETE, "take_connection" },
	{ "IP", "Object", ABSTRACT, "resolve_hostname_queue_item" },
	{ "HTTPClient", "RefCounted", CONCRETE, "query_string_from_dict" },
};

// Turns an engine string into a std::string, so that the checks compare contents and gtest can
// print both sides. The temporary buffer made by utf8() lives until the end of the return
// statement, long enough for the copy.
std::string text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// One body holds all phases because each builds on the state left by the previous one: nothing
// registered, everything registered, everything removed. Objects made in the middle phase must be
// gone before the last one starts.
TEST(RegisterCoreTypes, RegistersTheCoreClassesAndFreesThemAgain) {
	// These checks establish the empty starting state. Without them the positive checks further
	// down could pass on something that existed before register_core_types ran.
	ASSERT_FALSE(ClassDB::class_exists("AStar3D"));
	ASSERT_EQ(Time::get_singleton(), nullptr);
	ASSERT_EQ(WorkerThreadPool::get_singleton(), nullptr);

	register_core_types();

	// The global constants and utility functions are registered with the value types.
	EXPECT_EQ(CoreConstants::get_global_constant_count(), 528);
	// The same name is looked up again after shutdown, where it must be unknown.
	EXPECT_TRUE(Variant::has_utility_function("sin"));

	// The core services exist from here on.
	EXPECT_NE(Time::get_singleton(), nullptr);
	EXPECT_NE(WorkerThreadPool::get_singleton(), nullptr);
	EXPECT_NE(ResourceUID::get_singleton(), nullptr);

	for (const CoreClass &c : core_classes) {
		// Adds the class name to a failure message, as the checks below are the same source lines
		// for all rows.
		SCOPED_TRACE(c.name);
		// Fatal on purpose: for an unknown class the remaining queries would only repeat the same
		// failure.
		ASSERT_TRUE(ClassDB::class_exists(c.name));
		EXPECT_TRUE(ClassDB::is_class_exposed(c.name));
		EXPECT_EQ(ClassDB::get_api_type(c.name), ClassDB::API_CORE);
		EXPECT_EQ(text(String(ClassDB::get_parent_class(c.name))), c.parent);
		// Read with the next line: Resource must answer true and false, ScriptLanguageExtension
		// true and true, FileAccess false and false.
		EXPECT_EQ(ClassDB::can_instantiate(c.name), c.kind != ABSTRACT);
		EXPECT_EQ(ClassDB::is_virtual(c.name), c.kind == VIRTUAL);
		if (c.member != nullptr) {
			// Either lookup is enough, since the column mixes both sorts of member: get_pixel of
			// Image is found as a method, CACHE_MODE_REUSE of ResourceFormatLoader as an integer
			// constant.
			EXPECT_TRUE(ClassDB::has_method(c.name, c.member) || ClassDB::has_integer_constant(c.name, c.member)) << c.member;
		}
	}

	// The path finders with their full surface: methods, typed results, property, enumerations.
	for (const char *m : { "add_point", "connect_points", "get_id_path", "get_point_path", "get_closest_point", "reserve_space" }) {
		EXPECT_TRUE(ClassDB::has_method("AStar3D", m)) << m;
		EXPECT_TRUE(ClassDB::has_method("AStar2D", m)) << m;
	}
	EXPECT_TRUE(ClassDB::has_property("AStar2D", "neighbor_filter_enabled"));
	EXPECT_TRUE(ClassDB::has_enum("AStarGrid2D", "DiagonalMode"));
	// Pins the number itself, because scripts and extensions may have stored it.
	EXPECT_EQ(ClassDB::get_integer_constant("AStarGrid2D", "HEURISTIC_OCTILE"), 2);
	const struct {
		const char *method;
		// Element type name expected in the hint string of the returned array.
		const char *element;
	} typed_results[] = {
		{ "get_id_path", "Vector2i" },
		{ "get_point_data_in_region", "Dictionary" },
	};
	for (const auto &t : typed_results) {
		MethodInfo info;
		// The fields read below mean something only if this call found the method and filled info.
		ASSERT_TRUE(ClassDB::get_method_info("AStarGrid2D", t.method, &info)) << t.method;
		EXPECT_EQ(info.return_val.type, Variant::ARRAY);
		// This hint says that hint_string names the element type. For get_id_path the full
		// description is ARRAY, this hint and "Vector2i".
		EXPECT_EQ(info.return_val.hint, PROPERTY_HINT_ARRAY_TYPE);
		EXPECT_EQ(text(info.return_val.hint_string), t.element);
	}

	// Creation by name: concrete classes are made, abstract ones refused.
	{
		// The result is a bare pointer that nothing owns until the Ref below takes it.
		Object *grid = ClassDB::instantiate("AStarGrid2D");
		ASSERT_NE(grid, nullptr);
		EXPECT_EQ(text(grid->get_class()), "AStarGrid2D");
		// Keeps the grid alive for this block and frees it at the end, so it is gone before
		// unregister_core_types and the final object count. Ref needs a RefCounted pointer, hence
		// the cast.
		Ref<RefCounted> owner(Object::down_cast<RefCounted>(grid));
		// Properties and methods are reached by name here, which exercises the bindings and not
		// just the C++ class. A 3 by 3 region from the origin covers the cells (0, 0) to (2, 2),
		// the two ends of the path asked for below.
		grid->set("region", Rect2i(Vector2i(), Vector2i(3, 3)));
		Callable::CallError ce;
		// The new region has to be applied by update before a path is requested.
		grid->callp("update", nullptr, 0, ce);
		const Variant from = Vector2i(0, 0);
		const Variant to = Vector2i(2, 2);
		// callp takes pointers to the arguments, so the values are named locals that outlive the
		// call.
		const Variant *args[2] = { &from, &to };
		const Array path = grid->callp("get_id_path", args, 2, ce);
		EXPECT_EQ(ce.error, Callable::CallError::CALL_OK);
		EXPECT_EQ(path.get_typed_builtin(), uint32_t(Variant::VECTOR2I));
		// The diagonal (0, 0), (1, 1), (2, 2) has three cells; a way along the axes would have
		// five.
		EXPECT_EQ(path.size(), 3);
	}
	{
		ErrorCapture capture;
		EXPECT_EQ(ClassDB::instantiate("FileAccess"), nullptr);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Class 'FileAccess' or its base class cannot be instantiated.");
	}

	// Data layouts published to extensions.
	const struct {
		const char *name;
		const char *code;
		// Size in bytes. Two 4-byte floats give 8 for AudioFrame. The three uint64_t counters of
		// the profiling structure take 24 of its 40 bytes, which leaves 16 for the name and any
		// padding.
		uint64_t size;
	} structs[] = {
		{ "ObjectID", "uint64_t id = 0", 8 },
		{ "AudioFrame", "float left;float right", 8 },
		{ "ScriptLanguageExtensionProfilingInfo", "StringName signature;uint64_t call_count;uint64_t total_time;uint64_t self_time", 40 },
	};
	for (const auto &s : structs) {
		EXPECT_EQ(ClassDB::get_native_struct_size(s.name), s.size) << s.name;
		EXPECT_EQ(text(ClassDB::get_native_struct_code(s.name)), s.code) << s.name;
	}

	{
		// Opened just before shutdown, so an empty list speaks for the shutdown alone.
		ErrorCapture capture;
		unregister_core_types();
		EXPECT_TRUE(capture.errors.empty()) << "no leaked objects are reported";
	}
	EXPECT_EQ(ResourceUID::get_singleton(), nullptr);
	// Looking at the tables directly also covers classes and structures that this test does not
	// list.
	EXPECT_TRUE(ClassDB::classes.is_empty());
	EXPECT_TRUE(ClassDB::native_structs.is_empty());
	EXPECT_EQ(CoreConstants::get_global_constant_count(), 0);
	EXPECT_FALSE(Variant::has_utility_function("sin"));
	EXPECT_FALSE(ClassDB::class_exists("AStar3D"));
	// Counts live objects of any class, including the grid made above and the objects behind the
	// singletons.
	EXPECT_EQ(ObjectDB::get_object_count(), 0u);
	EXPECT_EQ(Time::get_singleton(), nullptr);
	EXPECT_EQ(WorkerThreadPool::get_singleton(), nullptr);
}

} // namespace
