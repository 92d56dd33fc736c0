#include "framework/SpscQueue.h"

#include <gtest/gtest.h>

#include <thread>

TEST(SpscQueue, RefusesWhenFullAndKeepsOrderAcrossWrapAround) {
    framework::SpscQueue<int, 4> queue;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(queue.push(i));
    EXPECT_FALSE(queue.push(99));
    int value = -1;
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(queue.pop(value));
        EXPECT_EQ(value, round);
        EXPECT_TRUE(queue.push(round + 4));
    }
    EXPECT_EQ(queue.size(), 4u);
}

TEST(SpscQueue, OneProducerAndOneConsumerLoseNothing) {
    framework::SpscQueue<int, 64> queue;
    constexpr int kCount = 100000;
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i)
            while (!queue.push(i))
                std::this_thread::yield();
    });
    int expected = 0;
    while (expected < kCount) {
        int value = 0;
        if (queue.pop(value)) {
            ASSERT_EQ(value, expected);
            ++expected;
        }
    }
    producer.join();
}
