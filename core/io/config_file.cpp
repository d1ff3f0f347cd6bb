// ConfigFile: the section map, its text layout, and loading and saving (plain and encrypted).
// Loads merge into the present content; saves write a temporary file beside the target and
// rename it over the target only after every write succeeded.
#include "core/io/config_file.h"

#include "core/io/dir_access.h"
#include "core/io/file_access.h"
#include "core/io/file_access_encrypted.h"
#include "core/object/class_db.h"
#include "core/string/string_builder.h"

// Settings live in a map of sections, each a map of keys to values. The load methods open a file,
// put decryption over it where needed and hand it to _parse, which stores each assignment through
// set_value; the save methods all go through _save, which turns the map into text with _encode. A
// null value means removal, in loaded text as well. A section goes away with its last key, so the
// map holds no empty sections.
void ConfigFile::set_value(const String &p_section, const String &p_key, const Variant &p_value) {
	// Removing something that is not there is silent here, while erase_section_key reports it as
	// an error.
	if (p_value.get_type() == Variant::NIL) {
		HashMap<String, Variant> *section = values.getptr(p_section);
		if (!section) {
			return;
		}
		section->erase(p_key);
		if (section->is_empty()) {
			values.erase(p_section);
		}
		return;
	}
	// The position is chosen only when the section is created. If unnamed keys were written after
	// a section "a", they would have no header of their own and would be read back as part of "a".
	if (!values.has(p_section)) {
		// The section without a name is always the first one: it is written without a header.
		values.insert(p_section, HashMap<String, Variant>(), p_section.is_empty());
	}
	values[p_section][p_key] = p_value;
}

Variant ConfigFile::get_value(const String &p_section, const String &p_key, const Variant &p_default) const {
	const HashMap<String, Variant> *section = values.getptr(p_section);
	if (section) {
		const Variant *value = section->getptr(p_key);
		if (value) {
			return *value;
		}
	}
	// A null default counts as no default, so a missing key is then an error. Since set_value
	// stores no nulls, a null result means that the key was not found.
	CHECK_FAIL_V_MSG(p_default.get_type() == Variant::NIL, Variant(),
			vformat("Couldn't find the given section \"%s\" and key \"%s\", and no default was given.", p_section, p_key));
	return p_default;
}

bool ConfigFile::has_section(const String &p_section) const {
	return values.has(p_section);
}

bool ConfigFile::has_section_key(const String &p_section, const String &p_key) const {
	const HashMap<String, Variant> *section = values.getptr(p_section);
	return section && section->has(p_key);
}

// The unnamed section, when present, is listed as an empty string.
PackedStringArray ConfigFile::get_sections() const {
	PackedStringArray sections;
	for (const KeyValue<String, HashMap<String, Variant>> &E : values) {
		sections.push_back(E.key);
	}
	return sections;
}

PackedStringArray ConfigFile::get_section_keys(const String &p_section) const {
	PackedStringArray keys;
	CHECK_FAIL_V_MSG(!values.has(p_section), keys, vformat("Cannot get keys from nonexistent section \"%s\".", p_section));
	for (const KeyValue<String, Variant> &E : values[p_section]) {
		keys.push_back(E.key);
	}
	return keys;
}

void ConfigFile::erase_section(const String &p_section) {
	CHECK_FAIL_MSG(!values.has(p_section), vformat("Cannot erase nonexistent section \"%s\".", p_section));
	values.erase(p_section);
}

void ConfigFile::erase_section_key(const String &p_section, const String &p_key) {
	CHECK_FAIL_MSG(!values.has(p_section), vformat("Cannot erase key \"%s\" from nonexistent section \"%s\".", p_key, p_section));
	CHECK_FAIL_MSG(!values[p_section].has(p_key), vformat("Cannot erase nonexistent key \"%s\" from section \"%s\".", p_key, p_section));
	values[p_section].erase(p_key);
	// Keeps the rule of set_value that a section without keys does not exist, so has_section turns
	// false with the last key.
	if (values[p_section].is_empty()) {
		values.erase(p_section);
	}
}

void ConfigFile::clear() {
	values.clear();
}

// ---- Text layout

String ConfigFile::_encode(bool p_escape_brackets) const {
	StringBuilder text;
	bool first = true;
	for (const KeyValue<String, HashMap<String, Variant>> &E : values) {
		// The blank line goes between sections, not after the last. Section "a" with k=1 followed
		// by "b" gives "[a]", a blank line, "k=1", a blank line and then "[b]".
		if (!first) {
			text += "\n";
		}
		first = false;
		if (!E.key.is_empty()) {
			text += "[";
			// _save asks for escaping and encode_to_text does not. A section named "a]b" is saved
			// as "[a\]b]", and _parse turns "\]" back into "]".
			text += p_escape_brackets ? E.key.replace("]", "\\]") : E.key;
			text += "]\n\n";
		}
		for (const KeyValue<String, Variant> &F : E.value) {
			String value_text;
			VariantWriter::write_to_string(F.value, value_text, nullptr, nullptr, true);
			text += F.key.property_name_encode();
			text += "=";
			text += value_text;
			text += "\n";
		}
	}
	return text.as_string();
}

String ConfigFile::encode_to_text() const {
	return _encode(false);
}

// ---- Reading

Error ConfigFile::_parse(const String &p_source, VariantParser::Stream *p_stream) {
	String section;
	int line = 0;
	while (true) {
		String key;
		VariantParser::Tag tag;
		Variant value;
		String error_text;
		const Error err = VariantParser::read_tag_or_assignment(p_stream, line, error_text, tag, key, value, nullptr, true);
		// The end of the text is the normal way out of the loop and counts as success.
		if (err == ERR_FILE_EOF) {
			return OK;
		}
		if (err != OK) {
			ERROR_MSG(vformat("ConfigFile parse error at %s:%d: %s.", p_source, line, error_text));
			return err;
		}
		if (!key.is_empty()) {
			set_value(section, key, value);
		} else if (!tag.name.is_empty()) {
			section = tag.name.replace("\\]", "]");
		}
	}
}

Error ConfigFile::_load_from(const String &p_path, const Ref<FileAccess> &p_file) {
	VariantParser::StreamFile stream;
	stream.file = p_file;
	const Error err = _parse(p_path, &stream);
	stream.file.unref();
	return err;
}

Error ConfigFile::load(const String &p_path) {
	Error err = OK;
	const Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ, &err);
	// A null file is a failure even if no error code was set, so the caller does not get OK for a
	// file that was not read.
	if (f.is_null()) {
		return err != OK ? err : ERR_CANT_OPEN;
	}
	return _load_from(p_path, f);
}

Error ConfigFile::load_encrypted(const String &p_path, const Vector<uint8_t> &p_key) {
	Error err = OK;
	const Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ, &err);
	if (err != OK) {
		return err;
	}
	Ref<FileAccessEncrypted> fae;
	fae.instantiate();
	// The encrypted access reads through f. An error here returns before anything is parsed, so
	// the present content is unchanged.
	err = fae->open_and_parse(f, p_key, FileAccessEncrypted::MODE_READ);
	if (err != OK) {
		return err;
	}
	return _load_from(p_path, fae);
}

Error ConfigFile::load_encrypted_pass(const String &p_path, const String &p_password) {
	Error err = OK;
	const Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ, &err);
	if (err != OK) {
		return err;
	}
	Ref<FileAccessEncrypted> fae;
	fae.instantiate();
	err = fae->open_and_parse_password(f, p_password, FileAccessEncrypted::MODE_READ);
	if (err != OK) {
		return err;
	}
	return _load_from(p_path, fae);
}

Error ConfigFile::parse(const String &p_data) {
	VariantParser::StreamString stream;
	stream.text = p_data;
	return _parse("<string>", &stream);
}

// ---- Writing

namespace {

// Links followed before giving up, as the system's own path resolution does.
constexpr int MAX_LINK_DEPTH = 40;

// The file a save replaces: a symbolic link (or a chain of them) is followed to its target, so
// that the temporary file is written beside the real file and the rename replaces that file,
// leaving the link in place.
String followed_save_path(const String &p_path) {
	Ref<DirAccess> dir = DirAccess::create_for_path(p_path);
	if (dir.is_null()) {
		return p_path;
	}
	String path = p_path;
	// The limit ends a loop of links: with two links pointing at each other, the walk stops after
	// 40 steps and returns the path it has reached.
	for (int depth = 0; depth < MAX_LINK_DEPTH && dir->is_link(path); depth++) {
		String target = dir->read_link(path);
		if (target.is_empty()) {
			break;
		}
		// For example, a link "/cfg/a.cfg" to "../real/b.cfg" becomes "/real/b.cfg". Without this
		// step the target would be looked up from some other folder.
		if (target.is_relative_path()) {
			// A relative link is relative to the folder that holds the link.
			target = path.get_base_dir().path_join(target).simplify_path();
		}
		path = target;
	}
	return path;
}

} // namespace

Error ConfigFile::_save(const String &p_path, SaveKind p_kind, const Vector<uint8_t> &p_key, const String &p_password) {
	const String target_path = followed_save_path(p_path);
	// A fresh name beside the target, so that the rename below stays on one file system.
	String temp_path;
	// The names tried are ".saving.tmp", ".saving1.tmp" and so on up to ".saving1000.tmp", each
	// added to the target path. An existing file is passed over, not overwritten.
	for (int attempt = 0;; attempt++) {
		temp_path = target_path + ".saving" + (attempt ? itos(attempt) : String()) + ".tmp";
		if (!FileAccess::exists(temp_path)) {
			break;
		}
		CHECK_FAIL_V_MSG(attempt >= 1000, ERR_CANT_CREATE, "No free name for a temporary file beside \"" + target_path + "\".");
	}

	Error err = OK;
	Ref<FileAccess> file = FileAccess::open(temp_path, FileAccess::WRITE, &err);
	// Nothing has been written at this point, so the save ends without the clean-up below.
	if (err != OK || file.is_null()) {
		return err != OK ? err : ERR_CANT_CREATE;
	}

	// The full text is built in memory before any of it is written, and is the same for all three
	// kinds of save.
	const String text = _encode(true);
	if (p_kind == SAVE_PLAIN) {
		if (!file->store_string(text)) {
			err = ERR_FILE_CANT_WRITE;
		}
	} else {
		Ref<FileAccessEncrypted> fae;
		fae.instantiate();
		err = p_kind == SAVE_KEY ? fae->open_and_parse(file, p_key, FileAccessEncrypted::MODE_WRITE_AES256)
								 : fae->open_and_parse_password(file, p_password, FileAccessEncrypted::MODE_WRITE_AES256);
		// The text is stored only when the encrypted access opened; after a failed open the code
		// in err is kept and carried to the clean-up.
		if (err == OK && !fae->store_string(text)) {
			err = ERR_FILE_CANT_WRITE;
		}
		// Closing the encrypted access writes the encrypted data into the file.
		fae->close();
	}
	// Writes may sit in a buffer, so a full disk may show up only when they are flushed. An
	// earlier error is not replaced by this check.
	if (err == OK) {
		file->flush();
		if (file->get_error() != OK) {
			err = ERR_FILE_CANT_WRITE;
		}
	}
	// Runs after failures too, because the temporary file must be closed before it is renamed or
	// removed; Windows can refuse either on an open file.
	file->close();
	// Closing writes what the stream still buffers; a failure there is a failed save too.
	if (err == OK && file->get_error() != OK) {
		err = ERR_FILE_CANT_WRITE;
	}
	file.unref();

	if (err == OK) {
		// The first step that touches the target itself, so any earlier failure leaves the old
		// file as it was. Whatever the rename returns, the caller sees ERR_FILE_CANT_WRITE.
		err = DirAccess::rename_absolute(temp_path, target_path);
		if (err != OK) {
			err = ERR_FILE_CANT_WRITE;
		}
	}
	// Covers failed writes and a failed rename alike, so that no partial file stays beside the
	// target.
	if (err != OK) {
		DirAccess::remove_absolute(temp_path);
	}
	return err;
}

Error ConfigFile::save(const String &p_path) {
	// The key and password are empty because _save reads only the one that its kind selects.
	return _save(p_path, SAVE_PLAIN, Vector<uint8_t>(), String());
}

Error ConfigFile::save_encrypted(const String &p_path, const Vector<uint8_t> &p_key) {
	return _save(p_path, SAVE_KEY, p_key, String());
}

Error ConfigFile::save_encrypted_pass(const String &p_path, const String &p_password) {
	return _save(p_path, SAVE_PASSWORD, Vector<uint8_t>(), p_password);
}

void ConfigFile::_bind_methods() {
	ClassDB::bind_method("set_value", &ConfigFile::set_value);
	// The bound default is null, so a script that leaves out the third argument gets the error for
	// a missing key.
	ClassDB::bind_method("get_value", &ConfigFile::get_value, Variant());
	ClassDB::bind_method("has_section", &ConfigFile::has_section);
	ClassDB::bind_method("has_section_key", &ConfigFile::has_section_key);
	ClassDB::bind_method("get_sections", &ConfigFile::get_sections);
	ClassDB::bind_method("get_section_keys", &ConfigFile::get_section_keys);
	ClassDB::bind_method("erase_section", &ConfigFile::erase_section);
	ClassDB::bind_method("erase_section_key", &ConfigFile::erase_section_key);
	ClassDB::bind_method("load", &ConfigFile::load);
	ClassDB::bind_method("parse", &ConfigFile::parse);
	ClassDB::bind_method("save", &ConfigFile::save);
	ClassDB::bind_method("encode_to_text", &ConfigFile::encode_to_text);
	ClassDB::bind_method("load_encrypted", &ConfigFile::load_encrypted);
	ClassDB::bind_method("load_encrypted_pass", &ConfigFile::load_encrypted_pass);
	ClassDB::bind_method("save_encrypted", &ConfigFile::save_encrypted);
	ClassDB::bind_method("save_encrypted_pass", &ConfigFile::save_encrypted_pass);
	ClassDB::bind_method("clear", &ConfigFile::clear);
}
