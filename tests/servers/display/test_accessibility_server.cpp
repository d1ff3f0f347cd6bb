// The accessibility server's dummy (neutral answers, callbacks never called), the current
// instance, and the display server's accessibility operations: forwarded unchanged, the text
// decorations with opaque black, and silent neutral answers without a server.
#include "servers/display/accessibility_server.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/servers/display/display_test_support.h"
#include "tests/servers/display/recording_display_servers.h"

#include <gtest/gtest.h>

namespace {

// Needs no display server: the dummy is called directly.
class AccessibilityServerDummyTest : public ObjectLeakCheckTest {};

TEST_F(AccessibilityServerDummyTest, AnswersNeutrallyAndNeverCallsBack) {
	// Starts as a failure so that the check for OK proves the creation function wrote it.
	Error error = FAILED;
	AccessibilityServer *server = AccessibilityServerDummy::create_func(error);
	EXPECT_EQ(error, OK);
	EXPECT_EQ(AccessibilityServer::get_singleton(), server);
	ErrorCapture capture;
	// An arbitrary id that the dummy never handed out; the operations must accept it without
	// reporting an error.
	const RID any = RID::from_uint64(5);
	EXPECT_FALSE(server->is_supported());
	// The one positive answer among the neutral ones: creating a window succeeds although the
	// server is unsupported.
	EXPECT_TRUE(server->window_create(0, nullptr));
	EXPECT_FALSE(server->create_element(0, AccessibilityServerEnums::ROLE_BUTTON).is_valid());
	EXPECT_FALSE(server->create_sub_element(any, AccessibilityServerEnums::ROLE_PANEL, -1).is_valid());
	EXPECT_FALSE(server->create_sub_text_edit_elements(any, any, 20.0f, -1, false).is_valid());
	EXPECT_FALSE(server->get_window_root(0).is_valid());
	EXPECT_FALSE(server->has_element(any));
	EXPECT_EQ(server->element_get_meta(any), Variant());
	// Both callables write into this journal, so a single emptiness check covers the update, the
	// action and the window's destruction.
	auto journal = std::make_shared<CallJournal>();
	server->update_if_active(RecordingCallable::make(journal));
	server->update_add_action(any, AccessibilityServerEnums::ACTION_CLICK, RecordingCallable::make(journal));
	server->window_destroy(0);
	EXPECT_TRUE(journal->snapshot().empty());
	EXPECT_TRUE(capture.errors.empty());

	// A second server replaces the current one; destroying it leaves none.
	AccessibilityServer *second = AccessibilityServerDummy::create_func(error);
	EXPECT_EQ(AccessibilityServer::get_singleton(), second);
	// The newer server goes first while the older one still exists. The current instance becomes
	// null rather than falling back to the older one, which is why that one is deleted through its
	// own pointer.
	memdelete(second);
	EXPECT_EQ(AccessibilityServer::get_singleton(), nullptr);
	memdelete(server);
}

// The bare server overrides no accessibility operation, so these tests run the base class's
// forwarding code.
class DisplayServerAccessibility : public BareDisplayServerTest {};

TEST_F(DisplayServerAccessibility, WithoutAServerEverythingIsSilentAndNeutral) {
	ErrorCapture capture;
	const RID any = RID::from_uint64(5);
	EXPECT_FALSE(ds->accessibility_create_element(0, DisplayServerEnums::ROLE_BUTTON).is_valid());
	EXPECT_FALSE(ds->accessibility_create_sub_element(any, DisplayServerEnums::ROLE_BUTTON, -1).is_valid());
	EXPECT_FALSE(ds->accessibility_has_element(any));
	EXPECT_EQ(ds->accessibility_element_get_meta(any), Variant());
	EXPECT_FALSE(ds->accessibility_get_window_root(0).is_valid());
	ds->accessibility_update_set_text_decorations(any, true, false, true);
	// Even an empty callable must cause no error here, because there is no server to hand it to.
	ds->_accessibility_update_if_active(Callable());
	ds->accessibility_update_set_flag(any, DisplayServerEnums::FLAG_HIDDEN, true);
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(DisplayServerAccessibility, OperationsReachTheServerUnchanged) {
	// Constructing the server is enough to make it current; it is never passed to the display
	// server.
	RecordingAccessibilityServer *server = memnew(RecordingAccessibilityServer);
	// Matches on the accessibility server's own names, without the display server's prefix.
	// Operations not listed get a null Variant and so answer with their neutral value.
	server->answer = [](const std::string &p_name, const Array &) -> Variant {
		if (p_name == "create_element") {
			return RID::from_uint64(77);
		}
		if (p_name == "has_element") {
			return true;
		}
		return Variant();
	};
	const RID element = ds->accessibility_create_element(2, DisplayServerEnums::ROLE_TEXT_RUN);
	// The id set in the answer function comes back through the forwarding call, so results are
	// passed on as well as arguments.
	EXPECT_EQ(element.get_id(), 77u);
	EXPECT_TRUE(ds->accessibility_has_element(element));
	ds->accessibility_update_set_text_decorations(element, true, false, true);
	ds->accessibility_update_set_popup_type(element, DisplayServerEnums::POPUP_DIALOG);
	ds->accessibility_update_set_num_range(element, -1.5, 2.5);
	ds->accessibility_update_set_text_selection(element, RID::from_uint64(8), 3, RID::from_uint64(9), 4);
	ds->accessibility_update_set_text_align(element, HORIZONTAL_ALIGNMENT_RIGHT);
	ds->_accessibility_update_if_active(Callable());
	ds->accessibility_set_window_rect(1, Rect2(0, 0, 10, 10), Rect2(1, 1, 8, 8));
	// The preference queries are the platform's: the base says -1 even with a server.
	EXPECT_EQ(ds->accessibility_screen_reader_active(), -1);

	// Nine forwarded calls in the order made: index 0 is the creation, 1 the element check, 2 to 7
	// the updates and 8 the window rectangle. The screen reader query adds none. The assertion
	// stops the test before the indexing below could run past the end.
	ASSERT_EQ(server->calls.size(), 9u);
	EXPECT_EQ(server->calls[0].name, "create_element");
	EXPECT_EQ(int64_t(server->calls[0].args[0]), 2);
	// Enumerations are recorded as integers, so the role appears as its number, 47.
	EXPECT_EQ(int64_t(server->calls[0].args[1]), 47);
	EXPECT_EQ(server->calls[2].name, "update_set_text_decorations");
	// The caller gave four arguments; the fifth is the colour that the display server adds.
	ASSERT_EQ(server->calls[2].args.size(), 5);
	EXPECT_EQ(server->calls[2].args[1], Variant(true));
	EXPECT_EQ(server->calls[2].args[2], Variant(false));
	EXPECT_EQ(server->calls[2].args[3], Variant(true));
	EXPECT_EQ(server->calls[2].args[4], Variant(Color(0, 0, 0, 1)));
	EXPECT_EQ(int64_t(server->calls[3].args[1]), 3);
	EXPECT_EQ(double(server->calls[4].args[1]), -1.5);
	EXPECT_EQ(double(server->calls[4].args[2]), 2.5);
	EXPECT_EQ(server->calls[5].args.size(), 5);
	EXPECT_EQ(int64_t(server->calls[5].args[4]), 4);
	EXPECT_EQ(int64_t(server->calls[6].args[1]), int64_t(HORIZONTAL_ALIGNMENT_RIGHT));
	EXPECT_EQ(server->calls[7].name, "update_if_active");
	EXPECT_EQ(server->calls[8].name, "set_window_rect");
	EXPECT_EQ(server->calls[8].args[2], Variant(Rect2(1, 1, 8, 8)));
	// Deleted inside the test, so no accessibility server is current when the fixture deletes the
	// display server.
	memdelete(server);
}

TEST_F(DisplayServerAccessibility, TheTwoScopesAgreeMemberForMember) {
	// Values as scripts read them, through both scopes.
	EXPECT_EQ(int(DisplayServerEnums::ROLE_TEXT_RUN), 47);
	EXPECT_EQ(int(DisplayServerEnums::ACTION_CUSTOM), 22);
	EXPECT_EQ(int(AccessibilityServerEnums::ROLE_TEXT_RUN), 47);
	EXPECT_EQ(int(AccessibilityServerEnums::ACTION_CUSTOM), 22);
	EXPECT_EQ(int(AccessibilityServerEnums::FLAG_CLIPS_CHILDREN), 9);
	EXPECT_EQ(int(AccessibilityServerEnums::LIVE_ASSERTIVE), 2);
	EXPECT_EQ(int(AccessibilityServerEnums::SCROLL_UNIT_PAGE), 1);
	EXPECT_EQ(int(AccessibilityServerEnums::SCROLL_HINT_RIGHT_EDGE), 5);
}

} // namespace
