// IP: turns the tokens of the input into bundles of the EKX output: a
// reference field and text fields per unit, text fields wrapped at the
// output line length, and copies of the input's other fields.  It also
// estimates how many lines each bundle takes once glossed and remembers the
// units that are probably too long, and the input markers it withheld
// because the model uses them.
#pragma once

#include <string>
#include <vector>

struct IPsettings {
    int slot = -1;                // EKX output
    int line_length = 40;
    std::string default_type;
    std::string start_number;
    std::vector<std::string> higher_level;  // already trimmed to the model's levels
    std::string base_name;        // level 0 when no higher-level markers are configured
};

void IPopen(const IPsettings& settings);
// Reads every token of the input and writes the bundles, then the last field.
void IPrun();
// References of the bundles estimated above 80 lines (the last bundle never is).
const std::vector<std::string>& IPlong_units();
// Markers withheld from the output, each once, in the order first met.
const std::vector<std::string>& IPwithheld();
