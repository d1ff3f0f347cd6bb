// Following ".import" files to the resources they name. Every operation reads the file again; the
// importer list is filled by the importers' owners and read by loading threads.
#include "core/io/resource_importer.h"

#include "core/config/project_settings.h"
#include "core/io/config_file.h"
#include "core/io/file_access.h"
#include "core/io/image.h"
#include "core/object/class_db.h"
#include "core/os/os.h"
#include "core/string/print_string.h"
#include "core/variant/variant_parser.h"

// Resolves a source asset's path to the resource an import step produced, and answers questions
// about that asset. Nearly every query of ResourceFormatImporter goes through _get_path_and_type,
// which parses the ".import" file into a new ImportRemap; the query then returns one field or
// hands the remapped path to ResourceLoader. The importer list serves extension queries, the
// choice of an importer for a file not yet imported, and the check whether an empty path is
// acceptable. ResourceFormatImporterSaver works apart from this, rewriting the UID key through
// ConfigFile.
void ResourceImporter::_bind_methods() {
	ClassDB::bind_integer_constant(get_class_static(), "ImportOrder", "IMPORT_ORDER_DEFAULT", IMPORT_ORDER_DEFAULT);
	ClassDB::bind_integer_constant(get_class_static(), "ImportOrder", "IMPORT_ORDER_SCENE", IMPORT_ORDER_SCENE);
}

ResourceFormatImporter *ResourceFormatImporter::singleton = nullptr;

ResourceFormatImporter::ResourceFormatImporter() {
	singleton = this;
}

ResourceFormatImporter::~ResourceFormatImporter() {
	// A later instance replaces the pointer in its constructor, so destroying an earlier one must
	// leave it alone.
	if (singleton == this) {
		singleton = nullptr;
	}
}

// Reads assignments until the first tag other than "remap", the end of the file or a parse error.
// r_remap is filled as keys arrive, so fields read before a failure stay set. p_load allows a
// compressed variant the platform lacks but Image can decompress; the metadata queries pass false
// and see just a natively supported path. r_valid may be null; it becomes false when the file
// can't be opened, otherwise true unless a "valid" key overrides it.
Error ResourceFormatImporter::_get_path_and_type(const String &p_path, ImportRemap &r_remap, bool p_load, bool *r_valid) const {
	Error err;
	Ref<FileAccess> f = FileAccess::open(p_path + ".import", FileAccess::READ, &err);
	if (f.is_null()) {
		if (r_valid) {
			*r_valid = false;
		}
		return err;
	}
	if (r_valid) {
		*r_valid = true;
	}
	VariantParser::StreamFile stream;
	stream.file = f;
	int lines = 0;
	String error_text;
	bool path_found = false;
	String fallback_path;

	// The fallback waits until the section ends, because a natively supported path may still
	// follow the decompressable one.
	auto apply_fallback = [&]() {
		if (p_load && !path_found && !fallback_path.is_empty()) {
			print_verbose(vformat("No natively supported texture format found for %s, using decompressable format %s.", p_path, fallback_path));
			r_remap.path = fallback_path;
			return true;
		}
		return false;
	};

	while (true) {
		// These are declared inside the loop so that assign starts empty on each pass; an empty
		// assign is how a tag is told from an assignment below.
		VariantParser::Tag next_tag;
		String assign;
		Variant value;
		// Values here never create objects or load files.
		err = VariantParser::read_tag_or_assignment(&stream, lines, error_text, next_tag, assign, value, nullptr, true, false);
		// A file may end without another section. It then counts as read, and the checks on type
		// and path further down don't run.
		if (err == ERR_FILE_EOF) {
			apply_fallback();
			return OK;
		}
		if (err != OK) {
			ERROR_MSG(vformat("ResourceFormatImporter::load - %s.import:%d error: %s.", p_path, int64_t(lines), error_text));
			return err;
		}
		if (!assign.is_empty()) {
			// The first supported feature wins. With "path.s3tc" the slice after the dot is
			// "s3tc"; if the OS reports that feature, its value becomes the path and later "path"
			// keys are ignored. Otherwise the first decompressable variant is remembered.
			if (!path_found && assign.begins_with("path.") && r_remap.path.is_empty()) {
				const String feature = assign.get_slicec('.', 1);
				if (OS::get_singleton() && OS::get_singleton()->has_feature(feature)) {
					r_remap.path = value;
					path_found = true;
				} else if (p_load && Image::can_decompress(feature) && fallback_path.is_empty()) {
					fallback_path = value;
				}
			} else if (!path_found && assign == "path") {
				r_remap.path = value;
				path_found = true;
			} else if (assign == "type") {
				r_remap.type = ClassDB::resolve_class_alias(String(value));
			} else if (assign == "importer") {
				r_remap.importer = value;
			} else if (assign == "uid") {
				r_remap.uid = ResourceUID::get_singleton() ? ResourceUID::get_singleton()->text_to_id(value) : ResourceUID::INVALID_ID;
			} else if (assign == "group_file") {
				r_remap.group_file = value;
			} else if (assign == "metadata") {
				r_remap.metadata = value;
			} else if (assign == "valid") {
				if (r_valid) {
					*r_valid = value;
				}
			}
		} else if (next_tag.name != "remap") {
			// Another section has begun, so the remap data is complete and can be judged. A
			// fallback path is accepted first, before the type is looked at.
			if (apply_fallback()) {
				return OK;
			}
			if (r_remap.type.is_empty()) {
				return ERR_FILE_CORRUPT;
			}
			if (!r_remap.path.is_empty()) {
				return OK;
			}
			if (r_remap.importer.is_empty()) {
				return ERR_FILE_CORRUPT;
			}
			const Ref<ResourceImporter> importer = find_importer_by_name(r_remap.importer);
			// An empty path is fine for an importer that writes no file. An importer that isn't
			// registered can't vouch for that, so the result is ERR_FILE_CORRUPT.
			if (importer.is_valid() && importer->get_save_extension().is_empty()) {
				return OK;
			}
			return ERR_FILE_CORRUPT;
		}
	}
}

Ref<Resource> ResourceFormatImporter::load(const String &p_path, const String &, Error *r_error, bool p_use_sub_threads, std::atomic<float> *r_progress, CacheMode p_cache_mode) {
	ImportRemap remap;
	const Error err = _get_path_and_type(p_path, remap, true);
	if (err != OK) {
		if (r_error) {
			*r_error = err;
		}
		return Ref<Resource>();
	}
	// The imported file is what gets loaded; the source path goes along with it, as does the type
	// named in the ".import" file.
	return ResourceLoader::_load(remap.path, p_path, remap.type, p_cache_mode, r_error, p_use_sub_threads, r_progress);
}

bool ResourceFormatImporter::exists(const String &p_path) const {
	return FileAccess::exists(p_path + ".import");
}

// Importers may share an extension, so each is added once per call: two that both handle "png"
// yield one entry. Entries already in p_extensions aren't compared.
void ResourceFormatImporter::get_recognized_extensions(List<String> *p_extensions) const {
	Vector<String> seen;
	for (const Ref<ResourceImporter> &importer : importers) {
		List<String> local;
		importer->get_recognized_extensions(&local);
		for (const String &E : local) {
			if (!seen.has(E)) {
				seen.push_back(E);
				p_extensions->push_back(E);
			}
		}
	}
}

void ResourceFormatImporter::get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const {
	if (p_type.is_empty()) {
		get_recognized_extensions(p_extensions);
		return;
	}
	Vector<String> seen;
	for (const Ref<ResourceImporter> &importer : importers) {
		const String produced = importer->get_resource_type();
		// Keeps importers whose product is p_type or derives from it; those that name no product
		// are passed over.
		if (produced.is_empty() || !ClassDB::is_parent_class(produced, p_type)) {
			continue;
		}
		List<String> local;
		importer->get_recognized_extensions(&local);
		for (const String &E : local) {
			if (!seen.has(E)) {
				seen.push_back(E);
				p_extensions->push_back(E);
			}
		}
	}
}

bool ResourceFormatImporter::recognize_path(const String &p_path, const String &) const {
	return FileAccess::exists(p_path + ".import");
}

void ResourceFormatImporter::get_classes_used(const String &p_path, HashSet<StringName> *r_classes) {
	ImportRemap remap;
	if (_get_path_and_type(p_path, remap, false) == OK) {
		ResourceLoader::get_classes_used(remap.path, r_classes);
	}
}

String ResourceFormatImporter::get_resource_type(const String &p_path) const {
	ImportRemap remap;
	return _get_path_and_type(p_path, remap, false) == OK ? remap.type : String();
}

String ResourceFormatImporter::get_resource_script_class(const String &p_path) const {
	ImportRemap remap;
	return _get_path_and_type(p_path, remap, false) == OK ? ResourceLoader::get_resource_script_class(remap.path) : String();
}

// The error is ignored on purpose of the result: a UID read before a failure is still returned,
// and a missing file leaves INVALID_ID.
ResourceUID::ID ResourceFormatImporter::get_resource_uid(const String &p_path) const {
	ImportRemap remap;
	_get_path_and_type(p_path, remap, false);
	return remap.uid;
}

void ResourceFormatImporter::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	ImportRemap remap;
	if (_get_path_and_type(p_path, remap, false) == OK) {
		ResourceLoader::get_dependencies(remap.path, p_dependencies, p_add_types);
	}
}

bool ResourceFormatImporter::is_import_valid(const String &p_path) const {
	bool valid = true;
	ImportRemap remap;
	_get_path_and_type(p_path, remap, false, &valid);
	return valid;
}

// An existing ".import" file decides by the importer it names, with no second try by extension if
// that fails. Only a source without one is matched by extension. No importer gives 0, the same as
// IMPORT_ORDER_DEFAULT.
int ResourceFormatImporter::get_import_order(const String &p_path) const {
	Ref<ResourceImporter> importer;
	if (FileAccess::exists(p_path + ".import")) {
		ImportRemap remap;
		if (_get_path_and_type(p_path, remap, false) == OK) {
			importer = find_importer_by_name(remap.importer);
		}
	} else {
		importer = find_importer_for_file(p_path);
	}
	return importer.is_valid() ? importer->get_import_order() : 0;
}

String ResourceFormatImporter::get_import_group_file(const String &p_path) const {
	bool valid = true;
	ImportRemap remap;
	_get_path_and_type(p_path, remap, false, &valid);
	return valid ? remap.group_file : String();
}

Variant ResourceFormatImporter::get_import_metadata(const String &p_path) const {
	ImportRemap remap;
	return _get_path_and_type(p_path, remap, false) == OK ? remap.metadata : Variant();
}

String ResourceFormatImporter::get_imported_path(const String &p_path) const {
	ImportRemap remap;
	return _get_path_and_type(p_path, remap, false) == OK ? remap.path : String();
}

Ref<ResourceImporter> ResourceFormatImporter::find_importer_by_name(const String &p_name) const {
	for (const Ref<ResourceImporter> &importer : importers) {
		if (importer->get_importer_name() == p_name) {
			return importer;
		}
	}
	return Ref<ResourceImporter>();
}

// Picks the highest priority among importers whose extension ends the path, ignoring case. The
// comparison is strict and starts from 0, so on a tie the importer added first stays, and one with
// priority 0 or less is never chosen.
Ref<ResourceImporter> ResourceFormatImporter::find_importer_for_file(const String &p_path) const {
	Ref<ResourceImporter> best;
	float best_priority = 0.0f;
	for (const Ref<ResourceImporter> &importer : importers) {
		List<String> local;
		importer->get_recognized_extensions(&local);
		for (const String &E : local) {
			if (p_path.right(E.length()).nocasecmp_to(E) == 0) {
				if (importer->get_priority() > best_priority) {
					best_priority = importer->get_priority();
					best = importer;
				}
				// One matching extension is enough; the rest of this importer's list can't change
				// its priority.
				break;
			}
		}
	}
	return best;
}

// Loads the whole file, changes one key and saves it, so the other sections and keys are kept. If
// loading fails, nothing is written.
Error ResourceFormatImporterSaver::set_uid(const String &p_path, ResourceUID::ID p_uid) {
	Ref<ConfigFile> cf;
	cf.instantiate();
	const Error err = cf->load(p_path + ".import");
	if (err != OK) {
		return err;
	}
	cf->set_value("remap", "uid", ResourceUID::get_singleton() ? ResourceUID::get_singleton()->id_to_text(p_uid) : String());
	// A failed write is reported, not answered with OK.
	return cf->save(p_path + ".import");
}
