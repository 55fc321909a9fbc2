#pragma once
// A reader of receipt-printer jobs, written from the printer's documented Star Line Mode
// command set and not from our builders: it turns a job into a transcript, one entry a line,
//   [INIT]  [ALIGN C]  [ALIGN L]  [QR m2 c6 M "data"]  [CUT]  [DRAWER]
// and text lines as printed (each ended by its line feed). It refuses any byte it does not
// know: an unknown command, a control or non-ASCII byte in text, text left without its line
// feed, a QR symbol printed without stored data.
#include <cstdint>
#include <string>
#include <vector>

namespace pos::test_support {

struct PrinterTranscript {
    std::vector<std::string> lines;
    std::vector<std::string> qr_payloads;  // the stored data of every printed symbol, in order
    std::string error;                     // empty when the job decoded
    bool ok() const { return error.empty(); }
    // The lines joined, each followed by a line feed.
    std::string text() const;
};

PrinterTranscript decode_printer_job(const std::vector<std::uint8_t>& job);

// The payload rendered as a QR symbol by libqrencode (level M), scanned back by zbar; empty
// when zbar finds no symbol.
std::string qr_read_back(const std::string& payload);

}  // namespace pos::test_support
