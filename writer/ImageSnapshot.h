#pragma once

#include <functional>

/// Copies the regular file open as `source` into a private temporary file without a name (in
/// $TMPDIR, else /tmp), so that every pass over an image reads the same bytes whatever later
/// happens to the file. The copy runs in the kernel; no buffer grows with the file. It counts
/// only when the file's size, modification time and change time are the same before and after
/// it and as many bytes were copied as the file had.
///
/// Returns the copy's descriptor, read from its start, or -1 with errno set: EAGAIN when the
/// file changed while it was being copied, else the cause (ENOSPC, EFBIG, EIO ...). The copy
/// disappears with its last descriptor. `beforeCopy`, when given, runs between the first look
/// at the file and the copy, so that tests can change the file at that moment.
int TakeFileSnapshot(int source, const std::function<void()>& beforeCopy = {});
