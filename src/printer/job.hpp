#pragma once
// Print jobs in Star Line Mode, the line-mode command set of Star receipt printers. A job is one
// byte buffer built whole in memory and written in one USB bulk transfer. Only these commands
// are ever sent (no code page, font or pulse width):
//   1B 40          ESC @     initialise; opens every receipt, report and test page
//   0A             LF        print the line and feed
//   1B 1D 61 01/00 ESC GS a  centre / left alignment, around a QR code
//   1B 1D 79 ...   ESC GS y  QR code: model 2, cell size 6, level M, store (auto mode), print
//   1B 64 02       ESC d 2   feed to the cutter and cut; closes every receipt, report and page
//   07             BEL       pulse the cash drawer; a job of its own
#include <cstdint>
#include <string_view>
#include <vector>

namespace pos::printer {

using PrintJob = std::vector<std::uint8_t>;

// ESC @ alone.
PrintJob new_printer_buffer();

// The QR sequence for `data`, taken byte for byte (n + 30 bytes). The data must stay below
// 65,536 bytes; the system's QR texts are far shorter.
PrintJob build_star_qr_command(std::string_view data);

// Appends transliterated text: printable ASCII and line feeds only, so no text can carry a
// printer command.
void append_text(PrintJob& job, std::string_view text);
// Appends command bytes.
void append_bytes(PrintJob& job, std::initializer_list<std::uint8_t> bytes);
void append_job(PrintJob& job, const PrintJob& more);

inline constexpr std::initializer_list<std::uint8_t> kAlignCentre = {0x1B, 0x1D, 0x61, 0x01};
inline constexpr std::initializer_list<std::uint8_t> kAlignLeft = {0x1B, 0x1D, 0x61, 0x00};
inline constexpr std::initializer_list<std::uint8_t> kFeedAndCut = {0x1B, 0x64, 0x02};
inline constexpr std::uint8_t kDrawerPulse = 0x07;

}  // namespace pos::printer
