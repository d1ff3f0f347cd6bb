// The Windows C runtime declares alloca in <malloc.h>; portable sources that ask for the POSIX
// header find this one first in the Windows build.
#pragma once

#include <malloc.h>
