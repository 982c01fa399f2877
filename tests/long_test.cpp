// The long sweeps: every float written, millions of texts read, of snaps and of random meshes
// walked. Each is cut into shards, so that several processors share it.
#include "support/number_sweeps.h"
#include "support/snap_sweep.h"
#include "support/walk_oracle.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace polywind;

#ifndef POLYWIND_LONG_SAMPLE
#define POLYWIND_LONG_SAMPLE 1
#endif

namespace {

const int shards = 16;
// 1: every float and the full counts; n: every n-th float and an n-th of each count, for a
// run that must fit a time budget.
const long sample = POLYWIND_LONG_SAMPLE;

// One suite a unit, each case cut into shards.
class NumberWrite : public testing::TestWithParam<int> {};
class NumberRead : public testing::TestWithParam<int> {};
class Transform : public testing::TestWithParam<int> {};
class Orient : public testing::TestWithParam<int> {};

// Every bit pattern, each shard a contiguous sixteenth of them.
TEST_P(NumberWrite, WritesEveryFloatAsExactPrintingDoes)
{
    const std::uint64_t step = (std::uint64_t{1} << 32) / shards, first = GetParam() * step;
    EXPECT_EQ(check_patterns(first + GetParam() % sample, first + step - 1, sample), 0);
}

TEST_P(NumberRead, ReadsBoundaryTextsExactly)
{
    EXPECT_EQ(check_boundary_texts(20'000'000 / shards / sample, 1000 + GetParam()), 0);
}

TEST_P(NumberRead, ReadsRandomTextsExactly)
{
    EXPECT_EQ(check_random_texts(20'000'000 / shards / sample, 2000 + GetParam()), 0);
}

TEST_P(NumberRead, ReadsWrittenFloatsBack)
{
    EXPECT_EQ(check_read_back(50'000'000 / shards / sample, 3000 + GetParam()), 0);
}

// Every d below 10^8 with up to eight decimals: every number the runs read in one word.
TEST_P(NumberRead, MultipliesAsItDividedBefore)
{
    const std::uint64_t step = 100000000 / shards, first = GetParam() * step;
    EXPECT_EQ(check_scaled_down(first, first + step), 0);
}

TEST_P(NumberRead, ReadsRunsAsReadValueDoes)
{
    EXPECT_EQ(check_run_texts(200'000 / shards / sample, 6000 + GetParam()), 0);
}

TEST_P(Transform, SnapsAsTheExtendedPrecisionStepsDo)
{
    check_random_snaps(50'000'000 / shards / sample, 4000 + GetParam());
}

TEST_P(Orient, WalksRandomMeshesAsTheLiteralWalkDoes)
{
    check_random_meshes(int(200'000 / shards / sample), 5000 + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shard, NumberWrite, testing::Range(0, shards));
INSTANTIATE_TEST_SUITE_P(Shard, NumberRead, testing::Range(0, shards));
INSTANTIATE_TEST_SUITE_P(Shard, Transform, testing::Range(0, shards));
INSTANTIATE_TEST_SUITE_P(Shard, Orient, testing::Range(0, shards));

} // namespace
