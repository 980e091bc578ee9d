/*
 * Walks a glossed text bundle by bundle, asks the person at the terminal about pieces still marked
 * and writes the answers to the lexicons and the text. ZPrun cuts the text into units, counts the
 * marks, then repeats one cycle: gloss the current unit again, pick a piece, let ask take one
 * answer. An answer changes its lexicon first; decide then glosses the unit with it, writes the
 * whole text and records a Decision, which back can undo. All of this shares the state in zp,
 * whose stage tells the loop and ZPstop whether the pass is running.
 */
#include "programs/zindar/pass.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "common/report.hpp"
#include "common/string_list.hpp"
#include "common/unicode.hpp"
#include "interlinear/aligned.hpp"
#include "interlinear/text_model.hpp"
#include "lexdb/lexdb.hpp"
#include "platform/host.hpp"
#include "terminal/line_editor.hpp"
#include "terminal/menu.hpp"
#include "terminal/pick_list.hpp"
#include "terminal/screen.hpp"

namespace {

// The screen: the status panel (rows 0-5), the bundle (rows 6-12), the
// work area with the annotations and the message row (rows 13-19), the
// menu box (rows 20-23) and the key bar.
constexpr int PANEL_BOTTOM = 5;
constexpr int BUNDLE_TOP = 6;
constexpr int BUNDLE_ROWS = 7;
// Derived, so it follows the bundle: 6 + 7 = 13. WORK_BOTTOM is fixed, so a row added to the
// bundle is taken from the work area.
constexpr int WORK_TOP = BUNDLE_TOP + BUNDLE_ROWS;
constexpr int WORK_BOTTOM = 19;
constexpr int VALUE_MAX = 127;  // an annotation as the editor takes it
// In bytes, the cut show_report makes on any report; the narrower cut to the screen comes after
// it.
constexpr int REPORT_LINE = 160;

// Options of the menus, by their initials.
enum Action { CHOOSE = 1, AUTOMATIC, TYPE, DIVIDE, SKIP, BACK };

// actions[k] is the meaning of option k + 1 of the menu. ask turns the number of a chosen option
// back into an Action this way, so the two must be filled in the same order.
struct Menu {
    CMDmenu* menu = nullptr;
    std::vector<Action> actions;
};

// A record of an EKL file as it was before an answer changed it.
struct Before {
    // Points to a lexicon of the setup and does not own it; the lexicon must live as long as the
    // history does.
    ZPlexicon* lexicon = nullptr;
    std::string base;
    // Whether the glossary in memory had the record, kept apart from what the file lists. put_back
    // uses it to choose between restoring the record and removing it.
    bool existed = false;
    GLrecord record;
    std::vector<std::string> annotations;  // as the file lists them
    // Parallel to annotations, one flag per pair; put_back takes 0 for a pair that has no entry
    // here.
    std::vector<int> aged, automatic;
};

// One step of the history, with enough in it to undo both the text and the lexicon. Callers fill
// restore, before and stored; decide sets the unit.
struct Decision {
    std::size_t unit = 0;
    ZNanswer restore;  // what the cell (or word) held before
    std::vector<Before> before;
    long stored = 0;  // pairs it added
};

using Key = std::tuple<std::size_t, int, std::size_t, std::size_t>;

struct Pass {
    ZPsetup* setup = nullptr;
    // units[0] is never asked about and is empty when the text opens with a reference field, so a
    // bundle's index is also its number, counted from 1.
    std::vector<std::string> units;  // the text: what precedes the first bundle, then each bundle
    // left is kept as the sum of these counts; put_unit changes both together.
    std::vector<long> marked;        // pieces marked in each unit, as last glossed
    long left = 0;
    bool dirty = false;              // the text in memory differs from the text on the disk
    bool screen = false;
    // 0 before the screen starts and after ZPstop, 1 while pieces are asked, 2 once the person has
    // quit.
    int stage = 0;
    std::vector<Decision> history;
    // Kept for the whole run: back does not clear it, so an answer given again for the same pair
    // is stored or not without a new question.
    std::map<std::pair<const ZPlexicon*, std::string>, bool> asked;  // "o": the answer for a pair
    std::set<Key> skipped;           // in the current unit
    std::optional<Key> focus;        // the piece to show next, when still marked
    std::size_t unit = 0;
    ZPsummary summary;
    Menu menus[4];  // ambiguous or unknown, with or without Divide
    // Filled anew by ask for each piece; it has to stay alive while keys are read, since the pick
    // list on the screen is built from it.
    std::unique_ptr<BL, void (*)(BL*)> list{nullptr, BLdel};
};
Pass zp;

// Identifies a piece within its unit from one glossing to the next, where a pointer would not
// survive because the pieces are collected anew. It does not name the unit, so skipped must be
// emptied when the unit changes.
Key key_of(const ZNpiece& p) { return {p.group, p.field, p.column, p.index}; }

// --- The text -------------------------------------------------------------

void split_units(const std::string& bytes) {
    // Fields are appended as raw bytes, so the units joined in order give back what was split;
    // write_text depends on that.
    const ZNmodel& model = *zp.setup->model;
    ZNsplitter splitter;
    std::string current;
    bool in_bundle = false;
    auto take = [&](ZNfield f) {
        // The first reference closes the leading unit even when that is empty, which keeps the
        // bundles starting at index 1. Two bundles with nothing before them give three units: an
        // empty one and the two bundles.
        if (f.marker == model.reference && !(in_bundle && current.empty())) {
            zp.units.push_back(std::move(current));
            current.clear();
            in_bundle = true;
        }
        current += f.raw;
    };
    splitter.feed(bytes.data(), bytes.size(), take);
    splitter.finish(take);
    zp.units.push_back(std::move(current));
}

// Glosses one unit again (with the answers given), handing back the pieces
// still marked in reading order.
std::string gloss_unit(std::size_t u, std::vector<ZNanswer> answers, std::vector<ZNpiece>& pieces) {
    // Reads the unit but leaves zp.units alone: the caller passes the result to put_unit, or drops
    // it as the first count in ZPrun does. The glosser is new for each call, so no answer carries
    // over, and the callback it gets for messages does nothing.
    pieces.clear();
    ZNglosser glosser(*zp.setup->model, zp.setup->eol, [](const std::string&, long) {});
    glosser.observe([&](const ZNpiece& p) { pieces.push_back(p); });
    glosser.answer(std::move(answers));
    std::string out;
    ZNsplitter splitter;
    auto take = [&](ZNfield f) { glosser.field(std::move(f), out); };
    const std::string& raw = zp.units[u];
    splitter.feed(raw.data(), raw.size(), take);
    splitter.finish(take);
    glosser.finish(out);
    // Column comes before field, so the pieces of one word stay together: within a group, column 1
    // of field 3 is asked before column 2 of field 1.
    std::stable_sort(pieces.begin(), pieces.end(), [](const ZNpiece& a, const ZNpiece& b) {
        return std::tie(a.group, a.column, a.field, a.index) < std::tie(b.group, b.column, b.field, b.index);
    });
    return out;
}

// Sets dirty without writing, and only if the bytes differ. The total moves by the difference: a
// unit going from 3 marks to 2 adds -1 to left.
void put_unit(std::size_t u, std::string bytes, const std::vector<ZNpiece>& pieces) {
    if (bytes != zp.units[u]) {
        zp.units[u] = std::move(bytes);
        zp.dirty = true;
    }
    const long count = static_cast<long>(pieces.size());
    zp.left += count - zp.marked[u];
    zp.marked[u] = count;
}

// The whole text in place of the old one, held as the old one was.
void write_text() {
    if (!zp.dirty) return;
    // The bundles go out in runs of a megabyte or so: one write each, where a
    // write per bundle would cost more than the bytes.
    constexpr std::size_t RUN = 1 << 20;
    std::vector<std::string> runs(1);
    for (const std::string& u : zp.units) {
        // A run is closed once it has reached the limit, so it may exceed it by part of a unit;
        // units are not cut.
        if (runs.back().size() >= RUN) runs.emplace_back();
        runs.back() += u;
    }
    // These point into the strings of runs, so they are collected after the last append, which
    // could still have moved the bytes, and runs must stay unchanged until the call returns.
    std::vector<platform::Piece> pieces;
    for (const std::string& r : runs)
        if (!r.empty()) pieces.push_back({r.data(), r.size()});
    const int fresh = platform::replace_contents(zp.setup->text, *zp.setup->held, pieces, true);
    if (fresh < 0) {
        zp.dirty = false;  // not tried again by the clean-up
        if (platform::last_error() == platform::ERROR_DISK_FULL)
            ERfatal(ER_FATAL_FILE, 3811,
                    ERformat("Insufficient disk space for %s: the text holds every answer but the last",
                             zp.setup->text.c_str()));
        ERfatal(ER_FATAL_FILE, 3811, ERformat("I/O error on: %s (%s): the text holds every answer but the last",
                                              zp.setup->text.c_str(), platform::last_reason().c_str()));
    }
    // The old handle is closed only when the new text has its own, so the text stays held
    // throughout; storing through the pointer lets the owner of the handle see the new one.
    platform::close_file(*zp.setup->held);
    *zp.setup->held = fresh;
    zp.dirty = false;
}

// --- The lexicons -----------------------------------------------------------

Before snapshot(ZPlexicon& lex, const std::string& base) {
    // Must run before the change it is meant to undo. Memory and file are read separately: the
    // record comes from the glossary, the pairs with their flags and their order from the EKL
    // file.
    Before b;
    b.lexicon = &lex;
    b.base = base;
    if (const GLrecord* r = lex.glossary.find(base); r) {
        b.existed = true;
        b.record = *r;
    }
    if (BGexists(lex.handle, lex.number, base)) {
        std::unique_ptr<BL, void (*)(BL*)> list(BLnew_growing(16000), BLdel);
        int automatic = 0;
        if (BGglosses_aged(list.get(), b.aged, lex.handle, lex.number, base, automatic, &b.automatic)) {
            BLrewind(list.get());
            for (const char* s = BLstr(list.get()); s; s = BLstr(list.get())) b.annotations.emplace_back(s);
        }
    }
    return b;
}

// The record in the file as `b` had it, every pair with its own flags.
void put_back(const Before& b) {
    // Deleting the base and adding the old pairs in their old order restores both flags and order.
    // For a base that was not in the file the list is empty, and the deletion alone undoes the
    // answer.
    ZPlexicon& lex = *b.lexicon;
    BGdel_base(lex.handle, lex.number, b.base);
    for (std::size_t k = 0; k < b.annotations.size(); ++k)
        BGadd_pair(lex.handle, lex.number, b.base, b.annotations[k], k < b.automatic.size() ? b.automatic[k] : 0,
                   k < b.aged.size() ? b.aged[k] : 0);
    BGflush(lex.handle);
    if (b.existed)
        lex.glossary.record(b.base) = b.record;
    else
        lex.glossary.remove(b.base);
}

// A new pair, not aged, so that an incremental export carries it.
void add_pair(ZPlexicon& lex, const std::string& base, const std::string& annotation, Decision& d) {
    // The snapshot comes first, or it would already contain the new pair. After the file is
    // flushed the glossary gets the pair too, so that candidates and later glossing agree with the
    // file.
    d.before.push_back(snapshot(lex, base));
    BGadd_pair(lex.handle, lex.number, base, annotation, 0, 0);
    BGflush(lex.handle);
    lex.glossary.record(base).annotations.push_back(annotation);
    ++zp.summary.stored;
    ++d.stored;
}

// The annotation becomes the record's automatic one.  The flag lives on the
// record's first entry, so the pairs are written again with it first, each
// keeping its aged flag.
void make_automatic(ZPlexicon& lex, const std::string& base, const std::string& annotation, Decision& d) {
    Before b = snapshot(lex, base);
    d.before.push_back(b);
    std::vector<std::size_t> order;
    // The chosen annotation goes to the front and the rest keep their order: with a, b, c and b
    // chosen, order is 1, 0, 2 and the file gets b, a, c.
    for (std::size_t k = 0; k < b.annotations.size(); ++k)
        if (b.annotations[k] == annotation) order.insert(order.begin(), k);
        else order.push_back(k);
    BGdel_base(lex.handle, lex.number, base);
    GLrecord record;
    for (std::size_t k : order) {
        // 1 for the first pair written and 0 after it, as record is still empty only then.
        const int first = record.annotations.empty() ? 1 : 0;
        BGadd_pair(lex.handle, lex.number, base, b.annotations[k], first, k < b.aged.size() ? b.aged[k] : 0);
        record.annotations.push_back(b.annotations[k]);
    }
    // An index into annotations, where the chosen one now stands first, matching the pair that was
    // flagged in the file.
    record.automatic = 0;
    BGflush(lex.handle);
    lex.glossary.record(base) = record;
}

// --- The screen ---------------------------------------------------------------

void show_report(int severity, int, const char* message) {
    std::string line = severity == ER_INTERNAL ? ERformat("Internal error: %s", message) : message;
    if (line.size() > static_cast<std::size_t>(REPORT_LINE)) line.resize(REPORT_LINE);
    // Until the screen is up, and again once ZPstop has begun to take it down, reports go to
    // stderr and wait for no key.
    if (!zp.screen) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        return;
    }
    if (line.empty()) return;
    std::string saved;
    KBsave(saved);
    // Severities above a question end the program: any key will do, and the key bar is not
    // restored.
    const bool ends = severity > ER_QUESTION;
    KBtext(ends ? "Press any key to exit" : "Press space bar to continue");
    // Cut at the offset found for 79 rather than at byte 79, because a letter may take several
    // bytes.
    line.resize(SCchar_offset(line.c_str(), 79));
    // The end of input counts as an answer; without that test a terminal that is gone would keep
    // this loop running for ever.
    int key = WAwait(line);
    while (!ends && key != KEY_CODE_SPACE && key != KEY_CODE_EOF) key = WAwait(nullptr);
    WAline("", WAbottom());
    if (!ends) KBtext(saved);
}

// A notice on the message row that waits for the space bar.
void notice(const std::string& text) { show_report(ER_NOTICE, 0, text.c_str()); }

// The width is blanked before the value is put, so a shorter value leaves no tail of the one
// before it.
void field_text(int row, int column, int width, const std::string& value) {
    SCgoto(row, column);
    SCblanks(width);
    SCgoto(row, column);
    SCputs(value, width);
}

// Drawn once by start_screen; draw_panel later rewrites the values beside the labels and leaves
// these and the frame alone.
void draw_labels() {
    SCbox(0, PANEL_BOTTOM, 0, 79, 1);
    SCvline(0, PANEL_BOTTOM, 57, 1);
    const char* left[] = {"Text:", "Reference:", "Field:", "Piece:"};
    const char* right[] = {"Unit:", "Left:", "Answers:", "Stored:"};
    for (int k = 0; k < 4; ++k) {
        SCgoto(1 + k, 1);
        SCputs(left[k], 79);
        SCgoto(1 + k, 58);
        SCputs(right[k], 79);
    }
}

// Gives an empty string when the unit does not open with the reference marker. The size test comes
// first, so an empty unit is not indexed. With marker ref, a first line "\ref  T1.4" skips the
// four characters of the marker and the blanks and gives "T1.4", without the line end.
std::string reference_of(const std::string& unit) {
    const std::string& marker = zp.setup->model->reference;
    std::string_view u(unit);
    if (u.size() < marker.size() + 1 || u[0] != '\\' || u.substr(1, marker.size()) != marker) return {};
    std::size_t i = 1 + marker.size();
    while (i < u.size() && (u[i] == ' ' || u[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < u.size() && u[end] != '\r' && u[end] != '\n') ++end;
    return std::string(u.substr(i, end - i));
}

// units[0] is not a bundle, hence one less.
long bundles() { return static_cast<long>(zp.units.size()) - 1; }

void draw_panel(const ZNpiece& p) {
    const ZNmodel& model = *zp.setup->model;
    // p.field counts from 1: aligning is indexed by p.field - 1, while the setup's lexicon and
    // saved take p.field as it is. The same holds wherever a piece is looked up.
    const ZNaligning& a = model.aligning[static_cast<std::size_t>(p.field - 1)];
    const ZPlexicon* lex = zp.setup->lexicon[static_cast<std::size_t>(p.field)];
    const int saved = zp.setup->saved[static_cast<std::size_t>(p.field)];
    // The widths stop short of the frame: 12 + 45 = 57 is the column of the dividing line, and 67
    // + 12 = 79 that of the right border.
    field_text(1, 12, 45, zp.setup->text);
    field_text(2, 12, 45, reference_of(zp.units[zp.unit]));
    std::string what = "\\" + a.marker;
    if (lex)
        what += ERformat(" %s in %s, saved %s%s", lex->name.c_str(), lex->ekl_file.c_str(),
                         saved == TM_SAVED_YES ? "y" : "o", lex->read_only ? " (read-only)" : "");
    field_text(3, 12, 45, what);
    field_text(4, 12, 45, p.piece + (p.ambiguous ? "   (ambiguous)" : "   (unknown)"));
    field_text(1, 67, 12, ERformat("%zu of %ld", zp.unit, bundles()));
    field_text(2, 67, 12, ERformat("%ld", zp.left));
    field_text(3, 67, 12, ERformat("%ld", zp.summary.decisions));
    field_text(4, 67, 12, ERformat("%ld", zp.summary.stored));
}

// The text of a line from terminal cell `from` on, tabs as blanks.
std::string cells_from(std::string_view line, std::size_t from, std::size_t to) {
    // The range is half open, from `from` up to but not including `to`. A wide character that
    // crosses either limit is left out whole instead of being cut.
    std::string out;
    std::size_t at = 0;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '\t') {
            // Tab stops lie every 8 cells: from cell 10 the next is (10 / 8 + 1) * 8 = 16, so the
            // tab stands for six blanks, of which those inside the range are kept.
            const std::size_t next = (at / 8 + 1) * 8;
            for (; at < next; ++at)
                if (at >= from && at < to) out += ' ';
            ++i;
            continue;
        }
        const std::size_t j = UCnext_char(line, i);
        const std::size_t w = UCwidth(line.substr(i, j - i));
        if (at >= from && at + w <= to) out.append(line.substr(i, j - i));
        at += w;
        i = j;
    }
    return out;
}

void draw_bundle(const ZNpiece& p) {
    // Views into the unit, valid while it is unchanged. The line and cell numbers in p have to fit
    // these bytes, which is why ZPrun stores the unit as glossed again before it calls ask.
    std::vector<std::string_view> lines;
    std::string_view u(zp.units[zp.unit]);
    for (std::size_t start = 0; start < u.size();) {
        std::size_t end = u.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = u.size();
        lines.push_back(u.substr(start, end - start));
        start = end;
        // A CR with an LF after it ends one line, as does either alone, so the lines are counted
        // alike for each kind of line end.
        if (start < u.size() && u[start] == '\r') ++start;
        if (start < u.size() && u[start] == '\n') ++start;
    }
    std::size_t top = p.text_line;
    if (p.line >= top + BUNDLE_ROWS) top = p.line - BUNDLE_ROWS + 1;
    const std::size_t end = p.cell + p.width;
    // A piece ending by cell 78 needs no shift. One that ends at 95 shifts the lines by 35, so it
    // ends 60 cells from the left edge with some context after it. All lines shift alike, which
    // keeps the columns aligned.
    const std::size_t shift = end > 78 ? end - 60 : 0;
    for (int r = 0; r < BUNDLE_ROWS; ++r) {
        const std::size_t k = top + static_cast<std::size_t>(r);
        SCgoto(BUNDLE_TOP + r, 0);
        if (k < lines.size()) {
            // The piece's line goes out in three spans, so that reverse video covers the piece
            // alone.
            if (k == p.line) {
                SCputs(cells_from(lines[k], shift, p.cell), 79);
                SCreverse(1);
                SCputs(cells_from(lines[k], p.cell, end), 79);
                SCreverse(0);
                SCputs(cells_from(lines[k], end, shift + 79), 79);
            } else {
                SCputs(cells_from(lines[k], shift, shift + 79), 79);
            }
        }
        // Done for rows past the last line too, or a shorter bundle would leave rows of the
        // previous one on the screen.
        SCclreol(0);
    }
}

Menu make_menu(bool ambiguous, bool divide) {
    Menu m;
    // Choosing and making automatic need candidates, which an unknown piece does not have.
    if (ambiguous) m.actions = {CHOOSE, AUTOMATIC, TYPE};
    else m.actions = {TYPE};
    if (divide) m.actions.push_back(DIVIDE);
    m.actions.push_back(SKIP);
    m.actions.push_back(BACK);
    m.menu = CMD_create("GLOSSING", static_cast<int>(m.actions.size()));
    for (std::size_t k = 0; k < m.actions.size(); ++k) {
        const char* name = "";
        const char* help = "";
        switch (m.actions[k]) {
        case CHOOSE: name = "Choose"; help = "Write the highlighted annotation in the text"; break;
        case AUTOMATIC: name = "Automatic"; help = "Write it and make it the record's automatic annotation"; break;
        case TYPE: name = "Type"; help = "Type the annotation of the piece"; break;
        case DIVIDE: name = "Divide"; help = "Divide the word into morphemes again"; break;
        case SKIP: name = "Skip"; help = "Leave the piece marked and go on"; break;
        case BACK: name = "Back"; help = "Go back to the previous answer"; break;
        }
        // Numbers follow the position in actions, not the Action value: option 2 is Automatic in
        // the menu of an ambiguous piece but Skip in that of an unknown one without Divide.
        CMDadd_option(m.menu, static_cast<int>(k + 1), name, help);
    }
    return m;
}

// --- Answers ------------------------------------------------------------------

// The candidates of an ambiguous piece: the automatic one first, if any.
std::vector<std::string> candidates(const ZNpiece& p, std::string* base) {
    const ZPlexicon* lex = zp.setup->lexicon[static_cast<std::size_t>(p.field)];
    const ZNaligning& a = zp.setup->model->aligning[static_cast<std::size_t>(p.field - 1)];
    std::vector<std::string> out;
    // base is handed to the lookup, and what it holds afterwards is the base that ask passes on to
    // make_automatic and type_answer. Without a lexicon or a record the list comes back empty.
    const GLrecord* r = lex ? GLfind(lex->glossary, p.piece, a.separator, base) : nullptr;
    if (!r) return out;
    // A negative index means no automatic annotation. With a, b, c and index 1 the result is b, a,
    // c, so the highlight starts on b.
    if (r->automatic >= 0) out.push_back(r->annotations[static_cast<std::size_t>(r->automatic)]);
    for (std::size_t k = 0; k < r->annotations.size(); ++k)
        if (static_cast<int>(k) != r->automatic) out.push_back(r->annotations[k]);
    return out;
}

// Applies an answer to the current unit: the lexicons first, then the text.
void decide(Decision d, ZNanswer answer) {
    // Any lexicon change must be made before this call, as the unit is glossed here with the
    // lexicons as they stand. Glossing starts from the bytes in memory, so earlier answers in the
    // unit are kept.
    std::vector<ZNpiece> pieces;
    std::string bytes = gloss_unit(zp.unit, {answer}, pieces);
    put_unit(zp.unit, std::move(bytes), pieces);
    // Forces the write even when the answer left the bytes as they were.
    zp.dirty = true;
    write_text();
    d.unit = zp.unit;
    // Recorded after the text is written, so the history holds answers that have reached the disk.
    zp.history.push_back(std::move(d));
    ++zp.summary.decisions;
}

// Serves both directions: with a new cell it is the answer, with p.mark it is the way back to the
// marked state.
ZNanswer answer_for(const ZNpiece& p, std::string cell) {
    ZNanswer a;
    a.group = p.group;
    a.field = p.field;
    a.column = p.column;
    a.index = p.index;
    a.cells = {std::move(cell)};
    return a;
}

// Whether a typed annotation may stand in the field: a range set takes only
// its members; the person picks one of them instead.
bool in_range(const ZPlexicon& lex, std::string& value) {
    // value is changed in place when the person picks a member. On false it is unchanged, and the
    // caller drops the answer before touching lexicon or text.
    if (lex.glossary.allowed(value)) return true;
    const std::vector<std::string>& members = lex.glossary.members();
    WAclear();
    std::unique_ptr<BL, void (*)(BL*)> list(BLnew_growing(4096), BLdel);
    for (const std::string& m : members) BLadd(m.c_str(), list.get());
    notice(ERformat("'%s' is not in the range set of %s", value.c_str(), lex.name.c_str()));
    std::string picked;
    const std::string prompt = ERformat("Select appropriate %s from set", lex.name.c_str());
    const int key = PKchoose(picked, VALUE_MAX, list.get(), prompt.c_str(), 27, 1);
    WAclear();
    if (key != 13) return false;
    value = picked;
    return true;
}

// Whether a new pair goes into the lexicon, by the field's saved mode; -1
// when the person gave the answer up.
int store_new(const ZNpiece& p, const std::string& base, const std::string& annotation) {
    ZPlexicon* lex = zp.setup->lexicon[static_cast<std::size_t>(p.field)];
    if (!lex) return 0;
    if (zp.setup->saved[static_cast<std::size_t>(p.field)] == TM_SAVED_YES) return 1;
    // One lookup both finds an earlier reply and reserves the place for a new one. The NUL keeps
    // pairs apart that would join to the same string, such as "ab" with "c" and "a" with "bc".
    auto [it, fresh] = zp.asked.try_emplace({lex, base + '\0' + annotation}, false);
    if (fresh) {
        const int yes = EDyesno(ERformat("Store '%.24s' = '%.24s' in %s?", base.c_str(), annotation.c_str(),
                                         lex->name.c_str()), 1, 27);
        if (yes == 27) {
            // The reserved entry is removed, so giving up does not count as a no and the question
            // comes again next time.
            zp.asked.erase(it);
            return -1;
        }
        it->second = yes == 1;
    }
    return it->second ? 1 : 0;
}

// Has to be asked before a change is begun. It shows the reason itself, so the caller just
// returns, and ZPrun then offers the same piece again.
bool refuse_change(const ZPlexicon* lex, const std::string& base) {
    if (!lex) return false;
    if (lex->read_only) {
        notice(ERformat("File is read-only: %s: the answer cannot be stored", lex->ekl_file.c_str()));
        return true;
    }
    if (BGreserved(base) || base.size() > static_cast<std::size_t>(VALUE_MAX)) {
        notice(ERformat("'%.40s' cannot be a base form of %s", base.c_str(), lex->name.c_str()));
        return true;
    }
    return false;
}

// Each early return leaves text, lexicon and history as they were; the piece stays marked and is
// asked again. record_base is empty for an unknown piece.
void type_answer(const ZNpiece& p, const std::string& record_base) {
    ZPlexicon* lex = zp.setup->lexicon[static_cast<std::size_t>(p.field)];
    const ZNaligning& a = zp.setup->model->aligning[static_cast<std::size_t>(p.field - 1)];
    // A new record is stored under the piece as it is written.
    const std::string base = record_base.empty() ? p.piece : record_base;
    std::string value;
    const std::string prompt = ERformat("Annotation of '%.30s':", p.piece.c_str());
    if (EDtext(value, VALUE_MAX, prompt, 0, 27) == 27) return;
    if (lex && !in_range(*lex, value)) return;
    // A read-only lexicon takes nothing: saved "y" refuses the answer below,
    // saved "o" writes it in the text only, unasked.
    const bool only_o = zp.setup->saved[static_cast<std::size_t>(p.field)] == TM_SAVED_ONLY;
    const int store = lex && lex->read_only ? (only_o ? 0 : 1) : store_new(p, base, value);
    if (store < 0) return;
    Decision d;
    d.restore = answer_for(p, p.mark);
    // A field without a lexicon does not get here, since store_new gives 0 for it; lex can
    // therefore be dereferenced below.
    if (store == 1) {
        if (refuse_change(lex, base)) return;
        add_pair(*lex, base, value, d);
    }
    decide(std::move(d), answer_for(p, GLcell(p.piece, a.separator, value)));
}

void divide(const ZNpiece& p) {
    // division_field counts from 1 like p.field, and ask offers Divide only when it is above 0 and
    // there are cells to divide.
    const ZNaligning& a = zp.setup->model->aligning[static_cast<std::size_t>(p.division_field - 1)];
    std::string word;
    // The cells are decoded and joined into one editable word; the morphemes typed are encoded
    // again below before they go into the text.
    for (const std::string& cell : p.division) word += ALdecode(cell);
    std::string value = word;
    if (EDtext(value, VALUE_MAX, "Morphemes:", 0, 27) == 27 || value == word) return;
    ZNanswer answer;
    answer.group = p.group;
    answer.field = p.division_field;
    answer.column = p.column;
    // The answer replaces all cells of the word in that field, since the number of morphemes may
    // change; index is not set.
    answer.whole_column = true;
    for (const std::string& m : ALmorphemes(value, a.separator)) answer.cells.push_back(ALencode(m));
    Decision d;
    // The same place with the old cells. No lexicon is changed, so before stays empty.
    d.restore = answer;
    d.restore.cells = p.division;
    decide(std::move(d), answer);
}

void back() {
    if (zp.history.empty()) {
        notice("No answer to go back to");
        return;
    }
    Decision d = std::move(zp.history.back());
    zp.history.pop_back();
    // Newest first, so that where one record was changed twice the oldest state is the one that
    // remains. The lexicons come before the glossing below, which would otherwise still find the
    // pair being withdrawn.
    for (auto it = d.before.rbegin(); it != d.before.rend(); ++it) put_back(*it);
    zp.summary.stored -= d.stored;
    zp.unit = d.unit;
    zp.skipped.clear();
    // Brings the person back to the very piece that was answered. A division concerned a whole
    // column, so there ZPrun takes the first piece of the unit instead.
    if (!d.restore.whole_column) zp.focus = Key{d.restore.group, d.restore.field, d.restore.column, d.restore.index};
    std::vector<ZNpiece> pieces;
    std::string bytes = gloss_unit(zp.unit, {d.restore}, pieces);
    put_unit(zp.unit, std::move(bytes), pieces);
    zp.dirty = true;
    write_text();
    --zp.summary.decisions;
}

}  // namespace

namespace {

struct Signals {
    // The type the language allows a signal handler to write; on_break reads it afterwards.
    volatile std::sig_atomic_t ending = 0;  // SIGQUIT: the end it asks for
};
Signals sg;

void on_signal(int signal) {
    // The other signals need no record, as on_break treats them alike.
    if (signal == SIGQUIT) sg.ending = signal;
    SCsignal_break();
}

// An interrupt, a closed terminal, SIGTERM or SIGQUIT: every answer is
// already on the disk; the clean-up writes what glossing changed since and
// ends.  SIGQUIT ends as it asks, once the terminal is back.
void on_break() {
    if (sg.ending == SIGQUIT) {
        ZPstop();
        std::fflush(nullptr);
        // The default action must be back before the raise, or the signal would return to
        // on_signal. The process then ends by SIGQUIT itself, and its parent sees that.
        std::signal(SIGQUIT, SIG_DFL);
        std::raise(SIGQUIT);
    }
    // The empty message makes show_report return at once while the screen is up, so no key is
    // waited for.
    ERfatal(ER_FATAL, 3, "");
}

void tell_foreign() {
    ERreport(ER_NOTICE, 1, "Letters beyond ASCII cannot be typed in this locale; use LC_ALL=C.UTF-8 zindar -i");
}

void start_screen() {
    struct sigaction sa {};
    // The flags stay zero, without SA_RESTART, so a blocking read may be interrupted by the signal
    // instead of being resumed.
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &sa, nullptr);
    SCset_break_handler(on_break);
    SCset_foreign_handler(tell_foreign);
    ERset_form(ERform{ER_QUESTION, show_report, nullptr});
    SCinit(0);
    // Set once the terminal is ready: from here show_report draws on the message row and ZPstop
    // has a screen to put back.
    zp.screen = true;
    zp.stage = 1;
    SCclear(0);
    WAinit(WORK_TOP, WORK_BOTTOM);
    KBinit(SC_ROWS - 1, "ESC-", 9);
    draw_labels();
    CMD_area(SC_ROWS - 5, SC_ROWS - 2);
    // Bit 0 stands for ambiguous and bit 1 for Divide, so menus[3] has both; ask computes its
    // index the same way.
    for (int k = 0; k < 4; ++k) zp.menus[k] = make_menu(k & 1, k & 2);
}

// The next unit from u on that has pieces marked, or units.size().
std::size_t next_unit(std::size_t u) {
    while (u < zp.units.size() && zp.marked[u] == 0) ++u;
    return u;
}

// Shows a piece and takes one answer for it.
void ask(const ZNpiece& p) {
    ZPlexicon* lex = zp.setup->lexicon[static_cast<std::size_t>(p.field)];
    WAclear();
    draw_panel(p);
    draw_bundle(p);
    const bool divide_ok = p.division_field > 0 && !p.division.empty();
    Menu& m = zp.menus[(p.ambiguous ? 1 : 0) | (divide_ok ? 2 : 0)];
    std::string base;
    std::vector<std::string> offered;
    zp.list.reset(BLnew_growing(4096));
    if (p.ambiguous) {
        offered = candidates(p, &base);
        for (const std::string& c : offered) BLadd(c.c_str(), zp.list.get());
        PKshow(zp.list.get(), ERformat("Annotations of '%.40s':", p.piece.c_str()).c_str(), 0, nullptr);
        // Highlights the first candidate, which is the automatic one if the record has it.
        PKmove(KEY_CODE_HOME);
    } else {
        WAmessage("");
    }
    CMD_show(m.menu, 1);
    KBtext(KBmenu_line("GLOSSING", 4, p.ambiguous ? SC_TEXT_UPDOWN "-select annotation  " : nullptr));
    KBesc("quit");
    for (;;) {
        const int key = WAwait(nullptr);
        if (key == KEY_CODE_ESC || key == KEY_CODE_EOF) {
            zp.stage = 2;  // the person quits
            return;
        }
        const int result = CMD_process(key);
        if (result <= 0) {
            // A key the menu made no use of goes to the list, which is how the arrows move the
            // highlight; an unknown piece has no list to move in.
            if (p.ambiguous && result == 0) PKmove(key);
            continue;
        }
        const Action action = m.actions[static_cast<std::size_t>(result - 1)];
        const ZNaligning& a = zp.setup->model->aligning[static_cast<std::size_t>(p.field - 1)];
        switch (action) {
        case CHOOSE:
        case AUTOMATIC: {
            const char* picked = PKmove(KEY_CODE_ENTER);
            // With nothing picked, this leaves the switch alone and the loop reads the next key.
            if (!picked) break;
            const std::string value = picked;
            Decision d;
            d.restore = answer_for(p, p.mark);
            if (action == AUTOMATIC) {
                if (refuse_change(lex, base)) return;
                // An automatic annotation must be in the range set. This is tested before the file
                // is touched, and the piece is then shown again.
                if (!lex->glossary.allowed(value)) {
                    notice(ERformat("'%s' is not in the range set of %s: it cannot be automatic", value.c_str(),
                                    lex->name.c_str()));
                    return;
                }
                make_automatic(*lex, base, value, d);
            }
            decide(std::move(d), answer_for(p, GLcell(p.piece, a.separator, value)));
            return;
        }
        case TYPE: type_answer(p, base); return;
        case DIVIDE: divide(p); return;
        // The text is not changed. The key keeps the piece from being offered again until the pass
        // leaves the unit or goes back.
        case SKIP: zp.skipped.insert(key_of(p)); return;
        case BACK: back(); return;
        }
    }
}

}  // namespace

ZPsummary ZPrun(ZPsetup& setup, std::string bytes) {
    // The pointer is used up to ZPstop, also from the exit clean-up, so the setup must outlive the
    // pass.
    zp.setup = &setup;
    split_units(bytes);
    // The units hold the text now; releasing the argument avoids keeping it twice for the whole
    // run.
    bytes.clear();
    bytes.shrink_to_fit();
    zp.marked.assign(zp.units.size(), 0);
    // Only a bundle with a mark in it can have a piece to ask about.
    std::vector<ZNpiece> pieces;
    for (std::size_t u = 1; u < zp.units.size(); ++u) {
        const std::string& raw = zp.units[u];
        if (raw.find(AL_UNKNOWN) == std::string::npos && raw.find(AL_CHOICE_OPEN) == std::string::npos) continue;
        // Only the count is wanted here. A unit whose marks yield no piece counts 0 and is passed
        // over by next_unit.
        gloss_unit(u, {}, pieces);
        zp.marked[u] = static_cast<long>(pieces.size());
        zp.left += zp.marked[u];
    }
    // Nothing to ask: the terminal is not touched and the text is not written.
    if (zp.left == 0) return zp.summary;
    start_screen();
    zp.unit = next_unit(1);
    while (zp.stage == 1 && zp.unit < zp.units.size()) {
        // Glossed again at every turn, since a pair stored for an earlier piece may have settled
        // others here. The change waits in memory for the next answer or for ZPstop.
        std::string again = gloss_unit(zp.unit, {}, pieces);
        put_unit(zp.unit, std::move(again), pieces);
        const ZNpiece* current = nullptr;
        if (zp.focus)
            for (const ZNpiece& p : pieces)
                if (key_of(p) == *zp.focus) current = &p;
        // Dropped whether the piece was found or not, so it steers one turn at most.
        zp.focus.reset();
        if (!current)
            for (const ZNpiece& p : pieces)
                if (!zp.skipped.count(key_of(p))) {
                    current = &p;
                    break;
                }
        // Nothing left to offer in this unit. The counts of later units may date from the first
        // glossing; one that turns out to have no pieces any more comes through here and is passed
        // over.
        if (!current) {
            zp.skipped.clear();
            zp.unit = next_unit(zp.unit + 1);
            continue;
        }
        const ZNpiece p = *current;
        ask(p);
    }
    // Still 1 means the units ran out; after a quit the stage is 2 and no closing message is
    // shown.
    if (zp.stage == 1) {
        WAclear();
        KBtext("Press any key to finish");
        WAwait(ERformat("The end of the text: %ld pieces are still marked.", zp.left));
    }
    ZPstop();
    return zp.summary;
}

void ZPstop() {
    zp.summary.left = zp.left;
    if (zp.stage >= 1) {
        // Cleared first: should write_text fail, its fatal error may lead back here through the
        // exit clean-up, and that second call must do nothing.
        zp.stage = 0;
        // What glossing changed in bundles since the last answer (pieces
        // glossed from a pair stored meanwhile) goes to the disk too.
        if (zp.screen) {
            // The terminal is restored before the last write, so an error in writing is reported
            // on stderr rather than on a screen about to vanish.
            zp.screen = false;
            SCclear(0);
            SCexit();
        }
        write_text();
    }
}
