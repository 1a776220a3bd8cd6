/*
 * Turns an image named by the user into a path the image reader can open, and puts a failed open
 * into words. Prepare comes first and copies a stream whole, while a plain path is left for the
 * reader; KeepCopy can then copy the plain file too. ReaderPath depends on which of these copies
 * was made, so it is asked after them.
 */
#include "cli/ImageInput.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/PlatformFile.h"
#include "cli/ToolPlatform.h"

bool CImageInput::Prepare(const std::string& given, std::string& problem,
                          const std::function<bool()>& fnStopped) {
    m_strGiven = given;
    m_strName = given;
    m_bStream = false;
    std::string why;
    // Just the bare "-" means standard input; a file of that name can still be given as "./-".
    if (given == "-") {
        m_strName = kStandardInputName;
        m_bStream = true;
        if (!m_copy.Take(why, fnStopped)) {
            problem = "cannot read the image from standard input: " + why;
            return false;
        }
        return true;
    }
    const std::filesystem::path path = PathFromUtf8(given);
    // A missing file or a folder passes here as well, so true does not yet mean that the image can
    // be opened.
    if (InputKindOf(path) != EInputKind::Stream) {
        return true;  // the reader opens it, and says why when it cannot
    }
    m_bStream = true;
    std::FILE* stream = OpenInputStream(path);
    if (stream == nullptr) {
        problem = "cannot read the image from '" + given + "': " + FileErrorText(errno);
        return false;
    }
    const bool taken = m_copy.TakeFrom(stream, why, fnStopped);
    // Closed on success and failure alike; the reason for a failure is already in `why`.
    std::fclose(stream);
    if (!taken) {
        problem = "cannot read the image from '" + given + "': " + why;
        return false;
    }
    return true;
}

bool CImageInput::KeepCopy(std::string& problem) {
    // A stream has its copy from Prepare, and a second call keeps the bytes of the first instead
    // of reading the file again.
    if (m_bStream || m_bCopied) {
        return true;
    }
    std::FILE* file = OpenInputStream(PathFromUtf8(m_strGiven));
    if (file == nullptr) {
        problem = "cannot open '" + m_strGiven + "': " + ImageOpenProblem(m_strGiven, errno);
        return false;
    }
    std::string why;
    m_bCopied = m_copy.TakeFrom(file, why);
    std::fclose(file);
    if (!m_bCopied) {
        problem = "cannot read '" + m_strGiven + "': " + why;
    }
    return m_bCopied;
}

std::string CImageInput::ReaderPath() const {
    return m_bStream || m_bCopied ? Utf8FromPath(m_copy.Path()) : m_strGiven;
}

std::string CImageInput::RecordPath() const {
    if (m_strGiven == "-") {
        return kStandardInputName;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(m_strGiven), ec);
    // Dots are resolved by text alone, without following links: /a/b/../x becomes /a/x. If no
    // absolute path can be formed, the path stays as it was given.
    return ec ? m_strGiven : Utf8FromPath(absolute.lexically_normal());
}

std::string ImageOpenProblem(const std::string& given, int openError) {
    const std::filesystem::path path = PathFromUtf8(given);
    // The kind of file is asked before the error number, since it gives the plainer reason.
    // Streams and regular files go on to the error number.
    switch (InputKindOf(path)) {
        case EInputKind::Missing:
            return "no such file";
        case EInputKind::Folder:
            return "it is a folder";
        case EInputKind::CharDevice:
            return "it is a character device, not an image file";
        case EInputKind::BlockDevice:
            return "it is a block device, not an image file";
        case EInputKind::Stream:
        case EInputKind::File:
            break;
    }
    // EINVAL and EISDIR are the reader's refusals of a kind of file: the kind says more.
    if (openError != 0 && openError != EINVAL && openError != EISDIR) {
        return FileErrorText(openError);
    }
    // Opened as the reader opens it, which refuses what is no regular file before opening it:
    // the system's own reason (no permission ...), or the kind.
    CPlatformFile file;
    // Stays Regular unless Open reports another kind, so that a plain failure falls through to
    // errno.
    EFileKind kind = EFileKind::Regular;
    if (file.Open(path, EFileOpen::Read, &kind)) {
        return "its private copy, which every pass reads, could not be made (a full disk or a "
               "file-size limit?)";
    }
    if (kind != EFileKind::Regular) {
        return std::string("it is ") + FileKindText(kind) + ", not an image file";
    }
    // Still the error of the Open above: nothing but a comparison has run since.
    return FileErrorText(errno);
}

CImageNote RefusalNote(const CImageNote& refusal, std::uint64_t size) {
    // Both conditions count: callers may pass an empty refusal, and that must not become a
    // complaint.
    if (size == 0 && !refusal.IsEmpty()) {
        return {0, "the file is empty: there is nothing to write"};
    }
    return refusal;
}
