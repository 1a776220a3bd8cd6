#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/Result.h"

struct CJsonMember;

/// A parsed JSON value: enough to read the run records back (objects, arrays, strings, numbers,
/// true, false, null).
struct CJsonValue {
    enum class EKind { Null, Bool, Number, String, Object, Array };

    EKind eKind = EKind::Null;
    bool bValue = false;
    std::int64_t nInteger = 0;  ///< a number without fraction or exponent that fits
    bool bInteger = false;
    double dNumber = 0;
    /// A number as it was written, so that it can be shown as it is whatever its size.
    std::string strNumber;
    /// A string's text, UTF-8 but for the bytes that JsonBytesString kept ("\udc80" to
    /// "\udcff" alone read as the bytes 0x80 to 0xFF).
    std::string strValue;
    std::vector<CJsonMember> members;  ///< an object's, in order
    std::vector<CJsonValue> items;     ///< an array's

    /// The member `key` of an object; null when there is none or this is no object.
    const CJsonValue* Find(std::string_view key) const;
    /// The string member `key`, or `fallback` when it is missing or no string.
    std::string String(std::string_view key, const std::string& fallback = {}) const;
    /// The integer member `key`, or `fallback`.
    std::int64_t Integer(std::string_view key, std::int64_t fallback = 0) const;
    /// The number member `key` as it was written, or `fallback` when it is missing or no
    /// number.
    std::string NumberText(std::string_view key, const std::string& fallback = "?") const;
};

/// One member of a JSON object.
struct CJsonMember {
    std::string strName;
    CJsonValue value;
};

/// Parses one JSON text (surrounding white space allowed) into `value`. Fails (BadFormat) for
/// anything else, including nesting deeper than 32 levels.
CStatus ParseJson(std::string_view text, CJsonValue& value);
