// WinMM MIDI input: opening, starting, stopping and closing the devices; the callback hands each
// short message to the portable handler.

#include "drivers/winmidi/midi_driver_winmidi.h"

#include "core/errors/error_macros.h"
#include "drivers/winmidi/winmidi_message.h"

#include <windows.h>

#include <mmsystem.h>

namespace {

void CALLBACK midi_in_callback(HMIDIIN, UINT p_message, DWORD_PTR p_instance, DWORD_PTR p_param1, DWORD_PTR) {
	winmidi_handle_message(p_message, uintptr_t(p_instance), uintptr_t(p_param1));
}

// The product name: at most 32 bytes, NUL-terminated, read as Latin-1.
String product_name(const MIDIINCAPSA &p_caps) {
	size_t length = 0;
	while (length < sizeof(p_caps.szPname) && p_caps.szPname[length]) {
		length++;
	}
	String name;
	name.append_latin1(p_caps.szPname, int64_t(length));
	return name;
}

} // namespace

Error MIDIDriverWinMidi::open() {
	uintptr_t index = 0;
	for (UINT i = 0; i < midiInGetNumDevs(); i++) {
		HMIDIIN handle = nullptr;
		const MMRESULT result = midiInOpen(&handle, i, DWORD_PTR(&midi_in_callback), DWORD_PTR(index), CALLBACK_FUNCTION);
		MIDIINCAPSA caps = {};
		const bool have_caps = midiInGetDevCapsA(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR;
		if (result == MMSYSERR_NOERROR) {
			midiInStart(handle);
			open_handles.push_back(handle);
			// Names and indices stay aligned even when the name cannot be read.
			connected_input_names.push_back(have_caps ? product_name(caps) : String("ERROR"));
			index++;
		} else {
			char text[256] = {};
			midiInGetErrorTextA(result, text, sizeof(text));
			ERROR_MSG("midiInOpen error: " + String(text));
			if (have_caps) {
				ERROR_MSG("Can't open MIDI device \"" + product_name(caps) + "\", is it being used by another application?");
			}
		}
	}
	return OK;
}

void MIDIDriverWinMidi::close() {
	for (void *handle : open_handles) {
		midiInStop(static_cast<HMIDIIN>(handle));
		midiInClose(static_cast<HMIDIIN>(handle));
	}
	open_handles.clear();
	connected_input_names.clear();
}

MIDIDriverWinMidi::~MIDIDriverWinMidi() {
	close();
}
