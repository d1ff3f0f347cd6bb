// The Linux OS layer: the system's name, its feature tags and the MIDI driver it owns.

#include "platform/linux/os_linux.h"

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

OS_Linux::OS_Linux() = default;

OS_Linux::~OS_Linux() {
	midi_driver.close();
}
