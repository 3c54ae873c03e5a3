#include <gtest/gtest.h>
#include "entry.h"
TEST(Placeholder, Builds) { SUCCEED(); }
