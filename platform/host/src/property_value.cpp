/*
 * Builds property values and the choice lists of enumerated ones. Each factory default-constructs
 * a value, tags its kind and fills the member which that kind uses; Boolean shares the integer
 * member as 0 or 1.
 */
#include <utility>

#include "maps_sdk.h"

// Splits at every '|' and keeps empty pieces: "a||b" gives "a", "" and "b", and an empty text
// gives one empty entry.
MAPSEnumStruct::MAPSEnumStruct(std::string_view textForm, MAPSInt32 selected) : selected(selected) {
    std::size_t begin = 0;
    while (true) {
        const std::size_t bar = textForm.find('|', begin);
        values.emplace_back(textForm.substr(begin, bar - begin));
        if (bar == std::string_view::npos) break;
        begin = bar + 1;
    }
}

MAPSPropertyValue MAPSPropertyValue::Integer(MAPSInt64 value) {
    MAPSPropertyValue result;
    result.kind_ = Kind::Integer;
    result.integer_ = value;
    return result;
}

MAPSPropertyValue MAPSPropertyValue::String(std::string_view value) {
    MAPSPropertyValue result;
    result.kind_ = Kind::String;
    result.string_ = value;
    return result;
}

MAPSPropertyValue MAPSPropertyValue::Enumeration(MAPSEnumStruct value) {
    MAPSPropertyValue result;
    result.kind_ = Kind::Enumeration;
    result.enumeration_ = std::move(value);
    return result;
}

MAPSPropertyValue MAPSPropertyValue::Boolean(bool value) {
    MAPSPropertyValue result;
    result.kind_ = Kind::Boolean;
    result.integer_ = value ? 1 : 0;
    return result;
}
