// The Linux OS layer.

#include "platform/linux/os_linux.h"

OS_Linux::OS_Linux() = default;
