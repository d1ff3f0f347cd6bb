// Global menus by name: names resolved to native menus (reserved names to the system menus, other
// names created on first use and remembered), arguments passed on unchanged, submenus named back,
// clearing, the system-menu roots, and the neutral answers without a native menu.
#include "servers/display/display_server.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/servers/display/display_test_support.h"
#include "tests/servers/display/recording_display_servers.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Each test calls a bare display server by menu name, then checks which native calls were
// recorded, in what order and on which RIDs. The recording menu's answer function, set in SetUp,
// stands for the platform.
class DisplayServerGlobalMenus : public ObjectLeakCheckTest {
protected:
	BareDisplayServer *ds = nullptr;
	RecordingNativeMenu *menu = nullptr;
	// Created ids start well above the system RIDs, so a menu's number alone tells which kind was
	// reached.
	uint64_t next_menu = 100;
	// Read through the captured fixture at every call, so a test can replace the set midway and
	// the next query already sees it.
	std::set<int64_t> system_menus = { 1, 2, 3, 4, 5 };
	// What the native menu answers for an item's submenu. It is the null RID until a test sets it.
	RID item_submenu;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		ds = memnew(BareDisplayServer);
		menu = memnew(RecordingNativeMenu);
		// System menus are the RIDs 1 to 5; created menus count up from 100.
		menu->answer = [this](const std::string &p_name, const Array &p_args) -> Variant {
			if (p_name == "create_menu") {
				return RID::from_uint64(next_menu++);
			}
			if (p_name == "get_system_menu") {
				// An existing system menu answers with its own number as RID, 4 giving RID 4; a
				// number missing from the set gives the null RID.
				return system_menus.count(int64_t(p_args[0])) ? RID::from_uint64(uint64_t(int64_t(p_args[0]))) : RID();
			}
			if (p_name == "has_system_menu") {
				return system_menus.count(int64_t(p_args[0])) > 0;
			}
			if (p_name == "is_system_menu") {
				const RID rid = p_args[0];
				// The null RID has id 0 and would pass the comparison, so validity is tested
				// first.
				return rid.is_valid() && rid.get_id() <= 5;
			}
			if (p_name == "get_item_submenu") {
				return item_submenu;
			}
			if (p_name == "add_item" || p_name == "add_submenu_item") {
				// A fixed index, so that a 3 coming back from the display server shows the native
				// result was passed through.
				return 3;
			}
			return Variant();
		};
	}
	void TearDown() override {
		// Null when a test has already deleted the menu itself.
		if (menu) {
			memdelete(menu);
		}
		memdelete(ds);
		ObjectLeakCheckTest::TearDown();
	}
	// Reads one recorded argument as a RID. Index 0, the default, is the menu the native call acts
	// on.
	RID rid_of(const RecordedCall &p_call, int p_index = 0) { return p_call.args[p_index].operator ::RID(); }
};

TEST_F(DisplayServerGlobalMenus, NamesCreateOneMenuAndReservedNamesNone) {
	const Callable callback = RecordingCallable::make(std::make_shared<CallJournal>());
	EXPECT_EQ(ds->global_menu_add_item("File", "Open", callback, Callable(), "tag", Key::O, -1), 3);
	EXPECT_EQ(ds->global_menu_add_item("File", "Save", Callable(), Callable(), Variant(), Key::NONE, 0), 3);
	// Two items but one create_menu: the second "File" finds the RID remembered by the first.
	EXPECT_EQ(menu->names(), (std::vector<std::string>{ "create_menu", "add_item", "add_item" }));
	// A reference into the recorded calls, to be read before they are cleared below.
	const RecordedCall &open = menu->calls[1];
	EXPECT_EQ(rid_of(open).get_id(), 100u);
	EXPECT_EQ(open.args[1], Variant("Open"));
	EXPECT_EQ(open.args[2], Variant(callback));
	EXPECT_EQ(open.args[4], Variant("tag"));
	EXPECT_EQ(int64_t(open.args[5]), int64_t(Key::O));
	// The index -1 goes down as it is; the display server does not turn it into a position.
	EXPECT_EQ(int64_t(open.args[6]), -1);
	EXPECT_EQ(rid_of(menu->calls[2]).get_id(), 100u);

	// Reserved names: the system menu every time, nothing created or remembered.
	menu->calls.clear();
	ds->global_menu_add_separator("_main", -1);
	ds->global_menu_add_separator("_help", 2);
	EXPECT_EQ(menu->names(), (std::vector<std::string>{ "get_system_menu", "add_separator", "get_system_menu", "add_separator" }));
	// The answer function echoes the number asked for, so "_main" was looked up as system menu 1
	// and "_help" as 4.
	EXPECT_EQ(rid_of(menu->calls[1]).get_id(), 1u);
	EXPECT_EQ(rid_of(menu->calls[3]).get_id(), 4u);
	EXPECT_EQ(int64_t(menu->calls[3].args[1]), 2);
	// Names are compared exactly: "_Main" is a menu of its own.
	menu->calls.clear();
	ds->global_menu_get_item_count("_Main");
	EXPECT_EQ(menu->names(), (std::vector<std::string>{ "create_menu", "get_item_count" }));
}

TEST_F(DisplayServerGlobalMenus, SubmenusAreResolvedFirstAndNamedBack) {
	EXPECT_EQ(ds->global_menu_add_submenu_item("Main", "Recent", "RecentFiles", -1), 3);
	// The submenu's menu is created before the menu's own.
	EXPECT_EQ(menu->names(), (std::vector<std::string>{ "create_menu", "create_menu", "add_submenu_item" }));
	const RecordedCall &add = menu->calls[2];
	// "RecentFiles" was created first and took 100, so "Main", the menu acted on, is 101.
	EXPECT_EQ(rid_of(add).get_id(), 101u);
	EXPECT_EQ(add.args[2].operator ::RID().get_id(), 100u);
	// The named call has no argument for this place, so a null Variant is sent.
	EXPECT_EQ(add.args[3], Variant());

	// The way back: the native menu answers a RID and the display server looks for the name it was
	// stored under. 100 was handed out for "RecentFiles".
	item_submenu = RID::from_uint64(100);
	EXPECT_EQ(ds->global_menu_get_item_submenu("Main", 0), "RecentFiles");
	item_submenu = RID::from_uint64(4);
	EXPECT_EQ(ds->global_menu_get_item_submenu("Main", 0), "") << "System menus are not named back.";
	// 555 was not handed out to any name, so the lookup ends in an empty string.
	item_submenu = RID::from_uint64(555);
	EXPECT_EQ(ds->global_menu_get_item_submenu("Main", 0), "");

	menu->calls.clear();
	ds->global_menu_set_item_submenu("Main", 1, "Other");
	// "Main" is already known, so the one creation is for "Other", which becomes 102.
	EXPECT_EQ(menu->names(), (std::vector<std::string>{ "create_menu", "set_item_submenu" }));
	EXPECT_EQ(rid_of(menu->calls[1]).get_id(), 101u);
	EXPECT_EQ(menu->calls[1].args[2].operator ::RID().get_id(), 102u);
}

TEST_F(DisplayServerGlobalMenus, ClearingFreesOwnMenusOnly) {
	ds->global_menu_add_separator("Tools", -1);
	menu->calls.clear();
	ds->global_menu_clear("Tools");
	// The entries are cleared first; then is_system_menu decides whether the menu itself is freed
	// as well.
	EXPECT_EQ(menu->names(), (std::vector<std::string>{ "clear", "is_system_menu", "free_menu" }));
	EXPECT_EQ(rid_of(menu->calls[2]).get_id(), 100u);
	// The name is forgotten: its next use makes a new, empty menu.
	menu->calls.clear();
	ds->global_menu_get_item_count("Tools");
	EXPECT_EQ(menu->names(), (std::vector<std::string>{ "create_menu", "get_item_count" }));
	// 101 and not 100 shows that the freed RID was not taken from memory again.
	EXPECT_EQ(rid_of(menu->calls[1]).get_id(), 101u);

	menu->calls.clear();
	ds->global_menu_clear("_help");
	// RID 4 is a system menu, so the sequence stops before free_menu.
	EXPECT_EQ(menu->names(), (std::vector<std::string>{ "get_system_menu", "clear", "is_system_menu" }));
}

TEST_F(DisplayServerGlobalMenus, PopupCallbacksAndPassedArguments) {
	auto journal = std::make_shared<CallJournal>();
	const Callable open = RecordingCallable::make(journal);
	const Callable close = RecordingCallable::make(journal);
	ds->global_menu_set_popup_callbacks("View", open, close);
	// One named call becomes two native ones, yet the name is resolved once and both act on the
	// same RID.
	EXPECT_EQ(menu->names(), (std::vector<std::string>{ "create_menu", "set_popup_open_callback", "set_popup_close_callback" }));
	EXPECT_EQ(menu->calls[1].args[1], Variant(open));
	EXPECT_EQ(menu->calls[2].args[1], Variant(close));
	EXPECT_EQ(rid_of(menu->calls[1]), rid_of(menu->calls[2]));

	// A sample of the pass-through operations: name, then the arguments unchanged.
	struct PassCase {
		// The lambdas capture by reference, which holds because they run while this test's locals
		// are alive.
		std::function<void()> call;
		const char *native;
		// Counts the menu RID, which takes the place of the name: nine arguments in the multistate
		// call stay nine.
		int argument_count;
	};
	const PassCase cases[] = {
		{ [&] { ds->global_menu_add_multistate_item("View", "Mode", 3, 1, open, close, 9, Key::M, 2); }, "add_multistate_item", 9 },
		{ [&] { ds->global_menu_get_item_index_from_text("View", "Mode"); }, "find_item_index_with_text", 2 },
		{ [&] { ds->global_menu_get_item_index_from_tag("View", 9); }, "find_item_index_with_tag", 2 },
		{ [&] { ds->global_menu_set_item_checked("View", 1, true); }, "set_item_checked", 3 },
		{ [&] { ds->global_menu_set_item_hover_callbacks("View", 1, open); }, "set_item_hover_callbacks", 3 },
		{ [&] { ds->global_menu_set_item_accelerator("View", 1, Key::F5); }, "set_item_accelerator", 3 },
		{ [&] { ds->global_menu_set_item_indentation_level("View", 1, 2); }, "set_item_indentation_level", 3 },
		{ [&] { ds->global_menu_get_item_icon("View", 1); }, "get_item_icon", 2 },
		{ [&] { ds->global_menu_remove_item("View", 1); }, "remove_item", 2 },
	};
	for (const PassCase &c : cases) {
		SCOPED_TRACE(c.native);
		menu->calls.clear();
		c.call();
		// "View" was created above, so no create_menu comes first. The assertion stops the test
		// before calls[0] is read from an empty list.
		ASSERT_EQ(menu->calls.size(), 1u);
		EXPECT_EQ(menu->calls[0].name, c.native);
		EXPECT_EQ(menu->calls[0].args.size(), c.argument_count);
		EXPECT_EQ(rid_of(menu->calls[0]).get_id(), 100u);
	}
	menu->calls.clear();
	ds->global_menu_add_multistate_item("View", "Mode", 3, 1, open, close, 9, Key::M, 2);
	const Array &args = menu->calls[0].args;
	EXPECT_EQ(args[1], Variant("Mode"));
	EXPECT_EQ(int64_t(args[2]), 3);
	EXPECT_EQ(int64_t(args[3]), 1);
	EXPECT_EQ(args[5], Variant(close));
	EXPECT_EQ(int64_t(args[6]), 9);
	EXPECT_EQ(int64_t(args[7]), int64_t(Key::M));
	EXPECT_EQ(int64_t(args[8]), 2);
}

TEST_F(DisplayServerGlobalMenus, SystemMenuRootsInTheirOrder) {
	// With just 2 and 3 present, roots whose system menu is missing are left out.
	system_menus = { 2, 3 };
	const Dictionary roots = ds->global_menu_get_system_menu_roots();
	ASSERT_EQ(roots.size(), 2);
	EXPECT_EQ(roots.keys()[0], Variant("_apple"));
	EXPECT_EQ(roots["_apple"], Variant("@Apple"));
	EXPECT_EQ(roots.keys()[1], Variant("_window"));
	EXPECT_EQ(roots["_window"], Variant("Window"));
	system_menus = { 1, 2, 3, 4, 5 };
	const Dictionary all = ds->global_menu_get_system_menu_roots();
	// Five system menus give four roots: number 1, reached as "_main" elsewhere, is not listed.
	// The order is not numeric either, as "_help", number 4, comes last.
	ASSERT_EQ(all.size(), 4);
	EXPECT_EQ(all.keys()[0], Variant("_dock"));
	EXPECT_EQ(all.keys()[3], Variant("_help"));
}

TEST_F(DisplayServerGlobalMenus, MenusThatCannotBeCreatedKeepTheNullRid) {
	// The plain native menu answers the null RID for a new menu: it is stored and reused.
	menu->answer = nullptr;
	ds->global_menu_add_separator("Edit", -1);
	ds->global_menu_add_separator("Edit", -1);
	// A stored null RID counts as known, so the second use does not try to create the menu again.
	EXPECT_EQ(menu->names(), (std::vector<std::string>{ "create_menu", "add_separator", "add_separator" }));
	EXPECT_FALSE(rid_of(menu->calls[2]).is_valid());
}

TEST_F(DisplayServerGlobalMenus, WithoutANativeMenuEverythingIsNeutral) {
	memdelete(menu);
	// Keeps TearDown from deleting the menu a second time.
	menu = nullptr;
	ASSERT_EQ(NativeMenu::get_singleton(), nullptr);
	ErrorCapture capture;
	EXPECT_EQ(ds->global_menu_add_item("File", "Open", Callable(), Callable(), Variant(), Key::NONE, -1), -1);
	EXPECT_EQ(ds->global_menu_add_submenu_item("File", "Sub", "Other", -1), -1);
	EXPECT_EQ(ds->global_menu_get_item_state("File", 0), -1);
	EXPECT_EQ(ds->global_menu_get_item_indentation_level("File", 0), 0);
	EXPECT_EQ(ds->global_menu_get_item_count("File"), 0);
	EXPECT_EQ(ds->global_menu_get_item_accelerator("File", 0), Key::NONE);
	EXPECT_EQ(ds->global_menu_get_item_tag("File", 0), Variant());
	EXPECT_EQ(ds->global_menu_get_item_submenu("File", 0), "");
	EXPECT_TRUE(ds->global_menu_get_system_menu_roots().is_empty());
	ds->global_menu_clear("File");
	ds->global_menu_set_popup_callbacks("File", Callable(), Callable());
	// One report per call: nine queries and two commands.
	ASSERT_EQ(capture.errors.size(), 11u);
	for (const CapturedError &report : capture.errors) {
		EXPECT_EQ(report.error, "Parameter \"nmenu\" is null.");
	}
	// Nothing was remembered: a native menu made now creates "File" on first use.
	menu = memnew(RecordingNativeMenu);
	// Had the failed calls stored "File" with a null RID, create_menu would not appear here.
	ds->global_menu_get_item_count("File");
	EXPECT_EQ(menu->names(), (std::vector<std::string>{ "create_menu", "get_item_count" }));
}

} // namespace
