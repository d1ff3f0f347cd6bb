// A fresh folder under /tmp for tests that write files, removed with everything in it when the
// object goes. Made and removed with the C library and std::filesystem, never with the engine's
// own file code, so the file tests do not depend on what they test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class TempFolder {
	std::string path;

public:
	TempFolder() {
		char pattern[] = "/tmp/zunar-test-XXXXXX";
		if (mkdtemp(pattern)) {
			// The canonical form, so comparisons with resolved paths hold.
			char *resolved = realpath(pattern, nullptr);
			path = resolved ? resolved : pattern;
			free(resolved);
		}
	}
	~TempFolder() {
		if (!path.empty()) {
			std::error_code ignored;
			std::filesystem::remove_all(path, ignored);
		}
	}
	TempFolder(const TempFolder &) = delete;
	TempFolder &operator=(const TempFolder &) = delete;

	// Empty when the folder could not be made.
	const std::string &get() const { return path; }
	std::string join(const std::string &p_name) const { return path + "/" + p_name; }
};
