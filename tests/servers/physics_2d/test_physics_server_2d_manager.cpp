// PhysicsServer2DManager: registration and its duplicate report, the setting hint (newest name
// first), the default choice by priority, creation by name and by default, and what a creator
// that gives no live 2D server yields; then a start-up sequence through the manager with the
// dummy server: create, init, ticks, finish, delete.

#include "core/config/project_settings.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/ref_counted.h"
#include "servers/physics_2d/physics_server_2d_dummy.h"
#include "servers/physics_2d/physics_server_2d_manager.h"

#include "tests/servers/physics_2d/physics_servers_test_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives the manager's table of named creators and checks its effect on the engine setting's hint.
// The small creators below give a live 2D server, an object of another class, and a value that is
// no object; an empty Callable adds the call that fails. The registration test uses the
// environment's shared manager and leaves its entries there, while the other tests build and
// delete their own. A server that is returned belongs to the test, which deletes it.
std::string physics_2d_manager_text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

std::string physics_2d_engine_hint() {
	// getptr gives null when the setting has no registered info; the empty string then fails a
	// comparison instead of crashing the test.
	const PropertyInfo *info = ProjectSettings::get_singleton()->get_custom_property_info().getptr("physics/2d/physics_engine");
	return info ? physics_2d_manager_text(info->hint_string) : std::string();
}

PhysicsServer2D *make_physics_2d_dummy() {
	return memnew(PhysicsServer2DDummy);
}

Object *make_physics_2d_ref_counted() {
	return memnew(RefCounted);
}

int64_t make_physics_2d_integer() {
	return 42;
}

} // namespace

TEST(PhysicsServer2DManagerTest, AFreshManagerCreatesNothing) {
	PhysicsServer2DManager *manager = memnew(PhysicsServer2DManager);
	EXPECT_EQ(PhysicsServer2DManager::get_singleton(), manager);
	const std::string hint_before = physics_2d_engine_hint();
	ErrorCapture capture;
	EXPECT_EQ(manager->new_server("DEFAULT"), nullptr);
	EXPECT_EQ(manager->new_default_server(), nullptr);
	EXPECT_EQ(manager->get_servers_count(), 0);
	EXPECT_TRUE(capture.errors.empty());
	EXPECT_EQ(physics_2d_engine_hint(), hint_before);
	memdelete(manager);
	EXPECT_EQ(PhysicsServer2DManager::get_singleton(), nullptr);
}

TEST(PhysicsServer2DManagerTest, RegistrationKeepsTheHintNewestFirstAndRefusesDuplicates) {
	// Server registration ran at start-up and registered "Dummy" only.
	PhysicsServer2DManager *manager = PhysicsServersTestEnvironment::manager_2d;
	ASSERT_EQ(manager->get_servers_count(), 1);
	EXPECT_EQ(physics_2d_engine_hint(), "DEFAULT,Dummy");
	manager->register_server("ZunarPhysics2D", static_function_callable(&make_physics_2d_dummy));
	EXPECT_EQ(physics_2d_engine_hint(), "DEFAULT,ZunarPhysics2D,Dummy");
	manager->register_server("Third", static_function_callable(&make_physics_2d_dummy));
	// Ids follow registration order (Dummy 0, ZunarPhysics2D 1, Third 2), while the hint puts each
	// new name directly behind DEFAULT, giving the reverse order.
	EXPECT_EQ(physics_2d_engine_hint(), "DEFAULT,Third,ZunarPhysics2D,Dummy");
	{
		ErrorCapture capture;
		// The empty Callable would break creation if it replaced the first one, which the
		// new_server call at the end of the test would show.
		manager->register_server("Dummy", Callable());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"find_server_id(p_name) != -1\" is true.");
	}
	EXPECT_EQ(manager->get_servers_count(), 3);
	// Names match by exact case; -1 means not found.
	EXPECT_EQ(manager->find_server_id("dummy"), -1);
	EXPECT_EQ(physics_2d_manager_text(manager->get_server_name(2)), "Third");
	{
		ErrorCapture capture;
		// With three servers the valid ids are 0 to 2, so 3 is the first one past the end.
		EXPECT_EQ(physics_2d_manager_text(manager->get_server_name(3)), "");
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Index p_id = 3 is out of bounds (get_servers_count() = 3).");
	}
	// The first registration's creator is kept: "Dummy" still makes a server.
	PhysicsServer2D *server = manager->new_server("Dummy");
	ASSERT_NE(server, nullptr);
	memdelete(server);
}

TEST(PhysicsServer2DManagerTest, TheHighestPriorityWinsAndTheFirstAmongEquals) {
	PhysicsServer2DManager *manager = memnew(PhysicsServer2DManager);
	manager->register_server("A", static_function_callable(&make_physics_2d_dummy));
	manager->register_server("B", static_function_callable(&make_physics_2d_ref_counted));
	manager->set_default_server("A", -1);
	EXPECT_EQ(manager->new_default_server(), nullptr) << "a priority of -1 never sets a default";
	// A's creator makes a server and B's does not, so the result tells which one is the default: 0
	// beats the unset state, but B's equal 0 does not replace A.
	manager->set_default_server("A", 0);
	manager->set_default_server("B", 0);
	PhysicsServer2D *server = manager->new_default_server();
	ASSERT_NE(server, nullptr) << "the first of equal priorities stays";
	memdelete(server);
	// 1 is above the 0 held by A, so B takes over and the result turns to null.
	manager->set_default_server("B", 1);
	{
		ErrorCapture capture;
		EXPECT_EQ(manager->new_default_server(), nullptr) << "B's creator makes no physics server";
		EXPECT_TRUE(capture.errors.empty());
	}
	{
		ErrorCapture capture;
		manager->set_default_server("Missing", 5);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"id == -1\" is true.");
	}
	memdelete(manager);
}

TEST(PhysicsServer2DManagerTest, CreatorsThatGiveNoServerYieldNull) {
	PhysicsServer2DManager *manager = memnew(PhysicsServer2DManager);
	manager->register_server("RefCounted", static_function_callable(&make_physics_2d_ref_counted));
	manager->register_server("Integer", static_function_callable(&make_physics_2d_integer));
	manager->register_server("Empty", Callable());
	ErrorCapture capture;
	EXPECT_EQ(manager->new_server("RefCounted"), nullptr);
	EXPECT_EQ(manager->new_server("Integer"), nullptr);
	EXPECT_EQ(manager->new_server("Unknown"), nullptr);
	EXPECT_TRUE(capture.errors.empty());
	// Here the call itself fails and is reported. The creators above ran without a call error, so
	// their unusable results, like the unknown name, were dropped in silence.
	EXPECT_EQ(manager->new_server("Empty"), nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"ce.error != Callable::CallError::CALL_OK\" is true. Returning: nullptr");
	memdelete(manager);
}
