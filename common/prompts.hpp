// Console prompts: questions and prompts on standard error, answers from
// standard input, one line per answer (carriage returns and zero bytes
// dropped, Ctrl-Z ends the input).  At the end of standard input a prompt
// takes its default; one without a default ends the program with
// "No answer: end of input" (code 1), so that a script never loops forever.
// A person at a terminal is asked again after an answer the prompt refuses;
// answers from a pipe or a file stop at the first one refused, as if the
// input had ended there (a file name then ends the program with its
// "Can't access %s", code 1).
#pragma once

#include <cstddef>
#include <string>

// "question [Y]" or "question [N]"; 1 for yes, 0 for no.
int PRyesno(const char* question, int default_yes);
inline int PRyesno(const std::string& question, int default_yes) {
    return PRyesno(question.c_str(), default_yes);
}

// As PRyesno, but the default is taken only from a person: an empty line at
// the terminal.  PR_NO_ANSWER when the input ends or a pipe or a file gives
// an empty or unusable line (for a default that would destroy data).
constexpr int PR_NO_ANSWER = -1;
int PRyesno_answered(const char* question, int default_yes);
inline int PRyesno_answered(const std::string& question, int default_yes) {
    return PRyesno_answered(question.c_str(), default_yes);
}

// True once standard input has ended (or Ctrl-Z was read): a question that
// would be asked again and again must then stop.
bool PRinput_ended();

// Asks with the buffer's content as the default; the answer holds at most
// size - 1 characters (a longer line is cut).
void PRask(std::string& buffer, std::size_t size, const char* prompt, int empty_ok);

// Asks for a file name until it can be used in the mode; the buffer's content
// is the default.  The name is completed with FHdefext.
void PRfilename(std::string& buffer, const char* what, const char* default_extension,
                const char* mode);

// File names hold at most this many characters.
constexpr std::size_t PR_NAME_SIZE = 80;
