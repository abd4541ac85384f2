// String helpers, the option matcher and the hexadecimal converter.
#include <gtest/gtest.h>

#include <string>

#include "framework/strings.h"

namespace {

TEST(A2H, ConvertsDigitPositions) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    // Each character shifts the value by four bits. In "123456789" the leading 1 is pushed out of
    // the 32 bits, and the x in "0x10" takes up a zero position like the g does.
    const Case cases[] = {
        {"1f", 0x1F},
        {"1F", 0x1F},
        {"1g", 0x10},               // g is an empty position
        {"123456789", 0x23456789},  // only eight positions survive
        {"0x10", 0x010},
        {"", 0},
        {"a", 0xA},
        {"DeadBeef", 0xDEADBEEF},
    };
    for (const Case& c : cases) EXPECT_EQ(A2H(c.text), c.value) << c.text;
}

TEST(CompareString, ReturnsTheSignedDifferenceWhereTheTextsPart) {
    EXPECT_EQ(CompareString("/ALL", "/ALL"), 0);
    // The shorter text ends first, so its terminator is compared: 0 - 'X' is -88.
    EXPECT_EQ(CompareString("/ALL", "/ALLX"), -'X');
    EXPECT_EQ(CompareString("/ALLX", "/ALL"), 'X');
    EXPECT_EQ(CompareString("b", "a"), 1);
    // Characters above 0x7F count as negative.
    EXPECT_EQ(CompareString("\x80", "a"), -128 - 'a');
}

TEST(IdentifyArg, MatchesWholeWordsIgnoringCaseAndKeepsItsInputs) {
    // A writable array, so folding the case in place would show in the check after the call.
    char arg[] = "/all";
    EXPECT_TRUE(IdentifyArg(arg, "/ALL", true));
    EXPECT_STREQ(arg, "/all");
    EXPECT_FALSE(IdentifyArg("/allx", "/ALL", true));
    EXPECT_FALSE(IdentifyArg("/AL", "/ALL", true));
    EXPECT_FALSE(IdentifyArg("-ALL", "/ALL", true));
    EXPECT_FALSE(IdentifyArg("/all", "/ALL", false));
    EXPECT_TRUE(IdentifyArg("/ALL", "/ALL", false));
}

TEST(StringHelpers, CaseAndCopyRoutines) {
    char text[] = "Ab1-z";
    StrToUpper(text);
    EXPECT_STREQ(text, "AB1-Z");
    StrToLow(text);
    EXPECT_STREQ(text, "ab1-z");
    // strupr works in place and returns the pointer it was given.
    EXPECT_EQ(strupr(text), text);
    EXPECT_STREQ(text, "AB1-Z");
    // Null must be accepted without a crash; there is no result to check.
    StrToLow(nullptr);
    StrToUpper(nullptr);

    EXPECT_EQ(StringLength("abc"), 3u);
    char dest[8] = {};
    StringCopy(dest, "xyz");
    EXPECT_STREQ(dest, "xyz");

    // True means equal, the reverse of memcmp's zero. A length of 0 compares nothing and so counts
    // as equal.
    EXPECT_TRUE(MemCmp("abc", "abd", 2));
    EXPECT_FALSE(MemCmp("abc", "abd", 3));
    EXPECT_TRUE(MemCmp("a", "b", 0));
    unsigned char bytes[4] = {};
    MemSet(bytes, 0x5A, 3);
    EXPECT_EQ(bytes[2], 0x5A);
    // The byte just past the filled range shows that MemSet stops at its length.
    EXPECT_EQ(bytes[3], 0);
    MemCpy(bytes, "\x01\x02", 2);
    EXPECT_EQ(bytes[1], 2);
}

}  // namespace
