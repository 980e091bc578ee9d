// Loads arbitrary bytes as a text model with either reader (the first byte
// chooses) and asks every reader operation about every field.
#include <cstdint>
#include <vector>

#include "fuzz/report_exit.hpp"
#include "interlinear/text_model.hpp"
#include "sfmt/control_file.hpp"
#include "sfmt/fields.hpp"
#include "sfmt/text_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = fuzz_support::work_directory("interlinear_model_fuzz");
    fuzz_support::write_bytes(dir + "M.EKM", data, size);
    fuzz_support::run(ER_QUESTION, [&] {
        TMfree();
        TMset_reader(size > 0 && (data[0] & 1) ? TMreader::preparer : TMreader::full);
        TMload(dir + "M.EKM");
        TM_width();
        TM_first_ff();
        for (int i = 0; i <= TM_nrefers(); ++i) TMrefers(i);
        for (int i = 0; i < TM_count(); ++i) {
            TM_kind(TM_marker(i));
            TM_index(TM_marker(i));
            TM_fromf(i);
            TM_wordbrk(i);
            TM_morph(i);
            TM_saved(i);
            TMmap(i);
            TMff_set(i);
            TM_gfname(i);
            std::vector<int> deps{i};
            TM_dep(deps);
        }
    });
    TMfree();
    return 0;
}
