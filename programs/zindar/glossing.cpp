#include "programs/zindar/glossing.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "common/unicode.hpp"
#include "interlinear/aligned.hpp"

namespace {

// Marker classes, as the text model gives them.
constexpr int K_REFERENCE = 1;
constexpr int K_TEXT = 2;
constexpr int K_ALIGNING = 0x100;
constexpr int K_FREEFORM = 0x200;
constexpr int K_EKM = 0x500;
constexpr int K_OTHER = 0x40;

// Grammar states.
constexpr int AFTER_FREE = 0;
constexpr int AFTER_REF = 1;
constexpr int IN_BUNDLE = 2;
constexpr int START = 3;

constexpr char CTRL_Z = 0x1A;

bool blank(char c) { return c == ' ' || c == '\t'; }

bool alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A line that starts a field, and one that the field reader skips.
bool marker_line(std::string_view line) { return line.size() >= 2 && line[0] == '\\' && alnum(line[1]); }
bool comment_line(std::string_view line) { return line.size() >= 2 && line[0] == '\\' && line[1] == '#'; }

std::string_view without_eol(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

bool blank_line(std::string_view line) {
    for (const char c : without_eol(line))
        if (!blank(c)) return false;
    return true;
}

// The lines of a field's bytes, each with its line end.
std::vector<std::string_view> lines_of(std::string_view raw) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n' || (raw[i] == '\r' && (i + 1 >= raw.size() || raw[i + 1] != '\n'))) {
            lines.push_back(raw.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < raw.size()) lines.push_back(raw.substr(start));
    return lines;
}

// A field's text as the field reader gives it (continuation lines joined
// by a blank, trailing spaces dropped, the protecting backslash taken off),
// the terminal column where it starts, and the lines after its text that
// the reader skips (blank and comment lines), which stay where they are.
struct Value {
    std::string text;
    std::size_t column = 0;
    std::string tail;
    std::string eol;
};

Value value_of(std::string_view raw) {
    Value v;
    std::vector<std::string_view> lines = lines_of(raw);
    std::size_t content = lines.size();
    while (content > 1 && (blank_line(lines[content - 1]) || comment_line(lines[content - 1]))) --content;
    for (std::size_t k = content; k < lines.size(); ++k) v.tail += lines[k];
    if (lines.empty()) return v;
    const std::string_view first = lines[0];
    v.eol = std::string(first.substr(without_eol(first).size()));
    const std::string_view line = without_eol(first);
    std::size_t i = 1;
    while (i < line.size() && !blank(line[i])) ++i;
    while (i < line.size() && blank(line[i])) ++i;
    v.column = UCwidth(line.substr(0, i));
    v.text = std::string(line.substr(i));
    std::string comments;
    for (std::size_t k = 1; k < content; ++k) {
        const std::string_view piece = without_eol(lines[k]);
        if (blank_line(piece)) continue;
        // A comment among the lines of the text is no part of it: it is
        // kept, after the lines written anew.
        if (comment_line(piece)) {
            comments += lines[k];
            continue;
        }
        if (!(!v.text.empty() && blank(v.text.back())) && !blank(piece[0])) v.text += ' ';
        v.text += piece;
    }
    v.tail.insert(0, comments);
    while (!v.text.empty() && v.text.back() == ' ') v.text.pop_back();
    if (v.text.size() >= 1 && v.text[0] == '\\' &&
        (v.text.size() == 1 || blank(v.text[1]) || v.text[1] == '\\')) {
        v.text.erase(0, 1);
        v.column += 1;
    }
    return v;
}

bool in_set(std::string_view set, std::string_view text, std::size_t pos, int& length) {
    const char32_t cp = UCdecode(text, pos, length);
    for (std::size_t k = 0; k < set.size();) {
        int n = 0;
        if (UCdecode(set, k, n) == cp) return true;
        k += static_cast<std::size_t>(n);
    }
    return false;
}

// The word of a token: its punctuation at either end taken off.
std::string_view word_of(std::string_view token, std::string_view punctuation) {
    if (punctuation.empty()) return token;
    std::size_t start = 0;
    int n = 0;
    while (start < token.size() && in_set(punctuation, token, start, n)) start += static_cast<std::size_t>(n);
    std::size_t end = token.size();
    while (end > start) {
        const std::size_t prev = UCprevious_code_point(token, end);
        if (!in_set(punctuation, token, prev, n)) break;
        end = prev;
    }
    return token.substr(start, end - start);
}

// A column of a group: what the text line shows there, the word looked up
// and where the column started in the line as it was read.
struct Column {
    std::string text;
    std::string word;
    std::size_t start = 0;
};

void pad(std::string& line, std::size_t& width, std::size_t to) {
    if (width < to) line.append(to - width, ' ');
    width = std::max(width, to);
}

void rstrip(std::string& line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
}

}  // namespace

ZNglosser::ZNglosser(const ZNmodel& model, std::string eol,
                     std::function<void(const std::string&, long)> warn)
    : model_(model), eol_(std::move(eol)), warn_(std::move(warn)), counts_(model.aligning.size() + 1),
      misses_(model.aligning.size() + 1) {
    marker_width_ = model.text.size();
    for (const ZNaligning& a : model.aligning) marker_width_ = std::max(marker_width_, a.marker.size());
}

int ZNglosser::kind(const std::string& marker, int& index) const {
    index = -1;
    if (marker == model_.reference) return K_REFERENCE;
    if (marker == model_.text) {
        index = 0;
        return K_TEXT;
    }
    for (std::size_t k = 0; k < model_.aligning.size(); ++k)
        if (marker == model_.aligning[k].marker) {
            index = static_cast<int>(k + 1);
            return K_ALIGNING;
        }
    for (std::size_t k = 0; k < model_.freeform.size(); ++k)
        if (marker == model_.freeform[k]) {
            index = static_cast<int>(model_.aligning.size() + 1 + k);
            return K_FREEFORM;
        }
    if (marker == "ekm") return K_EKM;
    return K_OTHER;
}

// One step of the bundle grammar (as the checker runs it); the message of
// the error, or "" for a field in its place.
std::string ZNglosser::grammar(const std::string& marker) {
    int index = -1;
    const int k = kind(marker, index);
    if (k == K_OTHER) {
        set_aside_ = true;
        return {};
    }
    const int first_ff = static_cast<int>(model_.aligning.size()) + 1;
    const int last = first_ff + static_cast<int>(model_.freeform.size()) - 1;
    // The freeform cursor after a freeform field: on the next one, or none.
    auto after_free = [&](int i) { return i + 1 <= last ? i + 1 : -1; };
    const bool free_in_order = k == K_FREEFORM && cursor_ >= 0 && cursor_ <= index;
    switch (state_) {
    case START:
    case AFTER_FREE:
        if (k == K_REFERENCE) {
            state_ = AFTER_REF;
            cursor_ = -1;
            set_aside_ = false;
            return {};
        }
        if (k == K_TEXT || k == K_ALIGNING) return "Reference field missing";
        if (free_in_order) {
            cursor_ = after_free(index);
            return {};
        }
        return "Field out of order";
    case AFTER_REF:
        if (k == K_REFERENCE) {
            set_aside_ = false;
            return {};
        }
        if (k == K_TEXT) {
            state_ = IN_BUNDLE;
            set_aside_ = false;
            cursor_ = 0;
            return {};
        }
        return "Text marker missing";
    default:  // IN_BUNDLE
        if (k == K_REFERENCE) {
            state_ = AFTER_REF;
            cursor_ = -1;
            set_aside_ = false;
            return {};
        }
        if (k == K_TEXT) {
            set_aside_ = false;
            cursor_ = 0;
            return {};
        }
        if (k == K_ALIGNING && index > cursor_) {
            if (set_aside_) return "Extraneous field in bundle";
            cursor_ = index;
            return {};
        }
        if (k == K_FREEFORM) {
            state_ = AFTER_FREE;
            cursor_ = after_free(index);
            return {};
        }
        return "Field out of order";
    }
}

void ZNglosser::field(ZNfield f, std::string& out) {
    // The lines before the first field, and the "\ekm" line that names the
    // model, go out as they are.
    if (f.marker.empty() || (!seen_first_ && f.marker == "ekm")) {
        seen_first_ = seen_first_ || !f.marker.empty();
        flush(out);  // what follows the end of the text comes after its last bundle
        out += f.raw;
        return;
    }
    seen_first_ = true;
    int index = -1;
    if (kind(f.marker, index) == K_REFERENCE) flush(out);
    const std::string error = grammar(f.marker);
    if (!error.empty()) {
        warn_(error, f.line);
        bad_ = true;
    }
    bundle_.push_back(std::move(f));
}

void ZNglosser::finish(std::string& out) { flush(out); }

void ZNglosser::flush(std::string& out) {
    int index = -1;
    const bool bundle = !bundle_.empty() && kind(bundle_[0].marker, index) == K_REFERENCE;
    group_ = 0;
    bundle_lines_ = 0;
    // Lines are counted only for the pieces handed to an observer.
    auto as_is = [&](const ZNfield& f) {
        out += f.raw;
        if (seen_) bundle_lines_ += lines_of(f.raw).size();
    };
    if (bad_ || !bundle) {
        for (const ZNfield& f : bundle_) as_is(f);
    } else {
        for (std::size_t i = 0; i < bundle_.size();) {
            if (kind(bundle_[i].marker, index) != K_TEXT) {
                as_is(bundle_[i++]);
                continue;
            }
            std::size_t last = i + 1;
            while (last < bundle_.size() && kind(bundle_[last].marker, index) == K_ALIGNING) ++last;
            const std::size_t before = out.size();
            group(i, last, out);
            if (seen_) bundle_lines_ += lines_of(std::string_view(out).substr(before)).size();
            i = last;
        }
    }
    bundle_.clear();
    bad_ = false;
}

std::string ZNglosser::prefix(const std::string& marker) const {
    std::string p;
    p.reserve(marker_width_ + 2);
    p += '\\';
    p += marker;
    p.append(marker_width_ + 1 - marker.size(), ' ');
    return p;
}

std::string ZNglosser::look_up(int f, const std::string& piece, long line) {
    const ZNaligning& a = model_.aligning[static_cast<std::size_t>(f - 1)];
    ZNcount& count = counts_[static_cast<std::size_t>(f)];
    if (a.copy || !a.glossary) {
        ++count.copied;
        return ALencode(piece);
    }
    const GLlookup found = GLlook_up(*a.glossary, piece, a.separator);
    if (found.result == GLresult::glossed) {
        ++count.glossed;
        return found.cell;
    }
    ++(found.result == GLresult::ambiguous ? count.ambiguous : count.unknown);
    // Canonically equal spellings are one piece of the list too.
    auto [it, fresh] = misses_[static_cast<std::size_t>(f)].try_emplace(UCcanonical(piece));
    ZNmiss& miss = it->second;
    if (fresh) {
        miss.field = f;
        miss.piece = piece;
        miss.ambiguous = found.result == GLresult::ambiguous;
        miss.cell = found.cell;
        miss.first_line = line;
    }
    ++miss.count;
    return found.cell;
}

// Fills a text field's aligning fields, lines them up and writes the group,
// divided where it is wider than a line may be.
void ZNglosser::group(std::size_t first, std::size_t last, std::string& out) {
    // Whether the group comes out as it came in, compared field by field.
    auto same_as_before = [&](std::string_view written) {
        for (std::size_t k = first; k < last; ++k) {
            const std::string& raw = bundle_[k].raw;
            if (written.substr(0, raw.size()) != raw) return false;
            written.remove_prefix(raw.size());
        }
        return written.empty();
    };
    const ZNfield& text_field = bundle_[first];
    const Value text = value_of(text_field.raw);
    const std::size_t g = group_++;

    // Columns: one per word; punctuation standing alone joins the column
    // before it (or the first one).
    std::vector<Column> columns;
    std::string pending;
    std::size_t pending_start = 0;
    for (const ALcell& token : ALcells(text.text, text.column)) {
        const std::string_view word = word_of(token.text, model_.punctuation);
        if (word.empty()) {
            if (!columns.empty()) {
                columns.back().text += ' ';
                columns.back().text += token.text;
            } else {
                if (pending.empty()) pending_start = token.column;
                pending += token.text;
                pending += ' ';
            }
            continue;
        }
        Column c;
        c.text = pending + token.text;
        c.word = std::string(word);
        c.start = pending.empty() ? token.column : pending_start;
        pending.clear();
        columns.push_back(std::move(c));
    }
    if (columns.empty()) {  // nothing to gloss: the group stays as it is
        for (std::size_t k = first; k < last; ++k) out += bundle_[k].raw;
        return;
    }
    // Answers for this group, and the fields whose column an answer for a
    // whole word fills again (they follow the new division).
    std::vector<const ZNanswer*> answers;
    for (const ZNanswer& answer : answers_)
        if (answer.group == g && answer.column < columns.size()) answers.push_back(&answer);
    std::vector<std::vector<bool>> refilled;
    if (!answers.empty()) refilled.assign(model_.aligning.size() + 1, std::vector<bool>(columns.size(), false));
    std::vector<ZNpiece> marked;
    if (!pending.empty()) {
        rstrip(pending);
        columns.back().text += ' ' + pending;
    }

    const std::size_t n = model_.aligning.size();
    const std::size_t ncol = columns.size();
    // cells[f][c]: the cells of aligning field f in column c.
    // The buffers of the last group are used again: their room stays.
    std::vector<std::vector<std::vector<std::string>>>& cells = cells_;
    cells.resize(n + 1);
    for (auto& field : cells) {
        if (field.size() < ncol) field.resize(ncol);
        for (std::size_t c = 0; c < ncol; ++c) field[c].clear();
    }
    for (std::size_t c = 0; c < ncol; ++c) cells[0][c].push_back(ALencode(columns[c].word));

    std::vector<const ZNfield*> present(n + 1, nullptr);
    std::string tails = text.tail;
    for (std::size_t k = first + 1; k < last; ++k) {
        int index = -1;
        kind(bundle_[k].marker, index);
        if (index > 0) present[static_cast<std::size_t>(index)] = &bundle_[k];
    }

    for (std::size_t f = 1; f <= n; ++f) {
        const ZNaligning& a = model_.aligning[f - 1];
        const std::size_t src = static_cast<std::size_t>(a.source);
        const std::string& src_separator = src == 0 ? std::string() : model_.aligning[src - 1].separator;
        // The pieces of column c, from the source's cells; a mark in the
        // source stands for a piece that has none here (an empty piece).
        auto pieces_of = [&](std::size_t c) {
            std::vector<std::string> result;
            for (const std::string& cell : cells[src][c]) {
                if (src != 0 && ALis_mark(cell, src_separator)) {
                    result.emplace_back();
                    continue;
                }
                for (std::string& piece : ALmorphemes(ALdecode(cell), a.separator))
                    result.push_back(std::move(piece));
            }
            return result;
        };
        auto cell_for = [&](const std::string& piece) {
            if (piece.empty()) {
                ++counts_[f].unknown;
                return std::string(AL_UNKNOWN);
            }
            return look_up(static_cast<int>(f), piece, text_field.line);
        };
        Value kept;
        if (present[f]) {
            kept = value_of(present[f]->raw);
            tails += kept.tail;
        }
        if (present[f] && !model_.refill && !kept.text.empty()) {
            // A field that holds text stays: its cells go to the column
            // they stand under.  Marks left by an earlier run are looked up
            // again where the column still has the pieces they stood for
            // (or holds nothing but marks).  Columns it has nothing in are
            // filled.
            for (ALcell& cell : ALcells(kept.text, kept.column)) {
                std::size_t c = 0;
                while (c + 1 < ncol && columns[c + 1].start <= cell.column) ++c;
                cells[f][c].push_back(std::move(cell.text));
            }
            if (!refilled.empty())
                for (std::size_t c = 0; c < ncol; ++c)
                    if (refilled[src][c]) cells[f][c].clear();
            for (std::size_t c = 0; c < ncol; ++c) {
                std::vector<std::string>& here = cells[f][c];
                std::vector<std::string> pieces;
                // A word the field has nothing under (a line typed short, a
                // word added to the text since) is filled as in a new field.
                if (here.empty()) {
                    for (const std::string& piece : pieces_of(c)) here.push_back(cell_for(piece));
                    continue;
                }
                // A column of marks alone holds nothing a person typed: it
                // follows its source again, however that was divided since.
                const bool only_marks = !here.empty() && std::all_of(here.begin(), here.end(), [&](const std::string& s) {
                    return ALis_mark(s, a.separator);
                });
                if (only_marks) {
                    pieces = pieces_of(c);
                    if (pieces.size() != here.size()) {
                        here.clear();
                        for (const std::string& piece : pieces) here.push_back(cell_for(piece));
                        continue;
                    }
                }
                for (std::size_t k = 0; k < here.size(); ++k) {
                    if (!ALis_mark(here[k], a.separator)) {
                        ++counts_[f].kept;
                        continue;
                    }
                    if (pieces.empty()) pieces = pieces_of(c);
                    if (pieces.size() == here.size())
                        here[k] = cell_for(pieces[k]);
                    else
                        ++counts_[f].kept;
                }
            }
        } else {
            for (std::size_t c = 0; c < ncol; ++c)
                for (const std::string& piece : pieces_of(c)) cells[f][c].push_back(cell_for(piece));
        }
        for (const ZNanswer* answer : answers) {
            if (answer->field != static_cast<int>(f)) continue;
            std::vector<std::string>& here = cells[f][answer->column];
            if (answer->whole_column) {
                here = answer->cells;
                refilled[f][answer->column] = true;
            } else if (answer->index < here.size() && !answer->cells.empty()) {
                here[answer->index] = answer->cells[0];
            }
        }
        if (!refilled.empty() && f > 0)
            for (std::size_t c = 0; c < ncol; ++c) refilled[f][c] = refilled[f][c] || refilled[src][c];
        // The pieces still marked, for an observer.
        if (seen_ && !a.copy && a.glossary) {
            for (std::size_t c = 0; c < ncol; ++c) {
                const std::vector<std::string>& here = cells[f][c];
                std::vector<std::string> pieces;
                for (std::size_t k = 0; k < here.size(); ++k) {
                    if (!ALis_mark(here[k], a.separator)) continue;
                    if (pieces.empty()) pieces = pieces_of(c);
                    // A piece that has none (its source is marked) waits for its source.
                    if (pieces.size() != here.size() || pieces[k].empty()) continue;
                    ZNpiece p;
                    p.group = g;
                    p.field = static_cast<int>(f);
                    p.column = c;
                    p.index = k;
                    p.piece = pieces[k];
                    p.ambiguous = here[k].find(AL_CHOICE_OPEN) != std::string::npos;
                    p.mark = here[k];
                    int up = a.source;
                    while (up > 0 && !model_.aligning[static_cast<std::size_t>(up - 1)].copy)
                        up = model_.aligning[static_cast<std::size_t>(up - 1)].source;
                    if (up > 0) {
                        p.division_field = up;
                        p.division = cells[static_cast<std::size_t>(up)][c];
                    }
                    marked.push_back(std::move(p));
                }
            }
        }
    }

    // Widths: morphemes side by side within their word's column; a field
    // with one cell in a column spans it.
    // A line that would begin with a backslash gets one more in front (as
    // the EKX writer protects it), so a column's first cell may take one
    // more cell than its text: it is counted in wherever it may happen.
    auto cells_of = [](const std::string& s) { return UCwidth(s) + (!s.empty() && s[0] == '\\' ? 1 : 0); };
    std::vector<std::vector<std::size_t>> sub(ncol);
    std::vector<std::size_t> width(ncol);
    for (std::size_t c = 0; c < ncol; ++c) {
        std::size_t w = cells_of(columns[c].text);
        for (std::size_t f = 1; f <= n; ++f) {
            const std::vector<std::string>& here = cells[f][c];
            if (here.size() == 1) w = std::max(w, cells_of(here[0]));
            if (here.size() < 2) continue;
            if (sub[c].size() < here.size()) sub[c].resize(here.size(), 0);
            for (std::size_t k = 0; k < here.size(); ++k)
                sub[c][k] = std::max(sub[c][k], k == 0 ? cells_of(here[k]) : UCwidth(here[k]));
        }
        std::size_t inner = 0;
        for (std::size_t k = 0; k < sub[c].size(); ++k) inner += sub[c][k] + (k > 0 ? 1 : 0);
        width[c] = std::max(w, inner) + 1;
    }

    // New lines end as the text line did; a lone carriage return right
    // before a line feed of the lines that follow would make one line end of
    // the two.
    std::string eol = text.eol.empty() ? eol_ : text.eol;
    if (eol == "\r" && !tails.empty() && tails[0] == '\n') eol = "\r\n";
    const std::size_t head = marker_width_ + 2;
    std::string written;
    std::size_t written_lines = 0;  // counted as they are put, not by scanning `written`
    auto put_line = [&](const std::string& marker, std::string& body) {
        rstrip(body);
        written += prefix(marker);
        if (body.empty()) rstrip(written);
        written += body;
        written += eol;
        ++written_lines;
    };
    // Where each marked piece stands, to find it as its cell is written.
    std::map<std::tuple<int, std::size_t, std::size_t>, std::size_t> marked_at;
    for (std::size_t i = 0; i < marked.size(); ++i)
        marked_at[{marked[i].field, marked[i].column, marked[i].index}] = i;
    auto protect = [](std::string& line, std::size_t& w, const std::string& first) {
        if (line.empty() && !first.empty() && first[0] == '\\') {
            line += '\\';
            ++w;
        }
    };
    for (std::size_t a = 0; a < ncol;) {
        std::size_t b = a + 1;
        std::size_t used = head + width[a];
        while (b < ncol && used + width[b] - 1 <= model_.line_length) used += width[b++];
        std::string line;
        std::size_t w = 0, at = 0;
        for (std::size_t c = a; c < b; ++c) {
            protect(line, w, columns[c].text);
            line += columns[c].text;
            w += UCwidth(columns[c].text);
            at += width[c];
            pad(line, w, at);
        }
        const std::size_t text_line = bundle_lines_ + written_lines;
        put_line(model_.text, line);
        for (std::size_t f = 1; f <= n; ++f) {
            line.clear();
            w = at = 0;
            for (std::size_t c = a; c < b; ++c) {
                const std::vector<std::string>& here = cells[f][c];
                if (!here.empty()) protect(line, w, here[0]);
                auto place = [&](std::size_t k) {
                    const auto found = marked_at.find({static_cast<int>(f), c, k});
                    if (found == marked_at.end()) return;
                    ZNpiece& p = marked[found->second];
                    p.line = bundle_lines_ + written_lines;
                    p.text_line = text_line;
                    p.cell = head + w;
                    p.width = UCwidth(here[k]);
                };
                if (here.size() == 1) {
                    if (!marked.empty()) place(0);
                    line += here[0];
                    w += UCwidth(here[0]);
                } else {
                    std::size_t sub_at = at;
                    for (std::size_t k = 0; k < here.size(); ++k) {
                        pad(line, w, sub_at);
                        if (!marked.empty()) place(k);
                        line += here[k];
                        w += UCwidth(here[k]);
                        sub_at += sub[c][k] + 1;
                    }
                }
                at += width[c];
                pad(line, w, at);
            }
            put_line(model_.aligning[f - 1].marker, line);
        }
        a = b;
    }
    written += tails;
    if (!changed_ && !same_as_before(written)) changed_ = true;
    out += written;
    for (const ZNpiece& p : marked) seen_(p);
}

std::vector<ZNmiss> ZNglosser::misses() const {
    std::vector<ZNmiss> list;
    for (const auto& field : misses_)
        for (const auto& [key, miss] : field) list.push_back(miss);
    std::sort(list.begin(), list.end(), [](const ZNmiss& x, const ZNmiss& y) {
        if (x.field != y.field) return x.field < y.field;
        if (x.ambiguous != y.ambiguous) return !x.ambiguous;
        if (x.count != y.count) return x.count > y.count;
        if (x.first_line != y.first_line) return x.first_line < y.first_line;
        return x.piece < y.piece;
    });
    return list;
}

void ZNsplitter::line(std::string_view text, const std::function<void(ZNfield)>& take) {
    ++line_;
    if (zero_line_ == 0 && text.find('\0') != std::string_view::npos) zero_line_ = line_;
    if (eol_.empty()) {
        const std::string_view body = without_eol(text);
        if (body.size() < text.size()) eol_ = std::string(text.substr(body.size()));
    }
    std::string_view probe = text;
    if (line_ == 1) probe.remove_prefix(UCbom_length(probe));
    if (marker_line(probe)) {
        if (started_ || !current_.raw.empty()) take(std::move(current_));
        current_ = ZNfield{};
        std::size_t i = 1;
        while (i < probe.size() && static_cast<unsigned char>(probe[i]) > ' ' && probe[i] != 0x7F) ++i;
        current_.marker = std::string(probe.substr(1, std::min<std::size_t>(i - 1, 8)));
        current_.line = line_;
        started_ = true;
    }
    current_.raw += text;
}

void ZNsplitter::feed(const char* bytes, std::size_t n, const std::function<void(ZNfield)>& take) {
    if (ended_) {
        trailer_.append(bytes, n);
        return;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == CTRL_Z) {
            // Ctrl-Z ends the text, as the text readers take it: what
            // follows is kept, unread, after the last field.
            if (pending_cr_) {
                pending_cr_ = false;
                line(partial_, take);
                partial_.clear();
            }
            partial_.append(bytes + start, i - start);
            if (!partial_.empty()) line(partial_, take);
            partial_.clear();
            ended_ = true;
            trailer_.assign(bytes + i, n - i);
            return;
        }
        if (pending_cr_) {
            pending_cr_ = false;
            if (c == '\n') {
                partial_ += '\n';
                line(partial_, take);
                partial_.clear();
                start = i + 1;
                continue;
            }
            line(partial_, take);
            partial_.clear();
            start = i;
        }
        if (c == '\n') {
            partial_.append(bytes + start, i + 1 - start);
            line(partial_, take);
            partial_.clear();
            start = i + 1;
        } else if (c == '\r') {
            partial_.append(bytes + start, i + 1 - start);
            start = i + 1;
            pending_cr_ = true;
        }
    }
    partial_.append(bytes + start, n - start);
}

void ZNsplitter::finish(const std::function<void(ZNfield)>& take) {
    if (!partial_.empty()) line(partial_, take);
    partial_.clear();
    pending_cr_ = false;
    if (eol_.empty()) eol_ = "\r\n";
    if (started_ || !current_.raw.empty()) take(std::move(current_));
    current_ = ZNfield{};
    started_ = false;
    if (!trailer_.empty()) {
        ZNfield rest;
        rest.raw = std::move(trailer_);
        take(std::move(rest));
    }
    trailer_.clear();
    ended_ = false;
}
