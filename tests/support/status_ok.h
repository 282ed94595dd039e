// A host::Status as a GoogleTest assertion: EXPECT_TRUE(Ok(status)) reports the failure's
// message.
#pragma once

#include <gtest/gtest.h>

#include "status.h"

namespace testing_support {

inline ::testing::AssertionResult Ok(const host::Status& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.message();
}

}  // namespace testing_support
