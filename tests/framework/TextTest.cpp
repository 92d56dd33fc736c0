#include "framework/Text.h"

#include <gtest/gtest.h>

TEST(Text, Utf8AndUtf16RoundTripIncludingSurrogatePairs) {
    const std::string text = "Vox \xE2\x88\x92 \xF0\x9F\x8E\xB8 \xC3\xA9";  // minus sign, guitar, e acute
    const std::u16string wide = framework::toUtf16(text);
    EXPECT_EQ(wide.size(), 10u);
    EXPECT_EQ(framework::toUtf8(wide), text);
}

TEST(Text, MalformedInputBecomesReplacementCharacters) {
    EXPECT_EQ(framework::toUtf16("\xC3"), u"\uFFFD");
    EXPECT_EQ(framework::toUtf16("\xC0\xAF"), u"\uFFFD") << "overlong encoding";
    EXPECT_EQ(framework::toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD") << "lone surrogate";
}

TEST(Text, FixedFieldsAreTruncatedAndTerminated) {
    char16_t field[4];
    framework::copyToUtf16Field("Output", field, 4);
    EXPECT_EQ(std::u16string(field), u"Out");
    EXPECT_EQ(framework::fromUtf16Field(field, 4), "Out");
    char narrow[3];
    framework::copyToField("abc", narrow, 3);
    EXPECT_STREQ(narrow, "ab");
}
