#pragma once

#include "machine/MachineBoard.h"

#include <ostream>
#include <vector>

namespace testsupport
{
/** A queued press as the tests compare it. */
struct Press
{
    int row, column, condition;
    bool operator==(const Press&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Press& p)
{
    return os << "(" << p.row << "," << p.column << " c" << p.condition << ")";
}

/** The presses waiting in a board's queue, oldest first. */
inline std::vector<Press> queued(const MachineBoard& m)
{
    std::vector<Press> out;
    for (const PanelPress& p : m.panelPresses)
        out.push_back({p.row, p.column, p.condition});
    return out;
}
} // namespace testsupport
