# Sums a flat profile of tarn_processor_profile by stage of the signal path.
#
# Input: `perf report --no-children --sort dso,sym --stdio` (lines such as
# "  10.21%  tarn_processor_profile  [.] tarn::kernels::autoReleaseElapsed").
# Variables: rate (host rate, Hz), realtime (the realtime factor measured in
# the same run), block (host samples per block, default 512).
#
# The test material is generated in the same process before the timed
# passes; its samples are left out, and every stage is given as its share of
# the rest and as microseconds per block (the block's time at that realtime
# factor times the share).
BEGIN {
    if (block == "") block = 512
    n = split("material|resampling|release stage|envelope|period detector|between-sample estimate|meter readings|output write|copies|history recording|rest of the limiter|processor and other", order, "|")
    # First match wins, in this order.
    pattern["material"] = "denseMaterial|__sin|__cos|do_sin|mersenne|_M_gen_rand|generate_canonical"
    pattern["resampling"] = "libsoxr|ResamplerChannel"
    pattern["release stage"] = "releaseLevels|autoReleaseElapsed|autoReleaseLengths|lengths512|lengths256|scalarLengths|runSamples"
    pattern["envelope"] = "AveragedMaxEnvelope|processAvx512|processAvx2|processPlain"
    pattern["period detector"] = "runDetector|detectorPiece|detectorRun|detectorCoefficient"
    pattern["between-sample estimate"] = "betweenPeaks|betweenSamplePeaks"
    pattern["meter readings"] = "readingsAvx|readings512|readings256|MeterReadingDetector|addMeterReadings"
    pattern["output write"] = "writeLimited|writeOutput"
    pattern["copies"] = "memmove|memcpy|memset"
    pattern["history recording"] = "levelPoints|gainBlock|outputBlock|limitedBlock|BlockCollector|extremeMagnitude|PointRing|recordLimitedAndOutput|recordGain|::queue"
    pattern["rest of the limiter"] = "BrickWallLimiter|HistoryTruePeakBrickWallLimiter"
    pattern["processor and other"] = "."
}
/^ +[0-9.]+%/ {
    share = $1
    sub(/%/, "", share)
    line = $0
    for (k = 1; k <= n; ++k)
        if (line ~ pattern[order[k]]) { sum[order[k]] += share; break }
}
END {
    total = 0
    for (k = 2; k <= n; ++k) total += sum[order[k]]
    if (total <= 0 || realtime <= 0) { print "no samples"; exit 1 }
    perBlock = 1.0e6 * block / rate / realtime
    printf "%6d Hz  realtime %.1fx  %.1f us per %d-sample stereo block\n", rate, realtime, perBlock, block
    for (k = 2; k <= n; ++k)
        printf "         %-26s %5.1f %%  %6.1f us\n", order[k], 100 * sum[order[k]] / total, perBlock * sum[order[k]] / total
}
