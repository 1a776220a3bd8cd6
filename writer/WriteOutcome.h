#pragma once

#include <cstdint>
#include <string>

#include "app/RunRecord.h"

class CCommandThread;

/// The tools' exit status for how a write ended: 0 written; 4, 6, 7, 8, 10, 12 or 13 the
/// result code's size; 20 the port could not be opened; 21 the file could not be opened;
/// 1 when no run has ended.
int WriteExitStatus(const CCommandThread& worker);

/// The log's result line of the write, without its line end ("正常に終了しました。",
/// "ERR : COM5ポートに接続できません。" ...).
std::string WriteResultText(const CCommandThread& worker);

/// The run record of a finished write by `program` that took `elapsedMs`.
CRunRecord DescribeWrite(const CCommandThread& worker, const std::string& program,
                         std::int64_t elapsedMs);

/// True when the write ended with a receive error before the controller ever acknowledged its
/// start frame: no loader answered, which is what a controller not in update mode (or the
/// port of its normal mode) gives. A port that went away is not counted.
bool IsStartFrameUnanswered(const CCommandThread& worker);

/// The run record of a write that `program` ended at once while the worker still ran (a
/// forced stop), with `result` and `resultText` saying how. Besides the worker's inputs only
/// the image facts are read (set before the first frame, safe while it runs): the file's size
/// and digest are recorded when the file had been checked, the frames are not known.
CRunRecord DescribeUnfinishedWrite(const CCommandThread& worker, const std::string& program,
                                   int result, const std::string& resultText,
                                   std::int64_t elapsedMs);

/// The run record of a write that a stop request cancelled before its worker was started:
/// nothing was sent and the port was not touched (frames 0; the file not read by the writer).
CRunRecord DescribeWriteNotStarted(const CCommandThread& worker, const std::string& program,
                                   std::int64_t elapsedMs);
