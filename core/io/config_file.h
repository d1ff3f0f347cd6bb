// ConfigFile: named sections of key = value pairs, read from and written to sectioned text files
// whose values use the engine's text form of values. Scripts and engine parts keep small
// settings files with it (plain or encrypted); it holds no file open between calls.
#pragma once

#include "core/object/ref_counted.h"
#include "core/templates/hash_map.h"
#include "core/variant/variant.h"
#include "core/variant/variant_parser.h"

class FileAccess;

class ConfigFile : public RefCounted {
	ZCLASS(ConfigFile, RefCounted);

	// Insertion-ordered at both levels; a section is never empty and a value never null.
	HashMap<String, HashMap<String, Variant>> values;

	// The text of all sections; p_escape_brackets writes "]" in a header as "\]" (files do, so
	// that the reader gives the same name back; encode_to_text does not).
	String _encode(bool p_escape_brackets) const;
	// Reads statements from the stream and merges them in; p_source names it in messages.
	Error _parse(const String &p_source, VariantParser::Stream *p_stream);
	Error _load_from(const String &p_path, const Ref<FileAccess> &p_file);
	// How a save step writes into an open file: plain, or through an encrypted access made over it.
	enum SaveKind {
		SAVE_PLAIN,
		SAVE_KEY,
		SAVE_PASSWORD,
	};
	// Writes beside the target and replaces it only when every write succeeded, so a failed save
	// leaves the old file as it was.
	Error _save(const String &p_path, SaveKind p_kind, const Vector<uint8_t> &p_key, const String &p_password);

protected:
	static void _bind_methods();

public:
	void set_value(const String &p_section, const String &p_key, const Variant &p_value);
	Variant get_value(const String &p_section, const String &p_key, const Variant &p_default = Variant()) const;

	bool has_section(const String &p_section) const;
	bool has_section_key(const String &p_section, const String &p_key) const;

	PackedStringArray get_sections() const;
	PackedStringArray get_section_keys(const String &p_section) const;

	void erase_section(const String &p_section);
	void erase_section_key(const String &p_section, const String &p_key);

	Error load(const String &p_path);
	Error parse(const String &p_data);
	Error save(const String &p_path);

	String encode_to_text() const;

	Error load_encrypted(const String &p_path, const Vector<uint8_t> &p_key);
	Error load_encrypted_pass(const String &p_path, const String &p_password);

	Error save_encrypted(const String &p_path, const Vector<uint8_t> &p_key);
	Error save_encrypted_pass(const String &p_path, const String &p_password);

	void clear();
};
