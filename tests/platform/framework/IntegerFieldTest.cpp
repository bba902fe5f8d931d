#include "platform/framework/IntegerField.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FieldCase {
    std::string text;
    std::optional<int> value;  // nothing: the field fails
};

class IntegerFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(IntegerFieldTest, ConvertsOrFails)
{
    const FieldCase& c = GetParam();
    EXPECT_EQ(nivora::ParseIntegerField(c.text), c.value) << "text [" << c.text << "]";
}

const std::optional<int> kFails;

INSTANTIATE_TEST_SUITE_P(
    Texts, IntegerFieldTest,
    ::testing::Values(
        FieldCase{ "7", 7 }, FieldCase{ "  7  ", 7 }, FieldCase{ "\t7", 7 }, FieldCase{ "007", 7 },
        FieldCase{ "+7", 7 }, FieldCase{ "0", 0 }, FieldCase{ "00", 0 }, FieldCase{ " 0 ", 0 },
        FieldCase{ "-5", -5 }, FieldCase{ "59", 59 },
        // Beyond the 32-bit range: clamped, not an error.
        FieldCase{ "2147483647", 2147483647 }, FieldCase{ "2147483648", 2147483647 },
        FieldCase{ "99999999999999999999", 2147483647 }, FieldCase{ "-2147483648", -2147483647 - 1 },
        FieldCase{ "-99999999999999999999", -2147483647 - 1 },
        // Failures.
        FieldCase{ "", kFails }, FieldCase{ "   ", kFails }, FieldCase{ "a", kFails },
        FieldCase{ "-0", kFails }, FieldCase{ "+0", kFails }, FieldCase{ "- 5", kFails },
        FieldCase{ "0x10", kFails }, FieldCase{ "12abc", kFails }, FieldCase{ "1 2", kFails },
        FieldCase{ "７", kFails }, FieldCase{ "1２", kFails }, FieldCase{ "　7", kFails },
        FieldCase{ "7　", kFails }, FieldCase{ "0 5", kFails },
        // Only spaces and tabs are blanks before the number is noted; the
        // conversion itself skips any white space.
        FieldCase{ "\n7", 7 }, FieldCase{ "7\n", kFails },
        // The window: only the first 31 bytes count.
        FieldCase{ "5" + std::string(30, ' ') + "x", 5 }, FieldCase{ "5" + std::string(29, ' ') + "x", kFails },
        FieldCase{ std::string(30, ' ') + "7", 7 }, FieldCase{ std::string(31, ' ') + "7", kFails },
        FieldCase{ std::string(31, '0') + "9", 0 }));

} // namespace
