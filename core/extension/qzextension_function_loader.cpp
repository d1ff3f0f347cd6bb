// The function loader: the "libzunar://" prefix check, the entry call and the open state, which is
// only the remembered path.
#include "core/extension/qzextension_function_loader.h"

#include "core/extension/qzextension.h"

Error QZExtensionFunctionLoader::open_library(const String &p_path) {
	// The prefix is checked first, so a wrong path is refused even when no function is set.
	CHECK_FAIL_V_MSG(!p_path.begins_with("libzunar://"), ERR_FILE_NOT_FOUND, "Function based QZExtensions should have a path starting with libzunar://");
	CHECK_NULL_V_MSG(initialization_function, ERR_DOES_NOT_EXIST, "Initialization function is required for function based QZExtensions.");
	library_path = p_path;
	return OK;
}

Error QZExtensionFunctionLoader::initialize(QZExtensionInterfaceGetProcAddress p_get_proc_address, const Ref<QZExtension> &p_extension, QZExtensionInitialization *r_initialization) {
	CHECK_NULL_V_MSG(initialization_function, ERR_DOES_NOT_EXIST, "Initialization function is required for function based QZExtensions.");
	const QZExtensionBool ret = initialization_function(p_get_proc_address, p_extension.ptr(), r_initialization);
	if (!ret) {
		FAIL_V_MSG(FAILED, "QZExtension initialization function for '" + library_path + "' returned an error.");
	}
	return OK;
}

void QZExtensionFunctionLoader::close_library() {
	initialization_function = nullptr;
	library_path = String();
}

bool QZExtensionFunctionLoader::is_library_open() const {
	return !library_path.is_empty();
}

bool QZExtensionFunctionLoader::has_library_changed() const {
	return false;
}

bool QZExtensionFunctionLoader::library_exists() const {
	return true;
}

void QZExtensionFunctionLoader::set_initialization_function(QZExtensionInitializationFunction p_initialization_function) {
	initialization_function = p_initialization_function;
}
