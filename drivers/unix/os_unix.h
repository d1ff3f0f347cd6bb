// The part of the OS layer shared by POSIX hosts. Output goes to the process's standard
// streams; later work adds time, processes, environment and folders here.
#pragma once

#include "core/os/os.h"

class OS_Unix : public OS {
public:
	void print(const char *p_text) override;
	void printerr(const char *p_text) override;
	void print_rich(const char *p_text) override;
};
