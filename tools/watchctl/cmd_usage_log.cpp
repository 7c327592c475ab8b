// watchctl usage-log [--json]: lists the usage-log records, oldest first, one a line.
#include <glib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "command.h"
#include "json_text.h"
#include "watch_usagelog_read.h"

namespace {

// Turns milliseconds since the epoch into UTC ISO 8601 with a millisecond fraction: 1500 gives
// "1970-01-01T00:00:01.500Z". Whole seconds go through gmtime_r and strftime, and ms % 1000
// supplies the three fraction digits.
std::string isoTime(int64_t ms) {
    time_t secs = static_cast<time_t>(ms / 1000);
    struct tm tm {};
    gmtime_r(&secs, &tm);
    char buf[64];
    size_t n = strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    // n is the length strftime wrote, not counting its terminator, so the fraction and Z overwrite
    // that terminator and snprintf ends the string again.
    snprintf(buf + n, sizeof buf - n, ".%03dZ", static_cast<int>(ms % 1000));
    return buf;
}

// Plain form: TIME URI app_id=... feature=... [extra=...] [value=...]. Records come from any
// app, so nothing in them may reach the terminal as a control: control characters (C0, DEL and
// C1) are shown as escapes, and so are bytes that are no UTF-8; a record stays on one line.
std::string plainValue(const char* s) {
    std::string out;
    const char* end = s + strlen(s);
    char esc[16];
    for (const char* p = s; p < end;) {
        // Decoding is bounded by end - p. (gunichar)-1 marks an invalid sequence and (gunichar)-2
        // one cut short by the end of the string.
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            // Only the one offending byte is escaped and skipped, so decoding starts again at the
            // next byte: a lone 0xff prints as \xff and the text after it is kept.
            snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(*p++));
            out += esc;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
            snprintf(esc, sizeof esc, c < 0x80 ? "\\x%02x" : "\\u%04x", c);
            out += esc;
        } else
            out.append(p, next);
        p = next;
    }
    return out;
}

// The same field order is used for every record. The tests expect absent fields (null pointers) to
// come out as JSON null from jsonString.
bool printJson(const vantrel_log_record* r, void*) {
    printf("{\"time\":%s,\"uri\":%s,\"app_id\":%s,\"feature\":%s,\"extra\":%s,\"value\":%s}\n",
           tooltext::jsonString(isoTime(r->time_ms).c_str()).c_str(),
           tooltext::jsonString(r->uri).c_str(), tooltext::jsonString(r->app_id).c_str(),
           tooltext::jsonString(r->feature).c_str(), tooltext::jsonString(r->extra).c_str(),
           tooltext::jsonString(r->value).c_str());
    return true;
}

bool printPlain(const vantrel_log_record* r, void*) {
    // A null URI prints as empty. A null app_id, feature, extra or value is left out entirely
    // rather than printed as an empty name=.
    std::string line = isoTime(r->time_ms) + " " + plainValue(r->uri ? r->uri : "");
    const char* names[] = {"app_id", "feature", "extra", "value"};
    const char* values[] = {r->app_id, r->feature, r->extra, r->value};
    for (int i = 0; i < 4; ++i)
        if (values[i]) line += std::string(" ") + names[i] + "=" + plainValue(values[i]);
    printf("%s\n", line.c_str());
    return true;
}

int runUsageLog(int argc, char** argv) {
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--json"))
            json = true;
        else
            return watchctl::usageError("usage-log",
                                        (std::string("unknown argument ") + argv[i]).c_str());
    }
    // The printer is picked once, before the walk starts. stdout is flushed before any failure is
    // reported, so records printed before an error are not lost. A nonzero rc is shown with its
    // number.
    int rc = vantrel_log_manager_foreach_record(json ? printJson : printPlain, nullptr);
    fflush(stdout);
    if (rc != 0)
        return watchctl::failure("usage-log",
                                 "cannot read the usage log (" + std::to_string(rc) + ")");
    return watchctl::kExitOk;
}

// A static object, so the command is registered during static initialisation. hidden is false, so
// it appears in the usage text.
const watchctl::CommandRegistrar registrar{
    {"usage-log", "[--json]", "List the usage-log records (--json: one JSON object a line).",
     &runUsageLog, false}};

}  // namespace
