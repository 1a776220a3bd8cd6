#pragma once

#include <string>

#include "writer/WorkerEvents.h"

/// The log text a worker's message stands for, as the window shows it, CR LF included: the
/// text of its number for an error or a notice, the port line with the port's number for a
/// port error ("ERR : COM5ポートに接続できません。\r\n"). Empty for the messages that carry no
/// text (progress, end) and for a number the string table does not know. `portName` names the
/// port in a port error that carries no COM number (a port given as a device path, which has
/// none); without it such a line says "COM0".
std::string WorkerEventText(const CWorkerEvent& event, const std::string& portName = {});
