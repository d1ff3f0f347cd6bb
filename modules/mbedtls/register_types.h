// The Mbed TLS module: installs the crypto, TLS and DTLS backends at the core level.
#pragma once

#include "modules/register_module_types.h"

void initialize_mbedtls_module(ModuleInitializationLevel p_level);
void uninitialize_mbedtls_module(ModuleInitializationLevel p_level);
