/*
 * Writes the limiter's four history series to a CSV file, one row per slot, from slot 0 to the
 * highest index any series reports. Values are copied out of each series in blocks of 15000 slots.
 * Each row joins the slot, its host position and its audio time, both from HistoryTimeBase, with
 * one cell per series. appendValue turns each value into a cell text.
 */
#include "HistoryCsv.h"

#include "RenderOptions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace tarn::render
{
namespace
{
// Adds one cell with its leading comma. NaN and +inf both give an empty cell. -inf is written as
// the word "-inf", and any other value with three decimals.
void appendValue (std::string& line, float value)
{
    line += ',';
    if (std::isnan (value) || value == std::numeric_limits<float>::infinity())
        return; // nothing recorded
    if (value == -std::numeric_limits<float>::infinity())
    {
        line += "-inf";
        return;
    }
    char text[32];
    std::snprintf (text, sizeof (text), "%.3f", (double) value);
    line += text;
}
} // namespace

std::size_t writeHistoryCsv (const tarn::LimiterView& limiter, const HistoryTimeBase& timeBase,
                             const juce::File& file)
{
    // The order here fixes the column order of the header written below.
    const std::array<tarn::HistorySeriesView, 4> series {
        limiter.getSeries (tarn::HistorySeries::limitedLevel), limiter.getSeries (tarn::HistorySeries::gainReduction),
        limiter.getSeries (tarn::HistorySeries::threshold), limiter.getSeries (tarn::HistorySeries::outputLevel)
    };

    // rows is one past the largest index any series reports, so at least one row is always
    // written.
    std::uint64_t last = 0;
    for (const auto& s : series)
        last = std::max (last, s.getMaxIndex());
    const std::uint64_t rows = last + 1;

    // Read in chunks: one lock per chunk and series instead of one per value.
    constexpr std::uint64_t chunk = 15000;
    std::array<std::vector<float>, 4> values;
    for (auto& v : values)
        v.resize ((std::size_t) chunk);

    const auto path = file.getFullPathName().toStdString();
    std::unique_ptr<std::FILE, int (*) (std::FILE*)> out (std::fopen (path.c_str(), "w"), &std::fclose);
    if (out == nullptr)
        throw RenderError (RenderError::fileError, "cannot write the history '" + path + "'");

    std::fputs ("slot,host_position,audio_time_s,limited_true_peak_db,gain_reduction_db,threshold_db,output_true_peak_db\n",
                out.get());

    std::string line;
    for (std::uint64_t slot = 0; slot < rows; ++slot)
    {
        // The buffers are refilled at slots 0, 15000, 30000 and so on. Slot 15001 then reads
        // element 1 of the block loaded at 15000.
        if (slot % chunk == 0)
            for (std::size_t k = 0; k < series.size(); ++k)
                series[k].readValues (slot, values[k]);

        // With samplesPerSlot 960, latency 64 and a rate of 48000, slot 0 gives position 960 and
        // audio time (960 - 64) / 48000 = 0.018667 s.
        const auto position = timeBase.hostPositionAtSlotEnd (slot);
        char head[96];
        std::snprintf (head, sizeof (head), "%llu,%llu,%.6f", (unsigned long long) slot, (unsigned long long) position,
                       timeBase.audioSecondsAt (position));
        line = head;
        for (const auto& v : values)
            appendValue (line, v[(std::size_t) (slot % chunk)]);
        line += '\n';
        std::fputs (line.c_str(), out.get());
    }

    // fflush runs only when no error has been flagged. The unique_ptr closes the file on either
    // path.
    if (std::ferror (out.get()) != 0 || std::fflush (out.get()) != 0)
        throw RenderError (RenderError::fileError, "cannot write the history '" + path + "'");
    return (std::size_t) rows;
}

} // namespace tarn::render
