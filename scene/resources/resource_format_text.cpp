// Reader, queries, rewrites and writer of the text resource format. Values go through the text
// value parser and writer; this file adds the sections, the reference hooks and the file layout.
// Saves and rewrites write a copy beside the file and move it over the old one only when
// complete, so a failure never leaves a partly written file in its place.
#include "scene/resources/resource_format_text.h"

#include "core/io/dir_access.h"
#include "core/io/missing_resource.h"
#include "core/io/resource_file_replace.h"
#include "core/variant/dictionary.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/variant/variant_parser.h"
#include "scene/property_utils.h"
#include "scene/resources/packed_scene.h"

namespace {

// The highest format number that open() and the header queries accept, and the number assumed when
// a header has no format field. save() writes it only when the content needs it.
constexpr int TEXT_FORMAT_VERSION = 4;
// The number save() writes while compatible_format stays true. The lower number leaves the file
// readable by a loader whose limit is 3, so one large byte array or a packed Vector4 array is
// enough to raise the file to 4.
constexpr int TEXT_FORMAT_VERSION_COMPAT = 3;

String text_local_path(const String &p_path) {
	return ResourceLoader::_to_local_path(p_path);
}

ResourceUID *text_uid_table() {
	return ResourceUID::get_singleton();
}

// Works without a UID table: every text then gives INVALID_ID, and callers go on with the plain
// path.
ResourceUID::ID text_uid_from_text(const String &p_text) {
	return text_uid_table() ? text_uid_table()->text_to_id(p_text) : ResourceUID::INVALID_ID;
}

String text_uid_to_text(ResourceUID::ID p_id) {
	return text_uid_table() ? text_uid_table()->id_to_text(p_id) : String("uid://<invalid>");
}

// A text can decode to an id that the table has no entry for. Callers test this before
// get_id_path(), and keep the path written in the file when it is false.
bool text_uid_known(ResourceUID::ID p_id) {
	return p_id != ResourceUID::INVALID_ID && text_uid_table() && text_uid_table()->has_id(p_id);
}

// A MissingResource stands in for a class that could not be created. Writing the original class
// name keeps the type in the file, so a save does not turn the resource into a MissingResource on
// disk.
String text_class_name(const Ref<Resource> &p_resource) {
	const MissingResource *missing = Object::down_cast<MissingResource>(p_resource.ptr());
	return missing ? missing->get_original_class() : p_resource->get_class();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reader

ResourceLoaderText::ResourceLoaderText() {
	// Read-ahead stays off unless a load turns it on: the rewrites rely on the file position
	// standing right after the last character consumed.
	stream.buffered = false;
}

// Prints error_text with the current line, so callers set error_text first. It does not touch
// error, which each caller sets itself, before or after this call.
void ResourceLoaderText::_printerr() {
	err_print_error("ResourceLoaderText::_printerr", __FILE__, __LINE__, vformat("%s:%d - Parse Error: %s.", local_path, int64_t(lines), error_text));
}

// Plain function for the parser's hook table. p_self is the context pointer that open() stores in
// hooks, so it is the loader itself.
Error ResourceLoaderText::_parse_sub_resource(void *p_self, VariantParser::Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err_str) {
	return static_cast<ResourceLoaderText *>(p_self)->_parse_sub_resource_impl(p_stream, r_res, r_line, r_err_str);
}

Error ResourceLoaderText::_parse_ext_resource(void *p_self, VariantParser::Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err_str) {
	return static_cast<ResourceLoaderText *>(p_self)->_parse_ext_resource_impl(p_stream, r_res, r_line, r_err_str);
}

namespace {

// Reads "<string or number>)" and gives the id; the messages are the format's.
Error text_read_reference_id(VariantParser::Stream *p_stream, int &r_line, String &r_err_str, const char *p_expected, String &r_id) {
	VariantParser::Token token;
	VariantParser::read_token(p_stream, token, r_line, r_err_str);
	if (token.type != VariantParser::TK_NUMBER && token.type != VariantParser::TK_STRING) {
		r_err_str = p_expected;
		return ERR_PARSE_ERROR;
	}
	r_id = token.value;
	return OK;
}

// Called after the id was handled. Consuming the parenthesis leaves the stream right behind the
// reference, where the value parser goes on.
Error text_read_reference_close(VariantParser::Stream *p_stream, int &r_line, String &r_err_str) {
	VariantParser::Token token;
	VariantParser::read_token(p_stream, token, r_line, r_err_str);
	if (token.type != VariantParser::TK_PARENTHESIS_CLOSE) {
		r_err_str = "Expected ')'";
		return ERR_PARSE_ERROR;
	}
	return OK;
}

} // namespace

// Used when only class names are wanted: it consumes the reference exactly as the real hook does
// but gives a null resource, so values that name sub-resources parse without any of them having
// been created.
Error ResourceLoaderText::_parse_sub_resource_dummy(void *, VariantParser::Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err_str) {
	String id;
	Error err = text_read_reference_id(p_stream, r_line, r_err_str, "Expected number (old style) or string (sub-resource index)", id);
	if (err != OK) {
		return err;
	}
	r_res.unref();
	return text_read_reference_close(p_stream, r_line, r_err_str);
}

Error ResourceLoaderText::_parse_ext_resource_dummy(void *, VariantParser::Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err_str) {
	String id;
	Error err = text_read_reference_id(p_stream, r_line, r_err_str, "Expected number (old style sub-resource index) or String (ext-resource ID)", id);
	if (err != OK) {
		return err;
	}
	r_res.unref();
	return text_read_reference_close(p_stream, r_line, r_err_str);
}

// The id must belong to a [sub_resource] section that load() has already reached, since
// int_resources is filled section by section. A reference to a later section fails with
// ERR_INVALID_PARAMETER. The writer meets this by storing a resource after those it uses.
Error ResourceLoaderText::_parse_sub_resource_impl(VariantParser::Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err_str) {
	String id;
	Error err = text_read_reference_id(p_stream, r_line, r_err_str, "Expected number (old style sub-resource index) or string", id);
	if (err != OK) {
		return err;
	}
	CHECK_FAIL_V(!int_resources.has(id), ERR_INVALID_PARAMETER);
	r_res = int_resources[id];
	return text_read_reference_close(p_stream, r_line, r_err_str);
}

// Finishes the load that load() started for this id. An unknown id is a parse error, while a known
// id whose load could not be started gives null without an error, because its absence was already
// reported when the tag was read.
Error ResourceLoaderText::_parse_ext_resource_impl(VariantParser::Stream *p_stream, Ref<Resource> &r_res, int &r_line, String &r_err_str) {
	String id;
	Error err = text_read_reference_id(p_stream, r_line, r_err_str, "Expected number (old style sub-resource index) or String (ext-resource ID)", id);
	if (err != OK) {
		return err;
	}
	Error result = OK;
	if (!skip_references) {
		ExtResource *ext = ext_resources.getptr(id);
		if (!ext) {
			r_err_str = "Can't load cached ext-resource id: " + id;
			return ERR_PARSE_ERROR;
		}
		if (ext->load_token.is_valid()) {
			Error load_err = OK;
			// Collects the result of the load begun at the [ext_resource] tag. With threaded
			// loading this is where the parser may have to wait for it.
			const Ref<Resource> res = ResourceLoader::_load_complete(*ext->load_token.ptr(), &load_err);
			if (res.is_valid()) {
				r_res = res;
			} else {
				r_res.unref();
				result = load_err;
				// While the loader is clearing its tasks a failed load is expected, so it is
				// neither printed nor reported as a broken dependency. The load's own error is
				// still returned.
				if (!ResourceLoader::is_clearing_tasks()) {
					if (ResourceLoader::get_abort_on_missing_resources()) {
						error = ERR_FILE_MISSING_DEPENDENCIES;
						error_text = "[ext_resource] referenced non-existent resource at: " + ext->path;
						_printerr();
						result = ERR_FILE_MISSING_DEPENDENCIES;
					} else {
						ResourceLoader::notify_dependency_error(local_path, ext->path, ext->type);
					}
				}
			}
		} else {
			r_res.unref();
		}
	} else {
		r_res.unref();
	}
	// The parenthesis is read even after a failed load, so the stream is in the right place if the
	// parser chooses to go on. A syntax error here takes precedence over the load's error.
	err = text_read_reference_close(p_stream, r_line, r_err_str);
	if (err != OK) {
		return err;
	}
	return result;
}

// Resets the reading state, checks the header tag and fills the file's type, format and UID.
// Unless p_skip_first_tag is set it also reads the first body tag into current_tag, which load(),
// get_dependencies() and get_classes_used() start from. Failures are left in error, so callers
// check that and not a return value.
void ResourceLoaderText::open(Ref<FileAccess> p_f, bool p_skip_first_tag) {
	error = OK;
	lines = 1;
	f = p_f;
	// A UTF-8 byte order mark is stepped over only at the very start of the file. When the three
	// bytes are something else they belong to the header, so the position goes back to 0.
	if (f->get_position() == 0 && f->get_length() > 3) {
		uint8_t bom[3] = {};
		f->get_buffer(bom, 3);
		if (!(bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF)) {
			f->seek(0);
		}
	}
	stream.file = f;
	is_scene_file = false;
	// Because this is cleared here, callers that want references skipped must set it after open(),
	// not before.
	skip_references = false;

	VariantParser::Tag tag;
	error = VariantParser::read_tag(&stream, lines, error_text, tag);
	if (error != OK) {
		_printerr();
		return;
	}
	if (tag.fields.has("format")) {
		format_version = int(tag.fields["format"]);
		// Older numbers are accepted as they are. A newer one is refused, since its values might
		// use forms this parser does not know.
		if (format_version > TEXT_FORMAT_VERSION) {
			error_text = "Saved with newer format version";
			_printerr();
			error = ERR_FILE_UNRECOGNIZED;
			return;
		}
	} else {
		format_version = TEXT_FORMAT_VERSION;
	}
	if (tag.name == "qz_scene") {
		is_scene_file = true;
	} else if (tag.name == "qz_resource") {
		if (!tag.fields.has("type")) {
			error_text = "Missing 'type' field in 'qz_resource' tag";
			_printerr();
			error = ERR_PARSE_ERROR;
			return;
		}
		if (tag.fields.has("script_class")) {
			script_class = tag.fields["script_class"];
		}
		res_type = tag.fields["type"];
	} else {
		error_text = vformat("Unrecognized file type '%s'", tag.name);
		_printerr();
		error = ERR_PARSE_ERROR;
		return;
	}
	file_uid = tag.fields.has("uid") ? text_uid_from_text(tag.fields["uid"]) : ResourceUID::INVALID_ID;

	// The dependency and UID rewrites pass true, since they need the file position to stand
	// directly behind the header's closing bracket. Reading one more tag would move it.
	if (!p_skip_first_tag) {
		const Error err = VariantParser::read_tag(&stream, lines, error_text, current_tag);
		if (err != OK) {
			error_text = "Unexpected end of file";
			_printerr();
			error = ERR_FILE_CORRUPT;
		}
	}
	hooks.context = this;
	hooks.parse_ext_resource = _parse_ext_resource;
	hooks.parse_sub_resource = _parse_sub_resource;
	hooks.parse_resource = nullptr;
}

// Array and dictionary values can come from the file with other element types than the property
// has. The property's present value supplies the wanted types, and the read value is rebuilt with
// them before it is set. When the property cannot be read, or holds another type, the value passes
// through unchanged.
void ResourceLoaderText::_apply_container_typing(Object *p_target, const StringName &p_name, Variant &r_value) {
	if (r_value.get_type() == Variant::ARRAY) {
		bool valid = false;
		const Variant current = p_target->get(p_name, &valid);
		if (valid && current.get_type() == Variant::ARRAY) {
			const Array cur = current;
			const Array arr = r_value;
			if (!cur.is_same_typed(arr)) {
				r_value = Array(arr, cur.get_typed_builtin(), cur.get_typed_class_name(), cur.get_typed_script());
			}
		}
	} else if (r_value.get_type() == Variant::DICTIONARY) {
		bool valid = false;
		const Variant current = p_target->get(p_name, &valid);
		if (valid && current.get_type() == Variant::DICTIONARY) {
			const Dictionary cur = current;
			const Dictionary dict = r_value;
			if (!cur.is_same_typed(dict)) {
				r_value = Dictionary(dict, cur.get_typed_key_builtin(), cur.get_typed_key_class_name(), cur.get_typed_key_script(), cur.get_typed_value_builtin(), cur.get_typed_value_class_name(), cur.get_typed_value_script());
			}
		}
	}
}

// Uses a second file handle, so the parser's own position is untouched. It matches line beginnings
// instead of parsing: one step for each [sub_resource and one for the first [resource] or [node
// line. A file with three sub-resources and five nodes therefore counts 4.
void ResourceLoaderText::_count_resources() {
	Ref<FileAccess> counter = FileAccess::open(local_path, FileAccess::READ);
	if (counter.is_null()) {
		return;
	}
	progress_total = 0;
	progress_done = 0;
	bool main_seen = false;
	while (!counter->eof_reached()) {
		const String line = counter->get_line().strip_edges();
		if (line.begins_with("[sub_resource ")) {
			progress_total++;
		} else if (!main_seen && (line.begins_with("[resource]") || line.begins_with("[node "))) {
			progress_total++;
			main_seen = true;
		}
	}
}

namespace {

// Creates an object of p_type that must be a resource; r_err_text is set when it is not.
Ref<Resource> text_create_resource(const String &p_type, String &r_err_text) {
	Object *obj = ClassDB::instantiate(p_type);
	if (!obj) {
		r_err_text = vformat("Can't create sub resource of type '%s'", p_type);
		return Ref<Resource>();
	}
	Resource *r = Object::down_cast<Resource>(obj);
	if (!r) {
		r_err_text = vformat("Can't create sub resource of type '%s' as it's not a resource type", p_type);
		// The object is no resource, so no reference will free it: free it here.
		memdelete(obj);
		return Ref<Resource>();
	}
	return Ref<Resource>(r);
}

} // namespace

// Runs after open() and consumes the sections in their fixed order: external resources,
// sub-resources, then either the main resource or the node sections. Each section ends by leaving
// the following tag in current_tag, which decides the next step. The result is left in resource.
Error ResourceLoaderText::load() {
	// A failed open() ends here, which is why the format loader can call open() and load() one
	// after the other without a check between them.
	if (error != OK) {
		return error;
	}
	if (progress) {
		_count_resources();
	}
	auto count_progress = [&]() {
		progress_done++;
		if (progress && progress_total > 0) {
			*progress = float(progress_done) / float(progress_total);
		}
	};

	while (current_tag.name == "ext_resource") {
		static const char *const required[3] = { "path", "type", "id" };
		for (const char *key : required) {
			if (!current_tag.fields.has(key)) {
				error = ERR_FILE_CORRUPT;
				error_text = vformat("Missing '%s' in external resource tag", key);
				_printerr();
				return error;
			}
		}
		String path = current_tag.fields["path"];
		const String type = current_tag.fields["type"];
		const String id = current_tag.fields["id"];
		if (current_tag.fields.has("uid")) {
			const String uid_text = current_tag.fields["uid"];
			const ResourceUID::ID uid = text_uid_from_text(uid_text);
			// A UID that the table knows beats the written path, so a file that was moved is still
			// found. With an unknown UID the written path is used and only a warning is printed.
			if (text_uid_known(uid)) {
				path = text_uid_table()->get_id_path(uid);
			} else {
				err_print_error("ResourceLoaderText::load", __FILE__, __LINE__, local_path + ":" + itos(lines) + " - ext_resource, invalid UID: " + uid_text + " - using text path instead: " + path, "", false, ERROR_TYPE_WARNING);
			}
		}
		if (!path.contains("://") && path.is_relative_path()) {
			path = text_local_path(local_path.get_base_dir().path_join(path));
		}
		ExtResource ext;
		ext.path = path;
		ext.type = type;
		// Only starts the load. All external loads are under way before the first value is parsed,
		// so with sub-threads they can run side by side. _parse_ext_resource_impl() collects each
		// one when a value first needs it.
		ext.load_token = ResourceLoader::_load_start(path, type, load_externals_threaded ? ResourceLoader::THREAD_MODE_POOL_SUB_TASKS : ResourceLoader::THREAD_MODE_CALLER, external_cache_mode);
		if (ext.load_token.is_null()) {
			if (ResourceLoader::get_abort_on_missing_resources()) {
				error = ERR_FILE_CORRUPT;
				error_text = "[ext_resource] referenced non-existent resource at: " + path;
				_printerr();
				return error;
			}
			ResourceLoader::notify_dependency_error(local_path, path, type);
		}
		// Stored even when the load could not start. A later reference then finds the id with an
		// empty token and reads as null, instead of failing as an unknown id.
		ext_resources[id] = ext;
		error = VariantParser::read_tag(&stream, lines, error_text, current_tag, &hooks);
		if (error != OK) {
			_printerr();
			return error;
		}
	}

	while (current_tag.name == "sub_resource") {
		static const char *const required[2] = { "type", "id" };
		for (const char *key : required) {
			if (!current_tag.fields.has(key)) {
				error = ERR_FILE_CORRUPT;
				error_text = vformat("Missing '%s' in sub resource tag", key);
				_printerr();
				return error;
			}
		}
		const String type = current_tag.fields["type"];
		const String id = current_tag.fields["id"];
		const String path = local_path + "::" + id;

		Ref<Resource> res;
		bool do_assign = false;
		// In replace mode an existing object of the same class is emptied and refilled, so holders
		// of the old reference see the new values.
		if (cache_mode == ResourceFormatLoader::CACHE_MODE_REPLACE && ResourceCache::contains(path)) {
			const Ref<Resource> cached = ResourceCache::lookup(path);
			if (cached.is_valid() && cached->get_class() == type) {
				cached->reset_state();
				res = cached;
				do_assign = true;
			}
		}
		if (res.is_null()) {
			// Outside ignore mode a resource that is already cached is taken as it stands.
			// do_assign stays false, so its live property values are not overwritten by those in
			// the file.
			const Ref<Resource> cached = cache_mode != ResourceFormatLoader::CACHE_MODE_IGNORE ? ResourceCache::lookup(path) : Ref<Resource>();
			if (cached.is_valid()) {
				res = cached;
			} else {
				res = text_create_resource(type, error_text);
				if (res.is_null()) {
					_printerr();
					error = ERR_FILE_CORRUPT;
					return error;
				}
				do_assign = true;
			}
		}
		count_progress();
		// Registered before its properties are read, so a value inside this section may already
		// refer to the resource itself.
		int_resources[id] = res;
		if (do_assign) {
			// Ignore mode records the path on the object without going through set_path(), which
			// would enter it in the cache. In replace mode set_path() is told to take the path
			// over from whatever held it.
			if (cache_mode == ResourceFormatLoader::CACHE_MODE_IGNORE) {
				res->set_path_cache(path);
			} else {
				res->set_path(path, cache_mode == ResourceFormatLoader::CACHE_MODE_REPLACE);
			}
			res->set_scene_unique_id(id);
		}

		// The lines are parsed even when nothing is assigned, because the stream must reach the
		// next tag. An empty assign means that a tag was read, and it is now in current_tag.
		while (true) {
			String assign;
			Variant value;
			error = VariantParser::read_tag_or_assignment(&stream, lines, error_text, current_tag, assign, value, &hooks);
			if (error != OK) {
				_printerr();
				return error;
			}
			if (assign.is_empty()) {
				break;
			}
			if (do_assign) {
				_apply_container_typing(res.ptr(), assign, value);
				res->set(assign, value);
			}
		}
	}

	if (current_tag.name != "resource") {
		// Node sections belong to scene files only. _load_scene_body() reads the rest of the file
		// from this tag on and sets resource itself.
		if (current_tag.name == "node") {
			if (!is_scene_file) {
				error_text = "Unexpected 'node' tag in a resource file";
				_printerr();
				error = ERR_FILE_CORRUPT;
				return error;
			}
			error = _load_scene_body();
			return error;
		}
		error_text = vformat("Unknown tag '%s' in file", current_tag.name);
		_printerr();
		error = ERR_FILE_CORRUPT;
		return error;
	}
	if (is_scene_file) {
		error_text = "Unexpected 'resource' tag in a scene file";
		_printerr();
		error = ERR_FILE_CORRUPT;
		return error;
	}

	// An object supplied by the loader for this path is filled first of all. Next comes a cached
	// object of the same class in replace mode, and last a newly created one.
	resource = ResourceLoader::get_resource_ref_override(local_path);
	if (resource.is_null() && cache_mode == ResourceFormatLoader::CACHE_MODE_REPLACE) {
		const Ref<Resource> cached = ResourceCache::lookup(local_path);
		if (cached.is_valid() && cached->get_class() == res_type) {
			cached->reset_state();
			resource = cached;
		}
	}
	if (resource.is_null()) {
		resource = text_create_resource(res_type, error_text);
		if (resource.is_null()) {
			_printerr();
			error = ERR_FILE_CORRUPT;
			return error;
		}
	}

	while (true) {
		String assign;
		Variant value;
		error = VariantParser::read_tag_or_assignment(&stream, lines, error_text, current_tag, assign, value, &hooks);
		if (error != OK) {
			// The end of the file is the normal end of the main resource, not an error. The path
			// is set only now, after all properties were read, so a file that fails halfway does
			// not put a half-filled main resource in the cache.
			if (error == ERR_FILE_EOF) {
				error = OK;
				if (cache_mode == ResourceFormatLoader::CACHE_MODE_IGNORE) {
					resource->set_path_cache(local_path);
				} else {
					if (!ResourceCache::contains(local_path)) {
						resource->set_path(local_path);
					}
					resource->mark_translation_remapped(false);
				}
				break;
			}
			_printerr();
			return error;
		}
		// The main resource is the last section, so any tag after it makes the file corrupt.
		if (assign.is_empty()) {
			error = ERR_FILE_CORRUPT;
			error_text = "Extra tag found when parsing main resource file";
			_printerr();
			return error;
		}
		_apply_container_typing(resource.ptr(), assign, value);
		resource->set(assign, value);
	}
	count_progress();
	error = OK;
	return OK;
}

// Walks the [ext_resource] tags alone and stops at the first other tag, loading nothing. On an
// error the entries gathered so far stay in p_dependencies.
void ResourceLoaderText::get_dependencies(Ref<FileAccess> p_f, List<String> *p_dependencies, bool p_add_types) {
	open(p_f);
	skip_references = true;
	if (error != OK) {
		ERROR_MSG("Condition \"error != OK\" is true.");
		return;
	}
	while (current_tag.name == "ext_resource") {
		if (!current_tag.fields.has("type")) {
			error = ERR_FILE_CORRUPT;
			error_text = "Missing 'type' in external resource tag";
			_printerr();
			return;
		}
		if (!current_tag.fields.has("id")) {
			error = ERR_FILE_CORRUPT;
			error_text = "Missing 'id' in external resource tag";
			_printerr();
			return;
		}
		String path = current_tag.fields.has("path") ? String(current_tag.fields["path"]) : String();
		const String type = current_tag.fields["type"];
		String fallback;
		// Unlike load(), this gives the UID text even when the table does not know the id. The
		// written path goes along as the fallback.
		const ResourceUID::ID uid = current_tag.fields.has("uid") ? text_uid_from_text(current_tag.fields["uid"]) : ResourceUID::INVALID_ID;
		if (uid != ResourceUID::INVALID_ID) {
			fallback = path;
			path = text_uid_to_text(uid);
		} else if (!path.contains("://") && path.is_relative_path()) {
			path = text_local_path(local_path.get_base_dir().path_join(path));
		}
		if (p_add_types) {
			path += "::" + type;
		}
		if (!fallback.is_empty()) {
			if (!p_add_types) {
				path += "::";
			}
			path += "::" + fallback;
		}
		p_dependencies->push_back(path);

		const Error err = VariantParser::read_tag(&stream, lines, error_text, current_tag, &hooks);
		if (err != OK) {
			ERROR_MSG(error_text + " - " + itos(lines));
			error_text = "Unexpected end of file";
			_printerr();
			error = ERR_FILE_CORRUPT;
			return;
		}
	}
}

// Expects open() to have been called. Values are parsed with hooks that give null for every
// reference, so neither external files nor sub-resources are created while the class names are
// gathered.
Error ResourceLoaderText::get_classes_used(HashSet<StringName> *r_classes) {
	if (error != OK) {
		return error;
	}
	skip_references = true;
	VariantParser::ResourceHooks dummy;
	dummy.context = this;
	dummy.parse_ext_resource = _parse_ext_resource_dummy;
	dummy.parse_sub_resource = _parse_sub_resource_dummy;

	while (current_tag.name == "ext_resource") {
		error = VariantParser::read_tag(&stream, lines, error_text, current_tag, &dummy);
		if (error != OK) {
			_printerr();
			return error;
		}
	}
	// Reads property lines and drops their values until the next tag lands in current_tag. It
	// returns the end of the file as an error code, which the callers treat as a normal finish.
	auto skip_properties = [&]() -> Error {
		while (true) {
			String assign;
			Variant value;
			const Error err = VariantParser::read_tag_or_assignment(&stream, lines, error_text, current_tag, assign, value, &dummy);
			if (err != OK) {
				return err;
			}
			if (assign.is_empty()) {
				return OK;
			}
		}
	};
	while (current_tag.name == "sub_resource" || current_tag.name == "resource") {
		if (current_tag.name == "sub_resource") {
			if (!current_tag.fields.has("type")) {
				error = ERR_FILE_CORRUPT;
				error_text = "Missing 'type' in sub resource tag";
				_printerr();
				return error;
			}
			r_classes->insert(String(current_tag.fields["type"]));
		}
		// The main resource's class comes from the header, added by the format loader.
		const Error err = skip_properties();
		if (err == ERR_FILE_EOF) {
			return OK;
		}
		if (err != OK) {
			error = err;
			_printerr();
			return err;
		}
	}
	if (current_tag.name == "node" && !is_scene_file) {
		error = ERR_FILE_CORRUPT;
		error_text = "Unexpected 'node' tag in a resource file";
		_printerr();
		return error;
	}
	while (current_tag.name == "node") {
		// A node without a type comes from an instanced or inherited scene, so it names no class
		// of its own here.
		if (current_tag.fields.has("type")) {
			r_classes->insert(String(current_tag.fields["type"]));
		}
		const Error err = skip_properties();
		if (err == ERR_FILE_EOF) {
			return OK;
		}
		if (err != OK && err != ERR_FILE_MISSING_DEPENDENCIES) {
			error = err;
			_printerr();
			return err;
		}
	}
	return OK;
}

namespace {

// Reads only the header tag of a file (no byte-order-mark skip, as the header queries do).
bool text_read_header_tag(ResourceLoaderText &p_loader, Ref<FileAccess> p_f, VariantParser::Tag &r_tag, String &r_err) {
	p_loader.error = OK;
	p_loader.lines = 1;
	p_loader.f = p_f;
	p_loader.stream.file = p_f;
	p_loader.skip_references = true;
	const Error err = VariantParser::read_tag(&p_loader.stream, p_loader.lines, r_err, r_tag);
	if (err != OK) {
		p_loader.error_text = r_err;
		err_print_error("ResourceLoaderText::_printerr", __FILE__, __LINE__, vformat("%s:%d - Parse Error: %s.", p_loader.local_path, int64_t(p_loader.lines), r_err));
		return false;
	}
	return true;
}

} // namespace

// Gives an empty string when the header cannot be read, is too new or is of another kind. Scene
// headers carry no type, so their answer is fixed.
String ResourceLoaderText::read_header_type(Ref<FileAccess> p_f) {
	VariantParser::Tag tag;
	String err;
	if (!text_read_header_tag(*this, p_f, tag, err)) {
		return String();
	}
	if (tag.fields.has("format") && int(tag.fields["format"]) > TEXT_FORMAT_VERSION) {
		error_text = "Saved with newer format version";
		_printerr();
		return String();
	}
	if (tag.name == "qz_scene") {
		return "PackedScene";
	}
	if (tag.name != "qz_resource") {
		return String();
	}
	if (!tag.fields.has("type")) {
		error_text = "Missing 'type' field in 'qz_resource' tag";
		_printerr();
		return String();
	}
	return tag.fields["type"];
}

String ResourceLoaderText::read_header_script_class(Ref<FileAccess> p_f) {
	VariantParser::Tag tag;
	String err;
	if (!text_read_header_tag(*this, p_f, tag, err)) {
		return String();
	}
	if (tag.fields.has("format") && int(tag.fields["format"]) > TEXT_FORMAT_VERSION) {
		error_text = "Saved with newer format version";
		_printerr();
		return String();
	}
	if (tag.name == "qz_resource" && tag.fields.has("script_class")) {
		return tag.fields["script_class"];
	}
	return String();
}

ResourceUID::ID ResourceLoaderText::read_header_uid(Ref<FileAccess> p_f) {
	VariantParser::Tag tag;
	String err;
	if (!text_read_header_tag(*this, p_f, tag, err)) {
		return ResourceUID::INVALID_ID;
	}
	if (tag.fields.has("uid")) {
		return text_uid_from_text(tag.fields["uid"]);
	}
	return ResourceUID::INVALID_ID;
}

// Rebuilds the header from the fields open() filled, keeping the file's own format number. A
// header that had no format field gets number 4, the value open() assumed. With p_always_uid the
// uid field is written even for an invalid id.
String ResourceLoaderText::_header_text(ResourceUID::ID p_uid, bool p_always_uid) const {
	String text;
	if (is_scene_file) {
		text = "[qz_scene format=" + itos(format_version);
	} else {
		text = "[qz_resource type=\"" + res_type + "\"";
		if (!script_class.is_empty()) {
			text += " script_class=\"" + script_class + "\"";
		}
		text += " format=" + itos(format_version);
	}
	if (p_always_uid || p_uid != ResourceUID::INVALID_ID) {
		text += " uid=\"" + text_uid_to_text(p_uid) + "\"";
	}
	return text + "]";
}

// Copies the file to p_written_path with its [ext_resource] lines rebuilt through p_map, and
// leaves everything after them byte for byte as it was. r_written tells the caller whether a copy
// was begun and so has to be moved or discarded, also when an error is returned.
Error ResourceLoaderText::rename_dependencies(Ref<FileAccess> p_f, const String &p_path, const HashMap<String, String> &p_map, const String &p_written_path, bool &r_written) {
	r_written = false;
	open(p_f, true);
	CHECK_FAIL_V(error != OK, error);
	skip_references = true;

	const String base_path = local_path.get_base_dir();
	// End of the last tag that was handled. The loop must read one tag too far to find where the
	// external section stops, so the body copy goes back to this position. That relies on the
	// stream not reading ahead.
	uint64_t tag_end = f->get_position();
	Ref<FileAccess> fw;

	while (true) {
		const Error err = VariantParser::read_tag(&stream, lines, error_text, current_tag);
		if (err != OK) {
			error = ERR_FILE_CORRUPT;
			FAIL_V(error);
		}
		if (current_tag.name != "ext_resource") {
			break;
		}
		// The copy is created at the first external tag. A file without external resources has
		// nothing to rename and returns OK with r_written still false.
		if (fw.is_null()) {
			fw = FileAccess::open(p_written_path, FileAccess::WRITE);
			CHECK_FAIL_V_MSG(fw.is_null(), ERR_CANT_CREATE, vformat("Cannot create file '%s'.", p_written_path));
			r_written = true;
			ResourceUID::ID uid = file_uid;
			// A header without a UID receives the one known for the path, if there is one. Passing
			// false asks for no new id to be generated.
			if (uid == ResourceUID::INVALID_ID) {
				uid = ResourceSaver::get_resource_id_for_path(p_path, false);
			}
			fw->store_line(_header_text(uid, false) + "\n");
		}
		if (!current_tag.fields.has("path") || !current_tag.fields.has("id") || !current_tag.fields.has("type")) {
			error = ERR_FILE_CORRUPT;
			FAIL_V(error);
		}
		String path = current_tag.fields["path"];
		const String id = current_tag.fields["id"];
		const String type = current_tag.fields["type"];
		if (current_tag.fields.has("uid")) {
			const ResourceUID::ID uid = text_uid_from_text(current_tag.fields["uid"]);
			if (text_uid_known(uid)) {
				path = text_uid_table()->get_id_path(uid);
			}
		}
		bool relative = false;
		// Only a relative path is joined to the directory (as loading does); other absolute
		// forms stay as they are.
		if (!path.begins_with("res://") && path.is_relative_path()) {
			path = base_path.path_join(path).simplify_path();
			relative = true;
		}
		if (p_map.has(path)) {
			path = p_map[path];
		}
		const String full = path;
		if (relative) {
			path = base_path.relative_path_to_file(path);
		}
		String line = "[ext_resource type=\"" + type + "\"";
		// The UID is looked up for the new target. Copying the one from the old line would make
		// loading follow it back to the old file, because a known UID beats the path.
		const ResourceUID::ID new_uid = ResourceSaver::get_resource_id_for_path(full, false);
		if (new_uid != ResourceUID::INVALID_ID) {
			line += " uid=\"" + text_uid_to_text(new_uid) + "\"";
		}
		line += " path=\"" + path + "\" id=\"" + id + "\"]";
		fw->store_line(line);
		tag_end = f->get_position();
	}
	if (fw.is_null()) {
		return OK;
	}
	f->seek(tag_end);
	uint8_t buffer[2048];
	bool first = true;
	while (true) {
		const uint64_t got = f->get_buffer(buffer, sizeof(buffer));
		if (got == 0) {
			// The loop above stopped at a tag behind tag_end, so at least that tag must be there
			// to copy. Reading nothing at once means that the source could not be read again.
			if (first) {
				fw.unref();
				FAIL_V(ERR_FILE_CORRUPT);
			}
			break;
		}
		const uint8_t *start = buffer;
		uint64_t count = got;
		// store_line() already ended the last external line, so the line break that followed the
		// tag in the source is dropped. Keeping it would add one blank line at each rename.
		if (first && buffer[0] == '\n') {
			start++;
			count--;
		}
		first = false;
		fw->store_buffer(start, count);
	}
	const Error werr = fw->get_error();
	fw->close();
	// Checked before and after close(), since closing may flush the remaining data and fail then.
	// ERR_FILE_EOF does not count as a write failure.
	if ((werr != OK && werr != ERR_FILE_EOF) || (fw->get_error() != OK && fw->get_error() != ERR_FILE_EOF)) {
		return ERR_CANT_CREATE;
	}
	return OK;
}

// Replaces the header tag alone. The copy starts right behind the old header's closing bracket, so
// the line break after it comes from the source, and the new header is stored without one.
Error ResourceLoaderText::set_uid(Ref<FileAccess> p_f, ResourceUID::ID p_uid, const String &p_written_path) {
	open(p_f, true);
	CHECK_FAIL_V(error != OK, error);
	skip_references = true;

	Ref<FileAccess> fw = FileAccess::open(p_written_path, FileAccess::WRITE);
	CHECK_FAIL_V_MSG(fw.is_null(), ERR_CANT_CREATE, vformat("Cannot create file '%s'.", p_written_path));
	fw->store_string(_header_text(p_uid, true));
	uint8_t buffer[2048];
	while (true) {
		const uint64_t got = f->get_buffer(buffer, sizeof(buffer));
		if (got == 0) {
			break;
		}
		fw->store_buffer(buffer, got);
	}
	const Error werr = fw->get_error();
	fw->close();
	if ((werr != OK && werr != ERR_FILE_EOF) || (fw->get_error() != OK && fw->get_error() != ERR_FILE_EOF)) {
		return ERR_CANT_CREATE;
	}
	return OK;
}

// ---------------------------------------------------------------------------------------------
// Format loader

ResourceFormatLoaderText *ResourceFormatLoaderText::singleton = nullptr;

ResourceFormatLoaderText::~ResourceFormatLoaderText() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

// r_error is set to ERR_CANT_OPEN first, so the early return for a file that cannot be opened
// reports it. After that it carries the result of load(), and a resource is returned only when
// that is OK.
Ref<Resource> ResourceFormatLoaderText::load(const String &p_path, const String &p_original_path, Error *r_error, bool p_use_sub_threads, std::atomic<float> *r_progress, CacheMode p_cache_mode) {
	if (r_error) {
		*r_error = ERR_CANT_OPEN;
	}
	Error err;
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ, &err);
	CHECK_FAIL_V_MSG(err != OK || f.is_null(), Ref<Resource>(), vformat("Cannot open file '%s'.", p_path));

	ResourceLoaderText loader;
	switch (p_cache_mode) {
		case CACHE_MODE_IGNORE:
		case CACHE_MODE_REUSE:
		case CACHE_MODE_REPLACE:
			loader.cache_mode = p_cache_mode;
			loader.external_cache_mode = CACHE_MODE_REUSE;
			break;
		// A deep mode reaches through the references: this file is handled in the plain form of
		// the mode, and its externals receive the deep mode again. With the other modes the
		// externals are reused from the cache.
		case CACHE_MODE_IGNORE_DEEP:
			loader.cache_mode = CACHE_MODE_IGNORE;
			loader.external_cache_mode = p_cache_mode;
			break;
		case CACHE_MODE_REPLACE_DEEP:
			loader.cache_mode = CACHE_MODE_REPLACE;
			loader.external_cache_mode = p_cache_mode;
			break;
	}
	loader.load_externals_threaded = p_use_sub_threads;
	loader.progress = r_progress;
	loader.local_path = text_local_path(p_original_path.is_empty() ? p_path : p_original_path);
	// A full load reads ahead: nothing here needs the file position after a tag.
	loader.stream.buffered = true;
	loader.open(f);
	err = loader.load();
	if (r_error) {
		*r_error = err;
	}
	return err == OK ? loader.resource : Ref<Resource>();
}

void ResourceFormatLoaderText::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("zscn");
	p_extensions->push_back("zres");
}

// An empty type gives both extensions. "PackedScene" gives zscn alone, "Resource" gives both
// because it is an ancestor of PackedScene, and a resource class unrelated to scenes gives zres
// alone.
void ResourceFormatLoaderText::get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const {
	if (p_type.is_empty()) {
		get_recognized_extensions(p_extensions);
		return;
	}
	// Scene files hold packed scenes: offered when a packed scene is what the type asks for.
	if (p_type == "PackedScene" || (ClassDB::class_exists("PackedScene") && ClassDB::is_parent_class("PackedScene", p_type))) {
		p_extensions->push_back("zscn");
	}
	if (p_type != "PackedScene" && p_type != "QZExtension") {
		p_extensions->push_back("zres");
	}
}

// The main class comes from get_resource_type() and the rest from the body, so a file whose body
// fails to parse still reports its main class and those read before the failure.
void ResourceFormatLoaderText::get_classes_used(const String &p_path, HashSet<StringName> *r_classes) {
	const String type = get_resource_type(p_path);
	if (!type.is_empty()) {
		r_classes->insert(type);
	}
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	if (f.is_null()) {
		return;
	}
	ResourceLoaderText loader;
	loader.local_path = text_local_path(p_path);
	loader.open(f);
	loader.get_classes_used(r_classes);
}

// Scene files are answered by extension without being opened. For zres the header decides, and an
// old class name is resolved to its present one.
String ResourceFormatLoaderText::get_resource_type(const String &p_path) const {
	const String ext = p_path.get_extension().to_lower();
	if (ext == "zscn") {
		return "PackedScene";
	}
	if (ext != "zres") {
		return String();
	}
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	if (f.is_null()) {
		return String();
	}
	ResourceLoaderText loader;
	loader.local_path = text_local_path(p_path);
	const String type = loader.read_header_type(f);
	return type.is_empty() ? type : String(ClassDB::resolve_class_alias(type));
}

String ResourceFormatLoaderText::get_resource_script_class(const String &p_path) const {
	if (p_path.get_extension().to_lower() != "zres") {
		return String();
	}
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	if (f.is_null()) {
		return String();
	}
	ResourceLoaderText loader;
	loader.local_path = text_local_path(p_path);
	return loader.read_header_script_class(f);
}

ResourceUID::ID ResourceFormatLoaderText::get_resource_uid(const String &p_path) const {
	const String ext = p_path.get_extension().to_lower();
	if (ext != "zscn" && ext != "zres") {
		return ResourceUID::INVALID_ID;
	}
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	if (f.is_null()) {
		return ResourceUID::INVALID_ID;
	}
	ResourceLoaderText loader;
	loader.local_path = text_local_path(p_path);
	return loader.read_header_uid(f);
}

void ResourceFormatLoaderText::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	CHECK_FAIL_MSG(f.is_null(), "Method/function failed.");
	ResourceLoaderText loader;
	loader.local_path = text_local_path(p_path);
	loader.get_dependencies(f, p_dependencies, p_add_types);
}

// The loader writes a copy beside the file. No copy means nothing needed rewriting or the failure
// came early, so only the result is passed on.
Error ResourceFormatLoaderText::rename_dependencies(const String &p_path, const HashMap<String, String> &p_map) {
	Error err = OK;
	const String written = p_path + ".depren";
	bool was_written = false;
	{
		// The block ends the life of the source handle before the file is replaced, since some
		// systems refuse to replace a file that is still open.
		Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
		CHECK_FAIL_V(f.is_null(), ERR_CANT_OPEN);
		ResourceLoaderText loader;
		loader.local_path = text_local_path(p_path);
		err = loader.rename_dependencies(f, p_path, p_map, written, was_written);
	}
	if (!was_written) {
		return err;
	}
	if (err != OK) {
		resource_file_discard(written);
		return err;
	}
	return resource_file_replace(written, p_path);
}

// ---------------------------------------------------------------------------------------------
// Writer

String ResourceFormatSaverTextInstance::_write_resources(void *ud, const Ref<Resource> &p_resource) {
	return static_cast<ResourceFormatSaverTextInstance *>(ud)->_write_resource(p_resource);
}

// Called by the value writer for each resource it meets. It answers from the two id tables, so
// _find_resources() must have run and a sub-resource's section must have been started before
// anything refers to it.
String ResourceFormatSaverTextInstance::_write_resource(const Ref<Resource> &p_resource) {
	if (bool(p_resource->get_meta("_skip_save_", false))) {
		return "null";
	}
	if (const String *id = external_resources.getptr(p_resource)) {
		return "ExtResource(\"" + *id + "\")";
	}
	if (const String *id = internal_resources.getptr(p_resource)) {
		return "SubResource(\"" + *id + "\")";
	}
	if (p_resource->is_built_in()) {
		FAIL_V_MSG("null", "Resource was not pre cached for the resource section, bug?");
	}
	// A resource with the path of the file being written would be a reference to the file itself,
	// which cannot be resolved while it loads, so null is stored.
	if (p_resource->get_path() == local_path) {
		return "null";
	}
	String path = p_resource->get_path();
	if (relative_paths) {
		path = local_path.get_base_dir().relative_path_to_file(path);
	}
	return "Resource(\"" + path + "\")";
}

// Walks everything reachable from the value and sorts resources into external ones, which get a
// line, and built-in ones, which get a section. A resource joins saved_resources after its
// properties were walked, which puts dependencies first and the resource being saved last. save()
// relies on that last place.
void ResourceFormatSaverTextInstance::_find_resources(const Variant &p_variant, bool p_main, int p_depth) {
	if (p_depth > Variant::MAX_RECURSION_DEPTH) {
		return;
	}
	switch (p_variant.get_type()) {
		case Variant::OBJECT: {
			const Ref<Resource> res = p_variant;
			if (res.is_null() || external_resources.has(res) || bool(res->get_meta("_skip_save_", false))) {
				return;
			}
			// The resource being saved has a path of its own, so p_main keeps it from being
			// treated as external. With bundling on, resources from other files are walked and
			// stored here as well.
			if (!p_main && !bundle_resources && !res->is_built_in()) {
				if (res->get_path() == local_path) {
					ERROR_MSG("Circular reference to resource being saved found: '" + local_path + "' will be null next time it's loaded.");
					return;
				}
				// A provisional id; the final ids are numbered in insertion order at write time.
				external_resources[res] = itos(external_resources.size() + 1) + "_" + Resource::generate_scene_unique_id();
				external_order.push_back(res);
				return;
			}
			if (resource_set.has(res)) {
				return;
			}
			// Marked before its properties are walked. A cycle of resources then ends at the check
			// above instead of recursing until the depth limit.
			resource_set.insert(res);
			List<PropertyInfo> property_list;
			res->get_property_list(&property_list);
			Vector<PropertyInfo> sorted;
			for (const PropertyInfo &E : property_list) {
				sorted.push_back(E);
			}
			struct ByName {
				bool operator()(const PropertyInfo &a, const PropertyInfo &b) const { return String(a.name) < String(b.name); }
			};
			// Sorting by name makes the order of the walk, and with it the numbering of external
			// resources, independent of the order in which the class lists its properties.
			sorted.sort_custom<ByName>();
			for (const PropertyInfo &E : sorted) {
				if (!(E.usage & PROPERTY_USAGE_STORAGE)) {
					continue;
				}
				const Variant value = res->get(E.name);
				if (E.usage & PROPERTY_USAGE_RESOURCE_NOT_PERSISTENT) {
					NonPersistentKey npk;
					npk.base = res;
					npk.property = E.name;
					// The getter of such a property may build a new object on every call. The
					// value seen here is kept for save() to write, because a second read could
					// give an object that has no id in the file.
					non_persistent_values[npk] = value;
					const Ref<Resource> sres = value;
					if (sres.is_valid()) {
						resource_set.insert(sres);
						saved_resources.push_back(sres);
					} else {
						_find_resources(value, false, p_depth + 1);
					}
				} else {
					_find_resources(value, false, p_depth + 1);
				}
			}
			saved_resources.push_back(res);
		} break;
		case Variant::ARRAY: {
			const Array a = p_variant;
			_find_resources(a.get_typed_script(), false, p_depth + 1);
			for (int i = 0; i < a.size(); i++) {
				_find_resources(a[i], false, p_depth + 1);
			}
		} break;
		case Variant::DICTIONARY: {
			const Dictionary d = p_variant;
			_find_resources(d.get_typed_key_script(), false, p_depth + 1);
			_find_resources(d.get_typed_value_script(), false, p_depth + 1);
			const Array keys = d.keys();
			for (int i = 0; i < keys.size(); i++) {
				_find_resources(keys[i], false, p_depth + 1);
				_find_resources(d[keys[i]], false, p_depth + 1);
			}
		} break;
		case Variant::PACKED_BYTE_ARRAY: {
			const Vector<uint8_t> bytes = p_variant;
			// Format 3 is kept for arrays of up to 64 bytes; the 65th byte switches the whole file
			// to format 4. The flag is only ever lowered during the walk, so one such value
			// decides for all.
			if (compatible_format && bytes.size() > 64) {
				compatible_format = false;
			}
		} break;
		case Variant::PACKED_VECTOR4_ARRAY:
			compatible_format = false;
			break;
		default:
			break;
	}
}

// Works in passes: collect the resources, write the header and external lines, settle the
// sub-resource ids, then write the sections. The collecting must come first, because the header's
// format number and all references depend on it.
Error ResourceFormatSaverTextInstance::save(const String &p_path, const Ref<Resource> &p_resource, uint32_t p_flags) {
	CHECK_FAIL_V(p_resource.is_null(), ERR_INVALID_PARAMETER);
	// Seeds the id generator from the path, so saving the same content to the same path can
	// produce the same ids again.
	Resource::seed_scene_unique_id(p_path.hash());
	// The whole file goes to a copy beside the target, moved over it only when complete.
	const String written_path = p_path + ".saving";
	Error err;
	Ref<FileAccess> f = FileAccess::open(written_path, FileAccess::WRITE, &err);
	CHECK_FAIL_V_MSG(err != OK || f.is_null(), ERR_CANT_OPEN, "Cannot save file '" + p_path + "'.");

	local_path = text_local_path(p_path);
	relative_paths = p_flags & ResourceSaver::FLAG_RELATIVE_PATHS;
	skip_editor = p_flags & ResourceSaver::FLAG_OMIT_EDITOR_PROPERTIES;
	bundle_resources = p_flags & ResourceSaver::FLAG_BUNDLE_RESOURCES;
	takeover_paths = (p_flags & ResourceSaver::FLAG_REPLACE_SUBRESOURCE_PATHS) && p_path.begins_with("res://");
	compatible_format = true;
	if (p_path.ends_with(".zscn")) {
		scene_to_save = Ref<PackedScene>(Object::down_cast<PackedScene>(p_resource.ptr()));
	}

	_find_resources(p_resource, true);

	if (scene_to_save.is_valid()) {
		// Instanced sub-scenes that the walk did not meet still get their external lines.
		const Ref<SceneState> state = scene_to_save->get_state();
		for (int i = 0; i < state->get_node_count(); i++) {
			// A placeholder is stored as path text and not as a reference, so it needs no external
			// line.
			if (state->is_node_instance_placeholder(i)) {
				continue;
			}
			const Ref<PackedScene> instance = state->get_node_instance(i);
			if (instance.is_valid() && !external_resources.has(instance)) {
				external_resources[instance] = itos(external_resources.size() + 1) + "_" + Resource::generate_scene_unique_id();
				external_order.push_back(instance);
			}
		}
	}

	String title = scene_to_save.is_valid() ? String("[qz_scene ") : "[qz_resource type=\"" + text_class_name(p_resource) + "\" ";
	if (scene_to_save.is_null()) {
		const Ref<Script> script = p_resource->get_script();
		if (script.is_valid() && !String(script->get_global_name()).is_empty()) {
			title += "script_class=\"" + String(script->get_global_name()) + "\" ";
		}
	}
	title += "format=" + itos(compatible_format ? TEXT_FORMAT_VERSION_COMPAT : TEXT_FORMAT_VERSION);
	const ResourceUID::ID uid = ResourceSaver::get_resource_id_for_path(local_path, true);
	if (uid != ResourceUID::INVALID_ID) {
		title += " uid=\"" + text_uid_to_text(uid) + "\"";
	}
	f->store_string(title);
	f->store_line("]\n");

	// Replaces the provisional ids by 1, 2, 3 in the order of discovery. This has to happen before
	// any value is written, because _write_resource() takes the ids from this table.
	for (int i = 0; i < external_order.size(); i++) {
		external_resources[external_order[i]] = itos(i + 1);
	}
	for (int i = 0; i < external_order.size(); i++) {
		const Ref<Resource> &res = external_order[i];
		String line = "[ext_resource type=\"" + res->get_class_for_saving() + "\"";
		const ResourceUID::ID ext_uid = ResourceSaver::get_resource_id_for_path(res->get_path(), false);
		if (ext_uid != ResourceUID::INVALID_ID) {
			line += " uid=\"" + text_uid_to_text(ext_uid) + "\"";
		}
		line += " path=\"" + res->get_path() + "\" id=\"" + itos(i + 1) + "\"]\n";
		f->store_string(line);
	}
	if (!external_order.is_empty()) {
		f->store_line(String());
	}

	// First pass over the sub-resources: the first holder of an id keeps it, and a later one with
	// the same id has it cleared to get a new one below. Doing this for all of them beforehand
	// stops a generated id from colliding with one further down the list.
	HashSet<String> used_unique_ids;
	int index = 0;
	for (const Ref<Resource> &res : saved_resources) {
		if (index++ == saved_resources.size() - 1) {
			break;
		}
		if (res->is_built_in() && !res->get_scene_unique_id().is_empty()) {
			if (used_unique_ids.has(res->get_scene_unique_id())) {
				res->set_scene_unique_id("");
			} else {
				used_unique_ids.insert(res->get_scene_unique_id());
			}
		}
	}

	index = 0;
	for (const Ref<Resource> &res : saved_resources) {
		const bool main = index++ == saved_resources.size() - 1;
		CHECK_CONTINUE(!resource_set.has(res));
		// The scene still passed through the walk so that its contents were collected. Its own
		// data is written by _write_scene_body() after all sub-resources.
		if (main && scene_to_save.is_valid()) {
			break; // A scene's own resource is its node sections.
		}
		if (main) {
			f->store_line("[resource]");
		} else {
			if (res->get_scene_unique_id().is_empty()) {
				String new_id;
				while (true) {
					new_id = text_class_name(res) + "_" + Resource::generate_scene_unique_id();
					if (!used_unique_ids.has(new_id)) {
						break;
					}
				}
				res->set_scene_unique_id(new_id);
				used_unique_ids.insert(new_id);
			}
			const String id = res->get_scene_unique_id();
			f->store_line("[sub_resource type=\"" + text_class_name(res) + "\" id=\"" + id + "\"]");
			// The live resource takes the path it has in the new file, so the next save sees it as
			// built into that file.
			if (takeover_paths) {
				res->set_path(p_path + "::" + id, true);
			}
			internal_resources[res] = id;
		}

		// Values of resources that could not be created at load time. They are written back when
		// the property is still empty, so saving does not lose the reference, even for a property
		// that is not marked for storage.
		const Dictionary missing_resource_properties = res->get_meta("_missing_resources", Dictionary());
		List<PropertyInfo> property_list;
		res->get_property_list(&property_list);
		for (const PropertyInfo &PE : property_list) {
			const String name = PE.name;
			if (skip_editor && name.begins_with("__editor")) {
				continue;
			}
			if (name == "metadata/_missing_resources") {
				continue;
			}
			if (!(PE.usage & PROPERTY_USAGE_STORAGE) && !missing_resource_properties.has(name)) {
				continue;
			}
			Variant value;
			if (PE.usage & PROPERTY_USAGE_RESOURCE_NOT_PERSISTENT) {
				NonPersistentKey npk;
				npk.base = res;
				npk.property = PE.name;
				if (const Variant *v = non_persistent_values.getptr(npk)) {
					value = *v;
				}
			} else {
				value = res->get(PE.name);
			}
			if (PE.type == Variant::OBJECT && missing_resource_properties.has(name)) {
				const Ref<Resource> held = value;
				if (held.is_null()) {
					value = missing_resource_properties[name];
				}
			}
			Variant default_value;
			// The script is exempt from the default comparison and is written whenever one is set,
			// since the properties it adds exist only once it has been assigned.
			if (name != "script") {
				default_value = PropertyUtils::get_property_default_value(res.ptr(), PE.name);
			}
			// A value equal to its default is left out of the file. A nil default counts as
			// unknown, and such a property goes on to the null checks below.
			if (default_value.get_type() != Variant::NIL && bool(Variant::evaluate(Variant::OP_EQUAL, value, default_value))) {
				continue;
			}
			// An object property without an object is skipped unless its usage asks for nulls to
			// be stored. The value can be an object variant holding nothing or plain nil, so both
			// forms are checked.
			if (PE.type == Variant::OBJECT && value.get_type() == Variant::OBJECT && value.get_validated_object() == nullptr && !(PE.usage & PROPERTY_USAGE_STORE_IF_NULL)) {
				continue;
			}
			if (PE.type == Variant::OBJECT && value.get_type() == Variant::NIL && !(PE.usage & PROPERTY_USAGE_STORE_IF_NULL)) {
				continue;
			}
			String vars;
			VariantWriter::write_to_string(value, vars, _write_resources, this, compatible_format);
			f->store_string(name.property_name_encode() + " = " + vars + "\n");
		}
		if (!main) {
			f->store_line(String());
		}
	}

	if (scene_to_save.is_valid()) {
		_write_scene_body(f);
	}

	const Error werr = f->get_error();
	// The old file is still untouched at this point. The handle is released before the copy is
	// deleted, and the copy takes the target's place only after close() reported no error either.
	if (werr != OK && werr != ERR_FILE_EOF) {
		f.unref();
		resource_file_discard(written_path);
		return ERR_CANT_CREATE;
	}
	f->close();
	const Error cerr = f->get_error();
	f.unref();
	if (cerr != OK && cerr != ERR_FILE_EOF) {
		resource_file_discard(written_path);
		return ERR_CANT_CREATE;
	}
	return resource_file_replace(written_path, p_path);
}

namespace {

// The text form of a value that holds no resources (id paths, lists of property names).
String scene_text_plain(const Variant &p_value) {
	String text;
	VariantWriter::write_to_string(p_value, text, nullptr, nullptr, true);
	return text;
}

PackedInt32Array scene_text_id_path(const Vector<int> &p_ids) {
	PackedInt32Array ids;
	for (int id : p_ids) {
		ids.push_back(id);
	}
	return ids;
}

String scene_text_quoted(const String &p_text) {
	return "\"" + p_text.c_escape() + "\"";
}

} // namespace

// Writes node sections, connections and editable paths in the form _load_scene_body() reads.
// Fields that equal the loader's assumption are left out, so a default changed on one side must be
// changed on the other.
void ResourceFormatSaverTextInstance::_write_scene_body(const Ref<FileAccess> &p_file) {
	const Ref<SceneState> state = scene_to_save->get_state();
	const int node_count = state->get_node_count();
	for (int i = 0; i < node_count; i++) {
		String header = "[node name=" + scene_text_quoted(state->get_node_name(i));
		const StringName type = state->get_node_type(i);
		// An empty type leaves the field out, which the loader turns back into TYPE_INSTANTIATED.
		if (type != StringName()) {
			header += " type=\"" + String(type) + "\"";
		}
		const NodePath parent = state->get_node_path(i, true);
		// A record without a parent path is the scene root. Leaving the field out is also how the
		// loader recognises an inherited scene's root.
		if (!parent.is_empty()) {
			header += " parent=" + scene_text_quoted(String(parent.simplified()));
			const Vector<int> parent_ids = state->get_node_parent_id_path(i);
			if (!parent_ids.is_empty()) {
				header += " parent_id_path=" + scene_text_plain(scene_text_id_path(parent_ids));
			}
		}
		const NodePath owner = state->get_node_owner_path(i);
		// An owner of "." is the scene root and is not written. The loader gives owner 0 to a node
		// that has a parent and a type or instance, so the common case needs no field.
		if (!owner.is_empty() && owner != NodePath(".")) {
			header += " owner=" + scene_text_quoted(String(owner.simplified()));
			const Vector<int> owner_ids = state->get_node_owner_id_path(i);
			if (!owner_ids.is_empty()) {
				header += " owner_uid_path=" + scene_text_plain(scene_text_id_path(owner_ids));
			}
		}
		const int index = state->get_node_index(i);
		if (index >= 0) {
			header += " index=\"" + itos(index) + "\"";
		}
		const int unique_id = state->get_node_unique_id(i);
		if (unique_id != 0) {
			header += " unique_id=" + itos(unique_id);
		}
		const Vector<String> deferred = state->get_node_deferred_nodepath_properties(i);
		if (!deferred.is_empty()) {
			PackedStringArray names;
			for (const String &name : deferred) {
				names.push_back(name);
			}
			header += " node_paths=" + scene_text_plain(names);
		}
		Vector<StringName> groups = state->get_node_groups(i);
		if (!groups.is_empty()) {
			Vector<String> sorted;
			for (const StringName &g : groups) {
				sorted.push_back(g);
			}
			// Sorted by name so that the same set of groups gives the same text whatever order
			// they were added in.
			sorted.sort();
			header += " groups=[";
			for (int j = 0; j < sorted.size(); j++) {
				header += (j > 0 ? ", " : "") + scene_text_quoted(sorted[j]);
			}
			header += "]";
		}
		p_file->store_string(header);

		const String placeholder = state->get_node_instance_placeholder(i);
		if (!placeholder.is_empty()) {
			String text;
			VariantWriter::write_to_string(placeholder, text, _write_resources, this, compatible_format);
			p_file->store_string(" instance_placeholder=" + text);
		}
		const Ref<PackedScene> instance = state->get_node_instance(i);
		if (instance.is_valid()) {
			String text;
			VariantWriter::write_to_string(instance, text, _write_resources, this, compatible_format);
			p_file->store_string(" instance=" + text);
		}
		p_file->store_line("]");

		for (int j = 0; j < state->get_node_property_count(i); j++) {
			String text;
			VariantWriter::write_to_string(state->get_node_property_value(i, j), text, _write_resources, this, compatible_format);
			p_file->store_string(String(state->get_node_property_name(i, j)).property_name_encode() + " = " + text + "\n");
		}
		// No blank line follows the last node. The first connection, or the first editable path,
		// writes its own separator, so sections stay one blank line apart and the file does not
		// end in an empty line.
		if (i < node_count - 1) {
			p_file->store_line(String());
		}
	}

	for (int i = 0; i < state->get_connection_count(); i++) {
		if (i == 0) {
			p_file->store_line(String());
		}
		String line = "[connection signal=" + scene_text_quoted(state->get_connection_signal(i));
		line += " from=" + scene_text_quoted(String(state->get_connection_source(i).simplified()));
		line += " to=" + scene_text_quoted(String(state->get_connection_target(i).simplified()));
		line += " method=" + scene_text_quoted(state->get_connection_method(i));
		const int flags = state->get_connection_flags(i);
		// A plain persistent connection carries no flags field, and the loader assumes
		// CONNECT_PERSIST when it is missing. Any other combination is written as a number.
		if (flags != Object::CONNECT_PERSIST) {
			line += " flags=" + itos(flags);
		}
		const Vector<int> from_ids = state->get_connection_source_id_path(i);
		if (!from_ids.is_empty()) {
			line += " from_uid_path=" + scene_text_plain(scene_text_id_path(from_ids));
		}
		const Vector<int> to_ids = state->get_connection_target_id_path(i);
		if (!to_ids.is_empty()) {
			line += " to_uid_path=" + scene_text_plain(scene_text_id_path(to_ids));
		}
		const int unbinds = state->get_connection_unbinds(i);
		if (unbinds > 0) {
			line += " unbinds=" + itos(unbinds);
		}
		p_file->store_string(line);
		const Array binds = state->get_connection_binds(i);
		if (!binds.is_empty()) {
			String text;
			VariantWriter::write_to_string(binds, text, _write_resources, this, compatible_format);
			p_file->store_string(" binds= " + text);
		}
		p_file->store_line("]");
	}

	const Vector<NodePath> editable = state->get_editable_instance_paths();
	for (int i = 0; i < editable.size(); i++) {
		if (i == 0) {
			p_file->store_line(String());
		}
		p_file->store_line("[editable path=" + scene_text_quoted(String(editable[i])) + "]");
	}
}

// ---------------------------------------------------------------------------------------------
// Format saver

ResourceFormatSaverText *ResourceFormatSaverText::singleton = nullptr;

ResourceFormatSaverText::~ResourceFormatSaverText() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

// A scene extension on any other resource is refused before a file is created, because save()
// would otherwise write a resource header into a file that is recognised as a scene by its
// extension.
Error ResourceFormatSaverText::save(const Ref<Resource> &p_resource, const String &p_path, uint32_t p_flags) {
	if (p_path.ends_with(".zscn") && Object::down_cast<PackedScene>(p_resource.ptr()) == nullptr) {
		return ERR_FILE_UNRECOGNIZED;
	}
	ResourceFormatSaverTextInstance saver;
	return saver.save(p_path, p_resource, p_flags);
}

// The source handle closes at the end of the inner block, before the copy replaces the file. Every
// failure of the loader's rewrite discards the copy and leaves the file as it was.
Error ResourceFormatSaverText::set_uid(const String &p_path, ResourceUID::ID p_uid) {
	const String lower = p_path.to_lower();
	if (!lower.ends_with(".zscn") && !lower.ends_with(".zres")) {
		return ERR_FILE_UNRECOGNIZED;
	}
	const String local = text_local_path(p_path);
	const String written = local + ".uidren";
	Error err;
	{
		Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
		CHECK_FAIL_V(f.is_null(), ERR_CANT_OPEN);
		ResourceLoaderText loader;
		loader.local_path = local;
		err = loader.set_uid(f, p_uid, written);
	}
	if (err != OK) {
		resource_file_discard(written);
		return err;
	}
	return resource_file_replace(written, local);
}

void ResourceFormatSaverText::get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const {
	if (p_resource.is_valid() && p_resource->get_class() == "PackedScene") {
		p_extensions->push_back("zscn");
	} else {
		p_extensions->push_back("zres");
	}
}

namespace {

// The form of a node path from the scene root that the scene body's paths are keyed by: "." for
// the root, "./A/B" below it.
String scene_body_path_key(const NodePath &p_path) {
	const String text = String(p_path.simplified());
	if (text.is_empty() || text == ".") {
		return ".";
	}
	return text.begins_with("./") ? text : "./" + text;
}

} // namespace

// Fills a new SceneState from the node, connection and editable tags, starting with the tag load()
// left in current_tag. Names and parent paths are turned into table indices on the way. The state
// is wrapped in a PackedScene only after the whole file was read, so an error leaves no partial
// scene in resource.
Error ResourceLoaderText::_load_scene_body() {
	Ref<SceneState> state;
	state.instantiate();
	HashMap<StringName, int> name_cache;
	// Each distinct name is added to the state once. Node names, types, groups, properties,
	// signals and methods share the table, so a repeated name costs one index.
	auto name_index = [&](const StringName &p_name) {
		if (const int *idx = name_cache.getptr(p_name)) {
			return *idx;
		}
		const int idx = state->add_name(p_name);
		name_cache[p_name] = idx;
		return idx;
	};
	HashMap<String, int> record_by_path;
	// A node of the scene: its record when it has one, otherwise a stored path reference.
	auto node_ref = [&](const NodePath &p_path) {
		const String key = scene_body_path_key(p_path);
		if (const int *idx = record_by_path.getptr(key)) {
			return *idx;
		}
		return state->add_node_path(NodePath(key == "." ? String(".") : key.substr(2)));
	};
	auto fail = [&](const String &p_text) {
		error_text = p_text;
		_printerr();
		error = ERR_FILE_CORRUPT;
		return error;
	};

	while (true) {
		const VariantParser::Tag tag = current_tag;
		bool has_properties = false;
		int record = -1;
		Vector<String> node_path_properties;
		if (tag.name == "node") {
			const bool first = state->get_node_count() == 0;
			const StringName name = tag.fields.has("name") ? StringName(String(tag.fields["name"])) : StringName();
			int type = SceneState::TYPE_INSTANTIATED;
			if (tag.fields.has("type")) {
				type = name_index(StringName(String(tag.fields["type"])));
			}
			const bool has_parent = tag.fields.has("parent");
			int parent = -1;
			String key = ".";
			if (has_parent) {
				const NodePath parent_path = tag.fields["parent"];
				parent = node_ref(parent_path);
				const String parent_key = scene_body_path_key(parent_path);
				// For the root the key is ".", for its child A with parent "." it is "./A", and
				// for B with parent "A" it is "./A/B". These match what scene_body_path_key()
				// makes of later references.
				key = parent_key + "/" + String(name);
			}
			int instance = -1;
			if (tag.fields.has("instance_placeholder")) {
				if (first) {
					return fail("Instance Placeholder can't be used for inheritance");
				}
				// The path text is stored as a value, and the flag in the index tells it apart
				// from an instanced scene.
				instance = state->add_value(String(tag.fields["instance_placeholder"])) | SceneState::FLAG_INSTANCE_IS_PLACEHOLDER;
			} else if (tag.fields.has("instance")) {
				const int value = state->add_value(tag.fields["instance"]);
				// An instance on a first node without a parent means inheritance: the scene
				// becomes the base scene and the record's own instance stays -1. On any other node
				// it is a sub-scene placed there.
				if (first && !has_parent) {
					state->set_base_scene(value);
				} else {
					instance = value;
				}
			}
			int owner = -1;
			if (tag.fields.has("owner")) {
				owner = node_ref(tag.fields["owner"]);
			} else if (has_parent && (tag.fields.has("type") || tag.fields.has("instance") || tag.fields.has("instance_placeholder"))) {
				owner = 0;
			}
			const int index = tag.fields.has("index") ? int(tag.fields["index"]) : -1;
			const int unique_id = tag.fields.has("unique_id") ? int(tag.fields["unique_id"]) : 0;
			record = state->add_node(parent, owner, type, name_index(name), instance, index, unique_id);
			// Registered after parent and owner were resolved, so a node cannot be found as its
			// own parent.
			record_by_path[key] = record;
			if (tag.fields.has("groups")) {
				const Array groups = tag.fields["groups"];
				for (int i = 0; i < groups.size(); i++) {
					state->add_node_group(record, name_index(StringName(String(groups[i]))));
				}
			}
			if (tag.fields.has("node_paths")) {
				const PackedStringArray paths = tag.fields["node_paths"];
				for (int i = 0; i < paths.size(); i++) {
					node_path_properties.push_back(paths[i]);
				}
			}
			has_properties = true;
		} else if (tag.name == "connection") {
			static const char *const required[] = { "from", "to", "signal", "method" };
			for (const char *field : required) {
				if (!tag.fields.has(field)) {
					return fail(vformat("missing '%s' field from connection tag", field));
				}
			}
			Vector<int> binds;
			if (tag.fields.has("binds")) {
				const Array values = tag.fields["binds"];
				for (int i = 0; i < values.size(); i++) {
					binds.push_back(state->add_value(values[i]));
				}
			}
			// The defaults mirror the writer, which leaves out the flags of a plain persistent
			// connection and an unbind count of 0.
			const int flags = tag.fields.has("flags") ? int(tag.fields["flags"]) : int(Object::CONNECT_PERSIST);
			const int unbinds = tag.fields.has("unbinds") ? int(tag.fields["unbinds"]) : 0;
			const int from = node_ref(tag.fields["from"]);
			const int to = node_ref(tag.fields["to"]);
			state->add_connection(from, to, name_index(StringName(String(tag.fields["signal"]))), name_index(StringName(String(tag.fields["method"]))), flags, unbinds, binds);
		} else if (tag.name == "editable") {
			if (!tag.fields.has("path")) {
				return fail("Missing 'path' field from editable tag");
			}
			const NodePath path = tag.fields["path"];
			state->add_editable_instance(path.simplified());
		} else {
			return fail(vformat("Unknown tag '%s' in file", tag.name));
		}

		// Property lines of a node, up to the next tag or the end of the file.
		bool at_end = false;
		while (true) {
			String assign;
			Variant value;
			error = VariantParser::read_tag_or_assignment(&stream, lines, error_text, current_tag, assign, value, &hooks);
			// Any tag may be the last one, so the end of the file here ends the scene normally.
			// The record has been added by now, and so has each property line that was read.
			if (error == ERR_FILE_EOF) {
				at_end = true;
				break;
			}
			if (error != OK) {
				_printerr();
				return error;
			}
			if (assign.is_empty()) {
				break;
			}
			// Connection and editable tags have no record that a property could belong to, so a
			// line after them means a damaged file.
			if (!has_properties) {
				return fail("Extra property line after a tag without properties");
			}
			// A property named in the tag's node_paths field is marked as a node reference: its
			// stored value is a path that stands for a node.
			state->add_node_property(record, name_index(StringName(assign)), state->add_value(value), node_path_properties.has(assign));
		}
		if (at_end) {
			break;
		}
	}
	error = OK;

	Ref<PackedScene> packed;
	packed.instantiate();
	packed->replace_state(state);
	resource = packed;
	// As with other resources, ignore mode keeps the scene out of the cache. In the other modes
	// set_path() runs only when nothing is cached under the path, so a scene already held there
	// keeps its place.
	if (cache_mode == ResourceFormatLoader::CACHE_MODE_IGNORE) {
		resource->set_path_cache(local_path);
	} else if (!ResourceCache::contains(local_path)) {
		resource->set_path(local_path);
	}
	return OK;
}
