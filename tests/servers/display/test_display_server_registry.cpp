// The registries of display-server and accessibility-server implementations: the initial record
// of each, registration just before the last record, a full table, bad indices, and creation
// through a record. The registries are process-wide and never shrink, so this file runs in a
// program of its own.
#include "servers/display/accessibility_server.h"
#include "servers/display/display_server.h"
#include "servers/display/display_server_headless.h"
#include "servers/display/native_menu.h"
#include "servers/rendering/renderer_compositor.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passed with each registration in this file, so a record made here lists no rendering drivers,
// while the headless record lists "dummy".
Vector<String> registry_drivers_none() {
	return Vector<String>();
}

// Writes r_error and returns null, which tells a call that reached this record from one stopped at
// a bad index: that one also returns null but leaves the error as it was.
DisplayServer *registry_create_failing(const String &, DisplayServerEnums::WindowMode, DisplayServerEnums::VSyncMode, uint32_t,
		const Vector2i *, const Vector2i &, int, int, int64_t, Error &r_error) {
	r_error = ERR_UNAVAILABLE;
	return nullptr;
}

AccessibilityServer *registry_create_accessibility_failing(Error &r_error) {
	r_error = ERR_UNAVAILABLE;
	return nullptr;
}

// Lists the names in index order, so a test can compare the whole table at once. Each index below
// the count must give a non-null name, because a std::string can't be built from null.
std::vector<std::string> display_registry_names() {
	std::vector<std::string> names;
	for (int i = 0; i < DisplayServer::get_create_function_count(); i++) {
		names.push_back(DisplayServer::get_create_function_name(i));
	}
	return names;
}

std::vector<std::string> accessibility_registry_names() {
	std::vector<std::string> names;
	for (int i = 0; i < AccessibilityServer::get_create_function_count(); i++) {
		names.push_back(AccessibilityServer::get_create_function_name(i));
	}
	return names;
}

// Names for the filling registrations: they must outlive the registry.
const char *const registry_filler_names[64] = {
	"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "f13", "f14", "f15",
	"f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24", "f25", "f26", "f27", "f28", "f29", "f30", "f31",
	"f32", "f33", "f34", "f35", "f36", "f37", "f38", "f39", "f40", "f41", "f42", "f43", "f44", "f45", "f46", "f47",
	"f48", "f49", "f50", "f51", "f52", "f53", "f54", "f55", "f56", "f57", "f58", "f59", "f60", "f61", "f62", "f63",
};

// One test carries all the steps, because each count builds on the one before: 1 at the start, 3
// after "a" and "b", 64 when full.
class DisplayServerRegistry : public ObjectLeakCheckTest {};

TEST_F(DisplayServerRegistry, StartsWithHeadlessAloneAndRegistrationsGoBeforeIt) {
	// Stops the test if another record is already there, since all the indices and the 61 filling
	// registrations below assume a start from one.
	ASSERT_EQ(DisplayServer::get_create_function_count(), 1);
	EXPECT_EQ(display_registry_names(), (std::vector<std::string>{ "headless" }));
	Vector<String> drivers = DisplayServer::get_create_function_rendering_drivers(0);
	ASSERT_EQ(drivers.size(), 1);
	EXPECT_EQ(drivers[0], "dummy");
	// Each call gives a list of its own.
	drivers.write[0] = "changed";
	EXPECT_EQ(DisplayServer::get_create_function_rendering_drivers(0)[0], "dummy");

	// Creation through the headless record: OK, the server and its native menu become current,
	// and the dummy renderer is what the compositor will make.
	RendererCompositor::set_create_function(nullptr);
	// Set to something other than OK, so the later check proves that create wrote the result.
	Error error = FAILED;
	const Vector2i size(640, 480);
	// The driver asked for is not in the record's list of one, "dummy", and creation still
	// succeeds: the headless record doesn't turn down a driver name.
	DisplayServer *server = DisplayServer::create(0, "vulkan", DisplayServerEnums::WINDOW_MODE_FULLSCREEN, DisplayServerEnums::VSYNC_DISABLED,
			0xffff, &size, size, 3, 1, 12345, error);
	ASSERT_NE(server, nullptr);
	EXPECT_EQ(error, OK);
	EXPECT_EQ(DisplayServer::get_singleton(), server);
	EXPECT_NE(Object::down_cast<DisplayServerHeadless>(server), nullptr);
	EXPECT_NE(NativeMenu::get_singleton(), nullptr);
	// The create function was set to null before the call, so a non-null value here was put there
	// by the creation.
	EXPECT_NE(RendererCompositor::get_create_function(), nullptr);
	// Deleting the server takes its native menu with it, so the test must not delete the menu
	// itself.
	memdelete(server);
	EXPECT_EQ(DisplayServer::get_singleton(), nullptr);
	EXPECT_EQ(NativeMenu::get_singleton(), nullptr);
	// The create function is static and would otherwise stay set after this step.
	RendererCompositor::set_create_function(nullptr);

	// "a" takes index 0 and moves "headless" to 1, then "b" takes index 1 and moves "headless" to
	// 2.
	DisplayServer::register_create_function("a", registry_create_failing, registry_drivers_none);
	DisplayServer::register_create_function("b", registry_create_failing, registry_drivers_none);
	EXPECT_EQ(DisplayServer::get_create_function_count(), 3);
	EXPECT_EQ(display_registry_names(), (std::vector<std::string>{ "a", "b", "headless" }));
	// The driver list has to move together with the name, so index 2 now answers as index 0 did at
	// the start.
	EXPECT_EQ(DisplayServer::get_create_function_rendering_drivers(2)[0], "dummy");

	// A failing create function's result and error pass through unchanged.
	error = OK;
	// Index 0 is "a" by now, no longer the headless record used above. The null position is fine
	// because the failing function reads none of its arguments.
	EXPECT_EQ(DisplayServer::create(0, "", DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED, 0, nullptr, size, 0, 0, 0, error), nullptr);
	EXPECT_EQ(error, ERR_UNAVAILABLE);

	// Bad indices: the index error and the neutral value; the error out-parameter untouched.
	for (int index : { -1, 3 }) {
		// With three records the valid indices are 0 to 2, so -1 and 3 are the nearest bad values
		// on either side.
		SCOPED_TRACE(index);
		ErrorCapture capture;
		// Neither OK nor ERR_UNAVAILABLE, so a write by a successful or a failing creation would
		// show.
		error = ERR_BUSY;
		EXPECT_EQ(DisplayServer::create(index, "", DisplayServerEnums::WINDOW_MODE_WINDOWED, DisplayServerEnums::VSYNC_ENABLED, 0, nullptr, size, 0, 0, 0, error), nullptr);
		EXPECT_EQ(error, ERR_BUSY);
		EXPECT_EQ(DisplayServer::get_create_function_name(index), nullptr);
		EXPECT_TRUE(DisplayServer::get_create_function_rendering_drivers(index).is_empty());
		// One error from each of the three registry calls above: create, the name and the driver
		// list.
		ASSERT_EQ(capture.errors.size(), 3u);
		for (const CapturedError &report : capture.errors) {
			EXPECT_NE(report.error.find("Index p_index = " + std::to_string(index) + " is out of bounds (server_create_count = 3)."), std::string::npos) << report.error;
		}
	}

	// 61 more fill the table; the next is refused and "headless" stays last.
	for (int i = 0; i < 61; i++) {
		// 3 + 61 = 64. Each name goes in before "headless", so f0 lands at index 2 and f60 at
		// index 62.
		DisplayServer::register_create_function(registry_filler_names[i], registry_create_failing, registry_drivers_none);
	}
	EXPECT_EQ(DisplayServer::get_create_function_count(), 64);
	{
		ErrorCapture capture;
		DisplayServer::register_create_function(registry_filler_names[63], registry_create_failing, registry_drivers_none);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"server_create_count == MAX_SERVERS\" is true.");
	}
	EXPECT_EQ(DisplayServer::get_create_function_count(), 64);
	EXPECT_EQ(display_registry_names().back(), "headless");
	// Index 62 is the place just before the last record. Finding f60 there shows that the refused
	// f63 displaced nothing.
	EXPECT_EQ(display_registry_names()[62], "f60");
}

// This registry has a count of its own, so it still starts at one record when the display table is
// already full.
class AccessibilityServerRegistry : public ObjectLeakCheckTest {};

TEST_F(AccessibilityServerRegistry, StartsWithDummyAloneAndRegistrationsGoBeforeIt) {
	ASSERT_EQ(AccessibilityServer::get_create_function_count(), 1);
	EXPECT_EQ(accessibility_registry_names(), (std::vector<std::string>{ "dummy" }));
	Error error = FAILED;
	AccessibilityServer *server = AccessibilityServer::create(0, error);
	ASSERT_NE(server, nullptr);
	EXPECT_EQ(error, OK);
	EXPECT_EQ(AccessibilityServer::get_singleton(), server);
	EXPECT_FALSE(server->is_supported());
	memdelete(server);
	EXPECT_EQ(AccessibilityServer::get_singleton(), nullptr);

	// "toolkit" takes index 0 and pushes "dummy" to 1, so the same create(0) that made a server
	// above now fails.
	AccessibilityServer::register_create_function("toolkit", registry_create_accessibility_failing);
	EXPECT_EQ(accessibility_registry_names(), (std::vector<std::string>{ "toolkit", "dummy" }));
	error = OK;
	EXPECT_EQ(AccessibilityServer::create(0, error), nullptr);
	EXPECT_EQ(error, ERR_UNAVAILABLE);

	// Two records make 0 and 1 valid, so -1 and 2 are the nearest bad indices.
	for (int index : { -1, 2 }) {
		ErrorCapture capture;
		error = ERR_BUSY;
		EXPECT_EQ(AccessibilityServer::create(index, error), nullptr);
		EXPECT_EQ(error, ERR_BUSY);
		EXPECT_EQ(AccessibilityServer::get_create_function_name(index), nullptr);
		// One error for create and one for the name. This registry is asked for no driver list.
		EXPECT_EQ(capture.errors.size(), 2u);
	}

	// One more than in the display test, because only one record was added before: 2 + 62 = 64.
	for (int i = 0; i < 62; i++) {
		AccessibilityServer::register_create_function(registry_filler_names[i], registry_create_accessibility_failing);
	}
	EXPECT_EQ(AccessibilityServer::get_create_function_count(), 64);
	// Opened after the filling loop, so the single error counted below belongs to the refused
	// registration.
	ErrorCapture capture;
	AccessibilityServer::register_create_function(registry_filler_names[63], registry_create_accessibility_failing);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"server_create_count == MAX_SERVERS\" is true.");
	EXPECT_EQ(AccessibilityServer::get_create_function_count(), 64);
	EXPECT_EQ(accessibility_registry_names().back(), "dummy");
}

} // namespace
