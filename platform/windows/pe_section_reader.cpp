// The PE section-table walk (see the header). Every offset read from the file is checked against
// the file's length before it is used, so truncated or bogus files give 0.

#include "platform/windows/pe_section_reader.h"

#include "core/io/file_access.h"

#include <cstring>

uint64_t find_pe_section_offset(const Ref<FileAccess> &p_file, const char *p_name) {
	if (p_file.is_null()) {
		return 0;
	}
	const size_t name_length = strlen(p_name);
	if (name_length == 0 || name_length > 7) {
		return 0;
	}
	const uint64_t length = p_file->get_length();
	if (length < 0x40) {
		return 0;
	}
	p_file->seek(0x3C);
	const uint64_t pe_offset = p_file->get_32();
	// The signature and the 20-byte file header that follows it.
	if (pe_offset > length || length - pe_offset < 24) {
		return 0;
	}
	p_file->seek(pe_offset);
	if (p_file->get_32() != 0x4550) { // "PE\0\0"
		return 0;
	}
	const uint64_t header = pe_offset + 4;
	p_file->seek(header + 2);
	const uint64_t section_count = p_file->get_16();
	p_file->seek(header + 16);
	const uint64_t optional_header_size = p_file->get_16();
	const uint64_t table = header + 20 + optional_header_size;
	for (uint64_t i = 0; i < section_count; i++) {
		const uint64_t entry = table + 40 * i;
		if (entry > length || length - entry < 40) {
			return 0;
		}
		uint8_t name[8];
		p_file->seek(entry);
		if (p_file->get_buffer(name, 8) != 8) {
			return 0;
		}
		if (memcmp(name, p_name, name_length) == 0 && name[name_length] == 0) {
			p_file->seek(entry + 20);
			const uint64_t offset = p_file->get_32();
			return offset < length ? offset : 0;
		}
	}
	return 0;
}
