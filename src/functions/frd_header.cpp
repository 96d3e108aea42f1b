// The four header lines of the frd result file: the file mark, the model's title and
// the date and time of the pass that made the file.
#include <cstdio>

#include "functions/templates.h"

namespace {

constexpr const char* kFrdFileMark = "    1C\n";
constexpr const char* kFrdTitle = "    1U";
constexpr const char* kFrdDate = "    1UDATE              ";
constexpr const char* kFrdTime = "    1UTIME              ";

}  // namespace

std::string templates::frd_header(const DateTime& date_now, const std::string& heading) const {
    char date[48];
    char time[48];
    std::snprintf(date, sizeof date, "%02d.%02d.%04d", date_now.month, date_now.day, date_now.year);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", date_now.hour, date_now.minute,
                  date_now.second);
    std::string out = kFrdFileMark;
    out += kFrdTitle;
    out += heading;
    out += '\n';
    out += kFrdDate;
    out += date;
    out += '\n';
    out += kFrdTime;
    out += time;
    out += '\n';
    return out;
}
