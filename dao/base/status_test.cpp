// Status owns its failure by hand (so that an ok one is destroyed without a call): copies are
// deep, moves hand the failure over, and the sanitizer build catches a double free or a leak.
#include "base/status.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using qvx::Status;

Status TwoErrors() { return Status::Error(3343, "damaged").Also(3001, "bad argument"); }

TEST(Status, CopiesAreDeepAndMovesHandTheFailureOver) {
    const Status failed = TwoErrors();
    Status copy(failed);
    ASSERT_EQ(copy.errors().size(), 2u);
    copy.Also(3011, "no such table");
    EXPECT_EQ(failed.errors().size(), 2u) << "the copy has a failure of its own";

    Status moved(std::move(copy));
    EXPECT_EQ(moved.errors().size(), 3u);
    EXPECT_TRUE(copy.ok());  // NOLINT(bugprone-use-after-move): a moved-from status is ok

    Status assigned = Status::Hresult(static_cast<int32_t>(0x8007000Eu));
    assigned = failed;  // the old failure is released, the new one copied
    EXPECT_EQ(assigned.number(), 3343);
    EXPECT_EQ(assigned.hresult(), static_cast<int32_t>(0x800A0000u + 3343));
    assigned = std::move(moved);
    EXPECT_EQ(assigned.errors().size(), 3u);
    EXPECT_TRUE(moved.ok());  // NOLINT(bugprone-use-after-move)

    const Status& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.errors().size(), 3u);
    Status& alias = assigned;
    assigned = std::move(alias);
    EXPECT_EQ(assigned.errors().size(), 3u);

    assigned = Status::Ok();
    EXPECT_TRUE(assigned.ok());
    EXPECT_EQ(assigned.hresult(), 0);
    EXPECT_EQ(assigned.message(), "");
}

}  // namespace
