// BG automatic and aged flags, reserved base forms and range sets.
#include "lexdb/flags_sets.hpp"

#include <memory>

#include "lexdb/internal/engine_internal.hpp"
#include "lexdb/records.hpp"

using namespace bg;

// A null annotation makes find_entry stop at the record's first entry, whichever annotation that
// one names, so only this entry's flag changes.
void BGauto(int m, int mapping, const std::string& base, int flag) {
    handle(m, "BGauto");
    const Found f = find_entry(m, mapping, base.c_str(), nullptr);
    if (!f.found()) internal("BGauto", 301);
    // find_entry left the entry's block current; a fetch of another block before this point would
    // make f.slot index the wrong one.
    Block& b = cur();
    Entry e = entry_at(b, f.slot);
    e.a = static_cast<std::uint16_t>((e.a & ~AUTOMATIC_BIT) | (flag ? AUTOMATIC_BIT : 0));
    put_entry(b, f.slot, e);
    mark_dirty();
}

void BGage(int m, int mapping, const std::string& base, const std::string& annotation, int flag) {
    handle(m, "BGage");
    const Found f = find_entry(m, mapping, base.c_str(), annotation.c_str());
    if (!f.found()) internal("BGage", 301);
    Block& b = cur();
    Entry e = entry_at(b, f.slot);
    // Aged is bit 1, below both string indexes: 0x0204 (base 1, annotation 1) becomes 0x0206 when
    // set, with both indexes unchanged.
    e.b = static_cast<std::uint16_t>((e.b & ~2u) | (flag ? 2u : 0u));
    put_entry(b, f.slot, e);
    mark_dirty();
}

int BGreserved(const std::string& base) {
    // Each reserved name begins with '!', which few base forms do.
    if (base.empty() || base[0] != '!') return 0;
    return base == BG_SETS_BASE || base == BG_FROM_BASE || base == BG_TO_BASE;
}

std::string BGfirst_annotation(int m, int mapping, const std::string& base, unsigned list_size) {
    if (mapping == 0 || !BGexists(m, mapping, base)) return {};
    // BLdel runs as the deleter on each return below, including the early one.
    std::unique_ptr<BL, void (*)(BL*)> list(BLnew(list_size), BLdel);
    if (!BGglosses(list.get(), m, mapping, base, 1) || BLlistlen(list.get()) == 0) return {};
    return BLnth(list.get(), 1);
}
