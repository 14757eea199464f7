#include "regions.h"

#include <initializer_list>

namespace reader_kit {

namespace {

struct CountryRegions {
    uint16_t country;
    std::initializer_list<TMR_Region> regions;
};

// UHF RFID rules by country, for readers that leave the standard to the client.
const CountryRegions kCountries[] = {
    {36, {TMR_REGION_AU_LIPD_1W, TMR_REGION_AU_LIPD_4W}},       // Australia
    {40, {TMR_REGION_ETSI_302_208, TMR_REGION_ETSI_300_220}},   // Austria
    {56, {TMR_REGION_ETSI_302_208, TMR_REGION_ETSI_300_220}},   // Belgium
    {124, {TMR_REGION_US_FCC_PART_15}},                         // Canada
    {158, {TMR_REGION_TW_DGT_LP0002}},                          // Taiwan
    {250, {TMR_REGION_ETSI_302_208, TMR_REGION_ETSI_300_220}},  // France
    {276, {TMR_REGION_ETSI_302_208, TMR_REGION_ETSI_300_220}},  // Germany
    {344, {TMR_REGION_HK_OFTA_1049}},                           // Hong Kong
    {380, {TMR_REGION_ETSI_302_208, TMR_REGION_ETSI_300_220}},  // Italy
    {392, {TMR_REGION_JP_ARIB_STD_T89}},                        // Japan
    {410, {TMR_REGION_KR_MIC_ARTICLE_5_2}},                     // South Korea
    {484, {TMR_REGION_US_FCC_PART_15}},                         // Mexico
    {528, {TMR_REGION_ETSI_302_208, TMR_REGION_ETSI_300_220}},  // Netherlands
    {724, {TMR_REGION_ETSI_302_208, TMR_REGION_ETSI_300_220}},  // Spain
    {826, {TMR_REGION_ETSI_302_208, TMR_REGION_ETSI_300_220}},  // United Kingdom
    {840, {TMR_REGION_US_FCC_PART_15}},                         // United States
};

}  // namespace

TMR_Region RegionOfStandard(uint16_t communications_standard) {
    if (communications_standard > TMR_REGION_KR_MIC_ARTICLE_5_2) return TMR_REGION_NONE;
    return communications_standard;
}

std::vector<TMR_Region> RegionsAllowed(uint16_t communications_standard, uint16_t country_code) {
    const TMR_Region own = RegionOfStandard(communications_standard);
    if (own != TMR_REGION_NONE) return {own};
    for (const auto& entry : kCountries) {
        if (entry.country == country_code) return entry.regions;
    }
    return {};
}

}  // namespace reader_kit
