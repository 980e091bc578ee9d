// The damaged EKL files kept from fuzzing (tests/lexdb/damaged/), each run
// through the fuzz target's scenario in a child.  A file is named for the
// reports it must give, in any order ("header-repaired-full.ekl": a
// repaired header, then the end at "FULL!!"), with perhaps a note after a
// dot that tells files of the same reports apart ("invalid.cut-late.ekl":
// "Invalid EKL file", for a file cut short); the child hands back every
// report, and the test checks that exactly those were given and that a
// report which ends the run is the last one.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
void lexdb_fuzz_on_report(void (*hook)(int severity, int code, const char* message));

namespace {

struct Kind {
    const char* name;     // as in the file names
    int severity;
    int code;
    const char* message;  // a part of the message
    bool ends;            // ends the run
};

const Kind KINDS[] = {
    {"entry-removed", 39, 301, "Data error in", false},
    {"header-repaired", 39, 302, "Data error in", false},
    {"becoming-full", 79, 301, "is becoming full.", false},
    {"too-many-annotations", 79, 301, "Too many annotations", false},
    {"full", 199, 301, "is FULL!!", true},
    {"directory-full", 199, 301, "Directory full in", true},
    {"pair-lost", 189, 301, "BGage", true},
    {"record-lost", 189, 301, "BGauto", true},
    {"long-directory", 189, 301, "BG_mapnames", true},
    {"io-error", 299, 410, "I/O error on:", true},
    {"short", 199, 405, "Invalid EKL file", true},
    {"invalid", 199, 305, "Invalid EKL file", true},
};

// The kinds a file's name promises ("clean" promises none).
std::set<std::string> promised(const std::filesystem::path& path) {
    std::string rest = path.stem().string();
    rest = rest.substr(0, rest.find('.'));
    std::set<std::string> out;
    while (!rest.empty() && rest != "clean") {
        // Longest name first: "directory-full" before "full".
        const Kind* best = nullptr;
        for (const Kind& k : KINDS) {
            const std::string n = k.name;
            if (rest.compare(0, n.size(), n) == 0 && (rest.size() == n.size() || rest[n.size()] == '-') &&
                (!best || n.size() > std::string(best->name).size()))
                best = &k;
        }
        if (!best) {
            out.insert("?" + rest);
            break;
        }
        out.insert(best->name);
        rest.erase(0, std::string(best->name).size());
        if (!rest.empty()) rest.erase(0, 1);
    }
    return out;
}

int report_pipe = -1;

// In the child: one line per report, the kind's name or "?" and the report.
void hand_back(int severity, int code, const char* message) {
    const std::string text = message ? message : "";
    std::string line = "?" + std::to_string(severity) + " " + std::to_string(code) + " " + text;
    for (const Kind& k : KINDS)
        if (k.severity == severity && k.code == code && text.find(k.message) != std::string::npos)
            line = k.name;
    line += "\n";
    if (write(report_pipe, line.data(), line.size()) < 0) _exit(3);
}

std::vector<std::string> reports_of(const std::vector<std::uint8_t>& bytes) {
    int fds[2];
    if (pipe(fds) != 0) return {"?pipe"};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        report_pipe = fds[1];
        lexdb_fuzz_on_report(hand_back);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out.push_back("?child ended with status " + std::to_string(status));
    return out;
}

bool ends_run(const std::string& name) {
    for (const Kind& k : KINDS)
        if (name == k.name) return k.ends;
    return false;
}

TEST(DamagedFiles, EachGivesTheReportsItIsNamedFor) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(LEXDB_REGRESS_DIR))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 20u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        const std::vector<std::string> given = reports_of(bytes);
        EXPECT_EQ(std::set<std::string>(given.begin(), given.end()), promised(path));
        // A report that ends the run comes last, once.
        for (std::size_t i = 0; i < given.size(); ++i) {
            if (ends_run(given[i])) {
                EXPECT_EQ(i + 1, given.size()) << given[i];
            }
        }
    }
}

// The test itself must be able to fail: a clean file named for a report,
// and a damaged one named clean, do not match.
TEST(DamagedFiles, NamesAreCheckedAgainstTheReports) {
    std::ifstream in(std::string(LEXDB_REGRESS_DIR) + "/invalid.ekl", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const std::vector<std::string> given = reports_of(bytes);
    EXPECT_EQ(given, std::vector<std::string>{"invalid"});
    EXPECT_NE(std::set<std::string>(given.begin(), given.end()), promised("clean.ekl"));
    EXPECT_EQ(promised("header-repaired-directory-full.ekl"),
              (std::set<std::string>{"header-repaired", "directory-full"}));
    EXPECT_EQ(promised("header-repaired-invalid.cut.ekl"), (std::set<std::string>{"header-repaired", "invalid"}));
}

}  // namespace
