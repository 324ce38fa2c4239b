// Rows of the texture's averages (render/TextureRows.h), once per
// instruction set; the build turns off the fusing of a multiply and an add.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/TextureRows.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep

#include "hwy/highway.h"

#include "render/TextureRows.h"

HWY_BEFORE_NAMESPACE();
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void reduceRowHere(const float* row, const int32_t* voxels, const double* weights, int shares, int n,
                   double* reduced)
{
    int i = 0;
#if HWY_TARGET != HWY_SCALAR && HWY_HAVE_FLOAT64
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    const hn::Rebind<int32_t, decltype(dd)> di;
    const int lanes = int(hn::Lanes(dd));
    for (; i + lanes <= n; i += lanes) {
        auto sum = hn::Zero(dd);
        for (int s = 0; s < shares; ++s) {
            const size_t at = size_t(s) * size_t(n) + size_t(i);
            const auto values = hn::PromoteTo(dd, hn::GatherIndex(df, row, hn::LoadU(di, voxels + at)));
            sum = hn::Add(sum, hn::Mul(hn::LoadU(dd, weights + at), values));
        }
        hn::StoreU(sum, dd, reduced + i);
    }
#endif
    for (; i < n; ++i) {
        double sum = 0.0;
        for (int s = 0; s < shares; ++s) {
            const size_t at = size_t(s) * size_t(n) + size_t(i);
            sum += weights[at] * row[voxels[at]];
        }
        reduced[i] = sum;
    }
}

} // namespace HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
HWY_EXPORT(reduceRowHere);

void reduceRowByShares(const float* row, const int32_t* voxels, const double* weights, int shares, int n,
                       double* reduced)
{
    HWY_DYNAMIC_DISPATCH(reduceRowHere)(row, voxels, weights, shares, n, reduced);
}
#endif
