// Helpers shared by the code that reads zip archives through minizip: for now, the name of the
// archive's current entry as a String.
#pragma once

struct unz_file_info64_s;
class String;

// Reads the current entry's information into r_info and its file name, decoded from UTF-8, into
// r_name. p_zip is an open minizip reader (unzFile). Returns minizip's status (0, UNZ_OK, on
// success); on failure r_name keeps its value.
int zip_get_current_file_name(void *p_zip, unz_file_info64_s *r_info, String &r_name);
