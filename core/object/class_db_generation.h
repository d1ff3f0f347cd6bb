// The class database's change counter, shared by the lock that raises it and the method look-up
// memo that checks it. Odd while a thread holds the write lock, even otherwise: a look-up
// remembered under an even value stays good until the value moves on.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint64_t> class_db_generation;
