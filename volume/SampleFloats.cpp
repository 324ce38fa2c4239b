// Runs of sample values and gradient magnitudes (volume/SampleFloats.h),
// once per instruction set. The build turns off the fusing of a multiply
// and an add, so the lanes round every operation as the scalar tail does.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further instruction set, so it must name this
// very file and be defined before that header.
#define HWY_TARGET_INCLUDE "volume/SampleFloats.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep

#include "hwy/highway.h"

#include "volume/SampleFloats.h"

#include <cmath>

// Everything up to HWY_AFTER_NAMESPACE is compiled once per target, each time in a namespace of
// its own, so the repeated function names do not clash.
HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void sampleFloatsHere(const uint16_t* samples, size_t count, float* out)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    // As many 16-bit lanes as there are floats, so one load widens to exactly one full vector.
    const hn::Rebind<uint16_t, decltype(df)> d16;
    const size_t lanes = hn::Lanes(df);
    const auto top = hn::Set(di, 4095);
    const auto scale = hn::Set(df, 4095.0f);
    size_t i = 0;
    // Only whole vectors are taken, so nothing past count is touched; a run shorter than one
    // vector goes entirely to the scalar loop.
    for (; i + lanes <= count; i += lanes) {
        const auto wide = hn::PromoteTo(di, hn::LoadU(d16, samples + i));
        hn::StoreU(hn::Div(hn::ConvertTo(df, hn::Min(wide, top)), scale), df, out + i);
    }
    for (; i < count; ++i) {
        const unsigned sample = samples[i] > 4095 ? 4095u : samples[i];
        out[i] = float(int(sample)) / 4095.0f;
    }
}

// Loads are unaligned because v - 1 and v + 1 cannot both be aligned.
void magnitudesHere(const float* v, const float* below, const float* above, const float* front, const float* back,
                    size_t count, float* out)
{
    const hn::ScalableTag<float> df;
    const size_t lanes = hn::Lanes(df);
    const auto two = hn::Set(df, 2.0f);
    size_t k = 0;
    for (; k + lanes <= count; k += lanes) {
        const auto gx = hn::Div(hn::Sub(hn::LoadU(df, v + k - 1), hn::LoadU(df, v + k + 1)), two);
        const auto gy = hn::Div(hn::Sub(hn::LoadU(df, below + k), hn::LoadU(df, above + k)), two);
        const auto gz = hn::Div(hn::Sub(hn::LoadU(df, front + k), hn::LoadU(df, back + k)), two);
        // Adds the x and y squares first and then z, as the scalar expression groups them; another
        // grouping could round differently.
        const auto sum = hn::Add(hn::Add(hn::Mul(gx, gx), hn::Mul(gy, gy)), hn::Mul(gz, gz));
        hn::StoreU(hn::Sqrt(sum), df, out + k);
    }
    for (; k < count; ++k) {
        const float gx = (v[k - 1] - v[k + 1]) / 2.0f;
        const float gy = (below[k] - above[k]) / 2.0f;
        const float gz = (front[k] - back[k]) / 2.0f;
        out[k] = std::sqrt(gx * gx + gy * gy + gz * gz);
    }
}

void countBinsHere(const float* magnitudes, size_t count, BinCounts& counts)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const size_t lanes = hn::Lanes(df);
    const auto bins = hn::Set(df, 128.0f);
    const auto last = hn::Set(di, 127);
    // Sized by the compile-time upper limit of lanes, and aligned because Store, unlike StoreU,
    // requires it.
    HWY_ALIGN int32_t bin[hn::MaxLanes(di)];
    size_t k = 0;
    for (; k + lanes <= count; k += lanes) {
        // Truncation is the floor: q is never negative.
        hn::Store(hn::Min(hn::ConvertTo(di, hn::Mul(hn::LoadU(df, magnitudes + k), bins)), last), di, bin);
        // Neighbouring voxels go to different parts: eight lanes all in bin 0 add two to each of
        // the four counters.
        for (size_t j = 0; j < lanes; ++j)
            ++counts.part[j & 3][bin[j]];
    }
    for (; k < count; ++k) {
        // A magnitude of 0.5 gives bin 64; 1.0 gives 128, which is cut to 127.
        const int b = int(magnitudes[k] * 128.0f);
        ++counts.part[k & 3][b > 127 ? 127 : b];
    }
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
// The exports build the tables of per-target versions that the dispatch below chooses from, so
// they belong in the part compiled once.
HWY_EXPORT(sampleFloatsHere);
HWY_EXPORT(magnitudesHere);
HWY_EXPORT(countBinsHere);

void sampleFloatsOf(const uint16_t* samples, size_t count, float* out)
{
    HWY_DYNAMIC_DISPATCH(sampleFloatsHere)(samples, count, out);
}

void centralDifferenceMagnitudes(const float* v, const float* below, const float* above, const float* front,
                                 const float* back, size_t count, float* out)
{
    HWY_DYNAMIC_DISPATCH(magnitudesHere)(v, below, above, front, back, count, out);
}

void countMagnitudeBins(const float* magnitudes, size_t count, BinCounts& counts)
{
    HWY_DYNAMIC_DISPATCH(countBinsHere)(magnitudes, count, counts);
}
#endif
