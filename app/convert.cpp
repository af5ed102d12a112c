// The batch converter. Models are converted on worker threads, each model's messages caught in a
// buffer of its own; the blocks are printed whole, in the order the models were found, so the
// output of a run does not depend on the number of jobs.
#include "app/convert.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <set>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/commands.h"
#include "app/convertplan.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/print.h"
#include "base/threads.h"
#include "tmc/tmcreader.h"

namespace {

using Clock = std::chrono::steady_clock;

// The signal that asked the run to stop (SIGINT, SIGTERM), 0 while none did. The handler only
// notes it: the run stops starting models, lets the running ones finish (their files are written
// whole or not at all), removes its temporary folders, prints the summary so far and exits with
// 128 + the signal. A second signal ends the process at once.
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void NoteStopSignal(int signal)
{
    g_stopSignal = signal;
    std::signal(signal, SIG_DFL);
}

// The handlers for the length of a run, the earlier ones back afterwards.
class StopSignals {
public:
    StopSignals()
    {
        g_stopSignal = 0;
        m_interrupt = std::signal(SIGINT, NoteStopSignal);
        m_terminate = std::signal(SIGTERM, NoteStopSignal);
    }
    ~StopSignals()
    {
        std::signal(SIGINT, m_interrupt == SIG_ERR ? SIG_DFL : m_interrupt);
        std::signal(SIGTERM, m_terminate == SIG_ERR ? SIG_DFL : m_terminate);
    }
    static int Stopped() { return g_stopSignal; }

private:
    void (*m_interrupt)(int) = SIG_DFL;
    void (*m_terminate)(int) = SIG_DFL;
};

// The default -j: models converted at once, at most kDefaultJobs. Each model is already converted
// on several threads (its subsets decoded, its meshes and images encoded, its PNGs compressed in
// bands), so more models at once share the same cores and only add memory, which every conversion
// touches first: on 16 textured models (15 cores) -j 4 and -j 8 ran fastest, -j 15 slower, and 4
// takes half the memory of 8. Fewer when the largest model's estimated peak memory, times the jobs,
// would pass kJobsMemory.
constexpr unsigned kDefaultJobs = 4;
constexpr std::uint64_t kJobsMemory = std::uint64_t(2) << 30;

std::uint64_t FileBytes(const std::string& path)
{
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// A model's peak memory as measured for its sizes: some 24 MiB of its own, its TMC ten times (the
// textures in it are decoded to RGBA and encoded to PNG, several at once), its companion three
// times (the vertices and indices mapped, decoded and encoded).
std::uint64_t EstimatedPeak(const PlannedModel& model)
{
    const std::uint64_t companion = std::max(FileBytes(TmcModel::CompanionPathOf(model.m_tmcPath, 0)),
                                             FileBytes(TmcModel::CompanionPathOf(model.m_tmcPath, 5)));
    return (std::uint64_t(24) << 20) + 10 * FileBytes(model.m_tmcPath) + 3 * companion;
}

unsigned DefaultJobs(const ConvertPlan& plan, unsigned cores)
{
    std::uint64_t largest = 1;
    for (const PlannedModel& model : plan.m_models)
        if (!model.m_tmcPath.empty())
            largest = std::max(largest, EstimatedPeak(model));
    const std::uint64_t byMemory = std::max<std::uint64_t>(1, kJobsMemory / largest);
    return static_cast<unsigned>(std::min<std::uint64_t>({kDefaultJobs, cores, byMemory}));
}

// kPending marks a slot that no worker has filled yet, and it is what the printing loop in
// RunConvert waits on. A worker must therefore store one of the other values for each model it
// takes, or that loop would not end.
enum class Outcome { kPending, kConverted, kFailed, kSkipped };

// What one model's conversion leaves behind. A worker fills its own copy without a lock and moves
// it into the shared vector when it is done.
struct ModelRun {
    Outcome m_outcome = Outcome::kPending;
    std::string m_messages;
    std::string m_reason; // of a failure or a skip, one line
};

int ConvertUsageError(const std::string& line)
{
    Print("ERROR!! %s\n%s", line.c_str(), ConvertUsageText());
    return kExitUsage;
}

// Parses the options; false with the exit code set when the run must not go on.
bool ParseOptions(const std::vector<std::string>& args, ConvertOptions& options, int& exitCode)
{
    exitCode = kExitUsage;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            Print("%s", ConvertUsageText());
            exitCode = kExitSuccess;
            return false;
        } else if (a == "--format") {
            // One format, or several joined by commas ("fbx,glb").
            bool known = value(v);
            bool fbx = false, glb = false;
            for (std::size_t at = 0; known && at <= v.size();) {
                const std::size_t comma = std::min(v.find(',', at), v.size());
                const std::string format = v.substr(at, comma - at);
                known = format == "fbx" || format == "glb";
                (format == "fbx" ? fbx : glb) = true;
                at = comma + 1;
            }
            if (!known) {
                exitCode = ArgumentError("--format", v, "fbx, glb or fbx,glb");
                return false;
            }
            options.m_fbx = options.m_fbx || fbx;
            options.m_glb = options.m_glb || glb;
        } else if (a == "--game") {
            std::int32_t type = 0;
            if (!value(v) || !ParseGameType(v, type)) {
                exitCode = ArgumentError("--game", v, "a number from 0 to 6, or auto");
                return false;
            }
            options.m_gameType = v;
        } else if (a == "--no-skeleton") {
            options.m_exportSkeleton = false;
        } else if (a == "--no-flip-v") {
            options.m_flipV = false;
        } else if (a == "--strips") {
            options.m_triangleList = false;
        } else if (a == "--absolute-texture-paths") {
            options.m_relativeTexturePath = false;
        } else if (a == "--unpack") {
            options.m_unpack = true;
        } else if (a == "--textures") {
            if (!value(v) || v != "png") {
                exitCode = ArgumentError("--textures", v, "png");
                return false;
            }
            options.m_pngTextures = true;
        } else if (a == "--quiet") {
            options.m_quiet = true;
        } else if (a == "--out") {
            if (!value(v) || v.empty()) {
                exitCode = ArgumentError("--out", v, "a folder");
                return false;
            }
            options.m_outDir = v;
        } else if (a == "-j" || a == "--jobs") {
            std::int64_t n = 0;
            if (!value(v) || !ParseInteger(v, n) || n < 1 || n > 1024) {
                exitCode = ArgumentError("-j", v, "a number from 1 to 1024");
                return false;
            }
            options.m_jobs = static_cast<unsigned>(n);
        } else if (a.size() > 1 && a[0] == '-') {
            exitCode = ConvertUsageError("unknown option " + a);
            return false;
        } else {
            options.m_inputs.push_back(a);
        }
    }
    if (options.m_inputs.empty()) {
        exitCode = ConvertUsageError("convert needs at least one model, folder or archive");
        return false;
    }
    for (const std::string& input : options.m_inputs)
        if (!platform::PathExists(input)) {
            exitCode = ArgumentError("INPUT", input, "an existing model, folder or archive");
            return false;
        }
    if (!options.m_fbx && !options.m_glb)
        options.m_glb = true;
    return true;
}

// The first line of a model's messages that reports an error (the later ones say what it stopped),
// as the one-line reason of its failure.
std::string ReasonOf(const std::string& messages)
{
    // Goes through the text line by line; a last line without a line end is taken up to the end of
    // the text. For "game type: auto -> 3", "ERROR!! a" and "ERROR!! b" on three lines the result
    // is "ERROR!! a".
    std::size_t start = 0;
    while (start < messages.size()) {
        std::size_t end = messages.find('\n', start);
        if (end == std::string::npos)
            end = messages.size();
        std::string line = messages.substr(start, end - start);
        if (line.rfind("ERROR", 0) == 0)
            return line;
        start = end + 1;
    }
    return "the conversion failed";
}

void ConvertOne(const PlannedModel& model, const ConvertOptions& options, unsigned decodeThreads, ModelRun& run)
{
    if (!model.m_skipped.empty()) {
        run.m_reason = model.m_skipped;
        run.m_outcome = Outcome::kSkipped;
        return;
    }
    if (!model.m_failure.empty()) {
        run.m_reason = model.m_failure;
        run.m_outcome = Outcome::kFailed;
        return;
    }
    if (!model.m_clash.empty()) {
        run.m_reason = "its outputs would replace those of " + model.m_clash + " in " + model.m_outputs.m_outDir;
        run.m_outcome = Outcome::kFailed;
        return;
    }
    PrintCaptureScope capture(&run.m_messages);
    platform::MappedFileScope views; // the model and its companion opened once, for the game type and the conversion
    scene::ConvertSettings settings;
    settings.m_exportSkeleton = options.m_exportSkeleton;
    settings.m_flipV = options.m_flipV;
    settings.m_relativeTexturePath = options.m_relativeTexturePath;
    settings.m_triangleList = options.m_triangleList;
    settings.m_decodeThreads = decodeThreads;
    int exitCode = kExitFailure;
    if (!ResolveGameType(options.m_gameType, model.m_tmcPath, GameTypeUse::kConvert, settings.m_gameType, exitCode)) {
        run.m_outcome = Outcome::kFailed;
        run.m_reason = ReasonOf(run.m_messages);
        return;
    }
    switch (ConvertModelFiles(model.m_tmcPath, settings, model.m_outputs)) {
    case ModelResult::kConverted:
        run.m_outcome = Outcome::kConverted;
        break;
    case ModelResult::kNoCompanion:
        run.m_outcome = Outcome::kSkipped;
        run.m_reason = "the companion its LHeader needs is missing";
        break;
    case ModelResult::kFailed:
        run.m_outcome = Outcome::kFailed;
        run.m_reason = ReasonOf(run.m_messages);
        break;
    }
}

// The line has no line end; the caller adds it. A folder and a file name are joined without a
// separator, so m_outDir has to end in one.
std::string ResultLine(const PlannedModel& model, const ModelRun& run)
{
    switch (run.m_outcome) {
    case Outcome::kConverted: {
        std::string line = "converted " + model.m_shown + " ->";
        if (model.m_outputs.m_fbx)
            line += " " + model.m_outputs.m_outDir + model.m_outputs.m_fileName + ".fbx";
        if (model.m_outputs.m_glb)
            line += " " + model.m_outputs.m_outDir + model.m_outputs.m_fileName + ".glb";
        return line;
    }
    case Outcome::kFailed: return "FAILED " + model.m_shown + ": " + run.m_reason;
    case Outcome::kSkipped: return "skipped " + model.m_shown + ": " + run.m_reason;
    default: return "";
    }
}

// The progress line of a terminal: a bar, the count, the model under way and the time left.
class Progress {
public:
    Progress(bool shown, std::size_t total) : m_shown(shown), m_total(total), m_start(Clock::now()) {}

    void Show(std::size_t done, const std::string& current)
    {
        if (!m_shown)
            return;
        const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
        const int width = 24;
        // Rounds down: 3 of 10 models give 24 * 3 / 10 = 7 marks and 17 dots. With no models the
        // bar is full, which avoids dividing by zero.
        const int filled = m_total ? static_cast<int>(width * done / m_total) : width;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(static_cast<std::size_t>(width), '.');
        std::string left = "--:--";
        if (done > 0 && done < m_total) {
            // Assumes the remaining models take as long as the finished ones did on average: 3 of
            // 10 done after 30 seconds leaves 30 / 3 * 7 = 70 seconds, shown as 01:10. With none
            // done there is no average yet, so the dashes stay.
            const auto seconds = static_cast<long>(elapsed / double(done) * double(m_total - done) + 0.5);
            left = FormatString("%02ld:%02ld", seconds / 60, seconds % 60);
        }
        // A long name keeps its last 37 characters behind three dots, which makes 40, the width
        // the format pads to. The padding lets a short name overwrite a longer one drawn before
        // it.
        std::string name = current.size() > 40 ? "..." + current.substr(current.size() - 37) : current;
        std::printf("\r[%s] %zu/%zu %s left %-40s", bar.c_str(), done, m_total, left.c_str(), name.c_str());
        // The line ends without a line end, so a buffered stdout would hold it back.
        std::fflush(stdout);
    }
    void Clear()
    {
        // Overwrites the bar with 100 blanks and returns to the first column, so that the next
        // message does not start in the middle of it.
        if (m_shown)
            std::printf("\r%100s\r", "");
    }

private:
    bool m_shown;
    std::size_t m_total;
    Clock::time_point m_start;
};

} // namespace

const char* ConvertUsageText()
{
    return "usage: tmckit convert [options] INPUT...\n"
           "  INPUT: a TMC model, a folder (searched for *.tmc), or a databin archive (only read)\n"
           "options:\n"
           "  --format fbx|glb|fbx,glb  what to write (default glb; fbx,glb, or the option twice, for both)\n"
           "  --game N|auto             the game type, 0 to 6 (default auto)\n"
           "  --no-skeleton             meshes only\n"
           "  --no-flip-v               keep the game's texture V in the FBX (the GLB writes 1 - v)\n"
           "  --strips                  read index buffers as strips (default: triangle lists)\n"
           "  --absolute-texture-paths  the FBX names its textures from the root\n"
           "  --unpack                  also write each model's sections to _unpack/<stem>/\n"
           "  --textures png            also write each texture as a PNG file into dds/<stem>/\n"
           "  --out DIR                 write under DIR (default: beside each model; an archive's\n"
           "                            models go to a folder named after it)\n"
           "  -j N                      models converted at once (default: 4, fewer for large models)\n"
           "  --quiet                   print only failures and the summary\n"
           "Exit status: 0 when a model converted and none failed, 1 otherwise, 2 usage error.\n";
}

int RunConvert(const std::vector<std::string>& args)
{
    ConvertOptions options;
    int exitCode = kExitUsage;
    if (!ParseOptions(args, options, exitCode))
        return exitCode;
    const auto start = Clock::now();
    platform::ReturnLargeBlocksWhenFreed();
    const StopSignals signals;
    const ConvertPlan plan = PlanConversion(options);
    // What killed runs left in the folders this one writes to, and in the temporary folder.
    std::set<std::string> folders;
    for (const PlannedModel& model : plan.m_models)
        for (const std::string& path : model.m_tmcPath.empty() ? std::vector<std::string>() : OutputPathsOf(model.m_outputs))
            folders.insert(IsSeparator(path.back()) ? path : DirectoryOf(path));
    RemoveLeftovers(std::vector<std::string>(folders.begin(), folders.end()));
    if (!plan.m_messages.empty() && !options.m_quiet)
        Print("%s", plan.m_messages.c_str());

    const std::size_t count = plan.m_models.size();
    const unsigned cores = CoreCount();
    const unsigned jobs = static_cast<unsigned>(
        std::min<std::size_t>(options.m_jobs ? options.m_jobs : DefaultJobs(plan, cores), std::max<std::size_t>(count, 1)));
    // The cores are shared out between the models converted at once.
    const unsigned decodeThreads = std::max(1u, cores / jobs);

    std::vector<ModelRun> runs(count);
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t next = 0;
    auto worker = [&] {
        for (;;) {
            std::size_t k;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (next >= count || StopSignals::Stopped())
                    return;
                k = next++;
            }
            ModelRun run;
            try {
                ConvertOne(plan.m_models[k], options, decodeThreads, run);
            } catch (const std::exception& e) {
                run.m_outcome = Outcome::kFailed;
                run.m_reason = std::string("ERROR!! ") + e.what();
            }
            std::lock_guard<std::mutex> lock(mutex);
            runs[k] = std::move(run);
            finished.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < jobs; ++t)
        pool.emplace_back(worker);

    // The blocks in the order found, each as soon as it and those before it are done.
    Progress progress(platform::IsTerminal(stdout) && !options.m_quiet, count);
    const bool terminal = platform::IsTerminal(stdout);
    std::size_t converted = 0, failed = 0, skipped = 0, notStarted = 0;
    std::vector<std::string> failures, skips;
    for (std::size_t k = 0; k < count; ++k) {
        ModelRun run;
        {
            std::unique_lock<std::mutex> lock(mutex);
            progress.Show(k, plan.m_models[k].m_shown);
            // A model no worker took once a stop was asked is never started.
            const auto settled = [&] {
                return runs[k].m_outcome != Outcome::kPending || (StopSignals::Stopped() && k >= next);
            };
            while (!finished.wait_for(lock, std::chrono::milliseconds(50), settled)) {
            }
            if (runs[k].m_outcome == Outcome::kPending) {
                notStarted = count - k;
                break;
            }
            run = std::move(runs[k]);
            runs[k] = ModelRun {Outcome::kSkipped, {}, {}};
        }
        const PlannedModel& model = plan.m_models[k];
        const std::string line = ResultLine(model, run);
        progress.Clear();
        if (run.m_outcome == Outcome::kConverted)
            ++converted;
        else if (run.m_outcome == Outcome::kFailed)
            ++failed, failures.push_back(model.m_shown + ": " + run.m_reason);
        else
            ++skipped, skips.push_back(model.m_shown + ": " + run.m_reason);
        const bool failure = run.m_outcome == Outcome::kFailed;
        if (options.m_quiet) {
            if (failure)
                Print("%s\n", line.c_str());
        } else if (terminal && !failure) {
            Print("%s\n", line.c_str());
        } else {
            Print("%s%s\n", run.m_messages.c_str(), line.c_str());
        }
    }
    progress.Clear();
    for (std::thread& t : pool)
        t.join();
    RemoveScratch(plan);

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int stop = StopSignals::Stopped();
    if (stop)
        Print("\nStopped by %s: %zu of %zu models not converted.\n", stop == SIGINT ? "SIGINT" : "SIGTERM", notStarted,
              count);
    Print("\nconverted: %zu, failed: %zu, skipped: %zu, time: %.1f s\n", converted, failed, skipped, seconds);
    for (const std::string& f : failures)
        Print("  failed: %s\n", f.c_str());
    for (const std::string& s : skips)
        Print("  skipped: %s\n", s.c_str());
    if (stop)
        return 128 + stop;
    return converted > 0 && failed == 0 ? kExitSuccess : kExitFailure;
}
