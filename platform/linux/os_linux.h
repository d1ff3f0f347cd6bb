// The Linux OS layer: stands in for the Windows layer on this machine. It names the system,
// answers the platform's feature tags and owns the ALSA audio output and MIDI input drivers.
#pragma once

#include "drivers/alsamidi/midi_driver_alsamidi.h"
#include "drivers/unix/os_unix.h"
#include "main/frame_pacer.h"

class AudioDriverALSA;
class FileAccess;

class OS_Linux : public OS_Unix {
	// Constructed with the OS object, so it is the MIDI driver singleton from the start.
	MIDIDriverALSAMidi midi_driver;
	// Registered with the audio driver registry as "ALSA" when the OS object is made, taken out
	// of it when the OS object goes (held by pointer so that this header stays lean).
	AudioDriverALSA *audio_driver = nullptr;
	// The end-of-frame wait; sleeps are whole milliseconds, the resolution the system sleep is
	// trusted to keep under load.
	FramePacer frame_pacer;

public:
	String get_name() const override;

	// Installed fonts through fontconfig. A family that fontconfig only substitutes (it always
	// offers some font) is not found: the path is "" unless the match has the asked family, or
	// the name is a generic one ("sans-serif", "serif", "monospace", "cursive", "fantasy").
	Vector<String> get_system_fonts() const override;
	String get_system_font_path(const String &p_font_name, int p_weight = 400, int p_stretch = 100, bool p_italic = false) const override;
	// The files, best match first, that together cover the characters of p_text.
	Vector<String> get_system_font_path_for_text(const String &p_font_name, const String &p_text, const String &p_locale = String(), const String &p_script = String(), int p_weight = 400, int p_stretch = 100, bool p_italic = false) const override;

	// The freedesktop.org trash of the user's data folder: the item moves to Trash/files and its
	// original path and deletion time go to Trash/info/<name>.trashinfo. Items on another file
	// system than the trash are refused (ERR_UNAVAILABLE) rather than copied.
	Error move_to_trash(const String &p_path) override;
	// "linux", "pc" and the processor architecture of this build.
	bool check_platform_feature(const String &p_feature) override;
	// The ELF section "pck" of the running executable (added with objcopy --add-section).
	int64_t get_pack_section_offset() const override;
	// File offset of the named section of a 64-bit little-endian ELF file; 0 when the file is not
	// such a file, has no section of that name, or its headers are damaged.
	static int64_t find_elf_section_offset(const String &p_path, const String &p_section);
	// The same over an open file (read from its start).
	static int64_t find_elf_section_offset(const Ref<FileAccess> &p_file, const String &p_section);

	// Native extension libraries through dlopen (RTLD_NOW: every symbol resolved at open, so a
	// missing dependency fails here rather than at the first call).
	Error open_dynamic_library(const String &p_path, void *&r_library_handle, DynamicLibraryOptions *p_options = nullptr) override;
	Error close_dynamic_library(void *p_library_handle) override;
	Error get_dynamic_library_symbol_handle(void *p_library_handle, const String &p_name, void *&r_symbol_handle, bool p_optional = false) override;

	// The run loop: display events and one main-loop iteration per turn until the game quits.
	void run();
	// Frame pacing: the fixed delay, then sleep in whole timer resolutions and spin to the target.
	void add_frame_delay(bool p_can_draw, bool p_wake_for_events) override;

	OS_Linux();
	~OS_Linux() override;
	// Releases what the font queries made fontconfig load (at exit).
	static void release_system_fonts();
};
