#pragma once

// How the kit's region ids follow from a reader's regulatory capabilities.

#include <cstdint>
#include <vector>

#include "reader_kit.h"

namespace reader_kit {

// The region of an LLRP communications standard; TMR_REGION_NONE for 0 (unspecified) and for
// standards the kit does not know.
TMR_Region RegionOfStandard(uint16_t communications_standard);

// The regions a reader may be set to: its own when it reports a communications standard, else
// those allowed in its country (ISO 3166 numeric; none for 0 or a country the kit does not know).
std::vector<TMR_Region> RegionsAllowed(uint16_t communications_standard, uint16_t country_code);

}  // namespace reader_kit
