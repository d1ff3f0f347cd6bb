// Key codes as text: the table of key display names, conversion of codes with modifier bits to
// text and back, and the helpers that turn the character of a key message into key codes.
#pragma once

#include "core/input/input_enums.h"
#include "core/string/ustring.h"

// Whether this platform's command modifier is Meta. On this platform it is Control.
constexpr bool command_key_is_meta() {
	return false;
}

constexpr Key operator|(Key p_a, KeyModifierMask p_b) {
	return Key(int32_t(p_a) | int32_t(p_b));
}
constexpr Key operator|(KeyModifierMask p_a, Key p_b) {
	return Key(int32_t(p_a) | int32_t(p_b));
}
constexpr KeyModifierMask operator|(KeyModifierMask p_a, KeyModifierMask p_b) {
	return KeyModifierMask(int32_t(p_a) | int32_t(p_b));
}
constexpr Key operator&(Key p_a, KeyModifierMask p_b) {
	return Key(int32_t(p_a) & int32_t(p_b));
}
constexpr Key &operator|=(Key &r_a, KeyModifierMask p_b) {
	r_a = r_a | p_b;
	return r_a;
}
constexpr bool has_bits(Key p_code, KeyModifierMask p_mask) {
	return (int32_t(p_code) & int32_t(p_mask)) != 0;
}

// The display name of a key code (modifier bits included in the comparison), or "".
const char *key_name(Key p_code);
// Number of entries of the key-name table, and entry i (code and name).
int key_name_count();
Key key_name_code(int p_index);
const char *key_name_text(int p_index);

String keycode_to_text(Key p_code);
// A code with modifier bits for a text such as "Ctrl+Shift+A"; 0 when the key is not named.
Key keycode_from_text(const String &p_text);
// False only for the named special keys, which type no character.
bool keycode_is_unicode(Key p_code);
Key keycode_for_character(char32_t p_char, Key p_fallback);
Key key_label_for_character(char32_t p_char, Key p_fallback);
char32_t unicode_for_character(char32_t p_char);
