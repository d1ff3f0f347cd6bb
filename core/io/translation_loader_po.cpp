// Reading gettext catalogues: the MO binary tables are walked entry by entry, the PO text with a
// small state machine over its keyword lines; both end by taking the locale from the header entry.
#include "core/io/translation_loader_po.h"

#include "core/string/translation.h"

namespace {

enum Status {
	STATUS_NONE,
	STATUS_READING_ID,
	STATUS_READING_STRING,
	STATUS_READING_CONTEXT,
	STATUS_READING_PLURAL,
};

const uint32_t MO_MAGIC = 0x950412de;

// The "Plural-Forms" line of a header text (up to its line feed), or empty when there is none.
String plural_forms_line(const String &p_config) {
	const int start = p_config.find("Plural-Forms");
	if (start == -1) {
		return String();
	}
	const int end = p_config.find("\n", start);
	return end == -1 ? p_config.substr(start) : p_config.substr(start, end - start);
}

} // namespace

Ref<Resource> TranslationLoaderPO::load_translation(Ref<FileAccess> f, Error *r_error) {
	if (r_error) {
		*r_error = ERR_FILE_CORRUPT;
	}
	CHECK_FAIL_V(f.is_null(), Ref<Resource>());

	const String path = f->get_path();
	Ref<Translation> translation;
	translation.instantiate();
	String config;

	f->seek(0);
	const uint32_t magic = f->get_32();
	if (magic == MO_MAGIC) {
		const uint16_t version_maj = f->get_16();
		const uint16_t version_min = f->get_16();
		CHECK_FAIL_V_MSG(version_maj > 1, Ref<Resource>(), vformat("Unsupported MO file %s, version %d.%d.", path, int(version_maj), int(version_min)));

		const uint64_t file_length = f->get_length();
		const uint32_t num_strings = f->get_32();
		const uint32_t id_table_offset = f->get_32();
		const uint32_t trans_table_offset = f->get_32();

		// The strings of a sound file do not overlap, so all of them together are no longer than
		// the file; a damaged one could point every entry at the whole file and make the work
		// grow with the square of its size. The bytes read are bounded by twice the file size.
		uint64_t bytes_left = 2 * file_length;

		// Reads the table entry at p_entry into a buffer with a closing NUL. A length or offset
		// pointing past the end of the file marks a damaged file rather than a huge allocation.
		auto read_entry = [&](uint64_t p_entry, Vector<uint8_t> &r_data) -> bool {
			if (p_entry + 8 > file_length) {
				return false;
			}
			f->seek(p_entry);
			const uint32_t length = f->get_32();
			const uint32_t offset = f->get_32();
			if (uint64_t(offset) + length > file_length || length > bytes_left) {
				return false;
			}
			bytes_left -= length;
			r_data.resize(int64_t(length) + 1);
			f->seek(offset);
			f->get_buffer(r_data.ptrw(), length);
			r_data.write[length] = 0;
			return true;
		};

		Vector<uint8_t> id_data;
		Vector<uint8_t> str_data;
		for (uint32_t i = 0; i < num_strings; i++) {
			const bool entries_read = read_entry(uint64_t(id_table_offset) + 8 * uint64_t(i), id_data) && read_entry(uint64_t(trans_table_offset) + 8 * uint64_t(i), str_data);
			CHECK_FAIL_V_MSG(!entries_read, Ref<Resource>(), vformat("Corrupted MO file %s, string table entry %d is out of bounds.", path, int64_t(i)));

			// The source: an optional context ended by 0x04, then the message and an optional
			// plural message, each ended by NUL.
			String msg_context;
			String msg_id;
			bool has_plural = false;
			const char *id_ptr = (const char *)id_data.ptr();
			int piece_start = 0;
			int pieces = 0;
			for (int j = 0; j < id_data.size(); j++) {
				if (id_data[j] == 0x04) {
					msg_context = String::parse_utf8(id_ptr + piece_start, j - piece_start);
					piece_start = j + 1;
				} else if (id_data[j] == 0) {
					if (pieces == 0) {
						msg_id = String::parse_utf8(id_ptr + piece_start, j - piece_start);
					} else if (pieces == 1) {
						has_plural = true;
					}
					pieces++;
					piece_start = j + 1;
				}
			}

			const char *str_ptr = (const char *)str_data.ptr();
			if (msg_id.is_empty()) {
				config = String::parse_utf8(str_ptr, str_data.size() - 1);
				const String plural_line = plural_forms_line(config);
				if (!plural_line.is_empty()) {
					translation->set_plural_rules_override(plural_line);
				}
				continue;
			}

			Vector<String> forms;
			int form_start = 0;
			for (int j = 0; j < str_data.size(); j++) {
				if (str_data[j] == 0) {
					forms.push_back(String::parse_utf8(str_ptr + form_start, j - form_start));
					form_start = j + 1;
				}
			}
			if (has_plural) {
				translation->add_plural_message(msg_id, forms, msg_context);
			} else {
				for (const String &form : forms) {
					translation->add_message(msg_id, form, msg_context);
				}
			}
		}
	} else {
		f->seek(0);
		Status status = STATUS_NONE;
		int line = 1;
		int plural_forms = 0;
		int plural_index = -1;
		String msg_id;
		String msg_str;
		String msg_context;
		Vector<String> msgs_plural;
		bool entered_context = false;
		bool skip_this = false;
		bool skip_next = false;

		// Stores the entry assembled so far; a plural entry is checked for its form count first.
		auto add_pending = [&]() {
			if (status == STATUS_READING_STRING) {
				translation->add_message(msg_id, msg_str, msg_context);
			} else if (status == STATUS_READING_PLURAL) {
				translation->add_plural_message(msg_id, msgs_plural, msg_context);
			}
		};
#define PLURAL_COUNT_CHECK() \
	CHECK_FAIL_V_MSG(status == STATUS_READING_PLURAL && plural_index != plural_forms - 1, Ref<Resource>(), vformat("Number of 'msgstr[]' doesn't match with number of plural forms: %s:%d.", path, line))

		while (true) {
			String l = f->get_line().strip_edges();
			const bool is_eof = f->eof_reached();

			if (is_eof && l.is_empty()) {
				if (status == STATUS_READING_ID || status == STATUS_READING_CONTEXT || (status == STATUS_READING_PLURAL && plural_index != plural_forms - 1)) {
					FAIL_V_MSG(Ref<Resource>(), vformat("Unexpected EOF while reading PO file at: %s:%d.", path, line));
				}
				break;
			}

			if (l.begins_with("msgctxt")) {
				CHECK_FAIL_V_MSG(status != STATUS_READING_STRING && status != STATUS_READING_PLURAL, Ref<Resource>(), vformat("Unexpected 'msgctxt', was expecting 'msgid_plural' or 'msgstr' before 'msgctxt' while parsing: %s:%d.", path, line));
				// The context opens the next entry, so the previous one is complete.
				if (!skip_this && !msg_id.is_empty()) {
					PLURAL_COUNT_CHECK();
					add_pending();
				}
				msg_context = String();
				l = l.substr(7).strip_edges();
				status = STATUS_READING_CONTEXT;
				entered_context = true;
			}

			if (l.begins_with("msgid_plural")) {
				if (plural_forms == 0) {
					FAIL_V_MSG(Ref<Resource>(), vformat("PO file uses 'msgid_plural' but 'Plural-Forms' is invalid or missing in header: %s:%d.", path, line));
				} else if (status != STATUS_READING_ID) {
					FAIL_V_MSG(Ref<Resource>(), vformat("Unexpected 'msgid_plural', was expecting 'msgid' before 'msgid_plural' while parsing: %s:%d.", path, line));
				}
				msgs_plural.clear();
				msgs_plural.resize(plural_forms);
				plural_index = -1;
				l = l.substr(12).strip_edges();
				status = STATUS_READING_PLURAL;
			} else if (l.begins_with("msgid")) {
				CHECK_FAIL_V_MSG(status == STATUS_READING_ID, Ref<Resource>(), vformat("Unexpected 'msgid', was expecting 'msgstr' while parsing: %s:%d.", path, line));
				if (!msg_id.is_empty()) {
					if (!skip_this && !entered_context) {
						PLURAL_COUNT_CHECK();
						add_pending();
					}
				} else if (config.is_empty()) {
					// The entry with the empty source text is the header.
					config = msg_str;
					const String plural_line = plural_forms_line(config);
					if (!plural_line.is_empty()) {
						translation->set_plural_rules_override(plural_line);
						plural_forms = translation->get_plural_form_count();
					}
				}
				l = l.substr(5).strip_edges();
				if (!entered_context) {
					msg_context = String();
				}
				msg_id = String();
				msg_str = String();
				entered_context = false;
				skip_this = skip_next;
				skip_next = false;
				status = STATUS_READING_ID;
			}

			if (l.begins_with("msgstr[")) {
				CHECK_FAIL_V_MSG(status != STATUS_READING_PLURAL, Ref<Resource>(), vformat("Unexpected 'msgstr[]', was expecting 'msgid_plural' before 'msgstr[]' while parsing: %s:%d.", path, line));
				plural_index++;
				l = l.substr(9).strip_edges();
			} else if (l.begins_with("msgstr")) {
				CHECK_FAIL_V_MSG(status != STATUS_READING_ID, Ref<Resource>(), vformat("Unexpected 'msgstr', was expecting 'msgid' before 'msgstr' while parsing: %s:%d.", path, line));
				l = l.substr(6).strip_edges();
				status = STATUS_READING_STRING;
			}

			if (l.is_empty() || l.begins_with("#")) {
				if (l.contains("fuzzy")) {
					skip_next = true;
				}
				line++;
				if (is_eof) {
					break;
				}
				continue;
			}

			CHECK_FAIL_V_MSG(!l.begins_with("\"") || status == STATUS_NONE, Ref<Resource>(), vformat("Invalid line '%s' while parsing: %s:%d.", l, path, line));

			l = l.substr(1);
			// The first double quote not escaped by a backslash closes the string.
			int end_pos = -1;
			bool escape_next = false;
			for (int i = 0; i < l.length(); i++) {
				if (l[i] == '\\' && !escape_next) {
					escape_next = true;
					continue;
				}
				if (l[i] == '"' && !escape_next) {
					end_pos = i;
					break;
				}
				escape_next = false;
			}
			CHECK_FAIL_V_MSG(end_pos == -1, Ref<Resource>(), vformat("Expected '\"' at end of message while parsing: %s:%d.", path, line));

			l = l.substr(0, end_pos).c_unescape();
			if (status == STATUS_READING_ID) {
				msg_id += l;
			} else if (status == STATUS_READING_STRING) {
				msg_str += l;
			} else if (status == STATUS_READING_CONTEXT) {
				msg_context += l;
			} else if (status == STATUS_READING_PLURAL && plural_index >= 0) {
				CHECK_FAIL_V_MSG(plural_index >= plural_forms, Ref<Resource>(), vformat("Unexpected plural form while parsing: %s:%d.", path, line));
				msgs_plural.write[plural_index] = msgs_plural[plural_index] + l;
			}

			line++;
			if (is_eof) {
				break;
			}
		}

		// The last entry has no following keyword to complete it.
		if (status == STATUS_READING_STRING) {
			if (!msg_id.is_empty()) {
				if (!skip_this) {
					add_pending();
				}
			} else if (config.is_empty()) {
				config = msg_str;
			}
		} else if (status == STATUS_READING_PLURAL) {
			if (!skip_this && !msg_id.is_empty()) {
				PLURAL_COUNT_CHECK();
				add_pending();
			}
		}
#undef PLURAL_COUNT_CHECK
	}

	CHECK_FAIL_V_MSG(config.is_empty(), Ref<Resource>(), vformat("No config found in file: '%s'.", path));

	const Vector<String> config_lines = config.split("\n");
	for (const String &config_line : config_lines) {
		const String trimmed = config_line.strip_edges();
		const int colon = trimmed.find(":");
		if (colon == -1) {
			continue;
		}
		const String key = trimmed.substr(0, colon).strip_edges();
		const String value = trimmed.substr(colon + 1).strip_edges();
		if (key == "X-Language" || key == "Language") {
			translation->set_locale(value);
		}
	}

	if (r_error) {
		*r_error = OK;
	}
	return translation;
}

Ref<Resource> TranslationLoaderPO::load(const String &p_path, const String &, Error *r_error, bool, std::atomic<float> *, CacheMode) {
	if (r_error) {
		*r_error = ERR_CANT_OPEN;
	}
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	CHECK_FAIL_V_MSG(f.is_null(), Ref<Resource>(), vformat("Cannot open file '%s'.", p_path));
	return load_translation(f, r_error);
}

void TranslationLoaderPO::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("po");
	p_extensions->push_back("mo");
}

bool TranslationLoaderPO::handles_type(const String &p_type) const {
	return p_type == "Translation";
}

String TranslationLoaderPO::get_resource_type(const String &p_path) const {
	const String extension = p_path.get_extension().to_lower();
	return (extension == "po" || extension == "mo") ? String("Translation") : String();
}
