#include "engine/TanhTable.h"

#include <cmath>

namespace
{
struct TanhTableData
{
    int32_t values[tanhTableSize];

    TanhTableData() noexcept
    {
        for (int k = 0; k < tanhTableSize; ++k)
            values[k] = static_cast<int32_t>(std::lround(16777216.0 * std::tanh((k - 2048) / 128.0)));
    }
};
} // namespace

const int32_t* tanhTable() noexcept
{
    // A function-local static is initialised exactly once, thread-safely, and lives to process exit.
    static const TanhTableData data;
    return data.values;
}
