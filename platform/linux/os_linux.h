// The Linux OS layer: stands in for the Windows layer on this machine. It names the system,
// answers the platform's feature tags and owns the ALSA MIDI input driver.
#pragma once

#include "drivers/alsamidi/midi_driver_alsamidi.h"
#include "drivers/unix/os_unix.h"

class OS_Linux : public OS_Unix {
	// Constructed with the OS object, so it is the MIDI driver singleton from the start.
	MIDIDriverALSAMidi midi_driver;

public:
	String get_name() const override;
	// "linux", "pc" and the processor architecture of this build.
	bool check_platform_feature(const String &p_feature) override;
	// The ELF section "pck" of the running executable (added with objcopy --add-section).
	int64_t get_pack_section_offset() const override;
	// File offset of the named section of a 64-bit little-endian ELF file; 0 when the file is not
	// such a file, has no section of that name, or its headers are damaged.
	static int64_t find_elf_section_offset(const String &p_path, const String &p_section);

	// Native extension libraries through dlopen (RTLD_NOW: every symbol resolved at open, so a
	// missing dependency fails here rather than at the first call).
	Error open_dynamic_library(const String &p_path, void *&r_library_handle, DynamicLibraryOptions *p_options = nullptr) override;
	Error close_dynamic_library(void *p_library_handle) override;
	Error get_dynamic_library_symbol_handle(void *p_library_handle, const String &p_name, void *&r_symbol_handle, bool p_optional = false) override;

	OS_Linux();
	~OS_Linux() override;
};
