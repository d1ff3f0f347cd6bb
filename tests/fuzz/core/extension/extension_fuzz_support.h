// Shared set-up of the extension fuzz targets: an OS whose dynamic-library calls only count (no
// library is ever opened by a fuzz run), project settings rooted in a private temporary folder, and
// the file the input is written to.
#pragma once

#include "core/config/project_settings.h"
#include "core/extension/qzextension_library_loader.h"
#include "core/io/file_access.h"
#include "core/object/class_db.h"
#include "core/variant/variant.h"
#include "platform/linux/os_linux.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class CountingOS : public OS_Linux {
public:
	int opens = 0;
	Error open_dynamic_library(const String &p_path, void *&r_library_handle, DynamicLibraryOptions *p_options = nullptr) override {
		(void)p_path;
		(void)p_options;
		opens++;
		r_library_handle = nullptr;
		return ERR_CANT_OPEN;
	}
};

inline std::string extension_fuzz_root();

// The private folder goes at exit.
inline void extension_fuzz_remove_root() {
	const std::string root = extension_fuzz_root();
	std::remove((root + "/.zunar/extension_list.cfg").c_str());
	rmdir((root + "/.zunar").c_str());
	std::remove((root + "/valid.qzextension").c_str());
	std::remove((root + "/input.qzextension").c_str());
	rmdir(root.c_str());
}

inline CountingOS *extension_fuzz_os() {
	static CountingOS *os = nullptr;
	if (!os) {
		fuzz_setup_engine();
		Variant::register_builtin_tables();
		ClassDB::register_class<Object>();
		ClassDB::register_class<RefCounted>();
		os = new CountingOS;
		const std::string root = "/tmp/zunar_fuzz_extension_" + std::to_string(getpid());
		mkdir(root.c_str(), 0755);
		std::atexit(extension_fuzz_remove_root);
		mkdir((root + "/.zunar").c_str(), 0755);
		ProjectSettings *settings = memnew(ProjectSettings);
		settings->set_resource_path(String::parse_utf8(root.c_str()));
		settings->set_project_data_dir_name(".zunar");
	}
	return os;
}

inline std::string extension_fuzz_root() {
	return "/tmp/zunar_fuzz_extension_" + std::to_string(getpid());
}

inline void extension_fuzz_write(const std::string &p_path, const uint8_t *p_data, size_t p_size) {
	FILE *f = std::fopen(p_path.c_str(), "wb");
	FUZZ_ASSERT(f);
	if (p_size) {
		std::fwrite(p_data, 1, p_size, f);
	}
	std::fclose(f);
}

// The features the loader itself asks for (the OS's), so that reading a file on its own and
// opening its library pick the same entry.
inline bool extension_fuzz_has_feature(const String &p_tag) {
	return OS::get_singleton() && OS::get_singleton()->has_feature(p_tag);
}
