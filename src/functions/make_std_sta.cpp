#include "functions/make_std_sta.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "functions/numtext.h"
#include "functions/textio.h"
#include "functions/textops.h"
#include "functions/timestamp.h"

const std::string_view kStaHeader =
    "╔═════════════════════════════════════════╦════════╦══════════════════════════╗\n"
    "║             SUMMARY OF STEP             ║ NUM of ║     INFO OF CONTACTS     ║\n"
    "║ STEP │   TIME   │  dTIME  │CVG│ITER│CONT║  ITER  ║ CONT │ FREE │ MOVE │TOTAL║\n"
    "║━━━━━━│━━━━━━━━━━│━━━━━━━━━│━━━│━━━━│━━━━║━━━━━━━━║━━━━━━│━━━━━━│━━━━━━│━━━━━║\n";
const std::string_view kStaFooter =
    "╚══════╧══════════╧═════════╧═══╧════╧════╩════════╩══════╧══════╧══════╧═════╝\n";

namespace {

// Counters of the table add up numbers read from the solver's lines; a number too large
// for the counter keeps it at its limit instead of overflowing.
std::int64_t add_counts(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// The right half of a step row (the contact columns stay empty there).
constexpr std::string_view kStepRowTail = "╫────────╫──────┼──────┼──────┼─────╢\n";
// The left half of a contact row (the step columns stay empty there).
constexpr std::string_view kContactRowHead = "║      │          │         │   │    │    ";

// The substrings that classify solver lines.
constexpr std::string_view kSubstepMark = "current_time=";
constexpr std::string_view kResidualMark = "- Residual(";
constexpr std::string_view kResidualCut = " - Residual(";
constexpr std::string_view kContactMark = "contact";
constexpr std::string_view kEndMarker = "====================================";
constexpr std::string_view kIncreased = "time increment is increased";
constexpr std::string_view kDecreased = "time increment is decreased";

// Classes of the last line handled.
constexpr std::string_view kFlagNone = "";
constexpr std::string_view kFlagSubstep = "T";
constexpr std::string_view kFlagResidual = "R";
constexpr std::string_view kFlagEnd = "END";
constexpr std::string_view kFlagAfterEnd = "!END";

// The counters of one job's table.
struct TableData {
    std::int64_t step = 0;
    std::int64_t iter = 0;
    std::int64_t piter = 0;
    double ctime = 0.0;
    std::int64_t sum_iter = 0;
    std::int64_t sum_cont = 0;
    std::int64_t MOVE = 0;
    std::int64_t FREE = 0;
    std::int64_t CONT = 0;
    std::int64_t TOTAL = 0;
    std::string cvg_flag = "S";
    bool cont_cvg = false;
    // Set at every substep line; absent until the job's first one.
    std::optional<double> dtime;
    std::string CVG;
    // Set at every residual line.
    double res = 0.0;
    double reres = 0.0;
};

// The module's state: one table at a time. The lock keeps a finishing job from an
// earlier pass and a new job from tearing the open file apart.
struct StatusTable {
    std::mutex lock;
    std::string flag;
    TableData data;
    std::unique_ptr<TextWriter> f;
    // The line being handled, and whether a recognised line did not fit its kind: such
    // a line is shown as it stands and the table goes on.
    std::string_view line;
    bool raw_line = false;
};

StatusTable& table() {
    static StatusTable state;
    return state;
}

void write_status(StatusTable& t, std::string_view text) {
    if (!t.f) return;
    t.f->write(text);
    t.f->flush();
}

std::string_view strip_trailing(std::string_view field, char c) {
    while (!field.empty() && field.back() == c) field.remove_suffix(1);
    return field;
}

std::string int_text(std::int64_t value) {
    return plain_int(value);
}

std::string fixed5_text(double value) {
    if (std::isnan(value)) return "nan";
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.5f", value);
    return buf;
}

std::string exp3_text(double value) {
    if (std::isnan(value)) return "nan";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3e", value);
    return buf;
}

// The start shared by the step row and the live residual row: the substep and its time.
std::string substep_head(const TableData& d) {
    std::string row = "╟";
    row += sta_center(int_text(d.step), 6);
    row += "┼";
    row += sta_center(fixed5_text(d.ctime), 10);
    return row;
}

std::string step_row(const TableData& d) {
    std::string row = substep_head(d);
    row += "┼";
    row += sta_center(exp3_text(d.dtime.value_or(0.0)), 7);
    row += "┼";
    row += sta_center(d.CVG, 3);
    row += "┼";
    row += sta_center(int_text(d.sum_iter), 4);
    row += "┼";
    row += sta_center(int_text(d.sum_cont), 4);
    row += kStepRowTail;
    return row;
}

std::string contact_row(const TableData& d) {
    std::string row(kContactRowHead);
    row += "║";
    row += sta_center(int_text(d.piter), 8);
    row += "║";
    row += sta_center(int_text(d.CONT), 6);
    row += "│";
    row += sta_center(int_text(d.FREE), 6);
    row += "│";
    row += sta_center(int_text(d.MOVE), 6);
    row += "│";
    row += sta_center(int_text(d.TOTAL), 5);
    row += "║\n";
    return row;
}

std::string residual_row(const TableData& d) {
    std::string row = substep_head(d);
    row += "┼  R: ";
    row += sta_center(exp3_text(d.res), 6);
    row += "   RR: ";
    row += sta_center(exp3_text(d.reres), 6);
    row += "  ║                          ║";
    return row;
}

const char* residual_colour(double res) {
    if (res > 1000.0) return "red";
    if (res < 0.001) return "limegreen";
    return "blue";
}

// Reads a residual line into n, res and reres; false when a field is missing or is not
// a number.
bool parse_residual(std::string_view line, std::int64_t& n, double& res, double& reres) {
    const std::string cut = replace_all(line, kResidualCut, "");
    const auto fields = split_space(cut);
    if (fields.size() < 3) return false;
    auto number = parse_integer(strip_trailing(fields.front(), ')'));
    auto r = parse_number(fields[fields.size() - 2]);
    auto rr = parse_number(fields.back());
    if (!number || !r || !rr) return false;
    n = *number;
    res = *r;
    reres = *rr;
    return true;
}

// The closing rows for the end marker; the raw line when no substep was recorded yet.
std::string close_table(StatusTable& t) {
    TableData& d = t.data;
    if (!d.dtime) return std::string(t.line);
    d.sum_iter = add_counts(d.sum_iter, d.iter);
    d.sum_cont += 1;
    d.cvg_flag = "S";
    d.piter = add_counts(d.piter, 1);
    std::string text = proc_cstep();
    text += step_row(d);
    text += kStaFooter;
    return text;
}

// Replaces the text box's last line by text.
void replace_last_line(MonitorWidget& box, const std::string& text) {
    const std::string start = box.index("end-1c linestart");
    box.delete_(start, std::string("end-1c"));
    box.insert("end", text);
}

}  // namespace

std::string sta_center(std::string_view text, std::size_t width) {
    // Width in characters: count the UTF-8 lead bytes.
    std::size_t chars = 0;
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    if (chars >= width) return std::string(text);
    const std::size_t pad = width - chars;
    const std::size_t left = pad / 2;
    std::string out(left, ' ');
    out += text;
    out.append(pad - left, ' ');
    return out;
}

std::string sta_file_name(int month, int day, int hour, int minute, int second) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "STA/NEW_FSTR_%02d_%02d_%02d.%02d.%02d.sta", month, day, hour,
                  minute, second);
    return buf;
}

std::string sta_current_path() {
    StatusTable& t = table();
    std::lock_guard guard(t.lock);
    return t.f ? t.f->path() : std::string();
}

void sta_init(MonitorWidget& sta_text) {
    StatusTable& t = table();
    std::lock_guard guard(t.lock);
    t.flag = kFlagNone;
    std::filesystem::create_directory("STA");
    const DateTime now = DateTime::now();
    // The previous job's file is closed when the new one replaces it.
    t.f.reset();
    t.f = std::make_unique<TextWriter>(
        sta_file_name(now.month, now.day, now.hour, now.minute, now.second));
    write_status(t, kStaHeader);
    sta_text.insert("end", std::string(kStaHeader));
    t.data = TableData{};
}

std::string judge_line(std::string_view line) {
    StatusTable& t = table();
    TableData& d = t.data;
    t.line = line;
    t.raw_line = false;
    if (contains(line, kSubstepMark)) {
        t.flag = kFlagSubstep;
    } else if (contains(line, kResidualMark)) {
        t.flag = kFlagResidual;
        std::int64_t n = 0;
        double res = 0.0, reres = 0.0;
        if (!parse_residual(line, n, res, reres)) {
            t.raw_line = true;
        } else {
            if (d.iter >= n) {
                d.cont_cvg = true;
                d.sum_iter = add_counts(d.sum_iter, d.iter);
                d.sum_cont += 1;
            } else {
                d.cont_cvg = false;
            }
            d.piter = d.iter;
            d.iter = n;
            d.res = res;
            d.reres = reres;
        }
    } else if (contains(line, kContactMark)) {
        if (contains(line, "move")) {
            d.MOVE += 1;
        } else if (contains(line, "free")) {
            d.FREE += 1;
        } else if (contains(line, "total")) {
            const auto fields = split_space(line);
            std::optional<std::int64_t> total;
            if (!fields.empty()) total = parse_integer(fields.back());
            if (total) {
                d.TOTAL = *total;
            } else {
                t.raw_line = true;
            }
        } else {
            d.CONT += 1;
        }
    } else if (contains(line, kEndMarker) && t.flag != kFlagAfterEnd) {
        t.flag = kFlagEnd;
    } else if (t.flag == kFlagAfterEnd) {
        // Stays: every later line is copied.
    } else if (contains(line, kIncreased)) {
        d.cvg_flag = "I";
    } else if (contains(line, kDecreased)) {
        d.cvg_flag = "D";
    } else {
        t.flag = kFlagNone;
    }
    return t.flag;
}

std::string get_substep(std::string_view line) {
    StatusTable& t = table();
    TableData& d = t.data;
    const auto fields = split_space(line);
    std::optional<std::int64_t> s;
    std::optional<double> inc, end_time;
    if (fields.size() >= 3) {
        s = parse_integer(strip_trailing(fields[1], ','));
        inc = parse_number(fields.back());
        end_time = parse_number(strip_trailing(fields[fields.size() - 3], ','));
    }
    if (!s || !inc || !end_time) return std::string(line);
    const double t_end = *end_time + *inc;

    d.CVG = d.step >= *s ? "C" : d.cvg_flag;
    d.sum_iter = add_counts(d.sum_iter, d.iter);
    d.sum_cont += 1;
    d.cvg_flag = "S";

    std::string text;
    if (!(*s == 1 && d.CVG != "C")) {
        if (!d.dtime) {
            // A step row is due, but no substep has been recorded to fill it.
            text = std::string(line);
        } else {
            d.piter = add_counts(d.piter, 1);
            text = proc_cstep();
            text += step_row(d);
        }
    }
    d.dtime = *inc;
    d.ctime = t_end;
    d.step = *s;
    d.iter = d.sum_iter = d.sum_cont = 0;
    d.MOVE = d.FREE = d.CONT = 0;
    return text;
}

std::string proc_cstep() {
    TableData& d = table().data;
    std::string row = contact_row(d);
    d.MOVE = d.FREE = d.CONT = 0;
    return row;
}

std::string proc_end() {
    StatusTable& t = table();
    std::string text = close_table(t);
    write_status(t, text);
    return text;
}

void print_curr_res(MonitorWidget& sta) {
    if (is_nogui_dummy(sta)) return;
    const TableData& d = table().data;
    const std::string start = sta.index("end-1c linestart");
    sta.delete_(start, std::string("end-1c"));
    sta.insert(start, residual_row(d));
    const std::string line_no = start.substr(0, start.find('.'));
    sta.tag_add(residual_colour(d.res), line_no + ".21", line_no + ".33");
}

void control_std_sta(std::string_view line, MonitorWidget& sta_text) {
    StatusTable& t = table();
    std::lock_guard guard(t.lock);
    t.flag = judge_line(line);
    std::string text;
    if (t.flag == kFlagSubstep) {
        text = get_substep(line);
        write_status(t, text);
        t.flag = kFlagNone;
    } else if (t.flag == kFlagResidual) {
        t.flag = kFlagNone;
        if (t.raw_line) {
            text = std::string(line);
        } else if (t.data.cont_cvg) {
            text = proc_cstep();
        } else {
            print_curr_res(sta_text);
            return;
        }
        write_status(t, text);
    } else if (t.flag == kFlagEnd) {
        text = proc_end();
        t.flag = kFlagAfterEnd;
    } else if (t.flag == kFlagAfterEnd) {
        text = std::string(line);
        write_status(t, text);
    } else if (t.raw_line) {
        text = std::string(line);
        write_status(t, text);
    } else {
        return;
    }
    replace_last_line(sta_text, text);
}
