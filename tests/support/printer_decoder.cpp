/*
 * Turns the bytes of a printer job into readable lines that tests can compare. The job is read
 * once from front to back: text collects until its line feed, a command with a visible effect
 * becomes a bracketed line, and the QR settings and data are held until the command that prints
 * them. The first thing it does not recognise ends the reading, with `error` set and the lines
 * decoded so far kept.
 */
#include "printer_decoder.hpp"

#include <cstdio>

namespace pos::test_support {

std::string PrinterTranscript::text() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

namespace {

// Keeps QR data on one line and unambiguous: a quote or backslash gets a backslash before it, and
// bytes outside printable ASCII become hex, so a line feed shows as \x0A.
std::string quoted(const std::string& data) {
    std::string out = "\"";
    for (unsigned char c : data) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out + "\"";
}

}  // namespace

PrinterTranscript decode_printer_job(const std::vector<std::uint8_t>& job) {
    PrinterTranscript t;
    std::string text;  // the line being collected
    // -1 means not set in this job. The three settings outlast a QR code and apply to the next one
    // too.
    int model = -1;
    int cell = -1;
    int level = -1;
    bool stored = false;
    std::string data;
    const std::size_t n = job.size();
    std::size_t i = 0;
    // Inside a command `i` has not moved yet, so the position given is that of the command's first
    // byte.
    const auto fail = [&](const std::string& why) {
        char at[32];
        std::snprintf(at, sizeof at, " at byte %zu", i);
        t.error = why + at;
        return t;
    };
    // Looks ahead without moving `i`; a sequence that the end of the job cuts off does not match.
    const auto has = [&](std::initializer_list<std::uint8_t> seq) {
        if (i + seq.size() > n) return false;
        std::size_t k = i;
        for (auto b : seq) {
            if (job[k++] != b) return false;
        }
        return true;
    };
    while (i < n) {
        const std::uint8_t b = job[i];
        if (b == 0x0A) {
            t.lines.push_back(text);
            text.clear();
            ++i;
            continue;
        }
        if (b >= 0x20 && b < 0x7F) {
            text += static_cast<char>(b);
            ++i;
            continue;
        }
        // Checked before the commands, so that a missing line feed is reported and the text is not
        // silently dropped or joined to later text.
        if (!text.empty()) return fail("text without its line feed before a command");
        if (b == 0x07) {
            t.lines.emplace_back("[DRAWER]");
            ++i;
        } else if (has({0x1B, 0x40})) {
            t.lines.emplace_back("[INIT]");
            i += 2;
        } else if (has({0x1B, 0x64})) {
            if (i + 2 >= n) return fail("ESC d without its count");
            if (job[i + 2] != 0x02) return fail("ESC d with an unexpected mode");
            t.lines.emplace_back("[CUT]");
            i += 3;
        } else if (has({0x1B, 0x1D, 0x61})) {
            if (i + 3 >= n) return fail("ESC GS a without its mode");
            const auto mode = job[i + 3];
            if (mode == 0) t.lines.emplace_back("[ALIGN L]");
            else if (mode == 1) t.lines.emplace_back("[ALIGN C]");
            else if (mode == 2) t.lines.emplace_back("[ALIGN R]");
            else return fail("ESC GS a with an unknown mode");
            i += 4;
        } else if (has({0x1B, 0x1D, 0x79, 0x53})) {
            // ESC GS y S <fn> <value>: 0 model, 1 error correction level, 2 cell size.
            if (i + 5 >= n) return fail("ESC GS y S cut short");
            const auto fn = job[i + 4];
            const auto value = job[i + 5];
            if (fn == 0x30) model = value;
            else if (fn == 0x31) level = value;
            else if (fn == 0x32) cell = value;
            else return fail("ESC GS y S with an unknown function");
            i += 6;
        } else if (has({0x1B, 0x1D, 0x79, 0x44, 0x31})) {
            // ESC GS y D 1 m nL nH d1...dk: store the data.
            if (i + 7 >= n) return fail("ESC GS y D cut short");
            if (job[i + 5] != 0x00) return fail("ESC GS y D not in automatic mode");
            // Low byte first: nL 0x2C and nH 0x01 give 44 + 256 = 300.
            const std::size_t k = job[i + 6] + 256u * job[i + 7];
            // Checked before the copy, which would otherwise read past the end of the job.
            if (i + 8 + k > n) return fail("ESC GS y D data cut short");
            data.assign(job.begin() + static_cast<std::ptrdiff_t>(i + 8),
                        job.begin() + static_cast<std::ptrdiff_t>(i + 8 + k));
            stored = true;
            i += 8 + k;
        } else if (has({0x1B, 0x1D, 0x79, 0x50})) {
            if (!stored) return fail("QR printed without stored data");
            static const char* kLevels[] = {"L", "M", "Q", "H"};
            std::string line = "[QR m" + std::to_string(model) + " c" + std::to_string(cell) + " " +
                               (level >= 0 && level < 4 ? kLevels[level] : "?") + " " + quoted(data) + "]";
            t.lines.push_back(line);
            t.qr_payloads.push_back(data);
            // Each printed code needs its own store command; a second print without one is an
            // error.
            stored = false;
            i += 4;
        } else {
            // For an ESC sequence not matched above this names the ESC byte, 0x1B.
            char buf[16];
            std::snprintf(buf, sizeof buf, "0x%02X", b);
            return fail(std::string("unknown byte ") + buf);
        }
    }
    if (!text.empty()) return fail("text without its line feed at the end");
    return t;
}

}  // namespace pos::test_support
