#pragma once

// Whether an update writes its image again after a write that failed: only when the port went
// away under it (a pulled cable), since the start frame has the controller erase its window
// and a whole write is the only sound way to resume. A pure decision, for any thread.

#include <string>

/// What the caller allows.
struct CRewritePolicy {
    bool bAutomatic = false;  ///< writes again without asking (--rewrite)
    int nMaxAutomatic = 1;    ///< at most this many automatic re-writes (--rewrite=N)
    bool bCanAsk = false;     ///< an operator at a terminal can be asked first
};

/// What to do after a failed write.
enum class ERewrite {
    Rewrite,       ///< wait for the controller in update mode and write again
    Ask,           ///< ask the operator whether to write again
    NotPulled,     ///< the write failed for another reason: its result stands
    Stopped,       ///< a stop request came: the run ends
    LimitReached,  ///< the automatic re-writes are spent
    NotAllowed,    ///< nobody can be asked and --rewrite was not given
};

/// The decision after a failed write: `portGone` when its port went away, `stopRequested` when
/// the run was asked to stop, `rewritesDone` re-writes made so far in this run.
ERewrite DecideRewrite(bool portGone, bool stopRequested, int rewritesDone,
                       const CRewritePolicy& policy);

/// An operator's answer to "write again? [Y/n]".
enum class EAnswer { Yes, No, Unclear };

/// Reads an answer line (its line end may be there): empty, "y" or "yes" is yes, "n" or "no"
/// is no, in any case and with blanks around; anything else is unclear (ask again).
EAnswer ParseAnswer(const std::string& line);

/// The value of --rewrite=N: a count from 1 to kMaxRewrites.
bool CheckRewriteCount(const std::string& value, std::string& problem);

/// The most re-writes one run may be allowed.
inline constexpr int kMaxRewrites = 100;
