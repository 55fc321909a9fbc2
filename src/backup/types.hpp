#pragma once
// Wire shape of a backup file.
#include <cstdint>
#include <optional>
#include <string>

#include "models/ids.hpp"
#include "wire/record.hpp"

namespace pos::backup {

struct BackupMetadata {
    std::string filename;
    std::string path;
    std::uint64_t sizeBytes = 0;
    // UTC "YYYY-MM-DDThh:mm:ssZ" without a fraction, or empty when the file system gives no time.
    std::string createdAt;
};
POS_RECORD(BackupMetadata, filename, path, sizeBytes, createdAt);

}  // namespace pos::backup

namespace pos::backup {

// What a chosen backup holds, read before anything is replaced: the file's time and the last
// sale and refund in it (null when it holds none).
struct BackupSummary {
    std::string path;
    std::string createdAt;  // the file's modification time, as BackupMetadata's
    std::optional<std::string> lastDocumentAt;
    std::optional<std::string> lastSaleNumber;
    std::optional<std::string> lastSaleAt;
    std::optional<std::string> lastRefundNumber;
    std::optional<std::string> lastRefundAt;
};
POS_RECORD(BackupSummary, path, createdAt, lastDocumentAt, lastSaleNumber, lastSaleAt, lastRefundNumber, lastRefundAt);

}  // namespace pos::backup
