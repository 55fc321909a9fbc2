#pragma once
// Wire shapes of the settings: four views of the single settings row, each both the request
// of its update command and the reply of its get and update commands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

namespace pos::settings {

// One document series of the current fiscal period as the numbering screen shows it: the last
// number issued (0 when none yet) and the number that text makes.
struct DocumentNumber {
    std::string kind;  // SALE, REFUND, CLOSURE, CASH_IN, CASH_OUT
    std::string series;
    std::int64_t value = 0;
    std::string lastNumber;
};
POS_RECORD(DocumentNumber, kind, series, value, lastNumber);

// What a restore could not vouch for: TRAIL_SHORT (the trail began only after the restored
// copy's last document, at `trailFrom`) or TRAIL_UNREADABLE; `backupUntil` is the time of the
// copy's last document.
struct NumberingNotice {
    std::string reason;
    std::optional<std::string> backupUntil;
    std::optional<std::string> trailFrom;
    std::string notedAt;
};
POS_RECORD(NumberingNotice, reason, backupUntil, trailFrom, notedAt);

struct DocumentNumbers {
    std::optional<std::string> periodCode;  // none while no fiscal period exists
    std::vector<DocumentNumber> items;
    std::optional<NumberingNotice> notice;
};
POS_RECORD(DocumentNumbers, periodCode, items, notice);

}  // namespace pos::settings
