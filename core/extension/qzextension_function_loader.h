// QZExtensionFunctionLoader: starts an extension whose code is already in the process (linked into
// the host) from its entry function, under a path that begins with "libzunar://". Nothing is opened.
#pragma once

#include "core/extension/qzextension_loader.h"

class QZExtensionFunctionLoader : public QZExtensionLoader {
	ZCLASS(QZExtensionFunctionLoader, QZExtensionLoader);

	String library_path; // Empty while closed.
	QZExtensionInitializationFunction initialization_function = nullptr;

public:
	Error open_library(const String &p_path) override;
	Error initialize(QZExtensionInterfaceGetProcAddress p_get_proc_address, const Ref<QZExtension> &p_extension, QZExtensionInitialization *r_initialization) override;
	// Forgets the function too: a closed loader needs a new function before it opens again.
	void close_library() override;
	bool is_library_open() const override;
	bool has_library_changed() const override;
	bool library_exists() const override;

	void set_initialization_function(QZExtensionInitializationFunction p_initialization_function);
};
