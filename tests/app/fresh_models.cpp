#include "fresh_models.h"

#include <gtest/gtest.h>

namespace {

// Run by hand, the shell's tests share one process; each starts on the
// models a new process has, whatever ran before it.
class FreshModels : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override { lumra_test::forget_earlier_libraries(); }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshModels);
    return true;
}();

} // namespace
