// Imported resources: a source asset (an image, a sound) is loaded through the resource file an
// import step wrote elsewhere, named by the ".import" file beside the source. ResourceImporter is
// the producer's interface, ResourceFormatImporter the loader that follows ".import" files, and
// ResourceFormatImporterSaver writes a new UID into one.
#pragma once

#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"

class ResourceImporter : public RefCounted {
	ZCLASS(ResourceImporter, RefCounted);

protected:
	static void _bind_methods();

public:
	enum ImportOrder {
		IMPORT_ORDER_DEFAULT = 0,
		IMPORT_ORDER_SCENE = 100,
	};

	virtual String get_importer_name() const = 0;
	virtual void get_recognized_extensions(List<String> *p_extensions) const = 0;
	// The extension of the files it writes; empty when it writes none.
	virtual String get_save_extension() const = 0;
	virtual String get_resource_type() const = 0;
	virtual float get_priority() const { return 1.0; }
	virtual int get_import_order() const { return IMPORT_ORDER_DEFAULT; }
};

class ResourceFormatImporter : public ResourceFormatLoader {
	ZCLASS(ResourceFormatImporter, ResourceFormatLoader);

public:
	// What one ".import" file says about its source.
	struct ImportRemap {
		String path;
		String type;
		String importer;
		String group_file;
		Variant metadata;
		ResourceUID::ID uid = ResourceUID::INVALID_ID;
	};

private:
	static ResourceFormatImporter *singleton;
	Vector<Ref<ResourceImporter>> importers;

	Error _get_path_and_type(const String &p_path, ImportRemap &r_remap, bool p_load, bool *r_valid = nullptr) const;

public:
	static ResourceFormatImporter *get_singleton() { return singleton; }

	Ref<Resource> load(const String &p_path, const String &p_original_path = String(), Error *r_error = nullptr, bool p_use_sub_threads = false, std::atomic<float> *r_progress = nullptr, CacheMode p_cache_mode = CACHE_MODE_REUSE) override;
	bool exists(const String &p_path) const override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
	void get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const override;
	bool recognize_path(const String &p_path, const String &p_for_type = String()) const override;
	bool handles_type(const String &) const override { return true; }
	void get_classes_used(const String &p_path, HashSet<StringName> *r_classes) override;
	String get_resource_type(const String &p_path) const override;
	String get_resource_script_class(const String &p_path) const override;
	ResourceUID::ID get_resource_uid(const String &p_path) const override;
	bool has_custom_uid_support() const override { return true; }
	void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false) override;
	bool is_import_valid(const String &p_path) const override;
	bool is_imported(const String &p_path) const override { return recognize_path(p_path); }
	int get_import_order(const String &p_path) const override;
	String get_import_group_file(const String &p_path) const override;
	Variant get_import_metadata(const String &p_path) const;

	String get_imported_path(const String &p_path) const;
	Ref<ResourceImporter> find_importer_by_name(const String &p_name) const;
	Ref<ResourceImporter> find_importer_for_file(const String &p_path) const;
	void add_importer(const Ref<ResourceImporter> &p_importer) { importers.push_back(p_importer); }
	void remove_importer(const Ref<ResourceImporter> &p_importer) { importers.erase(p_importer); }

	ResourceFormatImporter();
	~ResourceFormatImporter() override;
};

class ResourceFormatImporterSaver : public ResourceFormatSaver {
	ZCLASS(ResourceFormatImporterSaver, ResourceFormatSaver);

public:
	Error set_uid(const String &p_path, ResourceUID::ID p_uid) override;
};
