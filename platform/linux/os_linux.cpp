// The Linux OS layer: the system's name, its feature tags and the audio and MIDI drivers it owns.

#include "platform/linux/os_linux.h"

#include "core/config/engine.h"
#include "core/io/file_access.h"
#include "main/main.h"
#include "drivers/alsa/audio_driver_alsa.h"
#include "core/templates/local_vector.h"
#include "core/variant/variant.h"

#include <cstring>
#include <dlfcn.h>

String OS_Linux::get_name() const {
	return "Linux";
}

bool OS_Linux::check_platform_feature(const String &p_feature) {
	if (p_feature == "linux" || p_feature == "pc") {
		return true;
	}
#if defined(__x86_64__)
	return p_feature == "x86_64" || p_feature == "64";
#elif defined(__aarch64__)
	return p_feature == "arm64" || p_feature == "64";
#elif defined(__i386__)
	return p_feature == "x86_32" || p_feature == "32";
#else
	return false;
#endif
}

void OS_Linux::run() {
	Main::run_main_loop();
}

void OS_Linux::add_frame_delay(bool p_can_draw, bool p_wake_for_events) {
	// No display server of this platform waits for input: with accessibility on, the frame is
	// paced as without it.
	FramePacingInputs inputs;
	inputs.wait_for_input = p_wake_for_events;
	inputs.frame_delay_usec = get_frame_delay(p_can_draw);
	const Engine *engine = Engine::get_singleton();
	inputs.fixed_delay_usec = engine ? uint64_t(engine->get_frame_delay()) * 1000 : 0;
	inputs.pacing_delay_usec = get_dynamic_frame_delay_usec(p_can_draw);
	inputs.low_processor_mode = is_in_low_processor_usage_mode();
	frame_pacer.add_frame_delay(*this, inputs);
}

OS_Linux::OS_Linux() {
	audio_driver = memnew(AudioDriverALSA);
	AudioDriverManager::add_driver(audio_driver);
}

OS_Linux::~OS_Linux() {
	audio_driver->finish();
	AudioDriverManager::remove_driver(audio_driver);
	memdelete(audio_driver);
	midi_driver.close();
	release_system_fonts();
}

// ---- Embedded pack: the ELF section "pck". Every header field is checked against the file's
// size before it is used, so a damaged or hostile executable yields 0, never a read out of bounds.

int64_t OS_Linux::find_elf_section_offset(const String &p_path, const String &p_section) {
	return find_elf_section_offset(FileAccess::open(p_path, FileAccess::READ | FileAccess::SKIP_PACK), p_section);
}

int64_t OS_Linux::find_elf_section_offset(const Ref<FileAccess> &p_file, const String &p_section) {
	const Ref<FileAccess> &f = p_file;
	if (f.is_null()) {
		return 0;
	}
	f->seek(0);
	const uint64_t length = f->get_length();
	uint8_t ident[16];
	if (length < 64 || f->get_buffer(ident, 16) != 16) {
		return 0;
	}
	// "\x7fELF", 64-bit class, little-endian data.
	if (ident[0] != 0x7f || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F' || ident[4] != 2 || ident[5] != 1) {
		return 0;
	}
	f->seek(0x28);
	const uint64_t shoff = f->get_64();
	f->seek(0x3A);
	const uint16_t shentsize = f->get_16();
	const uint16_t shnum = f->get_16();
	const uint16_t shstrndx = f->get_16();
	if (shentsize < 64 || shnum == 0 || shstrndx >= shnum || shoff > length || uint64_t(shnum) * shentsize > length - shoff) {
		return 0;
	}
	// The section-name string table.
	f->seek(shoff + uint64_t(shstrndx) * shentsize + 0x18);
	const uint64_t strtab_offset = f->get_64();
	const uint64_t strtab_size = f->get_64();
	if (strtab_offset > length || strtab_size > length - strtab_offset) {
		return 0;
	}
	const CharString wanted = p_section.utf8();
	const uint64_t wanted_length = uint64_t(wanted.length());
	for (uint16_t i = 0; i < shnum; i++) {
		const uint64_t header = shoff + uint64_t(i) * shentsize;
		f->seek(header);
		const uint32_t name_offset = f->get_32();
		f->seek(header + 0x18);
		const uint64_t section_offset = f->get_64();
		if (name_offset >= strtab_size || wanted_length + 1 > strtab_size - name_offset) {
			continue;
		}
		LocalVector<char> name;
		name.resize(uint32_t(wanted_length + 1));
		f->seek(strtab_offset + name_offset);
		f->get_buffer(reinterpret_cast<uint8_t *>(name.ptr()), wanted_length + 1);
		if (memcmp(name.ptr(), wanted.get_data(), wanted_length) == 0 && name[uint32_t(wanted_length)] == 0) {
			return section_offset <= length ? int64_t(section_offset) : 0;
		}
	}
	return 0;
}

int64_t OS_Linux::get_pack_section_offset() const {
	const String exe = get_executable_path();
	return exe.is_empty() ? 0 : find_elf_section_offset(exe, "pck");
}

// ---- Dynamic libraries.

Error OS_Linux::open_dynamic_library(const String &p_path, void *&r_library_handle, DynamicLibraryOptions *p_options) {
	String path = p_path;
	if (!FileAccess::exists(path)) {
		// A library shipped beside the executable is found there as well.
		path = get_executable_path().get_base_dir().path_join(p_path.get_file());
	}
	CHECK_FAIL_V(!FileAccess::exists(path), ERR_FILE_NOT_FOUND);
	// The library's own folder is searched for its dependencies through its run path ($ORIGIN),
	// and a temporary copy is never asked for on this platform: both options are the system's
	// default behaviour here.
	r_library_handle = dlopen(path.utf8().get_data(), RTLD_NOW);
	if (!r_library_handle) {
		const char *reason = dlerror();
		FAIL_V_MSG(ERR_CANT_OPEN, vformat("Can't open dynamic library: %s. Error: %s.", p_path, String::parse_utf8(reason ? reason : "")));
	}
	if (p_options && p_options->resolved_path) {
		*p_options->resolved_path = path;
	}
	return OK;
}

Error OS_Linux::close_dynamic_library(void *p_library_handle) {
	if (dlclose(p_library_handle) != 0) {
		return FAILED;
	}
	return OK;
}

Error OS_Linux::get_dynamic_library_symbol_handle(void *p_library_handle, const String &p_name, void *&r_symbol_handle, bool p_optional) {
	dlerror(); // Clears an earlier error, so that the one read below belongs to this look-up.
	r_symbol_handle = dlsym(p_library_handle, p_name.utf8().get_data());
	if (!r_symbol_handle) {
		if (!p_optional) {
			const char *reason = dlerror();
			FAIL_V_MSG(ERR_CANT_RESOLVE, vformat("Can't resolve symbol %s, error: \"%s\".", p_name, String::parse_utf8(reason ? reason : "")));
		}
		return ERR_CANT_RESOLVE;
	}
	return OK;
}
