// History entries as CSV (the window's export and the CLI's --csv) and as JSON (the CLI).
#pragma once

#include <string>
#include <vector>

#include "core/history/history_store.h"

namespace smsdesk {

// UTF-8 with a byte-order mark when `withBom` (spreadsheets then read Chinese text right),
// CRLF line ends, a header row, one row per entry with its newest code and SMS. A cell that a
// spreadsheet would take for a formula (=, +, -, @ first) is written with a leading "'".
std::string historyCsv(const std::vector<HistoryEntry>& entries, bool withBom);

// One JSON array; every SMS of each entry, times as local text and as seconds.
std::string historyJson(const std::vector<HistoryEntry>& entries);

}  // namespace smsdesk
