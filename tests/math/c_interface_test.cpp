/*
 * Runs the C-compiled checks, which return how many failed, under gtest.
 */
#include <gtest/gtest.h>

extern "C" int c_interface_checks(void);

namespace {

TEST(c_interface, header_and_exports_work_from_c)
{
    EXPECT_EQ(c_interface_checks(), 0);
}

} // namespace
