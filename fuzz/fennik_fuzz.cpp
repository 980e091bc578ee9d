// Divides arbitrary bytes into units as the preparer does, with markers of
// every kind configured and a line length the first byte chooses, and
// writes the interlinear text.
#include <cstdint>
#include <string>

#include "fuzz/report_exit.hpp"
#include "interlinear/ekx_file.hpp"
#include "interlinear/text_model.hpp"
#include "programs/fennik/bundles.hpp"
#include "programs/fennik/tokenizer.hpp"
#include "programs/fennik/unit_types.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"

namespace {

// The markers b and c named here are also the higher-level markers given to the settings below, so
// a change to one belongs in the other.
const char MODEL[] =
    "\\reference marker ref refers_to b refers_to c\n"
    "\\text_field marker tx\n"
    "\\aligning marker ge from tx mapping_name g\n"
    "\\freeform marker ft from tx mapping_name f\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = fuzz_support::work_directory("fennik_fuzz");
    // The size less one leaves the array's closing zero byte out of the file.
    fuzz_support::write_bytes(dir + "M.EKM", MODEL, sizeof MODEL - 1);
    fuzz_support::write_bytes(dir + "IN.TXT", data, size);
    // The length runs from 0 to 79, so a first byte of 200 gives 40. That byte also stays in
    // IN.TXT as part of the text.
    const int line_length = size > 0 ? data[0] % 80 : 40;
    fuzz_support::run(ER_QUESTION, [&dir, line_length] {
        // One process handles many inputs, so the scenario starts by resetting what an earlier one
        // may have left and then registers its unit types afresh.
        TMfree();
        EKinit();
        UT_clear();
        UT_add("s", false, false);
        UT_add("v", false, true);
        UT_add("unm", true, false);
        TMset_reader(TMreader::preparer);
        std::string model = dir + "M.EKM";
        const int slot = EKopen((dir + "OUT.EKX").c_str(), true, model);
        GEsettings tokens{".?!|", "|", {"b", "c"}, {"s", "v"}, {"v"}};
        IPsettings bundles;
        // The slot from EKopen ties the bundle settings to OUT.EKX, so the file is opened before
        // IPopen gets them.
        bundles.slot = slot;
        bundles.line_length = line_length;
        bundles.default_type = "unm";
        bundles.start_number = "1";
        bundles.higher_level = {"b", "c"};
        bundles.base_name = "OUT";
        IPopen(bundles);
        GEopen(dir + "IN.TXT", tokens);
        IPrun();
    });
    EKinit();
    TMfree();
    return 0;
}
