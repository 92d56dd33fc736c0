#include "framework/ByteChunk.h"

#include <gtest/gtest.h>

using framework::ByteChunk;

TEST(ByteChunk, StoresLittleEndianWhateverTheMachine) {
    ByteChunk chunk;
    chunk.putInt32(0x4C535331);
    chunk.putDouble(1.0);
    const uint8_t expected[] = {0x31, 0x53, 0x53, 0x4C, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    ASSERT_EQ(chunk.size(), 12);
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), chunk.data()));
}

TEST(ByteChunk, ReadsFailAtTheEdgesAndStayFailed) {
    ByteChunk chunk;
    chunk.putInt32(-7);
    chunk.putDouble(2.5);
    int32_t i = 0;
    double d = 0.0;
    EXPECT_EQ(chunk.getInt32(0, i), 4);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(chunk.getDouble(4, d), 12);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(chunk.getDouble(5, d), -1) << "a value running past the end";
    EXPECT_EQ(chunk.getInt32(-1, i), -1) << "a failed read fails the next one";
    EXPECT_EQ(chunk.getInt32(12, i), -1);
    char bytes[4];
    EXPECT_EQ(chunk.getBytes(2147483647, bytes, 4), -1) << "no overflow near the largest position";
    EXPECT_EQ(chunk.getBytes(0, bytes, -1), -1);
}
