#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <typeinfo>

namespace testing_support {

// Runs `call` and checks that it throws exactly the type `expected` with the text `text`.
inline void ExpectThrowWithText(const std::function<void()>& call, const std::type_info& expected,
                                const std::string& text) {
    try {
        call();
        ADD_FAILURE() << "nothing thrown, expected: " << text;
    } catch (const std::exception& error) {
        EXPECT_EQ(typeid(error), expected)
            << "thrown " << typeid(error).name() << ": " << error.what();
        EXPECT_EQ(error.what(), text);
    }
}

template <typename Expected>
void ExpectThrowWithText(const std::function<void()>& call, const std::string& text) {
    ExpectThrowWithText(call, typeid(Expected), text);
}

}  // namespace testing_support
