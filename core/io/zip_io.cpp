// The current entry's name of a minizip reader. Names almost always fit a stack buffer; a longer
// one (zip allows up to 65535 bytes) is read again into a heap buffer of its exact length.
#include "core/io/zip_io.h"

#include "core/string/ustring.h"
#include "core/templates/local_vector.h"

#include <minizip/unzip.h>

namespace {

constexpr uLong STACK_NAME_SIZE = 16384;

} // namespace

int zip_get_current_file_name(void *p_zip, unz_file_info64_s *r_info, String &r_name) {
	char stack_name[STACK_NAME_SIZE];
	const int status = unzGetCurrentFileInfo64(p_zip, r_info, stack_name, STACK_NAME_SIZE, nullptr, 0, nullptr, 0);
	if (status != UNZ_OK) {
		// The record was not filled: its name length is whatever it held before, so it must not
		// size a second read. Asking again would only repeat the same failure.
		return status;
	}
	const uLong name_length = r_info->size_filename;
	if (name_length <= STACK_NAME_SIZE) {
		r_name = String::parse_utf8(stack_name, int(name_length));
		return UNZ_OK;
	}

	// Longer than the stack buffer: minizip copied only its start. Read it whole. The length
	// comes from a 16-bit field of the archive, so it always fits an int.
	LocalVector<char> long_name;
	long_name.resize(uint32_t(name_length));
	const int long_status = unzGetCurrentFileInfo64(p_zip, r_info, long_name.ptr(), name_length, nullptr, 0, nullptr, 0);
	if (long_status == UNZ_OK) {
		r_name = String::parse_utf8(long_name.ptr(), int(name_length));
	}
	return long_status;
}
