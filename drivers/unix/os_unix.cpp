// POSIX standard-stream output for the OS layer.

#include "drivers/unix/os_unix.h"

#include <cstdio>

void OS_Unix::print(const char *p_text) {
	fputs(p_text, stdout);
}

void OS_Unix::printerr(const char *p_text) {
	fputs(p_text, stderr);
}

void OS_Unix::print_rich(const char *p_text) {
	fputs(p_text, stdout);
}
