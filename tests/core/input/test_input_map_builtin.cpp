// The built-in UI actions: the table against its fixture (keys, order and events), the platform
// form with and without the "macos" feature, load_builtin_actions, and the "input/" settings that
// the project settings define from the table.
#include "core/input/input_map.h"

#include "core/input/input.h"

#include "core/config/project_settings.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/message_queue.h"
#include "platform/linux/os_linux.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// This machine's OS, optionally claiming the "macos" platform feature.
class FeatureOS : public OS_Linux {
public:
	bool macos = false;
	// Only "macos" can be claimed on top of the host: with the flag off, or for another feature
	// name, the answer is the one OS_Linux gives.
	bool check_platform_feature(const String &p_feature) override {
		return (macos && p_feature == "macos") || OS_Linux::check_platform_feature(p_feature);
	}
};

// One fixture line. The key may carry a feature suffix, as in "ui_close_dialog.macos"; such a
// variant is a row of its own beside its base.
struct BuiltinRow {
	std::string key;
	std::vector<std::string> events; // K<code with modifier bits>, B<button>, A<axis>:<sign>
};

// tests/data/input/builtin_actions.txt: one line per table entry, in table order.
std::vector<BuiltinRow> load_rows() {
	std::vector<BuiltinRow> rows;
	// A file that can't be opened gives an empty vector and no error here, so it shows up in the
	// callers' size and name comparisons.
	std::ifstream in(std::string(ZUNAR_TEST_DATA_DIR) + "/input/builtin_actions.txt");
	std::string line;
	while (std::getline(in, line)) {
		BuiltinRow row;
		// The tab is part of the format even for an entry without events: if it is absent, npos +
		// 1 wraps to 0 and the key is read as an event too.
		const size_t tab = line.find('\t');
		row.key = line.substr(0, tab);
		std::istringstream events(line.substr(tab + 1));
		std::string event;
		while (events >> event) {
			row.events.push_back(event);
		}
		rows.push_back(row);
	}
	return rows;
}

// The same notation for an event of the table.
std::string describe(const Ref<InputEvent> &p_event) {
	// Assigning to a Ref of a derived type acts as a cast that leaves the Ref null when the event
	// is of another kind, so is_valid() is the type test here and below.
	const Ref<InputEventKey> key = p_event;
	if (key.is_valid()) {
		EXPECT_EQ(key->get_device(), InputEvent::DEVICE_ID_KEYBOARD);
		EXPECT_EQ(key->get_physical_keycode(), Key::NONE);
		int32_t code = int32_t(key->get_keycode());
		// An autoremapped event gets the single CMD_OR_CTRL bit and its ctrl and meta states are
		// not read, so its text does not depend on which of the two the platform picks.
		if (key->is_command_or_control_autoremap()) {
			code |= int32_t(KeyModifierMask::CMD_OR_CTRL);
		} else {
			code |= key->is_ctrl_pressed() ? int32_t(KeyModifierMask::CTRL) : 0;
			code |= key->is_meta_pressed() ? int32_t(KeyModifierMask::META) : 0;
		}
		code |= key->is_shift_pressed() ? int32_t(KeyModifierMask::SHIFT) : 0;
		code |= key->is_alt_pressed() ? int32_t(KeyModifierMask::ALT) : 0;
		return "K" + std::to_string(code);
	}
	const Ref<InputEventJoypadButton> button = p_event;
	if (button.is_valid()) {
		EXPECT_EQ(button->get_device(), -1);
		return "B" + std::to_string(int(button->get_button_index()));
	}
	const Ref<InputEventJoypadMotion> motion = p_event;
	if (motion.is_valid()) {
		EXPECT_EQ(motion->get_device(), -1);
		// Only the sign of the axis value is kept: axis 1 at -1.0 becomes "A1:-1", and 0.5 and 1.0
		// both end in ":1".
		return "A" + std::to_string(int(motion->get_axis())) + ":" + (motion->get_axis_value() < 0 ? "-1" : "1");
	}
	// The notation has no "?" form, so an event of an unexpected class turns into a mismatch in
	// the comparison instead of being skipped.
	return "?";
}

// Gives each test its own OS, queue and map. The map is built with the "macos" flag off, so a test
// that wants the feature sets it before asking for the platform form.
class InputMapBuiltinTest : public ObjectLeakCheckTest {
protected:
	FeatureOS *os = nullptr;
	MessageQueue *queue = nullptr;
	InputMap *map = nullptr;

	static void do_nothing() {}

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_builtin_tables();
		os = memnew(FeatureOS);
		queue = memnew(MessageQueue(1));
		queue->push_callable(static_function_callable(&do_nothing));
		queue->flush();
		map = memnew(InputMap);
	}
	void TearDown() override {
		// Reverse order of SetUp. The queue is cleared before it is deleted, so messages a test
		// left pending are dropped, and everything is gone before the base class does its own
		// teardown.
		memdelete(map);
		queue->clear();
		memdelete(queue);
		memdelete(os);
		ObjectLeakCheckTest::TearDown();
	}
};

} // namespace

TEST_F(InputMapBuiltinTest, TableMatchesFixture) {
	const std::vector<BuiltinRow> rows = load_rows();
	ASSERT_EQ(rows.size(), 91u);
	const HashMap<String, List<Ref<InputEvent>>> &table = map->make_builtin_actions();
	// Both sizes must be asserted before the loop, because it indexes rows by i while it walks the
	// table. The pairing works because HashMap iterates in insertion order.
	ASSERT_EQ(table.size(), 91u);
	size_t i = 0;
	for (const KeyValue<String, List<Ref<InputEvent>>> &entry : table) {
		SCOPED_TRACE(rows[i].key);
		EXPECT_EQ(std_string(entry.key), rows[i].key);
		std::vector<std::string> events;
		for (const Ref<InputEvent> &event : entry.value) {
			events.push_back(describe(event));
		}
		EXPECT_EQ(events, rows[i].events);
		i++;
	}
	// Built once: a second call gives the same objects.
	const Ref<InputEvent> first = map->make_builtin_actions().get("ui_accept").front()->get();
	// "first" still holds a reference, so a rebuilt table could not pass by being given the freed
	// object's address again.
	EXPECT_EQ(map->make_builtin_actions().get("ui_accept").front()->get().ptr(), first.ptr());
}

// The 91 entries shrink to 72 because the 19 feature variants are folded into their base names or
// left out; no key of the result has a suffix.
TEST_F(InputMapBuiltinTest, PlatformFormWithoutMacos) {
	const HashMap<String, List<Ref<InputEvent>>> &platform = map->get_builtin_actions_for_platform();
	EXPECT_EQ(platform.size(), 72u);
	for (const KeyValue<String, List<Ref<InputEvent>>> &entry : platform) {
		EXPECT_EQ(entry.key.find_char('.'), -1) << std_string(entry.key);
	}
	ASSERT_EQ(platform.get("ui_close_dialog").size(), 1);
	EXPECT_EQ(describe(platform.get("ui_close_dialog").front()->get()), "K4194305");
	// Without the feature this action has no events, yet it stays in the platform form with an
	// empty list.
	EXPECT_EQ(platform.get("ui_text_backspace_all_to_left").size(), 0);
}

TEST_F(InputMapBuiltinTest, PlatformFormWithMacos) {
	os->macos = true;
	const HashMap<String, List<Ref<InputEvent>>> &platform = map->get_builtin_actions_for_platform();
	EXPECT_EQ(platform.size(), 72u);
	std::vector<std::string> line_start;
	for (const Ref<InputEvent> &event : platform.get("ui_text_caret_line_start")) {
		line_start.push_back(describe(event));
	}
	// describe() prints decimal, so the hex codes are converted the same way: 0x40000D gives
	// "K4194317". 0x0140000F is the code 0x40000F with one modifier bit added. The order of the
	// events counts as well.
	const std::vector<std::string> expected = { "K" + std::to_string(0x10000041), "K" + std::to_string(0x0140000F), "K" + std::to_string(0x40000D) };
	EXPECT_EQ(line_start, expected);
	ASSERT_EQ(platform.get("ui_text_backspace_all_to_left").size(), 1);
	EXPECT_EQ(describe(platform.get("ui_text_backspace_all_to_left").front()->get()), "K" + std::to_string(0x01400004));
	// The variant keeps the base entry's place.
	int position = 0;
	for (const KeyValue<String, List<Ref<InputEvent>>> &entry : platform) {
		if (entry.key == "ui_close_dialog") {
			break;
		}
		position++;
	}
	// Three entries come before it. A variant added as a new key would land further back, and a
	// missing key would leave the count at 72.
	EXPECT_EQ(position, 3);
}

TEST_F(InputMapBuiltinTest, LoadBuiltinActions) {
	map->load_builtin_actions();
	EXPECT_EQ(map->get_actions().size(), 72);
	for (const KeyValue<StringName, InputMap::Action> &entry : map->get_action_table()) {
		// The deadzone differs by source: 0.2 for actions loaded straight from the table, 0.5 for
		// those that come through the project settings.
		EXPECT_FLOAT_EQ(entry.value.deadzone, 0.2f);
	}
	ASSERT_EQ(map->action_get_events("ui_select")->size(), 1);
	EXPECT_EQ(describe(map->action_get_events("ui_select")->front()->get()), "K32");
	// The same action has three events when loaded from the project settings; this path leaves
	// just the key event.
	ASSERT_EQ(map->action_get_events("ui_left")->size(), 1);
	EXPECT_EQ(describe(map->action_get_events("ui_left")->front()->get()), "K4194319");
	// An entry with an empty event list is still registered as an action.
	EXPECT_TRUE(map->has_action("ui_accessibility_drag_and_drop"));
	EXPECT_EQ(map->action_get_events("ui_accessibility_drag_and_drop")->size(), 0);
	// The map holds the table's own objects.
	EXPECT_EQ(map->action_get_events("ui_cancel")->front()->get().ptr(), map->make_builtin_actions().get("ui_cancel").front()->get().ptr());

	// A fresh event, not one of the table's objects, so the match has to come from its contents.
	// One key press may satisfy several actions at once.
	Ref<InputEventKey> enter = InputEventKey::create_reference(Key::ENTER);
	enter->set_pressed(true);
	EXPECT_TRUE(enter->is_action_pressed("ui_accept"));
	EXPECT_TRUE(enter->is_action_pressed("ui_text_submit"));
}

TEST_F(InputMapBuiltinTest, ProjectSettingsDefineOneSettingPerEntry) {
	ProjectSettings *settings = memnew(ProjectSettings);
	// Delivers any calls the constructor queued while the settings object is still alive.
	queue->flush();
	const std::vector<BuiltinRow> rows = load_rows();
	std::vector<std::string> input_settings;
	List<PropertyInfo> properties;
	settings->get_property_list(&properties);
	for (const PropertyInfo &info : properties) {
		// The slash matters: it keeps the "input_devices/" settings out of the list.
		if (String(info.name).begins_with("input/")) {
			input_settings.push_back(std_string(info.name));
		}
	}
	// Every entry in table order (each variant listed right after its base).
	std::vector<std::string> names;
	for (const BuiltinRow &row : rows) {
		names.push_back("input/" + row.key);
	}
	EXPECT_EQ(input_settings, names);
	for (const BuiltinRow &row : rows) {
		SCOPED_TRACE(row.key);
		const String name = String("input/") + String::parse_utf8(row.key.c_str());
		ASSERT_TRUE(settings->has_setting(name));
		const Dictionary action = settings->get_setting(name);
		EXPECT_DOUBLE_EQ(double(action["deadzone"]), 0.5);
		const Array events = action["events"];
		std::vector<std::string> described;
		for (int i = 0; i < events.size(); i++) {
			described.push_back(describe(events[i]));
		}
		EXPECT_EQ(described, row.events);
	}

	// Loading from the settings gives the base actions (the variants are settings of their own
	// that the running platform's override lookup reads).
	map->load_from_project_settings();
	EXPECT_EQ(map->get_actions().size(), 72);
	// Variants exist as settings but not as actions, which is why 91 settings give 72 actions.
	EXPECT_FALSE(map->has_action("ui_close_dialog.macos"));
	EXPECT_TRUE(map->has_action("ui_accept"));
	EXPECT_FLOAT_EQ(map->action_get_deadzone("ui_accept"), 0.5f);
	EXPECT_EQ(map->action_get_events("ui_left")->size(), 3);
	// Has to go before TearDown, whose base class checks for leaked objects.
	memdelete(settings);
}

TEST_F(InputMapBuiltinTest, InputDefinesItsSettingsAndKeepsDeviceSensors) {
	ProjectSettings *settings = memnew(ProjectSettings);
	queue->flush();
	// Set before Input exists: its constructor defines these settings, and a value already present
	// must survive that. The gyroscope check below reads true for this reason, while the untouched
	// gravity setting reads false.
	settings->set_setting("input_devices/sensors/enable_gyroscope", true);
	Input *input = memnew(Input);
	for (const char *name : { "input_devices/compatibility/legacy_just_pressed_behavior", "input_devices/sensors/enable_accelerometer",
				 "input_devices/sensors/enable_gravity", "input_devices/sensors/enable_gyroscope", "input_devices/sensors/enable_magnetometer",
				 "input_devices/joypads/ignore_joypad_on_unfocused_application" }) {
		EXPECT_TRUE(settings->has_setting(name)) << name;
	}
	EXPECT_TRUE(input->is_gyroscope_enabled());
	EXPECT_FALSE(input->is_gravity_enabled());
	EXPECT_FALSE(input->is_ignoring_joypad_on_unfocused_application());

	EXPECT_EQ(input->get_gravity(), Vector3());
	// The setters store their value even for a sensor that is switched off: gravity is disabled
	// here and still reads back. Each vector is different, so a getter wired to the wrong sensor
	// would show.
	input->set_gravity(Vector3(0, -9.8, 0));
	input->set_accelerometer(Vector3(1, 2, 3));
	input->set_magnetometer(Vector3(4, 5, 6));
	input->set_gyroscope(Vector3(7, 8, 9));
	EXPECT_EQ(input->get_gravity(), Vector3(0, -9.8, 0));
	EXPECT_EQ(input->get_accelerometer(), Vector3(1, 2, 3));
	EXPECT_EQ(input->get_magnetometer(), Vector3(4, 5, 6));
	EXPECT_EQ(input->get_gyroscope(), Vector3(7, 8, 9));
	memdelete(input);
	memdelete(settings);
}
