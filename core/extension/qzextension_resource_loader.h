// QZExtensionResourceLoader: loads an extension configuration file as a resource, answering the
// QZExtension the extension manager holds for that path, so one library is never opened twice
// through the resource system.
#pragma once

#include "core/io/resource_loader.h"

class QZExtensionResourceLoader : public ResourceFormatLoader {
	ZCLASS(QZExtensionResourceLoader, ResourceFormatLoader);

public:
	Ref<Resource> load(const String &p_path, const String &p_original_path = String(), Error *r_error = nullptr, bool p_use_sub_threads = false, std::atomic<float> *r_progress = nullptr, CacheMode p_cache_mode = CACHE_MODE_REUSE) override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
	bool handles_type(const String &p_type) const override;
	String get_resource_type(const String &p_path) const override;
};
