// The registration of the server classes with the class database, the native structs that native
// extensions exchange with the text and physics servers, the settings that choose the navigation
// and physics engines, and the servers published as engine singletons. A server whose class is
// not built yet is published as null under its name, as any server that does not exist yet is.
#include "servers/register_server_types.h"

#include "core/config/engine.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "core/os/os.h"
#include "servers/audio/audio_server.h"
#include "servers/audio/register_audio_types.h"
#include "servers/camera/camera_feed.h"
#include "servers/camera/camera_server.h"
#include "servers/debugger/servers_debugger.h"
#include "servers/display/accessibility_server.h"
#include "servers/display/display_server.h"
#include "servers/display/native_menu.h"
#include "servers/movie_writer/movie_writer_pngwav.h"
#include "servers/navigation_2d/navigation_server_2d_dummy.h"
#include "servers/navigation_3d/navigation_server_3d_dummy.h"
#include "servers/physics_2d/physics_query_parameters_2d.h"
#include "servers/physics_2d/physics_server_2d_dummy.h"
#include "servers/physics_2d/physics_server_2d_manager.h"
#include "servers/physics_2d/physics_test_motion_2d.h"
#include "servers/physics_3d/physics_query_parameters_3d.h"
#include "servers/physics_3d/physics_server_3d_dummy.h"
#include "servers/physics_3d/physics_server_3d_manager.h"
#include "servers/physics_3d/physics_server_3d_rendering_server_handler.h"
#include "servers/physics_3d/physics_test_motion_3d.h"
#include "servers/rendering/render_scene_buffers.h"
#include "servers/rendering/rendering_server.h"
#include "servers/rendering/shader_types.h"
#include "servers/rendering/storage/shader_include_db.h"
#include "servers/server_implementation_registry.h"
#include "servers/text/text_server_dummy.h"
#include "servers/text/text_server_manager.h"
#include "servers/xr/xr_server.h"

namespace {

// Start-up happens in two passes. register_server_types registers classes and native structs,
// defines the engine-choice settings, publishes the managers and offers a Dummy implementation to
// each navigation and physics manager; register_server_singletons later publishes the servers
// themselves. The two objects allocated here, the shader types and the movie writer, live in
// file-level pointers from the first pass until unregister_server_types deletes them. The managers
// and servers are only looked up through their get_singleton functions, never created or deleted
// here.
ShaderTypes *shader_types = nullptr;
// The PNG-and-WAV movie writer, listed while the server types are registered.
MovieWriterPNGWAV *movie_writer_pngwav = nullptr;

// The native structs, in registration order: declaration text and size in bytes.
struct NativeStructRecord {
	// The name under which the struct is registered; another struct's declaration text may use it
	// as a field type.
	const char *name;
	// The fields as C++ declarations separated by semicolons, in memory order, since readers of
	// the text derive the layout from it.
	const char *code;
	// Has to equal the size of the C++ struct, padding included. CaretInfo, for example, is two
	// Rect2 of 16 bytes and two enums of 4 bytes, which makes 40.
	uint64_t size;
};

const NativeStructRecord text_native_structs[] = {
	{ "Glyph", "int start = -1;int end = -1;uint8_t count = 0;uint8_t repeat = 1;uint16_t flags = 0;float x_off = 0.f;float y_off = 0.f;float advance = 0.f;RID font_rid;int font_size = 0;int32_t index = 0", 48 },
	{ "CaretInfo", "Rect2 leading_caret;Rect2 trailing_caret;TextServer::Direction leading_direction;TextServer::Direction trailing_direction", 40 },
};

// The sizes here and in the 3D table count on a 4-byte real_t and 8-byte pointers.
// PhysicsServer2DExtensionRayResult has two Vector2 (16), an RID, an ObjectID and a pointer (24)
// and an int (4), 44 bytes in all, which 8-byte alignment rounds up to 48.
const NativeStructRecord physics_2d_native_structs[] = {
	{ "PhysicsServer2DExtensionRayResult", "Vector2 position;Vector2 normal;RID rid;ObjectID collider_id;Object *collider;int shape", 48 },
	{ "PhysicsServer2DExtensionShapeResult", "RID rid;ObjectID collider_id;Object *collider;int shape", 32 },
	{ "PhysicsServer2DExtensionShapeRestInfo", "Vector2 point;Vector2 normal;RID rid;ObjectID collider_id;int shape;Vector2 linear_velocity", 48 },
	{ "PhysicsServer2DExtensionMotionResult", "Vector2 travel;Vector2 remainder;Vector2 collision_point;Vector2 collision_normal;Vector2 collider_velocity;real_t collision_depth;real_t collision_safe_fraction;real_t collision_unsafe_fraction;int collision_local_shape;ObjectID collider_id;RID collider;int collider_shape", 80 },
};

// The collision struct stands before the motion result that embeds it. The size of the latter
// follows from it: two Vector3 and three real_t take 36 bytes, padding brings that to 40, 32
// collisions of 80 bytes add 2560, and the int count with its padding adds 8, giving 2608. A
// change to the collision struct therefore changes both sizes.
const NativeStructRecord physics_3d_native_structs[] = {
	{ "PhysicsServer3DExtensionRayResult", "Vector3 position;Vector3 normal;RID rid;ObjectID collider_id;Object *collider;int shape;int face_index", 56 },
	{ "PhysicsServer3DExtensionShapeResult", "RID rid;ObjectID collider_id;Object *collider;int shape", 32 },
	{ "PhysicsServer3DExtensionShapeRestInfo", "Vector3 point;Vector3 normal;RID rid;ObjectID collider_id;int shape;Vector3 linear_velocity", 56 },
	{ "PhysicsServer3DExtensionMotionCollision", "Vector3 position;Vector3 normal;Vector3 collider_velocity;Vector3 collider_angular_velocity;real_t depth;int local_shape;ObjectID collider_id;RID collider;int collider_shape", 80 },
	{ "PhysicsServer3DExtensionMotionResult", "Vector3 travel;Vector3 remainder;real_t collision_depth;real_t collision_safe_fraction;real_t collision_unsafe_fraction;PhysicsServer3DExtensionMotionCollision collisions[32];int collision_count", 2608 },
};

// N is deduced from the array argument, so a table can grow without a separate count to maintain.
// The records are registered in table order.
template <size_t N>
void register_native_structs(const NativeStructRecord (&p_records)[N]) {
	for (const NativeStructRecord &record : p_records) {
		ClassDB::register_native_struct(record.name, record.code, record.size);
	}
}

// Name and class name of an engine singleton are the same string.
void publish_singleton(const char *p_name, Object *p_object) {
	Engine *engine = Engine::get_singleton();
	// Without an engine object there is nowhere to publish, so the call reports this and returns.
	// p_object is not checked, because null is an accepted value.
	CHECK_NULL(engine);
	engine->add_singleton(Engine::Singleton(p_name, p_object, p_name));
}

// The physics engine-choice settings: the physics managers extend their hints when they exist.
ServerImplementationRegistry physics_2d_engines("physics/2d/physics_engine");
// Both registries are built during static initialization with nothing but the setting's path; the
// setting itself is defined later, when register_server_types calls define_setting. Navigation has
// no counterpart here, because its managers carry their own registries.
ServerImplementationRegistry physics_3d_engines("physics/3d/physics_engine");

// The OS asks the rendering server last about a feature name.
bool has_server_feature(const String &p_feature) {
	// The rendering server is looked up on each call, not when the callback is installed, so the
	// callback can be set before that server exists. Until then every feature name is answered
	// with false.
	RenderingServer *rs = RenderingServer::get_singleton();
	return rs ? rs->has_os_feature(p_feature) : false;
}

} // namespace

// Expects the managers to have been created already. If one is missing, null is published under
// its name and its Dummy server is not registered, but the classes are registered all the same.
// unregister_server_types is the counterpart that frees what is allocated here.
void register_server_types() {
	OS *os = OS::get_singleton();
	if (os) {
		// The scope is closed at the end of the function with the same two strings, so change both
		// calls together. The OS object is optional throughout: without it only the benchmark
		// scopes and the feature callback are skipped.
		os->begin_benchmark_scope("Servers", "Register Extensions");
	}

	shader_types = memnew(ShaderTypes);

	// Text: the manager start-up made, the interface and the servers every build has.
	ClassDB::register_class<TextServerManager>();
	publish_singleton("TextServerManager", TextServerManager::get_singleton());
	register_native_structs(text_native_structs);
	// Registered as abstract, so scripts cannot instantiate the interface itself;
	// TextServerExtension and TextServerDummy are the classes that can be created.
	ClassDB::register_abstract_class<TextServer>();
	ClassDB::register_class<TextServerExtension>();
	ClassDB::register_class<TextServerDummy>();

	if (os) {
		os->set_server_feature_callback(has_server_feature);
	}

	// Server interfaces.
	ClassDB::register_abstract_class<DisplayServer>();
	ClassDB::register_class<NativeMenu>();
	ClassDB::register_abstract_class<AccessibilityServer>();
	ClassDB::register_class<CameraServer>();
	ClassDB::register_class<CameraFeed>();
	ClassDB::register_abstract_class<RenderingServer>();
	ClassDB::register_class<RenderSceneBuffersConfiguration>();
	ClassDB::register_abstract_class<RenderSceneBuffers>();

	// Audio.
	register_audio_server_classes();

	// Shader includes.
	ClassDB::register_class<ShaderIncludeDB>();

	// Paired with the deinitialize call that opens unregister_server_types.
	ServersDebugger::initialize();

	// Navigation 2D.
	ClassDB::register_class<NavigationServer2DManager>();
	publish_singleton("NavigationServer2DManager", NavigationServer2DManager::get_singleton());
	ClassDB::register_abstract_class<NavigationServer2D>();
	if (NavigationServer2DManager *manager = NavigationServer2DManager::get_singleton()) {
		// The setting belongs to the manager's registry, so it is defined only when the manager
		// exists. The physics settings further down are defined outside this kind of check.
		manager->get_registry().define_setting();
		// Hands over the create function as a callable rather than a finished server object, so
		// the manager can make the dummy when it is chosen.
		manager->register_server("Dummy", static_function_callable(&NavigationServer2DDummy::create));
	}

	// Physics 2D.
	ClassDB::register_class<PhysicsServer2DManager>();
	publish_singleton("PhysicsServer2DManager", PhysicsServer2DManager::get_singleton());
	ClassDB::register_abstract_class<PhysicsServer2D>();
	ClassDB::register_abstract_class<PhysicsDirectBodyState2D>();
	ClassDB::register_abstract_class<PhysicsDirectSpaceState2D>();
	ClassDB::register_class<PhysicsRayQueryParameters2D>();
	ClassDB::register_class<PhysicsPointQueryParameters2D>();
	ClassDB::register_class<PhysicsShapeQueryParameters2D>();
	ClassDB::register_class<PhysicsTestMotionParameters2D>();
	ClassDB::register_class<PhysicsTestMotionResult2D>();
	register_native_structs(physics_2d_native_structs);
	// Comes before the manager check because the registry is a file-level object, so the engine
	// setting exists even when there is no manager.
	physics_2d_engines.define_setting();
	if (PhysicsServer2DManager *manager = PhysicsServer2DManager::get_singleton()) {
		manager->register_server("Dummy", static_function_callable(&PhysicsServer2DDummy::create));
	}

	// Navigation 3D.
	ClassDB::register_class<NavigationServer3DManager>();
	publish_singleton("NavigationServer3DManager", NavigationServer3DManager::get_singleton());
	ClassDB::register_abstract_class<NavigationServer3D>();
	if (NavigationServer3DManager *manager = NavigationServer3DManager::get_singleton()) {
		manager->get_registry().define_setting();
		manager->register_server("Dummy", static_function_callable(&NavigationServer3DDummy::create));
	}

	// Physics 3D.
	ClassDB::register_class<PhysicsServer3DManager>();
	publish_singleton("PhysicsServer3DManager", PhysicsServer3DManager::get_singleton());
	ClassDB::register_abstract_class<PhysicsServer3D>();
	// Registered as a concrete class, unlike the server interface above it, so that scripts can
	// extend and create handlers.
	ClassDB::register_class<PhysicsServer3DRenderingServerHandler>();
	ClassDB::register_abstract_class<PhysicsDirectBodyState3D>();
	ClassDB::register_abstract_class<PhysicsDirectSpaceState3D>();
	ClassDB::register_class<PhysicsRayQueryParameters3D>();
	ClassDB::register_class<PhysicsPointQueryParameters3D>();
	ClassDB::register_class<PhysicsShapeQueryParameters3D>();
	ClassDB::register_class<PhysicsTestMotionParameters3D>();
	ClassDB::register_class<PhysicsTestMotionResult3D>();
	register_native_structs(physics_3d_native_structs);
	// Same arrangement as for 2D: the setting does not depend on the manager.
	physics_3d_engines.define_setting();
	if (PhysicsServer3DManager *manager = PhysicsServer3DManager::get_singleton()) {
		manager->register_server("Dummy", static_function_callable(&PhysicsServer3DDummy::create));
	}

	// XR.
	ClassDB::register_class<XRServer>();

	// Movie writers: the base scripts and extensions derive from, and the PNG-and-WAV writer.
	ClassDB::register_class<MovieWriter>(true);
	// The pointer is kept because this file owns the writer, while the MovieWriter list merely
	// refers to it.
	movie_writer_pngwav = memnew(MovieWriterPNGWAV);
	MovieWriter::add_writer(movie_writer_pngwav);

	if (os) {
		os->end_benchmark_scope("Servers", "Register Extensions");
	}
}

// Each get_singleton result is read once, at this call, so a server created afterwards is not
// picked up under its name. Call it after the servers have been created. The managers are not
// repeated here, since register_server_types has already published them.
void register_server_singletons() {
	OS *os = OS::get_singleton();
	if (os) {
		os->begin_benchmark_scope("Servers", "Register Singletons");
	}
	// In this order; nothing is tested before it is published.
	publish_singleton("AccessibilityServer", AccessibilityServer::get_singleton());
	publish_singleton("AudioServer", AudioServer::get_singleton());
	publish_singleton("CameraServer", CameraServer::get_singleton());
	publish_singleton("DisplayServer", DisplayServer::get_singleton());
	publish_singleton("NativeMenu", NativeMenu::get_singleton());
	publish_singleton("RenderingServer", RenderingServer::get_singleton());
	publish_singleton("NavigationServer2D", NavigationServer2D::get_singleton());
	publish_singleton("NavigationServer3D", NavigationServer3D::get_singleton());
	publish_singleton("PhysicsServer2D", PhysicsServer2D::get_singleton());
	publish_singleton("PhysicsServer3D", PhysicsServer3D::get_singleton());
	publish_singleton("XRServer", XRServer::get_singleton());
	if (os) {
		os->end_benchmark_scope("Servers", "Register Singletons");
	}
}

// Frees only the two objects that register_server_types allocated and shuts down the servers
// debugger. Class registrations, settings and published singletons are left as they are.
void unregister_server_types() {
	OS *os = OS::get_singleton();
	if (os) {
		os->begin_benchmark_scope("Servers", "Unregister Extensions");
	}
	ServersDebugger::deinitialize();
	if (movie_writer_pngwav) {
		// The list has to be emptied before the writer is deleted, or it would keep a pointer to
		// freed memory.
		MovieWriter::clear_writers();
		memdelete(movie_writer_pngwav);
		movie_writer_pngwav = nullptr;
	}
	// The check covers a shut-down without a completed registration, and resetting the pointer
	// keeps a second call from deleting the object twice.
	if (shader_types) {
		memdelete(shader_types);
		shader_types = nullptr;
	}
	if (os) {
		os->end_benchmark_scope("Servers", "Unregister Extensions");
	}
}
