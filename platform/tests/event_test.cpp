#include <gtest/gtest.h>
#include "wek/platform/event.h"
TEST(Event, Placeholder) { EXPECT_TRUE(true); }
