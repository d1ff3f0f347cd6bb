// Mutex callbacks for the library's alternative threading layer, over the engine's recursive
// Mutex. Each checks its record first; lock and unlock never block on a bad record.
#include "modules/mbedtls/mbedtls_threading.h"

#include "core/errors/error_macros.h"
#include "core/os/memory.h"

void zunar_mbedtls_mutex_init(zunar_mbedtls_mutex_t *p_mutex) {
	CHECK_NULL(p_mutex);
	p_mutex->mutex = memnew(Mutex);
}

void zunar_mbedtls_mutex_free(zunar_mbedtls_mutex_t *p_mutex) {
	CHECK_NULL(p_mutex);
	CHECK_NULL(p_mutex->mutex);
	memdelete(p_mutex->mutex);
	p_mutex->mutex = nullptr;
}

int zunar_mbedtls_mutex_lock(zunar_mbedtls_mutex_t *p_mutex) {
	CHECK_NULL_V(p_mutex, ZUNAR_MBEDTLS_ERR_THREADING_BAD_INPUT_DATA);
	CHECK_NULL_V(p_mutex->mutex, ZUNAR_MBEDTLS_ERR_THREADING_BAD_INPUT_DATA);
	p_mutex->mutex->lock();
	return 0;
}

int zunar_mbedtls_mutex_unlock(zunar_mbedtls_mutex_t *p_mutex) {
	CHECK_NULL_V(p_mutex, ZUNAR_MBEDTLS_ERR_THREADING_BAD_INPUT_DATA);
	CHECK_NULL_V(p_mutex->mutex, ZUNAR_MBEDTLS_ERR_THREADING_BAD_INPUT_DATA);
	p_mutex->mutex->unlock();
	return 0;
}
