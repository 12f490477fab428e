// vornik-render against hostile scripts and output names: for each case the exit status,
// the message, the files left behind, and bounds on the CPU time and memory of the process,
// taken from its own resource usage (wait4), not from the wall clock.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The longest timed wait, 131071 s: 1125 of them lie within the virtual clock's horizon of
// 5 x 2^34 FastTicks (2385492 system ticks of 32 FastTicks each per wait), 1126 do not.
std::string Waits(int count, const std::string& tune) {
    std::string script;
    for (int i = 0; i < count; ++i) {
        script += "WaitForKey 131071\n";
    }
    return script + "PlayMelody \"" + tune + "\"\n";
}

// `levels` string variables, each calling the one below `calls` times through X: the work
// of the last one grows as calls^levels, from a script of a few hundred bytes.
std::string SubStrings(const std::string& bottom, int levels, int calls) {
    std::string script = "Assign S0 \"" + bottom + "\"\n";
    for (int level = 1; level <= levels; ++level) {
        script += "Assign S" + std::to_string(level) + " ";
        for (int i = 0; i < calls; ++i) {
            script += (i > 0 ? " + " : "") + std::string("\"X\" + ref(S") +
                      std::to_string(level - 1) + ")";
        }
        script += "\n";
    }
    return script;
}

// Days of turtle moves at full speed, and a melody of years in virtual time.
std::string EndlessTurtle() {
    return "SetMode 7\n" + SubStrings("r1l1r1l1r1l1r1l1", 5, 40) + "RunTurtle \"X\" + ref(S5)\n";
}
std::string EndlessMelody() {
    return SubStrings("t255 l64 cdefgab", 4, 200) + "PlayMelody \"X\" + ref(S4)\n";
}

constexpr double kBaselineMarginMiB = 16;

struct Case {
    const char* name = "";
    std::function<std::string()> script{};
    // Run in the case's directory first, by /bin/sh.
    std::string setup{};
    std::vector<std::string> arguments{};
    // Sent once the run has its streamed outputs' temporaries open; 0 for none.
    int signal_number = 0;
    int status = 0;
    std::string message{};  // a part of standard error
    // Every name in the directory afterwards, the dot files included, sorted.
    std::vector<std::string> files{};
    // Run in the directory afterwards by /bin/sh; must succeed.
    std::string check{};
    double cpu_seconds_at_most = 2;
};

struct Outcome {
    int status = -1;
    std::string stderr_text{};
    std::vector<std::string> files{};
    double cpu_seconds = 0;
    double max_rss_mib = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int Temporaries(const std::string& dir) {
    const std::vector<std::string> names = Listing(dir);
    return static_cast<int>(std::count_if(names.begin(), names.end(), [](const std::string& n) {
        return n.starts_with(".vornik-render-");
    }));
}

int Shell(const std::string& dir, const std::string& command) {
    return std::system(("cd '" + dir + "' && " + command).c_str());
}

class RenderHostile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vornik-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        dir_ = root_ + "/run";
        ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
    }
    void TearDown() override { Shell(root_, "rm -rf '" + root_ + "'"); }

    // Runs the renderer in the case's directory, standard error into a file beside it.
    // With `address_space_bytes`, the run's address space is bounded to it (as prlimit --as).
    Outcome Run(const std::vector<std::string>& arguments, int signal_number, int temporaries,
                rlim_t address_space_bytes = RLIM_INFINITY) {
        const std::string err_path = root_ + "/stderr";
        const pid_t pid = fork();
        if (pid == 0) {
            // The run gets the signals' default handling, whatever the test runner has.
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
                signal(s, SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (chdir(dir_.c_str()) != 0) {
                _exit(120);
            }
            const rlimit bound{address_space_bytes, address_space_bytes};
            if (address_space_bytes != RLIM_INFINITY && setrlimit(RLIMIT_AS, &bound) != 0) {
                _exit(122);
            }
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(VORNIK_RENDER));
            for (const std::string& a : arguments) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            execv(VORNIK_RENDER, argv.data());
            _exit(121);
        }
        Outcome outcome;
        if (signal_number != 0) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (Temporaries(dir_) < temporaries && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_GE(Temporaries(dir_), temporaries) << "the outputs' temporaries never appeared";
            // Into the thick of the work.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, signal_number);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.stderr_text = ReadFile(err_path);
        outcome.files = Listing(dir_);
        const auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        outcome.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        outcome.max_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB
        return outcome;
    }

    void RunCase(const Case& c, double baseline_mib) {
        SCOPED_TRACE(c.name);
        Shell(root_, "rm -rf run && mkdir run");
        if (c.script) {
            std::ofstream(dir_ + "/s.vornik") << c.script();
        }
        if (!c.setup.empty()) {
            ASSERT_EQ(Shell(dir_, c.setup), 0) << c.setup;
        }
        // The streamed outputs (--wav, --timeline) are open from the start of the run.
        const int streamed = static_cast<int>(
            std::count_if(c.arguments.begin(), c.arguments.end(),
                          [](const std::string& a) { return a == "--wav" || a == "--timeline"; }));
        const Outcome outcome = Run(c.arguments, c.signal_number, streamed);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_NE(outcome.stderr_text.find(c.message), std::string::npos) << outcome.stderr_text;
        EXPECT_EQ(outcome.files, c.files);
        if (!c.check.empty()) {
            EXPECT_EQ(Shell(dir_, c.check), 0) << c.check;
        }
        std::printf("%-45s status %3d  CPU %5.2f s  max RSS %6.1f MiB\n", c.name, outcome.status,
                    outcome.cpu_seconds, outcome.max_rss_mib);
        EXPECT_LE(outcome.cpu_seconds, c.cpu_seconds_at_most);
        EXPECT_LE(outcome.max_rss_mib, baseline_mib + kBaselineMarginMiB);
    }

    std::string root_{};
    std::string dir_{};
};

TEST_F(RenderHostile, EveryCaseEndsAsDocumentedWithinItsBounds) {
    // The memory of a run of the built-in scene with every output, to measure the others by.
    const Outcome baseline = Run({"--png", "b.png", "--wav", "b.wav", "--timeline", "b.txt"}, 0, 0);
    ASSERT_EQ(baseline.status, 0) << baseline.stderr_text;
    std::printf("baseline (the scene, every output): max RSS %.1f MiB\n", baseline.max_rss_mib);

    const std::string long_name(251, 'n');  // with ".png" the longest name a directory takes
    const std::vector<std::string> all_outputs = {"--png", "o.png",      "--wav",
                                                  "o.wav", "--timeline", "o.txt"};
    const auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases = {
        // Work without end: the time limit stops it, and no output is left.
        {.name = "endless turtle, time limit",
         .script = EndlessTurtle,
         .arguments = with({"--script", "s.vornik", "--max-seconds", "1"}, all_outputs),
         .status = 4,
         .message = "vornik-render: the run passed --max-seconds 1 and was stopped; no output "
                    "file was written\n",
         .files = {"s.vornik"},
         .cpu_seconds_at_most = 2},
        // A melody of years: without outputs that ask for them, neither the sound nor the
        // timeline is kept; with them, both are streamed. Memory stays at the baseline's.
        {.name = "endless melody, no outputs",
         .script = EndlessMelody,
         .arguments = {"--script", "s.vornik", "--max-seconds", "2"},
         .status = 4,
         .message = "passed --max-seconds 2",
         .files = {"s.vornik"},
         .cpu_seconds_at_most = 3},
        {.name = "endless melody, every output",
         .script = EndlessMelody,
         .arguments = with({"--script", "s.vornik", "--max-seconds", "2"}, all_outputs),
         .status = 4,
         .message = "passed --max-seconds 2",
         .files = {"s.vornik"},
         .cpu_seconds_at_most = 3},
        // A termination signal ends the run at once, with 128 + N, and removes the
        // temporaries of the outputs being written.
        {.name = "SIGINT",
         .script = EndlessTurtle,
         .arguments = with({"--script", "s.vornik"}, all_outputs),
         .signal_number = SIGINT,
         .status = 130,
         .files = {"s.vornik"}},
        {.name = "SIGTERM",
         .script = EndlessMelody,
         .arguments = with({"--script", "s.vornik"}, all_outputs),
         .signal_number = SIGTERM,
         .status = 143,
         .files = {"s.vornik"}},
        {.name = "SIGHUP",
         .script = EndlessTurtle,
         .arguments = with({"--script", "s.vornik"}, all_outputs),
         .signal_number = SIGHUP,
         .status = 129,
         .files = {"s.vornik"}},
        // Huge virtual time: within the clock's horizon the tune comes at its moment ...
        {.name = "1125 longest waits",
         .script = [] { return Waits(1125, "cdc"); },
         .arguments = {"--script", "s.vornik", "--timeline", "o.txt"},
         .files = {"o.txt", "s.vornik"},
         .check = "head -n 1 o.txt | grep -qx '1 1 262 1139'"},
        // ... beyond it the run stops with status 4, or 3 for a WAV, which is far too long.
        {.name = "1300 longest waits",
         .script = [] { return Waits(1300, "cdc"); },
         .arguments = {"--script", "s.vornik", "--timeline", "o.txt", "--png", "o.png"},
         .status = 4,
         .message = "reached the clock's horizon (4.67 years) and the run was stopped; no "
                    "output file was written",
         .files = {"s.vornik"}},
        {.name = "1300 longest waits, WAV",
         .script = [] { return Waits(1300, "cdc"); },
         .arguments = {"--script", "s.vornik", "--wav", "o.wav"},
         .status = 3,
         .message = "cannot write o.wav: the run is too long for a WAV file",
         .files = {"s.vornik"}},
        {.name = "2458 longest waits, WAV",
         .script = [] { return Waits(2458, "cdc"); },
         .arguments = {"--script", "s.vornik", "--wav", "o.wav", "--timeline", "o.txt"},
         .status = 3,
         .message = "cannot write o.wav: the run is too long for a WAV file",
         .files = {"s.vornik"}},
        // Outputs that would overwrite each other or the script: refused, nothing written.
        {.name = "two outputs, one file",
         .arguments = {"--png", "x", "--wav", "./x"},
         .status = 2,
         .message = "options '--png' and '--wav' name the same file 'x'",
         .files = {}},
        {.name = "an output through a link to another",
         .setup = "touch x && ln -s x y",
         .arguments = {"--png", "x", "--timeline", "y"},
         .status = 2,
         .message = "options '--png' and '--timeline' name the same file 'x'",
         .files = {"x", "y"}},
        {.name = "an output that is the script, by a hard link",
         .script = [] { return std::string("SetMode 7\n"); },
         .setup = "ln s.vornik t",
         .arguments = {"--script", "s.vornik", "--timeline", "t"},
         .status = 2,
         .message = "option '--timeline' names the script 't'",
         .files = {"s.vornik", "t"},
         .check = "grep -qx 'SetMode 7' t"},
        // Any name the directory takes works; a replaced file keeps its permissions; through
        // a dangling link the file that it names is created, and the link stays.
        {.name = "a name of 255 bytes",
         .arguments = {"--png", long_name + ".png"},
         .files = {long_name + ".png"}},
        {.name = "permissions kept",
         .setup = "echo old >o.png && chmod 640 o.png",
         .arguments = {"--png", "o.png"},
         .files = {"o.png"},
         .check = "test \"$(stat -c %a o.png)\" = 640 && test \"$(head -c 4 o.png | od -An -c | "
                  "tr -d ' ')\" = '211PNG'"},
        {.name = "a link to a file",
         .setup = "echo old >real.png && ln -s real.png link.png",
         .arguments = {"--png", "link.png"},
         .files = {"link.png", "real.png"},
         .check = "test -L link.png && test \"$(readlink link.png)\" = real.png && "
                  "test \"$(head -c 4 real.png | od -An -c | tr -d ' ')\" = '211PNG'"},
        // The kernel takes ".." after a linked directory from the directory linked to.
        {.name = "a linked directory, then ..",
         .setup = "mkdir -p a/b && ln -s a/b d && echo old >a/o.png",
         .arguments = {"--png", "d/../o.png"},
         .files = {"a", "d"},
         .check = "test \"$(ls -A a | tr '\\n' ' ')\" = 'b o.png ' && test -z \"$(ls -A a/b)\" && "
                  "test \"$(head -c 4 a/o.png | od -An -c | tr -d ' ')\" = '211PNG'"},
        {.name = "dangling link",
         .setup = "ln -s new.png link.png",
         .arguments = {"--png", "link.png"},
         .files = {"link.png", "new.png"},
         .check = "test -L link.png && test \"$(readlink link.png)\" = new.png && test -s new.png"},
    };
    for (const Case& c : cases) {
        RunCase(c, baseline.max_rss_mib);
    }
}

// The sanitisers' run-time reserves terabytes of address space and adds its own memory to
// every allocation: the bounds below hold for the program as it ships.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The two largest shapes of script for their size: one line of 20 million empty literals,
// and 6.5 million operations without arguments.
std::string EmptyLiterals() {
    std::string script = "Assign A ";
    for (int i = 0; i < 20'000'000 - 4; ++i) {
        script += "\"\"+";
    }
    return script + "\"\"\n";
}
std::string Points() {
    std::string script = "SetMode 7\n";
    for (int i = 1; i < 6'500'000; ++i) {
        script += "PlotPoint\n";
    }
    return script;
}

TEST_F(RenderHostile, AHugeScriptTakesAtMostFourTimesItsSizeAndRunningOutIsAnError) {
    if (kSanitized) {
        GTEST_SKIP() << "memory bounds of the program as it ships";
    }
    const std::vector<std::string> outputs = {"--script", "s.vornik",   "--png",
                                              "o.png",    "--timeline", "o.txt"};
    for (const auto& make : {EmptyLiterals, Points}) {
        const std::string script = make();
        SCOPED_TRACE(script.substr(0, 20));
        Shell(root_, "rm -rf run && mkdir run");
        std::ofstream(dir_ + "/s.vornik") << script;
        const double script_mib = static_cast<double>(script.size()) / (1 << 20);
        // Whole: the run, its reading of the script and its parse, within 4 times the size.
        const Outcome whole = Run(outputs, 0, 0, 1'000'000'000);
        EXPECT_EQ(whole.status, 0) << whole.stderr_text;
        EXPECT_EQ(whole.files, (std::vector<std::string>{"o.png", "o.txt", "s.vornik"}));
        std::printf("%.1f MiB script: max RSS %.1f MiB\n", script_mib, whole.max_rss_mib);
        EXPECT_LE(whole.max_rss_mib, 4 * script_mib);
        // With too little memory: a message and status 3, no file and no temporary left.
        Shell(dir_, "rm -f o.png o.txt");
        const Outcome starved = Run(outputs, 0, 0, static_cast<rlim_t>(script.size()) * 2);
        EXPECT_EQ(starved.status, 3);
        EXPECT_EQ(starved.stderr_text, "vornik-render: out of memory\n");
        EXPECT_EQ(starved.files, (std::vector<std::string>{"s.vornik"}));
    }
}

}  // namespace
