// The console logger of the Windows build: ordinary output to standard output and errors to
// standard error through the C runtime, which the OS object has connected to the console.
#pragma once

#include "core/io/logger.h"

class WindowsTerminalLogger : public StdLogger {};
