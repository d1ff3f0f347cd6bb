// The resource loader of gettext message catalogues: PO text files and compiled MO files both
// become a Translation with the locale and plural rules named in the catalogue's header.
#pragma once

#include "core/io/file_access.h"
#include "core/io/resource_loader.h"

class TranslationLoaderPO : public ResourceFormatLoader {
	ZCLASS(TranslationLoaderPO, ResourceFormatLoader);

public:
	// Reads the whole open file from its start; no resource (and ERR_FILE_CORRUPT) on any fault.
	static Ref<Resource> load_translation(Ref<FileAccess> f, Error *r_error = nullptr);

	Ref<Resource> load(const String &p_path, const String &p_original_path = String(), Error *r_error = nullptr, bool p_use_sub_threads = false, std::atomic<float> *r_progress = nullptr, CacheMode p_cache_mode = CACHE_MODE_REUSE) override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
	bool handles_type(const String &p_type) const override;
	String get_resource_type(const String &p_path) const override;
	ResourceUID::ID get_resource_uid(const String &) const override { return ResourceUID::INVALID_ID; }
	bool has_custom_uid_support() const override { return true; }
};
