#pragma once

#include <string>
#include <utility>

#include "app/Result.h"

namespace corvanel::test {

/// The value of `result`; a failure's text goes to `error`, which a success leaves alone.
template <class T>
T Taken(CResult<T> result, std::string& error) {
    if (!result) {
        error = result.Text();
    }
    return std::move(result).Value();
}

/// True on success; a failure's text goes to `error`, which a success leaves alone.
inline bool Taken(const CStatus& status, std::string& error) {
    if (!status) {
        error = status.Text();
    }
    return status.Ok();
}

/// True when `result` failed; its text goes to `error`.
template <class T>
bool Failed(const CResult<T>& result, std::string& error) {
    return !Taken(result.Status(), error);
}

}  // namespace corvanel::test
