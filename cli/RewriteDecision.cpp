/*
 * Decides whether a failed write is repeated, and parses the two inputs behind that: the
 * operator's answer and the --rewrite count. Nothing here waits, prompts or writes.
 */
#include "cli/RewriteDecision.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

ERewrite DecideRewrite(bool portGone, bool stopRequested, int rewritesDone,
                       const CRewritePolicy& policy) {
    if (!portGone) {
        return ERewrite::NotPulled;
    }
    if (stopRequested) {
        return ERewrite::Stopped;
    }
    // Automatic mode never falls back to asking. With a limit of 1, the first failure gives
    // Rewrite and the second LimitReached.
    if (policy.bAutomatic) {
        return rewritesDone < policy.nMaxAutomatic ? ERewrite::Rewrite : ERewrite::LimitReached;
    }
    return policy.bCanAsk ? ERewrite::Ask : ERewrite::NotAllowed;
}

EAnswer ParseAnswer(const std::string& line) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(line.begin(), line.end(), blank);
    const auto last = std::find_if_not(line.rbegin(), line.rend(), blank).base();
    std::string word;
    // On an all-blank line first is the end and last the beginning, so this must compare with <,
    // not !=.
    for (auto at = first; at < last; ++at) {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(*at)));
    }
    if (word.empty() || word == "y" || word == "yes") {
        return EAnswer::Yes;
    }
    return word == "n" || word == "no" ? EAnswer::No : EAnswer::Unclear;
}

bool CheckRewriteCount(const std::string& value, std::string& problem) {
    char* end = nullptr;
    const long count = std::strtol(value.c_str(), &end, 10);
    // strtol would accept " 5" and "+5"; the digit test rejects them, and the end test rejects
    // "5x".
    if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0])) != 0 && *end == '\0' &&
        count >= 1 && count <= kMaxRewrites) {
        return true;
    }
    problem = "--rewrite=N needs a count from 1 to " + std::to_string(kMaxRewrites);
    return false;
}
