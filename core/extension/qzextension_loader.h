// QZExtensionLoader: how an extension object reaches its code. An extension opens, starts, queries
// and closes its library only through this interface; the library loader reads a configuration file
// and opens a shared library, the function loader starts code already linked into the process.
#pragma once

#include "core/extension/qzextension_class_interface.h"
#include "core/object/ref_counted.h"

class QZExtension;

class QZExtensionLoader : public RefCounted {
	ZCLASS(QZExtensionLoader, RefCounted);

public:
	virtual Error open_library(const String &p_path) = 0;
	// Calls the entry function with the lookup, the extension (its address is the library token)
	// and the record the entry function fills.
	virtual Error initialize(QZExtensionInterfaceGetProcAddress p_get_proc_address, const Ref<QZExtension> &p_extension, QZExtensionInitialization *r_initialization) = 0;
	virtual void close_library() = 0;
	virtual bool is_library_open() const = 0;
	virtual bool has_library_changed() const = 0;
	virtual bool library_exists() const = 0;
};
