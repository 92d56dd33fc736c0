#include "json/JsonValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

using json::findMember;
using json::JsonValue;
using json::parseJson;
using json::quoteJsonString;

namespace {

std::string nested(int depth, const std::string& inner) {
    return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

struct AcceptCase {
    std::string name;
    std::string text;
    bool accepted;
};

class JsonAcceptance : public testing::TestWithParam<AcceptCase> {};

TEST_P(JsonAcceptance, AcceptsOnlyWellFormedText) {
    const AcceptCase& c = GetParam();
    EXPECT_EQ(parseJson(c.text).has_value(), c.accepted) << "text: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonAcceptance,
    testing::Values(
        AcceptCase{"EmptyObjectInSpaces", "  {}  ", true},
        AcceptCase{"WhitespaceKinds", "\t\r\n{ \"a\" :\n[ 1 , 2 ]\r}\t", true},
        AcceptCase{"TrailingLetter", "{} x", false}, AcceptCase{"EmptyText", "", false},
        AcceptCase{"OnlySpaces", "   ", false}, AcceptCase{"TwoValues", "1 2", false},
        AcceptCase{"ArrayTrailingComma", "[1,]", false}, AcceptCase{"ObjectTrailingComma", "{\"a\":1,}", false},
        AcceptCase{"MemberWithoutColon", "{\"a\" 1}", false}, AcceptCase{"UnquotedKey", "{a:1}", false},
        AcceptCase{"UnclosedArray", "[1", false}, AcceptCase{"UnclosedObject", "{\"a\":1", false},
        AcceptCase{"ObjectEndsAfterColon", "{\"a\":", false}, AcceptCase{"NineNestedEmptyArrays", nested(9, ""), true},
        AcceptCase{"TenNestedEmptyArrays", nested(10, ""), false},
        AcceptCase{"EightArraysAroundNumber", nested(8, "1"), true},
        AcceptCase{"NineArraysAroundNumber", nested(9, "1"), false},
        AcceptCase{"DeepObjects", "{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{}}}}}}}}}", true},
        AcceptCase{"TooDeepObjects", "{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":1}}}}}}}}}",
                   false},
        AcceptCase{"VeryDeepNesting", std::string(100000, '['), false}, AcceptCase{"LeadingZero", "01", false},
        AcceptCase{"LeadingFullStop", ".5", false}, AcceptCase{"LeadingPlus", "+1", false},
        AcceptCase{"FullStopWithoutDigit", "1.", false}, AcceptCase{"ExponentWithoutDigit", "1e", false},
        AcceptCase{"ExponentSignWithoutDigit", "1e+", false}, AcceptCase{"Hexadecimal", "0x10", false},
        AcceptCase{"Infinity", "Infinity", false}, AcceptCase{"NaN", "NaN", false}, AcceptCase{"LoneMinus", "-", false},
        AcceptCase{"FullNumber", "-12.5e+3", true}, AcceptCase{"TrueFollowedByLetter", "truex", false},
        AcceptCase{"ArrayOfLiterals", "[true,false,null]", true}, AcceptCase{"TruncatedLiteral", "tru", false},
        AcceptCase{"RawTabInString", "\"a\tb\"", false}, AcceptCase{"UnterminatedString", "\"abc", false},
        AcceptCase{"BackslashAtEnd", "\"\\", false}, AcceptCase{"UnknownEscape", "\"\\x\"", false},
        AcceptCase{"LoneLowSurrogate", "\"\\ude00\"", false}, AcceptCase{"LoneHighSurrogate", "\"\\ud83d\"", false},
        AcceptCase{"HighSurrogateThenLetter", "\"\\ud83dx\"", false},
        AcceptCase{"HighSurrogateThenNonLow", "\"\\ud83d\\u0041\"", false},
        AcceptCase{"ShortUnicodeEscape", "\"\\u00e\"", false}, AcceptCase{"UnicodeEscapeAtEnd", "\"\\u00", false},
        AcceptCase{"NonHexUnicodeEscape", "\"\\u00g9\"", false}),
    [](const testing::TestParamInfo<AcceptCase>& param) { return param.param.name; });

TEST(JsonValues, NumbersConvertLikeTheCLibrary) {
    const auto negativeZero = parseJson("-0");
    ASSERT_TRUE(negativeZero);
    EXPECT_EQ(negativeZero->kind, JsonValue::Kind::Number);
    EXPECT_EQ(negativeZero->number, 0.0);
    EXPECT_TRUE(std::signbit(negativeZero->number));

    // Beyond double's range: an infinity when too large, a zero when too small, of the number's sign.
    for (const auto& [text, expected] :
         std::initializer_list<std::pair<const char*, double>>{{"1e400", HUGE_VAL},
                                                               {"-1e400", -HUGE_VAL},
                                                               {"12345678901234567890e300", HUGE_VAL},
                                                               {"1e-400", 0.0},
                                                               {"-0.000001e-320", -0.0},
                                                               {"100000e-330", 0.0},
                                                               {"5e-324", std::numeric_limits<double>::denorm_min()}}) {
        const auto number = parseJson(text);
        ASSERT_TRUE(number) << text;
        EXPECT_EQ(number->number, expected) << text;
        EXPECT_EQ(std::signbit(number->number), std::signbit(expected)) << text;
    }

    const auto decimal = parseJson("-12.5E-1");
    ASSERT_TRUE(decimal);
    EXPECT_EQ(decimal->number, -1.25);
}

TEST(JsonValues, StringEscapesResolveToUtf8Bytes) {
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},     {R"("\u00e9")", "\xC3\xA9"},
        {R"("\u00E9\u20ac")", "\xC3\xA9\xE2\x82\xAC"}, {R"("\u0000")", std::string(1, '\0')},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},  {"\"\xFF\"", "\xFF"},
    };
    for (const auto& c : cases) {
        const auto value = parseJson(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->kind, JsonValue::Kind::String);
        EXPECT_EQ(value->text, c.bytes) << c.text;
    }
}

TEST(JsonValues, TreeKeepsDocumentOrderAndDuplicates) {
    const auto root = parseJson(R"({"k":1,"list":[true,null,"x",{}],"k":2})");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->kind, JsonValue::Kind::Object);
    ASSERT_EQ(root->members.size(), 3u);
    EXPECT_EQ(root->members[2].key, "k");
    EXPECT_EQ(root->members[2].value.number, 2.0);

    const JsonValue* k = findMember(*root, "k");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->number, 1.0);

    const JsonValue* list = findMember(*root, "list");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items.size(), 4u);
    EXPECT_EQ(list->items[0].kind, JsonValue::Kind::Boolean);
    EXPECT_TRUE(list->items[0].flag);
    EXPECT_EQ(list->items[1].kind, JsonValue::Kind::Null);
    EXPECT_EQ(list->items[2].text, "x");
    EXPECT_EQ(list->items[3].kind, JsonValue::Kind::Object);

    EXPECT_EQ(findMember(*root, "missing"), nullptr);
    EXPECT_EQ(findMember(*list, "k"), nullptr) << "an array has no members";
}

TEST(JsonValues, CopyingCopiesTheWholeTree) {
    auto original = parseJson(R"({"a":[{"b":"c"}]})");
    ASSERT_TRUE(original);
    const JsonValue copy = *original;
    original->members[0].value.items[0].members[0].value.text = "changed";
    EXPECT_EQ(copy.members[0].value.items[0].members[0].value.text, "c");
}

TEST(JsonQuote, EscapesQuotesBackslashesAndControlBytes) {
    EXPECT_EQ(quoteJsonString("a\t\"\\\x01\xC3\xA9"), "\"a\\t\\\"\\\\\\u0001\xC3\xA9\"");
    EXPECT_EQ(quoteJsonString("\b\f\n\r\x1f/\x7f\xff"), "\"\\u0008\\u000c\\n\\r\\u001f/\x7f\xff\"");
    EXPECT_EQ(quoteJsonString(""), "\"\"");
    EXPECT_EQ(quoteJsonString(std::string(1, '\0')), "\"\\u0000\"");
}

TEST(JsonQuote, EveryByteRoundTripsThroughTheReader) {
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.push_back(static_cast<char>(b));
    const auto value = parseJson(quoteJsonString(allBytes));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text, allBytes);
}

}  // namespace
