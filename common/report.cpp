/*
 * Shows messages and decides whether they end the program. ERreport hands the message to the
 * current form and leaves only when the severity exceeds the form's limit, while ERfatal leaves in
 * either case; both run the clean-up before ERexit. Form and clean-up sit in one static state,
 * which starts with console defaults and no clean-up.
 */
#include "common/report.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/prompts.hpp"

namespace {

void show_on_stderr(int severity, int, const char* message) {
    if (severity == ER_INTERNAL) std::fputs("Internal error: ", stderr);
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
}

int ask_exit_on_console() { return PRyesno("Exit now?", 1); }

struct ReportState {
    ERcleanup_fn cleanup = nullptr;
    ERform form{ER_QUESTION, show_on_stderr, ask_exit_on_console};
};
ReportState er;

}  // namespace

void ERset_cleanup(ERcleanup_fn cleanup) { er.cleanup = cleanup; }

void ERset_form(const ERform& form) {
    er.form.fatal_above = form.fatal_above;
    er.form.show = form.show ? form.show : show_on_stderr;
    er.form.ask_exit = form.ask_exit ? form.ask_exit : ask_exit_on_console;
}

void ERexit(int code) {
    // _Exit neither flushes streams nor runs destructors, so the flushes come first; the mask
    // keeps the low eight bits, which makes code 3601 status 17.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code & 0xFF);
}

void ERreport(int severity, int code, const char* message) {
    if (message) er.form.show(severity, code, message);
    if (severity == ER_QUESTION && er.form.ask_exit()) severity = ER_FATAL;
    if (severity > er.form.fatal_above) {
        // The clean-up keeps its own stage, so a report raised inside it
        // comes back here and goes on from where it stopped.
        if (er.cleanup) er.cleanup();
        ERexit(code);
    }
}

void ERfatal(int severity, int code, const char* message) {
    ERreport(severity, code, message);
    // Reached when the form's limit let the report pass.
    if (er.cleanup) er.cleanup();
    ERexit(code);
}

void ERassert(const char* name, int condition) {
    if (condition) return;
    ERreport(ER_INTERNAL, 2, ERformat("Assertion failed in %18s", name));
}

std::string ERformat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This pass only measures and uses up its argument list, so it works on the copy; the second
    // writes the text with a closing zero, which the last resize cuts off.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}
