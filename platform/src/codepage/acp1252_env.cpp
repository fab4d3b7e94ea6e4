// Pins the process code page of a test executable to 1252 whatever the caller's
// environment or win.ini says; the code page is read once, at first use, after this.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class Acp1252 : public testing::Environment {
  public:
    void SetUp() override { setenv("QVX_ACP", "1252", 1); }
};

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new Acp1252);

}  // namespace
