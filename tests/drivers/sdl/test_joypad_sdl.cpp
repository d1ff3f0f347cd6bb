// The SDL joypad driver against SDL's virtual joysticks: arrival and removal with the device
// information, axis and trigger scaling, hats, buttons from 128, gamepads hiding their joystick
// events, the 17th device, and the rumble and light values SDL receives. Built natively and, for
// the Windows build, cross-built and run under wine (tests/drivers/sdl/wine).
#include "drivers/sdl/joypad_sdl.h"

#include "core/input/input_map.h"
#include "core/math/color.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/message_queue.h"
#include "core/string/print_string.h"
#include "core/variant/dictionary.h"
#ifdef _WIN32
#include "platform/windows/os_windows.h"
#else
#include "platform/linux/os_linux.h"
#endif
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The host's OS object: the input singleton reads its clock.
#ifdef _WIN32
OS *make_sdl_test_os() {
	return memnew(OS_Windows(nullptr));
}
#else
OS *make_sdl_test_os() {
	return memnew(OS_Linux);
}
#endif

// The dispatch function receives nothing but the event, so the recorder needs a global to write
// to. poll() empties it before and after use, and TearDown clears it for the next test.
std::vector<std::string> sdl_joy_events;

// Assigning to a Ref of another class leaves it null when the event is of a different type, which
// is how the two kinds are told apart. Buttons become "B11:1", axes "A1:-1"; other events are
// dropped. %g keeps six significant digits, so expected strings must be written that way.
void record_sdl_joy_event(const Ref<InputEvent> &p_event) {
	const Ref<InputEventJoypadButton> button = p_event;
	const Ref<InputEventJoypadMotion> motion = p_event;
	if (button.is_valid()) {
		sdl_joy_events.push_back("B" + std::to_string(int(button->get_button_index())) + ":" + (button->is_pressed() ? "1" : "0"));
	} else if (motion.is_valid()) {
		char value[32];
		snprintf(value, sizeof(value), "%g", double(motion->get_axis_value()));
		sdl_joy_events.push_back("A" + std::to_string(int(motion->get_axis())) + ":" + value);
	}
}

// What the virtual devices' callbacks received.
struct VirtualDeviceLog {
	// One entry per callback, in call order: {low, high} here, {red, green, blue} in lights.
	std::vector<std::vector<int>> rumbles;
	std::vector<std::vector<int>> lights;
};

// SDL hands back the userdata pointer set in attach(). Returning 0 tells SDL that the device
// accepted the effect.
int SDLCALL log_rumble(void *p_userdata, Uint16 p_low, Uint16 p_high) {
	static_cast<VirtualDeviceLog *>(p_userdata)->rumbles.push_back({ p_low, p_high });
	return 0;
}

int SDLCALL log_light(void *p_userdata, Uint8 p_red, Uint8 p_green, Uint8 p_blue) {
	static_cast<VirtualDeviceLog *>(p_userdata)->lights.push_back({ p_red, p_green, p_blue });
	return 0;
}

void collect_sdl_errors(void *p_userdata, const String &p_string, bool p_error, bool) {
	if (p_error) {
		static_cast<std::vector<std::string> *>(p_userdata)->push_back(std_string(p_string));
	}
}

class JoypadSDLTest : public ObjectLeakCheckTest {
protected:
	OS *os = nullptr;
	MessageQueue *queue = nullptr;
	InputMap *map = nullptr;
	Input *input = nullptr;
	JoypadSDL *driver = nullptr;
	// The virtual devices hold a pointer to this member, so it has to stay in place for as long as
	// SDL may call them.
	VirtualDeviceLog log;

	static void do_nothing() {}

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		os = make_sdl_test_os();
		queue = memnew(MessageQueue(1));
		queue->push_callable(static_function_callable(&do_nothing));
		queue->flush();
		map = memnew(InputMap);
		input = memnew(Input);
		// poll() reads the recorded events right after process_events() without flushing the input
		// singleton, so events must be dispatched at once and not be held back for merging.
		input->set_use_accumulated_input(false);
		input->set_event_dispatch_function(&record_sdl_joy_event);
		driver = new JoypadSDL;
		ASSERT_EQ(driver->initialize(), OK);
	}
	void TearDown() override {
		// The driver goes first, while the input singleton it reports to still exists. The rest
		// follows in reverse order of creation.
		delete driver;
		sdl_joy_events.clear();
		memdelete(input);
		memdelete(map);
		queue->clear();
		memdelete(queue);
		memdelete(os);
		ObjectLeakCheckTest::TearDown();
	}

	// Attaches a virtual device and returns its instance id.
	SDL_JoystickID attach(bool p_gamepad, int p_buttons = 16, const char *p_name = "Test Stick") {
		// Zeroing the description leaves the callbacks that are not set below null.
		SDL_VirtualJoystickDesc desc = {};
		desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
		desc.type = p_gamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_FLIGHT_STICK;
		desc.naxes = 6;
		desc.nbuttons = Uint16(p_buttons);
		desc.nhats = 1;
		desc.vendor_id = 0x1234;
		desc.product_id = 0xBEEF;
		desc.name = p_name;
		desc.userdata = &log;
		desc.Rumble = log_rumble;
		desc.SetLED = log_light;
		const int index = SDL_JoystickAttachVirtualEx(&desc);
		// EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
		// cannot be used in a function that returns one.
		EXPECT_GE(index, 0) << SDL_GetError();
		// Device indices shift as devices come and go, while an instance id stays with its device,
		// so the tests hold on to the id.
		return SDL_JoystickGetDeviceInstanceID(index);
	}
	// SDL detaches by device index, so the current index is searched for by instance id first.
	void detach(SDL_JoystickID p_id) {
		for (int i = 0; i < SDL_NumJoysticks(); i++) {
			if (SDL_JoystickGetDeviceInstanceID(i) == p_id) {
				ASSERT_EQ(SDL_JoystickDetachVirtual(i), 0) << SDL_GetError();
				return;
			}
		}
		FAIL() << "no device " << p_id;
	}
	static SDL_Joystick *opened(SDL_JoystickID p_id) {
		// Finds only joysticks that are already open. The driver opens a device while handling its
		// arrival, so a test must call poll() between attach() and this.
		return SDL_JoystickFromInstanceID(p_id);
	}
	// Runs one round of the driver and returns just the events of that round; leftovers from
	// earlier are thrown away first.
	std::vector<std::string> poll() {
		sdl_joy_events.clear();
		driver->process_events();
		std::vector<std::string> out;
		out.swap(sdl_joy_events);
		return out;
	}
};

using SDLEvents = std::vector<std::string>;

} // namespace

TEST(JoypadSDLValues, AxisTriggerLightAndRumbleScaling) {
	EXPECT_EQ(JoypadSDL::axis_value(-32768), -1.0f);
	EXPECT_EQ(JoypadSDL::axis_value(32767), 1.0f);
	// The raw range -32768...32767 has no exact middle, so raw 0 lands at 1/65535, about
	// 0.0000153.
	EXPECT_NEAR(JoypadSDL::axis_value(0), 0.0000153f, 0.0000001f);
	EXPECT_EQ(JoypadSDL::trigger_value(32767), 1.0f);
	EXPECT_EQ(JoypadSDL::trigger_value(0), 0.0f);

	// Channels are clamped to 0...1 and rounded to the nearest step: 0.5 * 255 = 127.5 gives 128,
	// and 0.002 * 255 = 0.51 gives 1.
	const struct {
		float in;
		int out;
	} lights[] = { { 0.5f, 128 }, { 0.0f, 0 }, { 1.0f, 255 }, { -0.2f, 0 }, { 1.7f, 255 }, { 0.002f, 1 } };
	for (const auto &row : lights) {
		EXPECT_EQ(JoypadSDL::light_channel(row.in), row.out) << row.in;
	}

	// The strong value drives the low frequency and the weak one the high frequency, so the
	// columns cross over. Fractions are cut off: 0.25 * 65535 = 16383.75 gives 16383. Seconds
	// become milliseconds, and a duration of 0 becomes 65535 ms.
	const struct {
		float weak, strong, duration;
		int low, high, ms;
	} rumbles[] = {
		{ 0.5f, 1.0f, 0.0f, 65535, 32767, 65535 },
		{ 1.0f, 0.25f, 0.25f, 16383, 65535, 250 },
		{ 0.0f, 0.0f, 2.0f, 0, 0, 2000 },
	};
	for (const auto &row : rumbles) {
		const JoypadSDL::Rumble rumble = JoypadSDL::rumble_for(Vector2(row.weak, row.strong), row.duration);
		EXPECT_EQ(rumble.low_frequency, row.low);
		EXPECT_EQ(rumble.high_frequency, row.high);
		EXPECT_EQ(rumble.duration_ms, uint32_t(row.ms));
	}
}

TEST_F(JoypadSDLTest, JoystickArrivalInputAndRemoval) {
	// With 131 buttons the indices run to 130, past the last one that is passed on.
	const SDL_JoystickID id = attach(false, 131);
	poll();
	ASSERT_EQ(input->get_connected_joypads().size(), 1);
	EXPECT_EQ(std_string(input->get_joy_name(0)), "Test Stick");
	const Dictionary info = input->get_joy_info(0);
	// The input singleton keeps the device information but for "mapping_handled", which it reads
	// into whether the device is known.
	EXPECT_FALSE(input->is_joy_known(0));
	// The ids are stored as decimal text: 0x1234 is 4660 and 0xBEEF is 48879.
	EXPECT_EQ(Variant(info["vendor_id"]), Variant(String("4660")));
	EXPECT_EQ(Variant(info["product_id"]), Variant(String("48879")));
	EXPECT_EQ(Variant(info["raw_name"]), Variant(String("Test Stick")));
	EXPECT_FALSE(info.has("steam_input_index"));
	EXPECT_EQ(driver->get_joypad(0).guid.operator String().length(), 32);
	EXPECT_EQ(driver->get_joypad(0).instance_id, uint32_t(id));

	SDL_Joystick *joy = opened(id);
	ASSERT_NE(joy, nullptr);
	// SDL reports the axes' resting raw value 0 once the device is open.
	const SDLEvents resting = poll();
	ASSERT_FALSE(resting.empty());
	EXPECT_EQ(resting[0], "A0:1.52588e-05");
	SDL_JoystickSetVirtualAxis(joy, 1, -32768);
	EXPECT_EQ(poll(), (SDLEvents{ "A1:-1" }));
	SDL_JoystickSetVirtualAxis(joy, 1, 32767);
	EXPECT_EQ(poll(), (SDLEvents{ "A1:1" }));
	// The hat's bits reach the input singleton unchanged: up and right give those two D-pad buttons.
	SDL_JoystickSetVirtualHat(joy, 0, SDL_HAT_RIGHTUP);
	EXPECT_EQ(poll(), (SDLEvents{ "B11:1", "B14:1" }));
	// Button 130 must produce nothing, while 127 below is still delivered.
	SDL_JoystickSetVirtualButton(joy, 130, SDL_PRESSED);
	EXPECT_TRUE(poll().empty());
	SDL_JoystickSetVirtualButton(joy, 127, SDL_PRESSED);
	EXPECT_EQ(poll(), (SDLEvents{ "B127:1" }));
	SDL_JoystickSetVirtualButton(joy, 127, SDL_RELEASED);
	EXPECT_EQ(poll(), (SDLEvents{ "B127:0" }));

	detach(id);
	poll();
	EXPECT_EQ(input->get_connected_joypads().size(), 0);
	// The slot can still be read after removal; only its flag says that no device is behind it.
	EXPECT_FALSE(driver->get_joypad(0).attached);
}

TEST_F(JoypadSDLTest, GamepadSendsOnlyGamepadEvents) {
	const SDL_JoystickID id = attach(true, 15, "Test Pad");
	poll();
	ASSERT_EQ(input->get_connected_joypads().size(), 1);
	EXPECT_TRUE(input->is_joy_known(0)) << "SDL handles the gamepad's mapping";
	SDL_Joystick *joy = opened(id);
	ASSERT_NE(joy, nullptr);
	// The left trigger: its full joystick range maps onto 0...32767.
	SDL_JoystickSetVirtualAxis(joy, 4, 32767);
	// The whole list is compared, so a raw joystick event sent next to the gamepad event would
	// fail the test.
	EXPECT_EQ(poll(), (SDLEvents{ "A4:1" }));
	SDL_JoystickSetVirtualAxis(joy, 4, -32768);
	// A released trigger is 0, where a stick axis at the same raw value gives -1, as the next
	// check shows.
	EXPECT_EQ(poll(), (SDLEvents{ "A4:0" }));
	SDL_JoystickSetVirtualAxis(joy, 0, -32768);
	EXPECT_EQ(poll(), (SDLEvents{ "A0:-1" }));
	SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
	EXPECT_EQ(poll(), (SDLEvents{ "B1:1" }));
}

TEST_F(JoypadSDLTest, RumbleOncePerRequestAndLight) {
	attach(true, 15, "Rumble Pad");
	poll();
	ASSERT_TRUE(input->has_joy_vibration(0));
	ASSERT_TRUE(input->has_joy_light(0));

	input->start_joy_vibration(0, 0.5f, 1.0f, 0.0f);
	poll();
	ASSERT_EQ(log.rumbles.size(), 1u);
	// Weak 0.5 and strong 1.0 arrive as high 32767 and low 65535, the first row of the scaling
	// table.
	EXPECT_EQ(log.rumbles[0], (std::vector<int>{ 65535, 32767 }));
	poll();
	EXPECT_EQ(log.rumbles.size(), 1u) << "an unchanged request is not sent again";

	const Input::Joypad *record = input->get_joypad(0);
	ASSERT_NE(record, nullptr);
	ASSERT_NE(record->features, nullptr);
	record->features->set_joy_light(Color(0.5f, 0.0f, 1.0f));
	record->features->set_joy_light(Color(-0.2f, 1.7f, 0.002f));
	// No poll() lies between the two calls and this check: light values go to SDL directly,
	// without waiting for a driver round.
	ASSERT_EQ(log.lights.size(), 2u);
	EXPECT_EQ(log.lights[0], (std::vector<int>{ 128, 0, 255 }));
	EXPECT_EQ(log.lights[1], (std::vector<int>{ 0, 255, 1 }));
}

TEST_F(JoypadSDLTest, SeventeenthDeviceGetsNoIdAndFreedIdIsReused) {
	std::vector<SDL_JoystickID> ids;
	for (int i = 0; i < 16; i++) {
		ids.push_back(attach(false));
	}
	poll();
	ASSERT_EQ(input->get_connected_joypads().size(), 16);

	ErrorCapture printing_on;
	std::vector<std::string> errors;
	PrintHandlerRecord handler;
	handler.callback = collect_sdl_errors;
	handler.userdata = &errors;
	// The handler record lives on the stack, so it must be removed again before the test returns.
	// Nothing between the two calls may leave the test early.
	add_print_handler(&handler);
	const SDL_JoystickID extra = attach(false);
	poll();
	remove_print_handler(&handler);
	EXPECT_EQ(errors, (std::vector<std::string>{ "A new joypad was attached but couldn't allocate a new id for it because joypad limit was reached." }));
	EXPECT_EQ(input->get_connected_joypads().size(), 16);
	// The unowned device's events are ignored.
	detach(extra);
	poll();
	EXPECT_EQ(input->get_connected_joypads().size(), 16);

	detach(ids[3]);
	poll();
	EXPECT_FALSE(input->is_joy_known(3) && input->get_connected_joypads().has(3));
	const SDL_JoystickID again = attach(false);
	poll();
	EXPECT_TRUE(driver->get_joypad(3).attached);
	// The new device takes over the freed slot 3, but SDL gives it a fresh instance id, so the
	// slot must hold that id and not the old one.
	EXPECT_EQ(driver->get_joypad(3).instance_id, uint32_t(again));
	EXPECT_NE(again, ids[3]);
}
