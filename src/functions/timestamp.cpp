/*
 * Reads the system clock into local calendar fields and formats them as text.
 */
#include "functions/timestamp.h"

#include <cstdio>
#include <ctime>

DateTime DateTime::now() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    DateTime d;
    // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
    d.year = local.tm_year + 1900;
    d.month = local.tm_mon + 1;
    d.day = local.tm_mday;
    d.hour = local.tm_hour;
    d.minute = local.tm_min;
    d.second = local.tm_sec;
    return d;
}

std::string DateTime::text() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                  second);
    return buf;
}
