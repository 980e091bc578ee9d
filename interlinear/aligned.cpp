/*
 * Splits aligned lines into cells with their screen columns, converts annotations to and from cell
 * form, and builds and recognises the marks for unfilled cells. The functions keep no state
 * between calls, and the strings they return are copies that don't point into the caller's text.
 * ALencode and ALdecode must change together. ALchoice passes its candidates through ALencode, so
 * a mark holds no blank and ALcells reads it back as one cell.
 */
#include "interlinear/aligned.hpp"

#include "common/unicode.hpp"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// A plain loop: find_first_of looks the set up once for every byte.
template <typename Test>
bool any_of(std::string_view text, Test test) {
    for (const char c : text)
        if (test(c)) return true;
    return false;
}

}  // namespace

std::vector<ALcell> ALcells(std::string_view line, std::size_t column) {
    std::vector<ALcell> cells;
    std::size_t i = 0;
    while (i < line.size()) {
        if (blank(line[i])) {
            // A tab at column 3 gives (3 / 8 + 1) * 8 = 8; one at column 8 moves on to 16.
            column = line[i] == '\t' ? (column / 8 + 1) * 8 : column + 1;
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && !blank(line[i])) ++i;
        const std::string_view text = line.substr(start, i - start);
        cells.push_back({std::string(text), column});
        column += UCwidth(text);
    }
    return cells;
}

std::string ALencode(std::string_view annotation) {
    if (!any_of(annotation, [](char c) { return blank(c) || c == '_' || c == '\\'; })) return std::string(annotation);
    std::string cell;
    cell.reserve(annotation.size() + 2);
    for (std::size_t i = 0; i < annotation.size(); ++i) {
        const char c = annotation[i];
        if (blank(c)) {
            cell += '_';
        } else if (c == '_') {
            cell += "\\_";
        } else if (c == '\\') {
            const char next = i + 1 < annotation.size() ? annotation[i + 1] : '\0';
            cell += (blank(next) || next == '_' || next == '\\') ? "\\\\" : "\\";
        } else {
            cell += c;
        }
    }
    return cell;
}

std::string ALdecode(std::string_view cell) {
    if (!any_of(cell, [](char c) { return c == '_' || c == '\\'; })) return std::string(cell);
    std::string annotation;
    annotation.reserve(cell.size());
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const char c = cell[i];
        if (c == '_') {
            annotation += ' ';
        } else if (c == '\\' && i + 1 < cell.size() && (cell[i + 1] == '_' || cell[i + 1] == '\\')) {
            annotation += cell[++i];
        } else {
            annotation += c;
        }
    }
    return annotation;
}

std::string ALchoice(const std::vector<std::string>& candidates) {
    std::string mark(1, AL_CHOICE_OPEN);
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        if (k > 0) mark += AL_CHOICE_BAR;
        mark += ALencode(candidates[k]);
    }
    mark += AL_CHOICE_CLOSE;
    return mark;
}

bool ALis_mark(std::string_view cell, std::string_view separator) {
    if (!separator.empty()) {
        // The strict comparison leaves a cell that is nothing but the separator whole.
        if (cell.size() > separator.size() && cell.substr(0, separator.size()) == separator)
            cell.remove_prefix(separator.size());
        if (cell.size() > separator.size() && cell.substr(cell.size() - separator.size()) == separator)
            cell.remove_suffix(separator.size());
    }
    if (cell == AL_UNKNOWN) return true;
    return cell.size() >= 2 && cell.front() == AL_CHOICE_OPEN && cell.back() == AL_CHOICE_CLOSE;
}

std::vector<std::string> ALmorphemes(std::string_view piece, std::string_view separator) {
    std::vector<std::string> parts;
    const std::size_t n = separator.size();
    std::size_t start = 0;
    if (n > 0) {
        // Starting at 1 and stopping short of the end passes over separators at either edge: in
        // "ka-", i = 2 fails 2 + 1 < 3.
        for (std::size_t i = 1; i + n < piece.size(); ++i) {
            if (piece.compare(i, n, separator) != 0) continue;
            // The later separators of a run stay with the first.
            if (i >= start + n && piece.compare(i - n, n, separator) == 0) continue;
            if (i == start) continue;
            parts.emplace_back(piece.substr(start, i - start));
            start = i;
            i += n - 1;
        }
    }
    // Runs even when nothing was cut, so there is at least one part, and the parts joined give the
    // piece back.
    parts.emplace_back(piece.substr(start));
    return parts;
}
