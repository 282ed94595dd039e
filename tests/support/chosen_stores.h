// INTRO_TEST_STORES=baseline or wide (CMake runs the picture tests once more with each):
// the frame-wide loops (src/render/wide_stores.h) run in that build, whichever this
// processor takes. On a processor without AVX2 the wide run is skipped. Included by each
// test program whose pictures run again so: the environment is set up once per program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "wide_stores.h"

namespace testing_stores {

class ChosenStores final : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv("INTRO_TEST_STORES");
    const std::string chosen = name != nullptr ? name : "";
    if (chosen == "baseline") {
      render::ChosenStoreBuild() = render::StoreBuild::kBaseline;
    } else if (chosen == "wide") {
      if (!render::ProcessorHasWideStores()) GTEST_SKIP() << "this processor has no AVX2 build to take";
      render::ChosenStoreBuild() = render::StoreBuild::kWide;
    } else if (!chosen.empty()) {
      ADD_FAILURE() << "INTRO_TEST_STORES=" << chosen << ": baseline or wide";
    }
  }
};
inline ::testing::Environment* const kChosenStores = ::testing::AddGlobalTestEnvironment(new ChosenStores);

}  // namespace testing_stores
