// The mutex callbacks through which Mbed TLS can guard its shared state with engine mutexes.
// The library's mutex record is one pointer to an engine Mutex (recursive). Debian's build uses
// its own pthread layer, so the callbacks are not handed to it there; they stand ready for a
// library built with the alternative threading layer.
#pragma once

#include "core/os/mutex.h"

struct zunar_mbedtls_mutex_t {
	Mutex *mutex = nullptr;
};

// The library's code for bad threading input.
constexpr int ZUNAR_MBEDTLS_ERR_THREADING_BAD_INPUT_DATA = -0x001C;

void zunar_mbedtls_mutex_init(zunar_mbedtls_mutex_t *p_mutex);
void zunar_mbedtls_mutex_free(zunar_mbedtls_mutex_t *p_mutex);
int zunar_mbedtls_mutex_lock(zunar_mbedtls_mutex_t *p_mutex);
int zunar_mbedtls_mutex_unlock(zunar_mbedtls_mutex_t *p_mutex);
