// Start-up registration of the core: after register_core_types the 105 core classes are known to
// the class database with their registration kinds, the core formats stand first in the loader and
// saver lists, the native structures are recorded; the core settings, the singleton tables and the
// extension level follow; unregister_core_types leaves nothing behind. Its own program, since the
// class database cannot be filled again after it was freed.

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_bind/core_bind_engine_debugger.h"
#include "core/core_bind/core_bind_geometry.h"
#include "core/core_bind/core_bind_engine.h"
#include "core/core_bind/core_bind_marshalls.h"
#include "core/core_bind/core_bind_os.h"
#include "core/core_bind/core_bind_resource.h"
#include "core/core_constants.h"
#include "core/extension/qzextension.h"
#include "core/extension/qzextension_manager.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/string/translation_server.h"
#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/time.h"
#include "core/core_registration/register_core_types.h"

#include "core/io/resource_uid.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

// The values index the `kinds[4]` tally in the test, so a further kind needs a larger array. The
// per-class checks tell only two of them apart: `can_instantiate` must be false for ABSTRACT alone
// and `is_virtual` true for VIRTUAL alone. CONCRETE and FACTORY rows pass the same checks there;
// the difference shows in the tally and in the separate `instantiate` checks on the factories.
enum Kind {
	CONCRETE,
	ABSTRACT,
	VIRTUAL, // Concrete, but implemented by extensions.
	FACTORY, // Made by a factory slot instead of a constructor.
};

// One expected registration. The position of a row counts as much as its contents, because the
// order of the rows is compared with the order in which `ClassDB::classes` iterates.
struct CoreClass {
	const char *name;
	Kind kind;
};

// Every registration of the core, in registration order.
const CoreClass core_registrations[] = {
	{ "Object", CONCRETE },
	{ "RefCounted", CONCRETE },
	{ "WeakRef", CONCRETE },
	{ "Resource", CONCRETE },
	{ "Time", CONCRETE },
	{ "ResourceFormatLoader", CONCRETE },
	{ "ResourceFormatSaver", CONCRETE },
	{ "Script", ABSTRACT },
	{ "ScriptLanguage", ABSTRACT },
	{ "ScriptBacktrace", CONCRETE },
	{ "ScriptExtension", VIRTUAL },
	{ "ScriptLanguageExtension", VIRTUAL },
	{ "MissingResource", CONCRETE },
	{ "Image", CONCRETE },
	{ "Shortcut", CONCRETE },
	{ "InputEvent", ABSTRACT },
	{ "InputEventFromWindow", ABSTRACT },
	{ "InputEventWithModifiers", ABSTRACT },
	{ "InputEventKey", CONCRETE },
	{ "InputEventShortcut", CONCRETE },
	{ "InputEventMouse", ABSTRACT },
	{ "InputEventMouseButton", CONCRETE },
	{ "InputEventMouseMotion", CONCRETE },
	{ "InputEventJoypadButton", CONCRETE },
	{ "InputEventJoypadMotion", CONCRETE },
	{ "InputEventScreenDrag", CONCRETE },
	{ "InputEventScreenTouch", CONCRETE },
	{ "InputEventAction", CONCRETE },
	{ "InputEventGesture", ABSTRACT },
	{ "InputEventMagnifyGesture", CONCRETE },
	{ "InputEventPanGesture", CONCRETE },
	{ "InputEventMIDI", CONCRETE },
	{ "StreamPeer", ABSTRACT },
	{ "StreamPeerSocket", ABSTRACT },
	{ "SocketServer", ABSTRACT },
	{ "StreamPeerExtension", CONCRETE },
	{ "StreamPeerBuffer", CONCRETE },
	{ "StreamPeerGZIP", CONCRETE },
	{ "StreamPeerTCP", CONCRETE },
	{ "TCPServer", CONCRETE },
	{ "StreamPeerUDS", CONCRETE },
	{ "UDSServer", CONCRETE },
	{ "PacketPeer", ABSTRACT },
	{ "PacketPeerExtension", CONCRETE },
	{ "PacketPeerStream", CONCRETE },
	{ "PacketPeerUDP", CONCRETE },
	{ "UDPServer", CONCRETE },
	{ "WorkerThreadPool", ABSTRACT },
	{ "HTTPClient", FACTORY },
	{ "HashingContext", CONCRETE },
	{ "AESContext", CONCRETE },
	{ "X509Certificate", FACTORY },
	{ "CryptoKey", FACTORY },
	{ "TLSOptions", ABSTRACT },
	{ "HMACContext", FACTORY },
	{ "Crypto", FACTORY },
	{ "StreamPeerTLS", FACTORY },
	{ "PacketPeerDTLS", FACTORY },
	{ "DTLSServer", FACTORY },
	{ "MainLoop", CONCRETE },
	{ "Translation", CONCRETE },
	{ "TranslationDomain", CONCRETE },
	{ "OptimizedTranslation", CONCRETE },
	{ "UndoRedo", CONCRETE },
	{ "TriangleMesh", CONCRETE },
	{ "FileAccess", ABSTRACT },
	{ "DirAccess", ABSTRACT },
	{ "Thread", CONCRETE },
	{ "Mutex", CONCRETE },
	{ "Semaphore", CONCRETE },
	{ "Logger", VIRTUAL },
	{ "XMLParser", CONCRETE },
	{ "JSON", CONCRETE },
	{ "ConfigFile", CONCRETE },
	{ "PCKPacker", CONCRETE },
	{ "AStar3D", CONCRETE },
	{ "AStar2D", CONCRETE },
	{ "AStarGrid2D", CONCRETE },
	{ "EncodedObjectAsID", CONCRETE },
	{ "RandomNumberGenerator", CONCRETE },
	{ "PackedDataContainer", CONCRETE },
	{ "PackedDataContainerRef", ABSTRACT },
	{ "ImageFormatLoader", ABSTRACT },
	{ "ImageFormatLoaderExtension", CONCRETE },
	{ "ResourceImporter", ABSTRACT },
	{ "QZExtension", CONCRETE },
	{ "ZunarInstance", ABSTRACT },
	{ "QZExtensionManager", ABSTRACT },
	{ "ResourceUID", ABSTRACT },
	{ "EngineProfiler", CONCRETE },
	{ "IP", ABSTRACT },
	{ "Geometry2D", CONCRETE },
	{ "Geometry3D", CONCRETE },
	{ "ResourceLoader", CONCRETE },
	{ "ResourceSaver", CONCRETE },
	{ "OS", CONCRETE },
	{ "Engine", CONCRETE },
	{ "ClassDB", CONCRETE },
	{ "Marshalls", CONCRETE },
	{ "EngineDebugger", CONCRETE },
	{ "TranslationServer", CONCRETE },
	{ "Input", ABSTRACT },
	{ "InputMap", CONCRETE },
	{ "Expression", CONCRETE },
	{ "ProjectSettings", CONCRETE },
};

// One long test rather than several, since the class database can be filled only once per process
// and each step builds on the one before: types, Engine and settings store, core settings, startup
// singletons, extension level, core singletons, then the shut-down. ASSERT is used where the
// following lines would have nothing to work on, EXPECT where the run can usefully go on.
TEST(RegisterCoreTypes, RegistersTheCoreClassesAndFreesThemAgain) {
	// Nothing may be there beforehand, or the checks after `register_core_types` would pass
	// without showing that this call did the work. The same probes are asked again at the very
	// end.
	ASSERT_FALSE(ClassDB::class_exists("AStar3D"));
	ASSERT_EQ(Time::get_singleton(), nullptr);
	ASSERT_EQ(WorkerThreadPool::get_singleton(), nullptr);

	register_core_types();

	// The global constants and utility functions are registered with the value types.
	EXPECT_EQ(CoreConstants::get_global_constant_count(), 528);
	// One utility function serves as a probe for the whole table; it must be gone again after
	// `unregister_core_types`.
	EXPECT_TRUE(Variant::has_utility_function("sin"));

	// The core services exist from here on.
	EXPECT_NE(Time::get_singleton(), nullptr);
	EXPECT_NE(WorkerThreadPool::get_singleton(), nullptr);
	EXPECT_NE(ResourceUID::get_singleton(), nullptr);

	// 105 registrations: 74 concrete (3 of them virtual), 23 abstract, 8 factories.
	int kinds[4] = {};
	// The tally checks the table itself, not the class database. `kinds[CONCRETE]` counts only the
	// plain rows, 71, so the 3 VIRTUAL ones are added to reach 74, and 74 + 23 + 8 gives the 105
	// rows. A class added to the core needs a row in its place and new numbers here.
	for (const CoreClass &c : core_registrations) {
		kinds[c.kind]++;
	}
	EXPECT_EQ(std::size(core_registrations), 105u);
	EXPECT_EQ(kinds[CONCRETE] + kinds[VIRTUAL], 74);
	EXPECT_EQ(kinds[VIRTUAL], 3);
	EXPECT_EQ(kinds[ABSTRACT], 23);
	EXPECT_EQ(kinds[FACTORY], 8);

	for (const CoreClass &c : core_registrations) {
		SCOPED_TRACE(c.name);
		// Stops the test at the first class that is missing, since the questions below make sense
		// only for a known class; SCOPED_TRACE puts the class name into the failure.
		ASSERT_TRUE(ClassDB::class_exists(c.name));
		EXPECT_TRUE(ClassDB::is_class_exposed(c.name));
		EXPECT_EQ(ClassDB::get_api_type(c.name), ClassDB::API_CORE);
		// A factory class counts as instantiable even while its factory slot is empty: CryptoKey
		// must answer true here, although `instantiate` gives null for it further down.
		EXPECT_EQ(ClassDB::can_instantiate(c.name), c.kind != ABSTRACT);
		EXPECT_EQ(ClassDB::is_virtual(c.name), c.kind == VIRTUAL);
	}
	// The class records iterate in the order the classes were first initialised: the table's order.
	{
		// Each list is filtered by the other side, so only the relative order of the common names
		// is compared. Classes that the database knows beyond the table are skipped and do not
		// fail the test. After the existence checks above, this first list holds all 105 names.
		std::vector<std::string> table_order;
		for (const CoreClass &c : core_registrations) {
			if (ClassDB::class_exists(c.name)) {
				table_order.push_back(c.name);
			}
		}
		std::vector<std::string> database_order;
		// Walks the records in the database's own order and keeps a name only if the table has it.
		// A class initialised too early, for example by another class's registration, shows up
		// here as a name out of place.
		for (const KeyValue<StringName, ClassDB::ClassInfo> &entry : ClassDB::classes) {
			const std::string name = std_string(String(entry.key));
			for (const CoreClass &c : core_registrations) {
				if (name == c.name) {
					database_order.push_back(name);
				}
			}
		}
		EXPECT_EQ(database_order, table_order);
	}
	// Classes the core makes for itself are not registered: known only once made, never exposed.
	for (const char *internal : { "ResourceFormatLoaderBinary", "ResourceFormatSaverJSON", "TranslationLoaderPO" }) {
		EXPECT_FALSE(ClassDB::is_class_exposed(internal)) << internal;
	}

	// Factories: the crypto classes need a backend's factory (none here); HTTP has its TCP client.
	for (const char *silent : { "CryptoKey", "X509Certificate", "StreamPeerTLS", "PacketPeerDTLS", "DTLSServer" }) {
		// A fresh capture for each class, so that an error from one is not counted against the
		// next. These five must give null without any report.
		ErrorCapture capture;
		EXPECT_EQ(ClassDB::instantiate(silent), nullptr) << silent;
		EXPECT_TRUE(capture.errors.empty()) << silent;
	}
	for (const char *reported : { "Crypto", "HMACContext" }) {
		ErrorCapture capture;
		EXPECT_EQ(ClassDB::instantiate(reported), nullptr);
		// Checked with ASSERT because the next line reads the first entry. Unlike the silent
		// classes above, these two give null and also say why, in exactly one error.
		ASSERT_EQ(capture.errors.size(), 1u) << reported;
		EXPECT_EQ(capture.errors[0].message, std::string(reported) + " is not available when the mbedtls module is disabled.");
	}
	{
		Object *client = ClassDB::instantiate("HTTPClient");
		ASSERT_NE(client, nullptr);
		// `is_class` also accepts a class derived from HTTPClient, which suits a factory that is
		// free to make a more specific object.
		EXPECT_TRUE(client->is_class("HTTPClient"));
		// `instantiate` hands out a bare pointer, so a reference takes ownership and frees the
		// client at the end of the block. Without it the object would still be alive at the object
		// count of 0 checked at the end.
		Ref<RefCounted> owner(Object::down_cast<RefCounted>(client));
	}

	// Base extensions: the first recording wins, so OptimizedTranslation does not take "translation".
	EXPECT_EQ(std_string(String(ClassDB::resource_extension_classes[StringName("res")])), "Resource");
	// Translation is registered two rows before OptimizedTranslation, so it is the one that
	// records the extension first. Swapping the two would change this result.
	EXPECT_EQ(std_string(String(ClassDB::resource_extension_classes[StringName("translation")])), "Translation");

	// The eleven core formats stand in the loader and saver lists.
	EXPECT_EQ(ResourceLoader::get_loader_count(), 7);
	// With the seven loaders these four savers make up the eleven. The counts are exact, so a
	// format added twice fails as well as one left out.
	EXPECT_EQ(ResourceSaver::get_saver_count(), 4);

	// The wrappers exist, each reachable through its class.
	EXPECT_NE(CoreBind::Geometry2D::get_singleton(), nullptr);
	EXPECT_NE(CoreBind::Geometry3D::get_singleton(), nullptr);
	EXPECT_NE(CoreBind::EngineDebugger::get_singleton(), nullptr);

	// The path finders with their full surface: methods, typed results, property, enumerations.
	for (const char *m : { "add_point", "connect_points", "get_id_path", "get_point_path", "get_closest_point", "reserve_space" }) {
		EXPECT_TRUE(ClassDB::has_method("AStar3D", m)) << m;
		EXPECT_TRUE(ClassDB::has_method("AStar2D", m)) << m;
	}
	EXPECT_TRUE(ClassDB::has_property("AStar2D", "neighbor_filter_enabled"));
	EXPECT_TRUE(ClassDB::has_enum("AStarGrid2D", "DiagonalMode"));
	EXPECT_EQ(ClassDB::get_integer_constant("AStarGrid2D", "HEURISTIC_OCTILE"), 2);
	const struct {
		const char *method;
		const char *element;
	} typed_results[] = {
		{ "get_id_path", "Vector2i" },
		{ "get_point_data_in_region", "Dictionary" },
	};
	// A typed array is described by the plain type ARRAY plus a hint, with the element type as
	// text in `hint_string`. Checking the return type alone would not notice that the element type
	// was lost.
	for (const auto &t : typed_results) {
		MethodInfo info;
		ASSERT_TRUE(ClassDB::get_method_info("AStarGrid2D", t.method, &info)) << t.method;
		EXPECT_EQ(info.return_val.type, Variant::ARRAY);
		EXPECT_EQ(info.return_val.hint, PROPERTY_HINT_ARRAY_TYPE);
		EXPECT_EQ(std_string(info.return_val.hint_string), t.element);
	}

	// Creation by name: concrete classes are made, abstract ones refused.
	{
		Object *grid = ClassDB::instantiate("AStarGrid2D");
		ASSERT_NE(grid, nullptr);
		EXPECT_EQ(std_string(grid->get_class()), "AStarGrid2D");
		Ref<RefCounted> owner(Object::down_cast<RefCounted>(grid));
		// The region covers 3 by 3 cells, x and y each from 0 to 2. `update` has to follow the
		// change of region and come before the path query, which works on the grid that `update`
		// prepares.
		grid->set("region", Rect2i(Vector2i(), Vector2i(3, 3)));
		Callable::CallError ce;
		grid->callp("update", nullptr, 0, ce);
		const Variant from = Vector2i(0, 0);
		const Variant to = Vector2i(2, 2);
		// `callp` takes an array of pointers to the arguments, so `from` and `to` are named
		// variables that live on through the call.
		const Variant *args[2] = { &from, &to };
		const Array path = grid->callp("get_id_path", args, 2, ce);
		EXPECT_EQ(ce.error, Callable::CallError::CALL_OK);
		EXPECT_EQ(path.get_typed_builtin(), uint32_t(Variant::VECTOR2I));
		// The path includes both ends and may go diagonally by default: (0,0), (1,1), (2,2), so 3
		// points. With straight steps only it would take 4 steps and have 5 points.
		EXPECT_EQ(path.size(), 3);
	}
	{
		// FileAccess is registered and exposed like the others, but abstract: asking for one by
		// name gives null and one error, not a silent null as with an empty factory slot.
		ErrorCapture capture;
		EXPECT_EQ(ClassDB::instantiate("FileAccess"), nullptr);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Class 'FileAccess' or its base class cannot be instantiated.");
	}

	// Data layouts published to extensions.
	const struct {
		const char *name;
		const char *code;
		uint64_t size;
	} structs[] = {
		{ "ObjectID", "uint64_t id = 0", 8 },
		{ "AudioFrame", "float left;float right", 8 },
		{ "ScriptLanguageExtensionProfilingInfo", "StringName signature;uint64_t call_count;uint64_t total_time;uint64_t self_time", 40 },
	};
	// Size and field text are separate records, so both are compared. The text must match
	// character for character, including the semicolons and the default value in the ObjectID row.
	for (const auto &s : structs) {
		EXPECT_EQ(ClassDB::get_native_struct_size(s.name), s.size) << s.name;
		EXPECT_EQ(std_string(ClassDB::get_native_struct_code(s.name)), s.code) << s.name;
	}

	// Start-up goes on: the Engine object and the settings store exist before the next steps.
	Engine *engine = memnew(Engine);
	ProjectSettings *settings = memnew(ProjectSettings);
	settings->set_setting("network/limits/tcp/connect_timeout_seconds", 5); // As a project file would.
	// Must come after the value set above, to show that registering a default does not overwrite a
	// stored value: the setting stays 5 while its initial value becomes 30.
	register_core_settings();
	{
		// `value` and `initial` differ only in the first row, the one set beforehand. Where
		// `has_info` is false, the two hint columns are not looked at.
		const struct {
			const char *key;
			Variant value;
			Variant initial;
			bool restart;
			bool has_info;
			PropertyHint hint;
			const char *hint_string;
		} settings_table[] = {
			{ "network/limits/tcp/connect_timeout_seconds", 5, 30, false, true, PROPERTY_HINT_RANGE, "1,1800,1" },
			{ "network/limits/unix/connect_timeout_seconds", 30, 30, false, true, PROPERTY_HINT_RANGE, "1,1800,1" },
			{ "network/limits/packet_peer_stream/max_buffer_po2", 16, 16, true, true, PROPERTY_HINT_RANGE, "8,64,1,or_greater" },
			{ "network/tls/certificate_bundle_override", String(), String(), false, true, PROPERTY_HINT_FILE, "*.crt" },
			{ "threading/worker_pool/max_threads", -1, -1, false, false, PROPERTY_HINT_NONE, "" },
			{ "threading/worker_pool/low_priority_thread_ratio", 0.3, 0.3, false, false, PROPERTY_HINT_NONE, "" },
		};
		for (const auto &c : settings_table) {
			SCOPED_TRACE(c.key);
			const RBMap<StringName, ProjectSettings::VariantContainer>::Element *E = settings->get_props().find(StringName(c.key));
			ASSERT_NE(E, nullptr);
			// The type is compared on its own because Variant equality also holds between numbers
			// of different types: an integer 30 equals a float 30.0.
			EXPECT_EQ(E->value().value.get_type(), c.value.get_type());
			EXPECT_TRUE(E->value().value == c.value);
			EXPECT_TRUE(E->value().initial_value == c.initial);
			EXPECT_EQ(E->value().restart_if_changed, c.restart);
			EXPECT_FALSE(E->value().basic);
			EXPECT_FALSE(E->value().internal);
			const PropertyInfo *info = settings->get_custom_property_info().getptr(StringName(c.key));
			// Works in both directions: property info that is missing where expected fails, and so
			// does info on a row that should have none, such as the two worker pool settings.
			ASSERT_EQ(info != nullptr, c.has_info);
			if (info) {
				EXPECT_EQ(info->type, c.value.get_type());
				EXPECT_EQ(info->hint, c.hint);
				EXPECT_EQ(std_string(info->hint_string), c.hint_string);
				EXPECT_EQ(info->usage, uint32_t(PROPERTY_USAGE_DEFAULT));
			}
		}
	}

	// The singletons: the startup ones, then (after the extension level) the core ones.
	engine->add_singleton(Engine::Singleton("Performance", nullptr)); // Another step's entry.
	// Adds its entries behind Performance, which is already there; the list checked below shows
	// that existing entries stay and that the order of the calls decides the order of the names.
	register_startup_singletons();
	register_core_extensions();
	// The core interface functions, then the extension class-registration names.
	EXPECT_EQ(QZExtension::get_interface_function_count(), 179);
	// Setting up the extension level fills the interface table but loads no extension by itself.
	EXPECT_EQ(QZExtensionManager::get_singleton()->get_loaded_extensions().size(), 0);
	register_core_singletons();
	{
		List<Engine::Singleton> published;
		engine->get_singletons(&published);
		std::vector<std::string> names;
		for (const Engine::Singleton &entry : published) {
			names.push_back(std_string(entry.name));
			EXPECT_FALSE(entry.user_created);
			// Only the entry for IP carries a class name; the others leave it empty.
			EXPECT_EQ(std_string(entry.class_name), entry.name == StringName("IP") ? "IP" : "") << std_string(entry.name);
		}
		const std::vector<std::string> expected = { "Performance", "Engine", "ProjectSettings", "OS", "Time", "ClassDB", "IP", "Geometry2D", "Geometry3D", "ResourceLoader", "ResourceSaver", "Marshalls", "TranslationServer", "Input", "InputMap", "EngineDebugger", "QZExtensionManager", "ResourceUID", "WorkerThreadPool" };
		EXPECT_EQ(names, expected);
		EXPECT_EQ(engine->get_singleton_object("ProjectSettings"), settings);
		EXPECT_EQ(engine->get_singleton_object("Time"), Time::get_singleton());
		EXPECT_EQ(engine->get_singleton_object("OS"), CoreBind::OS::get_singleton());
		// The published object is the CoreBind wrapper, not the `engine` created in this test.
		// ProjectSettings above differs: there the created object itself is published.
		EXPECT_EQ(engine->get_singleton_object("Engine"), CoreBind::Engine::get_singleton());
		EXPECT_EQ(engine->get_singleton_object("ResourceLoader"), CoreBind::ResourceLoader::get_singleton());
		EXPECT_EQ(engine->get_singleton_object("ResourceSaver"), CoreBind::ResourceSaver::get_singleton());
		EXPECT_EQ(engine->get_singleton_object("Marshalls"), CoreBind::Marshalls::get_singleton());
		EXPECT_NE(engine->get_singleton_object("ClassDB"), nullptr);
		EXPECT_EQ(engine->get_singleton_object("Geometry2D"), CoreBind::Geometry2D::get_singleton());
		EXPECT_EQ(engine->get_singleton_object("Geometry3D"), CoreBind::Geometry3D::get_singleton());
		EXPECT_EQ(engine->get_singleton_object("EngineDebugger"), CoreBind::EngineDebugger::get_singleton());
		EXPECT_EQ(engine->get_singleton_object("ResourceUID"), ResourceUID::get_singleton());
		EXPECT_EQ(engine->get_singleton_object("WorkerThreadPool"), WorkerThreadPool::get_singleton());
		EXPECT_EQ(engine->get_singleton_object("TranslationServer"), TranslationServer::get_singleton());
		EXPECT_EQ(engine->get_singleton_object("QZExtensionManager"), QZExtensionManager::get_singleton());
	}
	{
		// Publishing a name twice keeps the first entry.
		ErrorCapture capture;
		// IP is the first name this step publishes, as its place right after the startup entries
		// shows, so it is also the first one refused.
		register_core_singletons();
		ASSERT_FALSE(capture.errors.empty());
		EXPECT_EQ(capture.errors[0].message, "Can't register singleton 'IP' because it already exists.");
	}

	// The extension level: the interface table is emptied at shut-down.
	QZExtension::register_interface_function("test_function", reinterpret_cast<QZExtensionInterfaceFunctionPtr>(&register_core_types));
	// The pointer registered above is never called. It adds an entry from outside
	// `register_core_extensions`, so the count of 0 after the shut-down shows that such entries
	// are removed too.
	EXPECT_GT(QZExtension::get_interface_function_count(), 0);
	unregister_core_extensions();
	EXPECT_EQ(QZExtension::get_interface_function_count(), 0);

	// Freed in the reverse order of creation, and both before `unregister_core_types`, which would
	// otherwise find them still alive when it checks for leaked objects.
	memdelete(settings);
	memdelete(engine);

	{
		// Opened only now, so that it holds nothing but the reports of the shut-down itself.
		ErrorCapture capture;
		unregister_core_types();
		EXPECT_TRUE(capture.errors.empty()) << "no leaked objects are reported";
	}
	EXPECT_EQ(ResourceUID::get_singleton(), nullptr);
	EXPECT_TRUE(ClassDB::classes.is_empty());
	EXPECT_TRUE(ClassDB::native_structs.is_empty());
	EXPECT_EQ(CoreConstants::get_global_constant_count(), 0);
	EXPECT_FALSE(Variant::has_utility_function("sin"));
	EXPECT_FALSE(ClassDB::class_exists("AStar3D"));
	// Holds only if every engine object of the test is gone, including the HTTP client and the
	// path grid that were released by their references.
	EXPECT_EQ(ObjectDB::get_object_count(), 0u);
	EXPECT_EQ(Time::get_singleton(), nullptr);
	EXPECT_EQ(WorkerThreadPool::get_singleton(), nullptr);
}

} // namespace
