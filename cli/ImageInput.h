#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cli/StandardInput.h"
#include "writer/ImageNote.h"

/// The image file a tool works on, as the user named it: a file the image reader opens by its
/// path, or a stream (standard input "-", or a pipe, FIFO or socket named by its path, as a
/// shell's `<(...)` gives) read whole into a private file first, so that it is checked like
/// any file, and before any port is touched.
class CImageInput {
  public:
    /// Takes the image `given` as the user named it. A stream is read to its end here; false
    /// when it cannot be, with the reason in `problem` ("cannot read the image from standard
    /// input: Bad file descriptor"), or when `fnStopped` (asked while the reading waits) says
    /// to stop.
    bool Prepare(const std::string& given, std::string& problem,
                 const std::function<bool()>& fnStopped = {});

    /// After Prepare: makes a file a private copy too, so that every later read (a session of
    /// many writes) gets the bytes read now, whatever then happens to the file. False with the
    /// reason in `problem`.
    bool KeepCopy(std::string& problem);

    /// The UTF-8 path the image reader opens: the file itself, or the copy of a stream.
    std::string ReaderPath() const;
    /// The image as messages name it: the path as given, or "<stdin>".
    const std::string& Name() const { return m_strName; }
    /// True when the image was a stream, read into a copy.
    bool IsStream() const { return m_bStream; }
    /// The file as the run record names a stream: "<stdin>", or the absolute path given.
    std::string RecordPath() const;

  private:
    CStandardInputCopy m_copy;
    std::string m_strGiven;
    std::string m_strName;
    bool m_bStream = false;
    bool m_bCopied = false;
};

/// Why the image `given` (as the user named it) could not be opened, as the tools say it after
/// "cannot open 'FILE': ": "it is a folder", "it is a character device, not an image file",
/// "no such file", or the system's own words. `openError` is the errno value the failed open
/// left, 0 when it is not known (the open was made on another thread).
std::string ImageOpenProblem(const std::string& given, int openError);

/// The note to show for an image of `size` bytes whose check refused it with `refusal`: an
/// empty file is said to be empty, whatever the reader found missing in it.
CImageNote RefusalNote(const CImageNote& refusal, std::uint64_t size);
