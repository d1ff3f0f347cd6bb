// The extension resource loader: every request goes through the extension manager.
#include "core/extension/qzextension_resource_loader.h"

#include "core/extension/qzextension_manager.h"

// Turns a resource request into a look-up in the extension manager, which loads the library on the
// first request and answers the same object while it stays loaded. The cache mode, the original
// path and the thread flag have no influence on this. Without a manager, or when the load fails,
// the result is a null resource and r_error receives FAILED.
Ref<Resource> QZExtensionResourceLoader::load(const String &p_path, const String &p_original_path, Error *r_error, bool p_use_sub_threads, std::atomic<float> *r_progress, CacheMode p_cache_mode) {
	(void)p_original_path;
	(void)p_use_sub_threads;
	(void)p_cache_mode;
	if (r_progress) {
		r_progress->store(1.0f);
	}
	QZExtensionManager *manager = QZExtensionManager::get_singleton();
	if (manager) {
		if (manager->is_extension_loaded(p_path)) {
			return manager->get_extension(p_path);
		}
		const QZExtensionManager::LoadStatus status = manager->load_extension(p_path);
		if (status == QZExtensionManager::LOAD_STATUS_OK || status == QZExtensionManager::LOAD_STATUS_ALREADY_LOADED) {
			return manager->get_extension(p_path);
		}
	}
	// The manager and the extension have reported the cause.
	if (r_error) {
		*r_error = FAILED;
	}
	return Ref<Resource>();
}

void QZExtensionResourceLoader::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("qzextension");
}

bool QZExtensionResourceLoader::handles_type(const String &p_type) const {
	return p_type == "QZExtension";
}

String QZExtensionResourceLoader::get_resource_type(const String &p_path) const {
	// Case is ignored, so a file ending in ".QZExtension" is recognized as well.
	if (p_path.get_extension().to_lower() == "qzextension") {
		return "QZExtension";
	}
	return String();
}
