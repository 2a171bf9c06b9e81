// A fixed amount of work for instruction counting and for timing whole process
// starts: the processor's processBlock with recording, stereo, 512-sample
// blocks, threshold -3 dB, on the dense material of processorRealtime.
//
//   tarn_processor_profile RATE RELEASE SECONDS [REPEATS [probe]]
//
// RELEASE is -1 for auto release or 0 to 4 for that curve at 60 ms. The
// signal is made and the processor prepared before the timed part; each of
// REPEATS passes processes SECONDS of audio and prints its realtime factor
// (seconds of audio per second of thread CPU time), then a checksum of the
// output. Under valgrind --tool=callgrind, count only the audio callback with
// --toggle-collect='TarnLimiterAudioProcessor::processBlock*'.
//
// With "probe", every pass is followed by a fixed reference workload on the
// same thread (a chain of dependent integer multiplications, whose rate is the
// core's clock, and a loop of independent floating-point multiply-adds, which
// slows when another thread shares the core), so that a slow pass can be told
// apart: the machine is slow for everyone, or only the limiter is.

#include "processor/TarnLimiterAudioProcessor.h"
#include "support/TestPlayHead.h"
#include "support/TestSignals.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
void setPlain (TarnLimiterAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.getValueTreeState().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Billions of dependent multiplications a second (about the clock in GHz on
// a core with a 3-cycle multiply, divided by 3), and billions of
// multiply-adds a second from 16 independent chains.
void probe (double& chain, double& multiplyAdds)
{
    volatile unsigned long seed = 3;
    unsigned long x = seed;
    double start = threadSeconds();
    for (long i = 0; i < 20000000; ++i)
        x = x * x + 1;
    chain = 2.0e7 / (threadSeconds() - start) / 1.0e9;
    seed = x;

    volatile float init = 1.0f;
    float a[16];
    for (int k = 0; k < 16; ++k)
        a[k] = init + (float) k * 1e-3f;
    start = threadSeconds();
    for (long i = 0; i < 2000000; ++i)
        for (int k = 0; k < 16; ++k)
            a[k] = a[k] * 0.9999f + 1e-4f;
    multiplyAdds = 2.0e6 * 16.0 / (threadSeconds() - start) / 1.0e9;
    float sum = 0.0f;
    for (float v : a)
        sum += v;
    init = sum;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s RATE RELEASE SECONDS [REPEATS]\n", argv[0]);
        return 2;
    }

    const double sampleRate = std::atof (argv[1]);
    const int release = std::atoi (argv[2]);
    const double seconds = std::atof (argv[3]);
    const int repeats = argc > 4 ? std::max (1, std::atoi (argv[4])) : 1;
    const bool withProbe = argc > 5 && std::string (argv[5]) == "probe";
    constexpr int block = 512;

    juce::ScopedJuceInitialiser_GUI juce;
    TarnLimiterAudioProcessor processor;
    processor.setTimelinePositionsSupplied (true);
    tarn::test::TestPlayHead head;
    processor.setPlayHead (&head);
    setPlain (processor, "Threshold", -3.0f);
    setPlain (processor, "AutoRelease", release < 0 ? 1.0f : 0.0f);
    if (release >= 0)
    {
        setPlain (processor, "ReleaseCurve", (float) release);
        setPlain (processor, "ReleaseTime", 60.0f);
    }
    processor.prepareToPlay (sampleRate, block);

    const int length = (int) sampleRate * 4;
    const auto input = tarn::test::stereo (tarn::test::denseMaterial (sampleRate, length, 1),
                                           tarn::test::denseMaterial (sampleRate, length, 2));
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto blocks = (long) (seconds * sampleRate / block);
    size_t offset = 0;
    double checksum = 0.0;

    for (int r = 0; r < repeats; ++r)
    {
        const double start = threadSeconds();
        for (long b = 0; b < blocks; ++b)
        {
            buffer.copyFrom (0, 0, input[0].data() + offset, block);
            buffer.copyFrom (1, 0, input[1].data() + offset, block);
            processor.processBlock (buffer, midi);
            head.position += block;
            offset = offset + 2 * block > input[0].size() ? 0 : offset + block;
            checksum += (double) buffer.getSample (0, 7) + (double) buffer.getSample (1, 300);
        }
        const double elapsed = threadSeconds() - start;
        std::printf ("realtime %.1f", (double) blocks * block / sampleRate / elapsed);
        if (withProbe)
        {
            double chain = 0.0, multiplyAdds = 0.0;
            probe (chain, multiplyAdds);
            std::printf ("  probe: %.3f G dependent multiplies/s, %.3f G multiply-adds/s", chain, multiplyAdds);
        }
        std::printf ("\n");
    }

    std::printf ("checksum %.9g\n", checksum);
    return 0;
}
