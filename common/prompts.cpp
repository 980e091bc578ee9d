#include "common/prompts.hpp"

#include <cstdio>

#include "common/file_helpers.hpp"
#include "common/report.hpp"
#include "common/strings.hpp"
#include "platform/host.hpp"

namespace {

struct PromptState {
    bool input_ended = false;  // end of standard input or Ctrl-Z seen
};
PromptState pr;

constexpr int CTRL_Z = 26;

// One line of standard input into `line`.
bool take_line(std::string& line, std::size_t size) {
    line.clear();
    if (pr.input_ended) return false;
    bool any = false;
    for (;;) {
        int c = std::getchar();
        if (c == EOF || c == CTRL_Z) {
            pr.input_ended = true;
            return any;
        }
        any = true;
        if (c == '\n') return true;
        if (c == '\r' || c == 0) continue;
        if (line.size() + 1 < size) line += static_cast<char>(c);
    }
}

// Reads one answer line: at most size - 1 characters are kept, the rest of a
// longer line is dropped.  False at the end of the input with nothing read.
// An answer typed at a terminal ends the prompt's line with its echo; one
// from a pipe or a file does not, so the line is ended here.
bool read_answer(std::string& line, std::size_t size) {
    const bool got = take_line(line, size);
    if (!platform::input_is_terminal()) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    return got;
}

[[noreturn]] void no_answer(const char* message) {
    ERfatal(ER_FATAL, 1, message);
    ERexit(1);  // only reached when the report form does not end the program
}

// An answer the prompt must refuse.  A person at the terminal is asked
// again; answers from a pipe or a file are out of step with the questions,
// so the input counts as ended there and nothing more is read from it.
void refused() {
    if (!platform::input_is_terminal()) pr.input_ended = true;
}

// PRyesno and PRyesno_answered: the default for an empty line or the end of
// the input, unless only a person may give it (PR_NO_ANSWER then).
int yes_no(const char* question, int default_yes, bool default_from_person) {
    const int by_default = default_yes ? 1 : 0;
    for (;;) {
        std::fprintf(stderr, "%s [%c]", question, default_yes ? 'Y' : 'N');
        std::fflush(stderr);
        std::string answer;
        const bool got = read_answer(answer, 16);
        const bool person = got && platform::input_is_terminal();
        if (!got || answer.empty()) return default_from_person && !person ? PR_NO_ANSWER : by_default;
        int c = static_cast<unsigned char>(answer[0]) & ~(32 | 128);
        if (c == 'Y') return 1;
        if (c == 'N') return 0;
        refused();
        if (pr.input_ended) return default_from_person ? PR_NO_ANSWER : by_default;
    }
}

}  // namespace

bool PRinput_ended() { return pr.input_ended; }

int PRyesno(const char* question, int default_yes) { return yes_no(question, default_yes, false); }

int PRyesno_answered(const char* question, int default_yes) { return yes_no(question, default_yes, true); }

void PRask(std::string& buffer, std::size_t size, const char* prompt, int empty_ok) {
    const std::string fallback = buffer;
    for (;;) {
        std::fprintf(stderr, "%s ", prompt);
        if (!fallback.empty()) std::fprintf(stderr, "[%s] ", fallback.c_str());
        std::fflush(stderr);
        bool got = read_answer(buffer, size);
        if (buffer.empty() && !fallback.empty()) buffer = fallback;
        if (!buffer.empty() || empty_ok) return;
        if (!got) no_answer("No answer: end of input");
        refused();
        if (pr.input_ended) no_answer("No answer");
    }
}

void PRfilename(std::string& buffer, const char* what, const char* default_extension,
                const char* mode) {
    const std::string prompt = ERformat("Enter name of %.25s:", what);
    for (;;) {
        PRask(buffer, PR_NAME_SIZE, prompt.c_str(), 0);
        FHdefext(buffer, default_extension);
        bool wild = buffer.find_first_of("*?") != std::string::npos;
        if (!wild && FHaccess(buffer, mode)) return;
        refused();
        // With no more answers to come, the refusal ends the program.
        const std::string message = ERformat("Can't access %s", buffer.c_str());
        if (pr.input_ended) no_answer(message.c_str());
        ERreport(ER_NOTICE, 1, message);
    }
}
