#include "lookandfeel/Fonts.h"

#include "TarnResources.h"

#include <juce_events/juce_events.h>

namespace
{
// The three shared fonts, made once and released when the framework shuts
// down (a plug-in may be loaded and unloaded several times by one host).
class SharedFonts final : private juce::DeletedAtShutdown
{
public:
    SharedFonts()
        : regular (juce::Typeface::createSystemTypefaceFor (TarnResources::OpenSansRegular_ttf, (size_t) TarnResources::OpenSansRegular_ttfSize)),
          light (juce::Typeface::createSystemTypefaceFor (TarnResources::OpenSansLight_ttf, (size_t) TarnResources::OpenSansLight_ttfSize)),
          semibold (juce::Typeface::createSystemTypefaceFor (TarnResources::OpenSansSemibold_ttf, (size_t) TarnResources::OpenSansSemibold_ttfSize))
    {
    }

    ~SharedFonts() override { clearSingletonInstance(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (SharedFonts)

    const juce::Font regular, light, semibold;
};

JUCE_IMPLEMENT_SINGLETON (SharedFonts)
} // namespace

namespace Fonts
{
juce::Font regularFont() { return SharedFonts::getInstance()->regular; }
juce::Font lightFont() { return SharedFonts::getInstance()->light; }
juce::Font semiboldFont() { return SharedFonts::getInstance()->semibold; }

juce::Typeface::Ptr createRegularTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (TarnResources::OpenSansRegular_ttf, (size_t) TarnResources::OpenSansRegular_ttfSize);
}
} // namespace Fonts
