// Reads arbitrary bytes as an interlinear text with the checker's leniency
// (structure errors go on) against a fixed model, and scans it to the end.
#include <cstdint>
#include <string>

#include "fuzz/report_exit.hpp"
#include "interlinear/cursor.hpp"
#include "interlinear/ekx_file.hpp"
#include "interlinear/scan.hpp"
#include "interlinear/text_model.hpp"
#include "sfmt/control_file.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"

namespace {

// The fields form a chain: mb hangs from tx, while ge and ps hang from mb, not from tx; ft and nt
// hang from tx directly.
const char MODEL[] =
    "\\reference marker ref\n"
    "\\text_field marker tx punctuation .,\n"
    "\\aligning marker mb from tx morpheme_separator - mapping_name m saved n\n"
    "\\aligning marker ge from mb mapping_name g saved n\n"
    "\\aligning marker ps from mb mapping_name p saved n\n"
    "\\freeform marker ft from tx mapping_name f\n"
    "\\freeform marker nt from tx mapping_name n\n";

// Answers 0 whatever it is asked, so the outcome of a scan depends on the input and the fixed
// model alone.
int no_mapping(const std::string&, const std::string&, int) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = fuzz_support::work_directory("interlinear_ekx_fuzz");
    fuzz_support::write_bytes(dir + "m.ekm", MODEL, sizeof MODEL - 1);
    fuzz_support::write_bytes(dir + "T.EKX", data, size);
    // The same severity goes to run and to both setters below; change the three together to keep
    // the leniency.
    fuzz_support::run(ER_FILE_ERROR, [&dir] {
        TMfree();
        SFset_initial_severity(ER_FILE_ERROR);
        CFset_summary_severity(ER_FILE_ERROR);
        EKinit();
        std::string model;
        const int slot = EKopen((dir + "T.EKX").c_str(), false, model);
        // The width is asked for after EKopen because the scenario began by freeing the model and
        // has no other call that could load one.
        FLD_init(TM_width());
        ACT_init(no_mapping);
        EKscan(slot);
    });
    EKinit();
    TMfree();
    return 0;
}
