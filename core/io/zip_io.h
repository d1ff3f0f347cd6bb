// Helpers shared by the code that reads zip archives through minizip: the name of the archive's
// current entry as a String, and the file functions of the zip reader and writer classes.
#pragma once

struct unz_file_info64_s;
class String;

// Reads the current entry's information into r_info and its file name, decoded from UTF-8, into
// r_name. p_zip is an open minizip reader (unzFile). Returns minizip's status (0, UNZ_OK, on
// success); on failure r_name keeps its value.
int zip_get_current_file_name(void *p_zip, unz_file_info64_s *r_info, String &r_name);

#include "core/object/ref_counted.h"

class FileAccess;
struct zlib_filefunc64_def_s;

// The file-function table through which the zip reader and writer classes open archives over
// the engine's FileAccess; p_data is the caller's slot that receives the open file.
struct zlib_filefunc64_def_s zipio_create_io(Ref<FileAccess> *p_data);
// Read-only file functions that open each stream on its own (any number may be open at once), for
// the zip pack source; write-mode opens are refused.
struct zlib_filefunc64_def_s zipio_create_read_only_io();

// Makes the entry named p_name the current one of the archive p_zip (unzFile). Returns 0 on a
// match, else minizip's status (its end-of-list code when no entry has the name).
int zipio_locate_entry(void *p_zip, const String &p_name, bool p_case_sensitive);
