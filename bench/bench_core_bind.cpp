// The script-facing core classes against what they wrap or stand beside: Marshalls base64 (called
// by name, as scripts call it) against Mbed TLS's base64 called directly, and Thread, Mutex and
// Semaphore (called by name) against std::thread, std::recursive_mutex and
// std::counting_semaphore. Coreutils' `base64` runs beside it in the results file.
#include "bench/bench_support.h"

#include "core/core_bind/core_bind_marshalls.h"
#include "core/core_bind/core_bind_thread.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "core/variant/variant.h"

#include <mbedtls/base64.h>

#include <mutex>
#include <random>
#include <semaphore>
#include <thread>
#include <vector>

namespace {

constexpr int PAYLOAD = 1 << 20; // 1 MiB of random bytes

CoreBind::Marshalls *marshalls = nullptr;

PackedByteArray make_payload() {
	std::mt19937 rng(37);
	PackedByteArray bytes;
	bytes.resize(PAYLOAD);
	for (int i = 0; i < PAYLOAD; i++) {
		bytes.write[i] = uint8_t(rng());
	}
	return bytes;
}

void BM_MarshallsRawToBase64(benchmark::State &state) {
	const Variant bytes = make_payload();
	Variant m = marshalls;
	for (auto _ : state) {
		benchmark::DoNotOptimize(m.call("raw_to_base64", bytes));
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * PAYLOAD);
}
BENCHMARK(BM_MarshallsRawToBase64)->Unit(benchmark::kMicrosecond);

void BM_MbedtlsBase64Encode(benchmark::State &state) {
	const PackedByteArray bytes = make_payload();
	std::vector<unsigned char> out(size_t(PAYLOAD) / 3 * 4 + 8);
	for (auto _ : state) {
		size_t len = 0;
		mbedtls_base64_encode(out.data(), out.size(), &len, bytes.ptr(), size_t(bytes.size()));
		benchmark::DoNotOptimize(len);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * PAYLOAD);
}
BENCHMARK(BM_MbedtlsBase64Encode)->Unit(benchmark::kMicrosecond);

void BM_MarshallsBase64ToRaw(benchmark::State &state) {
	const Variant text = marshalls->raw_to_base64(make_payload());
	Variant m = marshalls;
	for (auto _ : state) {
		benchmark::DoNotOptimize(m.call("base64_to_raw", text));
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * PAYLOAD);
}
BENCHMARK(BM_MarshallsBase64ToRaw)->Unit(benchmark::kMicrosecond);

void BM_MbedtlsBase64Decode(benchmark::State &state) {
	const CharString text = marshalls->raw_to_base64(make_payload()).ascii();
	std::vector<unsigned char> out(size_t(PAYLOAD) + 8);
	for (auto _ : state) {
		size_t len = 0;
		mbedtls_base64_decode(out.data(), out.size(), &len, (const unsigned char *)text.get_data(), size_t(text.length()));
		benchmark::DoNotOptimize(len);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * PAYLOAD);
}
BENCHMARK(BM_MbedtlsBase64Decode)->Unit(benchmark::kMicrosecond);

class BenchTarget : public Object {
	ZCLASS(BenchTarget, Object);

public:
	Variant nothing() { return Variant(); }
};

BenchTarget *target = nullptr;

// Start and join one thread whose body does nothing.
void BM_ThreadStartWait(benchmark::State &state) {
	const Callable body = callable_mp(target, &BenchTarget::nothing);
	Variant thread = Variant(ClassDB::instantiate("Thread"));
	for (auto _ : state) {
		thread.call("start", body);
		benchmark::DoNotOptimize(thread.call("wait_to_finish"));
	}
}
BENCHMARK(BM_ThreadStartWait)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StdThreadStartJoin(benchmark::State &state) {
	for (auto _ : state) {
		std::thread t([] {});
		t.join();
	}
}
BENCHMARK(BM_StdThreadStartJoin)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Uncontended lock and unlock.
void BM_MutexLockUnlock(benchmark::State &state) {
	Variant mutex = Variant(ClassDB::instantiate("Mutex"));
	for (auto _ : state) {
		mutex.call("lock");
		mutex.call("unlock");
	}
}
BENCHMARK(BM_MutexLockUnlock);

// The same, with the method names interned once, as a caller that keeps them does (a script's
// compiled call does): what remains is the call by name itself.
void BM_MutexLockUnlockNamesOnce(benchmark::State &state) {
	Variant mutex = Variant(ClassDB::instantiate("Mutex"));
	const StringName lock("lock");
	const StringName unlock("unlock");
	for (auto _ : state) {
		mutex.call(lock);
		mutex.call(unlock);
	}
}
BENCHMARK(BM_MutexLockUnlockNamesOnce);

void BM_StdRecursiveMutexLockUnlock(benchmark::State &state) {
	std::recursive_mutex mutex;
	for (auto _ : state) {
		mutex.lock();
		benchmark::ClobberMemory();
		mutex.unlock();
	}
}
BENCHMARK(BM_StdRecursiveMutexLockUnlock);

// One post and one wait on the same thread.
void BM_SemaphorePostWait(benchmark::State &state) {
	Variant semaphore = Variant(ClassDB::instantiate("Semaphore"));
	for (auto _ : state) {
		semaphore.call("post");
		semaphore.call("wait");
	}
}
BENCHMARK(BM_SemaphorePostWait);

void BM_StdCountingSemaphoreReleaseAcquire(benchmark::State &state) {
	std::counting_semaphore<> semaphore(0);
	for (auto _ : state) {
		semaphore.release();
		semaphore.acquire();
	}
}
BENCHMARK(BM_StdCountingSemaphoreReleaseAcquire);

// Two threads handing a token back and forth through two semaphores: a wake-up each way.
void BM_SemaphorePingPong(benchmark::State &state) {
	Variant ping = Variant(ClassDB::instantiate("Semaphore"));
	Variant pong = Variant(ClassDB::instantiate("Semaphore"));
	std::atomic<bool> stop{ false };
	std::thread other([&] {
		Variant a = ping, b = pong;
		while (true) {
			a.call("wait");
			if (stop) {
				break;
			}
			b.call("post");
		}
	});
	for (auto _ : state) {
		ping.call("post");
		pong.call("wait");
	}
	stop = true;
	ping.call("post");
	other.join();
}
BENCHMARK(BM_SemaphorePingPong)->UseRealTime();

void BM_StdCountingSemaphorePingPong(benchmark::State &state) {
	std::counting_semaphore<> ping(0), pong(0);
	std::atomic<bool> stop{ false };
	std::thread other([&] {
		while (true) {
			ping.acquire();
			if (stop) {
				break;
			}
			pong.release();
		}
	});
	for (auto _ : state) {
		ping.release();
		pong.acquire();
	}
	stop = true;
	ping.release();
	other.join();
}
BENCHMARK(BM_StdCountingSemaphorePingPong)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv,
			[] {
				start_object_runtime();
				Variant::register_builtin_tables();
				ClassDB::register_class<Object>();
				ClassDB::register_class<RefCounted>();
				ClassDB::register_class<CoreBind::Marshalls>();
				ClassDB::register_class<CoreBind::Thread>();
				ClassDB::register_class<CoreBind::Mutex>();
				ClassDB::register_class<CoreBind::Semaphore>();
				marshalls = memnew(CoreBind::Marshalls);
				target = memnew(BenchTarget);
			},
			[] {
				memdelete(target);
				memdelete(marshalls);
				finish_object_runtime();
			});
}
