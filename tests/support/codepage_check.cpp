// Every test program checks first that it runs under the code page its test run asked for,
// so that a run meant for code page 932 cannot pass by quietly running under 1252.
#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

void CheckRequestedAnsiCodePage()
{
    const UINT expected = testsupport::ExpectedAcp();
    ASSERT_NE(expected, 0u) << "KIT_TEST_ACP is not set for this run";
    EXPECT_EQ(GetACP(), expected);
}

// A program run in shards has the test below in one shard only; the check runs in every one.
class RequestedAnsiCodePage : public ::testing::Environment {
public:
    void SetUp() override
    {
        CheckRequestedAnsiCodePage();
    }
};

::testing::Environment* const kRequestedAnsiCodePage =
    ::testing::AddGlobalTestEnvironment(new RequestedAnsiCodePage);

} // namespace

TEST(TestRun, HasTheRequestedAnsiCodePage)
{
    CheckRequestedAnsiCodePage();
}
