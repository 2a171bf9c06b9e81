#include "processor/ErrorSlot.h"

namespace tarn
{

bool ErrorSlot::raiseFromAudioThread (const char* text) noexcept
{
    if (text == nullptr)
        text = "Unkown issue";

    occurred.store (true);

    std::uint64_t hash = 1469598103934665603ull;
    for (const char* p = text; *p != 0; ++p)
        hash = (hash ^ (unsigned char) *p) * 1099511628211ull;

    const bool isNew = hash != lastAudioTextHash;
    lastAudioTextHash = hash;
    if (! isNew)
        repeatedAudioErrors.fetch_add (1, std::memory_order_relaxed);

    // The buffer is the message side's until it has copied the text out.
    if (! audioTextWaiting.load (std::memory_order_acquire))
    {
        std::size_t i = 0;
        for (; i < maxAudioTextLength && text[i] != 0; ++i)
            audioText[i] = text[i];

        // A cut text ends on a whole UTF-8 character.
        if (text[i] != 0)
        {
            auto end = i;
            while (end > 0 && ((unsigned char) audioText[end - 1] & 0xc0) == 0x80)
                --end;
            if (end > 0 && ((unsigned char) audioText[end - 1] & 0x80) != 0)
                i = end - 1;
        }
        audioText[i] = 0;
        audioTextWaiting.store (true, std::memory_order_release);
    }

    return isNew;
}

void ErrorSlot::raise (const std::string& text)
{
    const std::lock_guard<std::mutex> lock (messageMutex);
    takeAudioTextLocked(); // an older error from the audio thread must not overwrite this one later
    message = text;
    occurred.store (true);
}

void ErrorSlot::takeAudioTextLocked() const
{
    if (audioTextWaiting.load (std::memory_order_acquire))
    {
        message = audioText.data();
        audioTextWaiting.store (false, std::memory_order_release);
    }
}

std::string ErrorSlot::getMessage() const
{
    const std::lock_guard<std::mutex> lock (messageMutex);
    takeAudioTextLocked();
    return message;
}

} // namespace tarn
