// JSON files through the resource system. The saver writes beside the target and moves the
// finished file over it, so a failed save keeps the old file.
#include "core/io/json_resource_format.h"

#include "core/io/file_access.h"
#include "core/io/json.h"
#include "core/io/resource_file_replace.h"

// Each failure returns an empty reference and puts the reason in r_error when the caller gave one:
// ERR_FILE_NOT_FOUND for a missing path, otherwise the parser's own code, with its line and
// message going to the error log.
Ref<Resource> ResourceFormatLoaderJSON::load(const String &p_path, const String &, Error *r_error, bool, std::atomic<float> *, CacheMode) {
	if (r_error) {
		*r_error = ERR_FILE_CANT_OPEN;
	}
	if (!FileAccess::exists(p_path)) {
		if (r_error) {
			*r_error = ERR_FILE_NOT_FOUND;
		}
		return Ref<Resource>();
	}
	Ref<JSON> json;
	json.instantiate();
	const Error err = json->parse(FileAccess::get_file_as_string(p_path), false);
	if (err != OK) {
		ERROR_MSG("Error parsing JSON file at '" + p_path + "', on line " + itos(json->get_error_line()) + ": " + json->get_error_message());
		if (r_error) {
			*r_error = err;
		}
		return Ref<Resource>();
	}
	if (r_error) {
		*r_error = OK;
	}
	return json;
}

void ResourceFormatLoaderJSON::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("json");
}

bool ResourceFormatLoaderJSON::handles_type(const String &p_type) const {
	return p_type == "JSON";
}

String ResourceFormatLoaderJSON::get_resource_type(const String &p_path) const {
	// The extension is lowercased first, so "a.JSON" also gives "JSON"; other extensions give an
	// empty string.
	return p_path.get_extension().to_lower() == "json" ? "JSON" : String();
}

Error ResourceFormatSaverJSON::save(const Ref<Resource> &p_resource, const String &p_path, uint32_t) {
	const JSON *json = Object::down_cast<JSON>(p_resource.ptr());
	CHECK_NULL_V(json, ERR_INVALID_PARAMETER);
	const String source = json->get_parsed_text();
	// Kept source text is written back unchanged; without it the value is written with tab
	// indents, unsorted keys and full precision.
	const String text = source.is_empty() ? JSON::stringify(json->get_data(), "\t", false, true) : source;

	const String written = p_path + ".saving";
	Error err;
	Ref<FileAccess> f = FileAccess::open(written, FileAccess::WRITE, &err);
	CHECK_FAIL_V_MSG(err != OK || f.is_null(), err != OK ? err : ERR_CANT_CREATE, vformat("Cannot save json '%s'.", p_path));
	f->store_string(text);
	// Read before closing, so a failed store is not hidden by the close; ERR_FILE_EOF does not
	// count as a failure.
	const Error werr = f->get_error();
	if (werr == OK || werr == ERR_FILE_EOF) {
		f->close();
	}
	// Closing can flush buffered data, so the error is read a second time.
	const Error cerr = f->get_error();
	// The handle is released before the file is discarded or moved, since some platforms refuse
	// either while it is open.
	f.unref();
	if ((werr != OK && werr != ERR_FILE_EOF) || (cerr != OK && cerr != ERR_FILE_EOF)) {
		resource_file_discard(written);
		return ERR_CANT_CREATE;
	}
	return resource_file_replace(written, p_path);
}

bool ResourceFormatSaverJSON::recognize(const Ref<Resource> &p_resource) const {
	return p_resource.is_valid() && p_resource->get_class() == "JSON";
}

void ResourceFormatSaverJSON::get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const {
	// A null or non-JSON resource leaves the list unchanged.
	if (Object::down_cast<JSON>(p_resource.ptr())) {
		p_extensions->push_back("json");
	}
}
