// GoogleTest main for test programs that use JUCE: the framework (message
// manager included) is initialised before the first test and shut down after
// the last one, on the main thread, which acts as the message thread.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
class JuceEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
} // namespace

int main (int argc, char** argv)
{
    // The tests write per-user files (settings, saved analytics events): they
    // get a home folder of their own, never the user's.
    // The folder is removed when the program ends.
    char folder[] = "/tmp/tarn-test-home-XXXXXX";
    const bool madeHome = ::mkdtemp (folder) != nullptr;
    if (madeHome)
        ::setenv ("HOME", folder, 1);

    // Without DISPLAY the framework falls back to the X server :0 if one
    // happens to run. The tests are headless unless they are given a display
    // on purpose (CTest runs the ones that need one under xvfb-run): point
    // the framework at a display that does not exist.
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        ::setenv ("DISPLAY", ":4093", 1);

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
    const int result = RUN_ALL_TESTS();

    if (madeHome)
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }
    return result;
}
