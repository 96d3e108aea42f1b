/*
 * Checks that plain_number keeps the decimal of 1.0, giving "1.0".
 */
#include <gtest/gtest.h>

#include "functions/numtext.h"

TEST(Smoke, Builds) { EXPECT_EQ(plain_number(1.0), "1.0"); }
