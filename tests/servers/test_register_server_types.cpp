// Start-up and shut-down of the servers on top of the core: the server classes and their kinds,
// the native structs (sizes against C structs written from their declaration texts), the
// engine-choice settings, the published singletons, the OS feature question, the shader types and
// the navigation managers' "Dummy" implementations; unregister_server_types and the core's
// shut-down leave no object behind. One process: the class database is filled once.

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "platform/linux/os_linux.h"
#include "servers/debugger/servers_debugger.h"
#include "servers/navigation_2d/navigation_server_2d_dummy.h"
#include "servers/navigation_3d/navigation_server_3d_dummy.h"
#include "servers/register_server_types.h"
#include "servers/rendering/rendering_server.h"
#include "servers/rendering/shader_types.h"
#include "servers/xr/xr_server.h"
#include "tests/servers/rendering/recording_rendering_server.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// The text is copied into the std::string at once, because the buffer that utf8() returns lives
// only until the end of the statement. gtest can then compare and print it.
std::string registration_text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// An OS that records the start-up stages it is told about.
class StageRecordingOS : public OS_Linux {
public:
	std::vector<std::string> stages;
	void begin_benchmark_scope(const String &p_context, const String &p_label) override {
		stages.push_back("begin " + registration_text(p_context) + " / " + registration_text(p_label));
	}
	void end_benchmark_scope(const String &p_context, const String &p_label) override {
		stages.push_back("end " + registration_text(p_context) + " / " + registration_text(p_label));
	}
};

// The native structs as C structs written from their declaration texts, with the engine's types.
struct RegistrationGlyph {
	int start = -1;
	int end = -1;
	uint8_t count = 0;
	uint8_t repeat = 1;
	uint16_t flags = 0;
	float x_off = 0.f;
	float y_off = 0.f;
	float advance = 0.f;
	// The fields before this, with count, repeat and flags sharing one four-byte slot, fill 24
	// bytes, so the eight-byte RID is aligned without padding. font_size and index then bring the
	// struct to 40.
	RID font_rid;
	int font_size = 0;
	int32_t index = 0;
};
struct RegistrationCaretInfo {
	Rect2 leading_caret;
	Rect2 trailing_caret;
	int32_t leading_direction; // An enumeration of the text server.
	int32_t trailing_direction;
};
struct RegistrationRayResult2D {
	Vector2 position;
	Vector2 normal;
	RID rid;
	ObjectID collider_id;
	Object *collider;
	int shape;
};
struct RegistrationShapeResult {
	// No vector is stored here, so one struct serves for both the 2D and the 3D shape result in
	// the size table.
	RID rid;
	ObjectID collider_id;
	Object *collider;
	int shape;
};
struct RegistrationShapeRestInfo2D {
	Vector2 point;
	Vector2 normal;
	RID rid;
	ObjectID collider_id;
	int shape;
	Vector2 linear_velocity;
};
struct RegistrationMotionResult2D {
	Vector2 travel;
	Vector2 remainder;
	Vector2 collision_point;
	Vector2 collision_normal;
	Vector2 collider_velocity;
	real_t collision_depth;
	real_t collision_safe_fraction;
	real_t collision_unsafe_fraction;
	int collision_local_shape;
	ObjectID collider_id;
	RID collider;
	int collider_shape;
};
struct RegistrationRayResult3D {
	Vector3 position;
	Vector3 normal;
	RID rid;
	ObjectID collider_id;
	Object *collider;
	int shape;
	int face_index;
};
struct RegistrationShapeRestInfo3D {
	Vector3 point;
	Vector3 normal;
	RID rid;
	ObjectID collider_id;
	int shape;
	Vector3 linear_velocity;
};
struct RegistrationMotionCollision3D {
	Vector3 position;
	Vector3 normal;
	Vector3 collider_velocity;
	Vector3 collider_angular_velocity;
	// With real_t as float, the four vectors above take 48 bytes, and depth and local_shape end at
	// 56. The two eight-byte handles end at 72, collider_shape at 76, and alignment to eight makes
	// each element 80.
	real_t depth;
	int local_shape;
	ObjectID collider_id;
	RID collider;
	int collider_shape;
};
struct RegistrationMotionResult3D {
	Vector3 travel;
	Vector3 remainder;
	real_t collision_depth;
	real_t collision_safe_fraction;
	real_t collision_unsafe_fraction;
	// The two vectors and three floats before this end at byte 36. The elements hold eight-byte
	// handles, so the array is aligned to eight and begins at 40.
	RegistrationMotionCollision3D collisions[32];
	// The 32 elements of 80 bytes from offset 40 end at 2600. This count ends at 2604, and tail
	// padding to a multiple of eight gives 2608.
	int collision_count;
};

// One start-up serves the whole suite: SetUpTestSuite builds the state once and TearDownTestSuite
// takes it apart in exactly the reverse order. What one test changes in the static members is what
// the next one finds, so a test that deletes a shared object must put one back.
class ServerRegistration : public testing::Test {
protected:
	static inline StageRecordingOS *os = nullptr;
	static inline Engine *engine = nullptr;
	static inline ProjectSettings *settings = nullptr;
	static inline NavigationServer2DManager *navigation_2d_manager = nullptr;
	static inline NavigationServer3DManager *navigation_3d_manager = nullptr;
	static inline RecordingRenderingServer *rendering_server = nullptr;
	// A copy taken straight after registration, since os->stages goes on recording and is cleared
	// again at tear-down.
	static inline std::vector<std::string> stages_after_registration;

	static void SetUpTestSuite() {
		// The OS is made before the core is registered and deleted after the core is unregistered,
		// so it is there for both.
		os = new StageRecordingOS;
		register_core_types();
		engine = memnew(Engine);
		settings = memnew(ProjectSettings);
		register_core_settings();
		// As start-up: the managers exist and the API kind is set before the servers register.
		navigation_2d_manager = memnew(NavigationServer2DManager);
		navigation_3d_manager = memnew(NavigationServer3DManager);
		// Classes carry the API kind that is current when they are registered; the class test
		// below expects API_CORE for each row of its table.
		ClassDB::set_current_api(ClassDB::API_CORE);
		// Stages recorded while the core and its settings came up are dropped, so the snapshot
		// holds just what the server calls report.
		os->stages.clear();
		register_server_types();
		// It must exist before register_server_singletons runs, because the RenderingServer entry
		// is expected to hold this very object.
		rendering_server = memnew(RecordingRenderingServer);
		register_server_singletons();
		stages_after_registration = os->stages;
	}

	static void TearDownTestSuite() {
		memdelete(rendering_server);
		os->stages.clear();
		unregister_server_types();
		EXPECT_EQ(os->stages, (std::vector<std::string>{ "begin Servers / Unregister Extensions", "end Servers / Unregister Extensions" }));
		EXPECT_EQ(ShaderTypes::get_singleton(), nullptr);
		memdelete(navigation_3d_manager);
		memdelete(navigation_2d_manager);
		memdelete(settings);
		memdelete(engine);
		{
			// The capture covers the core's shut-down alone, as that is when leaked objects would
			// be reported. The block ends it before the direct count below.
			ErrorCapture capture;
			unregister_core_types();
			EXPECT_TRUE(capture.errors.empty()) << "no leaked objects are reported";
		}
		// A second check that does not depend on a report: the objects made by the fixture and the
		// tests, including servers obtained from the managers, must have been freed by now.
		EXPECT_EQ(ObjectDB::get_object_count(), 0u);
		delete os;
	}
};

// A normal class can be made by name and has a creation function. An abstract one is registered
// with its parent and API kind but has no such function.
enum RegistrationKind {
	REGISTERED_NORMAL,
	REGISTERED_ABSTRACT,
};

TEST_F(ServerRegistration, TheServerClassesAreRegisteredWithTheirKinds) {
	const struct {
		const char *name;
		const char *parent;
		RegistrationKind kind;
	} classes[] = {
		{ "RenderingServer", "Object", REGISTERED_ABSTRACT },
		{ "AudioServer", "Object", REGISTERED_ABSTRACT },
		{ "AudioStream", "Resource", REGISTERED_NORMAL },
		{ "AudioStreamPlayback", "RefCounted", REGISTERED_NORMAL },
		{ "AudioEffect", "Resource", REGISTERED_NORMAL },
		{ "AudioEffectInstance", "RefCounted", REGISTERED_NORMAL },
		{ "AudioBusLayout", "Resource", REGISTERED_NORMAL },
		{ "AudioSample", "RefCounted", REGISTERED_NORMAL },
		{ "AudioSamplePlayback", "RefCounted", REGISTERED_NORMAL },
		{ "NavigationServer2DManager", "Object", REGISTERED_NORMAL },
		{ "NavigationServer2D", "Object", REGISTERED_ABSTRACT },
		{ "NavigationServer3DManager", "Object", REGISTERED_NORMAL },
		{ "NavigationServer3D", "Object", REGISTERED_ABSTRACT },
		{ "XRServer", "Object", REGISTERED_NORMAL },
	};
	for (const auto &c : classes) {
		SCOPED_TRACE(c.name);
		ASSERT_TRUE(ClassDB::class_exists(c.name));
		EXPECT_EQ(ClassDB::get_parent_class(c.name), StringName(c.parent));
		EXPECT_TRUE(ClassDB::is_class_exposed(c.name));
		EXPECT_EQ(ClassDB::get_api_type(c.name), ClassDB::API_CORE);
		// Abstract and virtual are separate states in the class database: the abstract rows must
		// answer false here too.
		EXPECT_FALSE(ClassDB::is_virtual(c.name));
		EXPECT_EQ(ClassDB::can_instantiate(c.name), c.kind == REGISTERED_NORMAL);
		// The raw entry is read as well, so that the answer of can_instantiate is backed by the
		// creation function pointer itself.
		const ClassDB::ClassInfo *info = ClassDB::classes.getptr(c.name);
		ASSERT_NE(info, nullptr);
		EXPECT_EQ(info->creation_func != nullptr, c.kind == REGISTERED_NORMAL);
	}
	// An abstract class is refused by name.
	{
		ErrorCapture capture;
		EXPECT_EQ(ClassDB::instantiate("RenderingServer"), nullptr);
		EXPECT_FALSE(capture.errors.empty());
	}
	// A normal class is made by name.
	Object *xr = ClassDB::instantiate("XRServer");
	ASSERT_NE(xr, nullptr);
	EXPECT_TRUE(xr->is_class("XRServer"));
	// A living XRServer is the singleton, and the XR test further down expects none before it
	// makes its own, so this one has to go.
	memdelete(xr);
}

TEST_F(ServerRegistration, NativeStructsHaveTheSizesOfTheirDeclarations) {
	const struct {
		const char *name;
		uint64_t size;
		const char *code_start;
	} structs[] = {
		// The text server's glyph record is 8 bytes longer than its published declaration (40
		// bytes here): its registered size is the record's own, 48.
		{ "Glyph", 48, "int start = -1;int end = -1;" },
		{ "CaretInfo", sizeof(RegistrationCaretInfo), "Rect2 leading_caret;" },
		{ "PhysicsServer2DExtensionRayResult", sizeof(RegistrationRayResult2D), "Vector2 position;" },
		{ "PhysicsServer2DExtensionShapeResult", sizeof(RegistrationShapeResult), "RID rid;" },
		{ "PhysicsServer2DExtensionShapeRestInfo", sizeof(RegistrationShapeRestInfo2D), "Vector2 point;" },
		{ "PhysicsServer2DExtensionMotionResult", sizeof(RegistrationMotionResult2D), "Vector2 travel;" },
		{ "PhysicsServer3DExtensionRayResult", sizeof(RegistrationRayResult3D), "Vector3 position;" },
		{ "PhysicsServer3DExtensionShapeResult", sizeof(RegistrationShapeResult), "RID rid;" },
		{ "PhysicsServer3DExtensionShapeRestInfo", sizeof(RegistrationShapeRestInfo3D), "Vector3 point;" },
		{ "PhysicsServer3DExtensionMotionCollision", sizeof(RegistrationMotionCollision3D), "Vector3 position;" },
		{ "PhysicsServer3DExtensionMotionResult", sizeof(RegistrationMotionResult3D), "Vector3 travel;" },
	};
	for (const auto &s : structs) {
		SCOPED_TRACE(s.name);
		EXPECT_EQ(ClassDB::get_native_struct_size(s.name), s.size);
		// rfind with position 0 can match only at the start and otherwise gives npos, so comparing
		// with 0 is a prefix test. The fields after the prefix are checked through the total size.
		EXPECT_EQ(registration_text(ClassDB::get_native_struct_code(s.name)).rfind(s.code_start, 0), 0u);
	}
	// The sizes the declarations give on this platform, and where the embedded array lies.
	EXPECT_EQ(ClassDB::get_native_struct_size("Glyph"), 48u);
	// The sizes are pinned as plain numbers too, so a change of real_t cannot move both sides of
	// the comparison above unnoticed.
	EXPECT_EQ(ClassDB::get_native_struct_size("PhysicsServer3DExtensionMotionResult"), 2608u);
	EXPECT_EQ(offsetof(RegistrationMotionResult3D, collisions), 40u);
	EXPECT_EQ(sizeof(RegistrationGlyph), 40u);
	EXPECT_EQ(offsetof(RegistrationGlyph, font_rid), 24u);
	// An unknown name is reported and has size 0.
	ErrorCapture capture;
	EXPECT_EQ(ClassDB::get_native_struct_size("NoSuchStruct"), 0u);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!native_structs.has(p_name)\" is true. Returning: 0");
}

TEST_F(ServerRegistration, EngineChoiceSettingsDefaultToDefaultAndListTheirImplementations) {
	// The hint is the comma-separated list of choices: DEFAULT first, then the registered names.
	// The loop has to run before the end of this test, where one more 3D name changes the list.
	const struct {
		const char *setting;
		const char *hint;
	} choices[] = {
		{ "navigation/2d/navigation_engine", "DEFAULT,Dummy" },
		{ "physics/2d/physics_engine", "DEFAULT" },
		{ "navigation/3d/navigation_engine", "DEFAULT,Dummy" },
		{ "physics/3d/physics_engine", "DEFAULT" },
	};
	for (const auto &c : choices) {
		SCOPED_TRACE(c.setting);
		ASSERT_TRUE(settings->has_setting(c.setting));
		EXPECT_EQ(registration_text(settings->get_setting_with_override(c.setting)), "DEFAULT");
		const PropertyInfo *info = settings->get_custom_property_info().getptr(c.setting);
		ASSERT_NE(info, nullptr);
		EXPECT_EQ(info->type, Variant::STRING);
		EXPECT_EQ(info->hint, PROPERTY_HINT_ENUM);
		EXPECT_EQ(registration_text(info->hint_string), c.hint);
	}
	// A name registered twice is refused and the first kept; a new name goes first in the hint.
	{
		ErrorCapture capture;
		navigation_2d_manager->register_server("Dummy", static_function_callable(&NavigationServer2DDummy::create));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"find_server_id(p_name) != -1\" is true.");
	}
	EXPECT_EQ(navigation_2d_manager->get_registry().get_server_count(), 1);
	// Registering a server updates the setting's hint at once, here from "DEFAULT,Dummy" to
	// "DEFAULT,Other,Dummy". Nothing removes "Other" again: it stays with this manager for the
	// rest of the suite.
	navigation_3d_manager->register_server("Other", static_function_callable(&NavigationServer3DDummy::create));
	EXPECT_EQ(registration_text(settings->get_custom_property_info().getptr("navigation/3d/navigation_engine")->hint_string), "DEFAULT,Other,Dummy");
}

TEST_F(ServerRegistration, TheDummyNavigationServersAreMadeThroughTheManagers) {
	// Dummy is the one server the 2D manager knows, so it is the default. The caller owns the
	// result and must delete it, which also clears the singleton.
	NavigationServer2D *server_2d = navigation_2d_manager->new_default_server();
	ASSERT_NE(server_2d, nullptr);
	EXPECT_TRUE(server_2d->is_class("NavigationServer2DDummy"));
	EXPECT_EQ(NavigationServer2D::get_singleton(), server_2d);
	memdelete(server_2d);
	EXPECT_EQ(NavigationServer2D::get_singleton(), nullptr);

	// Asking by name gives the same class whatever else is registered with the 3D manager.
	NavigationServer3D *server_3d = navigation_3d_manager->new_server("Dummy");
	ASSERT_NE(server_3d, nullptr);
	EXPECT_TRUE(server_3d->is_class("NavigationServer3DDummy"));
	memdelete(server_3d);

	ErrorCapture capture;
	EXPECT_EQ(navigation_3d_manager->new_server("Missing"), nullptr);
	EXPECT_EQ(capture.errors.size(), 1u);
}

TEST_F(ServerRegistration, SixteenSingletonsArePublishedInOrder) {
	List<Engine::Singleton> singletons;
	engine->get_singletons(&singletons);
	std::vector<std::string> names;
	for (const Engine::Singleton &s : singletons) {
		names.push_back(registration_text(s.name));
		EXPECT_EQ(s.name, s.class_name);
	}
	const std::vector<std::string> expected = { "TextServerManager", "NavigationServer2DManager", "PhysicsServer2DManager",
		"NavigationServer3DManager", "PhysicsServer3DManager", "AccessibilityServer", "AudioServer", "CameraServer",
		"DisplayServer", "NativeMenu", "RenderingServer", "NavigationServer2D", "NavigationServer3D", "PhysicsServer2D",
		"PhysicsServer3D", "XRServer" };
	ASSERT_EQ(names.size(), expected.size());
	EXPECT_EQ(names, expected);
	EXPECT_EQ(engine->get_singleton_object("RenderingServer"), rendering_server);
	EXPECT_EQ(engine->get_singleton_object("NavigationServer2DManager"), navigation_2d_manager);
	EXPECT_EQ(engine->get_singleton_object("NavigationServer3DManager"), navigation_3d_manager);
	// Servers that do not exist yet are published as null under their names.
	EXPECT_TRUE(engine->has_singleton("NavigationServer2D"));
	// A published name is no proof of an object: has_singleton is true while the object is null,
	// so a user has to test the pointer.
	EXPECT_EQ(engine->get_singleton_object("NavigationServer2D"), nullptr);
	EXPECT_EQ(engine->get_singleton_object("XRServer"), nullptr);

	// Publishing again keeps the first entries.
	ErrorCapture capture;
	register_server_singletons();
	ASSERT_FALSE(capture.errors.empty());
	// The first refusal names the sixth entry of the list, so the five managers ahead of it are
	// published earlier and not by this function.
	EXPECT_EQ(capture.errors[0].message, "Can't register singleton 'AccessibilityServer' because it already exists.");
}

TEST_F(ServerRegistration, TheStagesAreBracketed) {
	// Each stage must end before the next begins, so the two pairs do not nest.
	EXPECT_EQ(stages_after_registration, (std::vector<std::string>{ "begin Servers / Register Extensions", "end Servers / Register Extensions",
												 "begin Servers / Register Singletons", "end Servers / Register Singletons" }));
}

TEST_F(ServerRegistration, TheOSAsksTheRenderingServerAboutFeaturesLast) {
	// The OS does not know this name itself, so the question reaches the rendering server, whose
	// answer is set through replies under the method's name.
	const char *feature = "rendering_only_feature";
	rendering_server->replies["has_os_feature"] = true;
	EXPECT_TRUE(os->has_feature(feature));
	EXPECT_EQ(registration_text(rendering_server->last_call_of("has_os_feature")->args[0]), feature);
	// The changed reply must come through, so the first answer may not be remembered.
	rendering_server->replies["has_os_feature"] = false;
	EXPECT_FALSE(os->has_feature(feature));
	// Without a rendering server the answer is no.
	RecordingRenderingServer *kept = rendering_server;
	memdelete(kept);
	EXPECT_FALSE(os->has_feature(feature));
	// A new one takes its place, because later tests may use the shared member and
	// TearDownTestSuite deletes it.
	rendering_server = memnew(RecordingRenderingServer);
}

TEST_F(ServerRegistration, TheShaderTypesExistWithTheSixModes) {
	ShaderTypes *types = ShaderTypes::get_singleton();
	ASSERT_NE(types, nullptr);
	std::vector<std::string> names;
	for (const String &name : types->get_types_list()) {
		names.push_back(registration_text(name));
	}
	EXPECT_EQ(names, (std::vector<std::string>{ "spatial", "canvas_item", "particles", "sky", "fog", "texture_blit" }));
	EXPECT_TRUE(types->get_types().has("texture_blit"));
	EXPECT_EQ(registration_text(types->get_type_name(RenderingServerEnums::SHADER_SKY)), "sky");
	// SHADER_MAX is the end marker and not a mode, so it has no name to return.
	EXPECT_EQ(registration_text(types->get_type_name(RenderingServerEnums::SHADER_MAX)), "");
}

TEST_F(ServerRegistration, TheXRServerKeepsTheModeAndIsTheSingletonWhileItExists) {
	// The mode is static: it can be read and set while no server exists.
	EXPECT_EQ(XRServer::get_xr_mode(), XRServer::XRMODE_DEFAULT);
	XRServer::set_xr_mode(XRServer::XRMODE_OFF);
	EXPECT_EQ(XRServer::get_xr_mode(), XRServer::XRMODE_OFF);
	// The mode does not belong to one XRServer object, so it is set back for whatever runs later
	// in this process.
	XRServer::set_xr_mode(XRServer::XRMODE_DEFAULT);
	EXPECT_EQ(XRServer::get_singleton(), nullptr);
	XRServer *xr = memnew(XRServer);
	EXPECT_EQ(XRServer::get_singleton(), xr);
	// No interface was added here, so these calls show that a frame can pass without one.
	xr->pre_render();
	xr->end_frame();
	memdelete(xr);
	EXPECT_EQ(XRServer::get_singleton(), nullptr);
}

TEST_F(ServerRegistration, NoServersDebuggerWithoutAnActiveEngineDebugger) {
	// The server types are registered by now, so registration alone makes no servers debugger
	// here.
	EXPECT_EQ(ServersDebugger::get_singleton(), nullptr);
}

} // namespace
