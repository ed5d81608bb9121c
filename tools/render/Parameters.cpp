/*
 * Turns NAME=VALUE text into a parameter index and a float. ParseAssignment splits the text and
 * keeps its origin for messages, with ReadPresetFile feeding it the lines of a file; Resolve then
 * finds the row, picks an option or parses a number, and fits the number into the row's range. Bad
 * input leaves as an exception, while a clamped number is only reported through the warning
 * string. Find returns pointers into the table's own rows, so they must not outlive the table.
 */
#include "tools/render/Parameters.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tools/render/RenderError.h"

namespace render {

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Accepts the text only if strtod consumes all of it: "0.5" passes, "12px" does not. On failure
// out keeps its previous value.
bool ParseNumber(const std::string& text, double& out) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // strtod also reads "inf" and "nan", which isfinite turns away; ERANGE catches numbers a
    // double cannot hold, such as "1e999".
    if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Levenshtein distance kept in two rows: while row i is filled, prev[j] is the cost of turning the
// first i - 1 characters of a into the first j of b. The swap after each row leaves the finished
// one in prev, which is why the result is read from there.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// A line up to its '#', which starts a comment anywhere outside quotes.
std::string WithoutComment(const std::string& line) {
    // Holds the quote character that opened the text, so an apostrophe inside double quotes does
    // not close it. An unclosed quote keeps the rest of the line, '#' included.
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            return line.substr(0, i);
        }
    }
    return line;
}

std::string Where(const Assignment& a) { return a.origin.empty() ? "" : a.origin + ": "; }

// A number outside [min, max]: refused, or the warning naming the value used.
void OutOfRange(const Assignment& a, const host::ParameterInfo& row, double min, double max, const std::string& used,
                RangePolicy policy, std::string* warning) {
    const std::string what = Where(a) + row.name + "=" + a.value + " is outside its range " + ShortNumber(min) +
                             " .. " + ShortNumber(max);
    if (policy == RangePolicy::Refuse) throw UsageError(what + " (--strict)");
    // Without a warning string the clamp goes unreported.
    if (warning) *warning = what + "; using " + used;
}

}  // namespace

std::string ShortNumber(double value) {
    char text[32];
    // %g keeps six significant digits, so the float nearest 0.08 prints as "0.08", and even the
    // longest result fits in 32 characters.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

Assignment ParseAssignment(const std::string& text, const std::string& origin) {
    // The first '=' splits, so a value may contain more of them: "a=b=c" gives name "a" and value
    // "b=c".
    const size_t eq = text.find('=');
    const std::string where = origin.empty() ? "" : origin + ": ";
    if (eq == std::string::npos) throw UsageError(where + "expected NAME=VALUE, got \"" + text + "\"");
    Assignment a;
    a.name = Trim(text.substr(0, eq));
    a.value = Trim(text.substr(eq + 1));
    a.origin = origin;
    if (a.name.empty()) throw UsageError(where + "no parameter name before '=' in \"" + text + "\"");
    // Quotes come off after trimming, so blanks inside them survive. The size test stops a lone
    // quote from counting as both the opening and the closing one.
    if (a.value.size() >= 2 && (a.value.front() == '"' || a.value.front() == '\'') && a.value.back() == a.value.front())
        a.value = a.value.substr(1, a.value.size() - 2);
    return a;
}

std::vector<Assignment> ReadPresetFile(const std::string& path) {
    struct stat info {};
    // On POSIX systems a folder can open as a stream and fail only when read, so it is caught
    // beforehand.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw UsageError("preset " + path + " is a folder, not a preset file");
    std::ifstream in(path);
    if (!in) throw UsageError("preset " + path + ": cannot be read (" + std::strerror(errno) + ")");
    std::vector<Assignment> out;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Editors on Windows start a UTF-8 file with a byte-order mark.
        if (number == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        // Counted before blank lines are skipped, so the number in a message matches the line in
        // an editor, starting at 1.
        ++number;
        const std::string t = Trim(WithoutComment(line));
        if (t.empty()) continue;
        out.push_back(ParseAssignment(t, path + ":" + std::to_string(number)));
    }
    // The loop ends alike at the end of the file and on a failed read; bad() tells the second
    // apart, so a partly read preset is not returned.
    if (in.bad()) throw RenderError("preset " + path + ": read error (" + std::strerror(errno) + ")");
    return out;
}

std::string NormaliseName(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '_' || c == '-') continue;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

ParameterTable::ParameterTable(std::vector<host::ParameterInfo> r) : rows(std::move(r)) {}

// Each looser match gets its own pass over the table, so an exact name in a late row beats a
// normalised match in an early one. Within a pass the first row wins.
const host::ParameterInfo* ParameterTable::Find(const std::string& name) const {
    for (const auto& r : rows)
        if (r.name == name) return &r;
    for (const auto& r : rows)
        if (r.hasDisplayName && r.displayName == name) return &r;
    const std::string key = NormaliseName(name);
    // A name made only of separators, such as "--", normalises to nothing and would match a row
    // whose name does the same.
    if (key.empty()) return nullptr;
    for (const auto& r : rows)
        if (NormaliseName(r.name) == key || (r.hasDisplayName && NormaliseName(r.displayName) == key)) return &r;
    return nullptr;
}

std::string ParameterTable::Shown(const host::ParameterInfo& row, float value) const {
    // The comparison is exact: a value merely close to an option's is shown as a number.
    for (const auto& o : row.options)
        if (o.value == value) return o.label;
    return ShortNumber(value);
}

ParameterSetting ParameterTable::Resolve(const Assignment& a, std::string* warning, RangePolicy policy) const {
    // Cleared first, so a caller reusing the string does not see the warning of an earlier call.
    if (warning) warning->clear();
    const host::ParameterInfo* row = Find(a.name);
    if (!row) {
        std::string message = Where(a) + "unknown parameter \"" + a.name + "\"";
        const host::ParameterInfo* best = nullptr;
        // Starting at 3 with a strict comparison allows suggestions at most two edits away:
        // "Pallete" is two from "Palette". On a tie the earlier row stays.
        size_t bestDistance = 3;
        for (const auto& r : rows) {
            const size_t d = EditDistance(NormaliseName(a.name), NormaliseName(r.name));
            if (d < bestDistance) {
                bestDistance = d;
                best = &r;
            }
        }
        if (best) message += "; did you mean \"" + best->name + "\"?";
        else message += " (--list-params shows the plugin's parameters)";
        throw UsageError(message);
    }
    ParameterSetting s;
    s.index = row->index;
    s.name = row->name;
    // Labels are tried before positions. With the labels "1", "2" and "4", the value "2" picks the
    // second option by its label, not the third by its position.
    if (row->type == FF_TYPE_OPTION || !row->options.empty()) {
        const std::string key = NormaliseName(a.value);
        for (const auto& o : row->options) {
            if (o.label == a.value || (!key.empty() && NormaliseName(o.label) == key)) {
                s.value = o.value;
                s.shown = o.label;
                return s;
            }
        }
        // A number picks an option by its position in the list, counted from 0.
        double number = 0;
        const bool isNumber = ParseNumber(a.value, number);
        // The bounds are tested before the cast, which is undefined for a double that size_t
        // cannot hold. What is sent is the option's own value, not the position.
        if (isNumber && number >= 0 && number == std::floor(number) && number < static_cast<double>(row->options.size())) {
            const host::ParameterOption& o = row->options[static_cast<size_t>(number)];
            s.value = o.value;
            s.shown = o.label;
            return s;
        }
        std::string labels;
        for (size_t i = 0; i < row->options.size(); ++i)
            labels += (i ? ", " : "") + std::to_string(i) + " " + row->options[i].label;
        // The check for an empty list also keeps size() - 1 from wrapping around in the message.
        if (isNumber && !row->options.empty())
            throw UsageError(Where(a) + row->name + "=" + a.value + ": a number picks an option by its position, 0 to " +
                             std::to_string(row->options.size() - 1) + " (" + labels + ")");
        throw UsageError(Where(a) + row->name + " has no option \"" + a.value + "\" (options: " + labels + ")");
    }
    if (row->type == FF_TYPE_TEXT || row->type == FF_TYPE_FILE)
        throw UsageError(Where(a) + row->name + " is a " + host::ParameterKindName(row->type) +
                          " parameter; only number and option parameters can be set");
    double number = 0;
    if (!ParseNumber(a.value, number))
        throw UsageError(Where(a) + row->name + ": \"" + a.value + "\" is not a number");
    // Compared as the float that would be sent, so "0.7" is inside a range ending at 0.7f.
    s.value = static_cast<float>(std::clamp(number, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
    if (row->hasRange && (s.value < row->range.min || s.value > row->range.max)) {
        // Unlike std::clamp, this order stays defined if a row has min above max; it then yields
        // max.
        s.value = std::min(std::max(s.value, row->range.min), row->range.max);
        OutOfRange(a, *row, row->range.min, row->range.max, ShortNumber(s.value), policy, warning);
    }
    // Taken after clamping, so the text agrees with the value sent.
    s.shown = ShortNumber(s.value);
    return s;
}

}  // namespace render
