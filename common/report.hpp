// Reports: every notice, warning, question and fatal end goes through
// ERreport.  The severity decides what happens; the exit code of a report that
// ends the program becomes the process status (its low 8 bits).
#pragma once

#include <string>

// Severities in use.
constexpr int ER_NOTICE = 39;
constexpr int ER_WARNING = 79;
constexpr int ER_QUESTION = 100;
constexpr int ER_FILE_ERROR = 179;
constexpr int ER_INTERNAL = 189;
constexpr int ER_FATAL = 199;
constexpr int ER_FATAL_FILE = 299;

// Prints the message (nothing for a null message), asks "Exit now?" at
// severity 100, and above the fatal threshold runs the program's exit
// clean-up and ends the process.  Returns only when the program goes on.
void ERreport(int severity, int code, const char* message);
inline void ERreport(int severity, int code, const std::string& message) {
    ERreport(severity, code, message.c_str());
}

// A report after which the caller cannot go on (severity 189 or more): shows
// it like ERreport, then runs the clean-up and ends the process with the code,
// even where the current form would let a report of this severity go on.
[[noreturn]] void ERfatal(int severity, int code, const char* message);
[[noreturn]] inline void ERfatal(int severity, int code, const std::string& message) {
    ERfatal(severity, code, message.c_str());
}

// An internal error naming the routine when the condition is zero.
void ERassert(const char* name, int condition);

// The program's exit clean-up, registered once at start.  It is called before
// the process ends on a fatal report; it keeps its own stage so that a fatal
// report raised while it runs does not repeat the steps already done.
using ERcleanup_fn = void (*)();
void ERset_cleanup(ERcleanup_fn cleanup);

// The form in which a program presents its reports.  The batch programs use
// the default form (standard error, "Exit now?" through PRyesno, fatal above
// 100); the checker and the editor supply their own.
struct ERform {
    // Reports above this severity end the program.
    int fatal_above = ER_QUESTION;
    // Shows one report; the default writes "Internal error: " for severity
    // 189 and then the message and a newline on standard error.
    void (*show)(int severity, int code, const char* message) = nullptr;
    // Asks "Exit now?"; returns nonzero for yes.
    int (*ask_exit)() = nullptr;
};
void ERset_form(const ERform& form);

// Ends the process with the code's low 8 bits after flushing the standard
// streams; the clean-up is not run.  For a program's normal end after its own
// clean-up.
[[noreturn]] void ERexit(int code);

// printf into a std::string (messages are built with their documented formats).
std::string ERformat(const char* format, ...) __attribute__((format(printf, 1, 2)));
