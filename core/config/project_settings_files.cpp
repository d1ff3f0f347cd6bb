// The project settings files: the binary "project.binary" and the text "project.zunar" (also the
// form of "override.cfg"), read entry by entry through the generic setter and written from a save
// plan. The binary reader checks every length against the file and applies nothing of a cut file;
// both writers write a temporary file that replaces the target only once it is complete.
#include "core/config/project_settings.h"

#include "core/io/dir_access.h"
#include "core/io/file_access.h"
#include "core/io/marshalls.h"
#include "core/variant/variant_parser.h"

namespace {

// The text writer stamps this number into each file, and the text reader takes it as the highest
// it accepts: 5 loads, 6 is refused. The number found in a file is handed to _upgrade_from_version
// once the end is reached.
constexpr int CONFIG_VERSION = 5;

// Writes through a temporary file beside the target, renamed over it once every byte landed.
class SafeSave {
	String target;
	// Sits in the same directory as the target, for example "project.zunar.tmp", so the final
	// rename does not have to cross file systems.
	String temp;

public:
	Ref<FileAccess> file;
	// Keeps the reason for a failed open. A caller has to check file for null before anything
	// else, because commit uses it without asking.
	Error open_error = OK;

	explicit SafeSave(const String &p_path) :
			target(p_path), temp(p_path + ".tmp") {
		file = FileAccess::open(temp, FileAccess::WRITE, &open_error);
	}

	// Closes the temporary file and moves it into place; on a write failure the target is left
	// as it was and the temporary file is removed.
	Error commit(bool p_written) {
		// Flushed before the error is read, so that a failure while writing out buffered bytes can
		// still show up in it.
		file->flush();
		const Error file_error = file->get_error();
		file.unref();
		// The rename goes to the file system itself: once packs are mounted, the resource
		// directory access is the read-only pack tree.
		Ref<DirAccess> da = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
		if (da.is_null()) {
			return ERR_CANT_CREATE;
		}
		const ProjectSettings *settings = ProjectSettings::get_singleton();
		const String temp_path = settings->globalize_path(temp);
		// Callers also pass false to give up on purpose, when a value could not be encoded. An
		// end-of-file state does not count as a write failure.
		if (!p_written || (file_error != OK && file_error != ERR_FILE_EOF)) {
			da->remove(temp_path);
			return ERR_FILE_CANT_WRITE;
		}
		// The first moment the target itself is touched; until here the old settings file is still
		// complete.
		const Error err = da->rename(temp_path, settings->globalize_path(target));
		if (err != OK) {
			da->remove(temp_path);
		}
		return err;
	}
};

// An unquoted key or section name arrives as its UTF-8 bytes, one character each.
String decode_raw_utf8(const String &p_raw) {
	// An "é" arrives as the two characters 0xC3 and 0xA9; put back into bytes and parsed as UTF-8
	// they become one character again. Plain ASCII comes out unchanged.
	CharString bytes;
	bytes.resize(p_raw.length() + 1);
	for (int i = 0; i < p_raw.length(); i++) {
		// A character above 255 cannot be a single byte, so the text was decoded already and is
		// returned as it is.
		if (p_raw[i] > 255) {
			return p_raw;
		}
		bytes.ptrw()[i] = char(p_raw[i]);
	}
	bytes.ptrw()[p_raw.length()] = 0;
	return String::parse_utf8(bytes.get_data(), p_raw.length());
}

// Holds the value still encoded, so the whole file can be measured before anything is decoded.
struct BinaryEntry {
	String key;
	Vector<uint8_t> value;
};

} // namespace

// The layout is "ECFG", a 32-bit entry count, then for each entry a 32-bit key length, the key in
// UTF-8, a 32-bit value length and the encoded value. _save_settings_binary writes the same
// layout, so the two have to change together.
Error ProjectSettings::_load_settings_binary(const String &p_path) {
	Error err = OK;
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ, &err);
	// Passed on unchanged, because the caller stays silent about ERR_FILE_NOT_FOUND and reports
	// other errors.
	if (err != OK) {
		return err;
	}
	uint8_t hdr[4] = {};
	const uint64_t got = f->get_buffer(hdr, 4);
	CHECK_FAIL_V_MSG(got != 4 || hdr[0] != 'E' || hdr[1] != 'C' || hdr[2] != 'F' || hdr[3] != 'G', ERR_FILE_CORRUPT, "Corrupted header in binary project.binary (not ECFG).");

	const uint64_t length = f->get_length();
	const uint32_t count = f->get_32();
	// An entry takes at least 8 bytes, its two lengths. In a file of 108 bytes, 100 remain after
	// the header and count, so at most 12 entries are believable and a count of 13 is refused.
	// This also bounds the reserve below. The end-of-file test comes first, as the subtraction is
	// unsigned.
	CHECK_FAIL_V_MSG(f->eof_reached() || uint64_t(count) > (length - f->get_position()) / 8, ERR_FILE_CORRUPT,
			vformat("Corrupted binary settings file '%s': %d entries cannot fit in it.", p_path, int64_t(count)));

	// Every entry is read and its lengths checked before any is applied.
	LocalVector<BinaryEntry> entries;
	entries.reserve(count);
	for (uint32_t i = 0; i < count; i++) {
		const uint32_t key_length = f->get_32();
		CHECK_FAIL_V_MSG(f->eof_reached() || uint64_t(key_length) > length - f->get_position(), ERR_FILE_CORRUPT,
				vformat("Corrupted binary settings file '%s': entry %d runs past the end.", p_path, int64_t(i)));
		CharString key_bytes;
		key_bytes.resize(int(key_length) + 1);
		f->get_buffer(reinterpret_cast<uint8_t *>(key_bytes.ptrw()), key_length);
		key_bytes.ptrw()[key_length] = 0;
		const uint32_t value_length = f->get_32();
		CHECK_FAIL_V_MSG(f->eof_reached() || uint64_t(value_length) > length - f->get_position(), ERR_FILE_CORRUPT,
				vformat("Corrupted binary settings file '%s': entry %d runs past the end.", p_path, int64_t(i)));
		BinaryEntry entry;
		entry.key = String::parse_utf8(key_bytes.get_data(), int(key_length));
		entry.value = f->get_buffer(int64_t(value_length));
		entries.push_back(entry);
	}

	// A value that fails to decode is skipped alone; the other entries still apply and the load
	// still returns OK.
	for (const BinaryEntry &entry : entries) {
		Variant value;
		const Error decode_error = decode_variant(value, entry.value.ptr(), int(entry.value.size()), nullptr, true);
		CHECK_CONTINUE_MSG(decode_error != OK, vformat("Error decoding property: '%s'.", entry.key));
		set(StringName(entry.key), value);
	}
	return OK;
}

Error ProjectSettings::_load_settings_text(const String &p_path) {
	Error err = OK;
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ, &err);
	if (f.is_null()) {
		return ERR_FILE_NOT_FOUND;
	}

	VariantParser::StreamFile stream;
	stream.file = f;
	String assign;
	Variant value;
	VariantParser::Tag next_tag;
	int lines = 0;
	String error_text;
	String section;
	int config_version = 0;

	while (true) {
		// Cleared on every pass, because the only way to tell an assignment from a section heading
		// is which of the two the parser filled in.
		assign = String();
		next_tag.fields.clear();
		next_tag.name = String();

		err = VariantParser::read_tag_or_assignment(&stream, lines, error_text, next_tag, assign, value, nullptr, true, true);
		// The end of the file is the normal way out. The upgrade waits until here so that it sees
		// all the settings of the file, with version 0 if none was given.
		if (err == ERR_FILE_EOF) {
			_upgrade_from_version(config_version);
			last_settings_save_time = FileAccess::get_modified_time("res://project.zunar");
			return OK;
		}
		// Entries are applied as they are read, so those before a faulty line stay in effect when
		// this returns.
		CHECK_FAIL_V_MSG(err != OK, err, vformat("Error parsing '%s' at line %d: %s File might be corrupted.", p_path, int64_t(lines), error_text));

		if (!assign.is_empty()) {
			const String key = decode_raw_utf8(assign);
			// Counts as the version only before the first section. Under "[application]", a key
			// "config/name" becomes "application/config/name", and config_version would be
			// prefixed in the same way.
			if (section.is_empty() && key == "config_version") {
				config_version = int(value);
				CHECK_FAIL_V_MSG(config_version > CONFIG_VERSION, ERR_FILE_CANT_OPEN,
						vformat("Can't open project at '%s', its `config_version` (%d) is from a more recent and incompatible version of the engine. Expected config version: %d.", p_path, int64_t(config_version), int64_t(CONFIG_VERSION)));
			} else if (section.is_empty()) {
				set(StringName(key), value);
			} else {
				set(StringName(section + "/" + key), value);
			}
		} else if (!next_tag.name.is_empty()) {
			const String name = decode_raw_utf8(next_tag.name).strip_edges();
			if (!name.is_empty()) {
				section = name;
			}
		}
	}
}

// Tries the binary form first and falls back to the text on any failure, reporting it unless the
// file was simply missing.
Error ProjectSettings::_load_settings_text_or_binary(const String &p_text_path, const String &p_bin_path) {
	Error err = _load_settings_binary(p_bin_path);
	if (err == OK) {
		return OK;
	}
	if (err != ERR_FILE_NOT_FOUND) {
		ERROR_MSG(vformat("Couldn't load file '%s', error code %d.", p_bin_path, int64_t(err)));
	}

	err = _load_settings_text(p_text_path);
	if (err == OK) {
		const PackedStringArray features = get_setting("application/config/features", PackedStringArray());
		// Only the first feature containing a dot is looked at. "4.5" turns the compatibility
		// setting on, "4.6" leaves it alone, and so does a version with three parts.
		for (int i = 0; i < features.size(); i++) {
			if (!features[i].contains(".")) {
				continue;
			}
			const Vector<String> fields = features[i].split(".");
			if (fields.size() == 2 && fields[0].to_int() == 4 && fields[1].to_int() < 6) {
				set_setting("animation/compatibility/default_parent_skeleton_in_mesh_instance_3d", true);
			}
			break;
		}
		return OK;
	}
	if (err == ERR_FILE_NOT_FOUND) {
		return err;
	}
	ERROR_MSG(vformat("Couldn't load file '%s', error code %d.", p_text_path, int64_t(err)));
	return err;
}

// A custom value wins over the current one, which lets a save write different values without
// changing the live settings.
Variant ProjectSettings::_value_for_save(const String &p_name, const CustomMap &p_custom) const {
	const Variant *custom = p_custom.getptr(p_name);
	if (custom) {
		return *custom;
	}
	return get_setting(p_name);
}

Error ProjectSettings::_save_settings_binary(const String &p_file, const SavePlan &p_props, const CustomMap &p_custom, const String &p_custom_features) {
	SafeSave save(p_file);
	CHECK_FAIL_V_MSG(save.file.is_null(), save.open_error, vformat("Couldn't save project.binary at '%s'.", p_file));
	Ref<FileAccess> file = save.file;

	// Each store call stands to the left of the && from here on, so it runs even after an earlier
	// failure, and written stays false once one has failed.
	bool written = file->store_buffer(reinterpret_cast<const uint8_t *>("ECFG"), 4);
	int count = 0;
	for (const KeyValue<String, List<String>> &E : p_props) {
		count += E.value.size();
	}

	// The features go in as one extra entry ahead of the rest, hence the count plus one. The
	// reader trusts that count for the number of entries it reads.
	if (!p_custom_features.is_empty()) {
		written = file->store_32(uint32_t(count + 1)) && written;
		written = file->store_pascal_string("_custom_features") && written;
		Vector<uint8_t> buffer;
		const Error err = encode_variant_to_bytes(Variant(p_custom_features), buffer, false);
		if (err != OK) {
			// Every early return has to go through commit(false), or the temporary file would stay
			// behind.
			save.commit(false);
			CHECK_FAIL_V(err != OK, err);
		}
		written = file->store_32(uint32_t(buffer.size())) && written;
		written = file->store_buffer(buffer) && written;
	} else {
		written = file->store_32(uint32_t(count)) && written;
	}

	for (const KeyValue<String, List<String>> &E : p_props) {
		for (const String &key : E.value) {
			const String name = E.key.is_empty() ? key : E.key + "/" + key;
			const Variant value = _value_for_save(name, p_custom);
			written = file->store_pascal_string(name) && written;
			Vector<uint8_t> buffer;
			const Error err = encode_variant_to_bytes(value, buffer, true);
			if (err != OK) {
				save.commit(false);
				FAIL_V_MSG(ERR_INVALID_DATA, "Error when trying to encode Variant.");
			}
			written = file->store_32(uint32_t(buffer.size())) && written;
			written = file->store_buffer(buffer) && written;
		}
	}
	const Error err = save.commit(written);
	CHECK_FAIL_V_MSG(err != OK, err, vformat("Couldn't save project.binary at '%s'.", p_file));
	return OK;
}

Error ProjectSettings::_save_settings_text(const String &p_file, const SavePlan &p_props, const CustomMap &p_custom, const String &p_custom_features) {
	SafeSave save(p_file);
	CHECK_FAIL_V_MSG(save.file.is_null(), save.open_error, vformat("Couldn't save project.zunar - %s.", p_file));
	Ref<FileAccess> file = save.file;

	bool written = true;
	const char *const header[] = {
		"; Engine configuration file.",
		"; It's best edited using the editor UI and not directly,",
		"; since the parameters that go here are not all obvious.",
		";",
		"; Format:",
		";   [section] ; section goes between []",
		";   param=value ; assign values to parameters",
		"",
	};
	for (const char *line : header) {
		written = file->store_line(line) && written;
	}
	// Has to come before any section heading, because the reader recognizes the version only
	// there.
	written = file->store_string("config_version=" + itos(CONFIG_VERSION) + "\n") && written;
	if (!p_custom_features.is_empty()) {
		// Escaped like any string value, so a backslash or quote in a tag reads back unchanged.
		written = file->store_string("custom_features=\"" + p_custom_features.c_escape() + "\"\n") && written;
	}
	written = file->store_string("\n") && written;

	bool first = true;
	for (const KeyValue<String, List<String>> &E : p_props) {
		if (!first) {
			written = file->store_string("\n") && written;
		}
		first = false;
		// A group without a category gets no heading. Written after another section, its keys
		// would be read back as part of that section.
		if (!E.key.is_empty()) {
			written = file->store_string("[" + E.key + "]\n\n") && written;
		}
		for (const String &key : E.value) {
			const String name = E.key.is_empty() ? key : E.key + "/" + key;
			String text;
			VariantWriter::write_to_string(_value_for_save(name, p_custom), text, nullptr, nullptr, true);
			written = file->store_string(key.property_name_encode() + "=" + text + "\n") && written;
		}
	}
	const Error err = save.commit(written);
	CHECK_FAIL_V_MSG(err != OK, err, vformat("Couldn't save project.zunar - %s.", p_file));
	return OK;
}

// Collects the names to save in a sorted set, groups them by category and picks the writer by file
// name. Merging adds the current settings that differ from their initial value; custom values are
// written even when they equal it.
Error ProjectSettings::save_custom(const String &p_path, const CustomMap &p_custom, const Vector<String> &p_custom_features, bool p_merge_with_current) {
	CHECK_FAIL_V_MSG(p_path.is_empty(), ERR_INVALID_PARAMETER, "Project settings save path cannot be empty.");

	RBSet<_VCSort> vclist;
	if (p_merge_with_current) {
		for (const KeyValue<StringName, VariantContainer> &G : props) {
			const String name = G.key;
			// Added by the second loop with its custom value; taking it here too could list it
			// twice.
			if (p_custom.has(name)) {
				continue;
			}
			if (G.value.value.hash_compare(G.value.initial_value)) {
				continue;
			}
			_VCSort vc;
			vc.name = name;
			vc.order = G.value.order;
			vc.type = G.value.value.get_type();
			vc.flags = 6;
			vclist.insert(vc);
		}
	}
	for (const KeyValue<String, Variant> &E : p_custom) {
		const VariantContainer *found = _find(StringName(E.key));
		_VCSort vc;
		vc.name = E.key;
		// A name that is not registered gets a very large order, 268435455, instead of one counted
		// up from 0.
		vc.order = found ? found->order : 0xFFFFFFF;
		vc.type = E.value.get_type();
		vc.flags = 2;
		vclist.insert(vc);
	}

	SavePlan save_props;
	for (const _VCSort &E : vclist) {
		String category = E.name;
		String name = E.name;
		// Splits at the first slash only: "display/window/size/mode" becomes category "display"
		// and name "window/size/mode". The writers join the two again to look up the value.
		const int div = category.find("/");
		if (div < 0) {
			category = String();
		} else {
			category = category.substr(0, div);
			name = name.substr(div + 1);
		}
		save_props[category].push_back(name);
	}

	String save_features;
	for (int i = 0; i < p_custom_features.size(); i++) {
		if (i > 0) {
			save_features += ",";
		}
		save_features += p_custom_features[i].strip_edges().remove_char('\"');
	}

	// Other .cfg names are not accepted: "settings.cfg" ends in the error below, before any file
	// is opened.
	if (p_path.ends_with(".zunar") || p_path.ends_with("override.cfg")) {
		return _save_settings_text(p_path, save_props, p_custom, save_features);
	}
	if (p_path.ends_with(".binary")) {
		return _save_settings_binary(p_path, save_props, p_custom, save_features);
	}
	FAIL_V_MSG(ERR_FILE_UNRECOGNIZED, vformat("Unknown config file format: '%s'.", p_path));
}

Error ProjectSettings::save() {
	const String path = get_resource_path().path_join("project.zunar");
	const Error err = save_custom(path);
	if (err == OK) {
		// Also set after a text load, so it holds the file's modification time as of the last load
		// or save here.
		last_settings_save_time = FileAccess::get_modified_time(path);
	}
	return err;
}

Error ProjectSettings::_save_custom_bind(const String &p_file) {
	return save_custom(p_file);
}
