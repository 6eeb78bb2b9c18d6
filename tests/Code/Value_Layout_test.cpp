/*
 * Fails when the value cell changes size or its flags or kind move.
 */
#include "Code/Code_Main.h"
#include <gtest/gtest.h>
#include <cstddef>

TEST(ValueLayout, CellIsSixteenBytesWithPayloadFlagsKind) {
    EXPECT_EQ(sizeof(QNValue), 16u);
    EXPECT_EQ(offsetof(QNValue, flags), 8u);
    EXPECT_EQ(offsetof(QNValue, kind), 12u);
}
