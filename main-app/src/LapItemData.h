// One recorded lap as its three display texts. Copied by value between the main view and the
// digital lap view.
#pragma once

#include <string>

struct LapItemData {
    std::string lapIndexString;  // lap number, at least two digits ("01")
    std::string partLapTime;     // split time since the previous lap (or the start)
    std::string totalLapTime;    // stopwatch total at this lap
};
