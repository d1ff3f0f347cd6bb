// The controller-mapping format against SDL's own parser: built-in rows (hat D-pad, D-pad on half
// axes, inverted axis, buttons driving half axes) are given to SDL_GameControllerAddMapping for a
// virtual joystick, and the raw input SDL binds to each mapped button and axis is compared with
// what our parser reads from the same string. SDL runs headless (joystick subsystem only).
// Where the two differ by design: SDL drops rows of another platform, so the rows are given with
// "platform:Linux" here, while our parser accepts entries of every platform.
#include "core/input/input.h"

#include "tests/object_test_support.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class InputJoypadSDLTest : public ObjectLeakCheckTest {};

std::string replace_all(std::string p_text, const std::string &p_from, const std::string &p_to) {
	size_t at = 0;
	while ((at = p_text.find(p_from, at)) != std::string::npos) {
		p_text.replace(at, p_from.size(), p_to);
		at += p_to.size();
	}
	return p_text;
}

// Our binding for a mapped output with a full output span, or null.
const Input::JoyBinding *binding_for(const Input::JoyDeviceMapping &p_mapping, int p_kind, int p_index) {
	for (const Input::JoyBinding &binding : p_mapping.bindings) {
		if (binding.output_kind == p_kind && binding.output_index == p_index && binding.output_span == Input::FULL) {
			return &binding;
		}
	}
	return nullptr;
}

void compare_rows(Input *input, int device, const char *guid_text) {
	int compared = 0;
	for (int row = 0; row < 4; row++) {
		const std::string original = Input::builtin_mapping_list()[row];
		SCOPED_TRACE(original);
		std::string mapping = std::string(guid_text) + original.substr(original.find(','));
		mapping = replace_all(mapping, "platform:Windows", "platform:Linux");
		input->parse_mapping(String(mapping.c_str()));
		const Input::JoyDeviceMapping ours = input->get_mapping_database()[input->get_mapping_database().size() - 1];

		ASSERT_GE(SDL_GameControllerAddMapping(mapping.c_str()), 0) << SDL_GetError();
		SDL_GameController *controller = SDL_GameControllerOpen(device);
		ASSERT_NE(controller, nullptr) << SDL_GetError();

		for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; button++) {
			const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(controller, SDL_GameControllerButton(button));
			const Input::JoyBinding *binding = binding_for(ours, Input::BINDING_BUTTON, button);
			if (bind.bindType == SDL_CONTROLLER_BINDTYPE_NONE) {
				EXPECT_EQ(binding, nullptr) << "button " << button;
				continue;
			}
			ASSERT_NE(binding, nullptr) << "button " << button;
			compared++;
			switch (bind.bindType) {
				case SDL_CONTROLLER_BINDTYPE_BUTTON:
					EXPECT_EQ(binding->input_kind, Input::BINDING_BUTTON);
					EXPECT_EQ(binding->input_index, bind.value.button);
					break;
				case SDL_CONTROLLER_BINDTYPE_AXIS:
					EXPECT_EQ(binding->input_kind, Input::BINDING_AXIS);
					EXPECT_EQ(binding->input_index, bind.value.axis);
					break;
				case SDL_CONTROLLER_BINDTYPE_HAT:
					EXPECT_EQ(binding->input_kind, Input::BINDING_HAT);
					EXPECT_EQ(binding->input_index, bind.value.hat.hat);
					EXPECT_EQ(binding->input_span_or_hat_mask, bind.value.hat.hat_mask);
					break;
				default:
					ADD_FAILURE() << "unexpected bind type";
			}
		}
		for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; axis++) {
			const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(controller, SDL_GameControllerAxis(axis));
			const Input::JoyBinding *binding = binding_for(ours, Input::BINDING_AXIS, axis);
			if (bind.bindType == SDL_CONTROLLER_BINDTYPE_NONE || !binding) {
				// Half-axis outputs ("+rightx:b9") are not full bindings here; SDL reports them
				// differently, so only full-axis outputs are compared.
				continue;
			}
			compared++;
			if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON) {
				EXPECT_EQ(binding->input_kind, Input::BINDING_BUTTON) << "axis " << axis;
				EXPECT_EQ(binding->input_index, bind.value.button) << "axis " << axis;
			} else {
				ASSERT_EQ(bind.bindType, SDL_CONTROLLER_BINDTYPE_AXIS) << "axis " << axis;
				EXPECT_EQ(binding->input_kind, Input::BINDING_AXIS);
				EXPECT_EQ(binding->input_index, bind.value.axis) << "axis " << axis;
			}
		}
		SDL_GameControllerClose(controller);
	}
	EXPECT_GT(compared, 40);
}

} // namespace

TEST_F(InputJoypadSDLTest, BuiltinRowsBindTheSameRawInputs) {
	SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
	ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
	const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 16, 1);
	ASSERT_GE(device, 0) << SDL_GetError();
	char guid_text[64];
	SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), guid_text, sizeof(guid_text));
	// Mappings are looked up with the name checksum of the guid cleared.
	for (int i = 4; i < 8; i++) {
		guid_text[i] = '0';
	}

	Input *input = memnew(Input);
	compare_rows(input, device, guid_text);
	memdelete(input);
	SDL_JoystickDetachVirtual(device);
	SDL_Quit();
}
