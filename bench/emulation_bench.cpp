// emulation_bench.cpp - the emulation's file work and a whole teskhost phase, beside the system's own tools.
//
// Each pair runs on the same file system in the same run: the emulation's
// CopyFileW against `cp`, its folder-tree deletion against `rm -rf`, and a
// post-payload phase through teskhost against `cp` of the same plug-in.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A machine folder inside the build folder, on the file system the sources are on.
const fs::path& Machine() {
    // Runs once, at the first call: it wipes any machine folder left by an earlier run, creates
    // drive_c/work and points TESKHOOK_ROOT at the machine. Setting the variable before any child
    // is spawned lets teskhost inherit it through environ in Run.
    static const fs::path machine = [] {
        const fs::path path = fs::current_path() / "bench-machine";
        fs::remove_all(path);
        fs::create_directories(path / "drive_c" / "work");
        setenv("TESKHOOK_ROOT", path.c_str(), 1);
        return path;
    }();
    return machine;
}

// The benchmarks write here on the host and address the same place as C:\work through the
// emulation.
fs::path Work() { return Machine() / "drive_c" / "work"; }

void WriteFileOfSize(const fs::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    // Each byte is i * 131 + 7 cut to a char, so the file is not all zeros: i = 0 gives 7, i = 1
    // gives 138, i = 2 gives 269, which wraps to 13.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    // Whole blocks first, then the remainder: 1.5 MiB is written as 1 MiB, then 0.5 MiB. Zero
    // bytes leave an empty file.
    for (std::size_t written = 0; written < bytes; written += block.size()) {
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
    }
}

// Looks the program up on PATH and passes this process's environment on. It returns the child's
// exit status, or -1 when the spawn fails or the child does not exit normally. The argv pointers
// stay valid because `command` outlives the call.
int Run(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The child's own lines would mix with the report.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ------------------------------------------------------------ copy, 256 MiB

constexpr std::size_t kBigFile = 256u << 20;

void PrepareBigFile() {
    // Written only if absent, so both copy benchmarks in one run share one 256 MiB source. Machine
    // wipes it at the start of every run.
    if (!fs::exists(Work() / "big.bin")) WriteFileOfSize(Work() / "big.bin", kBigFile);
}

void BM_EmulationCopy256MiB(benchmark::State& state) {
    PrepareBigFile();
    for (auto _ : state) {
        // A zero result counts as failure. Every iteration copies onto the same target.
        if (platform::CopyFileTo(u"C:\\work\\big.bin", u"C:\\work\\big-copy.bin", false) == 0) {
            state.SkipWithError("copy failed");
        }
    }
    fs::remove(Work() / "big-copy.bin");
    // Throughput is reported as iterations times 256 MiB: for example, 12 iterations report 3 GiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigFile));
}

void BM_CpCopy256MiB(benchmark::State& state) {
    PrepareBigFile();
    const std::string source = (Work() / "big.bin").string();
    const std::string target = (Work() / "big-cp.bin").string();
    for (auto _ : state) {
        // cp overwrites big-cp.bin on every iteration.
        if (Run({"cp", source, target}) != 0) state.SkipWithError("cp failed");
    }
    fs::remove(Work() / "big-cp.bin");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigFile));
}

// ------------------------------------------------------------ tree delete, 20,000 files in 1,000 folders

void MakeTree(const fs::path& root) {
    for (int folder = 0; folder < 1000; ++folder) {
        // Folder index / 50 groups 50 subfolders under each of 20 top folders: folder 0 goes to
        // folder0/sub0 and folder 999 to folder19/sub999. That gives 1000 × 20 = 20,000 one-byte
        // files.
        const fs::path dir = root / ("folder" + std::to_string(folder / 50)) / ("sub" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 20; ++file) std::ofstream(dir / ("file" + std::to_string(file) + ".txt")) << "x";
    }
}

void BM_EmulationTreeDelete20000Files(benchmark::State& state) {
    // The source list holds null-terminated paths and ends with an empty one. Both nulls are
    // stored in the string because c_str adds only one more.
    const std::u16string list = std::u16string(u"C:\\work\\tree") + u'\0' + u'\0';
    for (auto _ : state) {
        // Building the tree and flushing it with sync are kept out of the timing, so only the
        // deletion is measured.
        state.PauseTiming();
        MakeTree(Work() / "tree");
        sync();
        state.ResumeTiming();
        platform::FileOperation request;
        request.function = platform::kFoDelete;
        request.from = list.c_str();
        request.flags = platform::kFofSilent | platform::kFofNoConfirmation;
        // Any nonzero result counts as failure.
        if (platform::RunFileOperation(&request) != 0) state.SkipWithError("tree delete failed");
    }
}

void BM_RmRfTree20000Files(benchmark::State& state) {
    // The tree gets its own name, apart from the emulation's tree.
    const std::string tree = (Work() / "tree-rm").string();
    for (auto _ : state) {
        state.PauseTiming();
        MakeTree(tree);
        sync();
        state.ResumeTiming();
        if (Run({"rm", "-rf", tree}) != 0) state.SkipWithError("rm failed");
    }
}

// ------------------------------------------------------------ a whole post-payload phase, 1 MiB plug-in

std::string Teskhost() { return (fs::path(fs::read_symlink("/proc/self/exe")).parent_path() / "teskhost").string(); }

void PrepareFirefox() {
    // Both teskhost benchmarks call this, so the flag sets up the machine only once per process.
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    // Path names C:\work\Mozilla Firefox. Its plugins folder, created below, is where the teskhost
    // benchmark later looks for the copied plug-in.
    std::ofstream(Machine() / "registry.reg")
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe]\n"
           "\"Path\"=\"C:\\\\work\\\\Mozilla Firefox\"\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Mozilla\\Mozilla Firefox]\n"
           "\"CurrentVersion\"=\"3.6.13 (en-US)\"\n";
    fs::create_directories(Work() / "Mozilla Firefox" / "plugins");
    // This lies under C:\work\Product, the INSTALLDIR passed to teskhost.
    const fs::path source = Work() / "Product" / "Corvane Quillet Tesk5.1" / "Plugins" / "FirefoxPlugin";
    fs::create_directories(source);
    WriteFileOfSize(source / "npQuillet.dll", 1u << 20);
}

void BM_TeskhostPostPayload1MiB(benchmark::State& state) {
    PrepareFirefox();
    const std::vector<std::string> command = {Teskhost(), "--no-callback", "--property", "INSTALLDIR=C:\\work\\Product",
                                              "install",  "post-payload"};
    for (auto _ : state) {
        if (Run(command) != 0) state.SkipWithError("teskhost failed");
    }
    // Checked after the loop: runs that all exit 0 but place no plug-in are still reported as an
    // error.
    if (!fs::exists(Work() / "Mozilla Firefox" / "plugins" / "npQuillet.dll")) state.SkipWithError("no plug-in copied");
}

// The baseline costs one process start plus a 1 MiB copy.
void BM_CpProcess1MiB(benchmark::State& state) {
    PrepareFirefox();
    const std::string source =
        (Work() / "Product" / "Corvane Quillet Tesk5.1" / "Plugins" / "FirefoxPlugin" / "npQuillet.dll").string();
    const std::string target = (Work() / "Mozilla Firefox" / "plugins" / "npQuillet-cp.dll").string();
    for (auto _ : state) {
        if (Run({"cp", source, target}) != 0) state.SkipWithError("cp failed");
    }
}

// ------------------------------------------------------------ registry key open, 8 MiB files of every shape

constexpr std::size_t kRegistryFile = 8u << 20;
const std::string kRegistryHeader = "Windows Registry Editor Version 5.00\n";

// `unit` repeated (after the header) until the file is kRegistryFile long.
std::string FillRegistry(const std::string& head, const std::string& unit, const std::string& tail = "") {
    // The loop stops once file and tail reach kRegistryFile, so the result overshoots by less than
    // one unit. With a 50-byte unit, the length falls between 8 MiB and 8 MiB + 49.
    std::string file = kRegistryHeader + head;
    while (file.size() + tail.size() < kRegistryFile) file += unit;
    return file + tail;
}

std::string Deepest512() {
    std::string path = "HKEY_LOCAL_MACHINE";
    // This makes 512 levels of K below the root key.
    for (int level = 0; level < 512; ++level) path += "\\K";
    return path;
}

std::string RegistryOfShape(const std::string& shape) {
    // The same key and value are written again and again.
    if (shape == "plain") return FillRegistry("", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Plain]\n\"V\"=\"value\"\n");
    if (shape == "deep") return FillRegistry("", "[" + Deepest512() + "]\n\"V\"=\"value\"\n");
    if (shape == "removals") {
        // Half the file creates keys, the other half removes them again.
        std::string creates;
        std::string removes;
        // The loop stops once twice the creations fill the file. Each removal line is one byte
        // longer ("-"), so the total slightly passes 8 MiB. The final Plain key gives the
        // benchmark a key to open.
        for (int key = 0; kRegistryHeader.size() + 2 * creates.size() < kRegistryFile; ++key) {
            creates += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\K" + std::to_string(key) + "]\n";
            removes += "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\K" + std::to_string(key) + "]\n";
        }
        return kRegistryHeader + creates + removes + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Plain]\n\"V\"=\"value\"\n";
    }
    // One hex value going on over every line of the file.
    return FillRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Plain]\n\"V\"=hex:00,\\\n", "  01,02,03,04,05,06,07,\\\n",
                        "  08\n");
}

void BM_RegistryKeyOpen(benchmark::State& state, const std::string& shape) {
    std::ofstream(Machine() / "registry.reg", std::ios::binary) << RegistryOfShape(shape);
    // For "deep", the path is K plus 511 more \K, the same 512 levels as Deepest512, given
    // relative to LocalMachine.
    const std::u16string key = shape == "deep" ? [] {
        std::u16string path = u"K";
        for (int level = 1; level < 512; ++level) path += u"\\K";
        return path;
    }() : std::u16string(u"SOFTWARE\\Plain");
    for (auto _ : state) {
        platform::RegistryKey opened = nullptr;
        if (platform::OpenRegistryKey(platform::RegistryRoot::LocalMachine, key.c_str(), 0, platform::kKeyRead,
                                      &opened) != 0) {
            state.SkipWithError("the key did not open");
            // Leaving at once means CloseRegistryKey runs only for a key that opened.
            break;
        }
        platform::CloseRegistryKey(opened);
    }
    // Reported as 8 MiB of registry file per open.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRegistryFile));
}

// Wall-clock time throughout: the baselines spend theirs in child processes.
void WallMilliseconds(benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

// MinTime keeps each benchmark running for at least that many seconds. The tree deletions get a
// fixed 5 iterations, since each builds 20,000 files first.
BENCHMARK(BM_EmulationCopy256MiB)->Name("EmulationCopy256MiB")->Apply(WallMilliseconds)->MinTime(3);
BENCHMARK(BM_CpCopy256MiB)->Name("CpCopy256MiB")->Apply(WallMilliseconds)->MinTime(3);
BENCHMARK(BM_EmulationTreeDelete20000Files)
    ->Name("EmulationTreeDelete20000Files")
    ->Apply(WallMilliseconds)
    ->Iterations(5);
BENCHMARK(BM_RmRfTree20000Files)->Name("RmRfTree20000Files")->Apply(WallMilliseconds)->Iterations(5);
BENCHMARK(BM_TeskhostPostPayload1MiB)->Name("TeskhostPostPayload1MiB")->Apply(WallMilliseconds)->MinTime(2);
BENCHMARK(BM_CpProcess1MiB)->Name("CpProcess1MiB")->Apply(WallMilliseconds)->MinTime(2);
// The registry file's shapes, 8 MiB each.
const bool kRegistryKeyOpenRegistered = [] {
    const struct {
        const char* name;
        const char* shape;
    } kShapes[] = {{"RegistryKeyOpenPlain8MiB", "plain"},
                   {"RegistryKeyOpenDeep8MiB", "deep"},
                   {"RegistryKeyOpenRemovals8MiB", "removals"},
                   {"RegistryKeyOpenContinuation8MiB", "continuation"}};
    for (const auto& shape : kShapes) {
        // The shape string is passed as BM_RegistryKeyOpen's extra argument. The bool exists only
        // to run this registration during static initialization.
        benchmark::RegisterBenchmark(shape.name, BM_RegistryKeyOpen, std::string(shape.shape))
            ->Apply(WallMilliseconds)
            ->MinTime(2);
    }
    return true;
}();

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
