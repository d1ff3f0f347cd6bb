// Test fixture for the pack file system: this machine's OS and file accesses, project settings
// whose resource root is a fresh temporary folder, and a pack registry (with the zip source)
// that lives for one test.
#pragma once

#include "core/io/file_access.h"
#include "core/io/file_access_pack.h"
#include "core/io/file_access_zip.h"
#include "drivers/unix/file_access_unix.h"

#include "tests/core/config/project_settings_test_support.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/temp_folder.h"

#include <string>

class PackFixture : public ProjectSettingsFixture {
protected:
	TempFolder folder;
	PackedData *packs = nullptr;

	void SetUp() override {
		ProjectSettingsFixture::SetUp();
		register_unix_file_access();
		ASSERT_FALSE(folder.get().empty());
		settings->set_resource_path(to_string(folder.get()));
		packs = memnew(PackedData);
		packs->add_source(ZipArchive::get_singleton());
	}

	void TearDown() override {
		memdelete(packs);
		packs = nullptr;
		ProjectSettingsFixture::TearDown();
	}

	static String data_path(const std::string &p_name) {
		return to_string(std::string(ZUNAR_TEST_DATA_DIR) + "/" + p_name);
	}

	// The whole content of a path read through the file layer, or "<null>" when it cannot open.
	static std::string read_all(const String &p_path, Error *r_error = nullptr) {
		Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ, r_error);
		if (f.is_null()) {
			return "<null>";
		}
		std::string out;
		uint8_t buffer[1000];
		for (;;) {
			const uint64_t n = f->get_buffer(buffer, sizeof(buffer));
			if (n == 0 || n == uint64_t(-1)) {
				break;
			}
			out.append(reinterpret_cast<const char *>(buffer), size_t(n));
		}
		return out;
	}

	// True when the registry's tree holds no directory and no file name.
	bool registry_empty() const {
		return packs->get_root()->subdirs.is_empty() && packs->get_root()->files.is_empty();
	}
};
