// A local date and time in whole seconds: the stamp of one pass of the program.
#pragma once

#include <string>

struct DateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;

    // The current local time, sub-second part dropped.
    static DateTime now();
    // "YYYY-MM-DD HH:MM:SS", every field but the year two digits wide.
    std::string text() const;
};
