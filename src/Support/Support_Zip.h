// Extracting zip archives into the save area.
#pragma once

// Extracts every entry of non-zero size to destination + "/" + entry name through the sandbox; entries whose
// names would leave the destination (absolute names, ".." parts) are skipped. Returns the number of entries,
// 0 when the archive cannot be opened. Both names are operating-system names (already mapped).
int RunCommand_Unzip(const char* archive, const char* destination);

// The most bytes one entry may expand to; larger entries are skipped.
constexpr long long kUnzipMaxEntryBytes = 512LL * 1024 * 1024;
// The most one archive may unpack to in all; the entries past it are not written.
constexpr long long kUnzipMaxTotalBytes = 1024LL * 1024 * 1024;
