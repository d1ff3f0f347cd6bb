// The entry of every test program. With a test filter (as CTest runs it, one test file at a
// time) it runs what the filter selects. Without one, it runs each test file of its folder in a
// process of its own: some files take process-wide state (the class database, the value tables)
// down and up again, which the other files of the folder do not expect in the same process.
#include "tests/folder_main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
	const std::string self = argv[0];
	testing::InitGoogleTest(&argc, argv);
	if (zunar_test_file_count <= 1 || GTEST_FLAG_GET(filter) != "*" || GTEST_FLAG_GET(list_tests)) {
		return RUN_ALL_TESTS();
	}
	int failed = 0;
	for (int i = 0; i < zunar_test_file_count; i++) {
		const ZunarTestFile &file = zunar_test_files[i];
		std::printf("[ FILE     ] %s\n", file.name);
		std::fflush(stdout);
		const std::string command = "\"" + self + "\" --gtest_brief=1 \"--gtest_filter=" + file.filter + "\"";
		if (std::system(command.c_str()) != 0) {
			failed++;
			std::printf("[  FAILED  ] %s\n", file.name);
		}
	}
	std::printf("[==========] %d test files, each in its own process: %d failed.\n", zunar_test_file_count, failed);
	return failed == 0 ? 0 : 1;
}
