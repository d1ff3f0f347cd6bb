// Message look-ups: TranslationServer::translate through the main domain with 1, 5 and 20
// catalogues of 10^4 messages, beside glibc's dgettext on a .mo that Debian's msgfmt compiles from
// the same messages; and the compiled OptimizedTranslation beside the plain Translation.

#include "bench/bench_support.h"

#include "core/math/expression.h"
#include "core/string/optimized_translation.h"
#include "core/string/translation.h"
#include "core/string/translation_domain.h"
#include "core/string/translation_server.h"
#include "core/variant/variant.h"

#include <libintl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int MESSAGE_COUNT = 10000;
const char *const TEXT_DOMAIN = "zunar_bench";
const char *const TARGET_LOCALE = "fr";
// Locales of the catalogues that do not match the server's locale; the matching one comes last,
// so a look-up weighs every catalogue before it finds its answer.
const char *const OTHER_LOCALES[] = { "de", "es", "it", "pt", "nl", "sv", "pl", "cs", "ru", "ja", "ko", "zh",
	"tr", "el", "fi", "da", "hu", "ro", "uk" };

std::vector<std::string> sources;
std::vector<std::string> targets;
std::vector<StringName> source_names;
TranslationServer *server = nullptr;
bool glibc_ready = false;
std::string glibc_note;

std::string source_text(int p_index) {
	return "Message " + std::to_string(p_index) + ": open the door to room " + std::to_string(p_index * 7 % 1000);
}

std::string target_text(int p_index, const char *p_locale) {
	return std::string(p_locale) + " \xc2\xab" + "Ouvrez la porte de la salle " + std::to_string(p_index * 7 % 1000) +
			" (message " + std::to_string(p_index) + ")\xc2\xbb";
}

Ref<Translation> make_catalogue(const char *p_locale) {
	Ref<Translation> t;
	t.instantiate();
	t->set_locale(p_locale);
	for (int i = 0; i < MESSAGE_COUNT; i++) {
		t->add_message(source_names[i], StringName(String::parse_utf8(target_text(i, p_locale).c_str())));
	}
	return t;
}

PackedInt32Array compiled_hash_table;
PackedInt32Array compiled_bucket_table;
PackedByteArray compiled_strings;
bool compiled_ready = false;

// The target catalogue in compiled form: the engine reads compiled catalogues but does not make
// them, so the tables come from the builder in tools/ at start-up.
void prepare_compiled(const std::filesystem::path &p_root) {
	const std::filesystem::path tsv = p_root / "messages.tsv";
	const std::filesystem::path tables = p_root / "tables.txt";
	{
		std::ofstream out(tsv);
		for (int i = 0; i < MESSAGE_COUNT; i++) {
			out << sources[i] << "\t" << targets[i] << "\n";
		}
	}
	const std::string command = std::string("python3 '") + ZUNAR_TOOLS_DIR + "/compile_catalogue_tables.py' '" + tsv.string() + "' '" + tables.string() + "'";
	if (std::system(command.c_str()) != 0) {
		return;
	}
	std::ifstream in(tables);
	std::string line;
	long long value = 0;
	std::getline(in, line);
	for (std::istringstream words(line); words >> value;) {
		compiled_hash_table.push_back(int32_t(value));
	}
	std::getline(in, line);
	for (std::istringstream words(line); words >> value;) {
		compiled_bucket_table.push_back(int32_t(value));
	}
	std::getline(in, line);
	for (std::istringstream words(line); words >> value;) {
		compiled_strings.push_back(uint8_t(value));
	}
	compiled_ready = !compiled_hash_table.is_empty();
}

Ref<Translation> make_compiled() {
	Ref<OptimizedTranslation> compiled;
	compiled.instantiate();
	compiled->set_locale(TARGET_LOCALE);
	compiled->set("hash_table", compiled_hash_table);
	compiled->set("bucket_table", compiled_bucket_table);
	compiled->set("strings", compiled_strings);
	return compiled;
}

// A double-quoted .po string of p_text (the texts hold no quotes, backslashes or new lines).
std::string po_quote(const std::string &p_text) {
	return "\"" + p_text + "\"";
}

// Writes the .po of the target catalogue, compiles it with msgfmt and a French locale with
// localedef into a temp folder, then points glibc at both. Any failure leaves glibc_ready false
// and names the step in glibc_note.
void prepare_glibc(const std::filesystem::path &p_root) {
	namespace fs = std::filesystem;
	std::error_code ec;
	fs::create_directories(p_root / "mo" / "fr_FR" / "LC_MESSAGES", ec);
	fs::create_directories(p_root / "locale", ec);
	const fs::path po = p_root / "messages.po";
	{
		std::ofstream out(po);
		out << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
		for (int i = 0; i < MESSAGE_COUNT; i++) {
			out << "msgid " << po_quote(sources[i]) << "\nmsgstr " << po_quote(targets[i]) << "\n\n";
		}
	}
	const fs::path mo = p_root / "mo" / "fr_FR" / "LC_MESSAGES" / (std::string(TEXT_DOMAIN) + ".mo");
	const std::string msgfmt = "msgfmt -o '" + mo.string() + "' '" + po.string() + "'";
	if (std::system(msgfmt.c_str()) != 0) {
		glibc_note = "msgfmt failed";
		return;
	}
	// Only C, C.UTF-8 and POSIX are installed here, and glibc skips catalogues in those: build
	// fr_FR.UTF-8 into the temp folder once (it takes seconds) and read it through LOCPATH.
	const fs::path locale_dir = p_root / "locale" / "fr_FR.UTF-8";
	if (!fs::exists(locale_dir / "LC_MESSAGES")) {
		const std::string localedef = "localedef -i fr_FR -f UTF-8 '" + locale_dir.string() + "' >/dev/null 2>&1";
		std::system(localedef.c_str());
	}
	setenv("LOCPATH", (p_root / "locale").c_str(), 1);
	unsetenv("LANGUAGE");
	if (!setlocale(LC_ALL, "fr_FR.UTF-8")) {
		glibc_note = "setlocale(fr_FR.UTF-8) failed";
		return;
	}
	// Only messages follow the French locale: numbers keep the C form (flag parsing reads them).
	setlocale(LC_NUMERIC, "C");
	bindtextdomain(TEXT_DOMAIN, (p_root / "mo").c_str());
	textdomain(TEXT_DOMAIN);
	// The catalogue must answer, or the peer would time a miss.
	if (targets[1] != dgettext(TEXT_DOMAIN, sources[1].c_str())) {
		glibc_note = "dgettext did not translate";
		return;
	}
	glibc_ready = true;
}

void start() {
	start_object_runtime();
	Variant::register_builtin_tables();
	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<Resource>();
	ClassDB::register_class<Expression>();
	ClassDB::register_class<Translation>();
	ClassDB::register_class<OptimizedTranslation>();
	ClassDB::register_class<TranslationDomain>();
	ClassDB::register_abstract_class<TranslationServer>();
	server = memnew(TranslationServer);
	server->set_locale(TARGET_LOCALE);
	for (int i = 0; i < MESSAGE_COUNT; i++) {
		sources.push_back(source_text(i));
		targets.push_back(target_text(i, TARGET_LOCALE));
		source_names.push_back(StringName(String::parse_utf8(sources.back().c_str())));
	}
	// Kept between runs: the locale build takes seconds.
	const std::filesystem::path root = std::filesystem::temp_directory_path() / "zunar_bench_translation";
	prepare_glibc(root);
	prepare_compiled(root);
	if (!compiled_ready) {
		fprintf(stderr, "compiled catalogue could not be built\n");
	}
	if (!glibc_ready) {
		fprintf(stderr, "glibc peer skipped: %s\n", glibc_note.c_str());
	}
}

void finish() {
	server->clear();
	memdelete(server);
	server = nullptr;
	source_names.clear();
	compiled_hash_table.clear();
	compiled_bucket_table.clear();
	compiled_strings.clear();
	Variant::unregister_builtin_tables();
	finish_object_runtime();
}

// Loads the main domain with p_count catalogues, the matching one last.
void load_catalogues(int p_count, bool p_optimized) {
	server->clear();
	for (int i = 0; i < p_count - 1; i++) {
		server->add_translation(make_catalogue(OTHER_LOCALES[i]));
	}
	server->add_translation(p_optimized ? make_compiled() : make_catalogue(TARGET_LOCALE));
}

// translate() cycles through every message, so caches see the whole catalogue.
void run_server(benchmark::State &state, bool p_optimized) {
	load_catalogues(int(state.range(0)), p_optimized);
	if (String(server->translate(source_names[3])) != String::parse_utf8(targets[3].c_str())) {
		state.SkipWithError("the server did not translate");
		return;
	}
	int i = 0;
	for (auto _ : state) {
		StringName out = server->translate(source_names[i]);
		benchmark::DoNotOptimize(out);
		i = i + 1 == MESSAGE_COUNT ? 0 : i + 1;
	}
	server->clear();
}

void BM_ServerTranslate(benchmark::State &state) {
	run_server(state, false);
}
BENCHMARK(BM_ServerTranslate)->Arg(1)->Arg(5)->Arg(20);

void BM_ServerTranslateOptimized(benchmark::State &state) {
	run_server(state, true);
}
BENCHMARK(BM_ServerTranslateOptimized)->Arg(1)->Arg(5)->Arg(20);

// The same, starting from the message's UTF-8 text as a caller holding plain text would
// (what dgettext receives): the name is made on every call.
void BM_ServerTranslateFromText(benchmark::State &state) {
	load_catalogues(int(state.range(0)), false);
	int i = 0;
	for (auto _ : state) {
		StringName out = server->translate(StringName(String::parse_utf8(sources[i].c_str())));
		benchmark::DoNotOptimize(out);
		i = i + 1 == MESSAGE_COUNT ? 0 : i + 1;
	}
	server->clear();
}
BENCHMARK(BM_ServerTranslateFromText)->Arg(1)->Arg(20);

void BM_GlibcDgettext(benchmark::State &state) {
	if (!glibc_ready) {
		state.SkipWithError(glibc_note.c_str());
		return;
	}
	int i = 0;
	for (auto _ : state) {
		const char *out = dgettext(TEXT_DOMAIN, sources[i].c_str());
		benchmark::DoNotOptimize(out);
		i = i + 1 == MESSAGE_COUNT ? 0 : i + 1;
	}
}
BENCHMARK(BM_GlibcDgettext);

// One catalogue's own look-up, plain map against the compiled tables.
void run_catalogue(benchmark::State &state, const Ref<Translation> &p_catalogue) {
	if (String(p_catalogue->get_message(source_names[3])) != String::parse_utf8(targets[3].c_str())) {
		state.SkipWithError("the catalogue did not translate");
		return;
	}
	int i = 0;
	for (auto _ : state) {
		StringName out = p_catalogue->get_message(source_names[i]);
		benchmark::DoNotOptimize(out);
		i = i + 1 == MESSAGE_COUNT ? 0 : i + 1;
	}
}

void BM_TranslationGetMessage(benchmark::State &state) {
	run_catalogue(state, make_catalogue(TARGET_LOCALE));
}
BENCHMARK(BM_TranslationGetMessage);

void BM_OptimizedTranslationGetMessage(benchmark::State &state) {
	run_catalogue(state, make_compiled());
}
BENCHMARK(BM_OptimizedTranslationGetMessage);

// A miss: the message is in no catalogue (the compiled form still hashes the text).
void BM_TranslationMiss(benchmark::State &state) {
	Ref<Translation> catalogue = make_catalogue(TARGET_LOCALE);
	const StringName missing("This message is in no catalogue");
	for (auto _ : state) {
		StringName out = catalogue->get_message(missing);
		benchmark::DoNotOptimize(out);
	}
}
BENCHMARK(BM_TranslationMiss);

void BM_OptimizedTranslationMiss(benchmark::State &state) {
	Ref<Translation> compiled = make_compiled();
	const StringName missing("This message is in no catalogue");
	for (auto _ : state) {
		StringName out = compiled->get_message(missing);
		benchmark::DoNotOptimize(out);
	}
}
BENCHMARK(BM_OptimizedTranslationMiss);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(argc, argv, start, finish);
}
