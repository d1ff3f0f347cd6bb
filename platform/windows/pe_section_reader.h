// Finds a section of a Windows executable (PE image) by name, reading the file through the engine's
// file access so that any host can test it: the Windows build uses it to find a resource pack
// stored in its own "pck" section.
#pragma once

#include <cstdint>

class FileAccess;
template <typename T>
class Ref;

// The raw-data file offset of the first section whose 8-byte name begins with p_name (at most 7
// characters) followed by a zero byte; 0 when the file is not a PE image, has no such section,
// or its headers point outside the file.
uint64_t find_pe_section_offset(const Ref<FileAccess> &p_file, const char *p_name);
