#pragma once
// Wire shape of a backup file.
#include <cstdint>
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
