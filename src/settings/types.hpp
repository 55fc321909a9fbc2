#pragma once
// Wire shapes of the settings: four views of the single settings row, each both the request
// of its update command and the reply of its get and update commands.
#include <cstdint>
#include <optional>
#include <string>

#include "models/ids.hpp"
#include "wire/record.hpp"
#include "wire/text.hpp"

namespace pos::settings {

struct CompanySettings {
    wire::LineName companyName;
    wire::LineName ico;                 // company identification number
    std::optional<wire::LineName> dic;  // VAT identification number
    bool isVatPayer = false;
    wire::LineName address;
    std::string registryInfo;  // registration line at the foot of receipts
};
POS_RECORD(CompanySettings, companyName, ico, dic, isVatPayer, address, registryInfo);

// The parts of the document number series.
struct SequenceSettings {
    std::string deviceId;
    std::string salePrefix;
    std::string refundPrefix;
    std::string closurePrefix;
    std::string cashInPrefix;
    std::string cashOutPrefix;
};
POS_RECORD(SequenceSettings, deviceId, salePrefix, refundPrefix, closurePrefix, cashInPrefix, cashOutPrefix);

// Characters per printed line that the register takes (the settings screen's range).
inline constexpr std::int32_t kMinReceiptWidth = 20;
inline constexpr std::int32_t kMaxReceiptWidth = 80;

struct PrinterSettings {
    std::int32_t receiptWidthChars = 0;
    std::optional<std::string> printerVid;  // USB vendor id, hexadecimal text
    std::optional<std::string> printerPid;  // USB product id, hexadecimal text
};
POS_RECORD(PrinterSettings, receiptWidthChars, printerVid, printerPid);

// In replies fioApiToken is the masked stored token. In requests null or a text starting
// with "•" keeps the stored token, a blank text removes it, anything else replaces it.
struct BankSettings {
    std::optional<std::string> merchantIban;
    std::optional<std::string> fioApiToken;
};
POS_RECORD(BankSettings, merchantIban, fioApiToken);

}  // namespace pos::settings
