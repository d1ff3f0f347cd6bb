// Resource packs: mounting a pack of 100,000 entries, and small reads (open, 64 bytes, close)
// from a pack entry, a zip entry and a plain file. libzip reads the same zip entry as the peer of
// the zip pack source; the plain file is the baseline of both pack forms.
#include "core/config/project_settings.h"
#include "core/io/file_access.h"
#include "core/io/file_access_pack.h"
#include "core/io/file_access_zip.h"
#include "core/io/pck_packer.h"
#include "core/object/message_queue.h"
#include "drivers/unix/file_access_unix.h"
#include "platform/linux/os_linux.h"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The first benchmark to call environment() starts the engine parts and writes the test files into
// this directory: two packs, a plain file and a zip. Later calls reuse that static object, and the
// call stands before the timed loop, so preparation is not measured. The small-read benchmarks
// pass their own read function to small_reads, which runs it on a 64-byte buffer and keeps the
// result alive.
const char *const DIR = "/tmp/zunar_bench_pack";

struct Environment {
	OS_Linux *os = nullptr;
	MessageQueue *queue = nullptr;
	ProjectSettings *settings = nullptr;

	Environment() {
		Variant::register_builtin_tables();
		os = memnew(OS_Linux);
		queue = memnew(MessageQueue(1));
		settings = memnew(ProjectSettings);
		register_unix_file_access();
		// Clears what an earlier run left behind, so the packs and files are written into an empty
		// directory.
		std::system((std::string("rm -rf ") + DIR + " && mkdir -p " + DIR).c_str());
		settings->set_resource_path(DIR);

		Vector<uint8_t> small;
		small.resize(256);
		for (int i = 0; i < 256; i++) {
			small.write[i] = uint8_t(i);
		}
		Ref<PCKPacker> packer;
		packer.instantiate();
		packer->pck_start(String(DIR) + "/big.pck", 8);
		for (int i = 0; i < 100000; i++) {
			// The entries spread over 100 directories of 1000 files each; i = 257 becomes
			// dir57/file257.bin.
			packer->add_file_from_buffer(vformat("dir%d/file%d.bin", int64_t(i % 100), int64_t(i)), small);
		}
		packer->flush();

		packer->pck_start(String(DIR) + "/small.pck");
		packer->add_file_from_buffer("entry.bin", small);
		packer->flush();

		FILE *plain = std::fopen((std::string(DIR) + "/plain.bin").c_str(), "wb");
		std::fwrite(small.ptr(), 1, 256, plain);
		std::fclose(plain);

		int error = 0;
		zip_t *zip = zip_open((std::string(DIR) + "/small.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
		zip_source_t *source = zip_source_buffer(zip, small.ptr(), 256, 0);
		zip_file_add(zip, "zipped.bin", source, ZIP_FL_OVERWRITE);
		// libzip reads the buffer only when the archive is closed and does not copy it before, so
		// small must stay alive and unchanged up to here.
		zip_close(zip);
	}
};

Environment &environment() {
	static Environment env;
	return env;
}

void BM_MountPackOf100000Entries(benchmark::State &state) {
	environment();
	for (auto _ : state) {
		// A new PackedData per iteration makes each mount start empty; building and destroying it
		// is part of the time.
		PackedData packs;
		benchmark::DoNotOptimize(packs.mount_pack(String(DIR) + "/big.pck"));
	}
}
BENCHMARK(BM_MountPackOf100000Entries)->Unit(benchmark::kMillisecond);

template <typename Read>
void small_reads(benchmark::State &state, Read p_read) {
	uint8_t buffer[64];
	for (auto _ : state) {
		benchmark::DoNotOptimize(p_read(buffer));
	}
}

void BM_SmallReadPlainFile(benchmark::State &state) {
	environment();
	const String path = String(DIR) + "/plain.bin";
	// The temporary file reference dies at the end of this expression, so closing the file is
	// timed as well.
	small_reads(state, [&](uint8_t *p_buffer) { return FileAccess::open(path, FileAccess::READ)->get_buffer(p_buffer, 64); });
}
BENCHMARK(BM_SmallReadPlainFile)->Unit(benchmark::kMicrosecond);

void BM_SmallReadPackEntry(benchmark::State &state) {
	environment();
	// Must outlive the loop, because the opens below depend on this mount: the directory itself
	// holds no loose entry.bin.
	PackedData packs;
	packs.mount_pack(String(DIR) + "/small.pck");
	small_reads(state, [&](uint8_t *p_buffer) { return FileAccess::open("res://entry.bin", FileAccess::READ)->get_buffer(p_buffer, 64); });
}
BENCHMARK(BM_SmallReadPackEntry)->Unit(benchmark::kMicrosecond);

void BM_SmallReadZipEntry(benchmark::State &state) {
	environment();
	PackedData packs;
	// The zip source is added before the mount, which needs it to recognise the archive.
	packs.add_source(ZipArchive::get_singleton());
	packs.mount_pack(String(DIR) + "/small.zip");
	small_reads(state, [&](uint8_t *p_buffer) { return FileAccess::open("res://zipped.bin", FileAccess::READ)->get_buffer(p_buffer, 64); });
}
BENCHMARK(BM_SmallReadZipEntry)->Unit(benchmark::kMicrosecond);

void BM_SmallReadZipEntryLibzip(benchmark::State &state) {
	environment();
	const std::string path = std::string(DIR) + "/small.zip";
	small_reads(state, [&](uint8_t *p_buffer) {
		int error = 0;
		// The archive is opened anew for each read, so parsing its directory is timed here, while
		// the benchmark above mounts its zip once.
		zip_t *zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
		zip_file_t *file = zip_fopen(zip, "zipped.bin", 0);
		const zip_int64_t n = zip_fread(file, p_buffer, 64);
		zip_fclose(file);
		zip_close(zip);
		return n;
	});
}
BENCHMARK(BM_SmallReadZipEntryLibzip)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
