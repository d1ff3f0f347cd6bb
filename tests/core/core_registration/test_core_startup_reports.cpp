// A start-up of the core, in the order the engine brings it up, prints no report at all: every
// registration step runs with the error handlers captured and nothing may reach them. Its own
// program, since the class database cannot be filled again after it was freed.

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/string/translation_server.h"
#include "platform/linux/os_linux.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string startup_text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

TEST(CoreStartupReports, RegistrationReportsNothing) {
	// The platform's OS object comes first: it makes files and sockets reachable.
	OS_Linux os;
	ErrorCapture capture;
	Engine *engine = memnew(Engine);
	register_core_types();
	ProjectSettings *settings = memnew(ProjectSettings);
	register_core_settings();
	register_startup_singletons();
	register_core_extensions();
	// The translation server exists before the core singletons are published, as at start-up.
	TranslationServer *translation = memnew(TranslationServer);
	register_core_singletons();

	for (const CapturedError &error : capture.errors) {
		ADD_FAILURE() << error.function << ": " << error.error << " " << error.message;
	}

	// The server stands in its place among the core singletons, between Marshalls and Input.
	List<Engine::Singleton> published;
	engine->get_singletons(&published);
	std::vector<std::string> names;
	for (const Engine::Singleton &entry : published) {
		names.push_back(startup_text(entry.name));
	}
	const std::vector<std::string> expected = { "Engine", "ProjectSettings", "OS", "Time", "ClassDB", "IP", "Geometry2D", "Geometry3D", "ResourceLoader", "ResourceSaver", "Marshalls", "TranslationServer", "Input", "InputMap", "EngineDebugger", "QZExtensionManager", "ResourceUID", "WorkerThreadPool" };
	EXPECT_EQ(names, expected);
	EXPECT_EQ(engine->get_singleton_object("TranslationServer"), translation);

	unregister_core_extensions();
	memdelete(translation);
	memdelete(settings);
	memdelete(engine);
	unregister_core_types();
	EXPECT_TRUE(capture.errors.empty());
}

} // namespace
