// The plain native menu: one warning per unsupported operation, named after the operation, and the
// neutral answer; silent feature queries; the system-menu names; the submenu search that serves
// every implementation; the current instance.
#include "servers/display/native_menu.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/servers/display/recording_display_servers.h"

#include <gtest/gtest.h>

namespace {

class NativeMenuBase : public ObjectLeakCheckTest {};

TEST_F(NativeMenuBase, UnsupportedOperationsWarnOnceAndAnswerNeutrally) {
	NativeMenu *menu = memnew(NativeMenu);
	// Made from a plain number, not by create_menu. The plain menu gives its neutral answer
	// whatever RID it gets.
	const RID any = RID::from_uint64(42);
	ErrorCapture capture;
	// The result is an item index, so -1 says that no item was added.
	EXPECT_EQ(menu->add_item(any, "Open", Callable(), Callable(), Variant(), Key::NONE, -1), -1);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors[0].error, "Global menus are not supported on this platform.");
	EXPECT_EQ(capture.errors[0].function, "NativeMenu::add_item");
	EXPECT_FALSE(capture.errors[0].editor_notify);

	EXPECT_EQ(menu->get_item_count(any), 0);
	EXPECT_EQ(menu->get_item_state(any, 0), -1);
	EXPECT_EQ(menu->get_item_max_states(any, 0), -1);
	EXPECT_EQ(menu->get_minimum_width(any), 0.0f);
	EXPECT_EQ(menu->get_item_tag(any, 0), Variant());
	EXPECT_EQ(menu->get_item_accelerator(any, 0), Key::NONE);
	EXPECT_EQ(menu->get_size(any), Size2());
	EXPECT_TRUE(menu->get_item_icon(any, 0).is_null());
	EXPECT_FALSE(menu->create_menu().is_valid());
	EXPECT_EQ(menu->set_item_index(any, 0, 1), -1);
	menu->clear(any);
	// The first add_item, the ten value queries after it and clear make twelve calls, each with
	// one warning.
	EXPECT_EQ(capture.errors.size(), 12u);
	EXPECT_EQ(capture.errors.back().function, "NativeMenu::clear");

	// Feature and system-menu queries answer false silently.
	capture.errors.clear();
	EXPECT_FALSE(menu->has_feature(NativeMenu::FEATURE_GLOBAL_MENU));
	EXPECT_FALSE(menu->has_system_menu(NativeMenu::MAIN_MENU_ID));
	// The submenu search warns once (from has_menu) and finds nothing.
	EXPECT_EQ(menu->find_item_index_with_submenu(any, any), -1);
	// The list was emptied before the two feature queries, so a count of one also proves that
	// those two were silent.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "NativeMenu::has_menu");
	memdelete(menu);
}

TEST_F(NativeMenuBase, SystemMenuNames) {
	NativeMenu *menu = memnew(NativeMenu);
	ErrorCapture capture;
	// Ids 1 to 5 have names. 0, 6 and -1 cover the invalid id, the first one past the end and a
	// negative one.
	const struct {
		int id;
		const char *name;
	} cases[] = { { 0, "Invalid" }, { 1, "Main menu" }, { 2, "Application menu" }, { 3, "Window menu" }, { 4, "Help menu" }, { 5, "Dock menu" }, { 6, "Invalid" }, { -1, "Invalid" } };
	for (const auto &c : cases) {
		// The cast lets ids outside the named values through, which the method has to answer with
		// "Invalid".
		EXPECT_EQ(menu->get_system_menu_name(NativeMenu::SystemMenus(c.id)), c.name) << c.id;
	}
	EXPECT_TRUE(capture.errors.empty());
	memdelete(menu);
}

TEST_F(NativeMenuBase, SubmenuSearchOverAnImplementation) {
	RecordingNativeMenu *menu = memnew(RecordingNativeMenu);
	const RID a = RID::from_uint64(10), b = RID::from_uint64(11), main = RID::from_uint64(1);
	// Answers the menu's calls by method name. It captures the RIDs by reference, which holds
	// because the menu is deleted before they go out of scope.
	menu->answer = [&](const std::string &p_name, const Array &p_args) -> Variant {
		if (p_name == "has_menu") {
			const RID rid = p_args[0];
			return rid == a || rid == b || rid == main;
		}
		if (p_name == "get_item_count") {
			return 3;
		}
		if (p_name == "get_item_submenu") {
			// Items 0 and 2 both open the same submenu. The three entries match the item count of
			// 3, so an index below that count stays inside the array.
			const RID by_index[] = { a, b, a };
			// The second argument is the item index; the first is the menu being searched.
			return by_index[int(p_args[1])];
		}
		return Variant();
	};
	// Items 0 and 2 both match, and the lower index is the answer.
	EXPECT_EQ(menu->find_item_index_with_submenu(main, a), 0);
	EXPECT_EQ(menu->find_item_index_with_submenu(main, b), 1);
	// An RID naming no menu, as either argument: -1 without asking for the item count.
	menu->calls.clear();
	EXPECT_EQ(menu->find_item_index_with_submenu(RID::from_uint64(99), a), -1);
	EXPECT_EQ(menu->find_item_index_with_submenu(main, RID::from_uint64(99)), -1);
	// One of the two searches ends at its first has_menu and the other at its second, which makes
	// three calls. get_item_count would appear here if either had gone on.
	EXPECT_EQ(menu->names(), (std::vector<std::string>{ "has_menu", "has_menu", "has_menu" }));
	memdelete(menu);
}

TEST_F(NativeMenuBase, TheLastConstructedIsCurrentUntilAnyIsDestroyed) {
	// Holds only if the tests before this one have deleted their menus, since the current instance
	// is shared by the process.
	EXPECT_EQ(NativeMenu::get_singleton(), nullptr);
	NativeMenu *first = memnew(NativeMenu);
	NativeMenu *second = memnew(NativeMenu);
	EXPECT_EQ(NativeMenu::get_singleton(), second);
	memdelete(second);
	// The first menu still exists here, but it doesn't become current again.
	EXPECT_EQ(NativeMenu::get_singleton(), nullptr);
	memdelete(first);
}

} // namespace
