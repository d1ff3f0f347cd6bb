// Fuzzes key text: keycode_from_text over arbitrary text never gives anything but a named key
// with modifier bits, modifier bits alone (an empty or unknown key part) or 0, never the
// command-or-control bit, and the text of a named key with its modifiers reads back the same.
#include "core/input/keyboard.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const String text = fuzz_text(data, size);
	const Key code = keycode_from_text(text);
	if (code == Key::NONE) {
		return 0;
	}
	const int32_t value = int32_t(code);
	FUZZ_ASSERT((value & int32_t(KeyModifierMask::CMD_OR_CTRL)) == 0);
	const Key key = code & KeyModifierMask::CODE_MASK;
	if (key == Key::NONE) {
		FUZZ_ASSERT((value & ~int32_t(KeyModifierMask::MODIFIER_MASK)) == 0);
		return 0;
	}
	FUZZ_ASSERT(key_name(key)[0] != '\0');
	FUZZ_ASSERT(keycode_from_text(keycode_to_text(code)) == code);
	return 0;
}
