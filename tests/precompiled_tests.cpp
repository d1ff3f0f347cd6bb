// The source that carries the shared precompiled header of the test programs.
#include "tests/precompiled_tests.h"
