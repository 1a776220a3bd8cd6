#pragma once

#include <functional>

#include "app/PlatformFile.h"

/// Copies the regular file open as `source` into `copy`, a private temporary file that only
/// this process can reach and that disappears when it is closed (see
/// CPlatformFile::CreatePrivateTemporary), so that every pass over an image reads the same bytes
/// whatever later happens to the file. No buffer grows with the file. The copy counts only when
/// the file's size, modification time and change time are the same before and after it and as
/// many bytes were copied as the file had.
///
/// False with errno set: EAGAIN when the file changed while it was being copied, else the cause
/// (ENOSPC, EFBIG, EIO ...); `copy` is then closed. `beforeCopy`, when given, runs between the
/// first look at the file and the copy, so that tests can change the file at that moment.
bool TakeFileSnapshot(const CPlatformFile& source, CPlatformFile& copy,
                      const std::function<void()>& beforeCopy = {});
