// The Linux OS layer: stands in for the Windows layer on this machine.
#pragma once

#include "drivers/unix/os_unix.h"

class OS_Linux : public OS_Unix {
public:
	OS_Linux();
};
