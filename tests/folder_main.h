// The table of a folder test program's files and the filters that select their suites: filled
// by a source the build generates for each program, read by the program's entry.
#pragma once

struct ZunarTestFile {
	const char *name;
	const char *filter;
};
extern const ZunarTestFile zunar_test_files[];
extern const int zunar_test_file_count;
