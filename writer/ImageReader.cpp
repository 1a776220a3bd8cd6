#include "writer/ImageReader.h"

#include "writer/ImageCheckPass.h"
#include "writer/ImageDryRun.h"
#include "writer/ImageMainPass.h"
#include "writer/LineSource.h"
#include "writer/Results.h"

namespace {

enum class ECheck { Unchecked, Passed, Refused };

}  // namespace

struct CImageReader::State {
    State(std::uint32_t areaStart, std::uint32_t areaEnd)
        : dwAreaEnd(areaEnd), mainPass(areaStart, areaEnd) {}

    std::uint32_t dwAreaEnd;
    CLineSource source;
    CMainPass mainPass;
    bool bIntelHex = false;
    ECheck eCheck = ECheck::Unchecked;
    int nRefusal = 0;
    CImageNote refusal;
    CImageNote warning;
};

CImageReader::CImageReader(std::uint32_t areaStart, std::uint32_t areaEnd)
    : m_pState(std::make_unique<State>(areaStart, areaEnd)) {}

CImageReader::~CImageReader() = default;

bool CImageReader::Open(const std::string& path) {
    Close();
    return m_pState->source.Open(path);
}

void CImageReader::Close() {
    m_pState->source.Close();
    m_pState->bIntelHex = false;
    m_pState->eCheck = ECheck::Unchecked;
    m_pState->nRefusal = 0;
    m_pState->refusal = CImageNote{};
    m_pState->warning = CImageNote{};
    m_pState->mainPass.Reset(false);
}

std::uint64_t CImageReader::GetSize() const {
    return m_pState->source.GetSize();
}

std::uint64_t CImageReader::GetPosition() const {
    return m_pState->source.GetPosition();
}

std::string CImageReader::GetSha256Hex() const {
    return m_pState->source.Sha256Hex();
}

EImageFormat CImageReader::GetFormat() const {
    return m_pState->bIntelHex ? EImageFormat::IntelHex : EImageFormat::SRecord;
}

int CImageReader::CheckImage() {
    State& state = *m_pState;
    CCheckFindings findings;
    int result =
        RunCheckPass(state.source, state.mainPass.GetAreaStart(), state.dwAreaEnd, findings);
    state.bIntelHex = findings.bIntelHex;
    state.refusal = findings.refusal;
    state.warning = findings.warning;
    if (result == kResultOk || result == kResultFormatError) {
        // A dry run of the main pass finds every fault the write would meet, before the
        // first frame goes out; the check pass alone looks only at the last lines.
        CImageNote dryRefusal;
        const int next = RunDryRun(state.source, state.mainPass, state.bIntelHex, dryRefusal);
        if (result == kResultOk) {
            result = next;
            state.refusal = dryRefusal;
        } else if (next == kResultFormatError && dryRefusal.nLine > 0) {
            // The same verdict, but the line to show is the first one in file order that is
            // wrong, rather than the end of the file where the check pass looked.
            state.refusal = dryRefusal;
        }
    }
    if (result == kResultOk && !state.source.Rewind()) {
        result = kResultFormatError;
        state.refusal = CImageNote{0, "the file could not be read again"};
    }
    if (result != kResultOk) {
        state.warning = CImageNote{};
    }
    state.mainPass.Reset(state.bIntelHex);
    state.eCheck = result == kResultOk ? ECheck::Passed : ECheck::Refused;
    state.nRefusal = result;
    return result;
}

const CImageNote& CImageReader::GetRefusal() const {
    return m_pState->refusal;
}

const CImageNote& CImageReader::GetWarning() const {
    return m_pState->warning;
}

int CImageReader::GetNextBlock(CBlock& block) {
    State& state = *m_pState;
    // Nothing is handed out from a file that has not passed the check.
    if (state.eCheck == ECheck::Unchecked) {
        const int result = CheckImage();
        if (result != kResultOk) {
            return result;
        }
    }
    if (state.eCheck == ECheck::Refused) {
        return state.nRefusal;
    }
    return state.mainPass.Next(state.source, block);
}

bool CImageReader::HasWaitingChunks() const {
    return m_pState->mainPass.HasWaitingChunks();
}

void CImageReader::Rewind() {
    m_pState->source.Rewind();
    m_pState->mainPass.Reset(m_pState->bIntelHex);
}
