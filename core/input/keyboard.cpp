// Key display names and the conversions between key codes and text.
#include "core/input/keyboard.h"

#include "core/templates/vector.h"

namespace {

// Translates key codes to display names and back, and key combinations to text such as
// "Ctrl+Shift+A" and back. One constant table serves both directions by linear search, and callers
// can also walk it by index. The text functions treat a code as modifier bits plus a key part
// under CODE_MASK. The functions at the end work on single codes and typed characters, sorting out
// special keys and control characters. Nothing here keeps state between calls.
struct KeyNameEntry {
	Key code;
	const char *name;
};

// The names are also what keycode_from_text() accepts, so renaming a key changes which stored
// texts can be read. A name must not contain "+", since that separates the parts. Position matters
// as well: it is the index used by key_name_code() and key_name_text(), and an entry inserted in
// the middle shifts those after it.
const KeyNameEntry key_names[] = {
	{ Key::ESCAPE, "Escape" },
	{ Key::TAB, "Tab" },
	{ Key::BACKTAB, "Backtab" },
	{ Key::BACKSPACE, "Backspace" },
	{ Key::ENTER, "Enter" },
	{ Key::KP_ENTER, "Kp Enter" },
	{ Key::INSERT, "Insert" },
	{ Key::DELETE, "Delete" },
	{ Key::PAUSE, "Pause" },
	{ Key::PRINT, "Print" },
	{ Key::SYSREQ, "SysReq" },
	{ Key::CLEAR, "Clear" },
	{ Key::HOME, "Home" },
	{ Key::END, "End" },
	{ Key::LEFT, "Left" },
	{ Key::UP, "Up" },
	{ Key::RIGHT, "Right" },
	{ Key::DOWN, "Down" },
	{ Key::PAGEUP, "PageUp" },
	{ Key::PAGEDOWN, "PageDown" },
	{ Key::SHIFT, "Shift" },
	{ Key::CTRL, "Ctrl" },
	{ Key::META, "Windows" },
	{ Key::ALT, "Alt" },
	{ Key::CAPSLOCK, "CapsLock" },
	{ Key::NUMLOCK, "NumLock" },
	{ Key::SCROLLLOCK, "ScrollLock" },
	{ Key::F1, "F1" },
	{ Key::F2, "F2" },
	{ Key::F3, "F3" },
	{ Key::F4, "F4" },
	{ Key::F5, "F5" },
	{ Key::F6, "F6" },
	{ Key::F7, "F7" },
	{ Key::F8, "F8" },
	{ Key::F9, "F9" },
	{ Key::F10, "F10" },
	{ Key::F11, "F11" },
	{ Key::F12, "F12" },
	{ Key::F13, "F13" },
	{ Key::F14, "F14" },
	{ Key::F15, "F15" },
	{ Key::F16, "F16" },
	{ Key::F17, "F17" },
	{ Key::F18, "F18" },
	{ Key::F19, "F19" },
	{ Key::F20, "F20" },
	{ Key::F21, "F21" },
	{ Key::F22, "F22" },
	{ Key::F23, "F23" },
	{ Key::F24, "F24" },
	{ Key::F25, "F25" },
	{ Key::F26, "F26" },
	{ Key::F27, "F27" },
	{ Key::F28, "F28" },
	{ Key::F29, "F29" },
	{ Key::F30, "F30" },
	{ Key::F31, "F31" },
	{ Key::F32, "F32" },
	{ Key::F33, "F33" },
	{ Key::F34, "F34" },
	{ Key::F35, "F35" },
	{ Key::KP_MULTIPLY, "Kp Multiply" },
	{ Key::KP_DIVIDE, "Kp Divide" },
	{ Key::KP_SUBTRACT, "Kp Subtract" },
	{ Key::KP_PERIOD, "Kp Period" },
	{ Key::KP_ADD, "Kp Add" },
	{ Key::KP_0, "Kp 0" },
	{ Key::KP_1, "Kp 1" },
	{ Key::KP_2, "Kp 2" },
	{ Key::KP_3, "Kp 3" },
	{ Key::KP_4, "Kp 4" },
	{ Key::KP_5, "Kp 5" },
	{ Key::KP_6, "Kp 6" },
	{ Key::KP_7, "Kp 7" },
	{ Key::KP_8, "Kp 8" },
	{ Key::KP_9, "Kp 9" },
	{ Key::MENU, "Menu" },
	{ Key::HYPER, "Hyper" },
	{ Key::HELP, "Help" },
	{ Key::BACK, "Back" },
	{ Key::FORWARD, "Forward" },
	{ Key::STOP, "Stop" },
	{ Key::REFRESH, "Refresh" },
	{ Key::VOLUMEDOWN, "VolumeDown" },
	{ Key::VOLUMEMUTE, "VolumeMute" },
	{ Key::VOLUMEUP, "VolumeUp" },
	{ Key::MEDIAPLAY, "MediaPlay" },
	{ Key::MEDIASTOP, "MediaStop" },
	{ Key::MEDIAPREVIOUS, "MediaPrevious" },
	{ Key::MEDIANEXT, "MediaNext" },
	{ Key::MEDIARECORD, "MediaRecord" },
	{ Key::HOMEPAGE, "HomePage" },
	{ Key::FAVORITES, "Favorites" },
	{ Key::SEARCH, "Search" },
	{ Key::STANDBY, "StandBy" },
	{ Key::OPENURL, "OpenURL" },
	{ Key::LAUNCHMAIL, "LaunchMail" },
	{ Key::LAUNCHMEDIA, "LaunchMedia" },
	{ Key::LAUNCH0, "Launch0" },
	{ Key::LAUNCH1, "Launch1" },
	{ Key::LAUNCH2, "Launch2" },
	{ Key::LAUNCH3, "Launch3" },
	{ Key::LAUNCH4, "Launch4" },
	{ Key::LAUNCH5, "Launch5" },
	{ Key::LAUNCH6, "Launch6" },
	{ Key::LAUNCH7, "Launch7" },
	{ Key::LAUNCH8, "Launch8" },
	{ Key::LAUNCH9, "Launch9" },
	{ Key::LAUNCHA, "LaunchA" },
	{ Key::LAUNCHB, "LaunchB" },
	{ Key::LAUNCHC, "LaunchC" },
	{ Key::LAUNCHD, "LaunchD" },
	{ Key::LAUNCHE, "LaunchE" },
	{ Key::LAUNCHF, "LaunchF" },
	{ Key::GLOBE, "Globe" },
	{ Key::KEYBOARD, "On-screen keyboard" },
	{ Key::JIS_EISU, "JIS Eisu" },
	{ Key::JIS_KANA, "JIS Kana" },
	{ Key::UNKNOWN, "Unknown" },
	{ Key::SPACE, "Space" },
	{ Key::EXCLAM, "Exclam" },
	{ Key::QUOTEDBL, "QuoteDbl" },
	{ Key::NUMBERSIGN, "NumberSign" },
	{ Key::DOLLAR, "Dollar" },
	{ Key::PERCENT, "Percent" },
	{ Key::AMPERSAND, "Ampersand" },
	{ Key::APOSTROPHE, "Apostrophe" },
	{ Key::PARENLEFT, "ParenLeft" },
	{ Key::PARENRIGHT, "ParenRight" },
	{ Key::ASTERISK, "Asterisk" },
	{ Key::PLUS, "Plus" },
	{ Key::COMMA, "Comma" },
	{ Key::MINUS, "Minus" },
	{ Key::PERIOD, "Period" },
	{ Key::SLASH, "Slash" },
	{ Key::KEY_0, "0" },
	{ Key::KEY_1, "1" },
	{ Key::KEY_2, "2" },
	{ Key::KEY_3, "3" },
	{ Key::KEY_4, "4" },
	{ Key::KEY_5, "5" },
	{ Key::KEY_6, "6" },
	{ Key::KEY_7, "7" },
	{ Key::KEY_8, "8" },
	{ Key::KEY_9, "9" },
	{ Key::COLON, "Colon" },
	{ Key::SEMICOLON, "Semicolon" },
	{ Key::LESS, "Less" },
	{ Key::EQUAL, "Equal" },
	{ Key::GREATER, "Greater" },
	{ Key::QUESTION, "Question" },
	{ Key::AT, "At" },
	{ Key::A, "A" },
	{ Key::B, "B" },
	{ Key::C, "C" },
	{ Key::D, "D" },
	{ Key::E, "E" },
	{ Key::F, "F" },
	{ Key::G, "G" },
	{ Key::H, "H" },
	{ Key::I, "I" },
	{ Key::J, "J" },
	{ Key::K, "K" },
	{ Key::L, "L" },
	{ Key::M, "M" },
	{ Key::N, "N" },
	{ Key::O, "O" },
	{ Key::P, "P" },
	{ Key::Q, "Q" },
	{ Key::R, "R" },
	{ Key::S, "S" },
	{ Key::T, "T" },
	{ Key::U, "U" },
	{ Key::V, "V" },
	{ Key::W, "W" },
	{ Key::X, "X" },
	{ Key::Y, "Y" },
	{ Key::Z, "Z" },
	{ Key::BRACKETLEFT, "BracketLeft" },
	{ Key::BACKSLASH, "BackSlash" },
	{ Key::BRACKETRIGHT, "BracketRight" },
	{ Key::ASCIICIRCUM, "AsciiCircum" },
	{ Key::UNDERSCORE, "UnderScore" },
	{ Key::QUOTELEFT, "QuoteLeft" },
	{ Key::BRACELEFT, "BraceLeft" },
	{ Key::BAR, "Bar" },
	{ Key::BRACERIGHT, "BraceRight" },
	{ Key::ASCIITILDE, "AsciiTilde" },
	{ Key::YEN, "Yen" },
	{ Key::SECTION, "Section" },
};

constexpr int KEY_NAME_COUNT = int(sizeof(key_names) / sizeof(key_names[0]));

String name_of(Key p_code) {
	return String(key_name(p_code));
}

} // namespace

// Compares the whole value, so modifier bits must be masked off first. The result is never null: a
// code without an entry gives an empty string, which keycode_to_text() tests for.
const char *key_name(Key p_code) {
	for (const KeyNameEntry &entry : key_names) {
		if (entry.code == p_code) {
			return entry.name;
		}
	}
	return "";
}

int key_name_count() {
	return KEY_NAME_COUNT;
}

// Together with key_name_text() at the same index this gives both halves of an entry; valid
// indices run from 0 to key_name_count() - 1, and others yield Key::NONE.
Key key_name_code(int p_index) {
	CHECK_INDEX_V(p_index, KEY_NAME_COUNT, Key::NONE);
	return key_names[p_index].code;
}

const char *key_name_text(int p_index) {
	CHECK_INDEX_V(p_index, KEY_NAME_COUNT, "");
	return key_names[p_index].name;
}

// Parts come in the fixed order Ctrl, Alt, Shift, Meta, key, whatever way the bits were combined:
// A with SHIFT and CTRL gives "Ctrl+Shift+A".
String keycode_to_text(Key p_code) {
	Vector<String> parts;
	// CMD_OR_CTRL is tested twice, here and before META, so that it is shown under the platform's
	// real key and in that key's place.
	if (has_bits(p_code, KeyModifierMask::CMD_OR_CTRL) && !command_key_is_meta()) {
		parts.push_back(name_of(Key::CTRL));
	}
	if (has_bits(p_code, KeyModifierMask::CTRL)) {
		parts.push_back(name_of(Key::CTRL));
	}
	if (has_bits(p_code, KeyModifierMask::ALT)) {
		parts.push_back(name_of(Key::ALT));
	}
	if (has_bits(p_code, KeyModifierMask::SHIFT)) {
		parts.push_back(name_of(Key::SHIFT));
	}
	if (has_bits(p_code, KeyModifierMask::CMD_OR_CTRL) && command_key_is_meta()) {
		parts.push_back(name_of(Key::META));
	}
	if (has_bits(p_code, KeyModifierMask::META)) {
		parts.push_back(name_of(Key::META));
	}
	const Key key = p_code & KeyModifierMask::CODE_MASK;
	// A code made of modifiers alone adds no key part, so CTRL with SHIFT gives "Ctrl+Shift".
	if (key != Key::NONE) {
		const char *name = key_name(key);
		if (name[0] != '\0') {
			parts.push_back(String(name));
		} else {
			// A key without a name is shown as the character whose code point it holds, the form
			// keycode_for_character() produces.
			parts.push_back(String() + char32_t(key));
		}
	}
	String text;
	for (int i = 0; i < parts.size(); i++) {
		if (i > 0) {
			text += "+";
		}
		text += parts[i];
	}
	return text;
}

// The last part is the key and the parts before it are modifiers, all compared without regard to
// case: "ctrl+shift+a" gives A with CTRL and SHIFT. A modifier name standing last is read as a
// key, so "Ctrl" alone gives Key::CTRL and not the modifier bit. CMD_OR_CTRL is not restored: its
// text comes back as plain CTRL or META, depending on the platform that wrote it.
Key keycode_from_text(const String &p_text) {
	const Vector<String> parts = p_text.split("+", true);
	if (parts.is_empty()) {
		return Key::NONE;
	}
	const String &key_text = parts[parts.size() - 1];
	Key code = Key::NONE;
	for (const KeyNameEntry &entry : key_names) {
		if (key_text.nocasecmp_to(String(entry.name)) == 0) {
			code = entry.code;
			break;
		}
	}
	// An unknown or empty key part (as in "Ctrl++") still gives the modifier bits.
	const struct {
		Key key;
		KeyModifierMask mask;
	} modifiers[] = {
		{ Key::SHIFT, KeyModifierMask::SHIFT },
		{ Key::CTRL, KeyModifierMask::CTRL },
		{ Key::META, KeyModifierMask::META },
		{ Key::ALT, KeyModifierMask::ALT },
	};
	// A part that names no modifier is passed over, so "Foo+A" gives A. A repeated modifier
	// changes nothing, because the bits are combined with OR.
	for (int i = 0; i < parts.size() - 1; i++) {
		for (const auto &modifier : modifiers) {
			// Uses the same table names as keycode_to_text(), so META is read from "Windows".
			if (parts[i].nocasecmp_to(name_of(modifier.key)) == 0) {
				code |= modifier.mask;
				break;
			}
		}
	}
	return code;
}

// Answers by exclusion: the listed ranges are special keys and every other value counts as
// unicode, so 0x40003E gives false and 0x40003F gives true. A new special key outside the ranges
// has to be added here. Modifier bits must be removed first, since they would move a special key
// out of its range.
bool keycode_is_unicode(Key p_code) {
	const int32_t code = int32_t(p_code);
	const bool named_special = (code >= 0x400001 && code <= 0x40003E) || (code >= 0x400042 && code <= 0x400043) || code == 0x400045 ||
			(code >= 0x400048 && code <= 0x40004E) || (code >= 0x400054 && code <= 0x400073);
	return !named_special;
}

// Letters map to their uppercase key, so "a" and "A" both give Key::A. Control characters, below
// 32 or equal to 127, have no key of their own and give p_fallback.
Key keycode_for_character(char32_t p_char, Key p_fallback) {
	if (p_char < 32 || p_char == 127) {
		return p_fallback;
	}
	return Key(String::char_uppercase(p_char));
}

// Stricter than keycode_for_character(): only printable ASCII, 32 to 126, becomes a label, so an
// accented letter gives p_fallback here but a key there.
Key key_label_for_character(char32_t p_char, Key p_fallback) {
	if (p_char >= 32 && p_char <= 126) {
		return Key(String::char_uppercase(p_char));
	}
	return p_fallback;
}

// Control characters give 0, so the carriage return 13 yields no text. Other characters pass
// unchanged, with their case kept.
char32_t unicode_for_character(char32_t p_char) {
	if (p_char < 32 || p_char == 127) {
		return 0;
	}
	return p_char;
}
