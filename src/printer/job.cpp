#include "printer/job.hpp"

#include "base/app_error.hpp"
#include "text/transliterate.hpp"

namespace pos::printer {

PrintJob new_printer_buffer() { return PrintJob{0x1B, 0x40}; }

PrintJob build_star_qr_command(std::string_view data) {
    if (data.size() >= 65536) throw AppError::internal("QR data too long");
    const auto n = data.size();
    PrintJob out{
        0x1B,
        0x1D,
        0x79,
        0x53,
        0x30,
        0x02,  // model 2
        0x1B,
        0x1D,
        0x79,
        0x53,
        0x32,
        0x06,  // cell size 6 dots
        0x1B,
        0x1D,
        0x79,
        0x53,
        0x31,
        0x01,  // error correction M
        0x1B,
        0x1D,
        0x79,
        0x44,
        0x31,
        0x00,  // store, the printer analyses the data
        static_cast<std::uint8_t>(n % 256),
        static_cast<std::uint8_t>((n / 256) % 256),
    };
    out.reserve(n + 30);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), {0x1B, 0x1D, 0x79, 0x50});  // print the stored symbol
    return out;
}

void append_text(PrintJob& job, std::string_view text) {
    const std::string ascii = text::transliterate_ascii(text);
    job.insert(job.end(), ascii.begin(), ascii.end());
}

void append_bytes(PrintJob& job, std::initializer_list<std::uint8_t> bytes) { job.insert(job.end(), bytes); }

void append_job(PrintJob& job, const PrintJob& more) { job.insert(job.end(), more.begin(), more.end()); }

}  // namespace pos::printer
