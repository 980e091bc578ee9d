// Glosses arbitrary bytes as an interlinear text, the way zindar reads a file
// (in chunks whose size the second byte chooses), with a line length the
// first byte chooses and a small lexicon whose annotations hold blanks,
// underscores, backslashes, braces and separators.  What must hold for any
// input: the words of the text fields come out as they went in, and glossing
// the output again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "interlinear/aligned.hpp"
#include "programs/zindar/glossing.hpp"

namespace {

struct Lexicons {
    Glossary gloss, english;
    ZNmodel model;
    Lexicons() {
        gloss.add("kaa", {{"gag", "cooking banana"}, -1});
        gloss.add("ira", {{"the"}, -1});
        gloss.add("ia", {{"at"}, 0});
        gloss.add("-oro", {{"-3SG"}, -1});
        gloss.add("a_b", {{"x\\ y"}, -1});
        gloss.add("vo", {{"{odd}"}, -1});
        gloss.add("oa", {{"??"}, -1});
        gloss.add("ka\xCC\x81", {{"tree top"}, -1});
        english.add("cooking banana", {{"plantain"}, -1});
        english.add("x\\ y", {{"z_z"}, -1});
        english.add("the", {{"der", "die"}, -1});
        model.reference = "ref";
        model.text = "tx";
        model.punctuation = ".,?!";
        model.aligning = {{"mb", 0, "-", true, nullptr},
                          {"ge", 1, "-", false, &gloss},
                          {"en", 2, "", false, &english}};
        model.freeform = {"ft"};
    }
};

std::string gloss(const ZNmodel& model, const std::string& text, std::size_t chunk) {
    std::string out;
    ZNsplitter splitter;
    std::unique_ptr<ZNglosser> glosser;
    auto take = [&](ZNfield f) {
        if (!glosser) glosser = std::make_unique<ZNglosser>(model, splitter.eol(), [](const std::string&, long) {});
        glosser->field(std::move(f), out);
    };
    for (std::size_t i = 0; i < text.size(); i += chunk)
        splitter.feed(text.data() + i, std::min(chunk, text.size() - i), take);
    splitter.finish(take);
    if (glosser) glosser->finish(out);
    return out;
}

// The words of the text fields as the field reader sees them.
std::vector<std::string> text_words(const std::string& text) {
    std::vector<std::string> words;
    ZNsplitter splitter;
    auto take = [&](ZNfield f) {
        if (f.marker != "tx") return;
        std::string value;
        std::size_t start = 0;
        bool first = true;
        while (start < f.raw.size()) {
            std::size_t end = f.raw.find_first_of("\r\n", start);
            if (end == std::string::npos) end = f.raw.size();
            std::string line = f.raw.substr(start, end - start);
            start = end + 1;
            if (first) {
                std::size_t i = 1;
                while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
                while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
                value = line.substr(i);
                first = false;
                continue;
            }
            if (line.size() >= 2 && line[0] == '\\' && line[1] == '#') continue;
            value += ' ';  // continuation lines join the value with a blank
            value += line;
        }
        // The backslash that protects a leading blank or backslash.
        if (!value.empty() && value[0] == '\\' &&
            (value.size() == 1 || value[1] == ' ' || value[1] == '\t' || value[1] == '\\'))
            value.erase(0, 1);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        for (ALcell& c : ALcells(value)) words.push_back(std::move(c.text));
    };
    splitter.feed(text.data(), text.size(), take);
    splitter.finish(take);
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Lexicons lexicons;
    ZNmodel model = lexicons.model;
    model.line_length = size > 0 ? 20 + data[0] % 107 : 126;
    const std::size_t chunk = size > 1 ? 1 + data[1] % 64 : 7;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string once = gloss(model, text, chunk);
    if (text_words(once) != text_words(text)) std::abort();  // a word of the text changed
    if (gloss(model, once, 4096) != once) std::abort();     // a second run changed something
    return 0;
}
