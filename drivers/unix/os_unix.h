// The part of the OS layer shared by POSIX hosts. Output goes to the process's standard
// streams; later work adds time, processes, environment and folders here.
#pragma once

#include "core/os/os.h"

class OS_Unix : public OS {
public:
	// Installs the POSIX thread hooks before anything can start a thread.
	OS_Unix();

	void print(const char *p_text) override;
	void printerr(const char *p_text) override;

	// Through iconv; the empty name and the "CP_" pseudo names mean the system code page, UTF-8.
	String multibyte_to_string(const String &p_encoding, const Vector<uint8_t> &p_array) const override;
	Vector<uint8_t> string_to_multibyte(const String &p_encoding, const String &p_string) const override;
};
